#pragma once

#include "EngineCore/HighLevel/HUD/HUDTag.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXVertexBuffer;
class HUDAction;
class HUDTree;
class MOVMovie;

// One component of a player's heads-up display: a container, button, list, label,
// picture, edit field, movie, progress bar, video capture view, slider, render map,
// web view, pixel map or check box. One plain class carries the state common to all
// kinds and the state of every kind; eType says which kind it is.
//
// Only HUDTree::CreateElement makes a component and only HUDTree::DestroyElement
// destroys one. A live component is in exactly one place: its tree's top-level list,
// the children of one container, or one offscreen output of its tree. The renderer,
// the action interpreter, the input pass, templates and the hud script package read
// and write the public fields directly; the operations below keep the invariants
// that plain writes cannot (focus, z-order, counted references, containers).
//
// Textures, fonts, movies, render maps and pixel maps are held as counted references
// (one per non-null field, released at destruction); actions are only pointed at.
//
// Coordinates: screen space spans -1..1 on both axes over the viewport, y up. Each
// component has a local space in which its own box spans -1..1; vPosition and vSize
// are in the container's local space (screen space for a top-level component). An
// aspect-invariant component measures its width in the unit of its height, so equal
// sizes give a square on screen whatever the viewport's and containers' proportions.
// Rotation is for drawing only and takes no part in the conversions.
class HUDElement
{
public:
    enum Type : uint8_t
    {
        kComponentTypeNone = 0,
        kComponentTypeContainer = 1,
        kComponentTypeButton = 2,
        kComponentTypeList = 3,
        kComponentTypeLabel = 4,
        kComponentTypePicture = 5,
        kComponentTypeEdit = 6,
        kComponentTypeMovie = 7,
        kComponentTypeProgress = 8,
        kComponentTypeVideoCapture = 10,
        kComponentTypeSlider = 11,
        kComponentTypeRenderMap = 12,
        kComponentTypeWebView = 13,
        kComponentTypePixelMap = 14,
        kComponentTypeCheck = 15,
    };

    enum Flag : uint32_t
    {
        kFlagVisible = 0x01,
        kFlagActive = 0x02,
        kFlagFocusable = 0x04,
        kFlagAspectInvariant = 0x08,
        kFlagTextAntialiasing = 0x10,
        kFlagIgnoredByMouse = 0x20,
    };

    // Bits of iKindFlags, read by kind.
    enum KindFlag : uint8_t
    {
        kKindFlagCheckChecked = 0x02,
        kKindFlagEditSecure = 0x02,
        kKindFlagListSingleSelection = 0x02,
        kKindFlagListSmoothScrolling = 0x04,
        kKindFlagListSelectionDisabled = 0x08,
        kKindFlagListMouseWheel = 0x10,
        kKindFlagListSingleSelectionTogglingDisabled = 0x20,
    };

    enum Origin : uint8_t
    {
        kOriginCenter = 0,
        kOriginLeft = 1,
        kOriginRight = 2,
        kOriginTop = 3,
        kOriginBottom = 4,
        kOriginTopLeft = 5,
        kOriginTopRight = 6,
        kOriginBottomLeft = 7,
        kOriginBottomRight = 8,
    };

    enum FillMode : uint8_t
    {
        kFillModeSolid = 0,
        kFillModeHorizontalGradient = 1,
        kFillModeVerticalGradient = 2,
    };

    enum BlendMode : uint8_t
    {
        kBlendModeDefault = 0,
        kBlendModeModulate = 1,
        kBlendModeAdd = 2,
    };

    enum ShapeType : uint8_t
    {
        kShapeTypeRectangle = 0,
        kShapeTypeRoundRectangle = 1,
        kShapeTypeEllipsoid = 2,
    };

    enum AddressingMode : uint8_t
    {
        kAddressingModeRepeat = 0,
        kAddressingModeClamp = 1,
    };

    enum Alignment : uint8_t
    {
        kAlignCenter = 0,
        kAlignLeft = 1,
        kAlignRight = 2,
        kAlignJustify = 3,
        kAlignTop = 4,
    };

