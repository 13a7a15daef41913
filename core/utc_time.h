#pragma once
// The current time in UTC and the conversion of local times to UTC, as date-time values.
#include "platform/date_time.h"

#include <QByteArray>

// The zone a local time is given in. With an IANA id (such as "Europe/Moscow") the conversion
// applies that zone's rules including daylight saving; without one it adds Bias minutes only.
struct TTimeZoneInformation {
    int Bias = 0; // minutes: UTC = local + Bias
    QByteArray IanaId;
};

TDateTime NowUTC();
TTimeZoneInformation CurrentTimeZoneInformation();
TDateTime LocalTimeToUTC(TDateTime localTime, TDateTime fallback);
TDateTime LocalTimeToUTCWithZone(const TTimeZoneInformation& zone, TDateTime localTime, TDateTime fallback);
