/*
 * Checks how the arguments, a configuration file and the folders on disk decide what the player
 * starts with. The first tests call the option parser, the usage text, the configuration reader
 * and the pack finder directly, with no fixture. The later ones run the whole search through one
 * helper, which hands back the plan and keeps what was printed and what was reported as errors. A
 * plan with exit status -1 goes on to play, 0 follows a request for the usage and 1 a pack that
 * can't be had. Those tests write packs into folders step by step, so the order of writes,
 * removals and calls in them matters.
 */
#include "Shell/ShellStartUp.h"

#include "Platform/Folders.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// The arguments here start at the first option, without the program's name, unlike those given to
// PlanStartUp. The settings start from their defaults, so an option that isn't given shows its
// default; the parser's result is passed out only when a place for it is given.
StartUpSettings Parse(std::vector<const char*> arguments, bool* parsed = nullptr)
{
    StartUpSettings settings;
    bool result = ParseOptions(static_cast<int>(arguments.size()), arguments.data(), settings);
    if (parsed)
        *parsed = result;
    return settings;
}

// Every row parses successfully, even with unknown options or a width of "abc", which leaves 0. In
// the row with "-w=800" the parser takes "-h" as that unknown option's value, so "600" stands last
// and becomes the pack.
TEST(CommandLine, OptionsTakeTheirValueFromTheNextArgument)
{
    struct Case
    {
        std::vector<const char*> aArguments;
        uint32_t iWidth, iHeight, iFullWidth, iFullHeight;
        // True in every row without "-f", since full screen is the default; "-f 0" is what turns
        // it off.
        bool bFullScreen;
        int32_t iMode;
        // Null where no pack is expected.
        const char* sPack;
    };
    const Case cases[] = {
        {{"-w", "800", "-h", "600", "-f", "0", "game.zqk"}, 800, 600, 0, 0, false, 0, "game.zqk"},
        {{"--width", "640", "--height", "480", "--fullwidth", "1024", "--fullheight", "768", "-f", "1"},
         640, 480, 1024, 768, true, 0, nullptr},
        // "-w=800" is no option: it swallows the next argument, and the last argument
        // is the pack.
        {{"-w=800", "-h", "600"}, 0, 0, 0, 0, true, 0, "600"},
        {{"-o"}, 0, 0, 0, 0, true, 1, nullptr},
        {{"--options"}, 0, 0, 0, 0, true, 1, nullptr},
        {{"--about"}, 0, 0, 0, 0, true, 2, nullptr},
        // "-o" before the end is an unknown option with a value.
        {{"-o", "game.zqk"}, 0, 0, 0, 0, true, 0, nullptr},
        {{"--unknown", "x", "-w", "abc", "g.zqk"}, 0, 0, 0, 0, true, 0, "g.zqk"},
        // Right after an option that takes a value, "-?" is that value.
        {{"-w", "-?"}, 0, 0, 0, 0, true, 0, nullptr},
    };
    for (const Case& test : cases)
    {
        // Names the row by its first argument in a failure, as the checks below don't say which
        // row they belong to.
        SCOPED_TRACE(test.aArguments.front());
        bool parsed = false;
        StartUpSettings settings = Parse(test.aArguments, &parsed);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(settings.iWindowWidth, test.iWidth);
        EXPECT_EQ(settings.iWindowHeight, test.iHeight);
        EXPECT_EQ(settings.iFullWidth, test.iFullWidth);
        EXPECT_EQ(settings.iFullHeight, test.iFullHeight);
        EXPECT_EQ(settings.bFullScreen, test.bFullScreen);
        EXPECT_EQ(settings.iMode, test.iMode);
        EXPECT_EQ(settings.bHasPack, test.sPack != nullptr);
        if (test.sPack)
        {
            EXPECT_EQ(settings.sPackPath, test.sPack);
        }
    }
}

