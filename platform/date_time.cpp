#include "platform/date_time.h"

#include <cfenv>
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

int64_t DelphiRound(double value) {
    // nearbyint rounds halves to even in the default rounding mode.
    const int old = std::fegetround();
    if (old != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (old != FE_TONEAREST)
        std::fesetround(old);
    return static_cast<int64_t>(r);
}

TDateTime DateTimeFromQDateTime(const QDateTime& dt) {
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Delphi keeps times before the epoch as negative days with a positive fraction.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime QDateTimeFromDateTime(TDateTime value, Qt::TimeSpec spec) {
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    qint64 ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime::fromMSecsSinceStartOfDay(int(ms)),
                     spec);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    return DateTimeFromQDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC));
}

uint64_t DateTimeToFileTime(TDateTime value) {
    return static_cast<uint64_t>(DelphiRound((value + 109205.0) * 864000000000.0));
}
