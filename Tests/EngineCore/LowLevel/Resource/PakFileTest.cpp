/*
 * Builds packs with FixturePack, writes them to a temporary folder and checks what PakFile makes
 * of them. A typical test sets the pack's version, adds entries, forces fields it wants wrong,
 * then loads the built file, switches the pack system on and reads entries back to compare with
 * the source text. Other tests expect a refusal, watch the log, bound the output's capacity or
 * compare load times. Each test gets its own folder and PakFile, while the kernel's work path and
 * the log callbacks are shared by the process and are set and reset by scope objects.
 */
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Tests/EngineCore/LowLevel/Resource/PakFixture.h"
#include "Tests/Support/GrowthTiming.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
std::string Text(size_t size, uint32_t seed = 1)
{
    std::string text;
    while (text.size() < size)
        text += "line " + std::to_string(seed++ * 7919 % 1000) + " of the pack's test text\n";
    // The loop adds whole lines and overshoots; the cut gives the exact size, often in the middle
    // of a line.
    text.resize(size);
    return text;
}

// GoogleTest constructs this anew for each TEST_F, so no loaded directory or switch setting
// carries over from one test to the next.
class PakFileReader : public testing::Test
{
protected:
    // Writes the fixture and loads it into oPak, switched on.
    bool Load(const FixturePack& fixture, bool isZQE = false)
    {
        sPath = oFolder.WriteFile("pack.zqk", fixture.Build());
        // The prefix length is the base offset, so a fixture with sPrefix set is loaded from where
        // its pack really begins.
        bool loaded = oPak.LoadPakFile(String(sPath.c_str()), isZQE, nullptr, String(), uint32_t(fixture.sPrefix.size()));
        // A PakFile answers no reads until it is switched on. This happens even after a failed
        // load; the returned flag tells the two apart.
        oPak.SetUsePakSystem(true);
        return loaded;
    }
    // A whole read of name; nullopt when it fails.
    std::optional<std::string> ReadWhole(const char* name)
    {
        // A new buffer for each read keeps bytes of an earlier read out of the comparison.
        Buffer out;
        uint32_t size = 0;
        // Offset 0 with size 0 asks for the whole entry; a non-zero size at offset 0 asks for a
        // head.
        if (!oPak.OpenFile(String(name), &out, size, 0, 0))
            return std::nullopt;
        return BufferText(out);
    }
    // The shortest processor time of two loads of the pack at path into a pack of its
    // own, each checked to hold entries.
    static double ShortestLoadSeconds(const std::string& path, size_t entries)
    {
        return Quarrion::Tests::ShortestSeconds(
            [&] {
                PakFile pak;
                EXPECT_TRUE(pak.LoadPakFile(String(path.c_str()), false, nullptr, String(), 0));
                // Keeps a load that gave up early from counting as a fast one. The count is of
                // distinct keys, so it equals the number of records only if no two names share a
                // CRC-32.
                EXPECT_EQ(pak.GetEntryCount(), entries);
            },
            2);
    }

    // Members are destroyed in reverse order, so oPak goes before the folder that holds its file.
    TemporaryFolder oFolder;
    std::string sPath;
    PakFile oPak;
};
}

TEST_F(PakFileReader, LoadsAnEmptyPackThatAnswersNoLookup)
{
    FixturePack fixture;
    ASSERT_TRUE(Load(fixture));
    EXPECT_TRUE(PakFile::IsValid(String(sPath.c_str()), false, 0));
    EXPECT_EQ(oPak.GetEntryCount(), 0u);
    EXPECT_FALSE(ReadWhole("anything"));
    EXPECT_EQ(oPak.GetCRCFile(String("anything")), 0u);
    EXPECT_EQ(oPak.GetVersion(), 5);
    // With no records the data starts right after the header: 1 byte of version, 4 of label
    // length, 8 of label, then 4 each for check field, entry count and head size, 25 in all.
    EXPECT_EQ(oPak.GetDataOffset(), 25u);
}

TEST_F(PakFileReader, ReadsCompressedAndStreamEntriesWhole)
{
    FixturePack fixture;
    std::string texture = Text(30000);
    std::string movie = Text(10000, 3);
    fixture.AddCompressed("Textures/rock.dds", texture);
    fixture.AddStream("Movies/intro.ogg", movie);
    // Even empty content is stored as a few bytes of zlib stream, so this entry still goes through
    // decompression and must come out with no bytes.
    fixture.AddCompressed("empty.txt", "");
    ASSERT_TRUE(Load(fixture));
    EXPECT_EQ(ReadWhole("Textures/rock.dds"), texture);
    // Stream entries are stored as they are: a whole read gives them back unchanged.
    EXPECT_EQ(ReadWhole("Movies/intro.ogg"), movie);
    // An empty string differs from nullopt here: the read has to succeed and yield nothing.
    EXPECT_EQ(ReadWhole("empty.txt"), std::string());
    Buffer out;
    uint32_t size = 0;
    ASSERT_TRUE(oPak.OpenFile(String("Textures/rock.dds"), &out, size, 0, 0));
    EXPECT_EQ(size, texture.size());
}