// The first call uses one set of spellings, the second a short and a long form of each level in
// turn. There the later value must win: "-F 2" then "--failsafe 3" gives 3, and "-a 2" then
// "--antialias 1" gives 1.
TEST(CommandLine, EveryLongFormSetsItsLevel)
{
    StartUpSettings settings =
        Parse({"--forcefailsafe", "1", "--appaalevel", "3", "--appshadowlevel", "1", "--apppostrelevel", "1",
               "--appreflectlevel", "1", "--server", "http://s/n.xml", "g.zqk"});
    EXPECT_EQ(settings.iForceFailsafe, 1u);
    EXPECT_EQ(settings.iAALevel, 3u);
    EXPECT_EQ(settings.iShadowLevel, 1u);
    EXPECT_EQ(settings.iPostRELevel, 1u);
    EXPECT_EQ(settings.iReflectLevel, 1u);
    EXPECT_TRUE(settings.bHasConfig);
    EXPECT_EQ(settings.sConfig, "http://s/n.xml");
    // A new settings object replaces the first, so no level from the call above carries over.
    settings = Parse({"-F", "2", "--failsafe", "3", "-a", "2", "--antialias", "1", "-s", "0", "--shadows", "1", "-p",
                      "0", "--post-render-effects", "1", "-r", "0", "--reflections", "1", "--config", "c.xml",
                      "-c", "d.xml", "x"});
    EXPECT_EQ(settings.iForceFailsafe, 3u);
    EXPECT_EQ(settings.iAALevel, 1u);
    EXPECT_EQ(settings.iShadowLevel, 1u);
    EXPECT_EQ(settings.iPostRELevel, 1u);
    EXPECT_EQ(settings.iReflectLevel, 1u);
    EXPECT_EQ(settings.sConfig, "d.xml");
}

