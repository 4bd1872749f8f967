/*
 * Checks how sounds, musics and sound banks load from a work folder, and how they respond to big,
 * malformed or unusable input. A test builds file bytes in memory and writes them below the
 * temporary folder the kernel uses as its work path. It then loads them through the resource
 * factory, or calls Create, SetName and Load itself, which keeps the object at hand after a failed
 * load. Files must be written before the load, and resources are released before the base
 * fixture's teardown shuts the kernel down.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class SoundResources : public SoundDeviceFixture
{
protected:
    void WriteSound(const std::string& name, const std::string& bytes)
    {
        oFolder.WriteFile("Resources/Sounds/" + name + ".snd", bytes);
    }
    // A bank file: the header with version, the count, then per entry its id (from
    // version 2) and its name.
    void WriteBank(const std::string& name, uint8_t version, const std::vector<std::pair<uint32_t, std::string>>& entries,
                   uint32_t count)
    {
        std::string bytes = BankHeader(version);
        // The count is written as given and not taken from entries, so a test can declare more
        // entries than the file holds.
        AddU32(bytes, count);
        for (const auto& [id, sound] : entries)
        {
            // In version 1 the ids passed in entries are dropped; only their order reaches the
            // file.
            if (version > 1)
                AddU32(bytes, id);
            AddU32(bytes, static_cast<uint32_t>(sound.size()));
            bytes += sound;
        }
        oFolder.WriteFile("Resources/SoundBanks/" + name + ".snb", bytes);
    }
    // Eight bytes: the tag length 3 as 32 bits, the three tag characters, then the version in a
    // single byte.
    static std::string BankHeader(uint8_t version)
    {
        std::string bytes;
        AddU32(bytes, 3);
        bytes += "TwX";
        bytes.push_back(static_cast<char>(version));
        return bytes;
    }
    // Appends the value lowest byte first whatever the host's byte order, so 3 becomes 03 00 00
    // 00.
    static void AddU32(std::string& bytes, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    // The cast is unchecked, so T must be the class that belongs to type. A non-null result
    // carries a reference that the test gives back with Release.
    template <typename T>
    T* Get(Resource::Type type, const char* name)
    {
        return static_cast<T*>(oKernel.GetResourceFactory()->GetResource(type, String(name)));
    }
    // Lists the ids in the order the bank's container holds them, so comparing the result checks
    // the order as well as the content.
    std::vector<uint32_t> Ids(const SoundBank& bank)
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < bank.GetSounds().GetCount(); ++i)
            ids.push_back(*bank.GetSounds().GetKeyAt(i));
        return ids;
    }
    // Counts exact matches of the whole text, so a test can tell a missing warning (0) from a
    // repeated one (2 or more).
    size_t CountWarnings(const std::string& text)
    {
        size_t count = 0;
        for (const auto& entry : oLog.Warnings())
            count += entry.sText == text;
        return count;
    }
};

// Pins the threshold from both sides: 44 + 51178 * 2 = 102400 bytes gives no warning, and one more
// byte gives exactly one.
TEST_F(SoundResources, BigSoundFilesAreLoadedWithAWarning)
{
    // A WAV file of exactly 102400 bytes: its 44-byte header and 51178 mono frames.
    const std::string exact = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 51178));
    ASSERT_EQ(exact.size(), 102400u);
    WriteSound("Exact", exact);
    // The extra zero byte follows the complete WAV data, so the two files differ only in size.
    WriteSound("Over", exact + std::string(1, '\0'));
    SNDSound* fits = Get<SNDSound>(Resource::kTypeSound, "Exact");
    ASSERT_NE(fits, nullptr);
    EXPECT_NEAR(fits->GetLength(), 51178.0f / 22050.0f, 1e-4f);
    EXPECT_EQ(CountWarnings("Loading a big sound file : 'Exact' (102400 bytes)"), 0u);
    SNDSound* over = Get<SNDSound>(Resource::kTypeSound, "Over");
    EXPECT_EQ(CountWarnings("Loading a big sound file : 'Over' (102401 bytes)"), 1u);
    fits->Release();
    if (over)
        over->Release();
}

// Both files are valid and in place before the device is shut down, which leaves the missing
// device as the reason for each failed load.
TEST_F(SoundResources, SoundsAndMusicsNeedAnInitialisedDevice)
{
    WriteSound("Tone", SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100)));
    oFolder.WriteFile("Resources/Musics/Theme.mus", SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 10000)));
    pDevice->Shutdown();
    SNDSound* sound = nullptr;
    ASSERT_TRUE(SNDSound::Create(&sound));
    // Load is given no path; the name set here is what leads it to the file.
    sound->SetName(String("Tone"));
    EXPECT_FALSE(sound->Load());
    EXPECT_EQ(sound->GetSampleHandle(), 0u);
    sound->Release();
    SNDMusic* music = nullptr;
    ASSERT_TRUE(SNDMusic::Create(&music));
    music->SetName(String("Theme"));
    EXPECT_FALSE(music->Load());
    EXPECT_EQ(music->GetCursor(), 0.0f);
    music->Release();
}

// The device is running and the file exists, so the refusal comes from its content: WAV bytes
// under the music extension. The stream handle must stay 0 after the failure.
TEST_F(SoundResources, AMusicThatIsNotOggVorbisFailsToLoad)
{
    oFolder.WriteFile("Resources/Musics/Wav.mus", SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100)));
    SNDMusic* music = nullptr;
    ASSERT_TRUE(SNDMusic::Create(&music));
    music->SetName(String("Wav"));
    EXPECT_FALSE(music->Load());
    EXPECT_EQ(music->GetStreamHandle(), 0u);
    music->Release();
}

TEST_F(SoundResources, AVersionOneBankNumbersItsEntriesAndIsSavedAsVersionTwo)
{
    const std::string click = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    for (const char* name : {"A", "B", "C"})
        WriteSound(name, click);
    // The zero ids never reach the file. The bank numbers the entries by position, giving 0, 1 and
    // 2.
    WriteBank("Old", 1, {{0, "A"}, {0, "B"}, {0, "C"}}, 3);
    SoundBank* bank = Get<SoundBank>(Resource::kTypeSoundBank, "Old");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(Ids(*bank), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(bank->GetSoundIDLimit(), 3u);
    EXPECT_STREQ(bank->GetSound(1)->GetName().GetBuffer(), "B");
    // Numbering the entries while loading an old file does not count as a modification.
    EXPECT_FALSE(bank->HasBeenModified());

    Array<ResourceRef> references;
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_EQ(references.GetCount(), 3u);
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeSound, references, true, false));

    ASSERT_TRUE(bank->Save());
    // Builds the version 2 file byte by byte: header, count 3, then for each entry its id, the
    // name length 1 and the letter. For id 1 that is 1, 1, "B".
    std::string expected = BankHeader(2);
    AddU32(expected, 3);
    for (uint32_t id = 0; id < 3; ++id)
    {
        AddU32(expected, id);
        AddU32(expected, 1);
        expected.push_back(static_cast<char>('A' + id));
    }
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join("Resources/SoundBanks/Old.snb")), expected);
    bank->Release();
}

// The limit is the largest id in use plus one, or 0 for an empty bank, and it must fall as well as
// rise when sounds are changed.
TEST_F(SoundResources, TheSoundIDLimitFollowsTheLargestID)
{
    const std::string click = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    WriteSound("A", click);
    WriteSound("B", click);
    // The ids are out of order on purpose: 10 precedes 3 in the file, yet the loaded bank lists 3
    // first.
    WriteBank("Sparse", 2, {{10, "B"}, {3, "A"}, {5, ""}, {7, "Missing"}}, 4);
    SoundBank* bank = Get<SoundBank>(Resource::kTypeSoundBank, "Sparse");
    ASSERT_NE(bank, nullptr);
    // The empty name and the sound that cannot be loaded leave their ids empty.
    EXPECT_EQ(Ids(*bank), (std::vector<uint32_t>{3, 10}));
    EXPECT_EQ(bank->GetSoundIDLimit(), 11u);

    SNDSound* a = bank->GetSound(3);
    const uint32_t references = a->GetRefCount();
    // Setting the sound an id already holds must change neither its reference count nor the
    // modified flag.
    bank->SetSound(3, a);
    EXPECT_EQ(a->GetRefCount(), references);
    EXPECT_FALSE(bank->HasBeenModified());
    // A null sound empties the id. With 10 gone the largest id is 3, so the limit drops from 11 to
    // 4.
    bank->SetSound(10, nullptr);
    EXPECT_EQ(bank->GetSoundIDLimit(), 4u);
    EXPECT_TRUE(bank->HasBeenModified());
    // The same sound under a second id takes one more reference, and the limit becomes 8 + 1 = 9.
    bank->SetSound(8, a);
    EXPECT_EQ(a->GetRefCount(), references + 1);
    EXPECT_EQ(bank->GetSoundIDLimit(), 9u);
    bank->RemoveAllSounds();
    EXPECT_EQ(bank->GetSoundIDLimit(), 0u);
    EXPECT_EQ(bank->GetSounds().GetCount(), 0u);
    bank->Release();
}

TEST_F(SoundResources, ABankWhoseCountOverrunsItsFileIsRefused)
{
    WriteSound("A", SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100)));
    struct Row
    {
        const char* pName;
        uint8_t iVersion;
        uint32_t iCount;
    };
    // Two entries of "A": 10 bytes in version 1, 18 in version 2.
    const Row rows[] = {{"V1", 1, 5}, {"V2", 2, 3}, {"Huge", 2, 0xFFFFFFFF}};
    // Even with empty names an entry needs 4 bytes in version 1 and 8 in version 2. Five entries
    // would need at least 20 of the 10 bytes present, and three at least 24 of the 18, so each
    // declared count is impossible.
    for (const Row& row : rows)
    {
        WriteBank(row.pName, row.iVersion, {{0, "A"}, {1, "A"}}, row.iCount);
        SoundBank* bank = nullptr;
        ASSERT_TRUE(SoundBank::Create(&bank));
        bank->SetName(String(row.pName));
        EXPECT_FALSE(bank->Load()) << row.pName;
        // A refused bank stays empty: the two readable entries must not be kept.
        EXPECT_EQ(bank->GetSounds().GetCount(), 0u);
        EXPECT_EQ(CountWarnings(std::string("Sound bank '") + row.pName + "' : " + std::to_string(row.iCount) +
                                " entries do not fit in the file"),
                  1u);
        bank->Release();
    }
}

// Times the load of two banks whose sizes differ eightfold, then checks content and reference
// counts after the repeated loads.
TEST_F(SoundResources, ABankLoadsInTimeGrowingLinearlyAndALaterEntryOfAnIDWins)
{
    const std::string click = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    WriteSound("A", click);
    WriteSound("B", click);
    // Ids in descending order, the worst order for inserting each at its sorted place,
    // then id 1 once more with another sound.
    const uint32_t sizes[2] = {10000, 80000};
    SoundBank* banks[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        std::vector<std::pair<uint32_t, std::string>> entries;
        // Runs from id 2n down to 2, even ids only. Id 2 is the one entry that names "B".
        for (uint32_t i = n; i >= 1; --i)
            entries.emplace_back(2 * i, i == 1 ? "B" : "A");
        // Repeats id 2 with "A", so the file has n + 1 entries but only n distinct ids.
        entries.emplace_back(2, "A");
        const std::string name = "Long" + std::to_string(k);
        WriteBank(name, 2, entries, n + 1);
        ASSERT_TRUE(SoundBank::Create(&banks[k]));
        banks[k]->SetName(String(name.c_str()));
    }
    const auto secondsToLoad = [&](int k) {
        // The loading thread's own time: the sound device's mixer thread runs beside it.
        return Quarrion::Tests::ShortestThreadSeconds([&] { ASSERT_TRUE(banks[k]->Load()); });
    };
    // Eight times the entries should take about 8 times as long if loading is linear and about 64
    // times if it is quadratic; the bound of 24 lies between the two.
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.0, secondsToLoad);
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 10000 to 80000 entries: " << times.fFirst << " s, " << times.fSecond << " s";
    // Loaded again and again, each bank holds its entries once.
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        SoundBank* bank = banks[k];
        const std::vector<uint32_t> ids = Ids(*bank);
        ASSERT_EQ(ids.size(), n);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(ids[i], 2 * (i + 1));
        // The largest id is 2n, so the limit is 20001 for the first bank and 160001 for the
        // second.
        EXPECT_EQ(bank->GetSoundIDLimit(), 2 * n + 1);
        // Id 4 was only ever given "A", so equal names show that the later entry for id 2 replaced
        // "B".
        EXPECT_STREQ(bank->GetSound(2)->GetName().GetBuffer(), bank->GetSound(4)->GetName().GetBuffer());
        EXPECT_FALSE(bank->HasBeenModified());
        // One reference per entry: releasing the bank gives every one back.
        SNDSound* a = bank->GetSound(4);
        const uint32_t references = a->GetRefCount();
        // Keeps the sound alive past the bank's release, so its count can still be read.
        a->AddRef();
        bank->Release();
        // Every one of the n ids ends up holding "A", so the release takes n references away,
        // while the one added above remains.
        EXPECT_EQ(a->GetRefCount(), references + 1 - n);
        a->Release();
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
