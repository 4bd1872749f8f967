/*
 * Asks the C library or reads one small file on each call and hands the answer back as the
 * caller's own copy. The functions share no state, so they may be called in any order, and the
 * bool ones leave their output untouched on failure.
 */
#include "Platform/SystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace Quarrion::Platform
{

bool GetSystemRelease(std::string& release)
{
    struct utsname names;
    if (uname(&names) != 0)
        return false;
    release = names.release;
    return true;
}

bool GetMachineName(std::string& name)
{
    char buffer[256];
    if (gethostname(buffer, sizeof(buffer)) != 0)
        return false;
    // gethostname need not terminate a cut name.
    buffer[sizeof(buffer) - 1] = '\0';
    if (buffer[0] == '\0')
        return false;
    name = buffer;
    return true;
}

bool GetMachineIdentifier(std::string& identifier)
{
    FILE* file = std::fopen("/etc/machine-id", "r");
    if (!file)
        return false;
    char line[128];
    bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!read)
        return false;
    // Stops at the first CR or LF, or at the terminator when there is neither: "ab12\n" gives 4. A
    // blank first line gives 0 and counts as failure.
    size_t length = std::strcspn(line, "\r\n");
    if (length == 0)
        return false;
    identifier.assign(line, length);
    return true;
}

std::string GetLanguageSetting()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so the next one is tried.
        if (value && value[0] != '\0')
            return std::string(value);
    }
    return std::string();
}

uint32_t GetProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf reports failure as -1, which the cast alone would turn into a huge count.
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

} // namespace Quarrion::Platform
