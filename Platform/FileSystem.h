#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::Platform
{

// The directory, status and clock services of the POSIX file system, for the engine's
// file utilities. Paths are NUL-terminated texts; null or empty paths fail.

// A file's status: its size and its three time stamps in seconds since the epoch.
struct FileStatus
{
    uint64_t iSize = 0;
    int64_t iModificationTime = 0;
    int64_t iAccessTime = 0;
    int64_t iChangeTime = 0; // the status-change time
};

// A broken-down local time, in the C library's conventions: full year, month 0 to 11,
// day of week 0 to 6 (Sunday 0), day of month 1 to 31, hour, minute, second 0 to 60,
// and the day of the year.
struct CalendarTime
{
    int iYear = 0;
    int iMonth = 0;
    int iDayOfWeek = 0;
    int iDay = 0;
    int iHour = 0;
    int iMinute = 0;
    int iSecond = 0;
    int iDayOfYear = 0; // 0 to 365, 1 January 0
};

// stat of the path; false when it fails.
bool GetFileStatus(const char* path, FileStatus& status);
// The size of the regular file under a stdio stream, from its descriptor (fstat), the
// stream neither moved nor flushed. False when the stream has no descriptor or is not
// over a regular file, holds output not yet written, or has met the end of the file:
// only a seek to the end measures those as the stream sees them (it writes the pending
// output first and clears the end mark).
bool GetStreamFileSize(std::FILE* file, uint64_t& size);
// The local calendar time of a time stamp (localtime); false when it cannot be converted.
bool ToLocalTime(int64_t time, CalendarTime& calendar);
// The current time stamp in seconds since the epoch.
int64_t GetCurrentTime();
// True when the path can be opened as a directory (opendir).
bool CanOpenDirectory(const char* path);
// mkdir with mode 0777 (less the process's umask); false when it fails, also when the
// directory exists already.
bool MakeDirectory(const char* path);
// The names of a directory's entries ("." and ".." included), sorted as alphasort
// sorts them (scandir); false when the directory cannot be listed.
bool ListDirectory(const char* path, std::vector<std::string>& names);
// Removes the folder at path with everything below it. path must name a folder inside
// root: root followed by "/" and a relative part without ".." components, none of whose
// folders on the way is a symbolic link. No link is followed: a link inside the tree
// is removed as a link and what it points to stays whole. False, with nothing removed,
// for a path outside root; false too when an entry could not be removed (the others
// still go) or the folder does not exist.
bool DeleteDirectoryTree(const char* root, const char* path);
// True when neither the folder base nor any component of base + "/" + relative that
// exists is a symbolic link (lstat of each in turn, stopping at the first that does
// not exist): a path inside base that reaches nothing outside it through a link. False
// for a null or empty base.
bool IsFreeOfLinks(const char* base, const char* relative);
// The absolute path with every link, "." and ".." resolved (realpath); false when the
// path does not exist or cannot be resolved.
bool GetRealPath(const char* path, std::string& real);

} // namespace Quarrion::Platform
