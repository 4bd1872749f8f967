#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>

namespace Quarrion::EngineCore
{

AIController::~AIController()
{
    while (aAIInstances.GetCount() > 0)
        RemoveAIInstanceAt(aAIInstances.GetCount() - 1);
    aAIInstances.RemoveAll(true);
}

AIInstance* AIController::AddAIInstance(AIModel* model)
{
    if (!model)
        return nullptr;
    for (AIInstance* instance : aAIInstances)
        if (instance->GetModel() == model)
            return instance;
    void* block = Memory::OptimizedMalloc(sizeof(AIInstance), kMemoryCategoryAI, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    AIInstance* instance = ::new (block) AIInstance(model);
    if (aAIInstances.Add(instance) == Array<AIInstance*>::kInvalidIndex)
    {
        Memory::Free(instance, true);
        return nullptr;
    }
    instance->SetObject(pOwnerObject);
    instance->SetPlayer(pOwnerPlayer);
    return instance;
}

void AIController::RemoveAIInstanceAt(uint32_t index)
{
    if (index >= aAIInstances.GetCount())
        return;
    AIInstance* instance = aAIInstances[index];
    aAIInstances.RemoveAt(index, 1);
    Memory::Free(instance, true);
}

bool AIController::Reinit()
{
    bool result = true;
    for (AIInstance* instance : aAIInstances)
        result = instance->Reinit() && result;
    return result;
}

bool AIController::RunOneFrame(float frameTime)
{
    bool result = true;
    // An instance's frame may add instances: the count is read at every step.
    for (uint32_t i = 0; i < aAIInstances.GetCount(); ++i)
        if (aAIInstances[i]->IsEnabled())
            result = aAIInstances[i]->RunOneFrame(frameTime) && result;
    return result;
}

} // namespace Quarrion::EngineCore