TEST_F(PakFileReader, KeepsNothingAndAnswersNothingWhileSwitchedOff)
{
    FixturePack fixture;
    fixture.AddCompressed("a", "alpha");
    sPath = oFolder.WriteFile("pack.zqk", fixture.Build());
    // Calls LoadPakFile directly because the Load helper would also switch the pack on.
    ASSERT_TRUE(oPak.LoadPakFile(String(sPath.c_str()), false, nullptr, String(), 0));
    EXPECT_FALSE(oPak.IsUsingPakSystem());
    Buffer out;
    uint32_t size = 0;
    EXPECT_FALSE(oPak.OpenFile(String("a"), &out, size, 0, 0));
    EXPECT_EQ(oPak.GetCRCFile(String("a")), 0u);
    // No second load follows, so the read below shows that the directory was read and kept while
    // the pack was switched off.
    oPak.SetUsePakSystem(true);
    EXPECT_TRUE(oPak.OpenFile(String("a"), &out, size, 0, 0));
    EXPECT_FALSE(oPak.OpenFile(String("a"), nullptr, size, 0, 0));
}

TEST_F(PakFileReader, FindsEntriesByWorkPathRelativeAndBackslashNames)
{
    FixturePack fixture;
    fixture.AddCompressed("Scenes/Level/main.scn", "scene");
    ASSERT_TRUE(Load(fixture));
    // The work path belongs to the kernel singleton; the scope object empties it at the end of the
    // test so that later tests don't resolve names against it.
    ScopedWorkPath workPath("/games/work/");
    EXPECT_EQ(ReadWhole("/games/work/Scenes/Level/main.scn"), "scene");
    EXPECT_EQ(ReadWhole("Scenes/Level/main.scn"), "scene");
    EXPECT_EQ(ReadWhole("Scenes\\Level\\main.scn"), "scene");
    EXPECT_EQ(ReadWhole("Scenes/Level/main.scn/"), "scene");
    // An absolute name outside the work path is not cut down to the part that would match.
    EXPECT_FALSE(ReadWhole("/other/Scenes/Level/main.scn"));
    // Names are matched with their case, since the key is a CRC of the exact characters.
    EXPECT_FALSE(ReadWhole("scenes/level/main.scn"));
}

TEST(PakFile, ConvertToValidFileNameUsesSlashesWithoutTrailingOne)
{
    // At most one trailing slash goes, so "a//" keeps one. Backslashes are turned first: a lone
    // "\\" becomes "/" and is then dropped, leaving an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b\\c\\", "a/b/c"}, {"a/b/", "a/b"}, {"a//", "a/"}, {"", ""}, {"\\", ""}, {"plain", "plain"},
    };
    for (const auto& [input, expected] : cases)
    {
        String name(input);
        // The name is changed in place, so each case needs its own String.
        PakFile::ConvertToValidFileName(name);
        EXPECT_STREQ(name.GetBuffer(), expected) << input;
    }
}

TEST_F(PakFileReader, ServesHeadsAndRangesFromVersionFiveOn)
{
    FixturePack fixture;
    std::string movie = Text(12000, 5);
    std::string texture = Text(9000, 8);
    fixture.AddStream("movie.ogg", movie);
    fixture.AddCompressed("texture.dds", texture);
    ASSERT_TRUE(Load(fixture));
    Buffer out;
    uint32_t size = 0;

    // A head of a stream entry is its plain first bytes.
    ASSERT_TRUE(oPak.OpenFile(String("movie.ogg"), &out, size, 0, 10));
    EXPECT_EQ(BufferText(out), movie.substr(0, 10));
    // The size reported is that of the whole entry, 12000, even though only 10 bytes were
    // delivered.
    EXPECT_EQ(size, movie.size());
    // A head of 5000 crosses the end of the scrambled part at 4096, so both scrambled and plain
    // bytes have to come out right in one read.
    ASSERT_TRUE(oPak.OpenFile(String("movie.ogg"), &out, size, 0, 5000));
    EXPECT_EQ(BufferText(out), movie.substr(0, 5000));
    // Ranges start above the scrambled head and are appended.
    EXPECT_FALSE(oPak.OpenFile(String("movie.ogg"), &out, size, 4096, 100));
    // Appends to the 5000 bytes already in the buffer, which the refused range above must have
    // left alone. The request for 100000 is cut to the 7000 bytes that remain.
    ASSERT_TRUE(oPak.OpenFile(String("movie.ogg"), &out, size, 5000, 100000));
    EXPECT_EQ(BufferText(out), movie);
    // Offset 12000 is the entry's size, so there is nothing left to read; a range of length 0 is
    // refused as well.
    EXPECT_FALSE(oPak.OpenFile(String("movie.ogg"), &out, size, 12000, 10));
    EXPECT_FALSE(oPak.OpenFile(String("movie.ogg"), &out, size, 5000, 0));
    // Refused ranges must not touch the output, or a caller that streams piece by piece would lose
    // what it has gathered.
    EXPECT_EQ(BufferText(out), movie);

    // A head of a compressed entry is its first compressed bytes.
    ASSERT_TRUE(oPak.OpenFile(String("texture.dds"), &out, size, 0, 10));
    // The bytes are unscrambled but not decompressed, and they replace the movie still in the
    // buffer. The comparison works because the fixture stored the output of this same ZlibCompress
    // call.
    EXPECT_EQ(BufferText(out), ZlibCompress(texture).substr(0, 10));
}

