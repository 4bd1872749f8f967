#pragma once

// The started kernel (player mode), its device on the test window and a work folder of
// the test's own, for tests of texture resources and their files. Resources handed to
// Keep are released at the end of the test.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class GFXTextureKernelFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        // Files are saved into folders that exist.
        for (const char* folder : {"Textures", "TextureClips", "TextureCubes", "RenderMaps"})
            std::filesystem::create_directories(oFolder.Join(std::string("Resources/") + folder));
        ASSERT_TRUE(StartDevice());
    }
    void TearDown() override
    {
        ReleaseKept();
        oKernel.SetWorkPath(String());
        KernelFixture::TearDown();
    }
    // The open device's record, changed by tests to stand for other devices.
    GFXDevice::Caps& Caps() { return const_cast<GFXDevice::Caps&>(oKernel.GetGFXDevice()->GetCaps()); }
    template <typename T>
    T* Keep(T* resource)
    {
        EXPECT_NE(resource, nullptr);
        if (resource)
            aResources.push_back(resource);
        return resource;
    }

    // The pack written into the work folder and served by the file manager under the
    // work folder's name, so that its "Resources/..." files are read in place of the
    // folder's own.
    bool AddWorkFolderPack(const Quarrion::Tests::FixturePack& fixture)
    {
        const std::string path = oFolder.WriteFile("game.zqk", fixture.Build());
        PakFile* pak = nullptr;
        if (!Memory::Alloc(pak, true, __FILE__, __LINE__, kMemoryCategoryDefault))
            return false;
        if (!pak->LoadPakFile(String(path.c_str()), false, nullptr, String(), 0))
        {
            Memory::Free(pak, true);
            return false;
        }
        pak->SetUsePakSystem(true);
        // A named pack serves the files below "<name>/": the work folder's.
        pak->SetName(String(std::filesystem::path(oFolder.GetPath()).filename().c_str()));
        oKernel.GetFileManager()->AddPakFile(pak);
        return true;
    }

    // Before the kernel stops: its factory would release the temporary ones itself.
    void ReleaseKept()
    {
        for (Resource* resource : aResources)
            resource->Release();
        aResources.clear();
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    std::vector<Resource*> aResources;
};

} // namespace Quarrion::EngineCore::Tests
