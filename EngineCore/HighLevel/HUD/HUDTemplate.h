#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class MOVMovie;

// A HUD template resource (type 19, "HUD/", extension "hud"): a reusable group of HUD
// components, actions and timers described by name, and the action to start once they
// exist. It holds descriptions only; HUDTree::InstanciateTemplate turns them into live
// members of a tree under an instance name, as many times as wanted, and keeps no link
// to the template.
//
// The three tables own their descriptions. Their keys are unique and never empty, and
// their order (that of StringHashTable: by length, then byte by byte) is both the order
// of the records in the file and the order in which instantiation creates members.
//
// The file is the resource header (version 11 written) and four File sections: the
// initial action's name; a u32 component count and the component records; a u16
// action count and the action records; a u16 timer count and the timer records. Older
// versions are read through the gates of each record; every count is checked against
// the bytes left in its section before it drives a loop.
//
// Every creation and removal of a description sets the modified flag; Load and Save
// clear it. Changes to description fields or through their setters do not.
// Main thread only.
class HUDTemplate : public Resource
{
public:
    static constexpr unsigned char kFileVersion = 11;

    // The text of a label, edit, check or button component.
    struct TextBlock
    {
        String sText;
        float fHeight = 0.0f;
        float fLetterSpacing = 0.0f;
        float fLineSpacing = 0.0f;
        uint8_t eCase = 0;
        uint8_t eEncoding = 0;
        uint8_t eHorizontalAlignment = 0;
        uint8_t eVerticalAlignment = 0;
    };

    // Everything needed to create one component: its type, its parent's name inside
    // the template, the common properties, the fields of every kind (only its own
    // kind's are stored and used), the names of the template actions its events start
    // and counted references to the resources it shows. A new description is all zero
    // but its type. Positions and sizes are held as a component holds them.
    class ElementDesc
    {
    public:
        // The 22 resource references, in the order a search of referenced resources
        // visits them.
        enum Reference : uint8_t
        {
            kReferenceBackgroundImage,
            kReferenceLabelFont,
            kReferenceEditFont,
            kReferenceCheckFont,
            kReferenceCheckCheckedIcon,
            kReferenceCheckUncheckedIcon,
            kReferenceButtonFont,
            kReferenceListFont,
            kReferenceMovieClip,
            kReferenceRenderMap,
            kReferencePixelMap,
            kReferenceListItemsBackgroundImage,
            kReferenceListItemsBackgroundImageSelected,
            kReferenceListScrollBarArrowBottomImage,
            kReferenceListScrollBarArrowTopImage,
            kReferenceListScrollBarBackgroundBottomImage,
            kReferenceListScrollBarBackgroundMiddleImage,
            kReferenceListScrollBarBackgroundTopImage,
            kReferenceListScrollBarForegroundBottomImage,
            kReferenceListScrollBarForegroundMiddleImage,
            kReferenceListScrollBarForegroundTopImage,
            kReferenceSliderThumbImage,
            kReferenceCount
        };

        // Bits of iListFlags.
        enum ListFlag : uint8_t
        {
            kListFlagSingleSelection = 0x01,
            kListFlagSmoothScrolling = 0x02,
            kListFlagSelectionDisabled = 0x04,
            kListFlagMouseWheel = 0x08,
            kListFlagSingleSelectionTogglingDisabled = 0x10,
        };

        ElementDesc() = default;
        // Releases every reference held.
        ~ElementDesc();
        ElementDesc(const ElementDesc&) = delete;
        ElementDesc& operator=(const ElementDesc&) = delete;

        // Makes this description equal to other: values and strings copied, every
        // reference taken from other (counted once more; the old one released).
        void Copy(const ElementDesc& other);

        // The resource type a reference holds (texture, font, movie, render map or pixel
        // map).
        static Resource::Type GetReferenceType(Reference reference);
        Resource* GetReference(Reference reference) const { return aReferences[reference]; }
        // Typed views of the references; null when the reference is of another type.
        GFXTexture* GetTexture(Reference reference) const;
        GFXFont* GetFont(Reference reference) const;
        MOVMovie* GetMovieClip() const;
        GFXRenderMap* GetRenderMap() const;
        GFXPixelMap* GetPixelMap() const;
        // The scroll-bar image of a list component's slot (0 arrow top to 7 foreground
        // bottom, the component's order).
        static Reference GetListScrollBarImageReference(uint32_t componentSlot);

