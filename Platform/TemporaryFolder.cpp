/*
 * Builds a name pattern from the environment and the prefix for mkdtemp to fill in and create, and
 * removes such a folder once it has been emptied.
 */
#include "Platform/TemporaryFolder.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace Quarrion::Platform
{

bool MakeTemporaryFolder(const char* prefix, std::string& path)
{
    const char* root = std::getenv("TMPDIR");
    std::string pattern = (root && root[0] != '\0') ? root : "/tmp";
    pattern += '/';
    pattern += prefix ? prefix : "";
    pattern += "XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return false;
    path = name.data();
    return true;
}

bool RemoveEmptyFolder(const char* path)
{
    return path && path[0] != '\0' && rmdir(path) == 0;
}

} // namespace Quarrion::Platform
