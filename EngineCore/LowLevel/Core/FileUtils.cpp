/*
 * Wraps the platform layer and stdio in path-based helpers that test, time, list, create, remove,
 * load, replace and checksum files, plus text helpers for paths and names. Nothing is kept between
 * calls: results go back through return values and reference parameters. File stamps travel from a
 * platform status record through a local calendar conversion into FileTime, whose values are then
 * compared field by field or turned into seconds and subtracted. Functions that take a Pool leave
 * it unused.
 */
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/AddressScheme.h"
#include "Platform/FileSystem.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::FileUtils
{

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// On failure time keeps its old content, since no field is written before the conversion has
// succeeded.
bool ToFileTime(int64_t stamp, FileTime& time)
{
    Platform::CalendarTime calendar;
    if (!Platform::ToLocalTime(stamp, calendar))
        return false;
    time.iYear = static_cast<uint16_t>(calendar.iYear);
    time.iMonth = static_cast<uint16_t>(calendar.iMonth);
    time.iDayOfWeek = static_cast<uint16_t>(calendar.iDayOfWeek);
    time.iDay = static_cast<uint16_t>(calendar.iDay);
    time.iHour = static_cast<uint16_t>(calendar.iHour);
    time.iMinute = static_cast<uint16_t>(calendar.iMinute);
    time.iSecond = static_cast<uint16_t>(calendar.iSecond);
    // The calendar fields read here stop at seconds, so two stamps within the same second compare
    // as equal.
    time.iMilliseconds = 0;
    return true;
}

enum class TimeKind
{
    kModification,
    kAccess,
    kChange,
};

// Shared by the three public time getters, which differ only in the stamp they pick. False for an
// empty path, a failed status query or a stamp that cannot be converted; time is then unchanged.
bool GetFileTime(const String& path, TimeKind kind, FileTime& time)
{
    if (path.IsEmpty())
        return false;
    Platform::FileStatus status;
    if (!Platform::GetFileStatus(path.GetBuffer(), status))
        return false;
    switch (kind)
    {
    case TimeKind::kModification:
        return ToFileTime(status.iModificationTime, time);
    case TimeKind::kAccess:
        return ToFileTime(status.iAccessTime, time);
    case TimeKind::kChange:
        return ToFileTime(status.iChangeTime, time);
    }
    return false;
}

// The fields that the comparisons look at, most significant first.
void GetComparedFields(const FileTime& time, uint16_t fields[7])
{
    // The day of the week is left out: it follows from the date and adds nothing to the order.
    fields[0] = time.iYear;
    fields[1] = time.iMonth;
    fields[2] = time.iDay;
    fields[3] = time.iHour;
    fields[4] = time.iMinute;
    fields[5] = time.iSecond;
    fields[6] = time.iMilliseconds;
}

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian calendar
// (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // January and February count as the last months of the previous year, which puts the leap day
    // at the very end of the shifted year.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is moved down by 399 first to land in the
    // right 400-year era.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, the 153-day pattern of five months gives the days before the month:
    // January is month 10, so (153 * 10 + 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date itself gives era 4
    // and day of era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Takes the calendar fields as they are, with no time zone, and drops the milliseconds. One is
// added to the month because DaysFromCivil counts months from 1.
int64_t ToSeconds(const FileTime& time)
{
    int64_t days = DaysFromCivil(time.iYear, int64_t(time.iMonth) + 1, time.iDay);
    return days * 86400 + int64_t(time.iHour) * 3600 + int64_t(time.iMinute) * 60 + time.iSecond;
}

// An int holds about 68 years of seconds; larger differences stick at the limit instead of
// wrapping to the wrong sign.
int ClampToInt(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

// FindFiles keeps a name when it has a "." before a three-letter ending that matches
// the filter (any ending when the filter is empty).
bool HasThreeLetterExtension(const std::string& name, const char* filter)
{
    const size_t length = name.size();
    // The length test comes first because it keeps the index in range. A bare ".xml" has four
    // characters and passes.
    if (length <= 3 || name[length - 4] != '.')
        return false;
    return filter[0] == '\0' || std::memcmp(name.data() + length - 3, filter, 3) == 0;
}
}

bool FileExists(const String& path)
{
    if (path.IsEmpty())
        return false;
    // Existence is tested by opening for reading, so a file that this process may not read counts
    // as absent.
    FILE* file = std::fopen(path.GetBuffer(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool DirectoryExists(const String& path)
{
    return !path.IsEmpty() && Platform::CanOpenDirectory(path.GetBuffer());
}

bool DirectoryExists(Pool, const String& path)
{
    return DirectoryExists(path);
}

bool GetFileSize(const String& path, uint32_t& size)
{
    if (path.IsEmpty())
        return false;
    Platform::FileStatus status;
    if (!Platform::GetFileStatus(path.GetBuffer(), status))
        return false;
    size = static_cast<uint32_t>(status.iSize);
    return true;
}

bool GetFileLastWriteTime(const String& path, FileTime& time)
{
    return GetFileTime(path, TimeKind::kModification, time);
}

bool GetFileLastAccessTime(const String& path, FileTime& time)
{
    return GetFileTime(path, TimeKind::kAccess, time);
}

// Reports the change time of the status record; no separate creation stamp is read.
bool GetFileCreationTime(const String& path, FileTime& time)
{
    return GetFileTime(path, TimeKind::kChange, time);
}

bool DeleteFile(const String& path)
{
    return !path.IsEmpty() && std::remove(path.GetBuffer()) == 0;
}

bool CreateDirectory(const String& path)
{
    if (path.IsEmpty())
        return false;
    if (DirectoryExists(path))
        return true;

    const char* text = path.GetBuffer();
    const uint32_t length = path.GetLength();
    // A drive prefix ("C:\") or a leading separator is not a level to create.
    uint32_t start = 0;
    if (length >= 2 && text[1] == ':')
        start = length >= 3 ? 3 : length;
    else if (IsSeparator(text[0]))
        start = 1;

    // The prefix grows by one character per step and is created at each separator and at the end:
    // "a/b/c" makes "a", then "a/b", then "a/b/c". Parents therefore exist before their children
    // are attempted.
    std::string prefix(text, start);
    for (uint32_t i = start; i <= length; ++i)
    {
        const bool atEnd = i == length;
        if (atEnd || IsSeparator(text[i]))
        {
            // An empty level (a doubled or trailing separator) names the directory
            // just made once more.
            if (!prefix.empty() && !IsSeparator(prefix.back()) && !Platform::MakeDirectory(prefix.c_str()))
                Log::WarningF(kLogCategoryDebug, "Could not create directory : '%s'", prefix.c_str());
        }
        // The separator is added only after its level has been handled, so the path passed to
        // MakeDirectory does not end in one.
        if (!atEnd)
            prefix += text[i];
    }
    // A level that could not be made only logs a warning; whether the full path now exists decides
    // the result.
    return DirectoryExists(path);
}

bool CreateDirectory(Pool, const String& path)
{
    return CreateDirectory(path);
}

bool FindFiles(const String& pattern, Array<String>& names)
{
    if (pattern.IsEmpty())
        return false;
    const char* text = pattern.GetBuffer();
    const uint32_t length = pattern.GetLength();
    const uint32_t slash = pattern.FindLast("/");
    if (slash == String::kNone)
        return false;

    char filter[4] = {0, 0, 0, 0};
    if (text[length - 1] != '*')
    {
        if (length < 3)
            return false;
        std::memcpy(filter, text + length - 3, 3);
    }

    // A pattern such as "/*" lists the root.
    std::string directory = slash > 0 ? std::string(text, slash) : std::string("/");
    std::vector<std::string> entries;
    if (!Platform::ListDirectory(directory.c_str(), entries))
        return false;

    const uint32_t before = names.GetCount();
    // Entries are taken from the last to the first, so names receives them in the reverse of the
    // listing order.
    for (size_t i = entries.size(); i-- > 0;)
    {
        const std::string& name = entries[i];
        // Even without a filter, names starting with a dot must have a three-letter ending, which
        // drops "." and "..".
        const bool filtered = filter[0] != '\0' || name[0] == '.';
        if (filtered && !HasThreeLetterExtension(name, filter))
            continue;
        names.Add(String(name.c_str()));
    }
    return names.GetCount() > before;
}

bool FindDirectories(const String& directory, Array<String>& names)
{
    if (directory.IsEmpty() || !Platform::CanOpenDirectory(directory.GetBuffer()))
        return false;
    std::vector<std::string> entries;
    if (!Platform::ListDirectory(directory.GetBuffer(), entries))
        return false;

    const uint32_t before = names.GetCount();
    // The listing gives bare names, so the folder must be put in front before each one can be
    // probed.
    const std::string folder = std::string(directory.GetBuffer()) + "/";
    for (size_t i = entries.size(); i-- > 0;)
    {
        const std::string& name = entries[i];
        if (name == "." || name == "..")
            continue;
        if (Platform::CanOpenDirectory((folder + name).c_str()))
            names.Add(String(name.c_str()));
    }
    return names.GetCount() > before;
}

// Dots and separators are rejected too, so "a.xml" fails. An empty name passes.
bool IsValidFileName(const String& name)
{
    const char* text = name.GetBuffer();
    for (uint32_t i = 0; i < name.GetLength(); ++i)
    {
        const char c = text[i];
        const bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!valid)
            return false;
    }
    return true;
}

void ConvertToValidFileName(String& path)
{
    if (Platform::HasScheme(path.GetBuffer(), "file"))
        path.RemoveData(0, static_cast<uint32_t>(Platform::SchemePrefixLength("file")));
    const uint32_t length = path.GetLength();
    // Removes a single trailing separator, and the length test keeps a lone "/" intact.
    if (length > 1 && path.GetBuffer()[length - 1] == '/')
        path.RemoveData(length - 1, 1);
}

void ConvertToValidDirectoryName(String& path)
{
    ConvertToValidFileName(path);
}

namespace
{
// Moves at past separators and "." components to the next component, whose end it
// puts in end; false when no component is left.
bool NextPathComponent(const char* text, uint32_t length, uint32_t& at, uint32_t& end)
{
    for (;;)
    {
        while (at < length && text[at] == '/')
            ++at;
        if (at >= length)
            return false;
        end = at;
        while (end < length && text[end] != '/')
            ++end;
        // Only a single dot is skipped. ".." is returned like an ordinary component and is not
        // resolved against its parent.
        if (end - at != 1 || text[at] != '.')
            return true;
        at = end;
    }
}
}

// Compares component by component, case-sensitively: "d//x.xml", "d/./x.xml" and "d/x.xml/" all
// equal "d/x.xml". Only '/' separates components.
bool IsSamePath(const char* a, uint32_t aLength, const char* b, uint32_t bLength)
{
    // The component walk skips leading separators, so without this test "/a" would equal "a".
    if ((aLength > 0 && a[0] == '/') != (bLength > 0 && b[0] == '/'))
        return false;
    uint32_t aAt = 0;
    uint32_t bAt = 0;
    for (;;)
    {
        uint32_t aEnd = 0;
        uint32_t bEnd = 0;
        const bool aMore = NextPathComponent(a, aLength, aAt, aEnd);
        const bool bMore = NextPathComponent(b, bLength, bAt, bEnd);
        if (aMore != bMore)
            return false;
        if (!aMore)
            return true;
        if (aEnd - aAt != bEnd - bAt || std::memcmp(a + aAt, b + bAt, aEnd - aAt) != 0)
            return false;
        aAt = aEnd;
        bAt = bEnd;
    }
}

bool IsSamePath(const String& a, const String& b)
{
    return IsSamePath(a.GetBuffer(), a.GetLength(), b.GetBuffer(), b.GetLength());
}

int CompareFileTime(const FileTime& a, const FileTime& b)
{
    uint16_t fieldsA[7], fieldsB[7];
    GetComparedFields(a, fieldsA);
    GetComparedFields(b, fieldsB);
    for (int i = 0; i < 7; ++i)
    {
        if (fieldsA[i] < fieldsB[i])
            return -1;
        if (fieldsA[i] > fieldsB[i])
            return 1;
    }
    return 0;
}

// Each field is held against its own tolerance, most significant first, with no carry between
// fields. With a tolerance of 2 seconds alone, 10:00:59 against 10:01:00 gives -1, because the
// minutes already differ.
int CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& tolerance)
{
    uint16_t fieldsA[7], fieldsB[7], fieldsTolerance[7];
    GetComparedFields(a, fieldsA);
    GetComparedFields(b, fieldsB);
    GetComparedFields(tolerance, fieldsTolerance);
    for (int i = 0; i < 7; ++i)
    {
        const int difference = int(fieldsA[i]) - int(fieldsB[i]);
        if (difference < -int(fieldsTolerance[i]))
            return -1;
        if (difference > int(fieldsTolerance[i]))
            return 1;
    }
    return 0;
}

// Seconds from b to a, positive when a is later.
int DeltaFileTime(const FileTime& a, const FileTime& b)
{
    return ClampToInt(ToSeconds(a) - ToSeconds(b));
}

// Negative for a time in the past. A clock that cannot be converted gives 0, the same answer as a
// time equal to now.
int DeltaFileTimeFromNow(const FileTime& time)
{
    FileTime now;
    if (!ToFileTime(Platform::GetCurrentTime(), now))
        return 0;
    return DeltaFileTime(time, now);
}

bool LoadFileBuffer(Pool, const String& path, Buffer& buffer)
{
    return buffer.LoadFromFile(path.GetBuffer(), 0, 0);
}

bool SaveFileBuffer(Pool, const String& path, const Buffer& buffer)
{
    return buffer.DumpToFile(path.GetBuffer());
}

// The bytes go to a neighbouring ".tmp" file, which takes the real name only after DumpToFile has
// succeeded, so a failed write leaves the existing file untouched.
bool ReplaceFileBuffer(const String& path, const Buffer& buffer)
{
    if (path.IsEmpty())
        return false;
    String temporary = path;
    temporary += ".tmp";
    if (buffer.DumpToFile(temporary.GetBuffer()) && std::rename(temporary.GetBuffer(), path.GetBuffer()) == 0)
        return true;
    // Reached when either the write or the rename failed; the temporary file must not stay behind.
    std::remove(temporary.GetBuffer());
    return false;
}

// Reads the whole file into one block, so files beyond the 32-bit size range are refused. crc is
// written only when the result is true.
bool ComputeFileCrc32(const String& path, uint32_t& crc)
{
    if (path.IsEmpty())
        return false;
    Platform::FileStatus status;
    if (!Platform::GetFileStatus(path.GetBuffer(), status) || status.iSize > UINT32_MAX)
        return false;
    const uint32_t size = static_cast<uint32_t>(status.iSize);
    FILE* file = std::fopen(path.GetBuffer(), "rb");
    if (!file)
        return false;
    bool done = false;
    // An empty file has a valid checksum too, and is handled without asking the allocator for zero
    // bytes.
    if (size == 0)
    {
        crc = Crc32::Compute(0, nullptr);
        done = true;
    }
    else if (void* block = Memory::OptimizedMalloc(size, kMemoryCategoryDefault, __FILE__, __LINE__))
    {
        // A short read, as when the file shrank after its size was taken, counts as failure.
        if (std::fread(block, 1, size, file) == size)
        {
            crc = Crc32::Compute(size, block);
            done = true;
        }
        Memory::OptimizedFree(block, size);
    }
    std::fclose(file);
    return done;
}

bool CopyFile(const String&, const String&, bool)
{
    return false;
}

bool CopyFile(Pool, const String&, const String&, bool)
{
    return false;
}

bool CopyDirectoryContent(const String&, const String&, bool)
{
    return false;
}

bool CopyDirectoryContent(Pool, const String&, const String&, bool)
{
    return false;
}

bool DeleteDirectory(const String&, bool)
{
    return false;
}

bool DeleteDirectory(Pool, const String&, bool)
{
    return false;
}

// Looks at the last four characters: "a.XML" has its dot at index 1 and gives "xml". Names shorter
// than minLength, or without a dot in that place, return false and leave extension unchanged.
bool GetLowerCaseExtension(const String& name, uint32_t minLength, char (&extension)[4])
{
    const uint32_t length = name.GetLength();
    const char* text = name.GetBuffer();
    if (length < minLength || length < 4 || text[length - 4] != '.')
        return false;
    for (uint32_t i = 0; i < 3; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[length - 3 + i])));
    extension[3] = '\0';
    return true;
}

} // namespace Quarrion::EngineCore::FileUtils
