/*
 * Exercises how GameManager saves and loads a player's environment variables, first as ".zqs"
 * files on disk and then through an HTTP server. Locally, a send call writes the player's
 * variables below the saves folder and a get call reads them back into the player, with Python's
 * zlib as an independent reader and writer of the format. Once an environment server is
 * configured, the same calls queue HTTP requests, which the tests drive by calling RunOneFrame
 * until the queue is empty. The PlayerEnvironments fixture supplies the bound game, its player and
 * a temporary data folder; log lines gathered by the recorder show which path was taken.
 */
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Game/ClientGameManagerFixture.h"
#include "ClientCore/Game/PlayerEnvironmentFile.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <utime.h>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::AIVariable;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;

// Lists a ".zqs" file as Python's zlib reads it: the kind, whether the recorded size
// is the size of the inflated data, then one "name type value" line per variable.
constexpr const char* kReadEnvironmentScript = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
body = zlib.decompress(data[5:])
print(data[0], struct.unpack_from('<I', data, 1)[0] == len(body))
count, = struct.unpack_from('<I', body, 0)
at = 4
def text():
    global at
    n, = struct.unpack_from('<I', body, at)
    value = body[at + 4:at + 4 + n]
    assert value[-1] == 0
    at += 4 + n
    return value[:-1].decode()
for _ in range(count):
    name = text()
    kind = body[at]
    at += 1
    if kind == 1:
        value = '%g' % struct.unpack_from('<f', body, at)[0]
        at += 4
    elif kind == 2:
        value = text()
    elif kind == 3:
        value = str(body[at])
        at += 1
    else:
        value = '-'
    print(name, kind, value)
assert at == len(body)
)";

// A ".zqs" image of any kind around data, compressed by Python's zlib.
constexpr const char* kWriteEnvironmentScript = R"(
import struct, sys, zlib
data = open(sys.argv[2], 'rb').read()
open(sys.argv[3], 'wb').write(bytes([int(sys.argv[1])]) + struct.pack('<I', len(data)) + zlib.compress(data))
)";

// Number, Text and Boolean build values for use inside a call. The setter also fixes the type,
// which the file records as 1, 2 or 3 in that order.
AIVariable Number(float value)
{
    AIVariable variable;
    variable.SetNumberValue(value);
    return variable;
}

AIVariable Text(const char* value)
{
    AIVariable variable;
    variable.SetStringValue(String(value));
    return variable;
}

AIVariable Boolean(bool value)
{
    AIVariable variable;
    variable.SetBooleanValue(value);
    return variable;
}