TEST_F(PakFileReader, ReadsEveryRequestWholeUpToVersionFour)
{
    FixturePack fixture;
    fixture.iVersion = 4;
    std::string texture = Text(9000, 2);
    fixture.AddCompressed("texture.dds", texture);
    ASSERT_TRUE(Load(fixture));
    Buffer out;
    uint32_t size = 0;
    // In version 4 the offset and size are ignored: each of these requests replaces the buffer
    // with the whole decompressed entry instead of appending a range.
    ASSERT_TRUE(oPak.OpenFile(String("texture.dds"), &out, size, 4096, 100));
    EXPECT_EQ(BufferText(out), texture);
    ASSERT_TRUE(oPak.OpenFile(String("texture.dds"), &out, size, 5000, 100));
    EXPECT_EQ(BufferText(out), texture);
    ASSERT_TRUE(oPak.OpenFile(String("texture.dds"), &out, size, 0, 10));
    EXPECT_EQ(BufferText(out), texture);
}

TEST_F(PakFileReader, ScramblesDataAsOneStreamWithTheDirectoryBeforeVersionFour)
{
    // Version 3 (zlib): each entry's key phase follows its position after the directory.
    FixturePack fixture;
    fixture.iVersion = 3;
    std::string first = Text(777, 4);
    std::string second = Text(5000, 9);
    std::string movie = Text(6001, 6);
    fixture.AddCompressed("first", first);
    fixture.AddCompressed("second", second);
    fixture.AddStream("movie", movie);
    ASSERT_TRUE(Load(fixture));
    // The three records take 22 bytes each plus 5, 6 and 5 of name, 82 in all, so the first entry
    // starts at key byte 82 % 4 = 2. Starting at byte 0, as from version 4 on, would give wrong
    // bytes.
    EXPECT_EQ(ReadWhole("first"), first);
    EXPECT_EQ(ReadWhole("second"), second);
    EXPECT_EQ(ReadWhole("movie"), movie);
}

TEST_F(PakFileReader, LoadsPacksThatStartInsideALargerFile)
{
    FixturePack fixture;
    fixture.sPrefix = "QEC2 and sixty-odd bytes of somebody else's header, then the pack";
    fixture.AddCompressed("a.txt", "alpha");
    fixture.AddStream("b.ogg", Text(5000));
    ASSERT_TRUE(Load(fixture));
    EXPECT_TRUE(PakFile::IsValid(String(sPath.c_str()), false, uint32_t(fixture.sPrefix.size())));
    // At offset 0 the reader meets 'Q' where the version belongs and "EC2 " where the label length
    // 8 should be.
    EXPECT_FALSE(PakFile::IsValid(String(sPath.c_str()), false, 0));
    EXPECT_EQ(oPak.GetBaseOffset(), fixture.sPrefix.size());
    EXPECT_EQ(ReadWhole("a.txt"), "alpha");
    // Entry offsets count from the pack's own data area, so the prefix must be added when reading,
    // not just when parsing the header.
    EXPECT_EQ(ReadWhole("b.ogg"), Text(5000));
}

TEST_F(PakFileReader, TellsZQEPacksApartByTheirCheckConstant)
{
    FixturePack fixture;
    fixture.bZQE = true;
    fixture.AddCompressed("a.txt", "alpha");
    std::string path = oFolder.WriteFile("pack.zqe", fixture.Build());
    EXPECT_TRUE(PakFile::IsValid(String(path.c_str()), true, 0));
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0));
    // Building again without the constant leaves the plain directory CRC as the check field, so
    // the same entry now makes the other kind of pack.
    fixture.bZQE = false;
    path = oFolder.WriteFile("pack.zqk", fixture.Build());
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), true, 0));
    EXPECT_TRUE(PakFile::IsValid(String(path.c_str()), false, 0));
}

TEST_F(PakFileReader, AcceptsAnyCheckFieldInVersionOneAndUnscramblesWithIt)
{
    FixturePack fixture;
    fixture.iVersion = 1;
    // The check field is also the XOR key, so the text below comes back only if the reader
    // unscrambles with this very value.
    fixture.oCheck = 0xA1B2C3D4;
    std::string text = Text(3000);
    fixture.AddCompressed("old.txt", text);
    ASSERT_TRUE(Load(fixture));
    EXPECT_EQ(ReadWhole("old.txt"), text);
    // From version 2 on the same check field no longer passes.
    fixture.iVersion = 2;
    // AddCompressed appends, so without this the second pack would hold two records of the same
    // name.
    fixture.aEntries.clear();
    fixture.AddCompressed("old.txt", text);
    std::string path = oFolder.WriteFile("v2.zqk", fixture.Build());
    // The check field is still forced and does not match the directory CRC, which version 2
    // compares.
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0));
}

