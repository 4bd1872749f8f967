/*
 * Runs a model's script code for one object or user and keeps the instance's memory valid while
 * scripts can still reach it. Handler and state calls work under a BusyScope and end in
 * CallModelFunction, where CallBegin pushes the instance and prepares the Lua stack and CallEnd
 * undoes both. Destruction depends on the instance's busy count and the static running stack:
 * while either is in use, Destroy only links the instance into the pending list, and the last
 * scope or the outermost pop frees it. Running variables are rebuilt from the model and the
 * overrides; Save and Load carry the overrides alone.
 */
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
// Room for a state name, its suffix and the terminating zero, so 255 characters at most.
constexpr uint32_t kNameBufferSize = 256;

AIStack* CurrentAIStack()
{
    // The kernel is made once and never moves: every call asks it for the game without
    // asking for it again.
    static Kernel* const kernel = Kernel::GetInstance();
    Game* game = kernel->GetCurrentGame();
    return game ? game->GetAIStack() : nullptr;
}
} // namespace

AIInstance* AIInstance::aRunningInstanceStack[kMaxRunningInstances] = {};
int32_t AIInstance::iRunningInstanceIndex = -1;
AIInstance* AIInstance::pFirstPending = nullptr;

AIInstance::BusyScope::BusyScope(AIInstance* instance)
    : pInstance(instance)
{
    // Scopes nest, for example CallState inside Initialize inside CallHandler, so this is a count
    // and not a flag.
    ++pInstance->iBusy;
}

AIInstance::BusyScope::~BusyScope()
{
    // If another AI call is still running, the marked instance stays in the pending list and
    // PopRunningInstance frees it later. Once it is freed here, the operation that held the scope
    // must not touch a member again.
    if (--pInstance->iBusy == 0 && pInstance->bDestroyPending && iRunningInstanceIndex < 0)
    {
        pInstance->UnlinkPending();
        DestroyNow(pInstance);
    }
}

