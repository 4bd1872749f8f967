/*
 * Pins down how the file manager answers a path: from the precache first, then the packs from
 * newest to oldest, then the disk. One fixture loads through File or asks the packs directly and
 * also checks the pack name handed back; the other pushes entries into the precache and watches
 * its count and free size. The manager belongs to the kernel, which each test starts and shuts
 * down, so a test begins with no packs and the whole budget. Adding a pack empties the precache,
 * so a test that needs both must add its packs before it pushes entries.
 */
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "FileManagerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
// Load goes through the whole lookup order, while Open asks the packs alone, so a test can tell
// which pack answered and with which name.
class FileManagerPacks : public FileManagerTest
{
protected:
    // What File::OpenForLoad reads for path, the way every loader of the engine asks.
    std::string Load(const std::string& path)
    {
        // The file lives only for this call, so its bytes are copied into the returned string
        // before it goes. A failed open gives the marker text instead of an empty string, which
        // keeps a missing file apart from an empty one.
        File file;
        if (!file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false))
            return "<none>";
        // The explicit size keeps zero bytes inside the content, where a conversion from a plain
        // char pointer would stop at the first one.
        return std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize());
    }

    // One pack lookup: the text read and the name the pack was asked with, or nullopt.
    struct Found
    {
        std::string sContent;
        // The name as the lookup left it: a named pack cuts its own name off the front, so this
        // can be shorter than the path passed in.
        std::string sPath;
        // The marker text when the pack that answered has no name.
        std::string sPackName;
    };
    std::optional<Found> Open(const std::string& path)
    {
        String name(path.c_str());
        Buffer out;
        uint32_t size = 0;
        char* packName = nullptr;
        // The name goes in and comes out through the same string, so it must be a local copy that
        // the lookup may shorten.
        if (!pManager->OpenFileInPackFile(name, &out, size, &packName, 0, 0))
        {
            // A failed lookup must leave the pointer null, since this path returns without freeing
            // anything.
            EXPECT_EQ(packName, nullptr);
            return std::nullopt;
        }
        Found found{BufferText(out), name.GetBuffer(), packName ? packName : "<none>"};
        if (packName)
        {
            // The name comes as an array that the caller has to free. Its count includes the
            // closing zero: "Cache/P" has 7 characters and takes 8 elements.
            EXPECT_EQ(Memory::GetArrayCount(packName), found.sPackName.size() + 1);
            Memory::FreeArray(packName, false);
        }
        EXPECT_EQ(size, found.sContent.size());
        return found;
    }
};

// Push and Has go straight to the manager's precache, without packs or disk, so evictions and free
// size follow from the pushes alone.
class FileManagerPrecache : public FileManagerTest
{
protected:
    bool Push(const std::string& path, const std::string& content)
    {
        // Even an empty string passes a non-null pointer here, so tests of an entry without bytes
        // call PushEntry themselves with null.
        return pManager->PushEntry(String(path.c_str()), static_cast<uint32_t>(content.size()), content.data());
    }
    // Tells only whether an entry is listed. An invalid entry or one without data counts too, so
    // tests use Precached to see whether it is served.
    bool Has(const std::string& path) { return pManager->GetPreloadedFile(String(path.c_str())) != nullptr; }
};

// The literal sizes below rest on a budget of 64 MiB and a largest file of 4.5 MiB. Changing
// either constant in the manager means working these numbers out again.
constexpr uint32_t kMiB = 1024 * 1024;
}

// ---------------------------------------------------------------------------------
// Packs and the order of lookup

TEST_F(FileManagerPacks, WithoutPacksNothingIsFound)
{
    EXPECT_FALSE(Open("Data/a.txt"));
    EXPECT_EQ(pManager->GetCRCInPackFile(String("Data/a.txt")), 0u);
    EXPECT_EQ(pManager->GetPakFileCount(), 0u);
    // Closing a name that was never opened counts as success.
    EXPECT_TRUE(pManager->CloseFile(String("anything")));
}