// Adds a bound game and its player 0 to the client manager fixture, with shortcuts for the
// player's variables and for environment files.
class PlayerEnvironments : public ClientGameManager
{
protected:
    void SetUp() override
    {
        // The base must come first: it starts the kernel and connects the managers that Bind
        // relies on.
        ClientGameManager::SetUp();
        Bind();
        pPlayer = pGame->GetPlayer(0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // pPlayer without checking it.
        ASSERT_NE(pPlayer, nullptr);
    }
    std::string SavesFolder() const { return oData.GetPathWithSlash() + "Kelvory/.saves/"; }
    // Differs from the current folder by one letter: ".save" is searched for older files, ".saves"
    // takes new ones.
    std::string LegacyFolder() const { return oData.GetPathWithSlash() + "Kelvory/.save/"; }
    // Looks the name up afresh on each call, so no test holds a pointer across a load that
    // replaces the player's variables.
    const AIVariable* Variable(const char* name) const
    {
        return pPlayer->GetEnvironmentVariables().Get(String(name));
    }
    void Set(const char* name, const AIVariable& value) { pPlayer->SetEnvironmentVariable(String(name), value); }
    // Writes variables as an environment file of the current location, through the
    // manager of a second player so that the tested player keeps its own.
    void WriteEnvironment(const char* environment, std::initializer_list<std::pair<const char*, AIVariable>> values)
    {
        // The values go into a separate map that is encoded and saved as a finished image, so
        // pPlayer's own variables play no part in it.
        PlayerEnvironmentFile::Variables variables;
        for (const auto& [name, value] : values)
            variables.Add(String(name), value);
        EngineCore::Buffer data;
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(PlayerEnvironmentFile::EncodeVariables(variables, data));
        ASSERT_TRUE(oManager.SavePreBuildPlayerEnvironmentToFile(String(environment), data));
    }
    std::string ReadWithPython(const std::string& path) const
    {
        // When Python fails, the fallback text ends up in the comparison, so the test fails with a
        // readable reason.
        return RunPython(oData, kReadEnvironmentScript, {path}).value_or("python failed");
    }

    // Obtained from pGame and not released here. One test points it at another player after
    // changing the user ID.
    GamePlayer* pPlayer = nullptr;
};

TEST_F(PlayerEnvironments, SavedVariablesComeBackWithTheirTypesAndPythonReadsTheFile)
{
    // 12.5 has an exact binary form, so it can be compared without tolerance. The text carries
    // quotes, a comma and angle brackets to show that nothing is escaped or cut.
    Set("hp", Number(12.5f));
    Set("who", Text("Ann, \"the\" <first>"));
    Set("alive", Boolean(true));
    ASSERT_TRUE(oManager.SendGamePlayerEnvironment(pPlayer, String("Slot1")));
    EXPECT_TRUE(oManager.IsSavesFolderCreated());
    // The first line says that the kind byte is 2 and that the recorded size equals the inflated
    // size.
    EXPECT_EQ(ReadWithPython(SavesFolder() + "Slot1.zqs"),
              "2 True\nhp 1 12.5\nwho 2 Ann, \"the\" <first>\nalive 3 1\n");
    // The write goes through a ".tmp" file beside the target, which must be gone after a
    // successful save.
    EXPECT_FALSE(std::filesystem::exists(SavesFolder() + "Slot1.zqs.tmp"));

    pPlayer->RemoveAllEnvironmentVariables();
    // A load replaces the whole set rather than merging into it: the count of 3 below holds only
    // if "stale" is gone.
    Set("stale", Number(1));
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot1")));
    EXPECT_STREQ(pPlayer->GetEnvironmentName().GetBuffer(), "Slot1");
    ASSERT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 3u);
    EXPECT_EQ(Variable("hp")->GetNumberValue(), 12.5f);
    EXPECT_STREQ(Variable("who")->GetStringValue().GetBuffer(), "Ann, \"the\" <first>");
    EXPECT_EQ(Variable("alive")->GetType(), AIVariable::kTypeBoolean);
    EXPECT_TRUE(Variable("alive")->GetBooleanValue());
    // A load also marks each variable it brought in as ready.
    for (const char* name : {"hp", "who", "alive"})
        EXPECT_EQ(Variable(name)->GetStatus(), GameManager::kStatusReady) << name;
}

TEST_F(PlayerEnvironments, SavingOneVariableKeepsTheOthersOfTheFile)
{
    WriteEnvironment("Slot", {{"score", Number(1)}, {"level", Number(3)}});
    Set("score", Number(90));
    Set("unsaved", Text("x"));
    ASSERT_TRUE(oManager.SendGamePlayerEnvironmentVariable(pPlayer, String("Slot"), String("score")));
    // Only the named variable is taken from the player: level keeps the file's 3, score changes
    // from 1 to 90 and "unsaved" stays out. The saved variable now follows the one that was kept,
    // so the order in the file can change.
    EXPECT_EQ(ReadWithPython(SavesFolder() + "Slot.zqs"), "2 True\nlevel 1 3\nscore 1 90\n");
    EXPECT_EQ(Variable("score")->GetStatus(), GameManager::kStatusReady);

    // A pattern saves every variable it selects into a file that did not exist.
    Set("level2", Number(4));
    // The player holds score, unsaved and level2 here, and "level*" matches only the last. Nothing
    // is carried over from "Slot", because each environment has its own file.
    ASSERT_TRUE(oManager.SendGamePlayerEnvironmentVariable(pPlayer, String("Fresh"), String("level*")));
    EXPECT_EQ(ReadWithPython(SavesFolder() + "Fresh.zqs"), "2 True\nlevel2 1 4\n");
}

