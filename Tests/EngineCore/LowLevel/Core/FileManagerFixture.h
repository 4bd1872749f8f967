#pragma once

// The file manager as the engine runs it: the kernel started in player mode (its file
// manager and worker thread live from Init to Shutdown), a temporary folder as the
// work path, and helpers to open packs into the manager, wait for the worker and read
// what it produced.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace Quarrion::Tests
{

inline std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 4)
    {
        const uint32_t word = random();
        for (size_t j = 0; j < 4 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

class FileManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EngineCore::Kernel::GetInstance()->Init(EngineCore::Kernel::kModePlayer));
        pManager = EngineCore::Kernel::GetInstance()->GetFileManager();
        ASSERT_NE(pManager, nullptr);
    }
    void TearDown() override
    {
        EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
        // Stops the worker and destroys every pack still listed.
        EngineCore::Kernel::GetInstance()->Shutdown();
    }

    // Writes the fixture as a pack file, opens it, gives it the name (empty: a pack
    // that serves paths as they are) and lists it in the manager, which owns it then.
    EngineCore::PakFile* AddPack(const FixturePack& fixture, const std::string& fileName, const std::string& name = "")
    {
        const std::string path = oFolder.WriteFile(fileName, fixture.Build());
        EngineCore::PakFile* pak = nullptr;
        if (!EngineCore::Memory::Alloc(pak, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
            return nullptr;
        if (!pak->LoadPakFile(EngineCore::String(path.c_str()), false, nullptr, EngineCore::String(), 0))
        {
            ADD_FAILURE() << "the pack " << path << " does not load";
            EngineCore::Memory::Free(pak, true);
            return nullptr;
        }
        pak->SetUsePakSystem(true);
        pak->SetName(EngineCore::String(name.c_str()));
        pManager->AddPakFile(pak);
        return pak;
    }

    // Waits until done() holds, calling Update between tests (as the kernel does every
    // frame) when update is true; false after two minutes, a bound for a hung worker
    // only (a loaded machine under ThreadSanitizer is slow).
    template <typename Done>
    bool WaitUntil(Done done, bool update)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            if (update)
                pManager->Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    template <typename Done>
    bool UpdateUntil(Done done)
    {
        return WaitUntil(done, true);
    }

    // The precache's bytes for path, or nullopt when it serves none.
    std::optional<std::string> Precached(const std::string& path)
    {
        EngineCore::String name(path.c_str());
        EngineCore::Buffer out;
        if (!pManager->OpenFileInPrecache(name, &out, 0, 0))
            return std::nullopt;
        return BufferText(out);
    }

    TemporaryFolder oFolder;
    EngineCore::FileManager* pManager = nullptr;
};

} // namespace Quarrion::Tests