TEST_F(PakFileReader, ReadsVersionOneAndTwoEntriesMadeByTheNRV2BCompressor)
{
    // The version is set before entries are added because AddCompressed chooses the compressor
    // from it at that moment: NRV2B below 3, zlib from 3 on.
    for (uint8_t version : {uint8_t(1), uint8_t(2)})
    {
        FixturePack fixture;
        fixture.iVersion = version;
        // Version 1 takes any check value, so one is forced; version 2 leaves it unset and Build
        // writes the directory CRC.
        if (version == 1)
            fixture.oCheck = 0x5EED1234;
        std::map<std::string, std::string> files = {
            {"Games/Old.gam", Text(2000, 11)},
            {"Textures/noise.tga", std::string()},
            {"Meshes/long.msh", Text(70000, 12)},
            {"one", "x"},
        };
        // Noise hardly compresses, so it exercises long stretches of literals, while the 70000
        // bytes of text exercise repeats. Seeding with the version makes each run the same.
        std::string noise(3000, '\0');
        std::mt19937 random(version);
        for (char& c : noise)
            c = static_cast<char>(random());
        files["Textures/noise.tga"] = noise;
        for (const auto& [name, content] : files)
            fixture.AddCompressed(name, content);
        // 4099 is three bytes more than the 4096 that are scrambled, so the read crosses that
        // border.
        fixture.AddStream("Movies/old.ogg", Text(4099, 13));
        PakFile pak;
        std::string path = oFolder.WriteFile("old.zqk", fixture.Build());
        // The cast prints the version as a number; a uint8_t would be printed as a character.
        ASSERT_TRUE(pak.LoadPakFile(String(path.c_str()), false, nullptr, String(), 0)) << int(version);
        pak.SetUsePakSystem(true);
        for (const auto& [name, content] : files)
        {
            Buffer out;
            uint32_t size = 0;
            ASSERT_TRUE(pak.OpenFile(String(name.c_str()), &out, size, 0, 0)) << name;
            EXPECT_EQ(BufferText(out), content) << name;
            EXPECT_EQ(size, content.size());
        }
        Buffer out;
        uint32_t size = 0;
        ASSERT_TRUE(pak.OpenFile(String("Movies/old.ogg"), &out, size, 0, 0));
        EXPECT_EQ(BufferText(out), Text(4099, 13));
    }
}

namespace
{
// One way to damage a pack: sWhat names it in failure output, fDamage changes the fixture between
// adding the entries and Build.
struct DamageCase
{
    const char* sWhat;
    std::function<void(FixturePack&)> fDamage;
};
}

TEST_F(PakFileReader, RefusesEveryStructuralFault)
{
    // The names take 9 and 10 bytes, so the records are 31 and 32 long. A directory of 30 bytes
    // cuts the first record one byte short. The shifted offset makes the second entry end one byte
    // past the data, still below the file size if the 88 bytes in front are forgotten. 0xFFFFFFF0
    // + 0x20 wraps to 0x10 and would look small in 32-bit sums.
    const DamageCase cases[] = {
        {"label length 7", [](FixturePack& f) { f.iLabelLength = 7; }},
        {"directory CRC mismatch", [](FixturePack& f) { f.oCheck = 0x12345678; }},
        {"size field below the header", [](FixturePack& f) { f.oHeadSize = 24; }},
        {"directory past the end of the file", [](FixturePack& f) { f.oHeadSize = 1000000; }},
        {"more entries than records", [](FixturePack& f) { f.oEntryCount = 3; }},
        {"entry count near 2^32", [](FixturePack& f) { f.oEntryCount = 0xFFFFFFFF; }},
        // Version 1 has no directory CRC, so the cut directory is read and walked.
        {"record longer than the directory", [](FixturePack& f) { f.iVersion = 1; f.oHeadSize = 25 + 30; }},
        // The data start counts: offset + size fit the file, but not behind the
        // header and the directory.
        {"data past the end behind the directory",
         [](FixturePack& f) { f.aEntries[1].oOffset = uint32_t(f.aEntries[0].sStored.size() + 1); }},
        {"offset and size wrapping 32 bits", [](FixturePack& f) { f.aEntries[0].oOffset = 0xFFFFFFF0; f.aEntries[0].oSize = 0x20; }},
        {"size near 2^32", [](FixturePack& f) { f.aEntries[1].oSize = 0xFFFFFFFF; }},
    };
    for (const DamageCase& damage : cases)
    {
        FixturePack fixture;
        fixture.AddCompressed("first.txt", Text(200));
        fixture.AddCompressed("second.txt", Text(300, 4));
        // Runs after both entries exist because some cases index aEntries[0] and aEntries[1].
        damage.fDamage(fixture);
        std::string path = oFolder.WriteFile("damaged.zqk", fixture.Build());
        LogLines log;
        EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0)) << damage.sWhat;
        PakFile pak;
        EXPECT_FALSE(pak.LoadPakFile(String(path.c_str()), false, nullptr, String(), 0)) << damage.sWhat;
        // A refusal may not raise an error or warning; plain messages are not counted here.
        EXPECT_EQ(log.CountLevel('e') + log.CountLevel('w'), 0u) << damage.sWhat;
    }
    // Files too short for a header, at the start or behind a base offset.
    std::string path = oFolder.WriteFile("short.zqk", std::string(24, '\x05'));
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0));
    FixturePack fixture;
    path = oFolder.WriteFile("empty.zqk", fixture.Build());
    EXPECT_TRUE(PakFile::IsValid(String(path.c_str()), false, 0));
    // The empty pack is exactly 25 bytes, so a base offset of 1 leaves 24, one too few for a
    // header.
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 1));
    // 0xFFFFFFF0 + 25 wraps to 9 in 32 bits, which would seem to lie inside the file.
    EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0xFFFFFFF0));
    EXPECT_FALSE(PakFile::IsValid(String((path + ".missing").c_str()), false, 0));
    EXPECT_FALSE(PakFile::IsValid(String(), false, 0));
    PakFile pak;
    EXPECT_FALSE(pak.LoadPakFile(String(), false, nullptr, String(), 0));
}

