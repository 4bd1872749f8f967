// Reads a hostile configuration file's window keys and a hostile command line, as the
// player's process does before the engine starts. The input is the file's bytes; the
// same bytes, cut at each NUL, are the arguments. Whatever they hold, the reading ends,
// the mode is one of the three, and help is only asked for by "-?" or "--help".
#include "Shell/ShellStartUp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Quarrion::Shell::StartUpSettings;

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);

    StartUpSettings fromFile;
    if (std::FILE* file = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb"))
    {
        Check(Quarrion::Shell::GetConfigResolution(file, fromFile) == 0);
        std::fclose(file);
    }
    Check(fromFile.iMode == StartUpSettings::kModePlayer && !fromFile.bHasPack && !fromFile.bHasConfig);

    std::vector<std::string> arguments;
    for (size_t start = 0; start <= size && arguments.size() < 64;)
    {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = size;
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    bool asksHelp = false;
    for (const std::string& argument : arguments)
    {
        argv.push_back(argument.c_str());
        asksHelp = asksHelp || argument == "-?" || argument == "--help";
    }
    StartUpSettings settings;
    bool parsed = Quarrion::Shell::ParseOptions(static_cast<int>(argv.size()), argv.data(), settings);
    Check(parsed || asksHelp);
    Check(settings.iMode >= StartUpSettings::kModePlayer && settings.iMode <= StartUpSettings::kModeAbout);
    return 0;
}
