#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{
// Below this an ellipse's half size gives no ellipse, and a slider's width no ratio.
constexpr float kHUDHitMinExtent = 1e-6f;

// A component's box in its container's space: centre and half sizes.
struct HUDHitBox
{
    Vector2 vCentre;
    float fHalfWidth;
    float fHalfHeight;
};

HUDHitBox GetHUDHitBox(const HUDElement& element, float ratio, float aspectFactor)
{
    float halfWidth = element.GetEffectiveWidth(ratio, aspectFactor) * 0.5f;
    float halfHeight = element.vSize.y * 0.5f;
    Vector2 offset = element.GetPostionOffsetDependingOfOrigin();
    return {{element.vPosition.x + halfWidth * offset.x, element.vPosition.y + halfHeight * offset.y}, halfWidth,
            halfHeight};
}

// Edges belong to the box. A box of negative width or height contains no point.
bool IsPointInHUDHitBox(const HUDElement& element, const Vector2& point, float ratio, float aspectFactor)
{
    HUDHitBox box = GetHUDHitBox(element, ratio, aspectFactor);
    const Vector2& centre = box.vCentre;
    if (!(centre.x - box.fHalfWidth <= point.x && point.x <= centre.x + box.fHalfWidth &&
          centre.y - box.fHalfHeight <= point.y && point.y <= centre.y + box.fHalfHeight))
        return false;
    if (element.eShapeType != HUDElement::kShapeTypeEllipsoid)
        return true;
    float halfWidth = std::fabs(box.fHalfWidth);
    float halfHeight = std::fabs(box.fHalfHeight);
    if (halfWidth < kHUDHitMinExtent || halfHeight < kHUDHitMinExtent)
        return false;
    float dx = point.x - centre.x;
    float dy = point.y - centre.y;
    return dx * dx / (halfWidth * halfWidth) + dy * dy / (halfHeight * halfHeight) <= 1.0f;
}

// The point in the unit square of a component (0..1, y up) and its height over width.
struct HUDUnitPoint
{
    Vector2 vPoint;
    float fHeightOverWidth;
};

HUDUnitPoint GetHUDUnitPoint(const HUDElement& element, const Vector2& point, float ratio, float aspectFactor)
{
    HUDHitBox box = GetHUDHitBox(element, ratio, aspectFactor);
    float width = box.fHalfWidth * 2.0f;
    float height = box.fHalfHeight * 2.0f;
    return {{(point.x - box.vCentre.x) / width + 0.5f, (point.y - box.vCentre.y) / height + 0.5f},
            std::fabs(width) >= kHUDHitMinExtent ? height / width : 0.0f};
}
} // namespace

// ---------------------------------------------------------------------------------
// Z-order

int HUDTree::SortElementsByZOrderFunc(const void* a, const void* b)
{
    const HUDElement* first = *static_cast<const HUDElement* const*>(a);
    const HUDElement* second = *static_cast<const HUDElement* const*>(b);
    if (first->iZOrder != second->iZOrder)
        return first->iZOrder < second->iZOrder ? -1 : 1;
    if (first->iSortIndex != second->iSortIndex)
        return first->iSortIndex < second->iSortIndex ? -1 : 1;
    uint64_t firstKey = first->pTree ? first->pTree->GetIdentityKey(first) : 0;
    uint64_t secondKey = second->pTree ? second->pTree->GetIdentityKey(second) : 0;
    return firstKey < secondKey ? -1 : 1;
}

namespace
{
// Numbers the entries by position, then sorts: the library sort is not stable, the
// fresh sort index makes it so. With the index equal to the position, a list whose
// z-orders never decrease is already in its sorted order, and is left as it is: the
// tree is sorted at every component's creation, so most calls find it sorted, and a
// sort each time would make a large template's instantiation quadratic or worse.
void SortHUDElementList(Array<HUDElement*>& list)
{
    bool sorted = true;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        list[i]->iSortIndex = i;
        if (i > 0 && list[i]->iZOrder < list[i - 1]->iZOrder)
            sorted = false;
    }
    if (sorted)
        return;
    std::sort(list.begin(), list.end(), [](const HUDElement* a, const HUDElement* b) {
        return HUDTree::SortElementsByZOrderFunc(&a, &b) < 0;
    });
}
} // namespace

