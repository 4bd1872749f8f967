/*
 * Builds the user's and the program's folder paths as plain text from environment variables and
 * the executable's own link. The more specific folders extend the more general ones, so a change
 * to a base folder moves all those built on it.
 */
#include "Platform/Folders.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace Quarrion::Platform
{

namespace
{
std::string GetVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
}

std::string GetHomeFolder()
{
    return GetVariable("HOME");
}

std::string GetDocumentsFolder()
{
    return GetHomeFolder() + "/Documents";
}

std::string GetPicturesFolder()
{
    return GetHomeFolder() + "/Pictures";
}

std::string GetWorkFolder()
{
    // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG rules say.
    std::string data = GetVariable("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/')
        data = GetHomeFolder() + "/.local/share";
    // data is never empty here, so back() is valid; "/data" and "/data/" both give
    // "/data/Kelvory/".
    if (data.back() != '/')
        data += '/';
    return data + "Kelvory/";
}

std::string GetPlayerFolder()
{
    return GetWorkFolder() + "Player/";
}

std::string GetDocumentsWorkFolder()
{
    return GetDocumentsFolder() + "/Kelvory/";
}

std::string GetProgramFolder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no terminating NUL, so the length it returns bounds the text.
    std::string executable(path, static_cast<size_t>(length));
    size_t slash = executable.rfind('/');
    // Keeps the slash: "/opt/app/run" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

std::string GetResourcesFolder()
{
    std::string folder = GetProgramFolder();
    return folder.empty() ? folder : folder + "Resources/";
}

} // namespace Quarrion::Platform