TEST_F(FileManagerPacks, FilesAreLookedUpInThePrecacheThenTheNewestPackThenTheDisk)
{
    // Relative paths are resolved against the work path, so the same "Data/a.txt" can name the
    // file on disk and the entry in a pack.
    Kernel::GetInstance()->SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    oFolder.WriteFile("Data/a.txt", "from disk");
    EXPECT_EQ(Load("Data/a.txt"), "from disk");

    FixturePack older;
    older.AddCompressed("Data/a.txt", "from the older pack");
    older.AddCompressed("Data/b.txt", "only in the older pack");
    ASSERT_TRUE(AddPack(older, "older.zqk"));
    // The load above left the disk's text in the precache, which is asked before the packs. The
    // pack's text shows up only because adding a pack emptied the precache.
    EXPECT_EQ(Load("Data/a.txt"), "from the older pack");

    FixturePack newer;
    newer.AddCompressed("Data/a.txt", "from the newer pack");
    ASSERT_TRUE(AddPack(newer, "newer.zqk"));
    EXPECT_EQ(Load("Data/a.txt"), "from the newer pack");
    EXPECT_EQ(Load("Data/b.txt"), "only in the older pack");

    const std::string memory = "from memory";
    // Pushed after the last pack was added, because a later AddPack would drop this entry again.
    ASSERT_TRUE(pManager->PushEntry(String("Data/a.txt"), uint32_t(memory.size()), memory.data()));
    EXPECT_EQ(Load("Data/a.txt"), "from memory");
}

TEST_F(FileManagerPacks, WhatTheDiskGaveIsKeptUntilAPackIsAdded)
{
    const std::string path = oFolder.WriteFile("a.txt", "first");
    EXPECT_EQ(Load(path), "first");
    oFolder.WriteFile("a.txt", "second");
    // Player mode: the first read went into the precache.
    EXPECT_EQ(Load(path), "first");

    FixturePack fixture;
    fixture.AddCompressed("unrelated", "x");
    ASSERT_TRUE(AddPack(fixture, "p.zqk"));
    // Without this flush a file read earlier would go on hiding the same path in a pack added
    // later.
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 0u);
    EXPECT_EQ(Load(path), "second");
}

TEST_F(FileManagerPacks, ANamedPackServesOnlyPathsBelowItsName)
{
    FixturePack plain;
    plain.AddCompressed("Music/a.bin", "plain a");
    // This entry matches the full path as it stands, yet the named pack answers
    // "Cache/P/Music/a.bin" because it is newer and is asked first.
    plain.AddCompressed("Cache/P/Music/a.bin", "plain, full path");
    ASSERT_TRUE(AddPack(plain, "plain.zqk"));
    FixturePack named;
    named.AddCompressed("Music/a.bin", "named a");
    // Only the named pack has this entry, so asking for plain "x.bin" must fail: the named pack is
    // skipped and the other one does not know it.
    named.AddCompressed("x.bin", "named x");
    ASSERT_TRUE(AddPack(named, "named.zqk", "Cache/P"));

    struct Case
    {
        const char* pPath;
        const char* pContent; // null: not found
        const char* pAskedPath;
        const char* pPackName;
    };
    const Case cases[] = {
        // Below the name: the named pack is asked with the rest and names itself.
        {"/root/Cache/P/Music/a.bin", "named a", "Music/a.bin", "Cache/P"},
        {"Cache/P/Music/a.bin", "named a", "Music/a.bin", "Cache/P"},
        // The name appears earlier without its separator: the cut is at "Cache/P/".
        {"Cache/PP/Cache/P/x.bin", "named x", "x.bin", "Cache/P"},
        // Not below the name: the named pack is skipped, the plain pack asked as is.
        {"Music/a.bin", "plain a", "Music/a.bin", "<none>"},
        {"Cache/Px/Music/a.bin", nullptr, nullptr, nullptr},
        {"x.bin", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        std::optional<Found> found = Open(c.pPath);
        if (!c.pContent)
        {
            EXPECT_FALSE(found) << c.pPath;
            continue;
        }
        ASSERT_TRUE(found) << c.pPath;
        EXPECT_EQ(found->sContent, c.pContent) << c.pPath;
        EXPECT_EQ(found->sPath, c.pAskedPath) << c.pPath;
        EXPECT_EQ(found->sPackName, c.pPackName) << c.pPath;
    }
}

TEST_F(FileManagerPacks, TheCutMadeForANamedPackHoldsForTheOlderPacks)
{
    // The older plain pack is asked with the name the newer named pack cut.
    FixturePack plain;
    plain.AddCompressed("Music/b.bin", "plain b");
    ASSERT_TRUE(AddPack(plain, "plain.zqk"));
    FixturePack named;
    named.AddCompressed("Music/a.bin", "named a");
    ASSERT_TRUE(AddPack(named, "named.zqk", "Cache/P"));

    // The named pack is newer, cuts the path to "Music/b.bin" and lacks that entry. The search
    // goes on with the cut name, and since an unnamed pack answers, no pack name is reported.
    std::optional<Found> found = Open("Cache/P/Music/b.bin");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sContent, "plain b");
    EXPECT_EQ(found->sPath, "Music/b.bin");
    EXPECT_EQ(found->sPackName, "<none>");
}

