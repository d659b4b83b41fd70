#pragma once
// The long date and time form of the certificate validity dialog, "dddd, MMMM dd, yyyy HH:mm:ss"
// with English names ("Saturday, June 15, 2030 12:00:00"), built from the fields alone: no locale,
// no time zone, the weekday computed from year, month and day in the proleptic Gregorian calendar.
#include <string>

#include "manager/core/workernote.h"

// "" when a field lies outside its range (year 0-9999, a day the month does not have, ...).
std::string LongDateTimeText(const UtcTime& time);
