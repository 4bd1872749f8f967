#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// A resource class for the factory's tests: its file is the common header (version up
// to kMaxVersion) followed by one String, its text. It can be saved, duplicated
// (written again under another name) and told to keep its load pending. Every
// instance made, loaded and destroyed is counted in a shared journal.
class FakeFileResource : public Resource
{
public:
    static constexpr unsigned char kMaxVersion = 5;

    struct Journal
    {
        uint32_t iCreated = 0;
        uint32_t iLoads = 0;
        std::vector<std::string> aDestroyed;
        // Loads fail while set (after reading the file).
        bool bFailLoads = false;
        // Creation fails while set, as when memory runs out.
        bool bFailCreation = false;
        unsigned char iLastVersion = 0;
    };

    static Journal& GetJournal()
    {
        static Journal journal;
        return journal;
    }

    // The factory's create function for type T.
    template <Resource::Type T>
    static bool Create(Resource*& resource)
    {
        if (GetJournal().bFailCreation)
            return false;
        resource = new FakeFileResource(T);
        return resource != nullptr;
    }

    // Installs Create for each of the types on the kernel's factory.
    template <Resource::Type... Types>
    static void InstallOn(ResourceFactory& factory)
    {
        (factory.SetCreateFunction(Types, &Create<Types>), ...);
    }

    explicit FakeFileResource(Type type)
        : Resource(type)
    {
        AddFlags(kFlagSaveable);
        ++GetJournal().iCreated;
    }

    const String& GetText() const { return sText; }
    void SetText(const char* text)
    {
        sText = text;
        AddFlags(kFlagModified);
    }

    bool Load() override
    {
        ++GetJournal().iLoads;
        File file;
        unsigned char version = 0;
        if (!OpenForLoadAndCheckHeader(file, version, kMaxVersion))
            return false;
        GetJournal().iLastVersion = version;
        file >> sText;
        file.Close();
        return !GetJournal().bFailLoads;
    }
    bool Reload() override { return Load(); }
    bool Save() override
    {
        File file;
        if (!OpenForSaveAndSaveHeader(file, kMaxVersion))
            return false;
        file << sText;
        if (!file.Close())
            return false;
        RemoveFlags(kFlagModified);
        return true;
    }
    // Writes the file of a copy named name (made and dropped here, never registered).
    bool Duplicate(const String& name) const override
    {
        auto* copy = new FakeFileResource(GetType());
        copy->SetName(name);
        copy->sText = sText;
        bool saved = copy->Save();
        copy->Release();
        return saved;
    }

private:
    ~FakeFileResource() override { GetJournal().aDestroyed.push_back(GetName().GetBuffer()); }

    String sText;
};

} // namespace Quarrion::EngineCore::Tests