    enum Case : uint8_t
    {
        kCaseVariable = 0,
        kCaseFixed = 1,
    };

    enum Encoding : uint8_t
    {
        kEncodingASCII = 0,
        kEncodingUTF8 = 1,
    };

    enum Direction : uint8_t
    {
        kDirectionLeftToRight = 0,
        kDirectionRightToLeft = 1,
    };

    // The events a handler action can be attached to.
    enum EventType : uint8_t
    {
        kEventTypeKeyUp = 1,
        kEventTypeKeyDown = 2,
        kEventTypeKeyRight = 3,
        kEventTypeKeyLeft = 4,
        kEventTypeMouseEnter = 5,
        kEventTypeMouseLeave = 6,
        kEventTypeGainFocus = 7,
        kEventTypeLooseFocus = 8,
    };

    // One row of a list: a text and an optional icon (counted) per cell. The cell
    // arrays grow when a cell past their end is set, whatever the column count.
    struct ListItem
    {
        static constexpr uint32_t kItemFlagSelected = 0x02;

        uint32_t iItemFlags = 0;
        Array<String> aTexts;
        Array<GFXTexture*> aIcons;
    };

    // One column of a list.
    struct ListColumn
    {
        float fWidth = 1.0f;
        uint8_t eTextHorizontalAlignment = kAlignCenter;
        uint8_t eTextVerticalAlignment = kAlignCenter;
    };

    static constexpr uint32_t kListScrollBarImageCount = 8;
    static constexpr uint16_t kNoWebViewInstance = 0xFFFF;
    static constexpr uint16_t kNoEditSelection = 0xFFFF;
    // The size of a web view's page, in pixels.
    static constexpr uint16_t kWebViewSize = 512;
    // The page a new web view opens.
    static constexpr const char* kWebViewDefaultPage = "about:blank";

    // Every field at its default; the tree then sets the kind and itself.
    HUDElement();
    // Leaves its container, releases every counted reference and what its kind holds,
    // frees its list items and waves, then has the tree destroy its children, the last
    // one first.
    ~HUDElement();
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    // Releases what the old kind held (video capture, list items and columns, web view
    // instance), stores the kind and applies it: flags are only ever added; a list
    // gets a column, a video capture view a capture reference, a web view an instance
    // of 512 by 512 (opening the default page only when that was made).
    void SetType(Type type);

    // Common setters; those that hide, deactivate or empty a component take the focus
    // from it when it is the tree's focused component.
    void SetZOrder(uint8_t zOrder);
    void SetOpacity(uint8_t opacity);
    void SetVisible(bool visible);
    void SetActive(bool active);
    void SetSize(const Vector2& size);
    void SetBackgroundImage(GFXTexture* texture);

    // Stores one counted reference: the same object again changes nothing; otherwise
    // the old one is released and the new one (when not null) referenced.
    template <typename T>
    static void SetCountedReference(T*& field, T* value)
    {
        if (field == value)
            return;
        if (field)
            field->Release();
        field = value;
        if (field)
            field->AddRef();
    }
    // The same for the two kinds of reference most setters take, out of line: the
    // classes are only declared here.
    static void SetCountedTexture(GFXTexture*& field, GFXTexture* value);
    static void SetCountedFont(GFXFont*& field, GFXFont* value);
    template <typename T>
    static void ReleaseCountedReference(T*& field)
    {
        SetCountedReference(field, static_cast<T*>(nullptr));
    }

