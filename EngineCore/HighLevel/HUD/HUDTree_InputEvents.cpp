/*
 * Takes the snapshot of keyboard, mouse, joypads and touches and turns its changes into events for
 * AI models. UpdateFromInput_Filters compares the device's state with the one kept from the
 * previous refresh and stores edges and change flags in the tree. UpdateFromInput_Mapping then
 * sends along the registered mappings, or, when there are none, to all of the current user's
 * instances that have the handler. Both ways build their messages with the same helpers, so a
 * handler gets its arguments in the same order by either. The snapshot must come first, since the
 * sending side reads the tree and not the device.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIModelMembers.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cstring>

namespace Quarrion::EngineCore
{
namespace
{
constexpr uint32_t kHUDInputKeyCount = 256;
// A joypad's buttons are kept in a 16-bit mask, so this cannot grow without widening the mask.
constexpr uint32_t kHUDInputJoypadButtonCount = 16;
// The low 24 bits of a mapping's key hold the filter, the 8 bits above them the event type.
constexpr uint32_t kHUDInputFilterMask = 0x00FFFFFFu;

// Key 70 is bit 6 of word 2 (70 >> 5 = 2, 70 & 31 = 6). The key is not checked here: callers keep
// it below kHUDInputKeyCount.
bool HUDInputKeyIn(const uint32_t* set, uint32_t key)
{
    return (set[key >> 5] >> (key & 31u) & 1u) != 0;
}

// Changes one bit and leaves the other 31 of its word as they are.
void HUDInputKeySet(uint32_t* set, uint32_t key, bool value)
{
    const uint32_t bit = 1u << (key & 31u);
    set[key >> 5] = value ? set[key >> 5] | bit : set[key >> 5] & ~bit;
}

// One input event: the handler's name and its numbers, ready to be pushed.
struct HUDInputEventMessage
{
    static constexpr uint32_t kMaxNumbers = 14;

    explicit HUDInputEventMessage(const char* handler) : pHandler(handler) {}
    // The order of the Add calls is the order of the handler's arguments. Numbers past kMaxNumbers
    // are dropped, so a longer message is cut short and does not write past the array.
    HUDInputEventMessage& Add(float value)
    {
        if (iCount < kMaxNumbers)
            aNumbers[iCount++] = value;
        return *this;
    }
    HUDInputEventMessage& Add(const Vector3& value) { return Add(value.x).Add(value.y).Add(value.z); }

    // The pointer is kept and the text is not copied, so it must outlive the message; the callers
    // pass string literals. Null stands for no event.
    const char* pHandler;
    uint32_t iCount = 0;
    float aNumbers[kMaxNumbers] = {};
};

// The instance's model when it has the handler and does not mark it custom.
AIModel* HUDInputReceiverModel(AIInstance* instance, const char* handler)
{
    // A null instance, an instance without a model and a model without the handler all end in
    // null, so callers have one pointer to test.
    AIModel* model = instance ? instance->GetModel() : nullptr;
    const AIHandler* entry = model ? model->GetHandler(handler) : nullptr;
    return entry && !entry->IsCustom() ? model : nullptr;
}

const char* HUDInputModelName(const AIModel* model)
{
    // An empty name is passed on as "" and its buffer is not asked for.
    return model->GetLuaName().IsEmpty() ? "" : model->GetLuaName().GetBuffer();
}

void HUDInputSend(MessageManager* messages, const void* target, const AIModel* model,
                  MessageManager::AIMessageType type, const HUDInputEventMessage& message)
{
    // The handler's name goes first, then the numbers in the order they were added, and the send
    // comes last. The pushes name no target, so those of two messages must not be mixed.
    messages->PushMessageArgument(message.pHandler);
    for (uint32_t i = 0; i < message.iCount; ++i)
        messages->PushMessageArgument(message.aNumbers[i]);
    messages->SendAIMessage(target, HUDInputModelName(model), type);
}

// To every instance of the user whose model has the handler, not custom, in order.
void HUDInputSendToUser(MessageManager* messages, const GamePlayer* user, const HUDInputEventMessage& message)
{
    // No user, no message manager or no controller means nothing is sent.
    AIController* controller = user && messages ? user->GetAIController() : nullptr;
    if (!controller)
        return;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
        if (AIModel* model = HUDInputReceiverModel(controller->GetAIInstanceAt(i), message.pHandler))
            HUDInputSend(messages, user, model, MessageManager::kAIMessageTypeUserEvent, message);
}

// The first instance of the named model (by script name) in the controller, or null.
AIInstance* HUDInputFindInstance(const AIController* controller, const String& modelName)
{
    if (!controller)
        return nullptr;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance ? instance->GetModel() : nullptr;
        // Lengths are compared first, so memcmp reads no further than either name. Empty names
        // skip memcmp, and an empty modelName matches a model whose own name is empty. The match
        // is exact, upper and lower case included.
        if (model && model->GetLuaName().GetLength() == modelName.GetLength() &&
            (modelName.GetLength() == 0 ||
             std::memcmp(model->GetLuaName().GetBuffer(), modelName.GetBuffer(), modelName.GetLength()) == 0))
            return instance;
    }
    return nullptr;
}

Vector3 HUDInputRayDirection(const HUDTree& tree)
{
    // Worked out from the two ends set by UpdatePickRay; when that could not renew them, this is
    // the direction of the earlier ray.
    return (tree.vPickRayEnd - tree.vPickRayOrigin).GetNormalized();
}

// Ten numbers: the position, the change since the previous refresh, the ray's origin and its
// direction. A cursor going from x = 0.25 to 0.5 gives 0.5 as the first number and 0.25 as the
// third.
HUDInputEventMessage HUDInputMouseMove(const HUDTree& tree)
{
    HUDInputEventMessage message("onMouseMove");
    message.Add(tree.vCursorPosition.x).Add(tree.vCursorPosition.y);
    message.Add(tree.vCursorPosition.x - tree.vPreviousCursorPosition.x);
    message.Add(tree.vCursorPosition.y - tree.vPreviousCursorPosition.y);
    return message.Add(tree.vPickRayOrigin).Add(HUDInputRayDirection(tree));
}

// Nine numbers: button, position, ray origin, ray direction. The position is the current one, not
// the place where the button went down.
HUDInputEventMessage HUDInputMouseButton(const HUDTree& tree, const char* handler, unsigned int button)
{
    HUDInputEventMessage message(handler);
    message.Add(static_cast<float>(button)).Add(tree.vCursorPosition.x).Add(tree.vCursorPosition.y);
    return message.Add(tree.vPickRayOrigin).Add(HUDInputRayDirection(tree));
}

HUDInputEventMessage HUDInputNumbers(const char* handler, float first)
{
    return HUDInputEventMessage(handler).Add(first);
}

HUDInputEventMessage HUDInputNumbers(const char* handler, float first, float second)
{
    return HUDInputEventMessage(handler).Add(first).Add(second);
}

// The remainder keeps the array index in range, while the message carries the joypad number as
// given. A stick other than 0 reads the second position.
HUDInputEventMessage HUDInputJoypadStick(const HUDTree& tree, unsigned int joypad, unsigned int stick)
{
    const Vector2& position = tree.aJoypads[joypad % HUDTree::kJoypadCount].aStickPositions[stick == 0 ? 0 : 1];
    return HUDInputNumbers("onJoypadStickMove", static_cast<float>(joypad), static_cast<float>(stick))
        .Add(position.x)
        .Add(position.y);
}

// Five numbers: joypad, part and the three components. As with the sticks, a part other than 0
// reads the second entry.
HUDInputEventMessage HUDInputJoypadMove(const HUDTree& tree, unsigned int joypad, unsigned int part)
{
    const Vector3& acceleration = tree.aJoypads[joypad % HUDTree::kJoypadCount].aAccelerations[part == 0 ? 0 : 1];
    return HUDInputNumbers("onJoypadMove", static_cast<float>(joypad), static_cast<float>(part)).Add(acceleration);
}

// The sensor is only passed on as a number and does not choose the points. Two numbers come first,
// then three for each point, all of which must fit in kMaxNumbers.
HUDInputEventMessage HUDInputJoypadIR(const HUDTree& tree, unsigned int joypad, unsigned int sensor)
{
    HUDInputEventMessage message =
        HUDInputNumbers("onJoypadIRMove", static_cast<float>(joypad), static_cast<float>(sensor));
    for (const Vector3& point : tree.aJoypads[joypad % HUDTree::kJoypadCount].aIRPoints)
        message.Add(point);
    return message;
}

// Only the first three touches are sent, as state, x and y each, so the handler gets nine numbers
// however many fingers are down. A touch that is not there still fills its three places, which
// keeps the others where they belong.
HUDInputEventMessage HUDInputTouchChange(const HUDTree& tree)
{
    HUDInputEventMessage message("onTouchSequenceChange");
    for (uint32_t i = 0; i < 3; ++i)
        message.Add(static_cast<float>(tree.aTouches[i].iState))
            .Add(tree.aTouches[i].vPosition.x)
            .Add(tree.aTouches[i].vPosition.y);
    return message;
}

// A touch counts while its iState is not 0; the snapshot fills that field from the record's tap
// count.
uint32_t HUDInputCountTouches(const HUDTree::Touch* touches)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < HUDTree::kTouchCount; ++i)
        count += touches[i].iState != 0 ? 1u : 0u;
    return count;
}

// True only at the refresh where the bit changes: with a mask of 4 now and 0 before, button 2 went
// down; with 4 both times, nothing happened.
bool HUDInputButtonWentDown(const HUDTree::JoypadSnapshot& joypad, uint32_t button)
{
    return (joypad.iButtonMask >> button & 1u) != 0 && (joypad.iPreviousButtonMask >> button & 1u) == 0;
}

bool HUDInputButtonWentUp(const HUDTree::JoypadSnapshot& joypad, uint32_t button)
{
    return (joypad.iButtonMask >> button & 1u) == 0 && (joypad.iPreviousButtonMask >> button & 1u) != 0;
}

// Both sending paths take their user from here; a null game gives a null user, and they then send
// nothing.
GamePlayer* HUDInputCurrentUser(Game* game)
{
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}
} // namespace

// ---- The snapshot ----

void HUDTree::UpdateFromInput_Filters(INPDevice* device)
{
    bKeyboardHandled = device->IsKeyboardHandled();
    if (bKeyboardHandled)
    {
        for (uint32_t key = 0; key < kHUDInputKeyCount; ++key)
        {
            const bool down = device->IsKeyDown(static_cast<INPDevice::Key>(key));
            // Read before aKeysDown is overwritten below. A key held for three refreshes is
            // pressed at the first, neither pressed nor released at the next two, and released at
            // the one after.
            const bool wasDown = HUDInputKeyIn(aKeysDown, key);
            HUDInputKeySet(aKeysPressed, key, down && !wasDown);
            HUDInputKeySet(aKeysReleased, key, !down && wasDown);
            HUDInputKeySet(aKeysDown, key, down);
        }
        // The events of the previous refresh go first, so with the queue not handled the list is
        // left empty. Otherwise the loop takes events until the device returns null.
        aKeyboardEvents.RemoveAll(false);
        if (device->IsKeyboardEventQueueHandled())
            while (const INPDevice::KeyboardEvent* event = device->PeekNextKeyboardEvent())
                aKeyboardEvents.Add(*event);
    }

    bMouseHandled = device->IsMouseHandled() || device->IsVirtualMouseHandled();
    if (bMouseHandled)
    {
        // Must come before the new position is read, as the move's change is the difference of the
        // two.
        vPreviousCursorPosition = vCursorPosition;
        vCursorPosition = device->GetMousePos();
        bMouseMoved = (vCursorPosition.x != vPreviousCursorPosition.x || vCursorPosition.y != vPreviousCursorPosition.y) &&
                      !bSkipNextMouseMove;
        // Cleared whether or not the cursor moved, so one SetCursorPosition hides at most one
        // move. The previous position is still updated, and the next real move is measured from
        // where the cursor was put.
        bSkipNextMouseMove = false;
        // When both directions are reported, down wins.
        iMouseWheel = device->IsMouseWheelDown() ? -1 : device->IsMouseWheelUp() ? 1 : 0;
        // This order gives the button numbers that handlers receive: 0 left, 1 right, 2 middle.
        const bool down[kMouseButtonCount] = {device->IsMouseLButtonDown(), device->IsMouseRButtonDown(),
                                              device->IsMouseMButtonDown()};
        for (uint32_t button = 0; button < kMouseButtonCount; ++button)
        {
            // A press counts only inside the window; a held button stays held outside.
            if (down[button] && (aMouseButtonHeld[button] || device->IsMousePosInsideWindow()))
            {
                aMouseButtonReleased[button] = false;
                // Reads the held state before the next line sets it, so this is true in the first
                // frame only. A button that went down outside the window counts as pressed in the
                // first frame the pointer is inside with it still down.
                aMouseButtonPressed[button] = !aMouseButtonHeld[button];
                aMouseButtonHeld[button] = true;
                if (aMouseButtonPressed[button])
                    aMouseButtonDownPositions[button] = vCursorPosition;
            }
            else
            {
                aMouseButtonPressed[button] = false;
                // Reads the held state before it is cleared. A button that was never taken as
                // held, because it went down and up outside, gives no release.
                aMouseButtonReleased[button] = aMouseButtonHeld[button];
                aMouseButtonHeld[button] = false;
            }
        }
    }

    bJoypadHandled = device->IsJoypadHandled();
    if (bJoypadHandled)
    {
        for (uint8_t j = 0; j < kJoypadCount; ++j)
        {
            JoypadSnapshot& joypad = aJoypads[j];
            bool* flags = aJoypadChangeFlags[j];
            // The flags compare the values read at the previous two refreshes: they lag
            // one frame, the button edges below do not.
            for (uint32_t s = 0; s < 2; ++s)
                flags[kJoypadStick0Moved + s] = joypad.aStickPositions[s].x != joypad.aPreviousStickPositions[s].x ||
                                                joypad.aStickPositions[s].y != joypad.aPreviousStickPositions[s].y;
            for (uint32_t p = 0; p < 2; ++p)
                flags[kJoypadPart0Changed + p] = !(joypad.aAccelerations[p] == joypad.aPreviousAccelerations[p]);
            // Compares all the points as one block of bytes, so a change in one of them sets the
            // flag for the whole array.
            flags[kJoypadIRChanged] =
                std::memcmp(joypad.aIRPoints, joypad.aPreviousIRPoints, sizeof(joypad.aIRPoints)) != 0;

            // The order of the steps matters: flags first, then the current values become the
            // previous ones, then new ones are read. Moving the reading up would lose the values
            // that the next flags need.
            for (uint32_t s = 0; s < 2; ++s)
                joypad.aPreviousStickPositions[s] = joypad.aStickPositions[s];
            for (uint32_t p = 0; p < 2; ++p)
                joypad.aPreviousAccelerations[p] = joypad.aAccelerations[p];
            std::memcpy(joypad.aPreviousIRPoints, joypad.aIRPoints, sizeof(joypad.aIRPoints));

            for (uint8_t s = 0; s < 2; ++s)
                joypad.aStickPositions[s] = device->GetJoypadStickAxis(j, s);
            for (uint8_t p = 0; p < 2; ++p)
                joypad.aAccelerations[p] = device->GetJoypadAxis(j, p);
            // The points are read for sensor 0, the number the automatic mapping sends with them.
            for (uint8_t k = 0; k < JoypadSnapshot::kIRPointCount; ++k)
                joypad.aIRPoints[k] = device->GetJoypadIRPoint(j, 0, k);

            // The old mask is saved before the new one is built; the button edges are worked out
            // from the two masks at the time of sending.
            joypad.iPreviousButtonMask = joypad.iButtonMask;
            uint16_t mask = 0;
            for (uint8_t b = 0; b < kHUDInputJoypadButtonCount; ++b)
                if (device->IsJoypadButtonDown(j, b))
                    mask = static_cast<uint16_t>(mask | 1u << b);
            joypad.iButtonMask = mask;
        }
    }

    if (device->IsMultiTouchHandled())
    {
        for (uint8_t i = 0; i < kTouchCount; ++i)
        {
            const INPDevice::TouchRecord record = device->GetTouchAt(i);
            // Starts from a default Touch, so that fields not filled here do not carry old values
            // into the byte comparison below.
            aTouches[i] = Touch{};
            aTouches[i].iState = record.iTapCount;
            aTouches[i].iSecondState = record.iState;
            aTouches[i].vPosition = {record.x, record.y};
        }
        const uint32_t current = HUDInputCountTouches(aTouches);
        const uint32_t previous = HUDInputCountTouches(aPreviousTouches);
        // Began and ended look only at going from no touch to some and back. A second finger added
        // to the first is neither, and shows up as a change.
        bTouchSequenceBegan = current > 0 && previous == 0;
        bTouchSequenceEnded = previous > 0 && current == 0;
        bTouchSequenceChanged = std::memcmp(aTouches, aPreviousTouches, sizeof(aTouches)) != 0;
        // Copied last, after the count and the comparison have used the previous touches.
        std::memcpy(aPreviousTouches, aTouches, sizeof(aTouches));
    }
}

// ---- Mappings ----

void HUDTree::ForwardInputEvent(InputEventType type, unsigned int filter, unsigned int destination,
                                const String& modelName)
{
    // The first mapping added turns the automatic mapping off for all events, not just for its
    // own. Mappings are not checked for duplicates: the same one added twice sends its event
    // twice.
    InputEventMapping mapping;
    // Type 3 with filter 65 gives 0x03000041. Filter bits above the low 24 are cut off so that
    // they cannot change the type.
    mapping.iKey = static_cast<uint32_t>(type) << 24 | (filter & kHUDInputFilterMask);
    mapping.iDestination = destination;
    mapping.sAIModelName = modelName;
    aInputEventMappings.Add(mapping);
}

void HUDTree::UpdateFromInput_Mapping()
{
    if (aInputEventMappings.GetCount() == 0)
    {
        UpdateFromInput_AutoMapping();
        return;
    }
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* user = HUDInputCurrentUser(game);
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    // Both are needed by all the destinations below, so the mappings are not even looked at
    // without them.
    if (!user || !messages)
        return;

    // Mapped joypad events come from the first joypad alone; the automatic mapping covers them
    // all.
    const JoypadSnapshot& joypad0 = aJoypads[0];
    for (const InputEventMapping& mapping : aInputEventMappings)
    {
        const uint32_t type = mapping.iKey >> 24;
        const uint32_t filter = mapping.iKey & kHUDInputFilterMask;

        // The destination decides three things together: who the message is for, whose controller
        // is searched for the model, and whether it goes out as an object or a user event.
        const void* target = nullptr;
        const AIController* controller = nullptr;
        MessageManager::AIMessageType messageType = MessageManager::kAIMessageTypeObjectEvent;
        switch (mapping.iDestination)
        {
        case kCurrentUserMainCamera:
        case kCurrentUserMainObject:
        {
            const Object* object =
                mapping.iDestination == kCurrentUserMainObject ? user->GetMainObject() : user->GetMainCamera();
            // Without that object or camera both the target and the controller are null, and the
            // mapping is skipped below.
            target = object;
            controller = object ? object->GetAIController() : nullptr;
            break;
        }
        case kCurrentUser:
            target = user;
            controller = user->GetAIController();
            messageType = MessageManager::kAIMessageTypeUserEvent;
            break;
        default:
            // A destination with no case here skips its mapping and the loop goes on with the
            // next.
            continue;
        }
        // Only the first instance with the mapped name receives the event, whereas the automatic
        // mapping goes through all instances.
        AIInstance* receiver = HUDInputFindInstance(controller, mapping.sAIModelName);
        if (!target || !receiver)
            continue;

        // Made whole in one place, never assigned over a blank one: g++ at -O3 then
        // believes part of the blank may be read (-Wmaybe-uninitialized).
        const HUDInputEventMessage message = [&]() -> HUDInputEventMessage {
            // The filter is a key for keyboard events and a stick or button number for joypad
            // events; mouse events do not use it and report button 0 only. A type without a case
            // sends nothing.
            switch (type)
            {
            case kEventTypeOnMouseMove:
                if (bMouseMoved)
                    return HUDInputMouseMove(*this);
                break;
            case kEventTypeOnMouseButtonDown:
                if (aMouseButtonPressed[0])
                    return HUDInputMouseButton(*this, "onMouseButtonDown", 0);
                break;
            case kEventTypeOnMouseButtonUp:
                if (aMouseButtonReleased[0])
                    return HUDInputMouseButton(*this, "onMouseButtonUp", 0);
                break;
            case kEventTypeOnKeyboardKeyDown:
                // The filter can be as large as 0xFFFFFF, so the range test must come before the
                // lookup, which would read past the key set.
                if (filter < kHUDInputKeyCount && HUDInputKeyIn(aKeysPressed, filter))
                    return HUDInputNumbers("onKeyboardKeyDown", static_cast<float>(filter));
                break;
            case kEventTypeOnKeyboardKeyUp:
                if (filter < kHUDInputKeyCount && HUDInputKeyIn(aKeysReleased, filter))
                    return HUDInputNumbers("onKeyboardKeyUp", static_cast<float>(filter));
                break;
            case kEventTypeOnJoypadStickMove:
                if ((filter == 0 && aJoypadChangeFlags[0][kJoypadStick0Moved]) ||
                    (filter == 1 && aJoypadChangeFlags[0][kJoypadStick1Moved]))
                    return HUDInputJoypadStick(*this, 0, filter);
                break;
            case kEventTypeOnJoypadButtonDown:
                // The range test again comes first: a shift by 32 or more is undefined.
                if (filter < kHUDInputJoypadButtonCount && HUDInputButtonWentDown(joypad0, filter))
                    return HUDInputNumbers("onJoypadButtonDown", 0.0f, static_cast<float>(filter));
                break;
            case kEventTypeOnJoypadButtonUp:
                if (filter < kHUDInputJoypadButtonCount && HUDInputButtonWentUp(joypad0, filter))
                    return HUDInputNumbers("onJoypadButtonUp", 0.0f, static_cast<float>(filter));
                break;
            default:
                break;
            }
            // Reached when the event did not happen in this refresh; the null name makes the loop
            // skip the mapping.
            return HUDInputEventMessage(nullptr);
        }();
        if (!message.pHandler)
            continue;
        // Can be asked only now, as the handler's name comes from the event. A model without the
        // handler, or with a custom one, gets no message.
        if (AIModel* model = HUDInputReceiverModel(receiver, message.pHandler))
            HUDInputSend(messages, target, model, messageType, message);
    }
}

// Sends whatever changed in the snapshot, in a fixed order: mouse, joypads, keys, touches. The
// Send members check for themselves whether an instance can take the event.
void HUDTree::UpdateFromInput_AutoMapping()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* user = HUDInputCurrentUser(game);
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!user || !messages)
        return;

    if (bMouseMoved)
        SendMessage_onMouseMove(messages, user);
    for (unsigned int button = 0; button < kMouseButtonCount; ++button)
    {
        // Two separate tests, though the snapshot sets at most one of the two flags for a button
        // in one refresh.
        if (aMouseButtonPressed[button])
            SendMessage_onMouseButtonDown(messages, user, button);
        if (aMouseButtonReleased[button])
            SendMessage_onMouseButtonUp(messages, user, button);
    }
    if (iMouseWheel > 0)
        SendMessage_onMouseWheel(messages, user, 1.0f);
    else if (iMouseWheel < 0)
        SendMessage_onMouseWheel(messages, user, -1.0f);

    for (unsigned int j = 0; j < kJoypadCount; ++j)
    {
        const bool* flags = aJoypadChangeFlags[j];
        // These flags lag one refresh behind the values, so the message carries the values just
        // read and not the pair that set the flag.
        if (flags[kJoypadStick0Moved])
            SendMessage_onJoypadStickMove(messages, user, j, 0);
        if (flags[kJoypadStick1Moved])
            SendMessage_onJoypadStickMove(messages, user, j, 1);
        if (flags[kJoypadPart0Changed])
            SendMessage_onJoypadMove(messages, user, j, 0);
        if (flags[kJoypadPart1Changed])
            SendMessage_onJoypadMove(messages, user, j, 1);
        if (flags[kJoypadIRChanged])
            SendMessage_onJoypadIRMove(messages, user, j, 0);
        for (unsigned int b = 0; b < kHUDInputJoypadButtonCount; ++b)
        {
            // A button cannot go both ways between two masks, hence the else.
            if (HUDInputButtonWentDown(aJoypads[j], b))
                SendMessage_onJoypadButtonDown(messages, user, j, b);
            else if (HUDInputButtonWentUp(aJoypads[j], b))
                SendMessage_onJoypadButtonUp(messages, user, j, b);
        }
    }

    for (unsigned int key = 0; key < kHUDInputKeyCount; ++key)
    {
        if (HUDInputKeyIn(aKeysPressed, key))
            SendMessage_onKeyboardKeyDown(messages, user, key);
        if (HUDInputKeyIn(aKeysReleased, key))
            SendMessage_onKeyboardKeyUp(messages, user, key);
    }

    // Began and ended exclude each other. The change goes before the end and after the beginning,
    // so a receiver sees begin, change, further changes, then change and end. At the end all touch
    // states sent are 0.
    if (bTouchSequenceEnded)
    {
        SendMessage_onTouchSequenceChange(messages, user);
        SendMessage_onTouchSequenceEnd(messages, user);
    }
    else if (bTouchSequenceBegan)
    {
        SendMessage_onTouchSequenceBegin(messages, user);
        SendMessage_onTouchSequenceChange(messages, user);
    }
    else if (bTouchSequenceChanged)
    {
        SendMessage_onTouchSequenceChange(messages, user);
    }
}

// ---- The sending members ----

void HUDTree::SendMessage_onMouseMove(MessageManager* messages, const GamePlayer* user) const
{
    HUDInputSendToUser(messages, user, HUDInputMouseMove(*this));
}

void HUDTree::SendMessage_onMouseButtonDown(MessageManager* messages, const GamePlayer* user,
                                            unsigned int button) const
{
    HUDInputSendToUser(messages, user, HUDInputMouseButton(*this, "onMouseButtonDown", button));
}

void HUDTree::SendMessage_onMouseButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int button) const
{
    HUDInputSendToUser(messages, user, HUDInputMouseButton(*this, "onMouseButtonUp", button));
}

// The automatic mapping passes 1 for up and -1 for down, one message a refresh.
void HUDTree::SendMessage_onMouseWheel(MessageManager* messages, const GamePlayer* user, float delta) const
{
    HUDInputSendToUser(messages, user, HUDInputNumbers("onMouseWheel", delta));
}

// The key is its index in the key sets, below 256, which a float holds exactly.
void HUDTree::SendMessage_onKeyboardKeyDown(MessageManager* messages, const GamePlayer* user, unsigned int key) const
{
    HUDInputSendToUser(messages, user, HUDInputNumbers("onKeyboardKeyDown", static_cast<float>(key)));
}

void HUDTree::SendMessage_onKeyboardKeyUp(MessageManager* messages, const GamePlayer* user, unsigned int key) const
{
    HUDInputSendToUser(messages, user, HUDInputNumbers("onKeyboardKeyUp", static_cast<float>(key)));
}

void HUDTree::SendMessage_onJoypadStickMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                            unsigned int stick) const
{
    HUDInputSendToUser(messages, user, HUDInputJoypadStick(*this, joypad, stick));
}

void HUDTree::SendMessage_onJoypadMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                       unsigned int part) const
{
    HUDInputSendToUser(messages, user, HUDInputJoypadMove(*this, joypad, part));
}

void HUDTree::SendMessage_onJoypadIRMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                         unsigned int sensor) const
{
    HUDInputSendToUser(messages, user, HUDInputJoypadIR(*this, joypad, sensor));
}

// Unlike the mouse button events, this carries no position: just the joypad and then the button.
void HUDTree::SendMessage_onJoypadButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                             unsigned int button) const
{
    HUDInputSendToUser(messages, user,
                       HUDInputNumbers("onJoypadButtonDown", static_cast<float>(joypad), static_cast<float>(button)));
}

void HUDTree::SendMessage_onJoypadButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                           unsigned int button) const
{
    HUDInputSendToUser(messages, user,
                       HUDInputNumbers("onJoypadButtonUp", static_cast<float>(joypad), static_cast<float>(button)));
}

// Sent without numbers; the positions follow in the change event that the automatic mapping sends
// right after it.
void HUDTree::SendMessage_onTouchSequenceBegin(MessageManager* messages, const GamePlayer* user) const
{
    HUDInputSendToUser(messages, user, HUDInputEventMessage("onTouchSequenceBegin"));
}

void HUDTree::SendMessage_onTouchSequenceChange(MessageManager* messages, const GamePlayer* user) const
{
    HUDInputSendToUser(messages, user, HUDInputTouchChange(*this));
}

// Also without numbers, as the change event sent just before it has already carried the last touch
// states.
void HUDTree::SendMessage_onTouchSequenceEnd(MessageManager* messages, const GamePlayer* user) const
{
    HUDInputSendToUser(messages, user, HUDInputEventMessage("onTouchSequenceEnd"));
}

} // namespace Quarrion::EngineCore
