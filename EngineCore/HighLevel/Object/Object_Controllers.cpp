/*
 * Makes, destroys and copies the five optional controllers of an object. Two templates keep a
 * controller pointer and its bit in iFlags in agreement, and the Object methods built on them
 * refresh the scene's fast access cache after a change. CopyControllers goes through those same
 * methods to match the set of another object before it copies any contents.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

namespace
{
// Makes the controller of one kind with its back pointer; the flag follows the result.
template <typename T, typename SetOwner>
bool CreateController(T*& controller, uint32_t& flags, uint32_t flag, uint8_t category, SetOwner setOwner)
{
    // Nothing here frees a controller already held by the pointer, so callers start from null:
    // Load destroys all five first, and CopyControllers tests the pointer before it creates.
    if (!Memory::Alloc(controller, true, __FILE__, __LINE__, category))
    {
        controller = nullptr;
        flags &= ~flag;
        return false;
    }
    // The setter comes in as a callable because its name differs by kind: SetOwnerObject for the
    // AI controller, SetObject for the others. The bit is raised only after the back pointer is
    // set.
    setOwner(controller);
    flags |= flag;
    return true;
}

template <typename T>
void DestroyController(T*& controller, uint32_t& flags, uint32_t flag)
{
    // A null pointer is normal input, since Load calls the Destroy methods without testing whether
    // the controller exists.
    Memory::Free(controller, true);
    flags &= ~flag;
}
} // namespace

bool Object::CreateAIController()
{
    bool created = CreateController(pAIController, iFlags, kFlagHasAIController, kMemoryCategoryAI,
                                    [this](AIController* c) { c->SetOwnerObject(this); });
    // After a failure the object has no such controller, as before the call, so the cache has
    // nothing new to learn.
    if (created)
        UpdateSceneFastAccessCache();
    return created;
}

bool Object::CreateAnimController()
{
    bool created = CreateController(pAnimController, iFlags, kFlagHasAnimController, kMemoryCategoryAnimations,
                                    [this](AnimController* c) { c->SetObject(this); });
    if (created)
        UpdateSceneFastAccessCache();
    return created;
}

bool Object::CreateNAVController()
{
    bool created = CreateController(pNAVController, iFlags, kFlagHasNAVController, kMemoryCategoryDefault,
                                    [this](NAVController* c) { c->SetObject(this); });
    if (created)
        UpdateSceneFastAccessCache();
    return created;
}

bool Object::CreateDYNController()
{
    bool created = CreateController(pDYNController, iFlags, kFlagHasDYNController, kMemoryCategoryDynamics,
                                    [this](DYNController* c) { c->SetObject(this); });
    if (created)
        UpdateSceneFastAccessCache();
    return created;
}

bool Object::CreateSoundController()
{
    bool created = CreateController(pSoundController, iFlags, kFlagHasSoundController, kMemoryCategorySounds,
                                    [this](SoundController* c) { c->SetObject(this); });
    if (created)
        UpdateSceneFastAccessCache();
    return created;
}

void Object::DestroyAIController()
{
    DestroyController(pAIController, iFlags, kFlagHasAIController);
    // The refresh comes last, when the bit already shows the controller gone. It also runs when
    // there was none to destroy.
    UpdateSceneFastAccessCache();
}

void Object::DestroyAnimController()
{
    DestroyController(pAnimController, iFlags, kFlagHasAnimController);
    UpdateSceneFastAccessCache();
}

void Object::DestroyNAVController()
{
    DestroyController(pNAVController, iFlags, kFlagHasNAVController);
    UpdateSceneFastAccessCache();
}

void Object::DestroyDYNController()
{
    DestroyController(pDYNController, iFlags, kFlagHasDYNController);
    UpdateSceneFastAccessCache();
}

void Object::DestroySoundController()
{
    DestroyController(pSoundController, iFlags, kFlagHasSoundController);
    UpdateSceneFastAccessCache();
}

// With AI and Sound here and DYN and Sound in source, the AI controller is destroyed, a DYN
// controller is made, and the Sound controller stays the same instance and only receives new
// contents.
bool Object::CopyControllers(const Object& source)
{
    // First the set of controllers, kind by kind, then their contents.
    if (pAIController && !source.pAIController)
        DestroyAIController();
    else if (!pAIController && source.pAIController)
        CreateAIController();
    if (pAnimController && !source.pAnimController)
        DestroyAnimController();
    else if (!pAnimController && source.pAnimController)
        CreateAnimController();
    if (pNAVController && !source.pNAVController)
        DestroyNAVController();
    else if (!pNAVController && source.pNAVController)
        CreateNAVController();
    if (pDYNController && !source.pDYNController)
        DestroyDYNController();
    else if (!pDYNController && source.pDYNController)
        CreateDYNController();
    if (pSoundController && !source.pSoundController)
        DestroySoundController();
    else if (!pSoundController && source.pSoundController)
        CreateSoundController();

    // Both pointers are tested again because a creation above may have failed; that kind is then
    // passed over and the other kinds are still copied.
    if (pAIController && source.pAIController)
        pAIController->Copy(source.pAIController);
    if (pAnimController && source.pAnimController)
        pAnimController->Copy(source.pAnimController);
    if (pNAVController && source.pNAVController)
        pNAVController->Copy(*source.pNAVController);
    if (pDYNController && source.pDYNController)
        pDYNController->Copy(source.pDYNController);
    if (pSoundController && source.pSoundController)
        pSoundController->Copy(*source.pSoundController);
    return true;
}

} // namespace Quarrion::EngineCore
