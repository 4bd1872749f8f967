// Runs the player executable itself, as a user would, over folders of the test's own.
#include "ClientCore/Cache/CacheSupport.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "Shell/PlayerProcessSupport.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// No ready condition is passed, so nothing asks the player to quit: Finish waits until it ends by
// itself. A player that ignored the option and kept running would be cut at the limit and report
// status -1.
TEST_F(PlayerProcess, HelpPrintsTheUsageAndEnds)
{
    // The help option stands behind another option and its value, so the usage must still be
    // printed after the parser has accepted something else.
    PlayerRun run = Run({"-w", "800", "-?"});
    EXPECT_EQ(run.iStatus, 0);
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means "starts with". The rest of the usage text is left open.
    EXPECT_EQ(run.sOutput.rfind("Qarvix Standalone Engine 1.8.0.0\nUsage : KVXEngine [OPTIONS] [ZQKfile]\n", 0), 0u);
}

// The start-up pack must be absent from all three folders the message lists: the games folder gets
// only Game.zqk, and nothing is put in the player folder or beside the isolated executable.
TEST_F(PlayerProcess, APackWithoutAStartUpPackEndsWithStatusOneAndSaysWhereItLooked)
{
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    // The real executable has a KVXStartup.zqk in its resources folder, which would let the player
    // start. The isolated copy leaves it nothing to fall back on.
    std::string player = IsolatedPlayer();
    PlayerRun run = Run({pack}, "offscreen", nullptr, player);
    EXPECT_EQ(run.iStatus, 1);
    // Comparing the whole list checks the number of lines as well as the text, so one extra line
    // on stderr fails the test.
    EXPECT_EQ(run.ErrorLines(), std::vector<std::string>{"cant find loading Pack KVXStartup.zqk in " +
                                                         oGames.GetPathWithSlash() + ", " + PlayerFolder() +
                                                         " or " + oApplication.GetPathWithSlash() + "Resources/"});
    // The file itself is looked for because Log() gives an empty string both for a missing log and
    // for an empty one.
    EXPECT_FALSE(std::filesystem::exists(PlayerFolder() + "KVXLog.txt"));
}

TEST_F(PlayerProcess, ThePlayerRunsTheStartUpGameAndEndsCleanlyWhenAskedToQuit)
{
    WritePack(oGames, "KVXStartup.zqk", "Startup");
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    // WaitUntil calls this about every 20 ms, reading the log afresh each time; before the player
    // has created its log, it reads as empty. If the player ends first, no signal is sent and
    // Finish reports the status it ended with.
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack}, "offscreen",
                        [&] { return Log().find("Loaded game 'Startup'") != std::string::npos; });
    EXPECT_FALSE(run.bTimedOut);
    // A player killed by the SIGTERM itself would not count as exited and would give -1, so 0
    // shows that it took the request and left through its own exit.
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_NE(run.sOutput.find("Data Pack : file://" + pack + "\n"), std::string::npos);
    std::string log = Log();
    EXPECT_NE(log.find("KVXStartup.zqk loaded"), std::string::npos);
    // The start-up environment named the data pack for the start-up game.
    EXPECT_NE(log.find("KVXStartUpOptions.PackURI\">file://" + pack), std::string::npos);
}

TEST_F(PlayerProcess, TheOptionsPanelRunsTheOptionsPack)
{
    // The player has not run yet, so its folder does not exist, and copy_file does not create
    // missing folders.
    std::filesystem::create_directories(PlayerFolder());
    // WritePack writes only into a TemporaryFolder, so the pack is built in the games folder and
    // then copied to where the player is to find it.
    WritePack(oGames, "KVXOptions.zqk", "Options");
    std::filesystem::copy_file(oGames.Join("KVXOptions.zqk"), PlayerFolder() + "KVXOptions.zqk");
    PlayerRun run = Run({"-o"}, "offscreen",
                        [&] { return Log().find("Loaded game 'Options'") != std::string::npos; }, IsolatedPlayer());
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0);
    // Without a pack the options panel is all there is to show.
    EXPECT_EQ(run.sOutput, "Option Panel mode\n");
}

