#pragma once

#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/HUD/HUDTag.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GamePlayer;
class HUDElement;
class HUDTimer;
class HUDTree;
class Object;

// An action of a player's HUD tree: a small program of commands kept as byte code in
// the command buffer, run frame by frame by its tree, plus four call arguments and
// four registers. Made and freed only by the tree (its tag, if any, lives there).
//
// Byte code: commands back to back, no header. A command is its type byte, its
// arguments, then 0xFF. An argument is a tag byte and its value, little-endian:
//   0x01 u8 boolean    0x02 s8   0x03 u8   0x04 s16   0x05 u16   0x06 s32   0x07 u32
//   0x08 f32 number    0x09 u32 length L (characters + 1), then L bytes ending in NUL
//   0x0A pointer: a kind byte and a u64 key (see PointerKind)
//   0x0B u8 run-time value id, evaluated each time the argument is read
// The builder writes only 0x01, 0x08, 0x09, 0x0A and 0x0B; the readers accept all.
//
// A pointer argument never holds an address: it names its object by kind and key and
// is resolved each time it is read, so an object destroyed meanwhile reads null. A
// component, action or timer is named by its tree's identity key (never reused), a
// scene object by scene ID (high 32 bits) and object ID, a user by user ID. A pointer
// to something no command can use (a script's table, scene or XML handle, another
// tree's component) is written as "other" with key 0: it is set, so an event receives
// true for it, but no command finds a component, action, timer, object or user in it.
//
// Main thread only.
class HUDAction : public CommandBuffer
{
public:
    enum CommandType : uint8_t
    {
        kCommandTypeSetViewMode = 1,
        kCommandTypeCallAction = 2,
        kCommandTypeSendEventToObject = 3,
        kCommandTypeSendMetaEvent = 3,
        kCommandTypeSendMetaEventToObject = 3,
        kCommandTypeSetVisible = 4,
        kCommandTypeSetActive = 5,
        kCommandTypeSetFocus = 6,
        kCommandTypeSetPosition = 7,
        kCommandTypeSetSize = 8,
        kCommandTypeSetOpacity = 9,
        kCommandTypeInterpolatePosition = 10,
        kCommandTypeInterpolateSize = 11,
        kCommandTypeInterpolateOpacity = 12,
        kCommandTypeSleep = 13,
        kCommandTypeSetCursorVisible = 14,
        kCommandTypeStartTimer = 15,
        kCommandTypePauseTimer = 16,
        kCommandTypeStopTimer = 17,
        kCommandTypeSetCursorPosition = 18,
        kCommandTypePlayMovie = 19,
        kCommandTypePauseMovie = 20,
        kCommandTypeStopMovie = 21,
        kCommandTypeInterpolateProgressValue = 22,
        kCommandTypeSendEventToUser = 23,
        kCommandTypeSendMetaEventToUser = 23,
        kCommandTypeStopAction = 24,
        kCommandTypePlaySound = 25,
        kCommandTypeSetBackgroundColor = 26,
        kCommandTypeSetForegroundColor = 27,
        kCommandTypeSetBorderColor = 28,
        kCommandTypeSetLabelText = 29,
        kCommandTypeSetBackgroundImage = 30,
        kCommandTypeInterpolateBackgroundColor = 31,
        kCommandTypeInterpolateForegroundColor = 32,
        kCommandTypeInterpolateBorderColor = 33,
        kCommandTypeSetButtonText = 34,
        kCommandTypeSetEditText = 35,
        kCommandTypeEnterModalMode = 36,
        kCommandTypeLeaveModalMode = 37,
        kCommandTypeSetCheckText = 38,
        kCommandTypeSetCheckState = 39,
        kCommandTypeMatchScreenSpaceCenter = 40,
        kCommandTypeMatchScreenSpaceBottomLeftCorner = 41,
        kCommandTypeMatchScreenSpaceTopLeftCorner = 42,
        kCommandTypeMatchScreenSpaceBottomRightCorner = 43,
        kCommandTypeMatchScreenSpaceTopRightCorner = 44,
        kCommandTypeInterpolateWidth = 45,
        kCommandTypeInterpolateHeight = 46,
        kCommandTypeSetWidth = 47,
        kCommandTypeSetHeight = 48,
        kCommandTypeMatchScreenSpaceWidth = 49,
        kCommandTypeMatchScreenSpaceHeight = 50,
        kCommandTypeCopyEditTextToRegister = 51,
        kCommandTypeCopyTagToRegister = 52,
        kCommandTypeCopyCheckStateToRegister = 53,
        kCommandTypeCopyListItemTextToRegister = 54,
        kCommandTypeCopyListLastSelectedItemToRegister = 55,
    };