TEST_F(FileManagerPacks, TheNewestPackThatKnowsAPathGivesItsCRC)
{
    FixturePack older;
    older.AddCompressed("a", "older a");
    older.AddCompressed("b", "older b");
    ASSERT_TRUE(AddPack(older, "older.zqk"));
    FixturePack newer;
    newer.AddCompressed("a", "newer a");
    ASSERT_TRUE(AddPack(newer, "newer.zqk"));

    // The CRC covers the entry's stored, compressed bytes, so the expected value is taken from the
    // compressed text. An unknown path gives 0.
    EXPECT_EQ(pManager->GetCRCInPackFile(String("a")), Crc(ZlibCompress("newer a")));
    EXPECT_EQ(File::GetCRC(String("b")), Crc(ZlibCompress("older b")));
    EXPECT_EQ(pManager->GetCRCInPackFile(String("c")), 0u);
}

TEST_F(FileManagerPacks, PacksLeaveTheListByPointerByIndexAndAllAtOnce)
{
    FixturePack fixture;
    fixture.AddCompressed("a", "a");
    PakFile* first = AddPack(fixture, "1.zqk");
    PakFile* second = AddPack(fixture, "2.zqk");
    PakFile* third = AddPack(fixture, "3.zqk");
    ASSERT_TRUE(first && second && third);
    ASSERT_EQ(pManager->GetPakFileCount(), 3u);

    pManager->RemovePakFile(second);
    // Removing a pack that is no longer listed changes nothing.
    pManager->RemovePakFile(second);
    ASSERT_EQ(pManager->GetPakFileCount(), 2u);
    EXPECT_EQ(pManager->GetPakFileAt(0), first);
    EXPECT_EQ(pManager->GetPakFileAt(1), third);
    // Removal by pointer only unlists the pack; it stays alive, and from then on the test has to
    // free it.
    Memory::Free(second, true);

    // An index past the end is ignored: the list holds two packs here.
    pManager->RemovePakFileAt(5);
    EXPECT_EQ(pManager->GetPakFileCount(), 2u);
    pManager->RemovePakFileAt(0);
    ASSERT_EQ(pManager->GetPakFileCount(), 1u);
    EXPECT_EQ(pManager->GetPakFileAt(0), third);
    // Closing a listed pack takes it off the list.
    first->Close();
    Memory::Free(first, true);

    AddPack(fixture, "4.zqk");
    pManager->RemoveAllPakFile(false);
    // With false the call leaves both packs listed, the third and the one just added.
    EXPECT_EQ(pManager->GetPakFileCount(), 2u);
    // Taken before the packs go, so that a drop in live blocks shows they were destroyed and not
    // merely unlisted.
    const uint32_t blocks = Memory::GetAllocCount();
    pManager->RemoveAllPakFile(true);
    EXPECT_EQ(pManager->GetPakFileCount(), 0u);
    // Both packs were destroyed (the balance check of the test program sees that
    // nothing is left behind).
    EXPECT_LT(Memory::GetAllocCount(), blocks);
}

// ---------------------------------------------------------------------------------
// The precache

