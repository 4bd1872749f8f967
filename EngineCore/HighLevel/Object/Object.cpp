#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

Object::~Object()
{
    DestroyAIController();
    if (ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory())
        factory->RemoveObject(this);
}

bool Object::CreateAttributes(uint32_t types)
{
    iType |= types;
    return true;
}

void Object::DestroyAttributes(uint32_t types)
{
    iType &= ~types;
}

uint32_t Object::GetSceneID() const
{
    return pScene ? pScene->GetID() : 0;
}

bool Object::CreateAIController()
{
    if (pAIController)
        return true;
    if (!Memory::Alloc(pAIController, true, __FILE__, __LINE__, kMemoryCategoryAI))
        return false;
    pAIController->SetOwnerObject(this);
    iFlags |= kFlagHasAIController;
    return true;
}

void Object::DestroyAIController()
{
    Memory::Free(pAIController, true);
    iFlags &= ~static_cast<uint32_t>(kFlagHasAIController);
}

void Object::OnDeactivate()
{
    KernelTrace::Record("Object::OnDeactivate", this);
}

} // namespace Quarrion::EngineCore