    // What a value is: what PushCommandArgument is asked to write, and the kind of a
    // call-argument or register slot.
    enum ArgumentType : uint8_t
    {
        kArgumentTypeNone = 0,
        kArgumentTypeBoolean = 1,
        kArgumentTypeNumber = 2,
        kArgumentTypeString = 3,
        kArgumentTypePointer = 4,
    };

    enum RuntimeValue : uint8_t
    {
        kRuntimeValueLastClickedZoneObject = 1,
        kRuntimeValueLastClickedZoneID = 2,
        kRuntimeValueLastClickedScreenPointX = 3,
        kRuntimeValueLastClickedScreenPointY = 4,
        kRuntimeValueCurrentUserMainObject = 5,
        kRuntimeValueCurrentUserMainCamera = 6,
        kRuntimeValueCallArgument0 = 7,
        kRuntimeValueCallArgument1 = 8,
        kRuntimeValueCallArgument2 = 9,
        kRuntimeValueCallArgument3 = 10,
        kRuntimeValueCurrentCursorScreenPointX = 11,
        kRuntimeValueCurrentCursorScreenPointY = 12,
        kRuntimeValueCurrentUser = 13,
        kRuntimeValueRegister0 = 14,
        kRuntimeValueRegister1 = 15,
        kRuntimeValueRegister2 = 16,
        kRuntimeValueRegister3 = 17,
    };

    // What a pointer argument names.
    enum PointerKind : uint8_t
    {
        kPointerKindNone = 0,
        kPointerKindElement = 1,
        kPointerKindAction = 2,
        kPointerKindTimer = 3,
        kPointerKindObject = 4,
        kPointerKindUser = 5,
        // Only as a read result: the characters of a string argument read as a pointer.
        kPointerKindCharacters = 6,
        // Set, but naming nothing a command can use; its key is always 0.
        kPointerKindOther = 7,
    };

    // A pointer argument as read: the object and what it is; kind none and null when
    // the argument names nothing that still exists.
    struct Pointer
    {
        PointerKind eKind = kPointerKindNone;
        void* pObject = nullptr;

        HUDElement* GetElement() const;
        HUDAction* GetAction() const;
        HUDTimer* GetTimer() const;
        Object* GetObject() const;
        GamePlayer* GetUser() const;
        const char* GetCharacters() const;
        // False only for a pointer to nothing.
        bool IsSet() const { return eKind != kPointerKindNone; }
    };

    // The kind of the next argument, as the commands with trailing argument lists see
    // it; kArgumentKindEnd at the end byte and at the end of the data.
    enum ArgumentKind : uint8_t
    {
        kArgumentKindNone = 0,
        kArgumentKindBoolean = 1,
        kArgumentKindNumber = 2,
        kArgumentKindString = 3,
        kArgumentKindPointer = 4,
        kArgumentKindEnd = 0xFF,
    };

    // The easing curves of the interpolation commands.
    enum InterpolatorType : uint8_t
    {
        kInterpolatorTypeLinear = 1,
        kInterpolatorTypePower2 = 2,
        kInterpolatorTypePower3 = 3,
        kInterpolatorTypePower4 = 4,
        kInterpolatorTypeRoot2 = 5,
        kInterpolatorTypeRoot3 = 6,
        kInterpolatorTypeRoot4 = 7,
        kInterpolatorTypeSpring1 = 8,
        kInterpolatorTypeSpring2 = 9,
        kInterpolatorTypeSpring3 = 10,
        kInterpolatorTypeSpring4 = 11,
        kInterpolatorTypeSpring5 = 12,
        kInterpolatorTypeSpring6 = 13,
    };

