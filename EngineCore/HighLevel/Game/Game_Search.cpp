// The searches of what the game's content references: resources by type and name, and
// object models. Each appends only what the caller's list lacks.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kAllObjectTypes = 0x7FFFFFFF;
}

// Returns true when a reference was added here or a nested search reports true, so a match the
// list already holds does not count by itself.
bool Game::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                     bool skipModels) const
{
    bool result = false;
    for (AIModel* model : aPlayerMainAIModels)
    {
        bool wanted = type == Resource::kTypeAIModel || type == Resource::kTypeAll;
        // The type and modified tests guard only the model's own name. The nested search below
        // runs either way, since an unmodified or unwanted model can still lead to resources that
        // qualify.
        if (wanted && (!onlyModified || model->HasBeenModified()) &&
            references.AddIfNotPresent(ResourceRef(Resource::kTypeAIModel, model->GetName())))
            result = true;
        if (model->SearchReferencedResources(type, references, onlyModified, skipModels))
            result = true;
    }
    for (ObjectModel* model : {pPlayerMainObjectModel, pPlayerMainCameraModel})
        if (model && model->SearchReferencedResources(type, references, onlyModified, skipModels))
            result = true;
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
    {
        const Scene* scene = hReferencedScenes.GetAt(i)->pScene;
        // Scenes filter by object type as well as resource type; the full mask leaves the resource
        // type as the filter that matters.
        if (scene && scene->SearchReferencedResources(kAllObjectTypes, type, references, onlyModified, skipModels, false))
            result = true;
    }
    // The additional models are loaded for the search when needed, and let go again.
    ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
    for (const String& name : aAdditionalModelsReferences)
    {
        // Without a factory every name is skipped, and a name that yields no model does not stop
        // the others.
        ObjectModel* model = factory ? factory->GetObjectModel(name) : nullptr;
        if (!model)
            continue;
        if (model->SearchReferencedResources(type, references, onlyModified, skipModels))
            result = true;
        // Pairs with GetObjectModel above and must come last, after the model has been searched.
        model->Release();
    }
    return result;
}

// Covers the two main models and the referenced scenes only; AI models and additional models are
// not visited. terrainOnly goes to the scenes alone, so the main models are listed despite it.
bool Game::SearchReferencedObjectModels(uint32_t objectTypes, Array<ObjectModel*>& models, bool terrainOnly) const
{
    bool result = false;
    // The main models are listed whatever the type mask says.
    for (ObjectModel* model : {pPlayerMainObjectModel, pPlayerMainCameraModel})
    {
        if (!model)
            continue;
        if (models.AddIfNotPresent(model))
            result = true;
        // Runs even when the model was already listed, because the models it references may still
        // be absent.
        if (model->SearchReferencedObjectModels(objectTypes, models))
            result = true;
    }
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
    {
        const Scene* scene = hReferencedScenes.GetAt(i)->pScene;
        if (scene && scene->SearchReferencedObjectModels(objectTypes, models, terrainOnly))
            result = true;
    }
    return result;
}

} // namespace Quarrion::EngineCore
