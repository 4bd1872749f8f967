/*
 * Feeds small hand-written configuration files to Config and checks what the table kept, what it
 * answers and what it writes back. The ConfigFile cases work in a temporary folder with explicit
 * paths: a file is read through the constructor or Load, values are asked for or changed in
 * memory, and Save puts the result on disk. The DefaultConfigFile cases leave the path empty or
 * ask for the default one, so they depend on two environment variables and on the work path of the
 * process-wide Kernel, which has to be reset afterwards.
 */
#include "ClientCore/Engine/Config.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Kernel;
using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

class ConfigFile : public testing::Test
{
protected:
    // Reads content as a configuration file and saves it again under another name:
    // what the table kept, in its order.
    std::string RoundTrip(const std::string& content, int32_t* count = nullptr)
    {
        // Reading happens twice: through the constructor for the count, and through Load for the
        // saved text. The copy is bound to out.cfg and Load does not rebind it, so Save leaves
        // in.cfg alone.
        std::string source = oFolder.WriteFile("in.cfg", content);
        Config config(true, String(source.c_str()));
        if (count)
            *count = config.GetEntryCount();
        std::string target = oFolder.Join("out.cfg");
        Config copy(false, String(target.c_str()));
        copy.Load(String(source.c_str()));
        // Save returns the number of entries written, so an empty table gives 0 here, the same
        // number a failed save gives.
        EXPECT_EQ(copy.Save(), copy.GetEntryCount());
        return ReadWholeFile(target);
    }

    TemporaryFolder oFolder;
};

TEST_F(ConfigFile, ReadsLinesAndWritesThemBackAsKeyEqualsValue)
{
    struct Case
    {
        const char* pName;
        std::string sContent;
        std::string sSaved;
    };
    // Blanks are trimmed around the key and the value but kept inside it: "  key \t=  some value
    // \t\n" becomes "key=some value\n". The split is at the first equals sign, so "k=v=w" has the
    // value "v=w". The NUL case passes its length, 4 + 4 + 4 = 12 bytes, because a plain literal
    // would end at the NUL; its key comes out empty.
    const Case cases[] = {
        {"plain", "a=1\nb=2\n", "a=1\nb=2\n"},
        {"blanks around key and value", "  key \t=  some value \t\n", "key=some value\n"},
        {"second equals sign stays in the value", "k=v=w\n", "k=v=w\n"},
        {"leading equals sign gives an empty key", "=empty\n", "=empty\n"},
        {"empty value", "k=\n", "k=\n"},
        {"last line without newline is dropped", "a=1\nb=2\nc=3", "a=1\nb=2\n"},
        {"section lines, lines without equals and blank lines vanish",
         "[Section]\na=1\nno equals here\n\n\n   \nb=2\n", "a=1\nb=2\n"},
        {"a section line after two blank lines is still a section line", "\n\n[x=y]\na=1\n", "a=1\n"},
        {"a section line after one blank line is still a section line", "a=1\n\n[x=y]\nb=2\n", "a=1\nb=2\n"},
        {"a key line after one blank line keeps its key", "\nk=v\n", "k=v\n"},
        {"repeated keys are both kept", "a=1\na=2\n", "a=1\na=2\n"},
        {"empty file", "", ""},
        {"carriage returns belong to the value", "a=1\r\n", "a=1\r\n"},
        {"NUL bytes do not end the file", std::string("a=1\n\0=x\nb=2\n", 12), "a=1\n=x\nb=2\n"},
    };
    // Every case reuses in.cfg and out.cfg, so a save has to replace the old content. The empty
    // file shows it: it must leave nothing of the "a=1\na=2\n" saved by the case before it.
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.sContent), c.sSaved) << c.pName;
}

