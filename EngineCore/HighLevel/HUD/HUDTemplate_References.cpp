// The resource references of a component description: their setters, their copy, and
// the template's search of the resources its descriptions reference.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Quarrion::EngineCore
{

namespace
{
using Desc = HUDTemplate::ElementDesc;

// How the search of referenced resources goes on into a referenced resource.
enum HUDTemplateNestedSearch : uint8_t
{
    // The reference itself can still be listed; only the resource's own SearchReferencedResources
    // is left uncalled. As the first enumerator it is also the value of a zero-filled table row.
    kHUDTemplateNotSearched,
    // The resource's own search runs with the caller's flag.
    kHUDTemplateSearchedWithFlag,
    // The resource's own search runs with the flag false.
    kHUDTemplateSearchedWithoutFlag,
};

// One row of the table below, found by using a Desc::Reference as the index, so a reference
// inserted in the enum needs its row at the same place or later rows describe the wrong slots. The
// array is sized by kReferenceCount, so a row left out raises no compile error: the last rows are
// zero-filled instead.
struct HUDTemplateReferenceKind
{
    // The type the slot is meant to hold. The loader requests and checks resources by it,
    // GetTexture and GetFont decide by it whether to cast, and the search filters by it and lists
    // it.
    Resource::Type eType;
    // Kept per slot because the type does not decide it: the check icons and the background image
    // are all textures, yet only the icons are searched further.
    HUDTemplateNestedSearch eNested;
};

// Per reference, in the order of Desc::Reference.
constexpr HUDTemplateReferenceKind kHUDTemplateReferenceKinds[Desc::kReferenceCount] = {
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // background image
    {Resource::kTypeFont, kHUDTemplateSearchedWithFlag},       // label font
    {Resource::kTypeFont, kHUDTemplateSearchedWithFlag},       // edit font
    {Resource::kTypeFont, kHUDTemplateSearchedWithFlag},       // check font
    {Resource::kTypeTexture, kHUDTemplateSearchedWithFlag},    // check checked icon
    {Resource::kTypeTexture, kHUDTemplateSearchedWithFlag},    // check unchecked icon
    {Resource::kTypeFont, kHUDTemplateSearchedWithFlag},       // button font
    {Resource::kTypeFont, kHUDTemplateSearchedWithFlag},       // list font
    {Resource::kTypeMovie, kHUDTemplateSearchedWithoutFlag},   // movie clip
    {Resource::kTypeRenderMap, kHUDTemplateSearchedWithoutFlag}, // render map
    {Resource::kTypePixelMap, kHUDTemplateSearchedWithoutFlag}, // pixel map
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // list items background image
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // the same for selected items
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // list scroll-bar arrow bottom
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // arrow top
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // background bottom
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // background middle
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // background top
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // foreground bottom
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // foreground middle
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // foreground top
    {Resource::kTypeTexture, kHUDTemplateNotSearched},         // slider thumb image
};

// A list component's scroll-bar image slots (arrow top, arrow bottom, background top,
// middle, bottom, foreground top, middle, bottom) to the description's references.
constexpr Desc::Reference kHUDTemplateListScrollBarImages[HUDElement::kListScrollBarImageCount] = {
    Desc::kReferenceListScrollBarArrowTopImage,         Desc::kReferenceListScrollBarArrowBottomImage,
    Desc::kReferenceListScrollBarBackgroundTopImage,    Desc::kReferenceListScrollBarBackgroundMiddleImage,
    Desc::kReferenceListScrollBarBackgroundBottomImage, Desc::kReferenceListScrollBarForegroundTopImage,
    Desc::kReferenceListScrollBarForegroundMiddleImage, Desc::kReferenceListScrollBarForegroundBottomImage,
};
} // namespace

// Emptying the slots through SetReference gives back what the description holds, so a description
// must be destroyed, not just have its memory dropped.
HUDTemplate::ElementDesc::~ElementDesc()
{
    // Goes over every slot and not only those that eType uses, since the setters and Copy fill
    // slots without looking at eType.
    for (uint32_t i = 0; i < kReferenceCount; ++i)
        SetReference(static_cast<Reference>(i), nullptr);
}

// The index is not checked: reference must be below kReferenceCount. LoadHUDTemplateReference uses
// the result both to ask the factory for a resource and to refuse one of another type.
Resource::Type HUDTemplate::ElementDesc::GetReferenceType(Reference reference)
{
    return kHUDTemplateReferenceKinds[reference].eType;
}

// Slots and references are ordered differently, so a slot cannot simply be added to a first
// reference: slot 0 is the arrow top and slot 1 the arrow bottom, while the reference table has
// the bottom first. TransferHUDTemplateListPart walks the slots from 0 upwards, so reordering the
// mapping would also change the order of these names in the file. The slot must be below
// kListScrollBarImageCount.
HUDTemplate::ElementDesc::Reference HUDTemplate::ElementDesc::GetListScrollBarImageReference(uint32_t componentSlot)
{
    return kHUDTemplateListScrollBarImages[componentSlot];
}

// Every change of a slot in this file goes through here, so that the counting stays in one place.
// Null empties the slot. The resource's type is not compared with the slot's: the caller must pass
// a matching one, because the getters cast without asking the resource. The loader checks
// GetType() before it calls this.
void HUDTemplate::ElementDesc::SetReference(Reference reference, Resource* resource)
{
    HUDElement::SetCountedReference(aReferences[reference], resource);
}

// Null has two meanings here: the slot is empty, or it is not a texture slot. The test looks at
// the table and not at the stored resource, so asking for kReferenceLabelFont gives null even when
// a font is set there.
GFXTexture* HUDTemplate::ElementDesc::GetTexture(Reference reference) const
{
    return GetReferenceType(reference) == Resource::kTypeTexture ? static_cast<GFXTexture*>(aReferences[reference])
                                                                 : nullptr;
}

// Works as GetTexture does, for the label, edit, check, button and list font slots; any other slot
// gives null.
GFXFont* HUDTemplate::ElementDesc::GetFont(Reference reference) const
{
    return GetReferenceType(reference) == Resource::kTypeFont ? static_cast<GFXFont*>(aReferences[reference]) : nullptr;
}

// The slot is fixed, so no table lookup is needed. The cast holds as long as only SetMovieClip, or
// SetReference with a movie, fills this slot.
MOVMovie* HUDTemplate::ElementDesc::GetMovieClip() const
{
    return static_cast<MOVMovie*>(aReferences[kReferenceMovieClip]);
}

GFXRenderMap* HUDTemplate::ElementDesc::GetRenderMap() const
{
    return static_cast<GFXRenderMap*>(aReferences[kReferenceRenderMap]);
}

GFXPixelMap* HUDTemplate::ElementDesc::GetPixelMap() const
{
    return static_cast<GFXPixelMap*>(aReferences[kReferencePixelMap]);
}

// This and the setters after it pair a slot with the class its getter casts to, so a wrong
// resource class fails to compile, which a direct SetReference call would not catch. Turning the
// pointer into a Resource* needs the complete class, not just a forward declaration.
void HUDTemplate::ElementDesc::SetBackgroundImage(GFXTexture* texture)
{
    SetReference(kReferenceBackgroundImage, texture);
}
void HUDTemplate::ElementDesc::SetButtonFont(GFXFont* font) { SetReference(kReferenceButtonFont, font); }
void HUDTemplate::ElementDesc::SetLabelFont(GFXFont* font) { SetReference(kReferenceLabelFont, font); }
void HUDTemplate::ElementDesc::SetEditFont(GFXFont* font) { SetReference(kReferenceEditFont, font); }
void HUDTemplate::ElementDesc::SetCheckFont(GFXFont* font) { SetReference(kReferenceCheckFont, font); }
void HUDTemplate::ElementDesc::SetCheckCheckedIcon(GFXTexture* texture)
{
    SetReference(kReferenceCheckCheckedIcon, texture);
}
void HUDTemplate::ElementDesc::SetCheckUncheckedIcon(GFXTexture* texture)
{
    SetReference(kReferenceCheckUncheckedIcon, texture);
}
void HUDTemplate::ElementDesc::SetListFont(GFXFont* font) { SetReference(kReferenceListFont, font); }
void HUDTemplate::ElementDesc::SetListItemsBackgroundImage(GFXTexture* texture)
{
    SetReference(kReferenceListItemsBackgroundImage, texture);
}
void HUDTemplate::ElementDesc::SetListItemsBackgroundImageSelected(GFXTexture* texture)
{
    SetReference(kReferenceListItemsBackgroundImageSelected, texture);
}
// The eight scroll-bar setters name their reference directly and bypass the slot mapping; this one
// fills what GetListScrollBarImageReference(0) returns.
void HUDTemplate::ElementDesc::SetListScrollBarArrowTopImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarArrowTopImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarArrowBottomImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarArrowBottomImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundTopImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarBackgroundTopImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundMiddleImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarBackgroundMiddleImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarBackgroundBottomImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarBackgroundBottomImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundTopImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarForegroundTopImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundMiddleImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarForegroundMiddleImage, texture);
}
void HUDTemplate::ElementDesc::SetListScrollBarForegroundBottomImage(GFXTexture* texture)
{
    SetReference(kReferenceListScrollBarForegroundBottomImage, texture);
}
void HUDTemplate::ElementDesc::SetMovieClip(MOVMovie* movie) { SetReference(kReferenceMovieClip, movie); }
void HUDTemplate::ElementDesc::SetSliderThumbImage(GFXTexture* texture)
{
    SetReference(kReferenceSliderThumbImage, texture);
}
void HUDTemplate::ElementDesc::SetRenderMap(GFXRenderMap* renderMap) { SetReference(kReferenceRenderMap, renderMap); }
void HUDTemplate::ElementDesc::SetPixelMap(GFXPixelMap* pixelMap) { SetReference(kReferencePixelMap, pixelMap); }