TEST_F(PakFileReader, GivesTheStoredCRCOnlyWhenItIdentifiesTheContent)
{
    FixturePack fixture;
    fixture.AddCompressed("a", "same bytes");
    // Shares offset, size and CRC with record 0, as merged files do, so the CRC still points to a
    // single place.
    fixture.AddDuplicate("a-copy", 0);
    // Same stored bytes again at another offset: the CRC no longer tells them apart.
    fixture.AddCompressed("b", "same bytes");
    fixture.AddCompressed("c", "other bytes");
    // The flag is the reader's finding: a stored one is ignored.
    fixture.aEntries[2].iFlags = 0x4;
    // Only the record's offset is forced back to 0; Build still stores this entry's own bytes
    // further on.
    fixture.AddCompressed("d", "same bytes").oOffset = 0;
    ASSERT_TRUE(Load(fixture));
    // The directory holds the CRC of the stored, compressed bytes, not of the plain content.
    uint32_t same = Crc(ZlibCompress("same bytes"));
    EXPECT_EQ(oPak.GetCRCFile(String("a")), same);
    EXPECT_EQ(oPak.GetCRCFile(String("a-copy")), same);
    // Results depend on directory order: a and a-copy come while the CRC is known at one offset, b
    // brings a second offset and gets 0, and d, coming later, gets 0 too.
    EXPECT_EQ(oPak.GetCRCFile(String("b")), 0u);
    EXPECT_EQ(oPak.GetCRCFile(String("c")), Crc(ZlibCompress("other bytes")));
    // Back at the first offset, but the CRC is already shared by two offsets.
    EXPECT_EQ(oPak.GetCRCFile(String("d")), 0u);
    // An unknown name also gives 0, so callers can't tell it from an entry whose CRC is not
    // usable.
    EXPECT_EQ(oPak.GetCRCFile(String("unknown")), 0u);
    EXPECT_EQ(ReadWhole("a-copy"), "same bytes");
    EXPECT_EQ(ReadWhole("b"), "same bytes");
}

TEST_F(PakFileReader, KeepsTheFirstOfTwoNamesWithOneKey)
{
    // "plumless" and "buckeroo" have the same CRC-32.
    ASSERT_EQ(Crc("plumless"), Crc("buckeroo"));
    FixturePack fixture;
    fixture.AddCompressed("plumless", "first");
    fixture.AddCompressed("buckeroo", "second");
    ASSERT_TRUE(Load(fixture));
    EXPECT_EQ(oPak.GetEntryCount(), 1u);
    EXPECT_EQ(ReadWhole("plumless"), "first");
    // The lookup goes by the name's CRC-32 and does not compare names, so the second name reads
    // the first entry's content.
    EXPECT_EQ(ReadWhole("buckeroo"), "first");
}

TEST_F(PakFileReader, AnswersTheSameForADirectoryInAnyOrder)
{
    // Packs from the download cache may list their entries in any order. Whatever the
    // order, each name finds its first record, including names that share a key.
    std::vector<std::string> names;
    // 37 and 300 share no factor, so i * 37 % 300 takes each value from 0 to 299 once and the
    // names are all different.
    for (int i = 0; i < 300; ++i)
        names.push_back("Textures/t" + std::to_string(i * 37 % 300) + ".tga");
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    FixturePack fixture;
    for (const std::string& name : names)
        fixture.AddCompressed(name, "content of " + name);
    fixture.AddCompressed("buckeroo", "first");
    // The loop below still expects the original content for names[5], so a later record of the
    // same name must not replace the first.
    fixture.AddCompressed(names[5], "second record of a name");
    fixture.AddCompressed("plumless", "second");
    ASSERT_TRUE(Load(fixture));
    // 303 records give 301 keys: the repeated name adds none, and "buckeroo" and "plumless" share
    // one.
    EXPECT_EQ(oPak.GetEntryCount(), names.size() + 1);
    for (const std::string& name : names)
        EXPECT_EQ(ReadWhole(name.c_str()), "content of " + name);
    EXPECT_EQ(ReadWhole("plumless"), "first");
    EXPECT_EQ(ReadWhole("buckeroo"), "first");
}

