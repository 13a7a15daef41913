#include "core/utc_time.h"

#include <QTimeZone>

TDateTime NowUTC() {
    return DateTimeFromQDateTime(QDateTime::currentDateTimeUtc());
}

TTimeZoneInformation CurrentTimeZoneInformation() {
    TTimeZoneInformation z;
    const QTimeZone tz = QTimeZone::systemTimeZone();
    z.IanaId = tz.id();
    z.Bias = -tz.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60;
    return z;
}

TDateTime LocalTimeToUTC(TDateTime localTime, TDateTime fallback) {
    return LocalTimeToUTCWithZone(CurrentTimeZoneInformation(), localTime, fallback);
}

TDateTime LocalTimeToUTCWithZone(const TTimeZoneInformation& zone, TDateTime localTime, TDateTime fallback) {
    if (!zone.IanaId.isEmpty()) {
        const QTimeZone tz(zone.IanaId);
        if (!tz.isValid())
            return fallback;
        const QDateTime wall = QDateTimeFromDateTime(localTime, Qt::UTC);
        QDateTime local(wall.date(), wall.time(), tz);
        if (!local.isValid())
            return fallback;
        return DateTimeFromQDateTime(local.toUTC());
    }
    return localTime + zone.Bias / 1440.0;
}