void HUDTree::SortElementsByZOrder()
{
    SortHUDElementList(aTopLevelElements);
    for (HUDElement* element : aTopLevelElements)
        if (IsElementRegistered(element))
            SortChildElementsByZOrder(element);
    bListsInZOrder = true;
}

void HUDTree::SortChildElementsByZOrder(HUDElement* container)
{
    if (!container || container->eType != HUDElement::kComponentTypeContainer)
        return;
    SortHUDElementList(container->aChildren);
    for (HUDElement* child : container->aChildren)
        if (IsElementRegistered(child))
            SortChildElementsByZOrder(child);
}

namespace
{
// In a list in z-order: the index of the first entry above zOrder (after its equals),
// or with after false of the first not below it (before its equals).
uint32_t FindZOrderBound(const Array<HUDElement*>& list, uint8_t zOrder, bool after)
{
    const auto bound =
        after ? std::upper_bound(list.begin(), list.end(), zOrder,
                                 [](uint8_t z, const HUDElement* element) { return z < element->iZOrder; })
              : std::lower_bound(list.begin(), list.end(), zOrder,
                                 [](const HUDElement* element, uint8_t z) { return element->iZOrder < z; });
    return static_cast<uint32_t>(bound - list.begin());
}

// The index of the component among the entries of the z-order given, in a list in
// z-order; kInvalidIndex when it is not there. The run is searched from both ends at
// once: components of a run are mostly in the order they came (placed last among their
// equals) or in its reverse (raised ones placed first), and a template links them in
// the order they came.
uint32_t FindInZOrderRun(const Array<HUDElement*>& list, const HUDElement* element, uint8_t zOrder)
{
    uint32_t first = FindZOrderBound(list, zOrder, false);
    uint32_t last = FindZOrderBound(list, zOrder, true);
    while (first < last)
    {
        if (list[first] == element)
            return first;
        if (list[--last] == element)
            return last;
        ++first;
    }
    return Array<HUDElement*>::kInvalidIndex;
}

uint32_t FindInHUDList(const Array<HUDElement*>& list, const HUDElement* element)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == element)
            return i;
    return Array<HUDElement*>::kInvalidIndex;
}

} // namespace

bool HUDTree::IsReachedByZOrderSort(const HUDElement* container) const
{
    // A chain made through ContainerAddChild is at most the nesting limit long; a
    // longer one (written directly) counts as not reached, and is then sorted whole.
    const HUDElement* element = container;
    for (uint32_t level = 0; element; ++level)
    {
        if (level >= HUDElement::kMaxNestingLevels || element->eType != HUDElement::kComponentTypeContainer ||
            !IsElementRegistered(element))
            return false;
        if (!element->pContainer)
            break;
        element = element->pContainer;
    }
    return element && !IsElementInOffscreenOutput(element);
}

bool HUDTree::AreChildListsInZOrder(const HUDElement* element) const
{
    return bListsInZOrder && element && IsReachedByZOrderSort(element);
}

uint32_t HUDTree::FindTopLevelZOrderPlace(uint8_t zOrder) const
{
    return FindZOrderBound(aTopLevelElements, zOrder, true);
}

void HUDTree::RemoveFromTopLevel(const HUDElement* element)
{
    if (bDeferringTopLevelRemovals)
    {
        ++mDeferredTopLevelRemovals[element];
        return;
    }
    // In an ordered list the component sits among its equals; a z-order written
    // directly can have left it elsewhere.
    uint32_t index = bListsInZOrder ? FindInZOrderRun(aTopLevelElements, element, element->iZOrder)
                                    : Array<HUDElement*>::kInvalidIndex;
    if (index == Array<HUDElement*>::kInvalidIndex)
        index = FindInHUDList(aTopLevelElements, element);
    if (index != Array<HUDElement*>::kInvalidIndex)
        aTopLevelElements.RemoveAt(index, 1);
}

void HUDTree::BeginDeferringTopLevelRemovals()
{
    mDeferredTopLevelRemovals.clear();
    bDeferringTopLevelRemovals = true;
}