TEST_F(PakFileReader, LoadsADirectoryOutOfKeyOrderAsFastAsOneInOrder)
{
    // Inserting each entry at its sorted place moved the table for every entry of a
    // directory in reverse key order: the time grew with the square of the count.
    std::vector<std::pair<uint32_t, std::string>> keyed;
    for (int i = 0; i < 60000; ++i)
    {
        std::string name = "Meshes/m" + std::to_string(i) + ".msh";
        keyed.emplace_back(Crc(name), name);
    }
    // Sorts by CRC first, the key the reader looks entries up by, so walking the list forwards or
    // backwards gives key order or its reverse.
    std::sort(keyed.begin(), keyed.end());
    std::string paths[2];
    for (const bool reversed : {false, true})
    {
        FixturePack fixture;
        for (size_t i = 0; i < keyed.size(); ++i)
            fixture.AddStream(keyed[reversed ? keyed.size() - 1 - i : i].second, "x");
        // Index 0 is the ordered pack and index 1 the reversed one; the timing callback below
        // picks its file by the same 0 and 1.
        paths[reversed] = oFolder.WriteFile(reversed ? "reversed.zqk" : "ordered.zqk", fixture.Build());
    }
    const auto times = Quarrion::Tests::ShortestInTurns(
        3.0, 0.05, [&](int reversed) { return ShortestLoadSeconds(paths[reversed], keyed.size()); });
    // The fixed 0.05 s keeps timer noise from deciding when both loads are short. With 0.02 s in
    // order, the reversed load may take up to 0.11 s.
    EXPECT_LT(times.fSecond, 3 * times.fFirst + 0.05)
        << "ordered " << times.fFirst << " s, reversed " << times.fSecond << " s";
}

TEST_F(PakFileReader, LoadsEntriesOfDescendingStoredCRCsAsFastAsAscendingOnes)
{
    // Each entry's stored CRC was looked up among the CRCs of the entries before it in
    // a sorted table filled one insert at a time: descending CRCs moved the whole table
    // for every entry.
    std::vector<std::pair<uint32_t, std::string>> stored;
    for (int i = 0; i < 60000; ++i)
    {
        std::string content = "content " + std::to_string(i);
        // Stream entries are stored unchanged, so the CRC of the content is also the one Build
        // writes into the record.
        stored.emplace_back(Crc(content), content);
    }
    std::sort(stored.begin(), stored.end());
    std::string paths[2];
    for (const bool descending : {false, true})
    {
        FixturePack fixture;
        // Names run in the same order in both packs and only the contents swap places, so the
        // order of the stored CRCs is what differs.
        for (size_t i = 0; i < stored.size(); ++i)
            fixture.AddStream("Sounds/s" + std::to_string(i) + ".ogg",
                              stored[descending ? stored.size() - 1 - i : i].second);
        paths[descending] = oFolder.WriteFile(descending ? "descending.zqk" : "ascending.zqk", fixture.Build());
    }
    const auto times = Quarrion::Tests::ShortestInTurns(
        3.0, 0.05, [&](int descending) { return ShortestLoadSeconds(paths[descending], stored.size()); });
    EXPECT_LT(times.fSecond, 3 * times.fFirst + 0.05)
        << "ascending " << times.fFirst << " s, descending " << times.fSecond << " s";
}

TEST_F(PakFileReader, RefusesDataWhoseCRCDoesNotMatchWithoutAMessage)
{
    FixturePack fixture;
    // The returned reference is used at once, because the next added entry may reallocate aEntries
    // and leave it dangling.
    fixture.AddCompressed("a", Text(100)).oCRC = 1234;
    fixture.AddStream("b", Text(100)).oCRC = 1234;
    // Loading succeeds: data CRCs are compared when an entry is read, not when the directory is
    // loaded.
    ASSERT_TRUE(Load(fixture));
    LogLines log;
    EXPECT_FALSE(ReadWhole("a"));
    EXPECT_FALSE(ReadWhole("b"));
    EXPECT_TRUE(log.Get().empty());
}

TEST_F(PakFileReader, ReportsDataThatDoesNotDecompress)
{
    FixturePack fixture;
    // Build computes the CRC from the replaced bytes, so the CRC check passes and the failure
    // comes from decompression itself.
    fixture.AddCompressed("garbage", "").sStored = "this is not a zlib stream";
    // Valid zlib data of 5000 bytes with a claim of 100: output beyond the claimed size counts as
    // a failure too.
    fixture.AddCompressed("short", Text(5000)).iUncompressedSize = 100;
    ASSERT_TRUE(Load(fixture));
    LogLines log;
    EXPECT_FALSE(ReadWhole("garbage"));
    EXPECT_FALSE(ReadWhole("short"));
    EXPECT_EQ(log.Count('m', 0, "Decompression failed - file must be corrupted"), 2u);
}

