/*
 * Wraps POSIX and C library calls for file status, time, directories and link checks, turning
 * failures into a false result. Most functions stand alone and keep no state. Tree deletion is the
 * exception: it first proves that the path lies inside the given root, then walks the tree under a
 * lock, with a shared flag carrying failures out of the walk's callback.
 */
#include "Platform/FileSystem.h"

#include "Platform/PathSafety.h"

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <mutex>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Quarrion::Platform
{

namespace
{
bool IsUsablePath(const char* path)
{
    return path && path[0] != '\0';
}

// nftw hands its callback no user data, so a failure has to leave the walk through this flag.
bool gTreeRemovalFailed = false;

// With FTW_DEPTH a readable folder arrives as FTW_DP, after its contents, and is removed by rmdir;
// everything else, links included, goes to unlink. The result is 0 even after a failure, because
// any other value would stop the walk and leave the remaining entries in place.
int RemoveTreeEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    const int result = kind == FTW_DP ? rmdir(path) : unlink(path);
    if (result != 0)
        gTreeRemovalFailed = true;
    return 0;
}

// True when path is root, "/" and a relative part that climbs nowhere and passes
// through no symbolic link on its way to its last component.
bool IsInsideRoot(const std::string& root, const std::string& path)
{
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The slash test keeps siblings out: with root "/data/save", the path "/data/saves/x" matches
    // the prefix but has 's' where the slash must be. The length test rejects the root itself,
    // with or without one trailing slash.
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return false;
    const std::string relative = path.substr(base.size() + 1);
    if (relative.empty() || relative[0] == '/' || !IsSafeRelativePath(relative.c_str()))
        return false;
    // Checks each folder that a slash follows: for "a/b/c" that is "a" and "a/b". The last
    // component may be a link, since the removal unlinks it without following it.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
    {
        struct stat info;
        std::string folder = base + "/" + relative.substr(0, slash);
        if (lstat(folder.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            return false;
    }
    return true;
}
}

bool DeleteDirectoryTree(const char* root, const char* path)
{
    if (!IsUsablePath(root) || !IsUsablePath(path) || !IsInsideRoot(root, path))
        return false;
    struct stat info;
    if (lstat(path, &info) != 0)
        return false;
    // nftw is not reentrant in its use of the flag: one removal at a time.
    static std::mutex oTreeMutex;
    std::lock_guard<std::mutex> lock(oTreeMutex);
    gTreeRemovalFailed = false;
    // Contents must go before their folder, as rmdir takes only empty ones; FTW_PHYS keeps the
    // walk from following links. The 16 limits the descriptors held open, not the depth of the
    // tree.
    if (nftw(path, &RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        return false;
    return !gTreeRemovalFailed;
}

bool IsFreeOfLinks(const char* base, const char* relative)
{
    if (!IsUsablePath(base))
        return false;
    std::string path = base;
    // With a trailing slash lstat would follow a link and report its target, so slashes are cut
    // first; a lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (S_ISLNK(info.st_mode))
        return false;
    const std::string rest = relative ? relative : "";
    for (size_t start = 0; start < rest.size();)
    {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos)
            slash = rest.size();
        // Skips empty components: "a//b" checks "a", then "a/b".
        if (slash > start)
        {
            path += "/";
            path.append(rest, start, slash - start);
            if (lstat(path.c_str(), &info) != 0)
                return true;
            if (S_ISLNK(info.st_mode))
                return false;
        }
        start = slash + 1;
    }
    return true;
}

bool GetRealPath(const char* path, std::string& real)
{
    if (!IsUsablePath(path))
        return false;
    // Given a null buffer, realpath allocates the result, which must be released with free.
    char* resolved = realpath(path, nullptr);
    if (!resolved)
        return false;
    real = resolved;
    std::free(resolved);
    return true;
}

bool GetFileStatus(const char* path, FileStatus& status)
{
    if (!IsUsablePath(path))
        return false;
    struct stat info;
    // stat follows links, so the status is that of the target.
    if (stat(path, &info) != 0)
        return false;
    status.iSize = static_cast<uint64_t>(info.st_size);
    status.iModificationTime = info.st_mtime;
    status.iAccessTime = info.st_atime;
    status.iChangeTime = info.st_ctime;
    return true;
}

bool GetStreamFileSize(std::FILE* file, uint64_t& size)
{
    if (!file || __fpending(file) != 0 || std::feof(file))
        return false;
    const int descriptor = fileno(file);
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ToLocalTime(int64_t time, CalendarTime& calendar)
{
    time_t value = static_cast<time_t>(time);
    struct tm local;
    if (!localtime_r(&value, &local))
        return false;
    // tm_year counts from 1900, so 124 becomes 2024; the month stays zero-based.
    calendar.iYear = local.tm_year + 1900;
    calendar.iMonth = local.tm_mon;
    calendar.iDayOfWeek = local.tm_wday;
    calendar.iDay = local.tm_mday;
    calendar.iHour = local.tm_hour;
    calendar.iMinute = local.tm_min;
    calendar.iSecond = local.tm_sec;
    calendar.iDayOfYear = local.tm_yday;
    return true;
}

int64_t GetCurrentTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool CanOpenDirectory(const char* path)
{
    if (!IsUsablePath(path))
        return false;
    DIR* directory = opendir(path);
    if (!directory)
        return false;
    closedir(directory);
    return true;
}

bool MakeDirectory(const char* path)
{
    // Creates the last component only; its parent must exist already.
    return IsUsablePath(path) && mkdir(path, 0777) == 0;
}

bool ListDirectory(const char* path, std::vector<std::string>& names)
{
    if (!IsUsablePath(path))
        return false;
    struct dirent** entries = nullptr;
    int count = scandir(path, &entries, nullptr, alphasort);
    if (count < 0)
        return false;
    // Names are added after those already in the list, which is not cleared.
    names.reserve(names.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        names.emplace_back(entries[i]->d_name);
        // scandir allocates each entry as well as the array, so both are freed, each entry once
        // its name is copied.
        std::free(entries[i]);
    }
    std::free(entries);
    return true;
}

} // namespace Quarrion::Platform