void HUDTree::EndDeferringTopLevelRemovals()
{
    bDeferringTopLevelRemovals = false;
    if (mDeferredTopLevelRemovals.empty())
        return;
    // One entry leaves for each noted removal; the others keep their order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aTopLevelElements.GetCount(); ++i)
    {
        HUDElement* element = aTopLevelElements[i];
        if (const auto removal = mDeferredTopLevelRemovals.find(element); removal != mDeferredTopLevelRemovals.end())
        {
            if (--removal->second == 0)
                mDeferredTopLevelRemovals.erase(removal);
            continue;
        }
        aTopLevelElements[kept++] = element;
    }
    aTopLevelElements.RemoveAt(kept, aTopLevelElements.GetCount() - kept);
    mDeferredTopLevelRemovals.clear();
}

void HUDTree::MoveElementToZOrderPlace(HUDElement* element, uint8_t previous)
{
    if (!element)
        return;
    if (!bListsInZOrder)
    {
        SortElementsByZOrder();
        return;
    }
    // Every list a whole sort reaches is in order: it would move this component only,
    // and only in a list it reaches.
    Array<HUDElement*>* list = &aTopLevelElements;
    if (element->pContainer)
    {
        if (!IsReachedByZOrderSort(element->pContainer))
            return;
        list = &element->pContainer->aChildren;
    }
    // Searched with its former value, the one the list is in order with.
    const uint8_t zOrder = element->iZOrder;
    element->iZOrder = previous;
    const uint32_t index = FindInZOrderRun(*list, element, previous);
    element->iZOrder = zOrder;
    if (index == Array<HUDElement*>::kInvalidIndex)
    {
        // Not among its former equals: listed out of order (a z-order written
        // directly), or not in the list at all (routed to an output).
        if (FindInHUDList(*list, element) != Array<HUDElement*>::kInvalidIndex)
            SortElementsByZOrder();
        return;
    }
    // The sort numbers the entries by position: raised, the component comes before
    // its new equals (it stood before them all); lowered, after them.
    // The slot the removal frees stays in the storage: the insertion cannot fail.
    list->RemoveAt(index, 1);
    list->InsertAt(FindZOrderBound(*list, element->iZOrder, element->iZOrder < previous), element);
}

void HUDTree::PlaceNewChildInZOrder(HUDElement* container, HUDElement* child, bool childListsInOrder)
{
    RemoveFromTopLevel(child);
    if (!bListsInZOrder || !IsReachedByZOrderSort(container))
    {
        SortChildElementsByZOrder(container);
        return;
    }
    // The container's list was in order before the child came last: a stable sort
    // puts it after its equals, and sorts the lists below it, known in order or not.
    Array<HUDElement*>& children = container->aChildren;
    children.RemoveAt(children.GetCount() - 1, 1);
    children.InsertAt(FindZOrderBound(children, child->iZOrder, true), child);
    if (!childListsInOrder && IsElementRegistered(child))
        SortChildElementsByZOrder(child);
}

void HUDTree::ReturnElementToTopLevel(HUDElement* element, bool childListsInOrder)
{
    if (!bListsInZOrder || !childListsInOrder)
    {
        if (FindInHUDList(aTopLevelElements, element) == Array<HUDElement*>::kInvalidIndex)
            aTopLevelElements.Add(element);
        SortElementsByZOrder();
        return;
    }
    if (FindInZOrderRun(aTopLevelElements, element, element->iZOrder) != Array<HUDElement*>::kInvalidIndex)
        return;
    aTopLevelElements.InsertAt(FindZOrderBound(aTopLevelElements, element->iZOrder, true), element);
}

// ---------------------------------------------------------------------------------
// Hit testing

HUDElement* HUDTree::FindHitWinner(const Array<HUDElement*>& list, const Vector2& point, float aspectFactor,
                                   bool children) const
{
    HUDElement* winner = nullptr;
    for (HUDElement* element : list)
    {
        if (!IsElementRegistered(element) || !(element->iFlags & HUDElement::kFlagVisible) ||
            (element->iFlags & HUDElement::kFlagIgnoredByMouse) || element->iOpacity == 0)
            continue;
        if (children && (element->vSize.x == 0.0f || element->vSize.y == 0.0f))
            continue;
        if (!IsPointInHUDHitBox(*element, point, fViewportAspectRatioInv, aspectFactor))
            continue;
        if (!winner || element->iZOrder >= winner->iZOrder)
            winner = element;
    }
    return winner;
}