AIInstance* AIInstance::Create(AIModel* model)
{
    // The object is built in place in an engine block, so DestroyNow pairs this with an explicit
    // destructor call and an OptimizedFree of the same size; a plain delete would not match.
    void* block = Memory::OptimizedMalloc(sizeof(AIInstance), kMemoryCategoryAI, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    AIInstance* instance = ::new (block) AIInstance();
    // SetModel leaves the initial state's index in iCurrentState. It is reset below because
    // Initialize would take an index of 0 or more for a state already entered and run its onLeave.
    instance->SetModel(model);
    // The initial state is entered by Initialize.
    instance->iCurrentState = -1;
    return instance;
}

AIInstance::~AIInstance()
{
    SetModel(nullptr);
    hInitialValues.RemoveAll(true);
}

void AIInstance::DestroyNow(AIInstance* instance)
{
    instance->~AIInstance();
    Memory::OptimizedFree(instance, sizeof(AIInstance));
}

void AIInstance::Destroy(AIInstance* instance)
{
    if (!instance || instance->bDestroyPending)
        return;
    // While a call runs, its script may hold handles on this instance's variables.
    if (instance->iBusy > 0 || iRunningInstanceIndex >= 0)
    {
        instance->bDestroyPending = true;
        instance->pNextPending = pFirstPending;
        pFirstPending = instance;
    }
    else
        DestroyNow(instance);
}

void AIInstance::UnlinkPending()
{
    // Walking the links rather than the nodes lets the head and an inner node be removed by the
    // same assignment.
    for (AIInstance** link = &pFirstPending; *link; link = &(*link)->pNextPending)
        if (*link == this)
        {
            *link = pNextPending;
            pNextPending = nullptr;
            return;
        }
}

void AIInstance::DestroyPendingInstances()
{
    AIInstance** link = &pFirstPending;
    while (*link)
    {
        AIInstance* instance = *link;
        // A busy instance stays listed and its own last BusyScope frees it. After a removal the
        // link is not advanced, since it already points at the next node.
        if (instance->iBusy > 0)
        {
            link = &instance->pNextPending;
            continue;
        }
        *link = instance->pNextPending;
        DestroyNow(instance);
    }
}

// ---------------------------------------------------------------------------------
// The running-instance stack

AIInstance* AIInstance::GetRunningInstance()
{
    return iRunningInstanceIndex >= 0 ? aRunningInstanceStack[iRunningInstanceIndex] : nullptr;
}

bool AIInstance::PushRunningInstance(AIInstance* instance)
{
    // The top index may reach 15; one more push gives 16 >= 16 and is refused. An instance may
    // fill several slots when its script calls back into it.
    if (!instance || iRunningInstanceIndex + 1 >= static_cast<int32_t>(kMaxRunningInstances))
        return false;
    aRunningInstanceStack[++iRunningInstanceIndex] = instance;
    return true;
}

void AIInstance::PopRunningInstance()
{
    if (iRunningInstanceIndex < 0)
        return;
    aRunningInstanceStack[iRunningInstanceIndex--] = nullptr;
    // Marked instances wait for the outermost pop. This may free the very instance that was just
    // popped.
    if (iRunningInstanceIndex < 0 && pFirstPending)
        DestroyPendingInstances();
}

bool AIInstance::IsRunning() const
{
    // Looks below the top too, because an instance whose script called another one is still
    // running.
    for (int32_t i = 0; i <= iRunningInstanceIndex; ++i)
        if (aRunningInstanceStack[i] == this)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------
// Model and variables

void AIInstance::SetModel(AIModel* model)
{
    // Setting the same model again keeps the running variables and the current state.
    if (model == pModel)
        return;
    // The new reference is taken before the old one is dropped, in case releasing the old model
    // would end the last hold on the new one.
    if (model)
        model->AddRef();
    if (pModel)
        pModel->Release();
    pModel = model;
    iCurrentState = model ? model->GetStateIndex(model->GetInitialStateName().GetBuffer()) : -1;
    RebuildVariablesMapping();
}

const char* AIInstance::GetCurrentStateName() const
{
    if (!pModel || iCurrentState < 0 || static_cast<uint32_t>(iCurrentState) >= pModel->GetStates().GetCount())
        return "";
    return pModel->GetStates().GetKeyAt(static_cast<uint32_t>(iCurrentState))->GetBuffer();
}

void AIInstance::Enable(bool enable)
{
    iFlags = enable ? (iFlags | kFlagEnabled) : (iFlags & ~kFlagEnabled);
}

bool AIInstance::RebuildVariablesMapping()
{
    // Running values are thrown away and rebuilt in the model's order, which lets GetVariableAt
    // take a model index. With 3 in the model and an override of 5 the variable starts at 5;
    // overrides for names the model lacks are not looked at.
    aVariables.RemoveAll(false);
    if (!pModel)
        return true;
    const AIModel::Variables& variables = pModel->GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const AIVariable* initial = hInitialValues.Get(*variables.GetKeyAt(i));
        aVariables.Add(initial ? *initial : variables.GetAt(i)->oValue);
    }
    return true;
}

void AIInstance::InvalidateObjectReferences(const Object* object)
{
    for (AIVariable& variable : aVariables)
        variable.InvalidateObjectReferences(object);
}

bool AIInstance::Copy(const AIInstance* other)
{
    if (!other)
        return false;
    // The running variables follow at the next RebuildVariablesMapping, not here.
    hInitialValues.Copy(other->hInitialValues);
    return true;
}

// ---------------------------------------------------------------------------------
// Calls

bool AIInstance::CallBegin(bool setThis)
{
    AIStack* stack = CurrentAIStack();
    if (!stack)
        return false;
    // Nothing is pushed when this fails, so a false return needs no CallEnd.
    if (!PushRunningInstance(this))
    {
        Log::WarningF(kLogCategoryScripting,
                      "AI call refused : %u AI calls are already running inside each other",
                      kMaxRunningInstances);
        return false;
    }
    if (pModel && !stack->IsAIModelRegistered(pModel))
        stack->RegisterAIModel(pModel);
    stack->SetupAIInstance(this, setThis);
    return true;
}

void AIInstance::CallEnd()
{
    // The Lua side is closed while the instance is still on the running stack. The pop comes last
    // because it may free this instance.
    if (AIStack* stack = CurrentAIStack())
        stack->EndAIInstance();
    PopRunningInstance();
}

bool AIInstance::CallModelFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    // "this" is set inside the call's own protected call rather than in one of its own.
    if (!pModel || !CallBegin(false))
        return false;
    // CallBegin has just found the stack, so it is not tested again. The result goes into a local
    // because CallEnd may free an instance that no BusyScope holds.
    bool called = CurrentAIStack()->CallModelFunction(pModel, name, argumentCount, arguments, this);
    CallEnd();
    return called;
}