TEST_F(PlayerEnvironments, PatternsSelectTheVariablesThatLoad)
{
    // The names are close on purpose. "Lev" shows that matching respects case, and "levels" shows
    // that a pattern without a star matches the whole name only.
    WriteEnvironment("Slot", {{"level", Number(3)}, {"levels", Number(7)}, {"score", Number(5)}, {"Lev", Number(1)}});
    struct Case
    {
        const char* sPattern;
        std::vector<std::string> aLoaded;
    };
    const Case cases[] = {
        {"lev*", {"level", "levels"}},
        {"score", {"score"}},
        {"*s", {"levels"}},
        {"*", {"Lev", "level", "score", "levels"}},
        {"level", {"level"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sPattern);
        // Variables left from the previous case would otherwise be counted as loaded.
        pPlayer->RemoveAllEnvironmentVariables();
        ASSERT_TRUE(oManager.GetGamePlayerEnvironmentVariable(pPlayer, String("Slot"), String(test.sPattern)));
        std::vector<std::string> loaded;
        for (uint32_t i = 0; i < pPlayer->GetEnvironmentVariables().GetCount(); ++i)
            loaded.push_back(pPlayer->GetEnvironmentVariables().GetKeyAt(i)->GetBuffer());
        // Both lists are sorted, so the test fixes which variables load and not their order.
        std::sort(loaded.begin(), loaded.end());
        std::vector<std::string> expected = test.aLoaded;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(loaded, expected);
    }
    // A requested variable that the file does not hold ends as not found; one the
    // pattern does not select keeps its status.
    Set("gold", Number(0));
    Set("other", Number(0));
    // The status is set by hand to look like a request still under way, which a load of "gold"
    // must not disturb.
    pPlayer->GetEnvironmentVariables().Get(String("other"))->SetStatus(GameManager::kStatusLoading);
    // The call succeeds although "gold" is not in the file: reading the file decides the result,
    // and the variable's status reports the miss.
    EXPECT_TRUE(oManager.GetGamePlayerEnvironmentVariable(pPlayer, String("Slot"), String("gold")));
    EXPECT_EQ(Variable("gold")->GetStatus(), GameManager::kStatusNotFound);
    EXPECT_EQ(Variable("other")->GetStatus(), GameManager::kStatusLoading);
}

TEST_F(PlayerEnvironments, AMissingFileClearsThePlayerAndFails)
{
    Set("hp", Number(1));
    // A failed load of a whole environment still empties the player, so hp does not survive it.
    EXPECT_FALSE(oManager.GetGamePlayerEnvironment(pPlayer, String("Nowhere")));
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_EQ(oRecorder.Names("warning: failed loading local GamePlayerEnvironment").size(), 1u);

    Set("gold", Number(0));
    EXPECT_FALSE(oManager.GetGamePlayerEnvironmentVariable(pPlayer, String("Nowhere"), String("gold")));
    // A failed request for one variable, unlike a whole load, keeps the variable and marks it as
    // not found.
    EXPECT_EQ(Variable("gold")->GetStatus(), GameManager::kStatusNotFound);
}

TEST_F(PlayerEnvironments, AnEmptyEnvironmentLoadsAsOneNilVariable)
{
    // The player has no variables yet, and saving that empty set must succeed.
    ASSERT_TRUE(oManager.SendGamePlayerEnvironment(pPlayer, String("Empty")));
    Set("hp", Number(1));
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Empty")));
    // After the load, hp is gone and one nil variable stands in for the empty set.
    ASSERT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 1u);
    ASSERT_NE(Variable("__Dummy__"), nullptr);
    EXPECT_EQ(Variable("__Dummy__")->GetType(), AIVariable::kTypeNil);
}