TEST_F(PakFileReader, ReservesNoMoreThanTheDataCanDecompressTo)
{
    FixturePack fixture;
    std::string text = Text(1000);
    fixture.AddCompressed("claims 4 GiB", text).iUncompressedSize = 0xFFFFFFFF;
    fixture.AddCompressed("claims 3 GiB", "").sStored = "broken";
    fixture.aEntries.back().iUncompressedSize = 0xC0000000;
    ASSERT_TRUE(Load(fixture));
    Buffer out;
    uint32_t size = 0;
    ASSERT_TRUE(oPak.OpenFile(String("claims 4 GiB"), &out, size, 0, 0));
    EXPECT_EQ(BufferText(out), text);
    // The caller is told the size claimed in the directory, not the 1000 bytes really decoded.
    EXPECT_EQ(size, 0xFFFFFFFFu);
    // Deflate expands at most about 1032 to 1, so the stored size limits what is worth reserving,
    // whatever the record claims. For the 6 bytes of "broken" below, that is about 6200 bytes.
    EXPECT_LT(out.GetCapacity(), 2000000u);
    Buffer other;
    LogLines log;
    EXPECT_FALSE(oPak.OpenFile(String("claims 3 GiB"), &other, size, 0, 0));
    EXPECT_LT(other.GetCapacity(), 10000u);
}

TEST_F(PakFileReader, GrowsTheOutputOfOldEntriesAsTheyDecode)
{
    // NRV2B bounds nothing, so the directory's claim was once reserved whole (up to
    // 256 MiB) on every read; the output now grows with what the data holds.
    FixturePack fixture;
    // Has to be set before the entries are added, or they would be compressed with zlib.
    fixture.iVersion = 2;
    std::string text = Text(1000);
    std::string zeros(3 << 20, '\0');
    fixture.AddCompressed("claims 255 MiB", text).iUncompressedSize = 0x0FF00000;
    fixture.AddCompressed("expands a thousandfold", zeros);
    fixture.AddCompressed("holds more than it claims", text).iUncompressedSize = 100;
    ASSERT_TRUE(Load(fixture));
    Buffer out;
    uint32_t size = 0;
    ASSERT_TRUE(oPak.OpenFile(String("claims 255 MiB"), &out, size, 0, 0));
    EXPECT_EQ(BufferText(out), text);
    // Less than 1 MiB for 1000 bytes of text, although the record claims 255 MiB.
    EXPECT_LT(out.GetCapacity(), 1u << 20);
    Buffer large;
    // Growing in steps must still reach a large result: 3 MiB of zeros from a very small stored
    // entry.
    ASSERT_TRUE(oPak.OpenFile(String("expands a thousandfold"), &large, size, 0, 0));
    EXPECT_EQ(BufferText(large), zeros);
    LogLines log;
    // Growth stops at the claimed size: 1000 bytes behind a claim of 100 make the read fail.
    EXPECT_FALSE(ReadWhole("holds more than it claims"));
}

TEST_F(PakFileReader, FindsTheFirstGameFileWhileLoading)
{
    FixturePack fixture;
    fixture.AddCompressed("Textures/a.gam", "not in the games folder, but ends with the suffix");
    fixture.AddCompressed("x.gam", "shorter than the prefix: skipped");
    fixture.AddCompressed("Games/My Game.gam", "game");
    fixture.AddCompressed("Games/Other.gam", "game");
    sPath = oFolder.WriteFile("pack.zqk", fixture.Build());
    LogLines log;
    // In and out: it carries the folder prefix into the load and the name found out of it. Only
    // the prefix's length, 6, matters for the cut: "Textures/a.gam" loses "Textur" and ".gam",
    // leaving "es/a".
    String found("Games/");
    ASSERT_TRUE(oPak.LoadPakFile(String(sPath.c_str()), false, &found, String("gam"), 0));
    // The front characters are not compared: the first long enough name wins.
    EXPECT_STREQ(found.GetBuffer(), "es/a");
    EXPECT_EQ(log.Count('m', 1, "Found entry for : es/a"), 1u);

    FixturePack games;
    // Five characters are fewer than the prefix's six, so the search moves on to the next record.
    games.AddCompressed("x.gam", "skipped");
    games.AddCompressed("Games/My Game.gam", "game");
    std::string path = oFolder.WriteFile("games.zqk", games.Build());
    PakFile pak;
    String name("Games/");
    ASSERT_TRUE(pak.LoadPakFile(String(path.c_str()), false, &name, String("gam"), 0));
    EXPECT_STREQ(name.GetBuffer(), "My Game");

    FixturePack none;
    none.AddCompressed("Games/readme.txt", "text");
    path = oFolder.WriteFile("none.zqk", none.Build());
    PakFile other;
    String untouched("Games/");
    ASSERT_TRUE(other.LoadPakFile(String(path.c_str()), false, &untouched, String("gam"), 0));
    // Without a match the string keeps the prefix it came with, so a caller can't take an empty
    // result as the sign of failure.
    EXPECT_STREQ(untouched.GetBuffer(), "Games/");
}

