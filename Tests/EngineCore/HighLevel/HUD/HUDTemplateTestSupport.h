#pragma once

// A started kernel whose work path is a fresh folder, the Python writer and reader of
// HUD template files beside these tests, and named resources for templates to refer
// to.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class HUDTemplateFileSupport
{
public:
    explicit HUDTemplateFileSupport(Kernel& kernel) : rKernel(kernel) {}

    void Start()
    {
        rKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        std::filesystem::create_directories(oFolder.Join("Resources/HUD"));
    }
    // Before the kernel stops: templates first, then the resources they referred to.
    void Stop()
    {
        for (auto it = aKept.rbegin(); it != aKept.rend(); ++it)
            (*it)->Release();
        aKept.clear();
        rKernel.SetWorkPath(String());
    }

    static std::string Script()
    {
        return std::string(QUARRION_SOURCE_DIR) + "/Tests/EngineCore/HighLevel/HUD/HUDTemplateFile.py";
    }
    std::string FilePath(const std::string& name) const { return oFolder.Join("Resources/HUD/" + name + ".hud"); }

    // The template the JSON describes, written by the Python writer as name.hud.
    bool Write(const std::string& name, const std::string& json)
    {
        const std::string description = oFolder.WriteFile("description.json", json);
        return Quarrion::Tests::RunCommand("/usr/bin/python3 '" + Script() + "' write '" + description + "' '" +
                                           FilePath(name) + "'")
            .has_value();
    }
    // What the Python reader finds comparing name.hud with the JSON: "OK" or the
    // differences.
    std::string Check(const std::string& name, const std::string& json)
    {
        const std::string description = oFolder.WriteFile("expected.json", json);
        std::optional<std::string> output = Quarrion::Tests::RunCommand(
            "/usr/bin/python3 '" + Script() + "' check '" + FilePath(name) + "' '" + description + "'");
        return output ? Quarrion::Tests::TrimLineEnd(*output) : "the reader failed";
    }
    std::string Bytes(const std::string& name) const { return Quarrion::Tests::ReadWholeFile(FilePath(name)); }

    // A template of the name, made (not loaded) and released at the end.
    HUDTemplate* New(const char* name)
    {
        HUDTemplate* hudTemplate = nullptr;
        EXPECT_TRUE(HUDTemplate::Create(&hudTemplate));
        hudTemplate->SetName(String(name));
        aKept.push_back(hudTemplate);
        return hudTemplate;
    }
    // The same, loaded from its file.
    HUDTemplate* Load(const char* name)
    {
        HUDTemplate* hudTemplate = New(name);
        EXPECT_TRUE(hudTemplate->Load());
        return hudTemplate;
    }
    // An empty resource registered under the name, for templates to find.
    template <typename T = Resource>
    T* Register(Resource::Type type, const char* name)
    {
        Resource* resource = rKernel.GetResourceFactory()->CreatePersistantResource(type, String(name));
        EXPECT_NE(resource, nullptr) << name;
        if (resource)
            aKept.insert(aKept.begin(), resource);
        return static_cast<T*>(resource);
    }

    Quarrion::Tests::TemporaryFolder oFolder;

private:
    Kernel& rKernel;
    std::vector<Resource*> aKept;
};

// The description of one component, found by name; null when absent.
inline const HUDTemplate::ElementDesc* FindHUDTemplateElement(const HUDTemplate& hudTemplate, const char* name)
{
    HUDTemplate::ElementDesc* const* desc = hudTemplate.GetElements().Get(String(name));
    return desc ? *desc : nullptr;
}

// The names of a table, in its order.
template <typename T>
std::vector<std::string> HUDTemplateNames(const StringHashTable<T*>& table)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        names.push_back(table.GetKeyAt(i)->GetBuffer());
    return names;
}

} // namespace Quarrion::EngineCore::Tests