TEST_F(PlayerEnvironments, FilesOfOlderReleasesAreFoundAndTheNextSaveUsesTheCurrentPath)
{
    // Each older file is made by moving a current one away.
    auto moveTo = [&](const std::string& to, float value) {
        // The rename takes the file out of the saves folder, so the next load cannot find it there
        // and has to search the older places.
        WriteEnvironment("Old", {{"hp", Number(value)}});
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::filesystem::rename(SavesFolder() + "Old.zqs", to);
    };
    const std::string key = oManager.GetKeyFileName().GetBuffer();
    // The ID appears in the older path as lower-case hex without padding: 0x2AF becomes the folder
    // "2af". The player is fetched again under this ID.
    oManager.SetLocalUserID(0x2AF);
    pGame->SetDefaultPlayerID(0x2AF);
    pPlayer = pGame->GetPlayer(0x2AF);
    ASSERT_NE(pPlayer, nullptr);

    moveTo(LegacyFolder() + key + "0/2af/Old.zqs", 2);
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Old")));
    EXPECT_EQ(Variable("hp")->GetNumberValue(), 2.0f);
    // The test leaves the first file, holding 2, in place. Reading 1 therefore means that the path
    // without the user folder is preferred.
    moveTo(LegacyFolder() + key + "0/Old.zqs", 1);
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Old")));
    EXPECT_EQ(Variable("hp")->GetNumberValue(), 1.0f);

    // In any other folder the newest file wins, and only once the client has a type.
    std::filesystem::remove_all(LegacyFolder());
    // Sets the access and modification times explicitly, since files made within moments of each
    // other could not be told apart by age.
    auto setTime = [](const std::string& path, time_t when) {
        struct utimbuf times = {when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    };
    // Folder b gets the newest time but is neither first nor last by name, and its value 20 is
    // neither the smallest nor the largest. Only a choice by time gives 20.
    moveTo(LegacyFolder() + "b/Old.zqs", 20);
    setTime(LegacyFolder() + "b/Old.zqs", 1700000000);
    moveTo(LegacyFolder() + "c/Old.zqs", 30);
    setTime(LegacyFolder() + "c/Old.zqs", 1600000000);
    moveTo(LegacyFolder() + "a/Old.zqs", 10);
    setTime(LegacyFolder() + "a/Old.zqs", 1650000000);
    // A folder without the file must not end or spoil the search.
    std::filesystem::create_directories(LegacyFolder() + "empty");
    // The files are in place, but the client has no type yet, so the other folders are not
    // searched. The same call succeeds after SetClientType.
    EXPECT_FALSE(oManager.GetGamePlayerEnvironment(pPlayer, String("Old")));
    oNetwork.SetClientType(1);
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Old")));
    EXPECT_EQ(Variable("hp")->GetNumberValue(), 20.0f);

    ASSERT_TRUE(oManager.SendGamePlayerEnvironment(pPlayer, String("Old")));
    // The value found in an older folder is now written to the current path, where later loads
    // find it first.
    EXPECT_EQ(ReadWithPython(SavesFolder() + "Old.zqs"), "2 True\nhp 1 20\n");
}

TEST_F(PlayerEnvironments, DamagedFilesAreRefusedWhole)
{
    // A file image of data; size 0 records the data's own size.
    auto image = [](uint8_t kind, uint32_t size, const std::string& data) {
        // A case passes its own size only when the header is meant to disagree with the data.
        if (size == 0)
            size = static_cast<uint32_t>(data.size());
        // compressBound gives the largest size the stream can need; compress then stores the real
        // length, and the string is cut to it.
        std::string stream(compressBound(static_cast<uLong>(data.size())), '\0');
        uLongf length = stream.size();
        compress(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                 data.size());
        stream.resize(length);
        return ByteWriter().U8(kind).U32(size).sBytes + stream;
    };
    // A name is its length, counting the closing zero, followed by the bytes: "hp" is stored as 3,
    // 'h', 'p', 0.
    auto variable = [](const std::string& name) {
        return ByteWriter().U32(static_cast<uint32_t>(name.size() + 1)).Raw(name.c_str(), name.size() + 1).sBytes;
    };
    // A valid body of 16 bytes: 4 for the count, 7 for the name, 1 for the type and 4 for the
    // number.
    const std::string one = ByteWriter().U32(1).sBytes + variable("hp") + ByteWriter().U8(1).F32(2).sBytes;
    struct Case
    {
        const char* sName;
        std::string sFile;
    };
    // The header takes 5 bytes, one for the kind and four for the size, so the first case stops
    // one byte short. Its length is passed explicitly because the text holds zero bytes. The later
    // cases break one field each: a count of 2 with one variable present, a name length of 50 with
    // no bytes after it, or two bytes of a four-byte number.
    const Case cases[] = {
        {"shorter than its header", std::string("\x02\x04\x00\x00", 4)},
        {"header alone", ByteWriter().U8(2).U32(4).sBytes},
        {"damaged stream", ByteWriter().U8(2).U32(13).sBytes + "not zlib at all"},
        {"size beyond any stream", image(2, 0xFFFFFFF0u, one)},
        {"size smaller than the data", image(2, 5, one)},
        {"count past the end", image(2, 0, ByteWriter().U32(2).sBytes + variable("hp") + ByteWriter().U8(1).F32(2).sBytes)},
        {"name past the end", image(2, 0, ByteWriter().U32(1).U32(50).sBytes)},
        {"number cut short", image(2, 0, ByteWriter().U32(1).sBytes + variable("hp") + ByteWriter().U8(1).U16(0).sBytes)},
        {"string past the end", image(2, 0, ByteWriter().U32(1).sBytes + variable("hp") + ByteWriter().U8(2).U32(9).sBytes)},
        {"boolean missing", image(2, 0, ByteWriter().U32(1).sBytes + variable("hp") + ByteWriter().U8(3).sBytes)},
        {"name without length", image(2, 0, ByteWriter().U32(1).sBytes)},
        {"xml that does not parse", image(1, 0, "<VE><V t=")},
    };
    WriteEnvironment("Good", {{"kept", Number(1)}});
    // Gives the manager a known content, so that each refused file can be shown to leave it
    // untouched.
    ASSERT_TRUE(oManager.LoadPlayerEnvironmentFromFile(String("Good")));
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        oData.WriteFile("Kelvory/.saves/Bad.zqs", test.sFile);
        // Clearing the recorder makes the warning count below belong to this case alone.
        oRecorder.Clear();
        EXPECT_FALSE(oManager.LoadPlayerEnvironmentFromFile(String("Bad")));
        EXPECT_EQ(oRecorder.Names("warning: corrupted local GamePlayerEnvironment").size(), 1u);
        // The decoded variables replace the old ones only once the whole file has proved readable;
        // a partly read file must not show here.
        ASSERT_EQ(oManager.GetPreBuiltEnvironment().GetCount(), 1u);
        EXPECT_NE(oManager.GetPreBuiltEnvironment().Get(String("kept")), nullptr);
    }
    // The well-formed image of the same shape is read.
    oData.WriteFile("Kelvory/.saves/Bad.zqs", image(7, 0, one));
    // Kind 7 is read like kind 2, so an unfamiliar kind byte is no reason to refuse a file whose
    // body is well formed.
    ASSERT_TRUE(oManager.LoadPlayerEnvironmentFromFile(String("Bad")));
    EXPECT_EQ(oManager.GetPreBuiltEnvironment().Get(String("hp"))->GetNumberValue(), 2.0f);
}

