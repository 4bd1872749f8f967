// The host's calls into the game's HUD, queued until the next frame with a game, and
// the host's hooks on the events delivered to the local user.
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::CommandBuffer;
using EngineCore::HUDAction;
using EngineCore::Log;
using EngineCore::MessageManager;
using EngineCore::String;

namespace
{
// The key of a hook: the model name directly followed by the handler name.
String MakeHookKey(const char* aiModel, const char* handler)
{
    // No separator is put between the parts: model "Main" and handler "onStart" give
    // "MainonStart". The key has to equal the event name that CallEventHook looks up.
    String key(aiModel);
    key += handler;
    return key;
}

// Appends an argument text to the action as the first of string (in double quotes,
// when allowed), empty string, boolean or number that it is.
void AddConvertedArgument(HUDAction& action, const String& text, bool quotedStrings)
{
    // The order of the tests decides the type: a text accepted as a boolean is never tried as a
    // number, and only what neither accepts is passed as a string. String lengths include the
    // closing zero, hence the + 1.
    const char* characters = text.GetBuffer();
    uint32_t length = text.GetLength();
    if (quotedStrings && length > 0 && characters[0] == '"')
    {
        // Everything between the first and the last character, whatever that is.
        String inner = length > 2 ? text.Mid(1, length - 2) : String();
        action.AddCallArgument(HUDAction::kArgumentTypeString, inner.GetBuffer(), inner.GetLength() + 1);
        return;
    }
    bool flag = false;
    float number = 0.0f;
    if (length == 0)
        action.AddCallArgument(HUDAction::kArgumentTypeString, "", 1);
    else if (text.IsBoolean(&flag))
    {
        uint8_t byte = flag ? 1 : 0;
        action.AddCallArgument(HUDAction::kArgumentTypeBoolean, &byte, 1);
    }
    else if (text.IsFloat(&number))
        action.AddCallArgument(HUDAction::kArgumentTypeNumber, &number, sizeof(number));
    else
        action.AddCallArgument(HUDAction::kArgumentTypeString, characters, length + 1);
}

template <typename T> void DropFront(EngineCore::Array<T>& queue)
{
    queue.RemoveAt(0, 1);
}
}

// Only queues the command; true does not mean that the action exists or has run. The argument
// count is not checked here: ProcessLuaCommand discards a command whose count is too high.
bool GameManager::AddLuaCommand(const String& action, int16_t argumentCount, const String& arguments)
{
    if (action.IsEmpty())
        return false;
    LuaCommand command;
    command.sAction = action;
    command.iArgumentCount = argumentCount;
    command.sArguments = arguments;
    return aLuaCommands.Add(command) != EngineCore::Array<LuaCommand>::kInvalidIndex;
}

bool GameManager::CallHUDAction(const char* action, uint16_t argumentCount, const char** arguments)
{
    if (!action || !*action)
        return false;
    HUDCall call;
    call.sAction = action;
    call.iArgumentCount = argumentCount;
    // Copies at most kMaxHUDCallArguments texts, while iArgumentCount keeps the caller's number;
    // ProcessHUDCall limits it again before using it. With a null array the slots stay empty and
    // are passed as empty strings.
    for (uint32_t i = 0; i < argumentCount && i < kMaxHUDCallArguments && arguments; ++i)
        call.aArguments[i] = arguments[i];
    return aHUDCalls.Add(call) != EngineCore::Array<HUDCall>::kInvalidIndex;
}

// The result tells the queue what to do: true means the entry is finished with, whether it was
// started or dropped for want of a HUD or an action, and false means the action is still running
// and the entry must stay for a later try.
bool GameManager::StartHUDAction(const String& action, const String* arguments, uint32_t count, bool quotedStrings,
                                 const String& logText)
{
    EngineCore::GamePlayer* player = pGame ? pGame->GetPlayer(pGame->GetCurrentPlayerID()) : nullptr;
    EngineCore::HUDTree* tree = player ? player->GetHUDTree() : nullptr;
    if (!tree)
    {
        Log::MessageF(0, "Lua call : %s ", "");
        return true;
    }
    HUDAction* hudAction = tree->GetActionFromTag(action.GetBuffer());
    if (!hudAction)
    {
        Log::WarningF(0, "No Action found named %s", action.GetBuffer());
        return true;
    }
    if (hudAction->IsRunning())
    {
        Log::WarningF(0, "Action %s already running", action.GetBuffer());
        return false;
    }
    // Arguments are kept in the action and appended one by one, so those of the previous call must
    // go first.
    hudAction->ClearCallArguments();
    for (uint32_t i = 0; i < count; ++i)
        AddConvertedArgument(*hudAction, arguments[i], quotedStrings);
    tree->CallAction(hudAction);
    Log::MessageF(0, "Lua call : %s ", logText.GetBuffer());
    return true;
}