TEST_F(FileManagerPrecache, KeepsFilesUpToTheSizeLimit)
{
    // The limit is inclusive: a file of exactly this size is kept, one byte more is refused.
    const std::string largest(FileManager::kMaxPrecacheFileSize, 'x');
    EXPECT_TRUE(Push("largest", largest));
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget - FileManager::kMaxPrecacheFileSize);

    const std::string tooLarge(FileManager::kMaxPrecacheFileSize + 1, 'y');
    EXPECT_FALSE(Push("too large", tooLarge));
    EXPECT_FALSE(Has("too large"));
    // The refused push must not evict or charge anything, so the count and the free size stay as
    // they were.
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 1u);
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget - FileManager::kMaxPrecacheFileSize);
    EXPECT_TRUE(Precached("largest") == largest);
}

TEST_F(FileManagerPrecache, The65thFileEvictsTheOldest)
{
    // The 65 short texts come nowhere near the budget, so the limit of 64 entries alone causes the
    // eviction.
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(Push("file" + std::to_string(i), "content " + std::to_string(i)));
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 64u);
    EXPECT_FALSE(Has("file0"));
    EXPECT_EQ(Precached("file1"), "content 1");
    EXPECT_EQ(Precached("file64"), "content 64");
    // Using an entry does not make it younger.
    Precached("file1");
    ASSERT_TRUE(Push("file65", "content 65"));
    EXPECT_FALSE(Has("file1"));
    EXPECT_TRUE(Has("file2"));
}

TEST_F(FileManagerPrecache, AFileThatDoesNotFitTheBudgetEvictsOldestEntriesUntilItDoes)
{
    const std::string four(4 * kMiB, 'f');
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(Push("four" + std::to_string(i), four));
    // Fifteen entries of 4 MiB take 60 of the 64 MiB. Sixteen entries stay well below the count
    // limit, so only size can evict here.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 4 * kMiB);

    const std::string large(FileManager::kMaxPrecacheFileSize, 'l');
    ASSERT_TRUE(Push("large", large));
    EXPECT_FALSE(Has("four0"));
    EXPECT_TRUE(Has("four1"));
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 15u);
    // The new file needs 4.5 MiB and 4 are free. Dropping four0 makes it 8, and 3.5 remain after
    // the push.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 8 * kMiB - FileManager::kMaxPrecacheFileSize);

    // Dropping everything gives the whole budget back.
    while (pManager->PopEntry())
    {
    }
    EXPECT_FALSE(pManager->PopEntry());
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget);
}

TEST_F(FileManagerPrecache, ReplacingAnEntrysDataChargesOnlyTheDifference)
{
    ASSERT_TRUE(Push("a", std::string(kMiB, 'a')));
    ASSERT_TRUE(Push("b", std::string(kMiB, 'b')));
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 62 * kMiB);

    ASSERT_TRUE(Push("a", std::string(3 * kMiB, 'A')));
    // The old 1 MiB is credited before the new 3 MiB are charged: 62 + 1 - 3 = 60.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 60 * kMiB);
    ASSERT_TRUE(Push("a", "tiny"));
    // Shrinking gives bytes back as well: 60 + 3 MiB, less the 4 bytes of "tiny".
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 63 * kMiB - 4);
    EXPECT_EQ(Precached("a"), "tiny");
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 2u);

    while (pManager->PopEntry())
    {
    }
    // Any charge that drifted during the replacements would show here as a budget that does not
    // come back whole.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget);
}

TEST_F(FileManagerPrecache, AGrowingEntryMakesRoomFromTheOldestAndKeepsItsPlace)
{
    const std::string four(4 * kMiB, 'f');
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(Push("four" + std::to_string(i), four));
    ASSERT_TRUE(Push("small", std::string(3 * kMiB, 's')));
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), kMiB);

    // 0.5 MiB more than is free with the old bytes credited: the oldest entry goes.
    const std::string grown(FileManager::kMaxPrecacheFileSize, 'g');
    ASSERT_TRUE(Push("small", grown));
    EXPECT_FALSE(Has("four0"));
    EXPECT_TRUE(Has("four1"));
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 15u);
    // Free are 1 MiB plus the 3 credited, half a MiB short of 4.5. Evicting four0 makes 8, which
    // leaves 3.5.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), 8 * kMiB - FileManager::kMaxPrecacheFileSize);
    EXPECT_TRUE(Precached("small") == grown);
    // It kept its place: the next evictions take four1, four2... before it.
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(Push("more" + std::to_string(i), four));
    // Each of the 13 pushes needs 4 MiB with 3.5 free and so evicts one entry, four1 to four13.
    // That leaves four14 still ahead of this one.
    EXPECT_TRUE(Has("small"));
}

