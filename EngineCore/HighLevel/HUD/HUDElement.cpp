/*
 * Carries the life cycle of a HUD component, its common setters, the conversions between screen
 * and local space, and the moves in and out of containers. Components form a tree through
 * pContainer and aChildren, and the two sides must change together. The setters keep the owning
 * HUDTree informed: focus is dropped when a component can no longer hold it, and a new z-order or
 * container leads to a re-placement in the tree's lists. Coordinate work goes through the chain of
 * containers, carrying an aspect factor that lets aspect-invariant components keep their
 * proportions on screen. A component without a tree still works, but the steps that need the tree
 * are skipped.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/HUD/WEBBrowser.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{
// Below this a width or height counts as none: no factor and no local coordinate can
// be derived from it.
constexpr float kHUDElementMinExtent = 1e-6f;

// Linear search by pointer, so the element is never dereferenced; an absent one gives
// kInvalidIndex.
uint32_t FindHUDElementIn(const Array<HUDElement*>& list, const HUDElement* element)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == element)
            return i;
    return Array<HUDElement*>::kInvalidIndex;
}

// Takes element out of a container's children, where it is listed once. Searched from
// the back: a container destroys its children last first, so each is found at once
// (from the front, a wide container would take quadratic time).
void RemoveHUDElementFrom(Array<HUDElement*>& list, const HUDElement* element)
{
    // The test decrements the unsigned index after comparing it, so the body sees count - 1 down
    // to 0 and an empty list is skipped without wrapping.
    for (uint32_t i = list.GetCount(); i-- > 0;)
    {
        if (list[i] == element)
        {
            list.RemoveAt(i, 1);
            return;
        }
    }
}

// The centre of a box of the given effective width and height anchored at position.
Vector2 HUDElementBoxCentre(const HUDElement& element, float width)
{
    // The offset leads from the anchor to the centre, in half sizes. With kOriginLeft, vPosition.x
    // = -1 and width = 0.4 the centre is at -1 + 0.4 * 1 * 0.5 = -0.8, so the left edge sits at
    // -1.
    Vector2 offset = element.GetPostionOffsetDependingOfOrigin();
    return {element.vPosition.x + width * offset.x * 0.5f, element.vPosition.y + element.vSize.y * offset.y * 0.5f};
}
} // namespace

HUDElement::HUDElement()
{
    oListScrollTimer.Reset();
}

HUDElement::~HUDElement()
{
    // The tree is asked first whether it takes over the removal; only when it declines, or there
    // is no tree, is the container's list edited here.
    if (pContainer && !(pTree && pTree->DeferChildRemoval(pContainer, this)))
        RemoveHUDElementFrom(pContainer->aChildren, this);

    ReleaseCountedReference(pMovie);
    ReleaseCountedReference(pImage);
    ReleaseCountedReference(pUncheckedIcon);
    ReleaseCountedReference(pBackgroundImage);
    ReleaseCountedReference(pFont);
    ReleaseCountedReference(pListItemsBackgroundImage);
    ReleaseCountedReference(pListItemsBackgroundImageSelected);
    for (GFXTexture*& image : aListScrollBarImages)
        ReleaseCountedReference(image);
    ReleaseCountedReference(pRenderMap);
    ReleaseCountedReference(pPixelMap);

    // Picks what to release by eType, which therefore must still name the current kind at this
    // point.
    ReleaseKindResources();
    // Done for other kinds too: the list operations do not check the kind, so rows with counted
    // icons can exist on a component that is not a list.
    ListRemoveAllItems();

    Memory::Free(pOpacityWave, true);
    Memory::Free(pBackgroundLuminanceWave, true);
    Memory::Free(pForegroundLuminanceWave, true);
    Memory::Free(pBorderLuminanceWave, true);
    Memory::Free(pSizeWave, true);

    // Each child's destruction takes it out of aChildren. A child the tree does not
    // know (written in directly) is only dropped, so the loop always ends.
    while (aChildren.GetCount() > 0)
    {
        uint32_t count = aChildren.GetCount();
        HUDElement* child = aChildren[count - 1];
        if (pTree)
            pTree->DestroyElement(child);
        // An unchanged count means the entry is still there and is dropped here. After a normal
        // destruction the list is one shorter, and index count - 1 would lie past its end.
        if (aChildren.GetCount() == count)
            aChildren.RemoveAt(count - 1, 1);
    }
    // Comes after the children are gone, because their destructors still name this component as
    // the container when they call DeferChildRemoval.
    if (pTree)
        pTree->ForgetContainer(this);

    aListColumns.RemoveAll(true);
    aListItems.RemoveAll(true);
    aChildren.RemoveAll(true);
    sText.Empty();
}

// Shared by the destructor and SetType. Each handle is reset once given back, so a later call does
// not release the same capture or web view instance again.
void HUDElement::ReleaseKindResources()
{
    Kernel* kernel = Kernel::GetInstance();
    switch (eType)
    {
    case kComponentTypeVideoCapture:
        // The capture is counted across views: releasing without having obtained a reference would
        // take away one that another view holds.
        if (VIDDevice* video = kernel->GetVIDDevice(); video && bHoldsCapture)
            video->CaptureRelease();
        bHoldsCapture = false;
        break;
    case kComponentTypeList:
        ListRemoveAllItems();
        aListColumns.RemoveAll(true);
        break;
    case kComponentTypeWebView:
        if (WEBBrowser* browser = kernel->GetWEBBrowser())
            browser->DestroyInstance(iWebViewInstance);
        iWebViewInstance = kNoWebViewInstance;
        break;
    default:
        break;
    }
}

// Setting the kind a component already has is not a no-op: a list set to list again loses its rows
// and columns and starts with one new column. Flags of the old kind stay, so a button turned into
// a label remains active and focusable.
void HUDElement::SetType(Type type)
{
    // Must run before eType changes, since it releases according to the old kind.
    ReleaseKindResources();
    eType = type;
    Kernel* kernel = Kernel::GetInstance();
    switch (type)
    {
    case kComponentTypeContainer:
        iFlags |= kFlagActive;
        break;
    case kComponentTypeButton:
    case kComponentTypeEdit:
    case kComponentTypeSlider:
    case kComponentTypeCheck:
        iFlags |= kFlagActive | kFlagFocusable;
        break;
    case kComponentTypeList:
        iFlags |= kFlagActive | kFlagFocusable;
        ListAddColumn();
        break;
    case kComponentTypeVideoCapture:
        if (VIDDevice* video = kernel->GetVIDDevice())
            bHoldsCapture = video->CaptureAddRef();
        break;
    case kComponentTypeWebView:
        if (WEBBrowser* browser = kernel->GetWEBBrowser())
            if (browser->CreateInstance(iWebViewInstance, kWebViewSize, kWebViewSize))
                browser->OpenURL(iWebViewInstance, String(kWebViewDefaultPage));
        break;
    default:
        break;
    }
}

// The comparison matters: hiding or deactivating one component must not take the focus from
// another.
void HUDElement::DropFocus()
{
    if (pTree && pTree->pFocusedElement == this)
        pTree->SetFocusedElement(nullptr);
}

// The new value is stored before the tree is told, and the old one is passed along, so the tree
// has both when it moves the component. Writing iZOrder directly would skip that move.
void HUDElement::SetZOrder(uint8_t zOrder)
{
    if (zOrder == iZOrder)
        return;
    const uint8_t previous = iZOrder;
    iZOrder = zOrder;
    if (pTree)
        pTree->MoveElementToZOrderPlace(this, previous);
}

// Only full transparency costs the focus; an opacity of 1 keeps it, and raising the opacity again
// does not bring it back.
void HUDElement::SetOpacity(uint8_t opacity)
{
    iOpacity = opacity;
    if (opacity == 0)
        DropFocus();
}

void HUDElement::SetVisible(bool visible)
{
    if (visible)
    {
        iFlags |= kFlagVisible;
        return;
    }
    iFlags &= ~uint32_t{kFlagVisible};
    DropFocus();
}

void HUDElement::SetActive(bool active)
{
    if (active)
    {
        iFlags |= kFlagActive;
        return;
    }
    iFlags &= ~uint32_t{kFlagActive};
    DropFocus();
}

// Focus is lost only when both extents are exactly zero: {0, 0.5} keeps it, {0, 0} does not.
void HUDElement::SetSize(const Vector2& size)
{
    if (size == vSize)
        return;
    vSize = size;
    if (size.x == 0.0f && size.y == 0.0f)
        DropFocus();
}

void HUDElement::SetCountedTexture(GFXTexture*& field, GFXTexture* value)
{
    SetCountedReference(field, value);
}

void HUDElement::SetCountedFont(GFXFont*& field, GFXFont* value)
{
    SetCountedReference(field, value);
}

void HUDElement::SetBackgroundImage(GFXTexture* texture)
{
    SetCountedReference(pBackgroundImage, texture);
}

// Takes the owner's pointer by reference, so one helper serves all five waves. Later calls
// overwrite the values in place, and the wave keeps its address.
void HUDElement::SetWaveMod(Wave*& wave, Wave::ShapeType shape, float base, float amplitude, float phase,
                            float frequency)
{
    if (!wave && !Memory::Alloc(wave, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return;
    wave->shape = shape;
    wave->base = base;
    wave->amplitude = amplitude;
    wave->phase = phase;
    wave->frequency = frequency;
}

void HUDElement::SetOpacityWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency)
{
    SetWaveMod(pOpacityWave, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetBackgroundLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase,
                                               float frequency)
{
    SetWaveMod(pBackgroundLuminanceWave, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetForegroundLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase,
                                               float frequency)
{
    SetWaveMod(pForegroundLuminanceWave, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetBorderLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase,
                                           float frequency)
{
    SetWaveMod(pBorderLuminanceWave, shape, base, amplitude, phase, frequency);
}

void HUDElement::SetSizeWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency)
{
    SetWaveMod(pSizeWave, shape, base, amplitude, phase, frequency);
}

// ---------------------------------------------------------------------------------
// Coordinates

Vector2 HUDElement::GetPostionOffsetDependingOfOrigin() const
{
    // Signs follow y up: kOriginTop anchors the top edge, so the centre lies below it, at -1 in y.
    // kOriginCenter and unknown values fall to the default, where the anchor is the centre itself.
    switch (eOrigin)
    {
    case kOriginLeft:
        return {1.0f, 0.0f};
    case kOriginRight:
        return {-1.0f, 0.0f};
    case kOriginTop:
        return {0.0f, -1.0f};
    case kOriginBottom:
        return {0.0f, 1.0f};
    case kOriginTopLeft:
        return {1.0f, -1.0f};
    case kOriginTopRight:
        return {-1.0f, -1.0f};
    case kOriginBottomLeft:
        return {1.0f, 1.0f};
    case kOriginBottomRight:
        return {-1.0f, 1.0f};
    default:
        return {0.0f, 0.0f};
    }
}

// Example: a top-level component of size 0.2 x 0.2 in a 1600 x 900 viewport has ratio 0.5625 and
// effective width 0.1125. That is 0.1125 * 800 = 90 pixels wide and 0.2 * 450 = 90 pixels high, a
// square.
float HUDElement::GetEffectiveWidth(float ratio, float containerAspectFactor) const
{
    return (iFlags & kFlagAspectInvariant) ? vSize.x * ratio * containerAspectFactor : vSize.x;
}

// Recurses to the outermost container, then multiplies in height / width on the way back. With
// ratio 0.5, a plain 1.0 x 0.5 container gives 0.5; an aspect-invariant 0.4 x 0.4 child in it has
// width 0.4 * 0.5 * 0.5 = 0.1 and factor 0.5 * 0.4 / 0.1 = 2.
float HUDElement_FindParentGlobalAspectRatio(const HUDElement* element, float ratio)
{
    if (!element)
        return 1.0f;
    float containerFactor = element->pContainer ? HUDElement_FindParentGlobalAspectRatio(element->pContainer, ratio)
                                                : 1.0f;
    float width = element->GetEffectiveWidth(ratio, containerFactor);
    // Avoids dividing by nothing; the 0 also gives aspect-invariant components inside this one a
    // width of 0.
    if (std::fabs(width) < kHUDElementMinExtent)
        return 0.0f;
    return containerFactor * element->vSize.y / width;
}

// Converts one level, then hands the result to the container until the top is reached. With
// centre.x = 0.3 and width 0.4, the right edge (point.x = 1) becomes 0.3 + 0.4 * 0.5 = 0.5 in the
// container.
Vector2 HUDElement::LocalToGlobal(const Vector2& point, float ratio) const
{
    float containerFactor = pContainer ? HUDElement_FindParentGlobalAspectRatio(pContainer, ratio) : 1.0f;
    float width = GetEffectiveWidth(ratio, containerFactor);
    Vector2 centre = HUDElementBoxCentre(*this, width);
    Vector2 inContainer{centre.x + width * point.x * 0.5f, centre.y + vSize.y * point.y * 0.5f};
    return pContainer ? pContainer->LocalToGlobal(inContainer, ratio) : inContainer;
}

// The inverse of LocalToGlobal, working from the outermost container inwards. The recursion leaves
// the container's factor in aspectFactor, so the chain is walked only once. For centre.x = 0.3 and
// width 0.4, a container x of 0.5 gives 2 * 0.2 / 0.4 = 1, the right edge.
Vector2 HUDElement::GlobalToLocal(const Vector2& point, float ratio, float& aspectFactor) const
{
    Vector2 inContainer = pContainer ? pContainer->GlobalToLocal(point, ratio, aspectFactor) : point;
    float width = GetEffectiveWidth(ratio, aspectFactor);
    float height = vSize.y;
    Vector2 centre = HUDElementBoxCentre(*this, width);
    // Compared by absolute value, so a negative extent still converts. An axis without extent
    // answers 0, the centre.
    bool hasWidth = std::fabs(width) >= kHUDElementMinExtent;
    bool hasHeight = std::fabs(height) >= kHUDElementMinExtent;
    Vector2 local{hasWidth ? 2.0f * (inContainer.x - centre.x) / width : 0.0f,
                  hasHeight ? 2.0f * (inContainer.y - centre.y) / height : 0.0f};
    // Overwritten only after width was derived from it: until here it holds the container's
    // factor, from here on this component's.
    aspectFactor = hasWidth ? aspectFactor * height / width : 0.0f;
    return local;
}

Vector2 HUDElement::GlobalToLocal(const Vector2& point, float ratio) const
{
    float aspectFactor = 1.0f;
    return GlobalToLocal(point, ratio, aspectFactor);
}

// Other is dereferenced only after the tree confirms it is registered. On failure point is left as
// it was, which lets callers pass vPosition directly and keep their place.
bool HUDElement::GetMatchPoint(const HUDElement* other, const Vector2& reference, Vector2& point) const
{
    if (!pTree || !other || !pTree->IsElementRegistered(other))
        return false;
    float ratio = pTree->fViewportAspectRatioInv;
    point = other->LocalToGlobal(reference, ratio);
    // Converted into the container's space, not this component's own, because vPosition and vSize
    // are measured there. At top level the screen space point already fits.
    if (pContainer)
        point = pContainer->GlobalToLocal(point, ratio);
    return true;
}

void HUDElement::MatchElementScreenSpaceCenter(const HUDElement* other)
{
    GetMatchPoint(other, {0.0f, 0.0f}, vPosition);
}

// It is the anchor that lands on the corner: with kOriginBottomLeft the two corners coincide,
// while with the default origin this component's centre ends up there.
void HUDElement::MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other)
{
    GetMatchPoint(other, {-1.0f, -1.0f}, vPosition);
}

void HUDElement::MatchElementScreenSpaceTopLeftCorner(const HUDElement* other)
{
    GetMatchPoint(other, {-1.0f, 1.0f}, vPosition);
}

void HUDElement::MatchElementScreenSpaceBottomRightCorner(const HUDElement* other)
{
    GetMatchPoint(other, {1.0f, -1.0f}, vPosition);
}

void HUDElement::MatchElementScreenSpaceTopRightCorner(const HUDElement* other)
{
    GetMatchPoint(other, {1.0f, 1.0f}, vPosition);
}

void HUDElement::MatchElementScreenSpaceWidth(const HUDElement* other)
{
    Vector2 topRight;
    Vector2 bottomLeft;
    if (GetMatchPoint(other, {1.0f, 1.0f}, topRight) && GetMatchPoint(other, {-1.0f, -1.0f}, bottomLeft))
        SetSize({topRight.x - bottomLeft.x, vSize.y});
}

void HUDElement::MatchElementScreenSpaceHeight(const HUDElement* other)
{
    Vector2 topRight;
    Vector2 bottomLeft;
    if (GetMatchPoint(other, {1.0f, 1.0f}, topRight) && GetMatchPoint(other, {-1.0f, -1.0f}, bottomLeft))
        SetSize({vSize.x, topRight.y - bottomLeft.y});
}

// ---------------------------------------------------------------------------------
// Containers

bool HUDElement::IsSelfOrContainer(const HUDElement* candidate) const
{
    for (const HUDElement* element = this; element; element = element->pContainer)
        if (element == candidate)
            return true;
    return false;
}

uint32_t HUDElement::GetNestingLevel() const
{
    uint32_t level = 0;
    for (const HUDElement* element = this; element; element = element->pContainer)
        ++level;
    return level;
}

// Levels are counted from 1 for this component, so a leaf spans one level: it exceeds 0 but not 1.
bool HUDElement::SpansMoreLevelsThan(uint32_t levels) const
{
    if (levels == 0)
        return true;
    // Depth first with a list of its own, so that the walk never recurses.
    struct Pending
    {
        const HUDElement* pElement;
        uint32_t iLevel;
    };
    Array<Pending> pending;
    pending.Add({this, 1});
    while (pending.GetCount() > 0)
    {
        // Copied out before the removal, since the entry's slot is reused by the children added
        // below.
        const Pending next = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1, 1);
        if (next.iLevel > levels)
            return true;
        // When the list cannot grow the depth stays unknown; answering true makes
        // ContainerAddChild refuse rather than accept a tree that may be too deep.
        for (const HUDElement* child : next.pElement->aChildren)
            if (pending.Add({child, next.iLevel + 1}) == Array<Pending>::kInvalidIndex)
                return true;
    }
    return false;
}

// The refusals all come before the first change, so a refused child keeps its container or output
// and its place in the lists.
void HUDElement::ContainerAddChild(HUDElement* child)
{
    if (eType != kComponentTypeContainer)
    {
        Log::Warning(kLogCategoryNone, "Trying to add a child to an element that is not a container");
        return;
    }
    if (!child)
        return;
    if (IsSelfOrContainer(child))
    {
        Log::Warning(kLogCategoryNone, "Trying to add an element to itself or to one of its own children");
        return;
    }
    // Listed here exactly when this is its container.
    if (child->pContainer == this)
        return;
    const uint32_t level = GetNestingLevel();
    // The first test keeps the unsigned subtraction from wrapping. In a container at level 127 one
    // level is left: a leaf is accepted at level 128, a child with children of its own is refused.
    if (level >= kMaxNestingLevels || child->SpansMoreLevelsThan(kMaxNestingLevels - level))
    {
        Log::WarningF(kLogCategoryNone, "Trying to nest components more than %u levels deep", kMaxNestingLevels);
        return;
    }
    // Asked while the child is still in its old place; the answer is handed to
    // PlaceNewChildInZOrder after the move.
    const bool childListsInOrder = pTree && pTree->AreChildListsInZOrder(child);
    // A component is in one place only: it leaves its container, or its output, first.
    if (child->pContainer)
    {
        RemoveHUDElementFrom(child->pContainer->aChildren, child);
        child->pContainer = nullptr;
    }
    else if (pTree)
    {
        pTree->SetElementOffscreenOutput(child, String());
    }
    if (aChildren.Add(child) == Array<HUDElement*>::kInvalidIndex)
        return;
    child->pContainer = this;
    // Add appends at the end, whatever the z-order, so the tree places the child only once the
    // list and pContainer agree.
    if (pTree)
        pTree->PlaceNewChildInZOrder(this, child, childListsInOrder);
}

void HUDElement::ContainerRemoveChild(HUDElement* child)
{
    if (eType != kComponentTypeContainer)
        return;
    // The search doubles as the membership check, so a child of another container is left alone.
    uint32_t index = FindHUDElementIn(aChildren, child);
    if (index == Array<HUDElement*>::kInvalidIndex)
        return;
    // The lists below this container, the child's among them, before it leaves.
    const bool childListsInOrder = pTree && pTree->AreChildListsInZOrder(this);
    aChildren.RemoveAt(index, 1);
    child->pContainer = nullptr;
    // Without a tree there is no top-level list to return to, and the child is merely detached.
    if (pTree)
        pTree->ReturnElementToTopLevel(child, childListsInOrder);
}

} // namespace Quarrion::EngineCore
