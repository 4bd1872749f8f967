#include "Platform/FileSystem.h"

#include <cstdlib>
#include <ctime>
#include <dirent.h>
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
}

bool GetFileStatus(const char* path, FileStatus& status)
{
    if (!IsUsablePath(path))
        return false;
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    status.iSize = static_cast<uint64_t>(info.st_size);
    status.iModificationTime = info.st_mtime;
    status.iAccessTime = info.st_atime;
    status.iChangeTime = info.st_ctime;
    return true;
}

bool ToLocalTime(int64_t time, CalendarTime& calendar)
{
    time_t value = static_cast<time_t>(time);
    struct tm local;
    if (!localtime_r(&value, &local))
        return false;
    calendar.iYear = local.tm_year + 1900;
    calendar.iMonth = local.tm_mon;
    calendar.iDayOfWeek = local.tm_wday;
    calendar.iDay = local.tm_mday;
    calendar.iHour = local.tm_hour;
    calendar.iMinute = local.tm_min;
    calendar.iSecond = local.tm_sec;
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
    names.reserve(names.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        names.emplace_back(entries[i]->d_name);
        std::free(entries[i]);
    }
    std::free(entries);
    return true;
}

} // namespace Quarrion::Platform