TEST_F(PlayerProcess, AWindowThatCannotBeMadeEndsWithStatusOneAndTheReason)
{
    WritePack(oGames, "KVXStartup.zqk", "Startup");
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    // The driver name reaches the player as SDL_VIDEODRIVER. There is no ready condition, as the
    // player has to give up by itself.
    PlayerRun run = Run({"-f", "0", pack}, "no-such-driver");
    EXPECT_EQ(run.iStatus, 1);
    // Unlike a missing start-up pack, this failure comes once the log is open, so the reason is
    // expected both there and on stderr.
    EXPECT_NE(Log().find("XXX Cannot create the player window: "), std::string::npos);
    // This has to be an ASSERT: the next check reads element 0, which does not exist when nothing
    // was written.
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.sErrors;
    EXPECT_EQ(run.ErrorLines()[0].rfind("cant open the player window: ", 0), 0u) << run.sErrors;
    EXPECT_NE(run.sErrors.find("no-such-driver"), std::string::npos) << run.sErrors;
}

// The real player, with the packs it ships beside it, on a game in a folder of the
// user's: it finds its start-up pack in its resources folder and plays the game.
TEST_F(PlayerProcess, APackInAnotherFolderPlays)
{
    std::string pack = oGames.Join("MyGame.zqk");
    // Only the game is copied, without a start-up pack beside it, so the player has to take that
    // one from its resources folder; the "Loading Pack" line below proves it did.
    std::filesystem::copy_file(QUARRION_TEST_PACKS_DIR + "/SampleFrames.zqk", pack);
    // Nothing asks this run to quit. It ends when the game reaches its own frame limit, which the
    // log line checked last confirms.
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack});
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    // This can hold in a build with the leak checker because Start turns off the printed list of
    // suppressed leaks.
    EXPECT_EQ(run.sErrors, "");
    EXPECT_NE(run.sOutput.find("Loading Pack : file://" + QUARRION_RESOURCES_DIR + "/KVXStartup.zqk\n"), std::string::npos)
        << run.sOutput;
    EXPECT_NE(Log().find("Sample: frame limit reached"), std::string::npos) << Log();
}

// The player as scripts/play.sh builds it, started without a pack: its resources folder
// holds only the packs a user plays, so whatever order the file system lists them in,
// the game it finds there is the sample.
TEST_F(PlayerProcess, WithoutAPackThePlayerPlaysTheSampleFromItsResourcesFolder)
{
    std::vector<std::string> packs;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(QUARRION_RESOURCES_DIR))
        if (entry.path().extension() == ".zqk")
            packs.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no particular order, so the names are sorted before
    // they are compared with a fixed list.
    std::sort(packs.begin(), packs.end());
    EXPECT_EQ(packs, (std::vector<std::string>{"KVXOptions.zqk", "KVXStartup.zqk", "Sample.zqk"}));

    // Here the test ends the run: it waits for the first frame, not just for the game to load, and
    // then asks the player to quit.
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240"}, "offscreen",
                        [&] { return Log().find("Sample: first frame") != std::string::npos; });
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_NE(run.sOutput.find("Data Pack : file://" + QUARRION_RESOURCES_DIR + "/Sample.zqk\n"), std::string::npos)
        << run.sOutput;
    const std::string log = Log();
    EXPECT_NE(log.find("Loaded game 'Sample'"), std::string::npos) << log;
    EXPECT_NE(log.find("Sample: first frame"), std::string::npos) << log;
}