// Works through the queue from the front until it is empty or an action is busy. Without a game
// nothing is removed, so commands wait for one.
void GameManager::ProcessLuaCommand()
{
    while (pGame && aLuaCommands.GetCount() > 0)
    {
        // This refers to the queue's own front element, so it must not be used after DropFront.
        const LuaCommand& command = aLuaCommands[0];
        if (command.sAction.IsEmpty())
        {
            DropFront(aLuaCommands);
            continue;
        }
        // Also protects the fixed array below, whose size is the same limit. A count of zero or
        // less passes and means a call without arguments.
        if (command.iArgumentCount > static_cast<int16_t>(kMaxHUDCallArguments))
        {
            Log::Warning(0, "too much LUA arguments (max = 4)");
            DropFront(aLuaCommands);
            continue;
        }
        // Arguments are cut at commas, at most the count of them; the text after the
        // last comma taken stays unused.
        String arguments[kMaxHUDCallArguments];
        uint32_t count = 0;
        String logText = command.sAction;
        if (command.iArgumentCount > 0)
        {
            logText += "(";
            String rest = command.sArguments;
            while (count < static_cast<uint32_t>(command.iArgumentCount))
            {
                uint32_t comma = rest.FindFirst(",");
                bool cut = comma != String::kNone;
                // With a count of 3 and the text "5,true" the first pass takes "5" and keeps
                // Mid(2, 4) = "true"; the second finds no comma, takes "true" and stops, so two
                // arguments are passed. An empty text with a count of 1 gives one empty string.
                arguments[count] = cut ? rest.Left(comma) : rest;
                logText += arguments[count];
                ++count;
                if (!cut)
                    break;
                logText += ", ";
                rest = rest.Mid(comma + 1, rest.GetLength() - comma - 1);
            }
            logText += ")";
        }
        // A busy action holds back the whole queue, not just its own command, which keeps the
        // commands in the order they were added.
        if (!StartHUDAction(command.sAction, arguments, count, false, logText))
            return;
        DropFront(aLuaCommands);
    }
}

void GameManager::ProcessHUDCall()
{
    while (pGame && aHUDCalls.GetCount() > 0)
    {
        const HUDCall& call = aHUDCalls[0];
        if (call.sAction.IsEmpty())
        {
            DropFront(aHUDCalls);
            continue;
        }
        // Surplus arguments are cut off here and the call still goes ahead, whereas a Lua command
        // with too many is discarded.
        uint32_t count = call.iArgumentCount < kMaxHUDCallArguments ? call.iArgumentCount : kMaxHUDCallArguments;
        String logText = call.sAction;
        for (uint32_t i = 0; i < count; ++i)
        {
            logText += i == 0 ? " : " : ", ";
            logText += call.aArguments[i];
        }
        // Quoted strings are allowed for these calls: "12" in double quotes arrives as a string,
        // while a bare 12 arrives as a number.
        if (!StartHUDAction(call.sAction, call.aArguments, count, true, logText))
            return;
        DropFront(aHUDCalls);
    }
}

bool GameManager::InstallCurrentUserEventHook(const char* aiModel, const char* handler, EventHook hook, void* userData)
{
    if (!aiModel || !handler)
        return false;
    String key = MakeHookKey(aiModel, handler);
    uint32_t index = 0;
    // An existing hook is not replaced: it has to be removed before another can be installed for
    // the same model and handler.
    if (hEventHooks.SearchIndex(key, index))
        return false;
    if (!hEventHooks.Add(key, hook))
        return false;
    // Both tables must hold the same keys, so the hook is taken out again if its user data cannot
    // be stored.
    if (!hEventHookData.Add(key, userData))
    {
        hEventHooks.Remove(key);
        return false;
    }
    return true;
}

void GameManager::RemoveCurrentUserEventHook(const char* aiModel, const char* handler)
{
    if (!aiModel || !handler)
        return;
    String key = MakeHookKey(aiModel, handler);
    hEventHooks.Remove(key);
    hEventHookData.Remove(key);
}