// Help counts only where an option may stand: in "-w 1 -?" the 1 has already served as the width,
// so "-?" is read as an option, whereas in "-w -?" it would be the width's value.
TEST(CommandLine, HelpAtAnOptionsPlaceAsksForTheUsage)
{
    for (std::vector<const char*> arguments : std::vector<std::vector<const char*>>{
             {"-?"}, {"--help"}, {"-s", "1", "--help", "x"}, {"-w", "1", "-?"}})
    {
        // Starts as the opposite of what is expected, so the check below rests on what the parser
        // returned.
        bool parsed = true;
        Parse(arguments, &parsed);
        EXPECT_FALSE(parsed) << arguments.back();
    }
    std::string usage = GetUsageText();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with these two lines.
    EXPECT_EQ(usage.rfind("Qarvix Standalone Engine 1.8.0.0\nUsage : KVXEngine [OPTIONS] [ZQKfile]\n", 0), 0u);
    for (const char* option : {"-w=NUM, --Width=NUM", "-F=NUM", "0 user settings, 1 none, 2 2x, 3 4x", "KVXStartup.zqk"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// Pins the reader's quirks as well as its plain case. A last line without a newline is dropped, so
// ResHeight=768 leaves 0; the line right after an empty one is skipped, so the width of 640 is
// lost while the height of 480 is read. Spaces around the key's equals sign and negative numbers
// also leave 0.
TEST(ConfigurationResolution, ReadsTheWindowKeysAsThePlayerAlwaysDid)
{
    struct Case
    {
        const char* sName;
        std::string sText;
        uint32_t iWidth, iHeight, iFullWidth, iFullHeight;
        // Stays true when the key is absent; with the key present, "yes" gives false.
        bool bFullScreen;
    };
    const Case cases[] = {
        {"all keys", "Fullscreen=0\nWindowResWidth=800\nWindowResHeight=600\nResWidth=1024\nResHeight=768\n", 800, 600,
         1024, 768, false},
        {"last line without newline", "ResWidth=1024\nResHeight=768", 0, 0, 1024, 0, true},
        {"line after an empty line", "Fullscreen=1\n\nWindowResWidth=640\nWindowResHeight=480\n", 0, 480, 0, 0, true},
        {"full screen only for 1", "Fullscreen=yes\n", 0, 0, 0, 0, false},
        {"sections, zero, negative and spaced keys",
         "[Window]\nWindowResWidth=0\nWindowResHeight=-5\nResWidth = 800\nOther=3\n", 0, 0, 0, 0, true},
        {"a long line", std::string(2000, 'x') + "=1\nResHeight=720\n", 0, 0, 0, 720, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(test.sText.data(), 1, test.sText.size(), file);
        // The stream must be repositioned between writing and reading, and the reader has to begin
        // at the first line.
        std::rewind(file);
        StartUpSettings settings;
        // The result is 0 even for texts whose values are ignored, so it doesn't tell whether a
        // key was found.
        EXPECT_EQ(GetConfigResolution(file, settings), 0);
        std::fclose(file);
        EXPECT_EQ(settings.iWindowWidth, test.iWidth);
        EXPECT_EQ(settings.iWindowHeight, test.iHeight);
        EXPECT_EQ(settings.iFullWidth, test.iFullWidth);
        EXPECT_EQ(settings.iFullHeight, test.iFullHeight);
        EXPECT_EQ(settings.bFullScreen, test.bFullScreen);
    }
}

// The player's own two packs, a text file and a file named "zqk" without a dot must all be passed
// over. The extension matches in any case, and the name comes back as written, without its folder.
TEST(PackSearch, FindsTheFirstGamePackOtherThanThePlayersOwn)
{
    TemporaryFolder folder;
    folder.WriteFile("KVXStartup.zqk", "s");
    folder.WriteFile("KVXOptions.zqk", "o");
    folder.WriteFile("notes.txt", "n");
    folder.WriteFile("zqk", "z");
    EXPECT_EQ(FindCustomZQK(folder.GetPathWithSlash()), "");
    folder.WriteFile("Game.ZQK", "g");
    EXPECT_EQ(FindCustomZQK(folder.GetPathWithSlash()), "Game.ZQK");
    // A folder that doesn't exist gives an empty name, just like one without a game pack.
    EXPECT_EQ(FindCustomZQK(folder.Join("missing")), "");
}

// The start-up search over a home and data folder of the test's own.
class StartUpSearch : public testing::Test
{
protected:
    // Runs the search as the program would, with its two output streams replaced by temporary
    // files. Each call overwrites sPrinted and sErrors, so they must be checked before the next
    // call.
    StartUpPlan Plan(std::vector<const char*> arguments)
    {
        // PlanStartUp expects the program's name in the first place, as main receives it.
        arguments.insert(arguments.begin(), "KVXEngine");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        StartUpPlan plan = PlanStartUp(static_cast<int>(arguments.size()), arguments.data(), out, err);
        sPrinted = ReadAndClose(out);
        sErrors = ReadAndClose(err);
        return plan;
    }
    static std::string ReadAndClose(std::FILE* file)
    {
        // Writing left the position at the end, where a read would return nothing.
        std::rewind(file);
        std::string text;
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, read);
        // Closing also deletes the file, as tmpfile promises, so the handle can't be used after
        // this call.
        std::fclose(file);
        return text;
    }
    // Only names the folder; a test that wants packs there has to create it first.
    std::string PlayerFolder() const { return oData.GetPathWithSlash() + "Kelvory/Player/"; }

    // Members are built in the order they are declared, so the folders must stay above the
    // variables whose values are taken from their paths.
    TemporaryFolder oHome;
    TemporaryFolder oData;
    TemporaryFolder oGames;
    ScopedEnvironment oHomeVariable{"HOME", oHome.GetPath().string()};
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    std::string sPrinted;
    std::string sErrors;
};

TEST_F(StartUpSearch, APackOnTheCommandLineMakesItsFolderTheRoot)
{
    std::string pack = oGames.WriteFile("Game.zqk", "g");
    std::string startUp = oGames.WriteFile("KVXStartup.zqk", "s");
    StartUpPlan plan = Plan({"-f", "0", pack.c_str()});
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sRootFolder, oGames.GetPathWithSlash());
    EXPECT_EQ(plan.sLoadingPack, "file://" + startUp);
    EXPECT_EQ(plan.sDataPack, "file://" + pack);
    // No Game.xml lies beside the pack yet, so the address is empty.
    EXPECT_EQ(plan.sConfigAddress, "");
    EXPECT_EQ(sPrinted, "root : " + oGames.GetPathWithSlash() + "\nLoading Pack : file://" + startUp +
                            "\nData Pack : file://" + pack + "\n");

    // The configuration beside the pack, then the one given with -c.
    std::string config = oGames.WriteFile("Game.xml", "<C/>");
    EXPECT_EQ(Plan({pack.c_str()}).sConfigAddress, "file://" + config);
    EXPECT_EQ(Plan({"-c", "http://server/n.xml", pack.c_str()}).sConfigAddress, "http://server/n.xml");
}

TEST_F(StartUpSearch, APackNamedWithoutAFolderLeavesTheRootAtTheResources)
{
    oGames.WriteFile("Game.zqk", "g");
    // The start-up pack goes into the player folder because the pack's own folder doesn't become
    // the root here.
    std::filesystem::create_directories(PlayerFolder());
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the search looks for it.
    std::ofstream(PlayerFolder() + "KVXStartup.zqk") << "s";
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(oGames.GetPath());
    StartUpPlan plan = Plan({"Game.zqk"});
    // The current folder belongs to the whole process, so it is put back before any check and
    // before the temporary folder goes away.
    std::filesystem::current_path(previous);
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sRootFolder, Platform::GetResourcesFolder());
    EXPECT_EQ(plan.sLoadingPack, "file://" + PlayerFolder() + "KVXStartup.zqk");
    EXPECT_EQ(plan.sDataPack, "file://Game.zqk");
}

// Walks the three places in their order by leaving the start-up pack in none, then only in the
// player folder, then only in the resources.
TEST_F(StartUpSearch, TheStartUpPackMayComeFromThePlayerFolderElseThePlayerEnds)
{
    std::string pack = oGames.WriteFile("Game.zqk", "g");
    EXPECT_EQ(Plan({pack.c_str()}).iExitStatus, 1);
    EXPECT_EQ(sPrinted, "");
    // One line says what is missing and every folder it was looked for in.
    EXPECT_EQ(sErrors, "cant find loading Pack KVXStartup.zqk in " + oGames.GetPathWithSlash() + ", " +
                           PlayerFolder() + " or " + Platform::GetResourcesFolder() + "\n");
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "KVXStartup.zqk") << "s";
    StartUpPlan plan = Plan({pack.c_str()});
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sLoadingPack, "file://" + PlayerFolder() + "KVXStartup.zqk");
    EXPECT_EQ(sErrors, "");

    // Only in the resources beside the program: found there, last.
    std::filesystem::remove(PlayerFolder() + "KVXStartup.zqk");
    const std::filesystem::path resources = Platform::GetResourcesFolder();
    ASSERT_FALSE(resources.empty());
    // True only if the folder was created now, which decides whether it may be removed again
    // below.
    const bool made = std::filesystem::create_directories(resources);
    const std::filesystem::path resourcesPack = resources / "KVXStartup.zqk";
    // Stops before writing if a pack is already there, since the test would overwrite it and then
    // delete it.
    ASSERT_FALSE(std::filesystem::exists(resourcesPack));
    std::ofstream(resourcesPack) << "s";
    plan = Plan({pack.c_str()});
    // Removed before the checks, so that later searches don't find it in the resources.
    std::filesystem::remove(resourcesPack);
    if (made)
        std::filesystem::remove(resources);
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sLoadingPack, "file://" + resourcesPack.string());
    EXPECT_EQ(sErrors, "");
}

