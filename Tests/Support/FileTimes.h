/*
 * Makes a file time from plain numbers, prints one as text and compares two byte by byte.
 */
#pragma once

// Builds FileUtils::FileTime values for tests, field by field in their stored order.
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace Quarrion::Tests
{

// Nothing is checked or derived: the day of week is stored as given, even if it does not fit the
// date.
inline EngineCore::FileUtils::FileTime MakeTime(uint16_t year, uint16_t month, uint16_t dayOfWeek, uint16_t day,
                                                uint16_t hour, uint16_t minute, uint16_t second,
                                                uint16_t milliseconds = 0)
{
    EngineCore::FileUtils::FileTime time;
    time.iYear = year;
    time.iMonth = month;
    time.iDayOfWeek = dayOfWeek;
    time.iDay = day;
    time.iHour = hour;
    time.iMinute = minute;
    time.iSecond = second;
    time.iMilliseconds = milliseconds;
    return time;
}

inline std::string Describe(const EngineCore::FileUtils::FileTime& t)
{
    // Eight 32-bit numbers of up to ten digits, seven spaces and the NUL take 88 bytes, so the
    // text is not cut.
    char text[96];
    std::snprintf(text, sizeof(text), "%u %u %u %u %u %u %u %u", t.iYear, t.iMonth, t.iDayOfWeek, t.iDay, t.iHour,
                  t.iMinute, t.iSecond, t.iMilliseconds);
    return text;
}

inline bool SameTime(const EngineCore::FileUtils::FileTime& a, const EngineCore::FileUtils::FileTime& b)
{
    // Times that differ only in day of week or milliseconds are unequal.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace Quarrion::Tests
