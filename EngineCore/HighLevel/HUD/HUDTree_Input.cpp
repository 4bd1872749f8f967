/*
 * Turns one refresh of the input devices into changes of the HUD's focus, hover and press state
 * and into calls of the actions set on its elements. UpdateFromInput fixes the order: snapshot
 * first, then keyboard, then pointer, then focus handlers, then the events for AI models. The
 * pointer part looks for the element under the cursor and goes on as a hit or a miss, both working
 * on the same hovered, pressed, clicked and focused pointers. Handlers are queued while that state
 * changes and handed to CallAction after it has settled.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <algorithm>

namespace Quarrion::EngineCore
{
namespace
{
// The pick ray's length, in world units from its origin on the near plane.
constexpr float kHUDPickRayLength = 100.0f;

// Null gives false, so callers may pass pPressedElement without a test of their own.
bool HUDInputIsType(const HUDElement* element, HUDElement::Type type)
{
    return element && element->eType == type;
}

bool HUDInputIsListOrSlider(const HUDElement* element)
{
    return HUDInputIsType(element, HUDElement::kComponentTypeList) ||
           HUDInputIsType(element, HUDElement::kComponentTypeSlider);
}

// Compares pointers one by one; it keeps a mouse-leave action that is already waiting from being
// queued a second time in the pass.
bool HUDInputIsQueued(const Array<HUDAction*>& queue, const HUDAction* action)
{
    for (const HUDAction* queued : queue)
        if (queued == action)
            return true;
    return false;
}

// No press goes on any more.
void HUDInputEndPress(HUDTree& tree)
{
    // Focus and hover are left alone, as the callers set them to suit their own case.
    tree.pClickedElement = nullptr;
    tree.pPressedElement = nullptr;
    tree.ePressedSubElement = HUDTree::kSubElementNone;
}

// Visible, active, of some size and not fully transparent.
bool HUDInputIsShown(const HUDElement* element)
{
    constexpr uint32_t kShown = HUDElement::kFlagVisible | HUDElement::kFlagActive;
    // One side other than 0 is enough: an element of 0 by 5 still counts as shown.
    return (element->iFlags & kShown) == kShown && (element->vSize.x != 0.0f || element->vSize.y != 0.0f) &&
           element->iOpacity != 0;
}
} // namespace

void HUDTree::UpdateFromInput()
{
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    if (!input || !input->IsInitialized())
    {
        Log::Warning(kLogCategoryDebug, "HUDTree::UpdateFromInput ( ) : input device not initialized");
        return;
    }

    // Done before the keyboard is looked at, so an element hidden since the last pass gets no more
    // keys. The null test comes first because CanKeepFocus reads its argument at once.
    if (!pFocusedElement || !CanKeepFocus(pFocusedElement))
        SetFocusedElement(nullptr);

    eCursorShape = kCursorShapeDefault;
    // The snapshot comes before all other steps, which read the pressed, held and released states
    // it works out.
    UpdateFromInput_Filters(input);
    UpdateFromInput_Common();
    bMouseInsideWindow = input->IsMousePosInsideWindow();

    // Focus handlers come after the pass's queued actions and see every change since
    // the previous pass, whoever made it.
    if (pFocusedElement != pPreviousFocusedElement)
    {
        if (pPreviousFocusedElement && pPreviousFocusedElement->pOnLooseFocusAction)
            CallAction(pPreviousFocusedElement->pOnLooseFocusAction);
        if (pFocusedElement && pFocusedElement->pOnGainFocusAction)
            CallAction(pFocusedElement->pOnGainFocusAction);
        // The comparison is made once a pass, so focus going from A over B to C within one pass
        // gives one loose call for A, one gain call for C and none for B.
        pPreviousFocusedElement = pFocusedElement;
    }

    UpdateFromInput_Mapping();
}

// The element itself must be focusable and shown; its containers, up to the root, need only be
// shown. The modal elements play no part here.
bool HUDTree::CanKeepFocus(const HUDElement* element) const
{
    if ((element->iFlags & HUDElement::kFlagFocusable) == 0 || !HUDInputIsShown(element))
        return false;
    for (const HUDElement* container = element->pContainer; container; container = container->pContainer)
        if (!HUDInputIsShown(container))
            return false;
    return true;
}

// With modal elements open, only the last one in the list counts: with [A, B], a button inside B
// is targetable, and one inside A is not unless A itself lies inside B. The walk starts at the
// element, so B itself passes too.
bool HUDTree::IsElementTargetable(const HUDElement* element) const
{
    constexpr uint32_t kTargetable = HUDElement::kFlagFocusable | HUDElement::kFlagActive;
    if (!element || (element->iFlags & kTargetable) != kTargetable)
        return false;
    if (aModalElements.GetCount() == 0)
        return true;
    const HUDElement* top = aModalElements[aModalElements.GetCount() - 1];
    for (const HUDElement* candidate = element; candidate; candidate = candidate->pContainer)
        if (candidate == top)
            return true;
    return false;
}

void HUDTree::QueueInputAction(HUDAction* action)
{
    // CallAction would refuse an unset handler anyway.
    if (action)
        aActionWorkList.Add(action);
}

void HUDTree::UpdateFromInput_Common()
{
    aActionWorkList.RemoveAll(false);

    // The keyboard goes first, to the element focused before this frame's click; a click in the
    // same frame moves the focus only afterwards.
    if (bKeyboardHandled && pFocusedElement)
        UpdateFromKeyboard(pFocusedElement);

    if (bMouseHandled && Kernel::GetInstance()->GetCurrentGame())
    {
        UpdatePickRay();

        // Kept because the search below overwrites it and the mouse-leave step at the end needs
        // the element of the previous pass.
        HUDElement* oldUnder = pUnderCursorElement;
        SubElement sub = kSubElementNone;
        int32_t item = -1;
        pUnderCursorElement = FindUnderCursorElement(vCursorPosition, sub, item);
        eUnderCursorSubElement = sub;
        iUnderCursorListItem = item;
        const bool targetable = pUnderCursorElement && IsElementTargetable(pUnderCursorElement);

        // Runs before the hit or miss step, so it sees pPressedElement as the previous pass left
        // it.
        UpdateCursorShapeFromPointer(targetable);
        if (targetable)
            UpdateFromPointerHit(pUnderCursorElement);
        else
            UpdateFromPointerMissed();

        // A component the pointer rests on without acting on it (inactive, a label)
        // gets its mouse-leave every frame: the action restarts whenever it ended.
        if (!targetable && oldUnder && oldUnder->pOnMouseLeaveAction &&
            !HUDInputIsQueued(aActionWorkList, oldUnder->pOnMouseLeaveAction))
            QueueInputAction(oldUnder->pOnMouseLeaveAction);
    }

    // Entries are handed over one by one: an action may change the tree, and CallAction
    // refuses what is no longer registered.
    for (uint32_t i = 0; i < aActionWorkList.GetCount(); ++i)
        CallAction(aActionWorkList[i]);
    // Emptied here as well, so no action pointer stays in the queue between passes, when the
    // action could be destroyed.
    aActionWorkList.RemoveAll(false);
}

// Without a user, a camera or camera attributes the ray of an earlier frame stays. The event
// messages sent later in the pass carry this ray.
void HUDTree::UpdatePickRay()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* user = game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
    if (!user)
        return;
    Object* camera = user->GetActiveCamera() ? user->GetActiveCamera() : user->GetMainCamera();
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes)
        return;

    // A cursor outside the window picks at the nearest edge.
    const float x = std::clamp(vCursorPosition.x, -1.0f, 1.0f);
    const float y = std::clamp(vCursorPosition.y, -1.0f, 1.0f);
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    Vector2 turned{x, y};
    // Turns the cursor back by the viewport's rotation. The point (1, 0) becomes (0, -1) at 90,
    // (-1, 0) at 180 and (0, 1) at -90.
    switch (device ? device->GetViewportRotation() : 0)
    {
    case 90:
        turned = {y, -x};
        break;
    case 180:
        turned = {-x, -y};
        break;
    case -90:
        turned = {-y, x};
        break;
    default:
        break;
    }

    const float nearDistance = attributes->GetMinViewDistance();
    const Vector3 onNearPlane =
        attributes->GetInverseViewProjectionMatrix().TransformVector44(Vector3{turned.x, turned.y, -nearDistance});
    const Vector3 eye = camera->ComputeGlobalTranslation();
    const Vector3 direction = (onNearPlane - eye).GetNormalized();
    // The start lies nearDistance from the eye along the ray itself: with 0.1 the ray runs from
    // 0.1 to 100.1 units away from the eye.
    vPickRayOrigin = eye + direction * nearDistance;
    vPickRayEnd = vPickRayOrigin + direction * kHUDPickRayLength;
}

// A forced shape wins, then the pressed element while the first button is held, then the element
// under the pointer. A thumb being dragged thus keeps its hand shape when the pointer slides off
// it.
void HUDTree::UpdateCursorShapeFromPointer(bool targetable)
{
    if (eForcedCursorShape != kCursorShapeNone)
    {
        eCursorShape = eForcedCursorShape;
        return;
    }
    const HUDElement* element = nullptr;
    uint8_t sub = kSubElementNone;
    bool overItem = false;
    if (aMouseButtonHeld[0])
    {
        // A press on nothing keeps the default the pass started with.
        if (!pPressedElement)
            return;
        element = pPressedElement;
        sub = ePressedSubElement;
        overItem = sub != kSubElementNone;
    }
    else
    {
        if (!targetable)
        {
            eCursorShape = kCursorShapeDefault;
            return;
        }
        element = pUnderCursorElement;
        sub = eUnderCursorSubElement;
        // A list's item area with no item at the pointer (-1) counts as empty and keeps the
        // default shape.
        overItem = sub != kSubElementNone && !(sub == kSubElementListItems && iUnderCursorListItem == -1);
    }
    if (HUDInputIsType(element, HUDElement::kComponentTypeEdit))
        eCursorShape = kCursorShapeIBeam;
    else if (HUDInputIsListOrSlider(element))
        eCursorShape = overItem ? kCursorShapeHandPointing : kCursorShapeDefault;
    else
        eCursorShape = kCursorShapeHandPointing;
}

void HUDTree::UpdateFromPointerMissed()
{
    const bool held = aMouseButtonHeld[0];
    // While the button is held, only the pressed element gets its leave here.
    if (pHoveredElement != pUnderCursorElement && (!held || pHoveredElement == pPressedElement) && pHoveredElement)
        QueueInputAction(pHoveredElement->pOnMouseLeaveAction);

    if (held)
    {
        if (aMouseButtonPressed[0])
        {
            // Cleared directly: the loose-focus handler runs after the pass.
            pFocusedElement = nullptr;
            // With the press ended first, DragPressedElement finds no pressed element in this
            // frame.
            HUDInputEndPress(*this);
            pHoveredElement = nullptr;
        }
        // A drag goes on outside the component.
        DragPressedElement();
    }
    else
    {
        // A release off the pressed element ends the press without its release action and without
        // toggling a check.
        HUDInputEndPress(*this);
        pHoveredElement = nullptr;
    }

    if (aMouseButtonPressed[0])
        QueueInputAction(pDefaultOnClickAction);
    else if (aMouseButtonReleased[0])
        QueueInputAction(pDefaultOnClickedAction);
    // Cleared during a drag too, so coming back onto the pressed element counts as entering it
    // again.
    pHoveredElement = nullptr;
}

void HUDTree::UpdateFromPointerHit(HUDElement* element)
{
    // The frame of the press counts as hovering without a press: the component pressed
    // is entered before its press acts, whoever was hovered.
    const bool pressing = aMouseButtonHeld[0] && !aMouseButtonPressed[0];
    if (pHoveredElement != element)
    {
        if (pressing)
        {
            // During a press only the pressed component is entered again.
            if (element == pPressedElement)
                QueueInputAction(element->pOnMouseEnterAction);
            else if (pHoveredElement)
                QueueInputAction(pHoveredElement->pOnMouseLeaveAction);
        }
        else
        {
            if (pHoveredElement)
                QueueInputAction(pHoveredElement->pOnMouseLeaveAction);
            QueueInputAction(element->pOnMouseEnterAction);
        }
    }

    if (aMouseButtonPressed[0])
    {
        pFocusedElement = element;
        pClickedElement = element;
        pPressedElement = element;
        pHoveredElement = element;
        // Kept for the whole press: dragging and the cursor shape go by the part first pressed,
        // not by what lies under the pointer later.
        ePressedSubElement = eUnderCursorSubElement;
        switch (element->eType)
        {
        case HUDElement::kComponentTypeButton:
            QueueInputAction(element->pKindActionA);
            break;
        case HUDElement::kComponentTypeEdit:
            element->EditSetCursorPos(element->EditFindNearestCursorPos(vCursorPosition));
            break;
        case HUDElement::kComponentTypeList:
            PressList(element);
            break;
        case HUDElement::kComponentTypeSlider:
            PressSlider(element);
            break;
        default:
            break;
        }
    }
    else if (pressing)
    {
        // Focus stays with the pressed element whatever the pointer passes over; after a press on
        // nothing it is held at null.
        pFocusedElement = pPressedElement;
        pClickedElement = pPressedElement;
        pHoveredElement = element;
        DragPressedElement();
    }
    else if (aMouseButtonReleased[0])
    {
        if (pPressedElement == element)
        {
            if (element->eType == HUDElement::kComponentTypeButton)
                QueueInputAction(element->pKindActionB);
            else if (element->eType == HUDElement::kComponentTypeCheck && pClickedElement)
            {
                const bool checked = (pClickedElement->iKindFlags & HUDElement::kKindFlagCheckChecked) != 0;
                pClickedElement->CheckSetChecked(!checked);
                // Uses the state from before the toggle: a check that was checked is now unchecked
                // and queues pKindActionB, the other way round pKindActionA.
                QueueInputAction(checked ? pClickedElement->pKindActionB : pClickedElement->pKindActionA);
            }
        }
        else
        {
            // Entered during the press: the enter comes now.
            QueueInputAction(element->pOnMouseEnterAction);
        }
        // Comes after the toggle, which still reads pClickedElement.
        HUDInputEndPress(*this);
        pHoveredElement = element;
    }
    else
    {
        HUDInputEndPress(*this);
        pHoveredElement = element;
    }
}

// Called from both the hit and the miss path. Only thumbs drag; a press on another part of a list
// or slider acts in the frame of the press alone.
void HUDTree::DragPressedElement()
{
    if (HUDInputIsType(pPressedElement, HUDElement::kComponentTypeList) &&
        ePressedSubElement == kSubElementListScrollBarThumb)
        DragListThumb(pPressedElement);
    else if (HUDInputIsType(pPressedElement, HUDElement::kComponentTypeSlider) &&
             ePressedSubElement == kSubElementSliderThumb)
        DragSlider(pPressedElement);
}

} // namespace Quarrion::EngineCore