// The start-up pack is in place throughout, so each failure comes from the data pack alone. A
// plain path is tried as given and then after the resources folder, and the message names both; a
// file address is tried only as given.
TEST_F(StartUpSearch, ADataPackThatCannotBePlayedEndsThePlayerWithTheReason)
{
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "KVXStartup.zqk") << "s";
    const std::string missing = oGames.Join("Missing.zqk");
    const std::string resources = Platform::GetResourcesFolder();
    struct Case
    {
        std::string sPack;
        // The whole error line expected, or, in the second table below, the data pack's address
        // expected in the plan.
        std::string sLine;
    };
    const Case cases[] = {
        {missing, "cant find data Pack " + missing + " (nor " + resources + missing + ")\n"},
        {"Missing.zqk", "cant find data Pack Missing.zqk (nor " + resources + "Missing.zqk)\n"},
        {"file://" + missing, "cant find data Pack file://" + missing + "\n"},
        {"https://example.org/Game.zqk",
         "cant fetch data Pack https://example.org/Game.zqk: only http addresses can be fetched\n"},
        {"ftp://example.org/Game.zqk",
         "cant fetch data Pack ftp://example.org/Game.zqk: only http addresses can be fetched\n"},
    };
    for (const Case& c : cases)
    {
        StartUpPlan plan = Plan({c.sPack.c_str()});
        EXPECT_EQ(plan.iExitStatus, 1) << c.sPack;
        EXPECT_EQ(sErrors, c.sLine);
        EXPECT_EQ(sPrinted, "") << c.sPack;
    }
    // A file address of a pack that is there plays.
    std::string pack = oGames.WriteFile("Game.zqk", "g");
    // The joined string lives until the end of this statement, so the pointer stays good for the
    // length of the call.
    StartUpPlan plan = Plan({("file://" + pack).c_str()});
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sDataPack, "file://" + pack);
    EXPECT_EQ(sErrors, "");
    // An http address goes to the download cache as it is.
    plan = Plan({"http://example.org/Game.zqk"});
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.sDataPack, "http://example.org/Game.zqk");
    EXPECT_EQ(sErrors, "");
    // Schemes are told in any case; a file address is handed on as the engine writes it.
    const Case anyCase[] = {
        {"HTTP://example.org/Game.zqk", "HTTP://example.org/Game.zqk"},
        {"Http://example.org/Game.zqk", "Http://example.org/Game.zqk"},
        {"FILE://" + pack, "file://" + pack},
    };
    for (const Case& c : anyCase)
    {
        plan = Plan({c.sPack.c_str()});
        EXPECT_EQ(plan.iExitStatus, -1) << c.sPack;
        EXPECT_EQ(plan.sDataPack, c.sLine) << c.sPack;
        EXPECT_EQ(sErrors, "") << c.sPack;
    }
    plan = Plan({("File://" + missing).c_str()});
    EXPECT_EQ(plan.iExitStatus, 1);
    EXPECT_EQ(sErrors, "cant find data Pack file://" + missing + "\n");
}

