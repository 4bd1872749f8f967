// The file manager's worker thread: preloads, queued writes and streamed files, each
// checked through what the main thread sees of them.
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "FileManagerFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
using FileManagerPreload = FileManagerTest;
using FileManagerWrites = FileManagerTest;

// Long enough for the worker to run many passes when it has something to do.
void LetTheWorkerRun()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

String Path(const std::string& path)
{
    return String(path.c_str());
}

// Fills a write entry and hands it to the worker.
void Fill(FileManager::FileEntry* entry, const std::string& content)
{
    entry->oData.AddData(static_cast<uint32_t>(content.size()), content.data());
    entry->SetReady(true);
}
}

// ---------------------------------------------------------------------------------
// Preloading

TEST_F(FileManagerPreload, AFileOnDiskEndsUpInThePrecache)
{
    const std::string content = RandomBytes(600000, 1);
    const std::string path = oFolder.WriteFile("Textures/a.dds", content);
    ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    EXPECT_TRUE(pManager->IsFilePreloading(Path(path)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    EXPECT_TRUE(Precached(path) == content);
    // Asked twice, read once: nothing more is waiting.
    LetTheWorkerRun();
    pManager->Update();
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 1u);
}

TEST_F(FileManagerPreload, The65thRequestIsRefusedAndEachUpdateCollectsOne)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(pManager->PreloadFile(Path(oFolder.WriteFile("f" + std::to_string(i), std::to_string(i)))));
    EXPECT_FALSE(pManager->PreloadFile(Path(oFolder.Join("one too many"))));
    EXPECT_TRUE(pManager->PreloadFile(Path(oFolder.Join("f7"))));

    // Nothing leaves the ring before Update has taken its result.
    LetTheWorkerRun();
    EXPECT_TRUE(pManager->IsFilePreloading(Path(oFolder.Join("f0"))));
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), 0u);
    // However long the worker has had, one Update takes one result.
    ASSERT_TRUE(UpdateUntil([&] {
        const uint32_t before = pManager->GetPrecacheEntryCount();
        pManager->Update();
        EXPECT_LE(pManager->GetPrecacheEntryCount(), before + 1);
        return pManager->GetPrecacheEntryCount() == 64;
    }));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Precached(oFolder.Join("f" + std::to_string(i))), std::to_string(i));
    EXPECT_FALSE(pManager->IsFilePreloading(Path(oFolder.Join("f63"))));
}

TEST_F(FileManagerPreload, AFileTooLargeOrMissingLeavesAnEntryWithoutData)
{
    const std::string large = oFolder.WriteFile("large.bin", std::string(5 * 1024 * 1024, 'x'));
    const std::string missing = oFolder.Join("missing.bin");
    ASSERT_TRUE(pManager->PreloadFile(Path(large)));
    ASSERT_TRUE(pManager->PreloadFile(Path(missing)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(missing)); }));
    for (const std::string& path : {large, missing})
    {
        FileManager::FileEntry* entry = pManager->GetPreloadedFile(Path(path));
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_FALSE(entry->IsReady()) << path;
        EXPECT_FALSE(Precached(path)) << path;
    }
    EXPECT_EQ(pManager->GetPrecacheFreeSize(), FileManager::kPrecacheBudget);
}

TEST_F(FileManagerPreload, TheDiskComesBeforeThePacksThenTheNewestPackServes)
{
    const std::string onDisk = oFolder.WriteFile("Cache/P/Music/a.bin", "a from disk");
    FixturePack older;
    older.AddCompressed(onDisk, "a from the older pack");
    older.AddCompressed("Music/b.bin", "b from the older pack");
    older.AddCompressed("Music/c.bin", "c from the older pack");
    ASSERT_TRUE(AddPack(older, "older.zqk"));
    FixturePack named;
    named.AddCompressed("Music/b.bin", "b from the named pack");
    ASSERT_TRUE(AddPack(named, "named.zqk", "Cache/P"));

    // A named pack is asked with the text after its name; the cut holds for the
    // older packs.
    const std::string b = oFolder.Join("Cache/P/Music/b.bin");
    const std::string c = oFolder.Join("Cache/P/Music/c.bin");
    for (const std::string& path : {onDisk, b, c})
        ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(c)); }));
    EXPECT_EQ(Precached(onDisk), "a from disk");
    EXPECT_EQ(Precached(b), "b from the named pack");
    EXPECT_EQ(Precached(c), "c from the older pack");
}