// Overwrites this description with the other's values and shares its resources. The fields are
// named one by one, so a field added to the description must be added here too, or the copy
// silently keeps its old value.
void HUDTemplate::ElementDesc::Copy(const ElementDesc& other)
{
    if (&other == this)
        return;
    // The values and strings, then the references through the counted setter.
    sParentName = other.sParentName;
    // The type does not limit what follows: the fields of all component types are copied,
    // including those this type does not use.
    eType = other.eType;
    eOrigin = other.eOrigin;
    iFlags = other.iFlags;
    vPosition = other.vPosition;
    vSize = other.vSize;
    fRotation = other.fRotation;
    iOpacity = other.iOpacity;
    eFillMode = other.eFillMode;
    eBlendMode = other.eBlendMode;
    eShapeType = other.eShapeType;
    iZOrder = other.iZOrder;
    fCornerRadius = other.fCornerRadius;
    oBackgroundColor = other.oBackgroundColor;
    oForegroundColor = other.oForegroundColor;
    oBorderColor = other.oBorderColor;
    vBackgroundImageUVOffset = other.vBackgroundImageUVOffset;
    vBackgroundImageUVScale = other.vBackgroundImageUVScale;
    eBackgroundImageAddressingModeU = other.eBackgroundImageAddressingModeU;
    eBackgroundImageAddressingModeV = other.eBackgroundImageAddressingModeV;
    sOnGainFocusAction = other.sOnGainFocusAction;
    sOnLooseFocusAction = other.sOnLooseFocusAction;
    sOnMouseEnterAction = other.sOnMouseEnterAction;
    sOnMouseLeaveAction = other.sOnMouseLeaveAction;
    // A text block is assigned as a whole, so its text, height, spacings, case, encoding and
    // alignments come along without being named here.
    oLabelText = other.oLabelText;
    oEditText = other.oEditText;
    sEditOnChangedAction = other.sEditOnChangedAction;
    oCheckText = other.oCheckText;
    sCheckOnCheckedAction = other.sCheckOnCheckedAction;
    sCheckOnUncheckedAction = other.sCheckOnUncheckedAction;
    oButtonText = other.oButtonText;
    sButtonOnClickAction = other.sButtonOnClickAction;
    sButtonOnClickedAction = other.sButtonOnClickedAction;
    iProgressValue = other.iProgressValue;
    eProgressType = other.eProgressType;
    eSliderType = other.eSliderType;
    iSliderValue = other.iSliderValue;
    iSliderRangeMin = other.iSliderRangeMin;
    iSliderRangeMax = other.iSliderRangeMax;
    sSliderOnChangedAction = other.sSliderOnChangedAction;
    // The list keeps its text settings as separate fields instead of a text block, so each needs
    // its own line.
    fListTextHeight = other.fListTextHeight;
    fListTextLetterSpacing = other.fListTextLetterSpacing;
    fListTextLineSpacing = other.fListTextLineSpacing;
    eListTextCase = other.eListTextCase;
    eListTextEncoding = other.eListTextEncoding;
    fListTextLeftMargin = other.fListTextLeftMargin;
    fListTextRightMargin = other.fListTextRightMargin;
    sListOnSelectionChangedAction = other.sListOnSelectionChangedAction;
    iListFlags = other.iListFlags;
    fListItemsHeight = other.fListItemsHeight;
    oListItemsBackgroundColorOdd = other.oListItemsBackgroundColorOdd;
    oListItemsBackgroundColorEven = other.oListItemsBackgroundColorEven;
    oListItemsBackgroundColorSelected = other.oListItemsBackgroundColorSelected;
    oListItemsForegroundColorSelected = other.oListItemsForegroundColorSelected;
    oListScrollBarBackgroundColor = other.oListScrollBarBackgroundColor;
    oListScrollBarForegroundColor = other.oListScrollBarForegroundColor;
    oListScrollBarArrowColor = other.oListScrollBarArrowColor;
    fListVScrollBarWidth = other.fListVScrollBarWidth;
    fListVScrollBarArrowsHeight = other.fListVScrollBarArrowsHeight;
    // Assigning the pointers directly would leave two descriptions sharing one counted reference,
    // which both destructors would then give back. Empty slots are copied as well, which clears
    // whatever this description held there.
    for (uint32_t i = 0; i < kReferenceCount; ++i)
        SetReference(static_cast<Reference>(i), other.aReferences[i]);
}

