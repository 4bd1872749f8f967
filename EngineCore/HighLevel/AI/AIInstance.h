#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIModel;
class GamePlayer;
class Object;

// One instance of an AI model on an object or on a user: its model (one reference),
// its flags, its variables (one per variable of the model, by the model's index) and
// its current state.
//
// The script runtime does not exist in the engine yet, so an instance has no code of
// its own to run: a handler or state call that the model accepts is handed to the
// script runner installed with SetScriptRunner (tests install one to play the part of
// the scripts); without a runner it has no effect beyond the state change.
class AIInstance
{
public:
    enum Flag : uint8_t
    {
        kFlagInitialized = 0x1,
        kFlagEnabled = 0x2,
    };

    enum CallKind : uint8_t
    {
        kCallHandler = 0,
        kCallState = 1,
        // One frame of the instance; the name is its current state, the one argument
        // the frame time.
        kCallFrame = 2,
    };

    // Runs one call of an instance: a handler with its arguments, or the entry into a
    // state. Returns the call's success.
    using ScriptRunner = bool (*)(AIInstance* instance, CallKind kind, const char* name, uint8_t argumentCount,
                                  const AIVariable* arguments, void* userData);

    // Installs the runner, or removes it with null. Main thread only.
    static void SetScriptRunner(ScriptRunner runner, void* userData);

    // A new instance of the model (one reference taken), enabled, with nil variables.
    explicit AIInstance(AIModel* model);
    ~AIInstance();
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    AIModel* GetModel() const { return pModel; }
    // The owner: an object or a user, one of the two (no reference held).
    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    GamePlayer* GetPlayer() const { return pPlayer; }
    void SetPlayer(GamePlayer* player) { pPlayer = player; }

    uint8_t GetFlags() const { return iFlags; }
    bool IsEnabled() const { return (iFlags & kFlagEnabled) != 0; }
    void Enable(bool enable);

    uint32_t GetVariableCount() const { return aVariables.GetCount(); }
    // The variable of the model's index, or null past the count.
    AIVariable* GetVariableAt(uint32_t index) { return index < aVariables.GetCount() ? &aVariables[index] : nullptr; }

    const String& GetCurrentState() const { return sCurrentState; }

    // Runs the named handler when the model has it; false when it has none or the
    // handler failed.
    bool CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    // Leaves the current state and enters the named one.
    bool CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    // Runs one frame of the instance; false when it failed.
    bool RunOneFrame(float frameTime);
    // Back to the state of a new instance: variables nil, no state, not initialised.
    bool Reinit();

private:
    AIModel* pModel = nullptr;
    Object* pObject = nullptr;
    GamePlayer* pPlayer = nullptr;
    uint8_t iFlags = kFlagEnabled;
    Array<AIVariable, kMemoryCategoryAI> aVariables;
    String sCurrentState;

    static ScriptRunner pScriptRunner;
    static void* pScriptRunnerUserData;
};

} // namespace Quarrion::EngineCore