TEST_F(FileManagerPreload, APreloadWaitsForAPendingWriteOfTheSameFile)
{
    const std::string path = oFolder.WriteFile("save.dat", "old content");
    ASSERT_TRUE(pManager->PrewriteFile(Path(path)));
    ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    LetTheWorkerRun();
    pManager->Update();
    EXPECT_TRUE(pManager->IsFilePreloading(Path(path)));
    EXPECT_EQ(pManager->GetPreloadedFile(Path(path)), nullptr);

    Fill(pManager->GetPrewroteFile(Path(path)), "new content");
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    EXPECT_FALSE(pManager->IsFilePrewriting(Path(path)));
    EXPECT_EQ(Precached(path), "new content");
}

// ---------------------------------------------------------------------------------
// Queued writes

TEST_F(FileManagerWrites, AnEntryNotReadyHoldsBackTheOnesBehindItThenOneIsWrittenPerUpdate)
{
    const std::string first = oFolder.Join("first.dat");
    const std::string second = oFolder.Join("second.dat");
    ASSERT_TRUE(pManager->PrewriteFile(Path(first)));
    ASSERT_TRUE(pManager->PrewriteFile(Path(second)));
    ASSERT_TRUE(pManager->PrewriteFile(Path(first)));
    FileManager::FileEntry* entry = pManager->GetPrewroteFile(Path(first));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->bCallerOwned, 0);

    Fill(pManager->GetPrewroteFile(Path(second)), "second");
    LetTheWorkerRun();
    pManager->Update();
    EXPECT_FALSE(std::filesystem::exists(second));

    Fill(entry, "first");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(first); }, false));
    // The next write waits until Update has taken the first one off the queue.
    LetTheWorkerRun();
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(pManager->IsFilePrewriting(Path(first)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePrewriting(Path(second)); }));
    EXPECT_EQ(ReadWholeFile(first), "first");
    EXPECT_EQ(ReadWholeFile(second), "second");
    EXPECT_EQ(pManager->GetPrewroteFile(Path(first)), nullptr);
}

TEST_F(FileManagerWrites, ACallerOwnedEntryAppendsOrReplacesAndComesBack)
{
    const std::string path = oFolder.WriteFile("log.txt", "start;");
    FileManager::FileEntry entry;
    entry.sName = Path(path);
    EXPECT_FALSE(pManager->AddPrewriteFile(&entry));
    entry.bCallerOwned = 1;

    struct Step
    {
        uint32_t bAppend;
        const char* pData;
        const char* pExpected;
    };
    for (const Step& step : {Step{1, "one;", "start;one;"}, Step{1, "two;", "start;one;two;"}, Step{0, "new", "new"}})
    {
        entry.oData.SetDataSize(0);
        entry.bAppend = step.bAppend;
        entry.bInvalid = 1;
        Fill(&entry, step.pData);
        ASSERT_TRUE(pManager->AddPrewriteFile(&entry));
        EXPECT_EQ(entry.bInvalid, 0);
        EXPECT_TRUE(pManager->IsFilePrewriting(Path(path)));
        ASSERT_TRUE(UpdateUntil([&] { return entry.bInvalid != 0; }));
        EXPECT_FALSE(pManager->IsFilePrewriting(Path(path)));
        EXPECT_EQ(entry.bWriteFailed, 0);
        EXPECT_EQ(ReadWholeFile(path), step.pExpected);
    }
}

TEST_F(FileManagerWrites, AWriteThatCannotBeMadeIsLoggedAndMarkedFailed)
{
    // Below a plain file there can be no folder, whoever runs the test.
    const std::string blocker = oFolder.WriteFile("plain", "x");
    const std::string target = blocker + "/save.dat";
    LogCapture log;

    FileManager::FileEntry entry;
    entry.sName = Path(target);
    entry.bCallerOwned = 1;
    Fill(&entry, "lost?");
    ASSERT_TRUE(pManager->AddPrewriteFile(&entry));
    ASSERT_TRUE(UpdateUntil([&] { return entry.bInvalid != 0; }));
    EXPECT_EQ(entry.bWriteFailed, 1);

    // A manager-owned entry fails the same way and is still released.
    ASSERT_TRUE(pManager->PrewriteFile(Path(target)));
    Fill(pManager->GetPrewroteFile(Path(target)), "lost too");
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePrewriting(Path(target)); }));

    int reports = 0;
    for (const LogCapture::Entry& warning : log.Warnings())
        reports += warning.iCategory == 3 && warning.sText == "Could not write file '" + target + "'";
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(ReadWholeFile(blocker), "x");
}