    static constexpr uint8_t kEndOfCommand = 0xFF;
    static constexpr uint8_t kSlotCount = 4;

    enum ArgumentTag : uint8_t
    {
        kTagNone = 0x00,
        kTagBoolean = 0x01,
        kTagInt8 = 0x02,
        kTagUInt8 = 0x03,
        kTagInt16 = 0x04,
        kTagUInt16 = 0x05,
        kTagInt32 = 0x06,
        kTagUInt32 = 0x07,
        kTagFloat = 0x08,
        kTagString = 0x09,
        kTagPointer = 0x0A,
        kTagRuntimeValue = 0x0B,
    };

    // One typed value. Setting it sets the kind and replaces the bytes (the storage is
    // reused); clearing it sets the kind to none only.
    struct Slot
    {
        ArgumentType eKind = kArgumentTypeNone;
        Buffer oValue;

        bool Set(ArgumentType kind, const void* bytes, uint32_t size);
        void Clear() { eKind = kArgumentTypeNone; }
    };

    explicit HUDAction(HUDTree* tree) : pTree(tree) {}
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    HUDTree* GetTree() const { return pTree; }
    // True while the action is on its tree's running list.
    bool IsRunning() const;

    // Builder. A command is BeginCommand, its arguments, EndCommand; commands are only
    // ever appended. Pushing while no command is open writes nothing, logs and fails.
    bool BeginCommand(CommandType type);
    // Booleans (any non-zero value writes 1) and numbers (the value carries the bits
    // of a 32-bit float); any type outside 1 to 4 writes nothing and succeeds.
    bool PushCommandArgument(ArgumentType type, uint32_t value);
    // A string (null is written as the empty string); the characters are copied.
    // Strings and pointers take these overloads: a 32-bit value cannot hold an address.
    bool PushCommandArgument(ArgumentType type, const char* text);
    // Pointers. A component, action or timer that is not one of this action's tree's
    // live objects, or a null object, is written as a pointer to nothing.
    bool PushCommandArgument(const HUDElement* element);
    bool PushCommandArgument(const HUDAction* action);
    bool PushCommandArgument(const HUDTimer* timer);
    bool PushCommandArgument(const Object* object);
    bool PushCommandArgument(const GamePlayer* user);
    // A pointer to something set that no command can use (see kPointerKindOther).
    bool PushCommandOtherArgument();
    bool PushCommandRuntimeArgument(RuntimeValue value);
    bool EndCommand();
    bool IsCommandOpen() const { return bCommandOpen; }
    // Always true: nothing in a built action can be wrong enough to refuse it.
    bool CheckValidity() const { return true; }

    // Before each call: the read cursor and elapsed time back to 0, the call-started
    // flag cleared. Call arguments and registers are kept.
    void PrepareCall();

    // Call arguments. A caller clears them (the slots below the count, then the count)
    // and adds its values in order; a fifth value is dropped (false).
    void ClearCallArguments();
    bool AddCallArgument(ArgumentType type, const void* bytes, uint32_t size);
    bool AddCallArgumentBoolean(bool value);
    bool AddCallArgumentNumber(float value);
    bool AddCallArgumentString(const char* text);
    uint8_t GetCallArgumentCount() const { return iCallArgumentCount; }
    ArgumentType GetCallArgumentType(uint8_t index) const { return aCallArguments[index].eKind; }
    const Buffer& GetCallArgumentValue(uint8_t index) const { return aCallArguments[index].oValue; }
    const Slot& GetCallArgument(uint8_t index) const { return aCallArguments[index]; }
    Slot& GetRegister(uint8_t index) { return aRegisters[index]; }
    const Slot& GetRegister(uint8_t index) const { return aRegisters[index]; }

    // Argument readers: each consumes the next argument (its tag and value) at the read
    // cursor and converts it. A value that does not fit in the data reads 0, false or
    // null and leaves the cursor at the end of the data.
    float CommandRead_Number();
    bool CommandRead_Boolean();
    // Points into the command bytes: valid until the buffer changes.
    const char* CommandRead_String();
    Pointer CommandRead_Pointer();
    // The kind of the next argument, without consuming it.
    ArgumentKind PeekCommandArgumentKind() const;

