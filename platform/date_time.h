#pragma once
// Delphi-style date-time values and rounding, used where a stored format or a peer expects them.
// TDateTime: days since 1899-12-30 00:00 as a double, the time of day as the fraction.
#include <QDateTime>
#include <cstdint>

using TDateTime = double;

// Rounds halves to even, as Delphi's Round does (Round(2.5) = 2, Round(3.5) = 4).
int64_t DelphiRound(double value);

// A QDateTime's wall-clock date and time as a TDateTime (the time zone is not applied).
TDateTime DateTimeFromQDateTime(const QDateTime& dt);
// A TDateTime as a QDateTime with the given time spec (wall clock; no conversion).
QDateTime QDateTimeFromDateTime(TDateTime value, Qt::TimeSpec spec = Qt::UTC);

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);

// Windows FILETIME (100-ns ticks since 1601-01-01) of a TDateTime:
// round((value + 109205) * 864,000,000,000).
uint64_t DateTimeToFileTime(TDateTime value);