void HUDTree::FindUnderCursorParts(const Vector2& point, const HUDElement* element, float aspectFactor,
                                   SubElement& sub, int32_t& item) const
{
    sub = FindUnderCursorSubElement(point, element, aspectFactor);
    item = sub == kSubElementListItems ? FindUnderCursorListItem(point, element, aspectFactor) : -1;
}

HUDElement* HUDTree::FindUnderCursorElement(const Vector2& point, SubElement& sub, int32_t& item)
{
    HUDElement* winner = FindHitWinner(aTopLevelElements, point, 1.0f, false);
    if (!winner)
        return nullptr;
    if (winner->eType == HUDElement::kComponentTypeContainer)
    {
        HUDElement* child = FindUnderCursorChild(point, winner, 1.0f, sub, item);
        return child ? child : winner;
    }
    FindUnderCursorParts(point, winner, 1.0f, sub, item);
    return winner;
}

HUDElement* HUDTree::FindUnderCoordElement(const Vector2& point)
{
    SubElement sub = kSubElementNone;
    int32_t item = -1;
    return FindUnderCursorElement(point, sub, item);
}

HUDElement* HUDTree::FindUnderCursorChild(const Vector2& point, HUDElement* container, float aspectFactor,
                                          SubElement& sub, int32_t& item)
{
    if (!container || container->eType != HUDElement::kComponentTypeContainer)
        return nullptr;
    // Sizes of zero or not a number give no local space to descend into.
    if (!(container->vSize.x != 0.0f && container->vSize.y != 0.0f) || std::isnan(container->vSize.x) ||
        std::isnan(container->vSize.y))
        return nullptr;
    HUDHitBox box = GetHUDHitBox(*container, fViewportAspectRatioInv, aspectFactor);
    float width = box.fHalfWidth * 2.0f;
    float height = box.fHalfHeight * 2.0f;
    if (width == 0.0f || std::isnan(width))
        return nullptr;
    Vector2 local{2.0f * (point.x - box.vCentre.x) / width, 2.0f * (point.y - box.vCentre.y) / height};
    float childFactor = aspectFactor * height / width;
    HUDElement* winner = FindHitWinner(container->aChildren, local, childFactor, true);
    if (!winner)
        return nullptr;
    if (winner->eType == HUDElement::kComponentTypeContainer)
    {
        HUDElement* child = FindUnderCursorChild(local, winner, childFactor, sub, item);
        return child ? child : winner;
    }
    FindUnderCursorParts(local, winner, childFactor, sub, item);
    return winner;
}

HUDTree::SubElement HUDTree::FindUnderCursorSubElement(const Vector2& point, const HUDElement* element,
                                                       float aspectFactor) const
{
    if (!element)
        return kSubElementNone;
    bool list = element->eType == HUDElement::kComponentTypeList;
    if (!list && element->eType != HUDElement::kComponentTypeSlider)
        return kSubElementNone;
    HUDUnitPoint unit = GetHUDUnitPoint(*element, point, fViewportAspectRatioInv, aspectFactor);
    float u = unit.vPoint.x;
    float v = unit.vPoint.y;
    if (list)
    {
        if (u < element->ListGetItemsMax().x)
            return (element->iKindFlags & HUDElement::kKindFlagListSelectionDisabled) ? kSubElementNone
                                                                                      : kSubElementListItems;
        if (v >= element->ListGetVScrollBarTopArrowMin().y)
            return kSubElementListScrollBarTopArrow;
        if (v <= element->ListGetVScrollBarBottomArrowMax().y)
            return kSubElementListScrollBarBottomArrow;
        if (v > element->ListGetVScrollBarForegroundMax().y)
            return kSubElementNone;
        if (v >= element->ListGetVScrollBarForegroundMin().y)
            return kSubElementListScrollBarThumb;
        return kSubElementNone;
    }
    Vector2 thumbMin = element->SliderGetThumbMin(unit.fHeightOverWidth);
    Vector2 thumbMax = element->SliderGetThumbMax(unit.fHeightOverWidth);
    bool onThumb = thumbMin.x <= u && u <= thumbMax.x && thumbMin.y <= v && v <= thumbMax.y;
    return onThumb ? kSubElementSliderThumb : kSubElementNone;
}

