// PackTool: builds a pack from a folder, lists the entries of a pack and extracts them,
// with the engine's own PakFile.
//
//   PackTool build FOLDER [--output DIR] [--name NAME] [--label TEXT] [--zqe] [--plain]
//                         [--stream EXT]... [--verbose]
//   PackTool list PACK [--zqe] [--base OFFSET]
//   PackTool extract PACK FOLDER [--zqe] [--base OFFSET]
//
// A pack whose name ends in ".zqe" is read as a ZQE pack without --zqe. Exit status:
// 0 done, 1 failed, 2 bad command line.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using Quarrion::EngineCore::Buffer;
using Quarrion::EngineCore::Kernel;
using Quarrion::EngineCore::Log;
using Quarrion::EngineCore::PakFile;
using Quarrion::EngineCore::String;

namespace
{
namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
// Doubles as a signal inside the program: a command that returns it, for instance on a wrong
// argument count, makes main print the usage text.
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage:\n"
    "  PackTool build FOLDER [--output DIR] [--name NAME] [--label TEXT] [--zqe] [--plain]\n"
    "                        [--stream EXT]... [--verbose]\n"
    "      packs every file below FOLDER under its path relative to FOLDER; the pack is\n"
    "      DIR/NAME[-TEXT].zqk (.zqe with --zqe), DIR defaulting to the current folder and\n"
    "      NAME to FOLDER's name; files ending in .EXT are stored for streaming; --plain\n"
    "      leaves the pack unscrambled\n"
    "  PackTool list PACK [--zqe] [--base OFFSET]\n"
    "      prints one line per entry: flags (D duplicate, S stream, U unique CRC), stored\n"
    "      size, size, stored CRC and name\n"
    "  PackTool extract PACK FOLDER [--zqe] [--base OFFSET]\n"
    "      writes every entry below FOLDER; names that would leave it are refused\n";

// Filled once by ParseOptions and then passed to the commands as const. One struct serves all
// commands, so an option that a command does not read is accepted and has no effect there, such as
// --base with build.
struct Options
{
    // The positional arguments in command line order, without the command word. Each command
    // checks the count before it indexes them: one for build and list, two for extract.
    std::vector<std::string> aArguments;
    std::string sOutput = ".";
    // Empty means that Build derives the name from the folder.
    std::string sName;
    std::string sLabel;
    // Held in lower case with one leading dot, the form that Build looks up, so "--stream OGG" and
    // "--stream .ogg" both store ".ogg".
    std::set<std::string> aStreamExtensions;
    bool bZQE = false;
    bool bPlain = false;
    bool bVerbose = false;
    // Read only by OpenPack, which passes it to LoadPakFile.
    uint32_t iBase = 0;
};

std::string Lower(std::string text)
{
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Parses the command line after the command word; nullopt (with a message) when an
// option is unknown or lacks its value.
std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    // Starts at 2 because argv[0] is the program and argv[1] is the command word that main
    // handles.
    for (int i = 2; i < argc; ++i)
    {
        std::string argument = argv[i];
        // Takes the next argument and moves i onto it, so the loop does not parse it again. The
        // text is taken as it is: "--name --zqe" sets the name to "--zqe". Returns null when the
        // option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--zqe")
            options.bZQE = true;
        else if (argument == "--plain")
            options.bPlain = true;
        else if (argument == "--verbose")
            options.bVerbose = true;
        else if (argument == "--output" || argument == "--name" || argument == "--label" || argument == "--stream" ||
                 argument == "--base")
        {
            const char* text = value();
            if (!text)
            {
                std::fprintf(stderr, "PackTool: %s needs a value\n", argument.c_str());
                return std::nullopt;
            }
            if (argument == "--output")
                options.sOutput = text;
            else if (argument == "--name")
                options.sName = text;
            else if (argument == "--label")
                options.sLabel = text;
            else if (argument == "--stream")
                options.aStreamExtensions.insert(Lower(std::string(".") + (text[0] == '.' ? text + 1 : text)));
            else
            {
                char* end = nullptr;
                // Base 0 lets the prefix choose the radix, so 4096 and 0x1000 give the same
                // offset, while 010 gives 8.
                unsigned long base = std::strtoul(text, &end, 0);
                // The first test rejects an empty value, the second trailing text as in "12k",
                // where end stops at the k. The last keeps the cast below from cutting off high
                // bits where unsigned long has 64 bits.
                if (!*text || *end || base > UINT32_MAX)
                {
                    std::fprintf(stderr, "PackTool: bad offset '%s'\n", text);
                    return std::nullopt;
                }
                options.iBase = static_cast<uint32_t>(base);
            }
        }
        else if (argument.rfind("--", 0) == 0)
        {
            std::fprintf(stderr, "PackTool: unknown option %s\n", argument.c_str());
            return std::nullopt;
        }
        else
            options.aArguments.push_back(argument);
    }
    return options;
}

// The three log callbacks ignore the number they are given and write to stderr, which leaves
// stdout to the lines of list and the summary of build.
void PrintWarning(int, const char* text)
{
    std::fprintf(stderr, "warning: %s\n", text);
}
void PrintError(int, const char* text)
{
    std::fprintf(stderr, "error: %s\n", text);
}
void PrintMessage(int, const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

// Collects the files first, then adds them to the pack, then builds it. A failure at any stage
// gives kExitFailed, and the summary is printed only after a successful build.
int Build(const Options& options)
{
    if (options.aArguments.size() != 1)
        return kExitUsage;
    std::error_code error;
    fs::path folder = fs::absolute(options.aArguments[0], error);
    if (error || !fs::is_directory(folder))
    {
        std::fprintf(stderr, "PackTool: '%s' is not a folder\n", options.aArguments[0].c_str());
        return kExitFailed;
    }
    // Normalising keeps a trailing slash, which leaves filename() empty: "/data/art/" becomes
    // "/data/art" through parent_path(), and the pack is named "art". For the root folder the name
    // is still empty, hence the fallback to "Pack".
    folder = folder.lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    std::string name = options.sName.empty() ? folder.filename().string() : options.sName;
    if (name.empty())
        name = "Pack";

    std::vector<std::string> files;
    // Uses the error_code overloads, so a folder that cannot be read ends the loop and is reported
    // below instead of throwing. Folders themselves are not listed, so empty ones leave no trace
    // in the pack. generic_string() gives names with forward slashes, the separator that
    // SafeTarget expects on extraction.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).generic_string());
    if (error)
    {
        std::fprintf(stderr, "PackTool: cannot list '%s': %s\n", folder.c_str(), error.message().c_str());
        return kExitFailed;
    }
    // Directory iteration has no specified order; sorting makes the order of AddFile calls depend
    // on the names alone.
    std::sort(files.begin(), files.end());

    // The names given to AddFile are relative to the folder, so the work path is pointed at it,
    // with a closing slash, before the first call. It stays set until after BuildPakFile.
    Kernel::GetInstance()->SetWorkPath(String((folder.generic_string() + "/").c_str()));
    PakFile pak;
    pak.SetName(String(name.c_str()));
    bool listed = true;
    for (const std::string& file : files)
    {
        // Only the last extension counts: "a.tar.gz" is looked up as ".gz".
        bool stream = options.aStreamExtensions.count(Lower(fs::path(file).extension().string())) > 0;
        // AddFile stands on the left of && so that it still runs after an earlier failure, and one
        // run reports on every file. Swapping the operands would stop at the first one.
        listed = pak.AddFile(String(file.c_str()), stream) && listed;
    }
    // When a file could not be added, the short circuit skips the build, so no pack is built from
    // an incomplete list.
    bool built = listed && pak.BuildPakFile(String(options.sLabel.c_str()), String(options.sOutput.c_str()), options.bZQE,
                                            !options.bPlain);
    // Resets the global work path before the result is checked, so that both outcomes pass through
    // here.
    Kernel::GetInstance()->SetWorkPath(String());
    if (!built)
        return kExitFailed;
    std::printf("packed %zu files into %s (%u bytes)\n", files.size(), options.sOutput.c_str(),
                pak.GetBuildWrittenSize());
    return kExitDone;
}

bool IsZQE(const Options& options, const std::string& path)
{
    return options.bZQE || Lower(fs::path(path).extension().string()) == ".zqe";
}

// Opens the pack named by the first argument; false with a message when it does not load.
bool OpenPack(const Options& options, PakFile& pak)
{
    // Needs at least one positional argument; List and Extract check the count before they call
    // this.
    const std::string& path = options.aArguments[0];
    if (!pak.LoadPakFile(String(path.c_str()), IsZQE(options, path), nullptr, String(), options.iBase))
    {
        std::fprintf(stderr, "PackTool: '%s' is not a valid %s pack\n", path.c_str(),
                     IsZQE(options, path) ? "ZQE" : "ZQK");
        return false;
    }
    pak.SetUsePakSystem(true);
    return true;
}

int List(const Options& options)
{
    if (options.aArguments.size() != 1)
        return kExitUsage;
    PakFile pak;
    if (!OpenPack(options, pak))
        return kExitFailed;
    // 64-bit totals, because the sum of many 32-bit entry sizes can pass 4 GiB.
    uint64_t stored = 0;
    uint64_t size = 0;
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
    {
        const PakFile::PakFileEntry& entry = pak.GetEntryAt(i);
        char flags[4] = {entry.iFlags & PakFile::kEntryFlagDuplicate ? 'D' : '-',
                         entry.iFlags & PakFile::kEntryFlagStream ? 'S' : '-',
                         entry.iFlags & PakFile::kEntryFlagUniqueCRC ? 'U' : '-', '\0'};
        std::printf("%s %10u %10u %08x %s\n", flags, entry.iSize, entry.iUncompressedSize, entry.iCRC,
                    entry.sName.GetBuffer());
        // A duplicate's stored size is left out of the stored total but its full size is counted.
        // Two entries of 100 bytes stored as 60, the second flagged D, add up to 60 bytes stored
        // and 200 bytes of files.
        if (!(entry.iFlags & PakFile::kEntryFlagDuplicate))
            stored += entry.iSize;
        size += entry.iUncompressedSize;
    }
    std::printf("version %u, %u entries, %llu bytes stored, %llu bytes of files\n", pak.GetVersion(),
                pak.GetEntryCount(), static_cast<unsigned long long>(stored), static_cast<unsigned long long>(size));
    return kExitDone;
}

// The path below folder that an entry's name gives, or nullopt for a name that could
// leave the folder or name it (empty, absolute, "." or ".." components, backslashes).
std::optional<fs::path> SafeTarget(const fs::path& folder, const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return std::nullopt;
    fs::path target = folder;
    size_t start = 0;
    // The bound is <= so that a trailing slash yields one last empty part and is refused.
    // "a/b.txt" gives "a", then "b.txt", and ends with start at 8, past the size of 7; "a/" gives
    // "a", then an empty part at 2.
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        target /= part;
        start = end + 1;
    }
    return target;
}

// A refused, unreadable or unwritable entry does not stop the run: the others are still extracted,
// and result stays at kExitFailed once it is set.
int Extract(const Options& options)
{
    if (options.aArguments.size() != 2)
        return kExitUsage;
    PakFile pak;
    if (!OpenPack(options, pak))
        return kExitFailed;
    fs::path folder = options.aArguments[1];
    int result = kExitDone;
    Buffer content;
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
    {
        String name = pak.GetEntryAt(i).sName;
        std::optional<fs::path> target = SafeTarget(folder, name.GetBuffer());
        uint32_t size = 0;
        std::error_code error;
        if (!target)
        {
            std::fprintf(stderr, "PackTool: refused entry '%s': it would leave '%s'\n", name.GetBuffer(), folder.c_str());
            result = kExitFailed;
            continue;
        }
        if (!pak.OpenFile(name, &content, size, 0, 0))
        {
            std::fprintf(stderr, "PackTool: cannot read entry '%s'\n", name.GetBuffer());
            result = kExitFailed;
            continue;
        }
        // Entries carry their folders only in their names, so parent folders are made on demand. A
        // folder that already exists is not an error.
        fs::create_directories(target->parent_path(), error);
        std::ofstream out(*target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.GetData()), std::streamsize(content.GetDataSize()));
        // Closing before the test flushes buffered data, so a write that fails only then, as on a
        // full disk, still shows in the stream state.
        out.close();
        if (error || !out)
        {
            std::fprintf(stderr, "PackTool: cannot write '%s'\n", target->c_str());
            result = kExitFailed;
        }
    }
    return result;
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::optional<Options> options = ParseOptions(argc, argv);
    // No usage text here, since ParseOptions has already printed what was wrong.
    if (!options)
        return kExitUsage;
    // Installed before any command runs, so that PakFile's warnings and errors can reach stderr
    // during loading and building.
    Log::SetWarningCallback(&PrintWarning);
    Log::SetErrorCallback(&PrintError);
    if (options->bVerbose)
        Log::SetMessageCallback(&PrintMessage);

    std::string command = argv[1];
    // Stays at this value when no command matches, so an unknown word ends in the usage text just
    // as a wrong argument count does.
    int result = kExitUsage;
    if (command == "build")
        result = Build(*options);
    else if (command == "list")
        result = List(*options);
    else if (command == "extract")
        result = Extract(*options);
    if (result == kExitUsage)
        std::fputs(kUsage, stderr);
    return result;
}