TEST_F(PakFileReader, CloseLogsAndForgetsTheDirectoryOnEveryCall)
{
    FixturePack fixture;
    fixture.AddCompressed("a", "alpha");
    ASSERT_TRUE(Load(fixture));
    LogLines log;
    oPak.Close();
    EXPECT_FALSE(ReadWhole("a"));
    EXPECT_EQ(oPak.GetEntryCount(), 0u);
    oPak.Close();
    // The second line still names the path, so Close drops the entries but keeps the path, and it
    // logs even when nothing is loaded.
    EXPECT_EQ(log.Count('m', 0, "Closed PAK '" + sPath + "'"), 2u);
}

TEST_F(PakFileReader, StaticOpenFileNeedsTheFileManagersBuffer)
{
    FixturePack fixture;
    fixture.AddCompressed("a", "alpha");
    ASSERT_TRUE(Load(fixture));
    StaticString<1024> name;
    name.Assign("a");
    Buffer out;
    // 100 bytes are plenty for "alpha", so lack of room can't be the reason for the refusal below.
    ASSERT_TRUE(out.Reserve(100));
    // No kernel is running, so there is no file manager and no read buffer.
    EXPECT_FALSE(oPak.StaticOpenFile(name, &out, 0, 0));
}

TEST_F(PakFileReader, StaticOpenFileReadsThroughTheFileManagersBufferWithinTheOutput)
{
    Kernel* kernel = Kernel::GetInstance();
    // Initialising the kernel provides the file manager whose read buffer StaticOpenFile works
    // through.
    ASSERT_TRUE(kernel->Init(Kernel::kModePlayer));
    FixturePack fixture;
    std::string text = Text(10000, 3);
    std::string movie = Text(6000, 4);
    fixture.AddCompressed("a", text);
    fixture.AddStream("m.ogg", movie);
    // One byte short of what the worker may serve: its size plus one passes the limit.
    fixture.AddCompressed("big", "x").iUncompressedSize = PakFile::kStaticReadLimit;
    ASSERT_TRUE(Load(fixture));
    StaticString<1024> name;
    Buffer out;
    // 4.5 MiB, reserved up front because StaticOpenFile does not grow its output.
    ASSERT_TRUE(out.Reserve(0x480000));
    name.Assign("a");
    ASSERT_TRUE(oPak.StaticOpenFile(name, &out, 0, 0));
    EXPECT_EQ(BufferText(out), text);
    name.Assign("m.ogg");
    ASSERT_TRUE(oPak.StaticOpenFile(name, &out, 0, 0));
    EXPECT_EQ(BufferText(out), movie);
    name.Assign("big");
    // A single byte is stored, so the refusal comes from the size claimed in the record.
    EXPECT_FALSE(oPak.StaticOpenFile(name, &out, 0, 0));
    EXPECT_FALSE(oPak.StaticOpenFile(name, nullptr, 0, 0));
    // The output is filled within its capacity: nothing is reserved on the worker.
    Buffer small;
    ASSERT_TRUE(small.Reserve(100));
    name.Assign("a");
    // Needs 10000 bytes where 100 are reserved; the stream entry below needs 6000. Both the
    // decompressing and the copying path have to respect the capacity.
    EXPECT_FALSE(oPak.StaticOpenFile(name, &small, 0, 0));
    name.Assign("m.ogg");
    EXPECT_FALSE(oPak.StaticOpenFile(name, &small, 0, 0));
    EXPECT_EQ(small.GetCapacity(), 100u);
    kernel->Shutdown();
}

TEST_F(PakFileReader, ServesReadsFromSeveralThreadsAtOnce)
{
    FixturePack fixture;
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i)
    {
        contents.push_back(Text(5000 + 3000 * i, i));
        fixture.AddCompressed("file" + std::to_string(i), contents.back());
    }
    // Loading and switching on finish before any thread starts, so the threads share a directory
    // that no longer changes.
    ASSERT_TRUE(Load(fixture));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own output buffer and size; oPak and the expected contents are
            // what they share.
            Buffer out;
            uint32_t size = 0;
            for (int round = 0; round < 50; ++round)
            {
                // In the same round the four threads ask for four different files, and over 50
                // rounds each thread goes through all eight.
                int i = (round + t) % 8;
                std::string name = "file" + std::to_string(i);
                // Mismatches are counted in the atomic and checked once on the main thread, after
                // the joins.
                if (!oPak.OpenFile(String(name.c_str()), &out, size, 0, 0) || BufferText(out) != contents[i])
                    ++failures;
            }
        });
    // The threads hold references to locals of this test, so they must end before it returns and
    // before the count is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
