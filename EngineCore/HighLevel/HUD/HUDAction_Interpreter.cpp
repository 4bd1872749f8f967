/*
 * Plays an action's command stream frame by frame. RunOneFrame reads a command id and RunCommand
 * carries it out, either here or, for element commands, through RunComponentCommand. A command
 * that returns false has to wait: the cursor goes back to its id, and the next frame reads the
 * whole command again. What must outlast such a replay is therefore kept in fields, fElapsedTime
 * for timed commands and bCallStarted for a call already made. Handlers consume their arguments in
 * stream order even when their target is gone, because the next command begins right after the end
 * marker.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kHUDInterpreterLogCategory = 5;

void WarnEventNotSent(const char* model)
{
    // A null model is printed as nil, because a null pointer must not be passed for %s.
    Log::WarningF(kHUDInterpreterLogCategory, "Could not send message to ai : \"%s\"", model ? model : "nil");
}
} // namespace

uint64_t HUDAction::SaturateToUInt64(float value)
{
    // NaN and negative numbers give 0; numbers beyond the type its largest value.
    if (!(value > 0.0f))
        return 0;
    // This is 2 to the power of 64, which a float holds exactly, while UINT64_MAX would be
    // rounded. Converting a float at or above it to uint64_t is undefined, so the test has to come
    // before the cast.
    if (value >= 18446744073709551616.0f)
        return UINT64_MAX;
    return uint64_t(value);
}

int64_t HUDAction::SaturateToInt64(float value)
{
    // NaN fails both range tests below and would otherwise reach the cast, where the result is
    // undefined.
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0f)
        return INT64_MAX;
    // The limits are not symmetric: minus 2 to the power of 63 still fits the type, plus 2 to the
    // power of 63 does not. Hence the strict comparison here and the inclusive one above.
    if (value < -9223372036854775808.0f)
        return INT64_MIN;
    return int64_t(value);
}

void HUDAction::SkipCommandArgument()
{
    SkipValue(ReadTag());
}

void HUDAction::SkipCommandArguments()
{
    // The loop only peeks at the end marker and leaves it in place, so a call to SkipEndOfCommand
    // has to follow.
    while (PeekCommandArgumentKind() != kArgumentKindEnd)
        SkipCommandArgument();
}

void HUDAction::SkipEndOfCommand()
{
    Skip(1);
}

// Runs commands until one has to wait or the stream ends, so many instant commands can pass in one
// frame. The return value is true on every path; whether the action is over is told through
// finished. Each command gets the full frameTime, even after another timed command has ended in
// the same frame.
bool HUDAction::RunOneFrame(float frameTime, bool& finished)
{
    if (GetDataSize() == 0)
    {
        finished = true;
        return true;
    }
    while (!IsAtEnd())
    {
        finished = false;
        // Taken before the id is read, so that going back repeats the id along with the arguments.
        uint32_t commandStart = GetCursor();
        uint8_t command = 0;
        Read(command);
        if (!RunCommand(command, frameTime))
        {
            // Waiting: the whole command is read again next frame.
            SetCursor(commandStart);
            return true;
        }
    }
    // The action is put back to its first command with no time elapsed, ready to be run again.
    finished = true;
    fElapsedTime = 0.0f;
    SetCursor(0);
    return true;
}

bool HUDAction::RunCommand(uint8_t command, float frameTime)
{
    switch (command)
    {
    case 0:
    case kCommandTypeSetViewMode:
        // No effect; whatever arguments such a command carries are passed over.
        SkipCommandArguments();
        SkipEndOfCommand();
        return true;
    case kCommandTypeCallAction:
        return RunCallAction();
    case kCommandTypeSendEventToObject:
    case kCommandTypeSendEventToUser:
        RunSendEvent(command);
        return true;
    case kCommandTypeSleep:
        return RunSleep(frameTime);
    case kCommandTypeStopAction:
    {
        HUDAction* action = CommandRead_Pointer().GetAction();
        SkipEndOfCommand();
        if (action && pTree)
            pTree->StopAction(action, true);
        return true;
    }
    case kCommandTypeStartTimer:
    case kCommandTypePauseTimer:
    case kCommandTypeStopTimer:
        RunTimerCommand(command);
        return true;
    case kCommandTypePlaySound:
    {
        float index = CommandRead_Number();
        float volume = CommandRead_Number();
        SkipEndOfCommand();
        // Negative and NaN indices become 0, and those too large for 32 bits become the largest
        // value instead of wrapping round to some other sound. The volume is scaled from 0..255 to
        // 0..1, so 51 gives 0.2.
        uint64_t wide = SaturateToUInt64(index);
        if (pTree)
            pTree->PlaySound(wide > UINT32_MAX ? UINT32_MAX : uint32_t(wide), volume * (1.0f / 255.0f), false);
        return true;
    }
    case kCommandTypeSetCursorVisible:
    {
        bool visible = CommandRead_Boolean();
        SkipEndOfCommand();
        if (pTree)
            pTree->bCursorVisible = visible;
        return true;
    }
    case kCommandTypeSetCursorPosition:
    {
        // Unlike element positions, these numbers are handed to the tree as read, without the
        // percent conversion.
        float x = CommandRead_Number();
        float y = CommandRead_Number();
        SkipEndOfCommand();
        if (pTree)
            pTree->SetCursorPosition(Vector2(x, y));
        return true;
    }
    case kCommandTypeSetFocus:
    {
        HUDElement* element = CommandRead_Pointer().GetElement();
        SkipEndOfCommand();
        // A null element is passed on here, whereas the modal commands below do nothing without
        // one.
        if (pTree)
            pTree->SetFocusedElement(element);
        return true;
    }
    case kCommandTypeEnterModalMode:
    case kCommandTypeLeaveModalMode:
    {
        HUDElement* element = CommandRead_Pointer().GetElement();
        SkipEndOfCommand();
        if (element && pTree)
        {
            if (command == kCommandTypeEnterModalMode)
                pTree->EnterModalLoop(element);
            else
                pTree->LeaveModalLoop(element);
        }
        return true;
    }
    case kCommandTypeCopyEditTextToRegister:
    case kCommandTypeCopyTagToRegister:
    case kCommandTypeCopyCheckStateToRegister:
    case kCommandTypeCopyListItemTextToRegister:
    case kCommandTypeCopyListLastSelectedItemToRegister:
        RunCopyToRegister(command);
        return true;
    default:
        // The test relies on this being the highest command id. A command numbered above it would
        // have only its id consumed, and its arguments would then be read as commands.
        if (command <= kCommandTypeCopyListLastSelectedItemToRegister)
            return RunComponentCommand(command, frameTime);
        // Ids without a command: only the id is consumed.
        return true;
    }
}

bool HUDAction::RunSleep(float frameTime)
{
    float duration = CommandRead_Number() * 0.001f;
    SkipEndOfCommand();
    return ContinueTimedCommand(duration, frameTime);
}

// Returns true once the duration is used up. With 0.5 seconds at 0.2 per frame the elapsed time
// becomes 0.2, 0.4 and 0.5, and the fourth call clears it and lets the action go on. A duration
// that is zero, negative or NaN ends on the first call.
bool HUDAction::ContinueTimedCommand(float duration, float frameTime)
{
    if (!(duration > fElapsedTime))
    {
        fElapsedTime = 0.0f;
        return true;
    }
    fElapsedTime = std::fmin(duration, fElapsedTime + frameTime);
    return false;
}

bool HUDAction::RunCallAction()
{
    HUDAction* target = CommandRead_Pointer().GetAction();
    bool wait = CommandRead_Boolean();
    // The call is made on the first pass only. When the command is replayed during a wait, its
    // arguments are just skipped; otherwise the target would be called again every frame.
    if (!bCallStarted)
    {
        if (target)
        {
            // Arguments left from an earlier call would otherwise stand in front of the new ones.
            target->ClearCallArguments();
            ReadCallArgumentsInto(*target);
        }
        else
            SkipCommandArguments();
        SkipEndOfCommand();
        if (pTree)
            pTree->CallAction(target);
        // Set only for a waiting call; without the wait flag the command finishes below in the
        // same pass.
        bCallStarted = wait;
    }
    else
    {
        SkipCommandArguments();
        SkipEndOfCommand();
    }
    // The wait is also over when the target no longer exists, so the action cannot hang on it.
    if (bCallStarted && wait && target && target->IsRunning())
        return false;
    // Cleared so that the next call command in the stream makes its own call.
    bCallStarted = false;
    return true;
}

void HUDAction::ReadCallArgumentsInto(HUDAction& target)
{
    // Each case has to consume its argument, because the loop peeks at the same place again and
    // would not end otherwise. The end marker is left to the caller.
    for (ArgumentKind kind = PeekCommandArgumentKind(); kind != kArgumentKindEnd; kind = PeekCommandArgumentKind())
    {
        switch (kind)
        {
        case kArgumentKindBoolean:
            target.AddCallArgumentBoolean(CommandRead_Boolean());
            break;
        case kArgumentKindNumber:
            target.AddCallArgumentNumber(CommandRead_Number());
            break;
        case kArgumentKindString:
            // A string that cannot be read contributes nothing.
            if (const char* text = CommandRead_String())
                target.AddCallArgumentString(text);
            break;
        case kArgumentKindPointer:
            // Kept as its kind alone: a pointer in a call argument yields nothing when
            // read, so no object needs to be named.
            CommandRead_Pointer();
            target.AddCallArgument(kArgumentTypePointer, nullptr, 0);
            break;
        default:
            SkipCommandArgument();
            break;
        }
    }
}

void HUDAction::RunSendEvent(uint8_t command)
{
    Pointer target = CommandRead_Pointer();
    const char* model = CommandRead_String();
    const char* handler = CommandRead_String();
    Kernel* kernel = Kernel::GetInstance();
    Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
    // The command decides how the pointer is resolved, so an object event whose pointer yields no
    // object is dropped even if it could yield a user.
    const void* receiver = command == kCommandTypeSendEventToObject ? static_cast<const void*>(target.GetObject())
                                                                    : static_cast<const void*>(target.GetUser());
    // Without a game, or when the object or user named is gone, the event is dropped.
    if (!game || !receiver)
    {
        WarnEventNotSent(model);
        SkipCommandArguments();
        SkipEndOfCommand();
        return;
    }
    MessageManager* messages = game->GetMessageManager();
    // The handler name goes in first, ahead of the event's own arguments, and a null name is sent
    // as an empty one.
    messages->PushMessageArgument(handler ? handler : "");
    for (ArgumentKind kind = PeekCommandArgumentKind(); kind != kArgumentKindEnd; kind = PeekCommandArgumentKind())
    {
        switch (kind)
        {
        case kArgumentKindBoolean:
            messages->PushMessageArgument(CommandRead_Boolean());
            break;
        case kArgumentKindNumber:
            messages->PushMessageArgument(CommandRead_Number());
            break;
        case kArgumentKindString:
        {
            const char* text = CommandRead_String();
            // Unlike in a call, a string that cannot be read is sent as an empty one, so the
            // arguments after it keep their places.
            messages->PushMessageArgument(text ? text : "");
            break;
        }
        case kArgumentKindPointer:
            // The receiver learns only whether the pointer is set, not what it points to.
            messages->PushMessageArgument(CommandRead_Pointer().IsSet());
            break;
        default:
            SkipCommandArgument();
            break;
        }
    }
    SkipEndOfCommand();
    MessageManager::AIMessageType type = command == kCommandTypeSendEventToObject
                                             ? MessageManager::kAIMessageTypeObjectEvent
                                             : MessageManager::kAIMessageTypeUserEvent;
    if (!messages->SendAIMessage(receiver, model, type))
        WarnEventNotSent(model);
}

void HUDAction::RunTimerCommand(uint8_t command)
{
    HUDTimer* timer = CommandRead_Pointer().GetTimer();
    SkipEndOfCommand();
    if (!timer)
        return;
    switch (command)
    {
    case kCommandTypeStartTimer:
        // A paused timer resumes where it was; any other starts its period again.
        if (!(timer->iFlags & HUDTimer::kFlagPaused))
            timer->fElapsedTime = 0.0f;
        timer->iFlags = (timer->iFlags | HUDTimer::kFlagRunning) & ~uint32_t(HUDTimer::kFlagPaused);
        break;
    case kCommandTypePauseTimer:
        // The elapsed time is left alone, so a later start continues from it.
        timer->iFlags = (timer->iFlags & ~uint32_t(HUDTimer::kFlagRunning)) | HUDTimer::kFlagPaused;
        break;
    default:
        // The elapsed time stays here too, but with the paused flag gone the next start sets it
        // back to zero.
        timer->iFlags &= ~uint32_t(HUDTimer::kFlagRunning | HUDTimer::kFlagPaused);
        break;
    }
}

// Copies a value from an element into one of this action's registers. When the element is missing
// or of the wrong type, the register is cleared, so a script does not go on with an older value.
void HUDAction::RunCopyToRegister(uint8_t command)
{
    HUDElement* element = CommandRead_Pointer().GetElement();
    float row = 0.0f;
    float column = 0.0f;
    // Only this command has a row and a column, and they come before the register number, so they
    // must be read first.
    if (command == kCommandTypeCopyListItemTextToRegister)
    {
        row = CommandRead_Number();
        column = CommandRead_Number();
    }
    float number = CommandRead_Number();
    SkipEndOfCommand();
    // A register number outside 0 to 3 (NaN included) touches nothing.
    if (!(number >= 0.0f && number < float(kSlotCount)))
        return;
    // The fraction is cut off: 2.7 selects register 2.
    Slot& slot = aRegisters[uint32_t(number)];
    // The stored size includes the terminating zero, so "abc" takes 4 bytes. The text must not be
    // null, as strlen reads it.
    auto setText = [&slot](const char* text) { slot.Set(kArgumentTypeString, text, uint32_t(std::strlen(text) + 1)); };
    switch (command)
    {
    case kCommandTypeCopyEditTextToRegister:
        if (element && element->eType == HUDElement::kComponentTypeEdit)
            return setText(element->sText.GetBuffer() ? element->sText.GetBuffer() : "");
        break;
    case kCommandTypeCopyTagToRegister:
        if (element && pTree)
        {
            const char* tag = pTree->GetElementTag(element);
            return setText(tag ? tag : "");
        }
        break;
    case kCommandTypeCopyCheckStateToRegister:
        if (element && element->eType == HUDElement::kComponentTypeCheck)
        {
            uint8_t checked = (element->iKindFlags & HUDElement::kKindFlagCheckChecked) != 0 ? 1 : 0;
            slot.Set(kArgumentTypeBoolean, &checked, 1);
            return;
        }
        break;
    case kCommandTypeCopyListItemTextToRegister:
        if (element && element->eType == HUDElement::kComponentTypeList)
        {
            // Negative and NaN numbers become 0, so a row of -1 reads the first row.
            uint64_t item = SaturateToUInt64(row);
            uint64_t cell = SaturateToUInt64(column);
            const char* text = "";
            // The row is checked before it is used as an index for the cell check. A position
            // outside the list gives an empty string and not a cleared register.
            if (item < element->aListItems.GetCount() && cell < element->aListItems[uint32_t(item)].aTexts.GetCount())
                text = element->aListItems[uint32_t(item)].aTexts[uint32_t(cell)].GetBuffer();
            return setText(text ? text : "");
        }
        break;
    default:
        if (element && element->eType == HUDElement::kComponentTypeList && element->ListGetSelectedItemCount() > 0)
        {
            // The selection count was tested above, since subtracting 1 from an empty selection
            // would give no valid index. The item is stored as a float, the form numbers have in a
            // register.
            float last = float(element->ListGetSelectedItemAt(element->ListGetSelectedItemCount() - 1));
            slot.Set(kArgumentTypeNumber, &last, sizeof(last));
            return;
        }
        break;
    }
    // Reached only when no case found a fitting source.
    slot.Clear();
}

} // namespace Quarrion::EngineCore