        // Reference setters: the same resource again changes nothing; otherwise the old
        // one is released and the new one (when not null) referenced.
        void SetBackgroundImage(GFXTexture* texture);
        void SetButtonFont(GFXFont* font);
        void SetLabelFont(GFXFont* font);
        void SetEditFont(GFXFont* font);
        void SetCheckFont(GFXFont* font);
        void SetCheckCheckedIcon(GFXTexture* texture);
        void SetCheckUncheckedIcon(GFXTexture* texture);
        void SetListFont(GFXFont* font);
        void SetListItemsBackgroundImage(GFXTexture* texture);
        void SetListItemsBackgroundImageSelected(GFXTexture* texture);
        void SetListScrollBarArrowTopImage(GFXTexture* texture);
        void SetListScrollBarArrowBottomImage(GFXTexture* texture);
        void SetListScrollBarBackgroundTopImage(GFXTexture* texture);
        void SetListScrollBarBackgroundMiddleImage(GFXTexture* texture);
        void SetListScrollBarBackgroundBottomImage(GFXTexture* texture);
        void SetListScrollBarForegroundTopImage(GFXTexture* texture);
        void SetListScrollBarForegroundMiddleImage(GFXTexture* texture);
        void SetListScrollBarForegroundBottomImage(GFXTexture* texture);
        void SetMovieClip(MOVMovie* movie);
        void SetSliderThumbImage(GFXTexture* texture);
        void SetRenderMap(GFXRenderMap* renderMap);
        void SetPixelMap(GFXPixelMap* pixelMap);
        // Any reference, by its slot; the resource must be of the slot's type.
        void SetReference(Reference reference, Resource* resource);

        // Common fields.
        String sParentName;
        uint8_t eType = 0;
        uint8_t eOrigin = 0;
        // Bit 0 visible, 1 active, 3 aspect invariant, 4 text antialiasing, 5 ignored by
        // the mouse; the others are carried and saved only.
        uint32_t iFlags = 0;
        Vector2 vPosition{0.0f, 0.0f};
        Vector2 vSize{0.0f, 0.0f};
        float fRotation = 0.0f;
        uint8_t iOpacity = 0;
        uint8_t eFillMode = 0;
        uint8_t eBlendMode = 0;
        uint8_t eShapeType = 0;
        uint8_t iZOrder = 0;
        float fCornerRadius = 0.0f;
        GFXColor oBackgroundColor{0};
        GFXColor oForegroundColor{0};
        GFXColor oBorderColor{0};
        Vector2 vBackgroundImageUVOffset{0.0f, 0.0f};
        Vector2 vBackgroundImageUVScale{0.0f, 0.0f};
        uint8_t eBackgroundImageAddressingModeU = 0;
        uint8_t eBackgroundImageAddressingModeV = 0;
        String sOnGainFocusAction;
        String sOnLooseFocusAction;
        String sOnMouseEnterAction;
        String sOnMouseLeaveAction;

        // Kind fields.
        TextBlock oLabelText;
        TextBlock oEditText;
        String sEditOnChangedAction;
        TextBlock oCheckText;
        String sCheckOnCheckedAction;
        String sCheckOnUncheckedAction;
        TextBlock oButtonText;
        String sButtonOnClickAction;
        String sButtonOnClickedAction;
        uint8_t iProgressValue = 0;
        uint8_t eProgressType = 0;
        uint8_t eSliderType = 0;
        int16_t iSliderValue = 0;
        int16_t iSliderRangeMin = 0;
        int16_t iSliderRangeMax = 0;
        String sSliderOnChangedAction;
        float fListTextHeight = 0.0f;
        float fListTextLetterSpacing = 0.0f;
        float fListTextLineSpacing = 0.0f;
        uint8_t eListTextCase = 0;
        uint8_t eListTextEncoding = 0;
        float fListTextLeftMargin = 0.0f;
        float fListTextRightMargin = 0.0f;
        String sListOnSelectionChangedAction;
        uint8_t iListFlags = 0;
        float fListItemsHeight = 0.0f;
        GFXColor oListItemsBackgroundColorOdd{0};
        GFXColor oListItemsBackgroundColorEven{0};
        GFXColor oListItemsBackgroundColorSelected{0};
        GFXColor oListItemsForegroundColorSelected{0};
        GFXColor oListScrollBarBackgroundColor{0};
        GFXColor oListScrollBarForegroundColor{0};
        GFXColor oListScrollBarArrowColor{0};
        float fListVScrollBarWidth = 0.0f;
        float fListVScrollBarArrowsHeight = 0.0f;