// Expects the cursor on the first argument's tag and slots with room for count entries. False
// means the record is damaged or too short; slots decoded before the fault keep their values, so
// the caller must then discard them all.
bool GameManager::DecodeHookArguments(CommandBuffer& records, uint32_t recordEnd, uint32_t count,
                                      KVXClient_AIVariable* slots)
{
    if (recordEnd > records.GetDataSize() || count > kMaxHookArguments)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        KVXClient_AIVariable& slot = slots[i];
        std::memset(&slot, 0, sizeof(slot));
        uint8_t tag = 0;
        if (records.GetCursor() >= recordEnd || !records.Read(tag))
            return false;
        // Measured after the tag was read, so it is what remains for the value: with the cursor at
        // 12 and the record ending at 20, 8 bytes are left. Each case checks it, because the
        // buffer may go on past this record.
        uint32_t left = recordEnd - records.GetCursor();
        bool ok = true;
        // The argument serves only to choose the type to read. The size test comes first, so a
        // value reaching past the record is not read.
        auto readNumber = [&](auto value) {
            ok = sizeof(value) <= left && records.Read(value);
            slot.type = KVXClient_AIVariableTypeNumber;
            slot.value.number = static_cast<float>(value);
        };
        switch (tag)
        {
        case MessageManager::kArgumentBoolean:
        {
            uint8_t byte = 0;
            ok = left >= 1 && records.Read(byte);
            slot.type = KVXClient_AIVariableTypeBoolean;
            slot.value.boolean = byte ? 1 : 0;
            break;
        }
        case MessageManager::kArgumentInt8: readNumber(int8_t{}); break;
        case MessageManager::kArgumentUInt8: readNumber(uint8_t{}); break;
        case MessageManager::kArgumentInt16: readNumber(int16_t{}); break;
        case MessageManager::kArgumentUInt16: readNumber(uint16_t{}); break;
        case MessageManager::kArgumentInt32: readNumber(int32_t{}); break;
        case MessageManager::kArgumentUInt32:
        {
            uint32_t value = 0;
            ok = left >= 4 && records.Read(value);
            slot.type = KVXClient_AIVariableTypeNumber;
            // Built from two 16-bit halves, each exact as a float, so rounding can occur only in
            // the sum: 70000 becomes 1 * 65536 + 4464.
            slot.value.number = static_cast<float>(value >> 16) * 65536.0f + static_cast<float>(value & 0xFFFF);
            break;
        }
        case MessageManager::kArgumentFloat: readNumber(float{}); break;
        case MessageManager::kArgumentString:
        {
            uint32_t length = 0;
            // The length counts the closing zero, so "abc" is stored with 4 and 0 is invalid.
            // Testing left >= 4 first keeps left - 4 from wrapping around.
            ok = left >= 4 && records.Read(length) && length >= 1 && length <= left - 4;
            if (ok)
            {
                // Taken before Skip moves the cursor. No copy is made, so the pointer is good only
                // as long as the record's buffer is unchanged; a hook that keeps the text must
                // copy it.
                const char* text = reinterpret_cast<const char*>(records.GetData() + records.GetCursor());
                // The slot points into the record: its last byte must end the text.
                ok = text[length - 1] == '\0' && records.Skip(length);
                slot.type = KVXClient_AIVariableTypeString;
                slot.value.string = text;
            }
            break;
        }
        case MessageManager::kArgumentObject:
            // An object has no host form: a slot of type 0 over its reference.
            ok = MessageManager::kObjectReferenceSize <= left && records.Skip(MessageManager::kObjectReferenceSize);
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
        {
            std::memset(&slot, 0, sizeof(slot));
            return false;
        }
    }
    return true;
}

// Looks at the record at the cursor and calls the hook installed for its event, if there is one.
void GameManager::CallEventHook(CommandBuffer& records)
{
    String eventName;
    uint32_t argumentCount = 0;
    uint32_t position = 0;
    uint32_t recordEnd = 0;
    uint32_t start = records.GetCursor();
    if (!MessageBuilder::GetEventName(&records, eventName, argumentCount, position, recordEnd))
        return;
    EventHook* hook = hEventHooks.Get(eventName);
    if (!hook || !*hook)
        return;
    void* const* userData = hEventHookData.Get(eventName);
    // One of the counted arguments is not passed on: a count of 3 gives 2 slots. The test for zero
    // keeps the subtraction from wrapping to a huge number.
    uint32_t count = argumentCount > 0 ? argumentCount - 1 : 0;
    if (count > kMaxHookArguments)
        count = kMaxHookArguments;
    // Only the first count entries are filled in, so a hook must not read beyond the count it
    // receives.
    KVXClient_AIVariable slots[kMaxHookArguments];
    records.SetCursor(position);
    bool decoded = DecodeHookArguments(records, recordEnd, count, slots);
    // Put back before the hook runs, and also when decoding failed, so the record can be read
    // again from its start.
    records.SetCursor(start);
    if (!decoded)
    {
        Log::WarningF(EngineCore::kLogCategoryScripting, "Event '%s' not passed to its hook: its arguments are damaged",
                      eventName.GetBuffer());
        return;
    }
    (*hook)(static_cast<uint8_t>(count), slots, userData ? *userData : nullptr);
}

} // namespace Quarrion::ClientCore