    // Wave modifiers, each made on first use and kept until destruction. When a wave
    // cannot be allocated the setter changes nothing.
    void SetOpacityWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency);
    void SetBackgroundLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase,
                                       float frequency);
    void SetForegroundLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase,
                                       float frequency);
    void SetBorderLuminanceWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency);
    void SetSizeWaveMod(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency);

    // Coordinates; ratio is the tree's inverse viewport aspect ratio (height / width).
    // Per axis -1, 0 or +1: where vPosition lies from the box's centre, in half sizes.
    Vector2 GetPostionOffsetDependingOfOrigin() const;
    // vSize.x, or for an aspect-invariant component vSize.x * ratio * the container's
    // global aspect factor.
    float GetEffectiveWidth(float ratio, float containerAspectFactor) const;
    // The screen space point of a point of the local space.
    Vector2 LocalToGlobal(const Vector2& point, float ratio) const;
    // The local space point of a screen space point; aspectFactor is 1 on entry and
    // this component's global aspect factor on return.
    Vector2 GlobalToLocal(const Vector2& point, float ratio, float& aspectFactor) const;
    Vector2 GlobalToLocal(const Vector2& point, float ratio) const;

    // Moves this component's anchor (its origin) onto a point of other, or takes
    // other's on-screen width or height. Nothing without a tree, with a null other or
    // one that is not registered in this component's tree.
    void MatchElementScreenSpaceCenter(const HUDElement* other);
    void MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other);
    void MatchElementScreenSpaceTopLeftCorner(const HUDElement* other);
    void MatchElementScreenSpaceBottomRightCorner(const HUDElement* other);
    void MatchElementScreenSpaceTopRightCorner(const HUDElement* other);
    void MatchElementScreenSpaceWidth(const HUDElement* other);
    void MatchElementScreenSpaceHeight(const HUDElement* other);

    // The most levels of components a top-level component and its children may form:
    // the walks over a tree (destruction, sorting, drawing, hit testing) go one call
    // deeper per level.
    static constexpr uint32_t kMaxNestingLevels = 128;
    // The level of this component: 1 at the top, one more per container above it.
    uint32_t GetNestingLevel() const;

    // Makes child a child of this container, taking it first out of the container or
    // output it is in. Refused with a warning when this is not a container, when child
    // is this component or one of its containers (which would make a cycle), or when
    // child and its children would end up more than kMaxNestingLevels levels down; a
    // refused child stays where it was.
    void ContainerAddChild(HUDElement* child);
    // Gives a child back to the tree's top-level list; nothing for a component that is
    // not a child of this container.
    void ContainerRemoveChild(HUDElement* child);

    // ---- Kinds. Counted setters: the same object again changes nothing; otherwise the
    // old one is released and the new one (when not null) referenced. None of the
    // kind operations checks the kind or runs an action.
    void ButtonSetIcon(GFXTexture* icon) { SetCountedTexture(pImage, icon); }
    void ButtonSetFont(GFXFont* font) { SetCountedFont(pFont, font); }
    void LabelSetIcon(GFXTexture* icon) { SetCountedTexture(pImage, icon); }
    void LabelSetFont(GFXFont* font) { SetCountedFont(pFont, font); }
    void PictureSetImage(GFXTexture* image) { SetCountedTexture(pImage, image); }
    void CheckSetCheckedIcon(GFXTexture* icon) { SetCountedTexture(pImage, icon); }
    void CheckSetUncheckedIcon(GFXTexture* icon) { SetCountedTexture(pUncheckedIcon, icon); }
    void CheckSetFont(GFXFont* font) { SetCountedFont(pFont, font); }
    void SliderSetThumbImage(GFXTexture* image) { SetCountedTexture(pImage, image); }
    void MovieSetClip(MOVMovie* movie);
    void RenderMapSetRenderMap(GFXRenderMap* renderMap);
    void PixelMapSetPixelMap(GFXPixelMap* pixelMap);
    void CheckSetChecked(bool checked);
    // Stored only: nothing runs a movie's on-stop action.
    void MovieSetOnStopAction(HUDAction* action) { pKindActionB = action; }
    // The corners of the slider's thumb in its unit square (0..1, y up), given the
    // slider's height over its effective width (0 for a slider of no width). A slider
    // whose range is empty has its thumb at the start; a direction other than the four
    // known ones gives the whole square.
    Vector2 SliderGetThumbMin(float heightOverWidth) const;
    Vector2 SliderGetThumbMax(float heightOverWidth) const;
    // The texture of the web view's page: null, no instance ever being made here.
    GFXTexture* WebViewGetTexture() const;

    // ---- List. Rows and columns that do not exist change nothing; storage that cannot
    // grow changes nothing either (ListAddItem and ListAddColumn then answer
    // Array<ListItem>::kInvalidIndex).
    // Appends an item whose cell 0 holds the text and the icon (referenced); its index.
    uint32_t ListAddItem(const String& text, GFXTexture* icon);
    // Releases the item's icons and removes it; later items move up with their bits.
    void ListRemoveItemAt(uint32_t row);
    void ListRemoveAllItems();
    // Pads the item's cells up to column (empty texts, null icons), then stores.
    void ListSetItemTextAt(uint32_t row, uint32_t column, const String& text);
    void ListSetItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon);
    uint32_t ListGetItemCount() const { return aListItems.GetCount(); }
    bool ListIsItemSelected(uint32_t row) const
    {
        return row < aListItems.GetCount() && (aListItems[row].iItemFlags & ListItem::kItemFlagSelected);
    }

    uint32_t ListAddColumn();
    void ListSetColumnWidth(uint32_t column, float width);
    void ListSetColumnTextHorizontalAlignmentAt(uint32_t column, Alignment alignment);
    void ListSetColumnTextVerticalAlignmentAt(uint32_t column, Alignment alignment);

    // Whether anything changed. In single selection, selecting clears the others first
    // and deselecting is refused while toggling is disabled.
    bool ListSelectItemAt(uint32_t row, bool select);
    bool ListToggleSelectItemAt(uint32_t row);
    void ListSelectAllItems(bool select);
    uint32_t ListGetSelectedItemCount() const;
    // The index of the n-th selected item in item order, or -1.
    int32_t ListGetSelectedItemAt(uint32_t n) const;
    // Disabling also deselects every item (as far as ListSelectItemAt lets it).
    void ListEnableSelection(bool enable);
    void ListEnableSingleSelection(bool enable);
    void ListEnableSmoothScrolling(bool enable);
    void ListEnableMouseScrollWheel(bool enable);
    void ListEnableSingleSelectionToggling(bool enable);

    // Scroll positions are the fraction of the content hidden above the top, 0 to the
    // range (1 - 1/content height in list heights, 0 when the items fit).
    float ListGetVScrollRange() const;
    float ListGetVScrollPos() const { return fListVScrollPos; }
    // Sets the target (limited to 0..range); without smooth scrolling also the position.
    void ListSetVScrollPos(float position);
    // By one item, when the content overflows.
    void ListScrollUp();
    void ListScrollDown();
    // One smooth-scrolling step: 5 x min(elapsed, 0.1 s) of the remaining distance.
    void ListUpdateVScrollPos();

    // Geometry of the list's parts in its unit square (0..1, y up); the thumb
    // (foreground) follows the scroll position.
    Vector2 ListGetItemsMin() const;
    Vector2 ListGetItemsMax() const;
    Vector2 ListGetVScrollBarBackgroundMin() const;
    Vector2 ListGetVScrollBarBackgroundMax() const;
    Vector2 ListGetVScrollBarForegroundMin() const;
    Vector2 ListGetVScrollBarForegroundMax() const;
    Vector2 ListGetVScrollBarTopArrowMin() const;
    Vector2 ListGetVScrollBarTopArrowMax() const;
    Vector2 ListGetVScrollBarBottomArrowMin() const;
    Vector2 ListGetVScrollBarBottomArrowMax() const;
    // The first item shown and the fraction of it hidden above the top, and the last
    // one and the fraction hidden below the bottom; -1 (offset 0) without items. A
    // scroll position left past a shrunk range can give a first item past the last.
    int32_t ListGetFirstVisibleItem(float& offset) const;
    int32_t ListGetLastVisibleItem(float& offset) const;

    void ListSetItemsHeight(float height) { fListItemsHeight = height; }
    void ListSetTextLeftMargin(float margin) { fListTextLeftMargin = margin; }
    void ListSetTextRightMargin(float margin) { fListTextRightMargin = margin; }
    void ListSetIconsHeight(float height) { fListIconsHeight = height; }
    void ListSetTextHeight(float height) { fTextHeight = height; }
    void ListSetTextLetterSpacing(float spacing) { fTextLetterSpacing = spacing; }
    void ListSetTextLineSpacing(float spacing) { fTextLineSpacing = spacing; }
    void ListSetTextCase(Case textCase) { eTextCase = textCase; }
    void ListSetTextEncoding(Encoding encoding) { eTextEncoding = encoding; }
    void ListSetTextDirection(Direction direction) { eTextDirection = direction; }
    void ListSetVScrollBarWidth(float width) { fListVScrollBarWidth = width; }
    void ListSetVScrollBarArrowsHeight(float height) { fListVScrollBarArrowsHeight = height; }
    void ListSetOnSelectionChangedAction(HUDAction* action) { pKindActionA = action; }
    void ListSetItemsBackgroundColorOdd(GFXColor color) { oListItemsBackgroundColorOdd = color; }
    void ListSetItemsBackgroundColorEven(GFXColor color) { oListItemsBackgroundColorEven = color; }
    void ListSetItemsBackgroundColorSelected(GFXColor color) { oListItemsBackgroundColorSelected = color; }
    void ListSetItemsForegroundColorSelected(GFXColor color) { oListItemsForegroundColorSelected = color; }
    void ListSetScrollBarBackgroundColor(GFXColor color) { oListScrollBarBackgroundColor = color; }
    void ListSetScrollBarForegroundColor(GFXColor color) { oListScrollBarForegroundColor = color; }
    void ListSetScrollBarArrowColor(GFXColor color) { oListScrollBarArrowColor = color; }
    void ListSetTextFont(GFXFont* font) { SetCountedFont(pFont, font); }
    void ListSetItemsBackgroundImage(GFXTexture* image) { SetCountedTexture(pListItemsBackgroundImage, image); }
    void ListSetItemsBackgroundImageSelected(GFXTexture* image)
    {
        SetCountedTexture(pListItemsBackgroundImageSelected, image);
    }
    void ListSetScrollBarArrowTopImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[0], image); }
    void ListSetScrollBarArrowBottomImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[1], image); }
    void ListSetScrollBarBackgroundTopImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[2], image); }
    void ListSetScrollBarBackgroundMiddleImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[3], image); }
    void ListSetScrollBarBackgroundBottomImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[4], image); }
    void ListSetScrollBarForegroundTopImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[5], image); }
    void ListSetScrollBarForegroundMiddleImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[6], image); }
    void ListSetScrollBarForegroundBottomImage(GFXTexture* image) { SetCountedTexture(aListScrollBarImages[7], image); }

    // ---- Edit field. The cursor is a byte position; in UTF-8 it moves by whole
    // characters. A text longer than a cursor can reach (65,535 bytes) is kept whole,
    // and a cursor computed past that is held at 65,535 (in UTF-8 on the lead byte of
    // the character there). A cursor left past the end by a direct write of the text
    // counts as at the end.
    // An equal text changes nothing; another one puts the cursor at its end. The
    // maximum length does not apply.
    void EditSetText(const String& text);
    void EditSetTextEncoding(Encoding encoding);
    void EditSetSecure(bool secure);
    void EditSetFont(GFXFont* font) { SetCountedFont(pFont, font); }
    // Below the text's length the given position, else the end.
    void EditSetCursorPos(uint32_t position);
    // At most the length, else the length + 1.
    void EditSetSelectionStart(uint16_t position);
    void EditSetSelectionEnd(uint16_t position);
    // The position a click at the point would put the cursor: where it is.
    uint16_t EditFindNearestCursorPos(const Vector2& point) const;
    void EditIncreaseCursorPos();
    void EditDecreaseCursorPos();
    // One byte at the cursor, refused when the text is at its maximum length.
    void EditAddCharAfterCursor(char c);
    // A run of count bytes (one character) at the cursor, refused whole when it would
    // pass the maximum length.
    void EditAddCharAfterCursor(const unsigned char* bytes, unsigned char count);
    void EditRemoveCharAfterCursor();
    void EditRemoveCharBeforeCursor();
    // The byte count of the UTF-8 sequence that begins with the byte: 1 to 6, 0 for a
    // continuation byte, 0xFE and 0xFF.
    static uint32_t GetUTF8SequenceLength(uint8_t leadByte);

    uint32_t iSortIndex = 0;
    uint32_t iFlags = kFlagVisible;
    Vector2 vPosition{0.0f, 0.0f};
    Vector2 vSize{0.0f, 0.0f};
    float fRotation = 0.0f;
    uint8_t eOrigin = kOriginCenter;
    uint8_t eType = kComponentTypeNone;
    uint8_t iOpacity = 255;
    uint8_t eFillMode = kFillModeSolid;
    uint8_t eBlendMode = kBlendModeDefault;
    uint8_t eShapeType = kShapeTypeRectangle;
    float fShapeRoundRectangleCornerRadius = 0.05f;
    String sText;
    GFXTexture* pBackgroundImage = nullptr;
    GFXTexture* pImage = nullptr;
    GFXTexture* pUncheckedIcon = nullptr;
    HUDElement* pContainer = nullptr;
    HUDTree* pTree = nullptr;
    // Its tag in the tree's table of component tags; written by the tree only.
    HUDTag oTag;
    Array<HUDElement*> aChildren;
    GFXColor oBackgroundColor{0x444444CC};
    GFXColor oForegroundColor{0xFFFFFFFF};
    GFXColor oBorderColor{0x000000FF};
    MOVMovie* pMovie = nullptr;
    Vector2 vBackgroundImageUVOffset{0.0f, 0.0f};
    Vector2 vBackgroundImageUVScale{1.0f, 1.0f};
    uint8_t eBackgroundImageAddressingModeU = kAddressingModeClamp;
    uint8_t eBackgroundImageAddressingModeV = kAddressingModeClamp;
    uint8_t iProgressValue = 0;
    uint8_t eProgressOrSliderType = 0;
    uint8_t eTextHorizontalAlignment = kAlignCenter;
    uint8_t eTextVerticalAlignment = kAlignCenter;
    int16_t iSliderRangeMin = 0;
    int16_t iSliderRangeMax = 255;
    int16_t iSliderValue = 0;
    float fListIconsHeight = 1.0f;
    float fTextHeight = 0.5f;
    float fTextLetterSpacing = 0.05f;
    float fTextLineSpacing = 0.05f;
    float fListTextLeftMargin = 0.0f;
    float fListTextRightMargin = 0.0f;
    uint16_t iEditTextMaxLength = 1024;
    uint8_t eTextCase = kCaseVariable;
    uint8_t iZOrder = 127;
    uint16_t iEditCursorPos = 0;
    uint16_t iEditSelectionStart = kNoEditSelection;
    uint16_t iEditSelectionEnd = kNoEditSelection;
    uint16_t iWebViewInstance = kNoWebViewInstance;
    GFXFont* pFont = nullptr;
    GFXTexture* pListItemsBackgroundImage = nullptr;
    GFXColor oListItemsBackgroundColorOdd{0x444444CC};
    GFXColor oListItemsBackgroundColorEven{0x444444CC};
    GFXTexture* pListItemsBackgroundImageSelected = nullptr;
    GFXColor oListItemsBackgroundColorSelected{0x444444FF};
    GFXColor oListItemsForegroundColorSelected{0xFFFF00FF};
    float fListItemsHeight = 0.125f;
    Array<ListItem> aListItems;
    Array<ListColumn> aListColumns;
    float fListVScrollTarget = 0.0f;
    float fListVScrollPos = 0.0f;
    float fListVScrollBarWidth = 0.05f;
    float fListVScrollBarArrowsHeight = 0.05f;
    // Arrow top, arrow bottom, background top, middle, bottom, foreground top, middle,
    // bottom.
    GFXTexture* aListScrollBarImages[kListScrollBarImageCount] = {};
    uint8_t iKindFlags = 0;
    uint8_t eTextEncoding = kEncodingASCII;
    uint8_t eTextDirection = kDirectionLeftToRight;
    GFXColor oListScrollBarBackgroundColor{0x000000FF};
    GFXColor oListScrollBarForegroundColor{0x666666FF};
    GFXColor oListScrollBarArrowColor{0x555555FF};
    Timer oListScrollTimer;
    GFXRenderMap* pRenderMap = nullptr;
    GFXPixelMap* pPixelMap = nullptr;
    // Button on-click, check on-checked, list on-selection-changed.
    HUDAction* pKindActionA = nullptr;
    // Button on-clicked, check on-unchecked, edit and slider on-changed, movie on-stop.
    HUDAction* pKindActionB = nullptr;
    HUDAction* pOnKeyUpAction = nullptr;
    HUDAction* pOnKeyDownAction = nullptr;
    HUDAction* pOnKeyRightAction = nullptr;
    HUDAction* pOnKeyLeftAction = nullptr;
    HUDAction* pOnGainFocusAction = nullptr;
    HUDAction* pOnLooseFocusAction = nullptr;
    HUDAction* pOnMouseEnterAction = nullptr;
    HUDAction* pOnMouseLeaveAction = nullptr;
    // Owned; only the opacity wave is evaluated (by drawing, at the tree's wave time).
    Wave* pOpacityWave = nullptr;
    Wave* pBackgroundLuminanceWave = nullptr;
    Wave* pForegroundLuminanceWave = nullptr;
    Wave* pBorderLuminanceWave = nullptr;
    Wave* pSizeWave = nullptr;

