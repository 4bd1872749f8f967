// The game file, Games/<name>.gam under the work path: its header (tag and version),
// its body with every field behind the version that brought it, reading, writing and
// reloading it, and the pack path the host gives.
//
// Body, in order (the first version that has each field in brackets): main AI model
// count [8] and names, an obsolete name [up to 3], main object and camera model names
// [3], referenced scenes (flags words [10]), additional resources [5], additional
// object models [7], player initial environment section [9], options section [12],
// edition section [6], game ID [11].
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kGameFileVersion = 12;
constexpr uint32_t kSaveCapacityHint = 0x100000;
constexpr uint8_t kFirstMainAIModelCountVersion = 8;
constexpr uint8_t kLastObsoleteNameVersion = 3;
constexpr uint8_t kFirstMainModelsVersion = 3;
constexpr uint8_t kFirstGameIDVersion = 11;

// The game file's path: work path + "Games/" + name + ".gam". False, with a warning,
// for a name that would leave the work folder.
bool BuildGameFilePath(const String& name, String& path)
{
    GameFactory* factory = Kernel::GetInstance()->GetGameFactory();
    String relative = (factory ? factory->GetDirectory() : String("Games/")) + name + String(".gam");
    return Resource::BuildWorkPath(relative, "game", name, kLogCategoryLoadSave, path);
}
} // namespace

bool Game::CheckCount(const File& file, uint32_t count, uint32_t minimumEntrySize, const char* what)
{
    if (count <= file.GetBytesLeftInSection() / minimumEntrySize)
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Game file : %u %s do not fit in the file, discarding them", count, what);
    return false;
}

bool Game::Load()
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a game file an empty file name");
        return false;
    }
    String path;
    if (!BuildGameFilePath(sName, path))
        return false;
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot open %s", path.GetBuffer());
        return false;
    }
    uint8_t kind = 0;
    unsigned char version = 0;
    if (!Resource::ReadHeader(file, kind, version))
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load game file '%s' with a bad magic number", path.GetBuffer());
        file.Close();
        return false;
    }
    eResourceHeaderKind = kind;
    if (version > kGameFileVersion)
        Log::WarningF(kLogCategoryLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      path.GetBuffer());
    Load(file, version);
    if (file.IsDamaged())
        Log::WarningF(kLogCategoryLoadSave, "Game file '%s' ends early : what follows was left as it was",
                      path.GetBuffer());
    file.Close();
    Log::MessageF(kLogCategoryLoadSave, "Loaded game '%s'", sName.GetBuffer());
    return true;
}

bool Game::Load(File& file, uint8_t version)
{
    LoadMainModels(file, version);
    LoadReferencedScenes(file, version);
    LoadAdditionalResourcesReferences(file, version);
    LoadAdditionalModelsReferences(file, version);
    LoadPlayerInitialEnvironment(file, version);
    LoadOptionsData(file, version);
    // The file's edition section replaces the commands the game had.
    if (version >= kFirstEditionDataVersion && pEditionData)
        pEditionData->GetTestCommands().RemoveAll(false);
    LoadEditionData(file, version);
    if (version >= kFirstGameIDVersion)
        file >> iGameID;
    return true;
}

bool Game::LoadMainModels(File& file, uint8_t version)
{
    uint32_t count = 1;
    if (version >= kFirstMainAIModelCountVersion)
    {
        file >> count;
        if (!CheckCount(file, count, 4, "main AI models"))
            count = 0;
    }
    ResourceFactory* resources = Kernel::GetInstance()->GetResourceFactory();
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        file >> name;
        if (name.IsEmpty() || !resources)
            continue;
        Resource* resource = resources->GetResource(Resource::kTypeAIModel, name);
        if (!resource)
            continue;
        // The list takes its own reference; the factory's is dropped.
        AddPlayerMainAIModel(static_cast<AIModel*>(resource));
        resource->Release();
    }
    if (version <= kLastObsoleteNameVersion)
    {
        String obsolete;
        file >> obsolete;
    }
    if (version >= kFirstMainModelsVersion)
    {
        if (ObjectModel* model = GetMainModelFromFile(file))
        {
            SetPlayerMainObjectModel(model);
            model->Release();
            Log::Warning(kLogCategoryLoadSave, "Detected use of a user main object model : this is a deprecated "
                                               "feature, please recreate your game");
        }
        if (ObjectModel* model = GetMainModelFromFile(file))
        {
            SetPlayerMainCameraModel(model);
            model->Release();
        }
    }
    return true;
}

ObjectModel* Game::GetMainModelFromFile(File& file) const
{
    String name;
    file >> name;
    if (name.IsEmpty())
        return nullptr;
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* factory = kernel->GetObjectModelFactory();
    return factory ? factory->GetObjectModel(kernel->GetPackName() + name) : nullptr;
}

bool Game::Save()
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a Game file an empty file name");
        return false;
    }
    String path;
    if (!BuildGameFilePath(sName, path))
        return false;
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kSaveCapacityHint))
        return false;
    file << String(Resource::GetHeaderTag(eResourceHeaderKind)) << kGameFileVersion;
    Save(file);
    // Closing writes the file: a write that failed is reported as a failure.
    return file.Close();
}

bool Game::Save(File& file)
{
    SaveMainModels(file);
    SaveReferencedScenes(file);
    SaveAdditionalResourcesReferences(file);
    SaveAdditionalModelsReferences(file);
    SavePlayerInitialEnvironment(file);
    SaveOptionsData(file);
    // The section is written, empty, even without edition data.
    SaveEditionData(file);
    file << iGameID;
    return true;
}

bool Game::SaveMainModels(File& file)
{
    file << aPlayerMainAIModels.GetCount();
    for (AIModel* model : aPlayerMainAIModels)
        file << model->GetName();
    file << (pPlayerMainObjectModel ? pPlayerMainObjectModel->GetName() : String());
    file << (pPlayerMainCameraModel ? pPlayerMainCameraModel->GetName() : String());
    return true;
}

bool Game::Reload()
{
    StopOverlayMovie();
    SetCurrentPlayerScene(nullptr);
    ReleaseContent();
    return Load();
}

void Game::ReleaseContent()
{
    while (hPlayers.GetCount() > 0)
        DestroyPlayer(*hPlayers.GetKeyAt(0));
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    RemoveAllPlayerMainAIModels();
    SetPlayerMainObjectModel(nullptr);
    SetPlayerMainCameraModel(nullptr);
    RemoveAllReferencedScenes();
}

void Game::SetPackPath(const String& path)
{
    sPackPath = path;
    uint32_t slash = path.FindLast("/");
    if (slash == String::kNone)
        sPackDirectory = "/";
    else
        sPackDirectory = path.Left(slash + 1);
}

} // namespace Quarrion::EngineCore
