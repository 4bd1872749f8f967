#pragma once

// A host for the kernel's cache services in tests: files that the engine creates in
// the cache land in a temporary folder under their cache names. Installed for the
// life of the object.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Quarrion::Tests
{

class FakeCacheHost
{
public:
    explicit FakeCacheHost(EngineCore::Kernel& kernel) : oKernel(kernel)
    {
        oKernel.SetCacheCreateFileCallback(&FakeCacheHost::CreateFile, this);
    }
    ~FakeCacheHost() { oKernel.SetCacheCreateFileCallback(nullptr, nullptr); }
    FakeCacheHost(const FakeCacheHost&) = delete;
    FakeCacheHost& operator=(const FakeCacheHost&) = delete;

    // The cache names created so far, in order.
    const std::vector<std::string>& GetCreatedNames() const { return aCreated; }
    // Where a cache name's file is stored.
    std::string GetPath(const std::string& cacheName) const { return oFolder.Join(cacheName); }

private:
    static bool CreateFile(const EngineCore::String& name, const EngineCore::Buffer& contents, void* userData)
    {
        FakeCacheHost& host = *static_cast<FakeCacheHost*>(userData);
        const std::filesystem::path path = host.oFolder.GetPath() / name.GetBuffer();
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.GetData()), contents.GetDataSize());
        host.aCreated.emplace_back(name.GetBuffer());
        return static_cast<bool>(out);
    }

    EngineCore::Kernel& oKernel;
    TemporaryFolder oFolder;
    std::vector<std::string> aCreated;
};

} // namespace Quarrion::Tests
