#pragma once

// A host's download cache for tests: installs every cache service of the kernel and
// File's open hook, keeps the files in a temporary folder under their cache names,
// records what the engine asks of it, and answers the statuses the test sets. Files it
// serves through File are read from the folder at each open, so a test can change one
// between two reads. Installed for the life of the object.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Quarrion::Tests
{

class FakeDownloadCache
{
public:
    struct Fetch
    {
        std::string sName;
        std::string sURI;
        std::string sExtra;
        bool bStreamed;
    };

    explicit FakeDownloadCache(EngineCore::Kernel& kernel) : oKernel(kernel)
    {
        oKernel.SetCacheAddFileCallback(&AddFile, this);
        oKernel.SetCacheGetFileStatusCallback(&GetStatus, this);
        oKernel.SetCacheGetFileSendStatusCallback(&GetSendStatus, this);
        oKernel.SetCacheCreateFileCallback(&CreateFile, this);
        oKernel.SetCacheDeleteFileCallback(&DeleteFile, this);
        oKernel.SetCacheSendFileCallback(&SendFile, this);
        oKernel.SetCacheClearCallback(&Clear, this);
        EngineCore::File::SetOpenCacheFileCallback(&OpenFile, this);
    }
    ~FakeDownloadCache()
    {
        oKernel.SetCacheAddFileCallback(nullptr, nullptr);
        oKernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        oKernel.SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        oKernel.SetCacheCreateFileCallback(nullptr, nullptr);
        oKernel.SetCacheDeleteFileCallback(nullptr, nullptr);
        oKernel.SetCacheSendFileCallback(nullptr, nullptr);
        oKernel.SetCacheClearCallback(nullptr, nullptr);
        EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    }
    FakeDownloadCache(const FakeDownloadCache&) = delete;
    FakeDownloadCache& operator=(const FakeDownloadCache&) = delete;

    // The status answered for a cache name (-1 until set).
    void SetStatus(const std::string& name, float status) { hStatus[name] = status; }
    void SetSendStatus(const std::string& name, float status) { hSendStatus[name] = status; }
    // The file's contents, as a download would leave them.
    void WriteFile(const std::string& name, const std::string& contents) { oFolder.WriteFile(name, contents); }
    bool HasFile(const std::string& name) const { return std::filesystem::exists(oFolder.GetPath() / name); }
    std::string ReadFile(const std::string& name) const { return ReadWholeFile(oFolder.Join(name)); }
    // What the engine asked for, in order.
    const std::vector<Fetch>& GetFetches() const { return aFetches; }
    const std::vector<std::string>& GetCreated() const { return aCreated; }
    const std::vector<std::pair<std::string, std::string>>& GetSent() const { return aSent; }
    const std::vector<std::string>& GetDeleted() const { return aDeleted; }
    int GetClearCount() const { return iClears; }
    // Opens of cached files through File.
    int GetOpenCount() const { return iOpens; }

private:
    static FakeDownloadCache& Self(void* userData) { return *static_cast<FakeDownloadCache*>(userData); }
    static float Find(const std::map<std::string, float>& statuses, const EngineCore::String& name)
    {
        auto found = statuses.find(name.GetBuffer());
        return found == statuses.end() ? -1.0f : found->second;
    }

    static void AddFile(const EngineCore::String& name, const EngineCore::String& uri, const EngineCore::String& extra,
                        bool streamed, void* userData)
    {
        Self(userData).aFetches.push_back({name.GetBuffer(), uri.GetBuffer(), extra.GetBuffer(), streamed});
    }
    static float GetStatus(const EngineCore::String& name, void* userData)
    {
        return Find(Self(userData).hStatus, name);
    }
    static float GetSendStatus(const EngineCore::String& name, void* userData)
    {
        return Find(Self(userData).hSendStatus, name);
    }
    static bool CreateFile(const EngineCore::String& name, const EngineCore::Buffer& contents, void* userData)
    {
        FakeDownloadCache& self = Self(userData);
        self.aCreated.emplace_back(name.GetBuffer());
        self.oFolder.WriteFile(name.GetBuffer(),
                               std::string(reinterpret_cast<const char*>(contents.GetData()), contents.GetDataSize()));
        return true;
    }
    static bool DeleteFile(const EngineCore::String& name, void* userData)
    {
        Self(userData).aDeleted.emplace_back(name.GetBuffer());
        return true;
    }
    static bool SendFile(const EngineCore::String& name, const EngineCore::String& url, void* userData)
    {
        Self(userData).aSent.emplace_back(name.GetBuffer(), url.GetBuffer());
        return true;
    }
    static void Clear(void* userData) { ++Self(userData).iClears; }
    // Fills the image itself with the file's bytes, complete.
    static bool OpenFile(EngineCore::String& path, EngineCore::Buffer* image, float* progress, uint32_t& streamOffset,
                         uint32_t& sourceSize, void* owner)
    {
        FakeDownloadCache& self = Self(owner);
        if (!self.HasFile(path.GetBuffer()))
            return false;
        const std::string bytes = self.ReadFile(path.GetBuffer());
        ++self.iOpens;
        image->SetDataSize(0);
        image->AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        *progress = 1.0f;
        streamOffset = 0;
        sourceSize = static_cast<uint32_t>(bytes.size());
        return true;
    }

    EngineCore::Kernel& oKernel;
    TemporaryFolder oFolder;
    std::map<std::string, float> hStatus;
    std::map<std::string, float> hSendStatus;
    std::vector<Fetch> aFetches;
    std::vector<std::string> aCreated;
    std::vector<std::pair<std::string, std::string>> aSent;
    std::vector<std::string> aDeleted;
    int iClears = 0;
    int iOpens = 0;
};

} // namespace Quarrion::Tests
