#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Script;

// The member records of an AI model. Each holds counted references to its scripts: a
// setter adds a reference to the new script and releases the old one, a copy holds
// references of its own, and destruction releases them.

// A function of a model: its script.
class AIFunction
{
public:
    AIFunction() = default;
    AIFunction(const AIFunction& other) { *this = other; }
    AIFunction& operator=(const AIFunction& other);
    ~AIFunction() { SetScript(nullptr); }

    Script* GetScript() const { return pScript; }
    void SetScript(Script* script);

private:
    Script* pScript = nullptr;
};

// An event handler of a model: its script and its flags. Engine events go only to
// handlers that are neither custom nor empty.
class AIHandler
{
public:
    enum Flag : uint8_t
    {
        kFlagCustom = 0x2,
        kFlagEmpty = 0x4,
    };

    AIHandler() = default;
    AIHandler(const AIHandler& other) { *this = other; }
    AIHandler& operator=(const AIHandler& other);
    ~AIHandler() { SetScript(nullptr); }

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    bool IsCustom() const { return (iFlags & kFlagCustom) != 0; }
    bool IsEmpty() const { return (iFlags & kFlagEmpty) != 0; }
    void SetAsCustom(bool custom);
    void SetAsEmpty(bool empty = true);

    Script* GetScript() const { return pScript; }
    void SetScript(Script* script);

private:
    Script* pScript = nullptr;
    uint8_t iFlags = 0;
};

// A state of a model: its enter, loop and leave scripts and which of them are empty.
class AIState
{
public:
    enum Flag : uint8_t
    {
        kFlagOnEnterEmpty = 0x1,
        kFlagOnLoopEmpty = 0x2,
        kFlagOnLeaveEmpty = 0x4,
    };

    AIState() = default;
    AIState(const AIState& other) { *this = other; }
    AIState& operator=(const AIState& other);
    ~AIState();

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    bool IsOnEnterEmpty() const { return (iFlags & kFlagOnEnterEmpty) != 0; }
    bool IsOnLoopEmpty() const { return (iFlags & kFlagOnLoopEmpty) != 0; }
    bool IsOnLeaveEmpty() const { return (iFlags & kFlagOnLeaveEmpty) != 0; }
    void SetOnEnterScriptAsEmpty(bool empty) { SetFlag(kFlagOnEnterEmpty, empty); }
    void SetOnLoopScriptAsEmpty(bool empty) { SetFlag(kFlagOnLoopEmpty, empty); }
    void SetOnLeaveScriptAsEmpty(bool empty) { SetFlag(kFlagOnLeaveEmpty, empty); }

    Script* GetOnEnterScript() const { return pOnEnter; }
    Script* GetOnLoopScript() const { return pOnLoop; }
    Script* GetOnLeaveScript() const { return pOnLeave; }
    void SetOnEnterScript(Script* script);
    void SetOnLoopScript(Script* script);
    void SetOnLeaveScript(Script* script);

private:
    void SetFlag(uint8_t flag, bool on) { iFlags = on ? (iFlags | flag) : (iFlags & ~flag); }

    Script* pOnEnter = nullptr;
    Script* pOnLoop = nullptr;
    Script* pOnLeave = nullptr;
    uint8_t iFlags = 0;
};

// The declaration of a model variable: its initial value (which also gives its type),
// its description and the designer's settings, which the model keeps and stores. A new
// template is a number variable of value 0.
class AIVariableTemplate
{
public:
    enum DesignerFlag : uint8_t
    {
        kDesignerFlagHidden = 0x1,
    };

    AIVariableTemplate() { oValue.SetNumberValue(0.0f); }

    AIVariable oValue;
    String sDescription;
    uint8_t iDesignerViewType = 0;
    uint8_t iDesignerFlags = 0;
    String sDesignerViewParams;
};

} // namespace Quarrion::EngineCore
