/*
 * Functions, handlers and states change their script pointers through one counted store, which
 * assignment, copy construction and destruction reach by way of the setters.
 */
#include "EngineCore/HighLevel/AI/AIModelMembers.h"

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace Quarrion::EngineCore
{

namespace
{
// Counted store: the new script gains a reference, the old one loses one.
void StoreScript(Script*& slot, Script* script)
{
    // Storing the same script again, as in self-assignment, leaves its count untouched.
    if (script == slot)
        return;
    // Referencing the new script first keeps it alive if the old one held its last other
    // reference.
    if (script)
        script->AddRef();
    if (slot)
        slot->Release();
    slot = script;
}
} // namespace

AIFunction& AIFunction::operator=(const AIFunction& other)
{
    SetScript(other.pScript);
    return *this;
}

void AIFunction::SetScript(Script* script)
{
    StoreScript(pScript, script);
}

AIHandler& AIHandler::operator=(const AIHandler& other)
{
    SetScript(other.pScript);
    iFlags = other.iFlags;
    return *this;
}

void AIHandler::SetAsCustom(bool custom)
{
    // Only the custom bit changes: flags 0x6 with custom false become 0x4, still empty.
    iFlags = custom ? (iFlags | kFlagCustom) : (iFlags & ~kFlagCustom);
}

void AIHandler::SetAsEmpty(bool empty)
{
    iFlags = empty ? (iFlags | kFlagEmpty) : (iFlags & ~kFlagEmpty);
}

void AIHandler::SetScript(Script* script)
{
    StoreScript(pScript, script);
}

AIState& AIState::operator=(const AIState& other)
{
    SetOnEnterScript(other.pOnEnter);
    SetOnLoopScript(other.pOnLoop);
    SetOnLeaveScript(other.pOnLeave);
    // The empty flags are copied as they stand, not worked out again from the scripts.
    iFlags = other.iFlags;
    return *this;
}

AIState::~AIState()
{
    // Storing null releases the reference and clears the slot.
    SetOnEnterScript(nullptr);
    SetOnLoopScript(nullptr);
    SetOnLeaveScript(nullptr);
}

void AIState::SetOnEnterScript(Script* script)
{
    StoreScript(pOnEnter, script);
}

void AIState::SetOnLoopScript(Script* script)
{
    StoreScript(pOnLoop, script);
}

void AIState::SetOnLeaveScript(Script* script)
{
    StoreScript(pOnLeave, script);
}

} // namespace Quarrion::EngineCore