TEST_F(PlayerEnvironments, XMLFilesAndRepeatedNamesAreRead)
{
    struct Case
    {
        const char* sDocument;
        std::string sExpected;
    };
    // The variables may sit in VE or Environnement, either as the root or below it. V and Var are
    // both accepted, as are the short and long attribute names, and a type may be a number or a
    // word. For a repeated name the first value stays: b is "x", not "y". A document without a
    // known container loads as an empty set.
    const Case cases[] = {
        {"<R><VE><V t=\"1\" n=\"hp\">4</V><Var type=\"STRING\" name=\"who\">Ann</Var><V t=\"3\" n=\"on\">true</V></VE></R>",
         "hp=4 on=true who=Ann "},
        {"<R><Environnement><V t=\"1\" n=\"a\">1</V></Environnement></R>", "a=1 "},
        {"<VE><V t=\"2\" n=\"b\">x</V><V t=\"2\" n=\"b\">y</V></VE>", "b=x "},
        {"<Other><V t=\"1\" n=\"a\">1</V></Other>", ""},
    };
    // Python's open does not create folders, so the target folder must exist before the script
    // runs.
    std::filesystem::create_directories(SavesFolder());
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sDocument);
        std::string text = oData.WriteFile("document.xml", test.sDocument);
        // The arguments are the kind byte, here 1 for XML, then the document to compress and the
        // file to write.
        ASSERT_TRUE(RunPython(oData, kWriteEnvironmentScript, {"1", text, SavesFolder() + "Xml.zqs"}));
        ASSERT_TRUE(oManager.LoadPlayerEnvironmentFromFile(String("Xml")));
        std::vector<std::string> pairs;
        const auto& variables = oManager.GetPreBuiltEnvironment();
        for (uint32_t i = 0; i < variables.GetCount(); ++i)
        {
            // A variable of text type keeps the string taken here; numbers and booleans are turned
            // into text so that one string can describe the whole set.
            const AIVariable& value = *variables.GetAt(i);
            std::string shown = value.GetStringValue().GetBuffer();
            if (value.GetType() == AIVariable::kTypeNumber)
                shown = std::to_string(static_cast<int>(value.GetNumberValue()));
            else if (value.GetType() == AIVariable::kTypeBoolean)
                shown = value.GetBooleanValue() ? "true" : "false";
            pairs.push_back(std::string(variables.GetKeyAt(i)->GetBuffer()) + "=" + shown + " ");
        }
        // Sorting makes the result independent of the order in the set: hp, who, on in the
        // document is compared as hp, on, who.
        std::sort(pairs.begin(), pairs.end());
        std::string joined;
        for (const std::string& pair : pairs)
            joined += pair;
        EXPECT_EQ(joined, test.sExpected);
    }
}

