#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Buffer;

// The engine's direct dealings with the file system that do not go through a File:
// existence and size tests, file times, deletion, directory creation and listing,
// path clean-up and whole-file load and save of a Buffer. Free functions without
// state, usable from any thread. Paths are Strings; the empty String stands for no
// path and fails at once without touching the file system. Results are true on
// success unless a function says otherwise.
namespace FileUtils
{

// A local calendar time, stored in files as these eight u16 in this order.
struct FileTime
{
    uint16_t iYear = 0;         // full year
    uint16_t iMonth = 0;        // 0 to 11, January 0
    uint16_t iDayOfWeek = 0;    // 0 to 6, Sunday 0
    uint16_t iDay = 0;          // 1 to 31
    uint16_t iHour = 0;         // 0 to 23
    uint16_t iMinute = 0;       // 0 to 59
    uint16_t iSecond = 0;       // 0 to 60
    uint16_t iMilliseconds = 0; // always 0 here
};

// A storage pool. Every caller passes kPoolDefault; this platform ignores it.
enum Pool : uint32_t
{
    kPoolDefault = 2,
};

// True when the file can be opened for reading.
bool FileExists(const String& path);
// True when the path can be opened as a directory.
bool DirectoryExists(const String& path);
bool DirectoryExists(Pool pool, const String& path);
// The file's byte size (its low 32 bits); false when stat fails.
bool GetFileSize(const String& path, uint32_t& size);
// The modification, access and status-change times (the last standing for the
// creation time) as local times with milliseconds 0.
bool GetFileLastWriteTime(const String& path, FileTime& time);
bool GetFileLastAccessTime(const String& path, FileTime& time);
bool GetFileCreationTime(const String& path, FileTime& time);
// Removes the file; true when it was removed.
bool DeleteFile(const String& path);
// Creates the directory and its missing parents, logging a warning for each level
// that cannot be created (existing parents included). True when the directory exists
// at the end.
bool CreateDirectory(const String& path);
bool CreateDirectory(Pool pool, const String& path);
// Appends the names in the pattern's folder (the text before its last "/") that pass
// its filter: a pattern ending in "*" keeps every name but "." and ".." and hidden
// names without a three-letter extension; any other pattern keeps only the names
// whose three-letter extension equals the pattern's last three characters, case
// included. Names are appended in descending alphabetical order. True when at least
// one name was appended.
bool FindFiles(const String& pattern, Array<String>& names);
// Appends the names of the directory's subdirectories in descending alphabetical
// order; true when at least one was appended.
bool FindDirectories(const String& directory, Array<String>& names);
// True when every character is an ASCII letter, a digit or "_" (true for the empty name).
bool IsValidFileName(const String& name);
// Both drop a leading "file://" and then one trailing "/" (a lone "/" stays).
void ConvertToValidFileName(String& path);
void ConvertToValidDirectoryName(String& path);
// True when both spellings name the same path: the same components, case-sensitively,
// where a run of "/" counts as one, "." components and a trailing "/" count for
// nothing, and a leading "/" must be in both ("d//x.xml" and "d/./x.xml" are
// "d/x.xml"). ".." is compared as written. Costs no allocation.
bool IsSamePath(const char* a, uint32_t aLength, const char* b, uint32_t bLength);
bool IsSamePath(const String& a, const String& b);
// -1, 0 or 1 comparing year, month, day, hour, minute, second and milliseconds in
// that order (the day of week is not compared).
int CompareFileTime(const FileTime& a, const FileTime& b);
// The same with a tolerance per field: fields that differ by at most the tolerance's
// field count as equal.
int CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& tolerance);
// Seconds from b to a (a - b), and from now to t; both times in the same zone.
int DeltaFileTime(const FileTime& a, const FileTime& b);
int DeltaFileTimeFromNow(const FileTime& time);
// Reads the whole file into the Buffer, replacing its content.
bool LoadFileBuffer(Pool pool, const String& path, Buffer& buffer);
// Writes the Buffer's bytes as the whole file.
bool SaveFileBuffer(Pool pool, const String& path, const Buffer& buffer);
// The same through a file beside the target ("path.tmp") renamed over it, so that the
// old file stays whole until the new one is complete. False, the old file untouched
// and the temporary file removed, when writing or renaming fails.
bool ReplaceFileBuffer(const String& path, const Buffer& buffer);
// The CRC-32 of the whole file; false when it cannot be examined, opened or read
// whole, or when it holds 4 GiB or more.
bool ComputeFileCrc32(const String& path, uint32_t& crc);
// The 3-character extension of a name of the form "name.ext", lower-cased, into
// extension with its NUL. False, extension untouched, when the name has fewer than
// minLength characters or no '.' fourth from its end.
bool GetLowerCaseExtension(const String& name, uint32_t minLength, char (&extension)[4]);
// Not provided on this platform: they do nothing and return false.
bool CopyFile(const String& source, const String& target, bool overwrite);
bool CopyFile(Pool pool, const String& source, const String& target, bool overwrite);
bool CopyDirectoryContent(const String& source, const String& target, bool overwrite);
bool CopyDirectoryContent(Pool pool, const String& source, const String& target, bool overwrite);
bool DeleteDirectory(const String& path, bool recursive);
bool DeleteDirectory(Pool pool, const String& path, bool recursive);

} // namespace FileUtils

} // namespace Quarrion::EngineCore