TEST_F(FileManagerWrites, QueuedWritesNotMadeBeforeShutdownAreDropped)
{
    const std::string path = oFolder.Join("never.dat");
    ASSERT_TRUE(pManager->PrewriteFile(Path(path)));
    FileManager::FileEntry owned;
    owned.sName = Path(path);
    owned.bCallerOwned = 1;
    ASSERT_TRUE(pManager->AddPrewriteFile(&owned));
    // The manager-owned entry is freed, the caller's left alone (the allocation
    // balance of the test program checks the first).
    Kernel::GetInstance()->Shutdown();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(owned.bInvalid, 0);
}

TEST_F(FileManagerWrites, AnEntryHandedToTheWorkerIsNeverGivenBackForMoreData)
{
    // Once marked ready the entry is the worker's, which may be writing it: asking for
    // the path again queues a new entry instead of handing back the one being written,
    // whose buffer an append would move under the write.
    const std::string path = oFolder.Join("twice.dat");
    ASSERT_TRUE(pManager->PrewriteFile(Path(path)));
    FileManager::FileEntry* first = pManager->GetPrewroteFile(Path(path));
    ASSERT_NE(first, nullptr);
    Fill(first, RandomBytes(1 << 20, 3));
    ASSERT_TRUE(pManager->PrewriteFile(Path(path)));
    FileManager::FileEntry* second = pManager->GetPrewroteFile(Path(path));
    ASSERT_NE(second, first);
    Fill(second, "second");
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePrewriting(Path(path)); }));
    EXPECT_EQ(ReadWholeFile(path), "second");
}

// ---------------------------------------------------------------------------------
// State the worker shares with the main thread

TEST_F(FileManagerPreload, APackRenamedWhileTheWorkerReadsItServesUnderEitherName)
{
    FixturePack fixture;
    fixture.AddCompressed("Music/a.bin", "a from the pack");
    PakFile* pak = AddPack(fixture, "named.zqk", "Cache/P");
    ASSERT_NE(pak, nullptr);
    // The worker reads the pack's name for every preload; the main thread renames it
    // meanwhile, under the pack list's locks.
    for (int round = 0; round < 20; ++round)
    {
        const char* name = round % 2 ? "Cache/Q" : "Cache/P";
        const std::string path = oFolder.Join(std::string(name) + "/Music/a.bin");
        ASSERT_TRUE(pManager->PreloadFile(Path(path)));
        for (int i = 0; i < 50; ++i)
            pak->SetName(String(i % 2 ? "Cache/Q" : "Cache/P"));
        ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    }
    // Once the name stays put, the pack serves under it.
    pak->SetName(String("Cache/Q"));
    const std::string path = oFolder.Join("Cache/Q/Music/a.bin");
    ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    EXPECT_EQ(Precached(path), "a from the pack");
}

TEST_F(FileManagerPreload, TheWorkPathChangesWhileTheWorkerLooksUpPackEntries)
{
    FixturePack fixture;
    fixture.AddCompressed("Music/a.bin", "a from the pack");
    ASSERT_NE(AddPack(fixture, "plain.zqk"), nullptr);
    // Packs strip the work path from the names they are asked for, on the worker too.
    const std::string work = oFolder.Join("Work") + "/";
    const std::string path = work + "Music/a.bin";
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE(pManager->PreloadFile(Path(path)));
        for (int i = 0; i < 50; ++i)
            Kernel::GetInstance()->SetWorkPath(Path(i % 2 ? oFolder.Join("Other") + "/" : work));
        ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    }
    // Once the work path stays put, the entry is found below it.
    Kernel::GetInstance()->SetWorkPath(Path(work));
    ASSERT_TRUE(pManager->PreloadFile(Path(path)));
    ASSERT_TRUE(UpdateUntil([&] { return !pManager->IsFilePreloading(Path(path)); }));
    EXPECT_EQ(Precached(path), "a from the pack");
}