TEST_F(PlayerEnvironments, NamesThatWouldLeaveTheSavesFolderAreRefused)
{
    EngineCore::Buffer bytes;
    bytes.AddData(3, "abc");
    // "deep/../../escape" first goes down and then climbs out, so a check of the first characters
    // alone would miss it. The empty name is refused as well.
    for (const char* name : {"../escape", "/tmp/absolute", "deep/../../escape", ""})
    {
        SCOPED_TRACE(name);
        oRecorder.Clear();
        EXPECT_FALSE(oManager.SendGamePlayerEnvironment(pPlayer, String(name)));
        EXPECT_FALSE(oManager.GetGamePlayerEnvironment(pPlayer, String(name)));
        EXPECT_FALSE(oManager.SaveGamePlayerFile(pPlayer, String(name), bytes));
        // Each of the three calls must log its own refusal.
        EXPECT_EQ(oRecorder.Names("warning: Refused").size(), 3u);
    }
    // From ".saves", both climbing names would end at "Kelvory/escape": with ".zqs" for an
    // environment, without it for a player file.
    EXPECT_FALSE(std::filesystem::exists(oData.GetPathWithSlash() + "Kelvory/escape.zqs"));
    EXPECT_FALSE(std::filesystem::exists(oData.GetPathWithSlash() + "Kelvory/escape"));
}

TEST_F(PlayerEnvironments, AFailedWriteLeavesTheOldFileWhole)
{
    Set("hp", Number(1));
    ASSERT_TRUE(oManager.SendGamePlayerEnvironment(pPlayer, String("Slot")));
    // The bytes are kept to compare the whole file later, not just the value it decodes to.
    const std::string before = ReadWholeFile(SavesFolder() + "Slot.zqs");
    // The temporary file cannot be made: the write fails before the file is touched.
    std::filesystem::create_directories(SavesFolder() + "Slot.zqs.tmp");
    // The value must differ from the saved one, or a write that went through would leave the same
    // bytes and pass unnoticed.
    Set("hp", Number(2));
    EXPECT_FALSE(oManager.SendGamePlayerEnvironment(pPlayer, String("Slot")));
    EXPECT_EQ(oRecorder.Names("warning: failed Writing local GamePlayerEnvironment").size(), 1u);
    EXPECT_EQ(ReadWholeFile(SavesFolder() + "Slot.zqs"), before);
}

TEST_F(PlayerEnvironments, PlayerFilesAreWrittenInTheSavesFolder)
{
    EngineCore::Buffer bytes;
    // The length is given because the data holds a zero byte. The hex escape ends before 'z',
    // which is not a hex digit, so the literal is five bytes long.
    bytes.AddData(5, "a\0b\xffz");
    ASSERT_TRUE(oManager.SaveGamePlayerFile(pPlayer, String("shot.bin"), bytes));
    // A player file is stored as given: the bytes are not compressed and the name gets no ".zqs".
    EXPECT_EQ(ReadWholeFile(SavesFolder() + "shot.bin"), std::string("a\0b\xffz", 5));
    EXPECT_EQ(oRecorder.Names("message: Write local GamePlayerFile").size(), 1u);
}