    private:
        Resource* aReferences[kReferenceCount] = {};
    };

    // One template action: its command strings in order (never an empty one when read
    // from a file) and a text kept for the tools.
    struct ActionDesc
    {
        Array<String> aCommands;
        String sAdditionalText;
    };

    // One template timer: its tick time in milliseconds and the name of the template
    // action each tick starts (empty for none).
    struct TimerDesc
    {
        uint32_t iTickTime = 0;
        String sOnTickAction;
    };

    HUDTemplate();

    // The resource factory's maker of this type; false, with an error, when no memory
    // is left.
    static bool Create(HUDTemplate** hudTemplate);
    static bool Create(Resource*& resource);

    // True when the file opened and its header was accepted; a section that does not
    // open is skipped.
    bool Load() override;
    // Removes every description, then loads.
    bool Reload() override;
    // Writes the version-11 file. False when the file cannot be opened for saving, and
    // (with a warning, nothing written) when a table or an action holds more entries
    // than the file's 16-bit counts can.
    bool Save() override;
    // Lists the resources the component descriptions reference (the fonts', icons',
    // movie's, render map's and pixel map's own references too). False at once without
    // components; otherwise true when anything was added.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;

    void SetInitialAction(const String& name) { sInitialAction = name; }
    const String& GetInitialAction() const { return sInitialAction; }
    const StringHashTable<ElementDesc*>& GetElements() const { return hElements; }
    const StringHashTable<ActionDesc*>& GetActions() const { return hActions; }
    const StringHashTable<TimerDesc*>& GetTimers() const { return hTimers; }

    // The four sections. Each answers false when its section cannot be opened (or, for
    // the writers, when its counts do not fit the file).
    bool LoadGeneralAttributes(File& file, unsigned char version);
    bool SaveGeneralAttributes(File& file);
    bool LoadElements(File& file, unsigned char version);
    bool SaveElements(File& file);
    bool LoadActions(File& file, unsigned char version);
    bool SaveActions(File& file);
    bool LoadTimers(File& file, unsigned char version);
    bool SaveTimers(File& file);

    // Editing. Creation answers null for an empty name, a name already in the table or
    // when no memory is left.
    ElementDesc* CreateElement(const String& name, HUDElement::Type type);
    ActionDesc* CreateAction(const String& name);
    TimerDesc* CreateTimer(const String& name);
    // Removes the component and, first, every component whose parent chain leads to
    // it (each at most once, so a parent loop ends). False when no component has the
    // name; the children found are removed all the same.
    bool RemoveElement(const String& name);
    // Removes the description at a table index only (children keep their parent name);
    // nothing for an index at or past the count.
    void RemoveElementAt(uint32_t index);
    void RemoveAllElements();
    bool RemoveAction(const String& name);
    void RemoveActionAt(uint32_t index);
    void RemoveAllActions();
    bool RemoveTimer(const String& name);
    void RemoveTimerAt(uint32_t index);
    void RemoveAllTimers();

protected:
    ~HUDTemplate() override;

private:
    // The record of one component: its common part and its type part, read under the
    // version's gates or written in the newest layout.
    void LoadElementRecord(File& file, unsigned char version, ElementDesc& desc) const;
    void SaveElementRecord(File& file, const String& name, const ElementDesc& desc) const;
    // Reads a resource name and makes it the reference (the pack name in front);
    // a name that cannot be loaded gives a warning and no reference.
    void LoadReference(File& file, ElementDesc& desc, ElementDesc::Reference reference) const;
    // Removes and frees the entry at an index of a table.
    void FreeElementAt(uint32_t index);
    void FreeActionAt(uint32_t index);
    void FreeTimerAt(uint32_t index);
    // The file can hold every action, timer and command: false with a warning if not.
    bool CheckCountsFitFile() const;

    StringHashTable<ElementDesc*> hElements;
    StringHashTable<ActionDesc*> hActions;
    StringHashTable<TimerDesc*> hTimers;
    String sInitialAction;
};

} // namespace Quarrion::EngineCore