TEST_F(FileManagerPrecache, TheOldestEntryGrowingPastTheBudgetComesBackAsTheNewest)
{
    ASSERT_TRUE(Push("first", "1"));
    const std::string large(FileManager::kMaxPrecacheFileSize, 'l');
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(Push("large" + std::to_string(i), large));
    // Fourteen files of 4.5 MiB take 63 MiB, and the first entry takes one byte more.
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), kMiB - 1);

    ASSERT_TRUE(Push("first", large));
    // Making room starts with the oldest entry, which is the growing one itself, and its single
    // byte is not enough. So large0 goes too, 5.5 MiB are free, and the file is entered anew at
    // the young end.
    EXPECT_FALSE(Has("large0"));
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 14u);
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), kMiB);
    EXPECT_TRUE(Precached("first") == large);
    ASSERT_TRUE(Push("last", large));
    EXPECT_FALSE(Has("large1"));
    // Had it kept its old place, this push would have evicted it instead of large1.
    EXPECT_TRUE(Has("first"));
}

TEST_F(FileManagerPrecache, AnInvalidEntryIsKeptButNotServedUntilItIsPushedAgain)
{
    ASSERT_TRUE(Push("a", "old"));
    pManager->InvalidateEntry(String("a"));
    // Invalidating a name that has no entry is allowed.
    pManager->InvalidateEntry(String("unknown"));
    FileManager::FileEntry* entry = pManager->GetPreloadedFile(String("a"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->bInvalid, 1);
    EXPECT_FALSE(Precached("a"));

    // Pushing no bytes revives the old ones.
    ASSERT_TRUE(pManager->PushEntry(String("a"), 0, nullptr));
    EXPECT_EQ(Precached("a"), "old");
    pManager->InvalidateEntry(String("a"));
    ASSERT_TRUE(Push("a", "new"));
    EXPECT_EQ(Precached("a"), "new");
    // The same entry object is reused through invalidation and both pushes, so the pointer taken
    // earlier still matches.
    EXPECT_EQ(pManager->GetPreloadedFile(String("a")), entry);
}

TEST_F(FileManagerPrecache, AnEntryWithoutDataIsFoundButNotServed)
{
    ASSERT_TRUE(pManager->PushEntry(String("nothing"), 0, nullptr));
    FileManager::FileEntry* entry = pManager->GetPreloadedFile(String("nothing"));
    ASSERT_NE(entry, nullptr);
    // The entry exists but has no bytes to serve, and it costs nothing of the budget.
    EXPECT_FALSE(entry->IsReady());
    EXPECT_FALSE(Precached("nothing"));
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget);
    // Paths compare case-sensitively.
    EXPECT_EQ(pManager->GetPreloadedFile(String("Nothing")), nullptr);
}

TEST_F(FileManagerPrecache, ServesAWindowOfAnEntry)
{
    ASSERT_TRUE(Push("a", "0123456789"));
    struct Case
    {
        uint32_t iOffset;
        uint32_t iLength;
        const char* pExpected; // null: refused
    };
    // A length of 0 means up to the end, and a length past the end is cut, so offset 8 with 100
    // gives the last 2 bytes. An offset equal to the size serves an empty window; one beyond it is
    // refused.
    const Case cases[] = {
        {0, 0, "0123456789"}, {3, 0, "3456789"}, {3, 4, "3456"}, {8, 100, "89"}, {10, 0, ""}, {11, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        String path("a");
        Buffer out;
        // Old bytes in the buffer show both outcomes: a served window replaces them, a refusal
        // leaves them untouched.
        out.AddData(3, "old");
        const bool served = pManager->OpenFileInPrecache(path, &out, c.iOffset, c.iLength);
        if (!c.pExpected)
        {
            EXPECT_FALSE(served) << c.iOffset;
            EXPECT_EQ(BufferText(out), "old");
            continue;
        }
        EXPECT_TRUE(served) << c.iOffset;
        EXPECT_EQ(BufferText(out), c.pExpected) << c.iOffset << " " << c.iLength;
        EXPECT_STREQ(path.GetBuffer(), "a");
    }
}
