/*
 * Keeps an ordered list of AI instances and passes frames, activation, reference searches and save
 * records on to them. Instances enter through AddAIInstance, which refuses a second one for the
 * same model and hands over the current owner, and leave through RemoveAIInstanceAt; Copy and Load
 * empty the list and refill it the same way. The owner should be set before instances are added,
 * because changing it later does not reach those already in the list.
 */
#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kFirstInstanceSectionVersion = 2;
} // namespace

AIController::~AIController()
{
    RemoveAllAIInstances();
    aAIInstances.RemoveAll(true);
}

AIInstance* AIController::AddAIInstance(AIModel* model)
{
    if (!model)
        return nullptr;
    for (AIInstance* instance : aAIInstances)
        if (instance->GetModel() == model)
            return nullptr;
    AIInstance* instance = AIInstance::Create(model);
    if (!instance)
        return nullptr;
    // The list did not take the instance, so it is destroyed here instead of leaking.
    if (aAIInstances.Add(instance) == Array<AIInstance*>::kInvalidIndex)
    {
        AIInstance::Destroy(instance);
        return nullptr;
    }
    instance->SetObject(pOwnerObject);
    instance->SetPlayer(pOwnerPlayer);
    return instance;
}

void AIController::RemoveAIInstance(AIModel* model)
{
    for (uint32_t i = 0; i < aAIInstances.GetCount(); ++i)
        if (aAIInstances[i]->GetModel() == model)
        {
            RemoveAIInstanceAt(i);
            return;
        }
}

void AIController::RemoveAIInstanceAt(uint32_t index)
{
    if (index >= aAIInstances.GetCount())
        return;
    AIInstance* instance = aAIInstances[index];
    // Taken out of the list before Destroy, so code that runs during destruction no longer finds
    // it here.
    aAIInstances.RemoveAt(index, 1);
    AIInstance::Destroy(instance);
}

void AIController::RemoveAllAIInstances()
{
    // Works from the end, so no remaining entry has to move, and reads the count anew each time.
    while (aAIInstances.GetCount() > 0)
        RemoveAIInstanceAt(aAIInstances.GetCount() - 1);
}

bool AIController::RunOneFrame(float)
{
    // An instance's frame may add or remove instances: the count is read at every step.
    for (uint32_t i = 0; i < aAIInstances.GetCount(); ++i)
        if (aAIInstances[i]->IsEnabled())
            aAIInstances[i]->RunOneFrame();
    return true;
}

bool AIController::Reinit()
{
    for (AIInstance* instance : aAIInstances)
        instance->Reinit();
    return true;
}

// Walks by index and re-reads the count, so a list that shrinks during a call is not read past its
// end.
void AIController::OnObjectActivate()
{
    for (uint32_t i = 0; i < aAIInstances.GetCount(); ++i)
        aAIInstances[i]->OnObjectActivate();
}

void AIController::OnObjectDeactivate()
{
    for (uint32_t i = 0; i < aAIInstances.GetCount(); ++i)
        aAIInstances[i]->OnObjectDeactivate();
}

void AIController::InvalidateObjectReferences(const Object* object)
{
    for (AIInstance* instance : aAIInstances)
        instance->InvalidateObjectReferences(object);
}

// The result is true only when something new entered the list. With onlyModified, an unmodified
// model is not listed itself, but its references are still searched.
bool AIController::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                             bool onlyModified) const
{
    bool added = false;
    for (AIInstance* instance : aAIInstances)
    {
        AIModel* model = instance->GetModel();
        if (!model)
            continue;
        if ((type == Resource::kTypeAIModel || type == Resource::kTypeAll) &&
            (!onlyModified || model->HasBeenModified()) &&
            references.AddIfNotPresent(ResourceRef(Resource::kTypeAIModel, model->GetName())))
            added = true;
        if (model->SearchReferencedResources(type, references, onlyModified, false))
            added = true;
    }
    return added;
}

bool AIController::Copy(const AIController* other)
{
    if (!other)
        return false;
    RemoveAllAIInstances();
    // Sources without a model, or whose model is already present, are skipped. The new instances
    // get this controller's owner, not the other's.
    for (AIInstance* source : other->aAIInstances)
        if (AIInstance* instance = AddAIInstance(source->GetModel()))
            instance->Copy(source);
    return true;
}

bool AIController::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    const uint32_t count = aAIInstances.GetCount() & 0xFF;
    file << kRecordVersion << static_cast<unsigned char>(count);
    // Bounded by the same value that was written, so the entries match the stored count.
    for (uint32_t i = 0; i < count; ++i)
    {
        const AIInstance* instance = aAIInstances[i];
        // An instance without a model still writes an empty name and its section, which keeps the
        // entries in step for the reader.
        file << (instance->GetModel() ? instance->GetModel()->GetNameForSave() : String());
        if (file.BeginWriteSection())
        {
            instance->Save(file);
            file.EndWriteSection();
        }
    }
    file.EndWriteSection();
    return true;
}

bool AIController::Load(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    unsigned char version = 0;
    unsigned char count = 0;
    file >> version >> count;
    // Done only after the section has opened, so a failed open leaves the current instances in
    // place.
    RemoveAllAIInstances();
    // A model name's count at least per instance.
    if (count > file.GetBytesLeftInSection() / 4)
    {
        Log::WarningF(kLogCategoryLoadSave, "AI controller record of %u instances does not fit its section", count);
        count = 0;
    }
    aAIInstances.Grow(count);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        file >> name;
        AIInstance* instance = nullptr;
        if (!name.IsEmpty() && factory)
        {
            Resource* model = factory->GetResource(Resource::kTypeAIModel, Kernel::GetInstance()->GetPackName() + name);
            // A model that was not found is null here, and AddAIInstance answers null for it.
            instance = AddAIInstance(static_cast<AIModel*>(model));
            // Gives back the reference obtained from GetResource.
            if (model)
                model->Release();
        }
        // Every entry the writer makes carries its section, an empty name included.
        if (version >= kFirstInstanceSectionVersion)
        {
            // The section is opened even without an instance, so the record of a missing model is
            // passed over and the next name is read from the right place. Version 1 records hold
            // names only.
            if (file.BeginReadSection() && instance)
                instance->Load(file, version);
            file.EndReadSection();
        }
    }
    file.EndReadSection();
    // True even when entries were dropped along the way.
    return true;
}

} // namespace Quarrion::EngineCore