bool AIInstance::CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    if (!name)
        return false;
    // Holds the instance between Initialize and the call proper: onInit may destroy it, and the
    // running stack can be empty again in between.
    BusyScope busy(this);
    if (!IsInitialized())
        Initialize();
    return CallModelFunction(name, argumentCount, arguments);
}

bool AIInstance::CallFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    return CallHandler(name, argumentCount, arguments);
}

bool AIInstance::CallStatePart(const char* state, const char* suffix, uint8_t argumentCount,
                               const AIVariable* arguments)
{
    if (!state)
        return false;
    char name[kNameBufferSize];
    int length = std::snprintf(name, sizeof(name), "%s%s", state, suffix);
    // snprintf returns the length it needed, not what it wrote. A 248-character state fits with
    // _onLoop (255) but not with _onEnter (256); a cut name would look up another function.
    if (length < 0 || static_cast<uint32_t>(length) >= sizeof(name))
    {
        Log::WarningF(kLogCategoryScripting, "State name '%s' is too long to be called", state);
        return false;
    }
    return CallModelFunction(name, argumentCount, arguments);
}

bool AIInstance::CallStateOnEnter(const char* state, uint8_t argumentCount, const AIVariable* arguments)
{
    BusyScope busy(this);
    return CallStatePart(state, "_onEnter", argumentCount, arguments);
}

bool AIInstance::CallStateOnLoop(const char* state)
{
    BusyScope busy(this);
    return CallStatePart(state, "_onLoop", 0, nullptr);
}

bool AIInstance::CallStateOnLeave(const char* state)
{
    BusyScope busy(this);
    return CallStatePart(state, "_onLeave", 0, nullptr);
}

bool AIInstance::HasEngineHandler(const char* name) const
{
    const AIHandler* handler = pModel ? pModel->GetHandler(name) : nullptr;
    return handler && !handler->IsCustom() && !handler->IsEmpty();
}

bool AIInstance::Initialize()
{
    if (IsInitialized())
        return true;
    BusyScope busy(this);
    // Set before any script runs: CallHandler and CallState initialise when the flag is missing
    // and would come back here without end.
    iFlags |= kFlagInitialized;
    RebuildVariablesMapping();
    // After Reinit the old state is still current and gets its onLeave here; a newly created
    // instance has -1 and skips this.
    if (iCurrentState >= 0 && pModel && pModel->GetInitialStateName().GetLength() > 0)
    {
        const AIState* current = pModel->GetStates().GetAt(static_cast<uint32_t>(iCurrentState));
        if (!current->IsOnLeaveEmpty())
            CallStateOnLeave(GetCurrentStateName());
    }
    // Without the reset, CallState could find the initial state already current and not run its
    // onEnter.
    iCurrentState = -1;
    if (HasEngineHandler("onInit"))
        CallHandler("onInit", 0, nullptr);
    if (pObject && HasEngineHandler("onActivate"))
        CallHandler("onActivate", 0, nullptr);
    if (pModel && !bDestroyPending)
        CallState(pModel->GetInitialStateName().GetBuffer(), 0, nullptr);
    return true;
}

bool AIInstance::RunOneFrame()
{
    BusyScope busy(this);
    if (!IsInitialized())
    {
        Initialize();
        return true;
    }
    if (HasEngineHandler("onEnterFrame"))
        CallHandler("onEnterFrame", 0, nullptr);
    // onEnterFrame may have destroyed the instance or changed its state, so both are looked at
    // only now. SetModel(nullptr) puts the index at -1, so an instance without a model stops at
    // this test.
    if (!bDestroyPending && iCurrentState >= 0 &&
        !pModel->GetStates().GetAt(static_cast<uint32_t>(iCurrentState))->IsOnLoopEmpty())
        CallStateOnLoop(GetCurrentStateName());
    return true;
}

