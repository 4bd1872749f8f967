#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIModel;
class File;
class GamePlayer;
class Object;

// One AI model attached to one object or one user: the instance's variables (one per
// model variable, in the model's order), its current state and the initial values that
// override the model's (from the object record, or copied). Every call into script code
// goes through the instance: it pushes itself on the running-instance stack (at most
// 16 deep), prepares the current game's Lua stack and calls the Lua function of the
// handler, function or state part.
//
// An instance starts enabled and not initialised; its first frame, call or activation
// runs Initialize: "onInit", then "onActivate" for an object's instance, then the
// initial state's onEnter. Built-in events skip handlers flagged custom or empty, and
// state parts flagged empty are not called.
//
// An instance destroyed while any AI call runs (a script removing its own instance or
// another object's) is only marked and leaves no trace but its memory: it goes when
// the outermost AI call has returned (or, when it is busy, once that ends too), so
// that handles the running script holds on its variables stay readable until then.
class AIInstance
{
public:
    enum Flag : uint32_t
    {
        kFlagInitialized = 0x1,
        kFlagEnabled = 0x2,
    };

    static constexpr uint32_t kMaxRunningInstances = 16;
    // Record form: u8 count of initial values, then per value its name and its record.
    static constexpr uint8_t kFirstSingleBlockVersion = 3;

    // A new instance of the model (its variables set up), or null when memory runs out.
    static AIInstance* Create(AIModel* model);
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;
    // Destroys the instance now, or, while an AI call runs or the instance is busy,
    // marks it to go when the outermost call has returned and it is no longer busy.
    static void Destroy(AIInstance* instance);

    // The instance whose script code runs now, or null.
    static AIInstance* GetRunningInstance();
    // False for null or when 16 instances are running; else pushes.
    static bool PushRunningInstance(AIInstance* instance);
    static void PopRunningInstance();
    // True while the instance is on the running-instance stack.
    bool IsRunning() const;

    AIModel* GetModel() const { return pModel; }
    // Releases the old model, takes the new one, enters no state yet (the initial
    // state's index is kept) and rebuilds the variables.
    void SetModel(AIModel* model);
    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    GamePlayer* GetPlayer() const { return pPlayer; }
    void SetPlayer(GamePlayer* player) { pPlayer = player; }

    uint32_t GetFlags() const { return iFlags; }
    bool IsEnabled() const { return (iFlags & kFlagEnabled) != 0; }
    bool IsInitialized() const { return (iFlags & kFlagInitialized) != 0; }
    void Enable(bool enable);

    uint32_t GetVariableCount() const { return aVariables.GetCount(); }
    // The running variable of the model's index, or null past the count.
    AIVariable* GetVariableAt(uint32_t index) { return index < aVariables.GetCount() ? &aVariables[index] : nullptr; }
    StringHashTable<AIVariable, kMemoryCategoryAI>& GetInitialValues() { return hInitialValues; }
    // The current state's index in the model's state table, or -1; and its name ("").
    int32_t GetCurrentStateIndex() const { return iCurrentState; }
    const char* GetCurrentStateName() const;

    // A call: pushes the instance, registers its model with the current game's Lua
    // stack when needed and prepares the stack. False without a current game, for a
    // null instance, or when 16 calls are running (logged). Each true CallBegin is
    // followed by CallEnd. Without setThis the global "this" is left to the call that
    // follows (see AIStack::SetupAIInstance).
    bool CallBegin(bool setThis = true);
    void CallEnd();
    // Initialises the instance when needed, then calls the Lua function of that name
    // in the model's table. False for a null name or when the call fails.
    bool CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    bool CallFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    // Leaves the current state (a failing onLeave keeps it, false) and enters the named
    // one (a failing onEnter reports false, the state stays changed). True at once for
    // the current state; false for a state the model lacks.
    bool CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    bool CallStateOnEnter(const char* state, uint8_t argumentCount, const AIVariable* arguments);
    bool CallStateOnLoop(const char* state);
    bool CallStateOnLeave(const char* state);

    // "onInit", "onActivate" (object instances) and the initial state, once. True.
    bool Initialize();
    // The first frame initialises; later frames run "onEnterFrame" and the current
    // state's onLoop. True.
    bool RunOneFrame();
    // The next use initialises again. True.
    bool Reinit();
    void OnObjectActivate();
    void OnObjectDeactivate();
    // Sets the model's initial values again (the initial-value overrides first).
    bool RebuildVariablesMapping();
    // Clears the running variables' references to object.
    void InvalidateObjectReferences(const Object* object);
    // The initial values become a copy of other's. False for null.
    bool Copy(const AIInstance* other);

    bool Save(File& file) const;
    // Reads an instance record of the controller record version. False at the first
    // name that the model lacks or that repeats, or for a record past its bytes.
    bool Load(File& file, uint8_t version);

private:
    // Keeps the instance alive across the calls of one public operation.
    class BusyScope
    {
    public:
        explicit BusyScope(AIInstance* instance);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        AIInstance* pInstance;
    };

    AIInstance() = default;
    ~AIInstance();
    static void DestroyNow(AIInstance* instance);
    // Destroys the marked instances that are no longer busy (no AI call runs).
    static void DestroyPendingInstances();
    void UnlinkPending();
    // Calls the Lua function name of the model's table between CallBegin and CallEnd.
    bool CallModelFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    // Calls the state part suffix ("_onEnter"...) of state.
    bool CallStatePart(const char* state, const char* suffix, uint8_t argumentCount, const AIVariable* arguments);
    // The model has the handler and it is neither custom nor empty.
    bool HasEngineHandler(const char* name) const;

    AIModel* pModel = nullptr;
    uint32_t iFlags = kFlagEnabled;
    Object* pObject = nullptr;
    GamePlayer* pPlayer = nullptr;
    int32_t iCurrentState = -1;
    Array<AIVariable, kMemoryCategoryAI> aVariables;
    StringHashTable<AIVariable, kMemoryCategoryAI> hInitialValues;
    uint32_t iBusy = 0;
    bool bDestroyPending = false;
    // The next instance marked for destruction.
    AIInstance* pNextPending = nullptr;

    static AIInstance* aRunningInstanceStack[kMaxRunningInstances];
    static int32_t iRunningInstanceIndex;
    static AIInstance* pFirstPending;
};

} // namespace Quarrion::EngineCore