TEST_F(PlayerEnvironments, WithAnEnvironmentServerRequestsGoToItAndNoFileIsTouched)
{
    Kernel::NetworkInfos& infos = *oKernel.GetNetworkInfos();
    Set("hp", Number(1));
    // Saved while no server is set, so the value 1 is on disk for the reads at the end of each
    // pass.
    ASSERT_TRUE(oManager.SendGamePlayerEnvironment(pPlayer, String("Slot")));
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<R/>")}});
    ASSERT_NE(server.Port(), 0);
    HTTPConnectionManager& http = *oNetwork.GetHTTPConnectionManager();
    // Counts across both passes: the first method makes requests 0 and 1, the second makes 2 and
    // 3.
    int request = 0;
    for (uint32_t method : {0u, 1u})
    {
        SCOPED_TRACE(method);
        infos.sEnvironmentURL = server.URL("/env").c_str();
        // The mirror makes the environment server of a new address and chooses POST
        // values for it; the method is chosen after that.
        oNetwork.UpdateNetworkInfos();
        oManager.SetEnvironmentMethod(method);
        EXPECT_TRUE(oManager.SendGamePlayerEnvironmentVariable(pPlayer, String("Slot"), String("hp")));
        // The call returns once the request is queued, so the variable is still being saved at
        // this point.
        EXPECT_EQ(Variable("hp")->GetStatus(), GameManager::kStatusSaving);
        EXPECT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot")));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Requests advance only through RunOneFrame. The deadline turns a stalled server into a
        // failed check instead of an endless loop.
        while ((http.GetRequestInQueueCount() > 0 || http.GetRequestInProgressCount() > 0) &&
               std::chrono::steady_clock::now() < deadline)
        {
            oNetwork.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string saved = server.Request(request++);
        std::string loaded = server.Request(request++);
        // rfind with position 0 matches only at the start, which makes it a prefix test.
        EXPECT_EQ(saved.rfind("POST /env HTTP/1.0\r\n", 0), 0u) << saved;
        // The method changes the body of a save: 0 starts it with "stm=", 1 with "SAVE_ENVNAME=".
        // The load request below has the same form for both.
        EXPECT_NE(saved.find(method == 0 ? "\r\n\r\nstm=" : "\r\n\r\nSAVE_ENVNAME=Slot&"), std::string::npos)
            << saved;
        EXPECT_NE(loaded.find("\r\n\r\nENVNAME=Slot&PLAYER="), std::string::npos) << loaded;
        // The load emptied the player, and the answer "<R/>" brought no variables.
        EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
        // An environment server without address is no server: the file is read.
        infos.sEnvironmentURL = "";
        // This read also puts hp back into the player, which the second pass needs in order to
        // save it.
        ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot")));
        EXPECT_EQ(Variable("hp")->GetNumberValue(), 1.0f);
    }
}

TEST_F(PlayerEnvironments, AConfiguredEnvironmentServerGetsItsCookieAndTheDataServerThePlayerFiles)
{
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<R/>")}});
    ASSERT_NE(server.Port(), 0);
    // A player, whose requests carry the servers' cookies.
    oNetwork.SetClientType(1);
    // In both elements, u carries the address and s the cookie. Different cookies and paths show
    // that neither server receives what belongs to the other.
    const std::string configuration = "<C><N><ES u=\"" + server.URL("/env") + "\" s=\"envcookie\"/><DS u=\"" +
                                      server.URL("/data") + "\" s=\"datacookie\"/></N></C>";
    ASSERT_TRUE(MessageBuilder::RunXML(String(configuration.c_str()), &oNetwork));
    Set("hp", Number(1));
    // The order of the calls matters: the load becomes request 0 and the upload request 1.
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot")));
    EngineCore::Buffer bytes;
    bytes.AddData(5, "a\0b\xffz");
    ASSERT_TRUE(oManager.SaveGamePlayerFile(pPlayer, String("shot.bin"), bytes));
    HTTPConnectionManager& http = *oNetwork.GetHTTPConnectionManager();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((http.GetRequestInQueueCount() > 0 || http.GetRequestInProgressCount() > 0) &&
           std::chrono::steady_clock::now() < deadline)
    {
        oNetwork.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string loaded = server.Request(0);
    std::string uploaded = server.Request(1);
    EXPECT_EQ(loaded.rfind("POST /env HTTP/1.0\r\n", 0), 0u) << loaded;
    EXPECT_NE(loaded.find("Cookie: envcookie;\r\n"), std::string::npos) << loaded;
    EXPECT_EQ(uploaded.rfind("POST /data HTTP/1.0\r\n", 0), 0u) << uploaded;
    EXPECT_NE(uploaded.find("Cookie: datacookie;\r\n"), std::string::npos) << uploaded;
    EXPECT_NE(uploaded.find("filename=\"shot.bin\""), std::string::npos) << uploaded;
    // The file travels as raw bytes, neither encoded nor cut at the zero byte.
    EXPECT_NE(uploaded.find(std::string("a\0b\xffz", 5)), std::string::npos) << uploaded;
    // Nothing is written locally while a data server takes the files.
    EXPECT_FALSE(std::filesystem::exists(SavesFolder() + "shot.bin"));
    EXPECT_TRUE(oRecorder.Names("message: Write local GamePlayerFile").empty());
}

TEST_F(PlayerEnvironments, AnEnvironmentServerWithoutAddressLoadsNothingAndSucceeds)
{
    // The file holds a value that a local read would bring in, so an empty player below proves
    // that the disk was not used.
    WriteEnvironment("Slot", {{"hp", Number(3)}});
    // The scripts' environment address names a server whose entry has no address yet.
    Kernel::NetworkInfos& kernelInfos = *oKernel.GetNetworkInfos();
    kernelInfos.sEnvironmentURL = "http://127.0.0.1:9/env";
    oNetwork.UpdateNetworkInfos();
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    ASSERT_NE(infos.GetEnvironnmentServer(), nullptr);
    // The update must run first, because it creates the entry whose address is emptied here. The
    // kernel's own address stays set, which is what separates this state from having no server.
    infos.GetEnvironnmentServer()->sAddress.Empty();
    Set("stale", Number(1));
    // The call succeeds and drops "stale", although there is nowhere to send a request.
    EXPECT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot")));
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
    HTTPConnectionManager& http = *oNetwork.GetHTTPConnectionManager();
    EXPECT_EQ(http.GetRequestInQueueCount() + http.GetRequestInProgressCount(), 0u);
    // Without the entry, the local file is read.
    kernelInfos.sEnvironmentURL = "";
    // Emptying the kernel's address is enough to return to the file; no further UpdateNetworkInfos
    // call is needed.
    ASSERT_TRUE(oManager.GetGamePlayerEnvironment(pPlayer, String("Slot")));
    ASSERT_NE(Variable("hp"), nullptr);
    EXPECT_EQ(Variable("hp")->GetNumberValue(), 3.0f);
}

struct ConfigurationAddressCase
{
    const char* sName;
    std::string sAddress;
    bool bResult;
    // The local user the configuration read gives.
    uint32_t iLocalUser;
    // Whether the address goes to the HTTP server rather than the disk.
    bool bFetched;
    // The warning logged, or empty.
    std::string sWarning;
};

// Only an address of the file scheme, in any case, names a local network configuration;
// any other address is fetched, even one holding "file:/" in its query.
TEST_F(PlayerEnvironments, TheNetworkConfigurationIsReadFromDiskOnlyForAFileAddress)
{
    // The server gives user 9 and the file gives user 7, so the resulting ID tells which of them
    // was read.
    const std::string served = "<C><U><L idu=\"9\"/></U></C>";
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(served.size()) + "\r\n\r\n" +
                              served)}});
    ASSERT_NE(server.Port(), 0);
    const std::string path = oData.WriteFile("config.xml", "<C><U><L idu=\"7\"/></U></C>");
    const std::string missing = oData.Join("missing.xml");
    // The last address holds "file:/" and the path of the real file in its query, so a search for
    // the scheme anywhere in the text would wrongly read user 7. The missing file is reported by
    // its path without the scheme.
    const ConfigurationAddressCase cases[] = {
        {"file", "file://" + path, true, 7, false, ""},
        {"upper-case file", "FILE://" + path, true, 7, false, ""},
        {"mixed-case file", "File://" + path, true, 7, false, ""},
        {"missing file", "FILE://" + missing, false, 0, false,
         "warning: Cannot read the network configuration '" + missing + "'"},
        {"http holding file:/", server.URL("/config?from=file:/") + path, true, 9, true, ""},
    };
    HTTPConnectionManager& http = *oNetwork.GetHTTPConnectionManager();
    int requests = 0;
    for (const ConfigurationAddressCase& test : cases)
    {
        SCOPED_TRACE(test.sName);
        // Resetting the ID keeps a case that reads nothing from passing on the user of the case
        // before it.
        oManager.SetLocalUserID(0);
        oRecorder.Clear();
        // For a fetched address, true means only that the request was accepted; the user ID
        // arrives in the loop below.
        EXPECT_EQ(oManager.GetEnvironnementConfig(String(test.sAddress.c_str())), test.bResult);
        // Checked before any frame runs, while a fetch must still be waiting. A file address must
        // have queued nothing, so the loop below ends at once for it.
        EXPECT_EQ(http.GetRequestInQueueCount() + http.GetRequestInProgressCount() > 0, test.bFetched);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while ((http.GetRequestInQueueCount() > 0 || http.GetRequestInProgressCount() > 0) &&
               std::chrono::steady_clock::now() < deadline)
        {
            oNetwork.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (test.bFetched)
        {
            std::string request = server.Request(requests++);
            EXPECT_EQ(request.rfind("GET /config?from=file:/", 0), 0u) << request;
        }
        // The counter now names the next request, so this fails if any case sent more than it
        // should.
        EXPECT_EQ(server.HasRequest(requests), false);
        EXPECT_EQ(oManager.GetLocalUserID(), test.iLocalUser);
        const std::vector<std::string> warnings = oRecorder.Names("warning:");
        // The full list is compared, so an additional warning fails the case as surely as a
        // missing one.
        EXPECT_EQ(warnings, test.sWarning.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.sWarning});
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