private:
    // Clears the tree's focus when this component holds it.
    void DropFocus();
    // Gives back what the current kind holds (capture, list items and columns, web
    // view instance).
    void ReleaseKindResources();
    void SetWaveMod(Wave*& wave, Wave::ShapeType shape, float base, float amplitude, float phase, float frequency);
    // List scroll model: the content height in list heights and the visible fraction.
    float ListGetContentHeight() const;
    float ListGetVisibleFraction() const;
    // The distance scrolled, in list heights.
    float ListGetScrolledHeight() const;
    // Text length and byte at a position, for the edit operations.
    uint32_t EditGetTextLength() const { return sText.GetLength(); }
    uint8_t EditGetByteAt(uint32_t position) const
    {
        return static_cast<uint8_t>(sText.GetBuffer()[position]);
    }
    // A cursor computed from the text: held at what the cursor can hold, on a lead
    // byte in UTF-8.
    uint16_t EditLimitCursorPos(uint32_t position) const;
    // The bytes of the character at the cursor (which is below the length): 1 in
    // ASCII, the sequence length in UTF-8 (0 on a continuation byte).
    uint32_t EditGetCharLengthAtCursor() const;
    // A cursor left past the end comes back to it.
    void EditClampCursorToText();
    void EditInsertBytes(const char* bytes, uint32_t count);
    // True when candidate is this component or one of its containers.
    bool IsSelfOrContainer(const HUDElement* candidate) const;
    // True when this component and its children span more than levels levels; the
    // walk stops at that depth.
    bool SpansMoreLevelsThan(uint32_t levels) const;
    // A reference point of other, in its local space, taken into this component's
    // container space; false when matching is not possible.
    bool GetMatchPoint(const HUDElement* other, const Vector2& reference, Vector2& point) const;

    // Whether this video capture view holds a reference on the capture (none when the
    // capture could not start): only a reference taken is given back.
    bool bHoldsCapture = false;

public:
    // The text geometry of this component, handed to the graphics device with each of
    // its texts (the device may keep its layout there); not counted, null by default.
    GFXVertexBuffer* pTextVertexCache = nullptr;
};

// The global aspect factor of a component: its height divided by its width, both in
// screen units (0 for a component of no width).
float HUDElement_FindParentGlobalAspectRatio(const HUDElement* element, float ratio);

} // namespace Quarrion::EngineCore
