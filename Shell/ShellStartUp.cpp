/*
 * Builds a StartUpPlan from the arguments and the files on disk, then leaves the caller either to
 * start the engine or to exit with the plan's status. Settings come in layers: the struct's
 * defaults, the first configuration file that opens, then the command line, each overwriting the
 * one before. The pack named or found then settles the root folder, the loading pack, the data
 * pack and the configuration address, in that order, since each step uses the results of earlier
 * ones. The options pack takes the data pack's place when there is nothing to play or another mode
 * was asked for. A failed search returns at once with the exit status set and the remaining fields
 * empty or half decided.
 */
#include "Shell/ShellStartUp.h"

#include "Platform/AddressScheme.h"
#include "Platform/Folders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>

namespace Quarrion::Shell
{

namespace
{
// Bare names that are appended to folder strings with no separator in between, so a folder must be
// empty or end with its own separator.
constexpr const char* kStartUpPackName = "KVXStartup.zqk";
constexpr const char* kOptionsPackName = "KVXOptions.zqk";
constexpr const char* kConfigFileName = "KVXClient.cfg";

// Compares whole arguments and respects case, which keeps "-f" (full screen) and "-F" (failsafe)
// two different options.
bool Is(const char* argument, std::initializer_list<const char*> forms)
{
    for (const char* form : forms)
        if (std::strcmp(argument, form) == 0)
            return true;
    return false;
}

// Text that does not start with a number gives 0, and a negative one wraps: "-1" is stored as
// 4294967295. For window sizes RunPlayer casts back to int, so both end up not positive and select
// the default window size.
uint32_t Number(const char* text)
{
    return static_cast<uint32_t>(std::atoi(text));
}

// The folders a file was looked for in, for the line that says it was not found:
// "a, b or c", each folder once, the current folder as "./".
std::string ListFolders(std::initializer_list<std::string> folders)
{
    // A vector with a linear search, not a sorted set, because the message must keep the order in
    // which the folders were tried.
    std::vector<std::string> unique;
    for (const std::string& folder : folders)
    {
        // The empty folder is replaced before the duplicate test, so "" and "./" count as one
        // folder.
        std::string shown = folder.empty() ? std::string("./") : folder;
        if (std::find(unique.begin(), unique.end(), shown) == unique.end())
            unique.push_back(shown);
    }
    std::string list;
    for (size_t i = 0; i < unique.size(); ++i)
    {
        // The last item gets " or ", those between get ", ". With three folders, i = 1 gives ", "
        // (2 is not 3) and i = 2 gives " or " (3 is 3); with two, only " or " appears.
        if (i > 0)
            list += i + 1 == unique.size() ? " or " : ", ";
        list += unique[i];
    }
    return list;
}

// Tests by really opening the file for reading, which also covers permissions and never creates
// anything. The handle is closed at once, so the answer holds only for that moment.
bool CanOpen(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Whether the data pack the plan names can be played: a file that opens, or an
// "http://" address, which the download cache fetches (there is no TLS for others).
// Otherwise one line on err says why.
bool CanPlay(const StartUpPlan& plan, const std::string& packPath, std::FILE* err)
{
    const std::string& address = plan.sDataPack;
    if (Platform::HasScheme(address.c_str(), "file"))
    {
        // The scheme is cut off first because fopen takes a plain path.
        if (CanOpen(address.substr(Platform::SchemePrefixLength("file"))))
            return true;
        std::fprintf(err, "cant find data Pack %s\n", address.c_str());
        return false;
    }
    // Nothing is requested here: an address that does not answer still passes, and its failure can
    // show only once the engine tries to load it.
    if (Platform::HasScheme(address.c_str(), "http"))
        return true;
    // Other addresses get their own message, since naming the folders searched would mislead the
    // user.
    if (address.find("://") != std::string::npos)
    {
        std::fprintf(err, "cant fetch data Pack %s: only http addresses can be fetched\n", address.c_str());
        return false;
    }
    // Only a plain path gets here. PlanStartUp leaves the data pack as bare text when neither the
    // path itself nor the root folder plus the path opened, so the line names both places.
    std::fprintf(err, "cant find data Pack %s (nor %s%s)\n", packPath.c_str(), plan.sRootFolder.c_str(),
                 packPath.c_str());
    return false;
}

// The folder of a path, through its last '\' or, failing that, its last '/'; false
// when the path has neither.
bool GetFolderOf(const std::string& path, std::string& folder)
{
    size_t separator = path.rfind('\\');
    if (separator == std::string::npos)
        separator = path.rfind('/');
    if (separator == std::string::npos)
        return false;
    // The separator stays on the folder, as the concatenations in PlanStartUp need:
    // "data/Game.zqk" has it at 4, so five characters, "data/", are kept.
    folder = path.substr(0, separator + 1);
    return true;
}

// Applies one configuration line: "key=value", neither trimmed.
void ApplyConfigLine(const std::string& line, StartUpSettings& settings)
{
    // Section lines are skipped without being remembered, so a key counts the same under any
    // section.
    if (line.empty() || line[0] == '[')
        return;
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    // The split is at the first '=', so a value may itself contain more of them.
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    int number = std::atoi(value.c_str());
    // Full screen goes on only for the exact text "1"; any other value turns it off. Sizes are
    // read by atoi, which takes the leading digits ("800px" gives 800), and a size that is zero,
    // negative or not a number leaves the earlier setting as it was.
    if (key == "Fullscreen")
        settings.bFullScreen = value == "1";
    else if (key == "WindowResWidth" && number > 0)
        settings.iWindowWidth = static_cast<uint32_t>(number);
    else if (key == "WindowResHeight" && number > 0)
        settings.iWindowHeight = static_cast<uint32_t>(number);
    else if (key == "ResWidth" && number > 0)
        settings.iFullWidth = static_cast<uint32_t>(number);
    else if (key == "ResHeight" && number > 0)
        settings.iFullHeight = static_cast<uint32_t>(number);
}
}

// Walks the arguments in pairs of option and value; the last one left without a partner is a mode
// switch or the pack path. For "-f 0 Game.zqk" the pair at 0 turns full screen off, i becomes 2,
// and the pack is taken from there. Apart from the mode, settings not named keep what the
// configuration file gave them.
bool ParseOptions(int count, const char* const* arguments, StartUpSettings& settings)
{
    settings.iMode = StartUpSettings::kModePlayer;
    for (int i = 0; i < count;)
    {
        const char* argument = arguments[i];
        // Tested before the pairing, so help works both as the last argument and in front of
        // others. In a value's place it is not seen as help.
        if (Is(argument, {"-?", "--help"}))
            return false;
        // Having no next argument is what marks the last one, and it also keeps the read of
        // arguments[i + 1] below inside the array.
        if (i + 1 == count)
        {
            if (Is(argument, {"-o", "--options"}))
                settings.iMode = StartUpSettings::kModeOptions;
            else if (Is(argument, {"--about"}))
                settings.iMode = StartUpSettings::kModeAbout;
            else
            {
                settings.bHasPack = true;
                settings.sPackPath = argument;
            }
            ++i;
            continue;
        }
        const char* value = arguments[i + 1];
        if (Is(argument, {"-w", "--width"}))
            settings.iWindowWidth = Number(value);
        else if (Is(argument, {"-h", "--height"}))
            settings.iWindowHeight = Number(value);
        else if (Is(argument, {"-fw", "--fullwidth"}))
            settings.iFullWidth = Number(value);
        else if (Is(argument, {"-fh", "--fullheight"}))
            settings.iFullHeight = Number(value);
        else if (Is(argument, {"-f", "--fullscreen"}))
            settings.bFullScreen = std::atoi(value) > 0;
        else if (Is(argument, {"-F", "--failsafe", "--forcefailsafe"}))
            settings.iForceFailsafe = Number(value);
        else if (Is(argument, {"-a", "--antialias", "--appaalevel"}))
            settings.iAALevel = Number(value);
        else if (Is(argument, {"-s", "--shadows", "--appshadowlevel"}))
            settings.iShadowLevel = Number(value);
        else if (Is(argument, {"-p", "--post-render-effects", "--apppostrelevel"}))
            settings.iPostRELevel = Number(value);
        else if (Is(argument, {"-r", "--reflections", "--appreflectlevel"}))
            settings.iReflectLevel = Number(value);
        else if (Is(argument, {"-c", "--config", "--server"}))
        {
            // The flag is kept apart from the text, so that giving the option at all stops
            // PlanStartUp from looking for an .xml file next to the pack.
            settings.bHasConfig = true;
            settings.sConfig = value;
        }
        // An unknown option is skipped together with its value, which keeps the pairs after it in
        // step.
        i += 2;
    }
    return true;
}

std::string GetUsageText()
{
    return "Qarvix Standalone Engine 1.8.0.0\n"
           "Usage : KVXEngine [OPTIONS] [ZQKfile]\n"
           "\n"
           "  -w=NUM, --Width=NUM\n"
           "      width of the window\n"
           "  -h=NUM, --Height=NUM\n"
           "      height of the window\n"
           "  -fw=NUM, --FullWidth=NUM\n"
           "      width of the screen in full screen\n"
           "  -fh=NUM, --FullHeight=NUM\n"
           "      height of the screen in full screen\n"
           "  -f=NUM, --FullScreen=NUM\n"
           "      0 windowed, 1 full screen (default)\n"
           "  -F=NUM, --ForceFailsafe=NUM\n"
           "      1 forces the failsafe renderer, 0 does not (default)\n"
           "  -a=NUM, --Antialias=NUM, --AppAALevel=NUM\n"
           "      antialiasing: 0 user settings, 1 none, 2 2x, 3 4x\n"
           "  -s=NUM, --Shadows=NUM, --AppShadowLevel=NUM\n"
           "      shadows: 0 user settings, 1 off\n"
           "  -p=NUM, --Post-Render-Effects=NUM, --AppPostRELevel=NUM\n"
           "      post-render effects: 0 user settings, 1 off\n"
           "  -r=NUM, --Reflections=NUM, --AppReflectLevel=NUM\n"
           "      reflections: 0 user settings, 1 off\n"
           "  -c=URL, --Config=URL, --Server=URL\n"
           "      address of the network configuration\n"
           "  -o, --options\n"
           "      (last argument) shows the options panel\n"
           "  --about\n"
           "      (last argument) shows the about box\n"
           "  -?, --help\n"
           "      prints this text\n"
           "\n"
           "Without a ZQK file the engine launches the first .zqk file found other than KVXStartup.zqk.\n"
           "\n"
           "Examples:\n"
           "  KVXEngine -w 800 -h 600 -f 0 Game.zqk\n"
           "  KVXEngine -f 1 -fw 1024 -fh 768 -c http://server.example/net.xml Game.zqk\n";
}

// Gathers characters into a line and applies it at the newline. The file stays the caller's to
// close, and a null file changes nothing.
int GetConfigResolution(std::FILE* file, StartUpSettings& settings)
{
    if (!file)
        return 0;
    std::string line;
    // An int rather than a char, so that the byte 0xFF is not mistaken for EOF.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF)
    {
        // A newline ends a line that holds something; on an empty line it is kept as
        // the line's first character.
        if (c == '\n' && !line.empty())
        {
            // For "Fullscreen=0", an empty line, "ResWidth=800" and "ResHeight=600", the second
            // key arrives as a newline followed by "ResWidth", matches nothing and is dropped,
            // while ResHeight is read again normally.
            ApplyConfigLine(line, settings);
            line.clear();
            continue;
        }
        line += static_cast<char>(c);
    }
    return 0;
}

std::string FindCustomZQK(const std::string& folder)
{
    // An empty folder means the current one, but opendir refuses an empty name, hence the ".".
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return std::string();
    std::string found;
    while (dirent* entry = readdir(directory))
    {
        // Copied, because the next readdir or the closedir may overwrite the entry.
        std::string name = entry->d_name;
        if (name == kStartUpPackName || name == kOptionsPackName)
            continue;
        // More than four characters are required, so a file called just ".zqk" is passed over. For
        // "a.zqk", five long, the dot is checked at index 1 and "zqk" compared from index 2, in
        // any case.
        if (name.size() > 4 && name[name.size() - 4] == '.' && strcasecmp(name.c_str() + name.size() - 3, "zqk") == 0)
        {
            // Leaves the loop instead of returning, so that the directory is still closed.
            found = name;
            break;
        }
    }
    closedir(directory);
    return found;
}

StartUpPlan PlanStartUp(int count, const char* const* arguments, std::FILE* out, std::FILE* err)
{
    StartUpPlan plan;
    StartUpSettings& settings = plan.oSettings;
    const std::string playerFolder = Platform::GetPlayerFolder();
    const std::string resources = Platform::GetResourcesFolder();

    // Without even a program name the root folder is empty, and searches in it then run in the
    // current folder.
    plan.sRootFolder = count >= 1 ? resources : std::string();
    for (const std::string& path :
         {plan.sRootFolder + kConfigFileName, playerFolder + kConfigFileName,
          Platform::GetDocumentsWorkFolder() + kConfigFileName})
    {
        // The first file that opens is the only one read, even if it holds none of the keys; files
        // are not merged.
        if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        {
            GetConfigResolution(file, settings);
            std::fclose(file);
            break;
        }
    }
    // Must follow the configuration file, so that the command line wins. With the program name
    // alone the parser is not run and the mode keeps its default, the player.
    if (count > 1 && !ParseOptions(count - 1, arguments + 1, settings))
    {
        std::fputs(GetUsageText().c_str(), out);
        plan.iExitStatus = 0;
        return plan;
    }

    std::string packPath;
    // Three cases: a pack that opens as given moves the root folder to its own folder; a named
    // pack that does not open leaves the root folder alone and is tried inside it further down;
    // with no pack named, the root folder is searched for one.
    if (settings.bHasPack && CanOpen(settings.sPackPath))
        // A pack named without a folder leaves the root folder as it is.
        GetFolderOf(settings.sPackPath, plan.sRootFolder);
    else if (!settings.bHasPack)
    {
        // Only a bare name comes back, so the path is completed with the root folder when the data
        // pack is looked for below.
        std::string found = FindCustomZQK(plan.sRootFolder);
        if (!found.empty())
        {
            settings.bHasPack = true;
            settings.sPackPath = found;
        }
    }
    packPath = settings.sPackPath;

    if (settings.bHasPack)
    {
        // The root folder, the player folder, then the installed player's resources.
        std::string startUp;
        for (const std::string& folder : {plan.sRootFolder, playerFolder, resources})
        {
            if (CanOpen(folder + kStartUpPackName))
            {
                startUp = folder + kStartUpPackName;
                break;
            }
        }
        // Required whenever there is a pack, in the options and about modes too.
        if (startUp.empty())
        {
            std::fprintf(err, "cant find loading Pack %s in %s\n", kStartUpPackName,
                         ListFolders({plan.sRootFolder, playerFolder, resources}).c_str());
            plan.iExitStatus = 1;
            return plan;
        }
        plan.sLoadingPack = "file://" + startUp;

        // Follows the path the data pack was last looked for at, since the configuration file is
        // sought beside it.
        std::string tried = packPath;
        if (CanOpen(packPath))
            plan.sDataPack = "file://" + packPath;
        else
        {
            tried = plan.sRootFolder + packPath;
            plan.sDataPack = CanOpen(tried) ? "file://" + tried : packPath;
        }
        // A file address is handed on with its scheme as the engine writes it.
        if (Platform::HasScheme(plan.sDataPack.c_str(), "file"))
            plan.sDataPack.replace(0, Platform::SchemePrefixLength("file"), "file://");
        // Checked for the player only, because the other modes replace the data pack with the
        // options pack below.
        if (settings.iMode == StartUpSettings::kModePlayer && !CanPlay(plan, packPath, err))
        {
            plan.iExitStatus = 1;
            return plan;
        }
        // A configuration given on the command line is passed on without being opened, and may
        // therefore be a network address.
        if (settings.bHasConfig)
            plan.sConfigAddress = settings.sConfig;
        else if (tried.size() > 3)
        {
            // Swaps the last three letters: "Game.zqk" becomes "Game.xml". The length test above
            // keeps size() - 3 from wrapping below zero. A missing file is no error; the address
            // simply stays empty.
            std::string config = tried.substr(0, tried.size() - 3) + "xml";
            if (CanOpen(config))
                plan.sConfigAddress = "file://" + config;
        }
    }

    if (settings.iMode != StartUpSettings::kModePlayer || !settings.bHasPack)
    {
        std::string options;
        // The bare name comes first, meaning the current folder. The list in the error message
        // below has to follow the same order, with the empty string standing for that folder.
        for (const std::string& path : {std::string(kOptionsPackName), plan.sRootFolder + kOptionsPackName,
                                        playerFolder + kOptionsPackName, resources + kOptionsPackName})
        {
            if (CanOpen(path))
            {
                options = path;
                break;
            }
        }
        if (options.empty())
        {
            std::fprintf(err, "cant find data Pack %s in %s\n", kOptionsPackName,
                         ListFolders({std::string(), plan.sRootFolder, playerFolder, resources}).c_str());
            plan.iExitStatus = 1;
            return plan;
        }
        // Overwrites any data pack chosen above, while the loading pack, if there is one, stays in
        // the plan.
        plan.sDataPack = "file://" + options;
        // With no pack there is nothing to play, so a plain start turns into the options panel
        // here and RunPlayer opens the small dialog window.
        if (!settings.bHasPack)
        {
            settings.iMode = StartUpSettings::kModeOptions;
            std::fputs("Option Panel mode\n", out);
        }
    }

    // Printed last, so in the options and about modes the data pack shown is the options pack.
    if (settings.bHasPack)
        std::fprintf(out, "root : %s\nLoading Pack : %s\nData Pack : %s\n", plan.sRootFolder.c_str(),
                     plan.sLoadingPack.c_str(), plan.sDataPack.c_str());
    return plan;
}

} // namespace Quarrion::Shell