// What stops the player before or while loading ends it within seconds, with status 1
// and one line on stderr naming the cause.
TEST_F(PlayerProcess, APackThatCannotBePlayedEndsThePlayerWithOneLineNamingTheCause)
{
    std::string corrupt = oGames.WriteFile("Corrupt.zqk", "this is not a pack at all");
    // The empty start-up pack gets a folder of its own. In the games folder it would also lie
    // beside the corrupt pack, and that case could then fail on the start-up pack instead of the
    // main one.
    TemporaryFolder emptyStartUp;
    emptyStartUp.WriteFile("KVXStartup.zqk", "");
    std::string game = emptyStartUp.Join("Game.zqk");
    std::filesystem::copy_file(QUARRION_TEST_PACKS_DIR + "/SampleFrames.zqk", game);
    // Only the path is made; no file is ever written there.
    std::string missing = oGames.Join("Missing.zqk");
    struct Case
    {
        const char* pName;
        std::string sPack;
        // Only the beginning of the line is compared, so the player may add details after it.
        std::string sLineStart;
    };
    // The cases fail at different stages: no file, an address refused for its scheme, an
    // unreadable main pack, and a good main pack whose start-up pack is unreadable.
    const std::vector<Case> cases = {
        {"missing pack", missing, "cant find data Pack " + missing},
        {"secure remote pack", "https://packs.example/Game.zqk",
         "cant fetch data Pack https://packs.example/Game.zqk: only http addresses can be fetched"},
        {"corrupt main pack", corrupt, "file://" + corrupt + " failed to load"},
        {"empty start-up pack", game, "file://" + emptyStartUp.GetPathWithSlash() + "KVXStartup.zqk failed to load"},
    };
    std::vector<std::vector<std::string>> arguments;
    for (const Case& c : cases)
        arguments.push_back({"-f", "0", "-w", "320", "-h", "240", c.sPack});
    const auto start = std::chrono::steady_clock::now();
    // The results come back in the order of the arguments, so index i means the same case in
    // cases, arguments and runs.
    const std::vector<PlayerRun> runs = RunSideBySide(arguments);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const PlayerRun& run = runs[i];
        EXPECT_FALSE(run.bTimedOut) << c.pName;
        // The clock started before the whole batch and is read after every player has ended, so
        // this bounds the batch together, not the single case.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kRunLimit) << c.pName;
        EXPECT_EQ(run.iStatus, 1) << c.pName;
        ASSERT_EQ(run.ErrorLines().size(), 1u) << c.pName << ":\n" << run.sErrors;
        EXPECT_EQ(run.ErrorLines()[0].rfind(c.sLineStart, 0), 0u) << c.pName << ": " << run.sErrors;
    }
}

