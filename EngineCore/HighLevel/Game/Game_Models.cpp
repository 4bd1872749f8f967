// What the game names besides its scenes: the default player's main AI models and main
// object and camera models, the additional resource and object model references with
// their blocks of the game file, and the lists of resources and models kept loaded.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kFirstAdditionalResourcesVersion = 5;
constexpr uint8_t kFirstAdditionalModelsVersion = 7;

// Releases every entry of a list of counted references and empties it.
template <typename T>
void ReleaseAll(Array<T*>& list)
{
    while (list.GetCount() > 0)
    {
        T* item = list[0];
        list.RemoveAt(0, 1);
        if (item)
            item->Release();
    }
}

// The entries a block has listed so far, so that a repeated one is told without a
// search of the whole list: the names as their bytes (the list compares names with
// IsSameText), with the type byte for resources. The first of a repeated entry is kept.
using ListedResources = std::set<std::pair<unsigned char, std::string>>;
using ListedNames = std::set<std::string>;

std::string NameBytes(const String& name)
{
    return std::string(name.GetBuffer(), name.GetLength());
}

// Replaces a counted reference held in a field.
void ReplaceModel(ObjectModel*& field, ObjectModel* model)
{
    if (field == model)
        return;
    if (model)
        model->AddRef();
    if (field)
        field->Release();
    field = model;
}
} // namespace

// ---------------------------------------------------------------------------------
// Main AI models, main object and camera models

bool Game::AddPlayerMainAIModel(AIModel* model)
{
    if (!model)
        return false;
    for (AIModel* listed : aPlayerMainAIModels)
        if (listed == model)
            return false;
    if (aPlayerMainAIModels.Add(model) == Array<AIModel*>::kInvalidIndex)
        return false;
    model->AddRef();
    return true;
}

void Game::RemovePlayerMainAIModelAt(uint32_t index)
{
    if (index >= aPlayerMainAIModels.GetCount())
        return;
    AIModel* model = aPlayerMainAIModels[index];
    aPlayerMainAIModels.RemoveAt(index, 1);
    if (model)
        model->Release();
}

void Game::RemoveAllPlayerMainAIModels()
{
    ReleaseAll(aPlayerMainAIModels);
}

void Game::SetPlayerMainObjectModel(ObjectModel* model)
{
    ReplaceModel(pPlayerMainObjectModel, model);
}

void Game::SetPlayerMainCameraModel(ObjectModel* model)
{
    ReplaceModel(pPlayerMainCameraModel, model);
}

// ---------------------------------------------------------------------------------
// Additional references

void Game::AddAdditionalResourceReference(Resource::Type type, const String& name)
{
    if (!HasAdditionalResourceReference(type, name))
        aAdditionalResourcesReferences.Add(ResourceRef(static_cast<unsigned char>(type), name));
}

void Game::RemoveAdditionalResourceReference(Resource::Type type, const String& name)
{
    ResourceRef wanted(static_cast<unsigned char>(type), name);
    for (uint32_t i = 0; i < aAdditionalResourcesReferences.GetCount(); ++i)
    {
        if (aAdditionalResourcesReferences[i] == wanted)
        {
            aAdditionalResourcesReferences.RemoveAt(i, 1);
            return;
        }
    }
}

void Game::RemoveAdditionalResourceReferenceAt(uint32_t index)
{
    if (index < aAdditionalResourcesReferences.GetCount())
        aAdditionalResourcesReferences.RemoveAt(index, 1);
}

bool Game::HasAdditionalResourceReference(Resource::Type type, const String& name) const
{
    // The list keeps the type as its byte.
    ResourceRef wanted(static_cast<unsigned char>(type), name);
    for (const ResourceRef& reference : aAdditionalResourcesReferences)
        if (reference == wanted)
            return true;
    return false;
}

void Game::AddAdditionalObjectModelReference(const String& name)
{
    if (!HasAdditionalObjectModelReference(name))
        aAdditionalModelsReferences.Add(name);
}

void Game::RemoveAdditionalObjectModelReference(const String& name)
{
    for (uint32_t i = 0; i < aAdditionalModelsReferences.GetCount(); ++i)
    {
        if (aAdditionalModelsReferences[i].IsSameText(name))
        {
            aAdditionalModelsReferences.RemoveAt(i, 1);
            return;
        }
    }
}

void Game::RemoveAdditionalObjectModelReferenceAt(uint32_t index)
{
    if (index < aAdditionalModelsReferences.GetCount())
        aAdditionalModelsReferences.RemoveAt(index, 1);
}