int32_t HUDTree::FindUnderCursorListItem(const Vector2& point, const HUDElement* list, float aspectFactor) const
{
    if (!list || list->eType != HUDElement::kComponentTypeList || (list->vSize.x == 0.0f && list->vSize.y == 0.0f))
        return -1;
    float v = GetHUDUnitPoint(*list, point, fViewportAspectRatioInv, aspectFactor).vPoint.y;
    float hidden = 0.0f;
    float unused = 0.0f;
    int32_t first = list->ListGetFirstVisibleItem(hidden);
    int32_t last = list->ListGetLastVisibleItem(unused);
    if (last < first)
        return -1;
    float itemHeight = list->fListItemsHeight;
    float top = list->ListGetItemsMax().y;
    for (int64_t k = 0; first + k <= last; ++k)
    {
        float bottom = top - static_cast<float>(k + 1) * itemHeight + hidden * itemHeight;
        if (bottom <= v)
            return static_cast<int32_t>(first + k);
    }
    return -1;
}

bool HUDTree::FindUnderCursorNavPoint(const Vector2& /*point*/, uint32_t& /*first*/, uint32_t& /*second*/) const
{
    return false;
}

Vector2 HUDTree::FindElementSpaceMousePos(const Vector2& point, const HUDElement* element, float& aspectFactor) const
{
    return element ? element->GlobalToLocal(point, fViewportAspectRatioInv, aspectFactor) : point;
}

HUDElement* HUDTree::FindNextFocusableElement(const HUDElement* from, Direction direction) const
{
    Vector2 reference;
    switch (direction)
    {
    case kDirectionUp:
        reference = {1.0f, -1.0f};
        break;
    case kDirectionDown:
    case kDirectionRight:
        reference = {-1.0f, 1.0f};
        break;
    case kDirectionLeft:
        reference = {1.0f, 1.0f};
        break;
    default:
        return nullptr;
    }
    if (from)
        reference = from->vPosition;
    HUDElement* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (HUDElement* element : aTopLevelElements)
    {
        if (!IsElementRegistered(element) || !(element->iFlags & HUDElement::kFlagVisible) || element->iOpacity == 0)
            continue;
        Vector2 position = element->vPosition;
        bool qualifies = (direction == kDirectionUp && position.y > reference.y) ||
                         (direction == kDirectionDown && position.y < reference.y) ||
                         (direction == kDirectionRight && position.x > reference.x) ||
                         (direction == kDirectionLeft && position.x < reference.x);
        if (!qualifies)
            continue;
        float dx = position.x - reference.x;
        float dy = position.y - reference.y;
        float distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance)
        {
            nearest = element;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// ---------------------------------------------------------------------------------
// Focus and modal stack

bool HUDTree::SetFocusedElement(HUDElement* element)
{
    if (element && IsElementRegistered(element))
    {
        constexpr uint32_t kTakesFocus =
            HUDElement::kFlagFocusable | HUDElement::kFlagActive | HUDElement::kFlagVisible;
        if ((element->iFlags & kTakesFocus) != kTakesFocus)
            return false;
        pFocusedElement = element;
        return true;
    }
    pFocusedElement = nullptr;
    return true;
}

bool HUDTree::EnterModalLoop(HUDElement* element)
{
    if (!element || !IsElementRegistered(element))
        return false;
    for (const HUDElement* stacked : aModalElements)
        if (stacked == element)
            return false;
    return aModalElements.Add(element) != Array<HUDElement*>::kInvalidIndex;
}

bool HUDTree::LeaveModalLoop(HUDElement* element)
{
    for (uint32_t i = 0; i < aModalElements.GetCount(); ++i)
    {
        if (aModalElements[i] == element)
        {
            aModalElements.RemoveAt(i, 1);
            break;
        }
    }
    return true;
}

} // namespace Quarrion::EngineCore