    // Run-time values, evaluated against the owner tree and the current user.
    float EvalRuntime_Number(uint8_t id) const;
    bool EvalRuntime_Boolean(uint8_t id) const;
    const char* EvalRuntime_String(uint8_t id) const;
    Pointer EvalRuntime_Pointer(uint8_t id) const;

    // The fraction of the remaining distance to its target that an interpolation
    // covers when its elapsed time goes from previousElapsed to elapsed: (F(p1) -
    // F(p0)) / (1 - F(p0)) for the curve F of the type, p the elapsed time over the
    // duration. 0 for an unknown type, a duration below 1e-6 and when F(p0) is 1.
    float ComputeDeltaFactor(unsigned int type, float previousElapsed, float elapsed, float duration) const;

    // Runs the commands from the read cursor until one has to wait (a sleep, an
    // interpolation, a call that waits for its action) or the code ends; finished
    // tells which. At the end the cursor and the elapsed time go back to 0. True.
    bool RunOneFrame(float frameTime, bool& finished);

    // Conversions of numbers read from the code to integers: NaN gives 0, numbers
    // beyond the type its limit (unsigned: negative numbers 0).
    static uint64_t SaturateToUInt64(float value);
    static int64_t SaturateToInt64(float value);

    float fElapsedTime = 0.0f;
    bool bCallStarted = false;
    // Kept by the tree, so that no list is searched to learn them: whether the action
    // is listed in the tree's running actions and in its deferred stops, its index in
    // each list while it is listed there, and the number of the last action pass that
    // ran it.
    bool bListedRunning = false;
    bool bListedToStop = false;
    uint32_t iRunningIndex = 0;
    uint32_t iToStopIndex = 0;
    uint64_t iLastActionPass = 0;
    // Its tag in the tree's table of action tags; written by the tree only.
    HUDTag oTag;

private:
    // The interpreter: each command handler consumes its arguments and end byte and
    // answers false when the action has to wait on it.
    bool RunCommand(uint8_t command, float frameTime);
    bool RunSleep(float frameTime);
    bool ContinueTimedCommand(float duration, float frameTime);
    bool RunCallAction();
    // The remaining arguments of a call, each by its kind, into the target's slots.
    void ReadCallArgumentsInto(HUDAction& target);
    void RunSendEvent(uint8_t command);
    void RunTimerCommand(uint8_t command);
    void RunCopyToRegister(uint8_t command);
    bool RunComponentCommand(uint8_t command, float frameTime);
    bool RunInterpolation(uint8_t command, HUDElement* element, float frameTime);
    static GFXColor& GetCommandColor(HUDElement& element, uint8_t command);
    static void ApplyTextCommand(HUDElement& element, uint8_t command, const char* text);
    static void ApplyMatchCommand(HUDElement& element, uint8_t command, const HUDElement* other);
    void SkipCommandArgument();
    // Every argument up to the end byte (or the end of the code).
    void SkipCommandArguments();
    void SkipEndOfCommand();

    bool CheckCommandOpen() const;
    // A string or pointer type given a plain number, or the reverse: a caller's
    // mistake, refused with a warning.
    bool RefuseValuelessArgument() const;
    bool PushPointer(PointerKind kind, uint64_t key);
    // Consumes a tag byte; kTagNone past the end of the data.
    uint8_t ReadTag();
    // Consumes the value of a tag that is not read as its own kind.
    void SkipValue(uint8_t tag);
    template <typename T> T ReadValue();
    Pointer ResolvePointer(PointerKind kind, uint64_t key) const;
    // The slot that run-time value 7 to 10 or 14 to 17 names, else null.
    const Slot* GetRuntimeSlot(uint8_t id) const;

    HUDTree* pTree;
    bool bCommandOpen = false;
    uint8_t iCallArgumentCount = 0;
    Slot aCallArguments[kSlotCount];
    Slot aRegisters[kSlotCount];
};

} // namespace Quarrion::EngineCore