TEST_F(StartUpSearch, WithoutAPackTheOptionsPanelShows)
{
    Plan({});
    StartUpPlan plan = Plan({"--about"});
    EXPECT_EQ(plan.iExitStatus, 1);
    EXPECT_EQ(sPrinted, "");
    // The options pack is looked for in the resources before the player folder, the reverse of the
    // order for the start-up pack.
    EXPECT_EQ(sErrors, "cant find data Pack KVXOptions.zqk in ./, " + Platform::GetResourcesFolder() + " or " +
                           PlayerFolder() + "\n");
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "KVXOptions.zqk") << "o";
    plan = Plan({"--about"});
    // Only the options pack was written, so this mode starts without a KVXStartup.zqk in the
    // player folder.
    EXPECT_EQ(plan.iExitStatus, -1);
    EXPECT_EQ(plan.oSettings.iMode, StartUpSettings::kModeOptions);
    EXPECT_EQ(plan.sDataPack, "file://" + PlayerFolder() + "KVXOptions.zqk");
    EXPECT_EQ(sPrinted, "Option Panel mode\n");
    // With a pack, "--about" is the about box over the options pack.
    std::string pack = oGames.WriteFile("Game.zqk", "g");
    oGames.WriteFile("KVXStartup.zqk", "s");
    plan = Plan({"-w", "1", pack.c_str()});
    EXPECT_EQ(plan.oSettings.iMode, StartUpSettings::kModePlayer);
    // Asking for the usage ends the player with 0, not 1, and the text goes to the normal output.
    EXPECT_EQ(Plan({"-?"}).iExitStatus, 0);
    EXPECT_EQ(sPrinted, GetUsageText());
}

} // namespace
} // namespace Quarrion::Shell::Tests