// Appends the resources that the descriptions refer to, directly or through other resources, and
// returns whether the list grew. A font used by three labels is listed once; if the caller's list
// already held it and nothing else is found, the result is false.
bool HUDTemplate::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                            bool flag) const
{
    if (hElements.GetCount() == 0)
        return false;
    // Only ever set to true, so a later reference that is already listed does not undo an earlier
    // find.
    bool added = false;
    for (uint32_t i = 0; i < hElements.GetCount(); ++i)
    {
        const ElementDesc& desc = **hElements.GetAt(i);
        // Looks at every slot whatever the component's type, so a font left in the button slot of
        // a label is reported too.
        for (uint32_t r = 0; r < ElementDesc::kReferenceCount; ++r)
        {
            const Resource* resource = desc.GetReference(static_cast<ElementDesc::Reference>(r));
            if (!resource)
                continue;
            // With flag true, a label font's nested search gets true and a movie clip's gets
            // false; with flag false both get false.
            const HUDTemplateReferenceKind& kind = kHUDTemplateReferenceKinds[r];
            // AddIfNotPresent must stay last, as it changes the list: the tests before it keep
            // filtered resources out. When type is kTypeTexture, a label font is not listed
            // itself, but the search below still looks inside it for textures. The same holds for
            // an unmodified font when onlyModified is set.
            if ((type == kTypeAll || type == kind.eType) && (!onlyModified || resource->HasBeenModified()) &&
                references.AddIfNotPresent(ResourceRef(static_cast<unsigned char>(kind.eType), resource->GetName())))
                added = true;
            // The nested search runs whether or not the reference itself was listed.
            if (kind.eNested != kHUDTemplateNotSearched &&
                resource->SearchReferencedResources(type, references, onlyModified,
                                                    kind.eNested == kHUDTemplateSearchedWithFlag && flag))
                added = true;
        }
    }
    return added;
}

} // namespace Quarrion::EngineCore