TEST_F(ConfigFile, KeepsTheFirstSixtyFourKeyLinesAndRefusesASixtyFifthKey)
{
    std::string content;
    // Seventy lines are six more than the table holds, so Key64 to Key69 find no room while the
    // file is read.
    for (int i = 0; i < 70; ++i)
        content += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    int32_t count = 0;
    std::string saved = RoundTrip(content, &count);
    EXPECT_EQ(count, 64);
    // The expected text is the content cut just before "Key64=", which leaves the lines Key0 to
    // Key63.
    EXPECT_EQ(saved, content.substr(0, content.find("Key64=")));

    std::string path = oFolder.WriteFile("full.cfg", content);
    Config config(true, String(path.c_str()));
    // A full table refuses a new key with false, whichever setter is used, but a key it already
    // holds can still be changed.
    EXPECT_FALSE(config.SetStringValue(String("NewKey"), String("x")));
    EXPECT_FALSE(config.SetIntValue(String("NewKey"), 1));
    EXPECT_TRUE(config.SetIntValue(String("Key63"), -7));
    int value = 0;
    EXPECT_TRUE(config.GetIntValue(String("Key63"), value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(config.GetIntValue(String("Key64"), value));
    EXPECT_EQ(config.GetEntryCount(), 64);
}

TEST_F(ConfigFile, AnswersTheFirstOfRepeatedKeysAndChangesOnlyIt)
{
    std::string path = oFolder.WriteFile("KVXClient.cfg", "Level=1\nLevel=2\n");
    Config config(true, String(path.c_str()));
    int value = 0;
    EXPECT_TRUE(config.GetIntValue(String("Level"), value));
    EXPECT_EQ(value, 1);
    // Setting a repeated key changes the first match and adds no entry, so the save still writes
    // two lines, with the second Level=2 as it was.
    EXPECT_TRUE(config.SetIntValue(String("Level"), 5));
    EXPECT_EQ(config.Save(), 2);
    EXPECT_EQ(ReadWholeFile(path), "Level=5\nLevel=2\n");
}

TEST_F(ConfigFile, ReadsNumbersAsAtoiDoes)
{
    std::string path = oFolder.WriteFile("KVXClient.cfg", "Digits=12abc\nLetters=abc\nMinus=-3\n");
    Config config(true, String(path.c_str()));
    struct Case
    {
        const char* pKey;
        bool bFound;
        int iValue;
    };
    // Text that does not start with a number still counts as found and reads as 0, so a caller
    // cannot tell "abc" from "0". Keys are case-sensitive: "digits" does not match "Digits".
    const Case cases[] = {{"Digits", true, 12}, {"Letters", true, 0}, {"Minus", true, -3}, {"digits", false, 99},
                          {"Missing", false, 99}};
    for (const Case& c : cases)
    {
        // The 99 shows that a failed lookup leaves the caller's variable as it was, which lets
        // callers preset a default.
        int value = 99;
        EXPECT_EQ(config.GetIntValue(String(c.pKey), value), c.bFound) << c.pKey;
        EXPECT_EQ(value, c.iValue) << c.pKey;
    }
    String text("untouched");
    EXPECT_FALSE(config.GetStringValue(String("Missing"), text));
    EXPECT_STREQ(text.GetBuffer(), "untouched");
    EXPECT_TRUE(config.GetStringValue(String("Digits"), text));
    EXPECT_STREQ(text.GetBuffer(), "12abc");
}

TEST_F(ConfigFile, SavesTheGoldenFileInOrderOfAddition)
{
    std::string path = oFolder.Join("new.cfg");
    Config config(false, String(path.c_str()));
    EXPECT_EQ(config.GetEntryCount(), 0);
    EXPECT_TRUE(config.SetIntValue(String("WindowResWidth"), 800));
    EXPECT_TRUE(config.SetIntValue(String("RenderLevel"), -1));
    EXPECT_TRUE(config.SetStringValue(String("CurrentVersion"), String("2.1.5.9")));
    // Changing a key keeps its place: WindowResWidth stays the first line with its new value, and
    // the count stays at 3.
    EXPECT_TRUE(config.SetIntValue(String("WindowResWidth"), 1024));
    EXPECT_EQ(config.Save(), 3);
    EXPECT_EQ(ReadWholeFile(path), "WindowResWidth=1024\nRenderLevel=-1\nCurrentVersion=2.1.5.9\n");
    // Nothing is left beside it.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(ConfigFile, ReadingAMissingFileKeepsTheTable)
{
    std::string path = oFolder.WriteFile("KVXClient.cfg", "a=1\n");
    Config config(true, String(path.c_str()));
    // Load returns the number of entries held, not a success flag, so a missing file gives 1 for
    // the table read before. An empty path gives 0, yet the table is kept then too.
    EXPECT_EQ(config.Load(String(oFolder.Join("missing.cfg").c_str())), 1);
    EXPECT_EQ(config.Load(String()), 0);
    int value = 0;
    EXPECT_TRUE(config.GetIntValue(String("a"), value));
    // Neither Load changed the file that Save will write to.
    EXPECT_EQ(config.GetFileName(), path.c_str());
}

TEST_F(ConfigFile, AFailedSaveReturnsZeroAndKeepsTheOldFile)
{
    // The temporary file cannot be made where a folder already has its name, whatever
    // the user's rights.
    std::string path = oFolder.WriteFile("KVXClient.cfg", "Old=1\n");
    std::filesystem::create_directory(path + ".tmp");
    Config config(true, String(path.c_str()));
    // The new entry lives in memory and must not reach the disk, since the save stops before the
    // old file is replaced.
    config.SetIntValue(String("New"), 2);
    LogCapture log;
    EXPECT_EQ(config.Save(), 0);
    EXPECT_EQ(ReadWholeFile(path), "Old=1\n");
    EXPECT_EQ(log.Warnings().size(), 1u);

    // Save does not create missing parent folders; it fails with 0 here as well.
    Config elsewhere(false, String(oFolder.Join("no/such/folder/KVXClient.cfg").c_str()));
    elsewhere.SetIntValue(String("New"), 2);
    EXPECT_EQ(elsewhere.Save(), 0);
}

class DefaultConfigFile : public testing::Test
{
protected:
    // The Kernel outlives the test, so a work path left behind would redirect the default file of
    // later tests.
    void TearDown() override { Kernel::GetInstance()->SetWorkPath(String()); }

    // Declared before the two variables because their initializers read its path.
    TemporaryFolder oHome;
    ScopedEnvironment oHomeVariable{"HOME", oHome.GetPath().string()};
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oHome.Join("data")};
    TemporaryFolder oWork;
};

TEST_F(DefaultConfigFile, IsInTheWorkPathOnlyWhenAConfigurationLiesThere)
{
    std::string playerFile = oHome.Join("data") + "/Kelvory/Player/KVXClient.cfg";
    // The work path is given with its trailing slash. It holds no configuration yet, so the player
    // folder's path is returned, although no file lies there either.
    Kernel::GetInstance()->SetWorkPath(String(oWork.GetPathWithSlash().c_str()));
    EXPECT_STREQ(Config::GetDefaultConfigFile().GetBuffer(), playerFile.c_str());

    oWork.WriteFile("KVXClient.cfg", "a=1\n");
    EXPECT_STREQ(Config::GetDefaultConfigFile().GetBuffer(), (oWork.GetPathWithSlash() + "KVXClient.cfg").c_str());

    // An empty work path names no folder, not the current one.
    Kernel::GetInstance()->SetWorkPath(String());
    // The file written above still lies in the work folder, so the answer changes because of the
    // empty work path alone.
    EXPECT_STREQ(Config::GetDefaultConfigFile().GetBuffer(), playerFile.c_str());
}

TEST_F(DefaultConfigFile, AConfigWithoutPathReadsAndWritesThePlayerFolder)
{
    std::string player = oHome.Join("data") + "/Kelvory/Player/";
    // The folder has to exist before the file is written into it.
    std::filesystem::create_directories(player);
    oHome.WriteFile("data/Kelvory/Player/KVXClient.cfg", "RenderLevel=1\n");
    // With an empty path the default file serves for reading and for the later Save; the new key
    // is appended after the one that was read.
    Config config(true, String());
    int level = 0;
    EXPECT_TRUE(config.GetIntValue(String("RenderLevel"), level));
    EXPECT_EQ(level, 1);
    config.SetIntValue(String("AALevel"), 2);
    EXPECT_EQ(config.Save(), 2);
    EXPECT_EQ(ReadWholeFile(player + "KVXClient.cfg"), "RenderLevel=1\nAALevel=2\n");
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