bool Game::HasAdditionalObjectModelReference(const String& name) const
{
    for (const String& listed : aAdditionalModelsReferences)
        if (listed.IsSameText(name))
            return true;
    return false;
}

bool Game::LoadAdditionalResourcesReferences(File& file, uint8_t version)
{
    if (version < kFirstAdditionalResourcesVersion)
        return true;
    uint32_t count = 0;
    file >> count;
    aAdditionalResourcesReferences.RemoveAll(false);
    // A type byte and a String count per entry.
    if (!CheckCount(file, count, 5, "additional resource references"))
        return true;
    // The list starts empty: what AddAdditionalResourceReference would find is what
    // this load has listed.
    ListedResources listed;
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        unsigned char type = 0;
        String name;
        file >> type >> name;
        if (name.IsEmpty())
        {
            Log::Warning(kLogCategoryLoadSave, "Invalid file reference, discarding it");
            continue;
        }
        if (listed.emplace(type, NameBytes(name)).second)
            aAdditionalResourcesReferences.Add(ResourceRef(type, name));
    }
    return true;
}

bool Game::SaveAdditionalResourcesReferences(File& file)
{
    file << aAdditionalResourcesReferences.GetCount();
    for (const ResourceRef& reference : aAdditionalResourcesReferences)
        file << static_cast<unsigned char>(reference.eType) << reference.sName;
    return true;
}

bool Game::LoadAdditionalModelsReferences(File& file, uint8_t version)
{
    if (version < kFirstAdditionalModelsVersion)
        return true;
    uint32_t count = 0;
    file >> count;
    aAdditionalModelsReferences.RemoveAll(false);
    if (!CheckCount(file, count, 4, "additional object model references"))
        return true;
    ListedNames listed;
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        file >> name;
        if (name.IsEmpty())
        {
            Log::Warning(kLogCategoryLoadSave, "Invalid file reference, discarding it");
            continue;
        }
        if (listed.insert(NameBytes(name)).second)
            aAdditionalModelsReferences.Add(name);
    }
    return true;
}

bool Game::SaveAdditionalModelsReferences(File& file)
{
    file << aAdditionalModelsReferences.GetCount();
    for (const String& name : aAdditionalModelsReferences)
        file << name;
    return true;
}

// ---------------------------------------------------------------------------------
// Forced lists

void Game::ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force)
{
    // The type may come from a script: it is checked before anything indexes a table.
    if (type < 1 || type >= Resource::kTypeCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Unknown resource type %u : cannot force resource '%s' to stay loaded",
                      static_cast<unsigned>(type), name.GetBuffer());
        return;
    }
    for (uint32_t i = 0; i < aResourcesForcedToBeLoaded.GetCount(); ++i)
    {
        Resource* resource = aResourcesForcedToBeLoaded[i];
        if (resource->GetType() != type || !resource->GetName().IsSameText(name))
            continue;
        if (!force)
        {
            aResourcesForcedToBeLoaded.RemoveAt(i, 1);
            resource->Release();
        }
        return;
    }
    if (!force)
        return;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->GetResource(type, name) : nullptr;
    // The factory's reference is the one the list holds.
    if (resource && aResourcesForcedToBeLoaded.Add(resource) == Array<Resource*>::kInvalidIndex)
        resource->Release();
}

void Game::ForceObjectModelToBeLoaded(const String& name, bool force)
{
    for (uint32_t i = 0; i < aObjectModelsForcedToBeLoaded.GetCount(); ++i)
    {
        ObjectModel* model = aObjectModelsForcedToBeLoaded[i];
        if (!model->GetName().IsSameText(name))
            continue;
        if (!force)
        {
            aObjectModelsForcedToBeLoaded.RemoveAt(i, 1);
            model->Release();
        }
        return;
    }
    if (!force)
        return;
    ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* model = factory ? factory->GetObjectModel(name) : nullptr;
    if (model && aObjectModelsForcedToBeLoaded.Add(model) == Array<ObjectModel*>::kInvalidIndex)
        model->Release();
}

void Game::RemoveAllObjectModelsForcedToBeLoaded()
{
    ReleaseAll(aObjectModelsForcedToBeLoaded);
}

void Game::RemoveAllResourcesForcedToBeLoaded()
{
    ReleaseAll(aResourcesForcedToBeLoaded);
}

} // namespace Quarrion::EngineCore