// A pack played from an http address: fetched into the download cache behind its
// header, played, and played again from the cache once its server vouched for it.
TEST_F(PlayerProcess, ARemotePackIsFetchedIntoTheCacheAndPlayedAgainFromIt)
{
    TemporaryFolder served;
    // The served file is kept at hand because the cached copy is compared with it later.
    const std::string original = served.Join("Sample.zqk");
    std::filesystem::copy_file(QUARRION_TEST_PACKS_DIR + "/SampleFrames.zqk", original);
    ClientCore::Tests::FileServer server(served.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    const std::string url = server.URL("/Sample.zqk");
    // The cache file name is computed from the address with the client's own function, so the test
    // looks exactly where the player should store this pack.
    const std::string cached =
        oData.GetPathWithSlash() + "Kelvory/.cache/" +
        ClientCore::SystemInfo::ComputeKeyFileName(EngineCore::String(url.c_str())).GetBuffer();

    // Run uses the fixture's home and data folders each time, so what this run caches is still
    // there for the second one. RunSideBySide would give each run fresh folders and an empty
    // cache.
    PlayerRun first = Run({"-f", "0", "-w", "320", "-h", "240", url});
    EXPECT_FALSE(first.bTimedOut);
    EXPECT_EQ(first.iStatus, 0) << first.sErrors;
    EXPECT_EQ(first.sErrors, "");
    EXPECT_NE(first.sOutput.find("Data Pack : " + url + "\n"), std::string::npos) << first.sOutput;
    std::string log = Log();
    EXPECT_NE(log.find("Loaded game 'Sample'"), std::string::npos) << log;
    EXPECT_NE(log.find("Sample: frame limit reached"), std::string::npos) << log;
    ASSERT_TRUE(std::filesystem::exists(cached));
    Quarrion::Tests::TemporaryFolder scratch;
    std::string fields = Quarrion::Tests::TrimLineEnd(
        Quarrion::Tests::RunPython(scratch, ClientCore::Tests::kCacheFileReader, {cached, original}).value_or(""));
    EXPECT_EQ(fields.rfind("VIR2 ", 0), 0u) << fields;
    EXPECT_NE(fields.find(" " + url + "|"), std::string::npos) << fields;
    EXPECT_EQ(fields.substr(fields.size() - 4), " 1 1") << fields;
    EXPECT_EQ(server.Requests().size(), 1u);
    // Noted before the second run, so that an unchanged time afterwards shows that the cached file
    // was not written again.
    const auto written = std::filesystem::last_write_time(cached);

    // The second run asks the server, which has nothing new: the copy plays unchanged.
    PlayerRun second = Run({"-f", "0", "-w", "320", "-h", "240", url});
    EXPECT_FALSE(second.bTimedOut);
    EXPECT_EQ(second.iStatus, 0) << second.sErrors;
    EXPECT_NE(Log().find("Sample: frame limit reached"), std::string::npos) << Log();
    // The count covers both runs: one request for the first fetch and one more for the second run,
    // so the cached copy is not played without asking the server.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(cached), written);
}

TEST_F(PlayerProcess, ARemotePackThatCannotBeFetchedEndsThePlayerWithOneLine)
{
    TemporaryFolder served;
    ClientCore::Tests::FileServer server(served.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    // The second server lives only inside the block. Its address is well formed, but by the time
    // the player asks, that server is gone.
    std::string stopped;
    {
        ClientCore::Tests::FileServer gone(served.GetPath().string());
        stopped = gone.URL("/Game.zqk");
    }
    // One address has a server that lacks the file, the other has no server any more; both must
    // lead to the same single line.
    const std::vector<std::string> urls = {server.URL("/Missing.zqk"), stopped};
    const auto start = std::chrono::steady_clock::now();
    const std::vector<PlayerRun> runs =
        RunSideBySide({{"-f", "0", "-w", "320", "-h", "240", urls[0]}, {"-f", "0", "-w", "320", "-h", "240", urls[1]}});
    for (size_t i = 0; i < urls.size(); ++i)
    {
        const std::string& url = urls[i];
        const PlayerRun& run = runs[i];
        EXPECT_FALSE(run.bTimedOut) << url;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kRunLimit) << url;
        EXPECT_EQ(run.iStatus, 1) << url;
        // The line must end with the address.
        EXPECT_EQ(run.ErrorLines(), std::vector<std::string>{"cant fetch data Pack " + url}) << run.sErrors;
        // The log keeps the details.
        EXPECT_NE(run.sLog.find(url), std::string::npos) << run.sLog;
    }
}

// Servers that send without end a pack the player cannot take: each ends the player
// with the usual line, soon, and without the reply piling up in memory.
TEST_F(PlayerProcess, ARemotePackThatWouldNeverEndIsRefusedAtItsHeader)
{
    using ClientCore::Tests::Repeat;
    using ClientCore::Tests::Send;
    const std::string piece(65536, 'z');
    struct Case
    {
        std::string sHeader;
        std::string sReason;
    };
    // The first header announces about 93 GiB. The second gives no length but opens a chunk of
    // FFFFFFFFFFFFFFFF bytes, the largest 64-bit number, and is expected to be refused for its
    // transfer coding, not for a size.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "the reply announces 99999999999 bytes"},
        {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n",
         "the reply is sent with the transfer coding 'chunked'"},
    };
    for (const Case& c : cases)
    {
        // Each case has its own server, which sends the header and then repeats the 64 KiB piece
        // without end, so only the player can finish the exchange.
        ClientCore::Tests::HTTPFixture server({{Send(c.sHeader), Repeat(piece, -1)}});
        ASSERT_NE(server.Port(), 0);
        const std::string url = server.URL("/Endless.zqk");
        const auto start = std::chrono::steady_clock::now();
        PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", url});
        EXPECT_FALSE(run.bTimedOut) << url;
        // The cases run one after the other with a fresh start time, so this bounds a single run,
        // far below the limit at which a hung player is cut.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << url;
        EXPECT_EQ(run.iStatus, 1) << url;
        EXPECT_EQ(run.ErrorLines(), std::vector<std::string>{"cant fetch data Pack " + url}) << run.sErrors;
        EXPECT_NE(Log().find(url + ": " + c.sReason), std::string::npos) << Log();
        // The peak stays 0 when the player was not seen to end, and 0 would pass the upper bound
        // below without anything having been measured.
        EXPECT_GT(run.iPeakResidentKB, 0) << url;
        // The figure is in KiB, so 1024 * 1024 is 1 GiB, far less than the first reply announces.
        EXPECT_LT(run.iPeakResidentKB, 1024 * 1024) << url;
    }
}

} // namespace
} // namespace Quarrion::Shell::Tests