bool AIInstance::CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    if (!name || !pModel)
        return false;
    int32_t target = pModel->GetStateIndex(name);
    if (target < 0)
        return false;
    BusyScope busy(this);
    if (!IsInitialized())
        Initialize();
    // Initialize may already have entered the wanted state; this keeps its onEnter from running
    // twice.
    if (target == iCurrentState)
        return true;
    if (iCurrentState >= 0)
    {
        const AIState* current = pModel->GetStates().GetAt(static_cast<uint32_t>(iCurrentState));
        if (!current->IsOnLeaveEmpty() && !CallStateOnLeave(GetCurrentStateName()))
            return false;
    }
    // The state names are the model's keys: the name may be gone once a call ran.
    iCurrentState = target;
    const AIState* entered = pModel->GetStates().GetAt(static_cast<uint32_t>(target));
    // The index already names the new state, so an onEnter that asks for yet another state runs
    // this one's onLeave first.
    if (!entered->IsOnEnterEmpty() && !CallStateOnEnter(GetCurrentStateName(), argumentCount, arguments))
        return false;
    return true;
}

bool AIInstance::Reinit()
{
    // iCurrentState is kept so that the next Initialize can leave that state.
    iFlags &= ~kFlagInitialized;
    return true;
}

void AIInstance::OnObjectActivate()
{
    BusyScope busy(this);
    // Initialize runs onActivate itself for an object's instance; the else keeps it from running
    // twice.
    if (!IsInitialized())
        Initialize();
    else if (HasEngineHandler("onActivate"))
        CallHandler("onActivate", 0, nullptr);
}

void AIInstance::OnObjectDeactivate()
{
    BusyScope busy(this);
    if (IsInitialized() && HasEngineHandler("onDeactivate"))
        CallHandler("onDeactivate", 0, nullptr);
}

// ---------------------------------------------------------------------------------
// Record

bool AIInstance::Save(File& file) const
{
    file << static_cast<unsigned char>(hInitialValues.GetCount());
    // The same low byte as the count written above, so count and records agree: 300 values write
    // 44 and then 44 records.
    const uint32_t count = hInitialValues.GetCount() & 0xFF;
    for (uint32_t i = 0; i < count; ++i)
    {
        file << *hInitialValues.GetKeyAt(i);
        hInitialValues.GetAt(i)->Save(file);
    }
    return true;
}

bool AIInstance::Load(File& file, uint8_t version)
{
    // Up to version 2 two lists follow each other and fill the same table, so a name present in
    // both ends the load.
    const int blocks = version < kFirstSingleBlockVersion ? 2 : 1;
    for (int block = 0; block < blocks; ++block)
    {
        unsigned char count = 0;
        file >> count;
        for (uint32_t i = 0; i < count; ++i)
        {
            String name;
            file >> name;
            uint32_t variableIndex = 0;
            uint32_t position = 0;
            // Damage is tested first, since the name means nothing then. Values read before a
            // refusal stay in hInitialValues, but the running variables are not rebuilt.
            if (file.IsDamaged() || !pModel || !pModel->GetVariableIndex(name, variableIndex) ||
                !hInitialValues.SearchInsertionIndex(name, position) || !hInitialValues.AddEmpty(name))
            {
                if (!file.IsDamaged())
                    Log::WarningF(kLogCategoryLoadSave, "AI instance value '%s' does not fit its model : the rest is skipped",
                                  name.GetBuffer());
                return false;
            }
            AIVariable* value = hInitialValues.Get(name);
            value->SetType(pModel->GetVariables().GetAt(variableIndex)->oValue.GetType());
            if (!value->Load(file))
                return false;
        }
    }
    RebuildVariablesMapping();
    return true;
}

} // namespace Quarrion::EngineCore
