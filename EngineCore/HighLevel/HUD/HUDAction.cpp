/*
 * Builds the byte code of HUD actions and reads it back one argument at a time. The push methods
 * append tagged values between BeginCommand and EndCommand, and the CommandRead methods take them
 * off again at the cursor, converting each to the type the caller asks for. Pointers are stored as
 * a kind and a key, which ResolvePointer looks up in the owning tree or the current game at the
 * moment of reading. Run-time values are stored as an id and come from the tree, the current user,
 * or the call-argument and register slots, so those must be filled before the code that reads them
 * runs.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kHUDActionLogCategory = 5;
// The bytes after a pointer's tag: one kind byte and the eight-byte key, 9 in all. PushPointer,
// SkipValue and CommandRead_Pointer must agree on this layout, or the reader loses its place in
// the code.
constexpr uint32_t kPointerValueSize = 1 + sizeof(uint64_t);

// Looks the user up afresh on each call, so no user pointer outlives a change of game. Null when
// there is no kernel, no current game or no such player, which callers have to test.
GamePlayer* FindCurrentUser()
{
    Kernel* kernel = Kernel::GetInstance();
    Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}
} // namespace

// The void pointer carries no type of its own, so the kind is all that makes the cast valid. This
// getter and its siblings answer null for another kind, which lets a caller try one without
// testing eKind first.
HUDElement* HUDAction::Pointer::GetElement() const
{
    return eKind == kPointerKindElement ? static_cast<HUDElement*>(pObject) : nullptr;
}

HUDAction* HUDAction::Pointer::GetAction() const
{
    return eKind == kPointerKindAction ? static_cast<HUDAction*>(pObject) : nullptr;
}

HUDTimer* HUDAction::Pointer::GetTimer() const
{
    return eKind == kPointerKindTimer ? static_cast<HUDTimer*>(pObject) : nullptr;
}

Object* HUDAction::Pointer::GetObject() const
{
    return eKind == kPointerKindObject ? static_cast<Object*>(pObject) : nullptr;
}

GamePlayer* HUDAction::Pointer::GetUser() const
{
    return eKind == kPointerKindUser ? static_cast<GamePlayer*>(pObject) : nullptr;
}

const char* HUDAction::Pointer::GetCharacters() const
{
    return eKind == kPointerKindCharacters ? static_cast<const char*>(pObject) : nullptr;
}

// AddData appends, so the size goes back to 0 first to make the new bytes replace the old ones.
// The kind is set even when AddData fails; AddCallArgument clears the slot in that case, and the
// evaluators check the size as well as the kind.
bool HUDAction::Slot::Set(ArgumentType kind, const void* bytes, uint32_t size)
{
    eKind = kind;
    oValue.SetDataSize(0);
    return oValue.AddData(size, bytes);
}

bool HUDAction::IsRunning() const
{
    return pTree && bListedRunning;
}

// Builder -------------------------------------------------------------------------

bool HUDAction::BeginCommand(CommandType type)
{
    // The type byte has no tag before it. A kCommandTypeSleep command with the number 2.0f (bits
    // 0x40000000) becomes 0D 08 00 00 00 40 FF: type, float tag, four value bytes, end byte.
    Write(static_cast<uint8_t>(type));
    bCommandOpen = true;
    return true;
}

// Each push asks this before it writes its tag, so a refused push leaves no stray byte between two
// commands, where it would be run as a command type.
bool HUDAction::CheckCommandOpen() const
{
    if (!bCommandOpen)
        Log::Message(kHUDActionLogCategory, "HUD : Trying to push an argument into a locked action...");
    return bCommandOpen;
}

bool HUDAction::PushCommandArgument(ArgumentType type, uint32_t value)
{
    if (!CheckCommandOpen())
        return false;
    switch (type)
    {
    case kArgumentTypeBoolean:
        Write(uint8_t(kTagBoolean));
        Write(uint8_t(value != 0 ? 1 : 0));
        break;
    case kArgumentTypeNumber:
        Write(uint8_t(kTagFloat));
        // The bits go out unchanged, not converted: a caller passes 0x3F800000 for 1.0f. Passing
        // the integer 1 would store a tiny denormal float.
        Write(value);
        break;
    case kArgumentTypeString:
    case kArgumentTypePointer:
        // Refused before anything is written, so the command stays open and well formed, and the
        // caller may still push a correct argument or end it.
        return RefuseValuelessArgument();
    default:
        break;
    }
    return true;
}

bool HUDAction::PushCommandArgument(ArgumentType type, const char* text)
{
    if (!CheckCommandOpen())
        return false;
    switch (type)
    {
    case kArgumentTypeString:
        Write(uint8_t(kTagString));
        Write_string(text);
        return true;
    case kArgumentTypeBoolean:
    case kArgumentTypeNumber:
    case kArgumentTypePointer:
        return RefuseValuelessArgument();
    default:
        return true;
    }
}

bool HUDAction::RefuseValuelessArgument() const
{
    Log::Warning(kHUDActionLogCategory, "HUD : action argument of the wrong type for its value, not pushed");
    return false;
}

bool HUDAction::PushPointer(PointerKind kind, uint64_t key)
{
    if (!CheckCommandOpen())
        return false;
    Write(uint8_t(kTagPointer));
    Write(uint8_t(kind));
    Write(key);
    return true;
}

// A component, action or timer is named by its identity key in this action's tree;
// anything else (null, destroyed, another tree's) by nothing.
bool HUDAction::PushCommandArgument(const HUDElement* element)
{
    // Registration is tested before the key is asked for, because ResolvePointer later searches
    // this same tree's tables: a key from another tree could miss or name an unrelated component.
    // The argument is still written as a pointer to nothing, so the arguments after it keep their
    // positions.
    if (!pTree || !pTree->IsElementRegistered(element))
        return PushPointer(kPointerKindNone, 0);
    return PushPointer(kPointerKindElement, pTree->GetIdentityKey(element));
}

bool HUDAction::PushCommandArgument(const HUDAction* action)
{
    if (!pTree || !pTree->IsActionRegistered(action))
        return PushPointer(kPointerKindNone, 0);
    return PushPointer(kPointerKindAction, pTree->GetIdentityKey(action));
}

bool HUDAction::PushCommandArgument(const HUDTimer* timer)
{
    if (!pTree || !pTree->IsTimerRegistered(timer))
        return PushPointer(kPointerKindNone, 0);
    return PushPointer(kPointerKindTimer, pTree->GetIdentityKey(timer));
}

bool HUDAction::PushCommandArgument(const Object* object)
{
    if (!object)
        return PushPointer(kPointerKindNone, 0);
    const Scene* scene = object->GetScene();
    // Scene ID 3 and object ID 17 give the key 0x0000000300000011. The scene ID is widened before
    // the shift, as shifting a 32-bit value by 32 is undefined. An object without a scene gets 0
    // in the high half.
    return PushPointer(kPointerKindObject, (uint64_t(scene ? scene->GetID() : 0) << 32) | object->GetID());
}

// User ID 0 is a user like any other.
bool HUDAction::PushCommandArgument(const GamePlayer* user)
{
    return user ? PushPointer(kPointerKindUser, user->GetID()) : PushPointer(kPointerKindNone, 0);
}

bool HUDAction::PushCommandOtherArgument()
{
    return PushPointer(kPointerKindOther, 0);
}

bool HUDAction::PushCommandRuntimeArgument(RuntimeValue value)
{
    if (!CheckCommandOpen())
        return false;
    Write(uint8_t(kTagRuntimeValue));
    Write(uint8_t(value));
    return true;
}

bool HUDAction::EndCommand()
{
    // The command counts as closed even when the end byte could not be appended, so later pushes
    // are refused; the result tells the caller of the failure.
    bool appended = Write(kEndOfCommand);
    bCommandOpen = false;
    return appended;
}

void HUDAction::PrepareCall()
{
    SetCursor(0);
    fElapsedTime = 0.0f;
    bCallStarted = false;
}

// Call arguments ------------------------------------------------------------------

void HUDAction::ClearCallArguments()
{
    // Clear resets the kind only, so the old bytes stay in the slot, and it is the kind test in
    // the evaluators that hides them. Slots at or above the count were not filled by
    // AddCallArgument since the last clear.
    for (uint8_t i = 0; i < iCallArgumentCount && i < kSlotCount; ++i)
        aCallArguments[i].Clear();
    iCallArgumentCount = 0;
}

bool HUDAction::AddCallArgument(ArgumentType type, const void* bytes, uint32_t size)
{
    if (iCallArgumentCount >= kSlotCount)
        return false;
    if (!aCallArguments[iCallArgumentCount].Set(type, bytes, size))
    {
        // The count has not moved yet, so the next value added takes this same index, and the
        // half-filled slot must not keep its kind.
        aCallArguments[iCallArgumentCount].Clear();
        return false;
    }
    ++iCallArgumentCount;
    return true;
}

bool HUDAction::AddCallArgumentBoolean(bool value)
{
    uint8_t byte = value ? 1 : 0;
    return AddCallArgument(kArgumentTypeBoolean, &byte, 1);
}

bool HUDAction::AddCallArgumentNumber(float value)
{
    return AddCallArgument(kArgumentTypeNumber, &value, sizeof(value));
}

bool HUDAction::AddCallArgumentString(const char* text)
{
    if (!text)
        text = "";
    // The terminating NUL is counted, so "ab" is stored as 3 bytes. EvalRuntime_String needs it
    // there, as it returns the slot's bytes directly.
    return AddCallArgument(kArgumentTypeString, text, uint32_t(std::strlen(text) + 1));
}

// Readers -------------------------------------------------------------------------

uint8_t HUDAction::ReadTag()
{
    uint8_t tag = kTagNone;
    Read(tag);
    return tag;
}

template <typename T> T HUDAction::ReadValue()
{
    T value{};
    // A failed read gives zero whatever Read left in the variable, which is what lets the typed
    // readers return the result unchecked.
    if (!Read(value))
        value = T{};
    return value;
}

void HUDAction::SkipValue(uint8_t tag)
{
    switch (tag)
    {
    case kTagBoolean:
    case kTagInt8:
    case kTagUInt8:
    case kTagRuntimeValue:
        Skip(1);
        break;
    case kTagInt16:
    case kTagUInt16:
        Skip(2);
        break;
    case kTagInt32:
    case kTagUInt32:
    case kTagFloat:
        Skip(4);
        break;
    case kTagString:
    {
        // The length is itself part of the value and has to be consumed before the characters it
        // counts.
        uint32_t length = ReadValue<uint32_t>();
        Skip(length);
        break;
    }
    case kTagPointer:
        Skip(kPointerValueSize);
        break;
    // An unknown tag has no known size, so nothing more than the tag itself is consumed.
    default:
        break;
    }
}

// Each integer is read at its stored width and then converted, so u32 values above 16777216 may be
// rounded: 16777217 reads as 16777216. Strings and pointers are skipped whole and read as 0, which
// keeps the next argument aligned.
float HUDAction::CommandRead_Number()
{
    uint8_t tag = ReadTag();
    switch (tag)
    {
    case kTagBoolean:
    case kTagUInt8:
        return float(ReadValue<uint8_t>());
    case kTagInt8:
        return float(ReadValue<int8_t>());
    case kTagInt16:
        return float(ReadValue<int16_t>());
    case kTagUInt16:
        return float(ReadValue<uint16_t>());
    case kTagInt32:
        return float(ReadValue<int32_t>());
    case kTagUInt32:
        return float(ReadValue<uint32_t>());
    case kTagFloat:
        return ReadValue<float>();
    case kTagRuntimeValue:
        return EvalRuntime_Number(ReadValue<uint8_t>());
    default:
        SkipValue(tag);
        return 0.0f;
    }
}

// Integers are true when non-zero, but floats only when above zero: an s32 of -1 reads true and a
// float of -1.0 reads false. A run-time value is true only if its slot holds a boolean; a number
// slot is not converted.
bool HUDAction::CommandRead_Boolean()
{
    uint8_t tag = ReadTag();
    switch (tag)
    {
    case kTagBoolean:
    case kTagUInt8:
        return ReadValue<uint8_t>() != 0;
    case kTagInt8:
        return ReadValue<int8_t>() != 0;
    case kTagInt16:
        return ReadValue<int16_t>() != 0;
    case kTagUInt16:
        return ReadValue<uint16_t>() != 0;
    case kTagInt32:
        return ReadValue<int32_t>() != 0;
    case kTagUInt32:
        return ReadValue<uint32_t>() != 0;
    case kTagFloat:
        // A NaN compares false.
        return ReadValue<float>() > 0.0f;
    case kTagRuntimeValue:
        return EvalRuntime_Boolean(ReadValue<uint8_t>());
    default:
        SkipValue(tag);
        return false;
    }
}

const char* HUDAction::CommandRead_String()
{
    uint8_t tag = ReadTag();
    if (tag == kTagString)
    {
        const char* text = nullptr;
        uint32_t length = 0;
        // Length 0 means that not even a NUL is present, so there is no text to return. An empty
        // string has length 1 and reads as "", not as null.
        if (!Read_string(text, length) || length == 0)
            return nullptr;
        return text;
    }
    if (tag == kTagRuntimeValue)
        return EvalRuntime_String(ReadValue<uint8_t>());
    // A pointer argument is an object, never characters.
    SkipValue(tag);
    return nullptr;
}

HUDAction::Pointer HUDAction::CommandRead_Pointer()
{
    uint8_t tag = ReadTag();
    if (tag == kTagPointer)
    {
        // Kind and key are checked together, so a truncated pointer is never resolved from a real
        // kind and a zero key, which could name user 0.
        if (!CanRead(kPointerValueSize))
        {
            Skip(kPointerValueSize);
            return {};
        }
        // The kind is read in a statement of its own because C++ does not fix the order in which
        // call arguments are evaluated; two reads inside one call could take the key first.
        auto kind = static_cast<PointerKind>(ReadValue<uint8_t>());
        return ResolvePointer(kind, ReadValue<uint64_t>());
    }
    if (tag == kTagString)
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if (!Read_string(text, length) || length == 0)
            return {};
        return {kPointerKindCharacters, const_cast<char*>(text)};
    }
    if (tag == kTagRuntimeValue)
        return EvalRuntime_Pointer(ReadValue<uint8_t>());
    SkipValue(tag);
    return {};
}

HUDAction::ArgumentKind HUDAction::PeekCommandArgumentKind() const
{
    // Comes before the indexing below, which would otherwise read past the data. Loops over a
    // variable number of arguments have to peek first, since the readers consume whatever byte
    // they find as a tag, the end byte included.
    if (IsAtEnd())
        return kArgumentKindEnd;
    uint8_t tag = GetData()[GetCursor()];
    switch (tag)
    {
    case kEndOfCommand:
        return kArgumentKindEnd;
    case kTagBoolean:
        return kArgumentKindBoolean;
    case kTagInt8:
    case kTagUInt8:
    case kTagInt16:
    case kTagUInt16:
    case kTagInt32:
    case kTagUInt32:
    case kTagFloat:
        return kArgumentKindNumber;
    case kTagString:
        return kArgumentKindString;
    case kTagPointer:
        return kArgumentKindPointer;
    case kTagRuntimeValue:
    {
        // The id byte may be cut off at the end of the data, so it is checked apart from the tag.
        if (GetCursor() + 1 >= GetDataSize())
            return kArgumentKindNone;
        uint8_t id = GetData()[GetCursor() + 1];
        switch (id)
        {
        case kRuntimeValueLastClickedScreenPointX:
        case kRuntimeValueLastClickedScreenPointY:
        case kRuntimeValueCurrentCursorScreenPointX:
        case kRuntimeValueCurrentCursorScreenPointY:
            return kArgumentKindNumber;
        case kRuntimeValueCurrentUserMainObject:
        case kRuntimeValueCurrentUserMainCamera:
        case kRuntimeValueCurrentUser:
            return kArgumentKindPointer;
        default:
        {
            const Slot* slot = GetRuntimeSlot(id);
            // The cast relies on ArgumentType and ArgumentKind having the same values from 0 to 4;
            // change them together. A cleared slot gives kArgumentKindNone.
            return slot ? static_cast<ArgumentKind>(slot->eKind) : kArgumentKindNone;
        }
        }
    }
    default:
        return kArgumentKindNone;
    }
}

// Run-time values -----------------------------------------------------------------

const HUDAction::Slot* HUDAction::GetRuntimeSlot(uint8_t id) const
{
    // Relies on each group of ids being consecutive: id 9 gives aCallArguments[2] and id 15 gives
    // aRegisters[1]. Ids 11 to 13 lie between the groups and give null.
    if (id >= kRuntimeValueCallArgument0 && id <= kRuntimeValueCallArgument3)
        return &aCallArguments[id - kRuntimeValueCallArgument0];
    if (id >= kRuntimeValueRegister0 && id <= kRuntimeValueRegister3)
        return &aRegisters[id - kRuntimeValueRegister0];
    return nullptr;
}

float HUDAction::EvalRuntime_Number(uint8_t id) const
{
    switch (id)
    {
    case kRuntimeValueLastClickedScreenPointX:
        return pTree ? pTree->aMouseButtonDownPositions[0].x * 1000.0f : 0.0f;
    case kRuntimeValueLastClickedScreenPointY:
        return pTree ? pTree->aMouseButtonDownPositions[0].y * 1000.0f : 0.0f;
    case kRuntimeValueCurrentCursorScreenPointX:
        return pTree ? pTree->vCursorPosition.x : 0.0f;
    case kRuntimeValueCurrentCursorScreenPointY:
        return pTree ? pTree->vCursorPosition.y : 0.0f;
    default:
    {
        const Slot* slot = GetRuntimeSlot(id);
        float value = 0.0f;
        // The value is copied out because the buffer holds plain bytes with no promise of float
        // alignment. A slot of another kind, or one too short, leaves 0.
        if (slot && slot->eKind == kArgumentTypeNumber && slot->oValue.GetDataSize() >= sizeof(value))
            std::memcpy(&value, slot->oValue.GetData(), sizeof(value));
        return value;
    }
    }
}

bool HUDAction::EvalRuntime_Boolean(uint8_t id) const
{
    const Slot* slot = GetRuntimeSlot(id);
    return slot && slot->eKind == kArgumentTypeBoolean && slot->oValue.GetDataSize() >= 1 &&
           slot->oValue.GetData()[0] != 0;
}

const char* HUDAction::EvalRuntime_String(uint8_t id) const
{
    const Slot* slot = GetRuntimeSlot(id);
    if (!slot || slot->eKind != kArgumentTypeString)
        return nullptr;
    uint32_t size = slot->oValue.GetDataSize();
    // Slots are filled with the NUL; one that lacks it reads as no string.
    if (size == 0 || slot->oValue.GetData()[size - 1] != 0)
        return nullptr;
    // Points into the slot's own storage, so the text must be used or copied before that slot is
    // set again.
    return reinterpret_cast<const char*>(slot->oValue.GetData());
}

HUDAction::Pointer HUDAction::EvalRuntime_Pointer(uint8_t id) const
{
    GamePlayer* user = nullptr;
    switch (id)
    {
    case kRuntimeValueCurrentUserMainObject:
        user = FindCurrentUser();
        return user && user->GetMainObject() ? Pointer{kPointerKindObject, user->GetMainObject()} : Pointer{};
    case kRuntimeValueCurrentUserMainCamera:
        user = FindCurrentUser();
        return user && user->GetMainCamera() ? Pointer{kPointerKindObject, user->GetMainCamera()} : Pointer{};
    case kRuntimeValueCurrentUser:
        user = FindCurrentUser();
        return user ? Pointer{kPointerKindUser, user} : Pointer{};
    // Call arguments and registers end here too: whatever their kind, a slot never yields a
    // pointer.
    default:
        return {};
    }
}

HUDAction::Pointer HUDAction::ResolvePointer(PointerKind kind, uint64_t key) const
{
    switch (kind)
    {
    case kPointerKindElement:
    {
        HUDElement* const* element = pTree ? pTree->aElements.Get(key) : nullptr;
        return element ? Pointer{kind, *element} : Pointer{};
    }
    case kPointerKindAction:
    {
        HUDAction* const* action = pTree ? pTree->aActions.Get(key) : nullptr;
        return action ? Pointer{kind, *action} : Pointer{};
    }
    case kPointerKindTimer:
    {
        HUDTimer* const* timer = pTree ? pTree->aTimers.Get(key) : nullptr;
        return timer ? Pointer{kind, *timer} : Pointer{};
    }
    case kPointerKindObject:
    {
        Kernel* kernel = Kernel::GetInstance();
        Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
        // Undoes the packing of PushCommandArgument: the low half is the object ID, the high half
        // the scene ID.
        Object* object = game ? game->GetObject(uint32_t(key), uint32_t(key >> 32)) : nullptr;
        return object ? Pointer{kind, object} : Pointer{};
    }
    case kPointerKindUser:
    {
        Kernel* kernel = Kernel::GetInstance();
        Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
        // User IDs have 32 bits. Without the range check a key of 0x100000005 would be cut down to
        // 5 and find that user.
        GamePlayer* user = game && key <= UINT32_MAX ? game->GetPlayer(uint32_t(key)) : nullptr;
        return user ? Pointer{kind, user} : Pointer{};
    }
    case kPointerKindOther:
        // The kind is kept with a null object, so IsSet answers true while each typed getter still
        // gives null.
        return Pointer{kind, nullptr};
    // Takes kPointerKindCharacters as well: in the byte code it would come with a key only, and a
    // key must not be used as the address of a text.
    default:
        return {};
    }
}

} // namespace Quarrion::EngineCore
