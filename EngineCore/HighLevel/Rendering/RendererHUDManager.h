#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;
class GFXFont;
class GFXRenderTarget;
class GFXTexture;
class HUDElement;
class HUDOutput;
class HUDTree;
class Renderer;

// The renderer's drawing of heads-up displays. The kernel queues the local player's
// tree each frame (DrawTree); before the scene the renderer has the manager draw the
// trees' offscreen outputs into their render maps and asks whether one opaque
// component hides the whole screen (then the 3D scene is skipped); after the scene
// Draw draws the queued trees on top and empties the queues.
//
// HUD space runs from -1 to 1 across the drawing surface on both axes, y up. A
// component's position and size are in units of its container's half size, the
// position measured from the container's centre; top-level components sit in a
// container of centre (0, 0) and half size (1, 1). Everything is drawn with the
// graphics device's 2D primitives; nothing is clipped to its container.
//
// Every queued tree and text font holds one reference, given back when the queues are
// emptied (by Draw, also when the device cannot start 2D drawing, or by Reset, which the
// renderer calls whenever its frame ends without drawing them).
class RendererHUDManager
{
public:
    // Empty queues, no renderer, aspect and inverse aspect 1.
    RendererHUDManager() = default;
    ~RendererHUDManager();
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Queues a player's tree for the next Draw (a tree queued twice is drawn twice); a
    // null tree is ignored.
    void DrawTree(HUDTree* tree);
    // Queues a line of text between two corners, drawn by the next Draw in white over a
    // black shadow; the text is copied and the font (null: the device's) referenced.
    void DrawText(const Vector2& first, const Vector2& second, const char* text, GFXFont* font,
                  uint8_t horizontalAlignment);
    // Draws the queued texts and trees over the current frame, then empties the queues
    // (also when nothing could be drawn). The device's view and projection come back as
    // they were. True.
    bool Draw();
    // Draws the offscreen outputs of every queued tree into their render maps. True.
    bool DrawOffscreenOutputs();
    void DrawTreeOffscreenOutputs(HUDTree* tree);
    // True when a queued tree has a visible, opaque, untextured (or opaque-textured)
    // rectangle whose stored position and size cover the whole surface.
    bool IsEntireScreenCovered() const;
    // Draws one component inside a container of the centre and half size, with the
    // opacity inherited from the containers (0 to 1), and a container's children.
    void DrawTreeElement(HUDElement* element, const Vector2& containerCenter, const Vector2& containerHalfSize,
                         float opacity);
    // Releases every queued reference and empties the queues.
    void Reset();

    // Width over height of the main render target (height over width when the display
    // is turned by 90 degrees), as the last Draw found it, and its inverse.
    float GetAspectRatio() const { return fAspectRatio; }
    float GetAspectRatioInv() const { return fAspectRatioInv; }

private:
    struct TextRecord
    {
        GFXFont* pFont = nullptr;
        String sText;
        Vector2 vFirst{0.0f, 0.0f};
        Vector2 vSecond{0.0f, 0.0f};
        uint8_t eHorizontalAlignment = 0;
    };

    // One component's placement and colours for the frame, computed once by
    // DrawTreeElement and shared by its layers.
    struct ElementFrame
    {
        HUDElement* pElement = nullptr;
        HUDTree* pTree = nullptr;
        float fOpacity = 0.0f;
        Vector2 vCenter{0.0f, 0.0f};
        float fWidth = 0.0f;
        float fHeight = 0.0f;
        Vector2 vMin{0.0f, 0.0f};
        Vector2 vMax{0.0f, 0.0f};
        GFXColor oBackground;
        GFXColor oForeground;
        GFXColor oBorder;
        GFXColor oShadow;
        bool bShadow = false;
    };

    GFXDevice* GetDevice() const;
    void UpdateAspectRatio(GFXDevice* device);
    void DrawTexts(GFXDevice* device);
    void DrawTrees();
    // One output into its render map: straight into the texture where the device can,
    // else into the target's lower-left corner, then copied.
    void DrawOffscreenOutput(GFXDevice* device, GFXRenderTarget* target, const HUDOutput& output);

    bool PlaceElement(HUDElement* element, const Vector2& containerCenter, const Vector2& containerHalfSize,
                      float opacity, ElementFrame& frame) const;
    // The component's shape (rectangle, round rectangle or ellipsoid) over first-second.
    void DrawShape(GFXDevice* device, const ElementFrame& frame, const Vector2& first, const Vector2& second,
                   float angle, bool fill, GFXColor color, const GFXTexture* texture, const float crops[4],
                   const Vector2& uvOffset, const Vector2& uvScale, uint8_t clampU, uint8_t clampV) const;
    void DrawBackground(GFXDevice* device, const ElementFrame& frame) const;
    void DrawBorder(GFXDevice* device, const ElementFrame& frame) const;
    void DrawContent(GFXDevice* device, const ElementFrame& frame);
    void DrawTexturedContent(GFXDevice* device, const ElementFrame& frame, const GFXTexture* texture,
                             const Vector2& uvScale) const;
    // The component's text over first-second, its shadow first when it has one.
    void DrawElementText(GFXDevice* device, const ElementFrame& frame, const Vector2& first, const Vector2& second,
                         const char* text, uint16_t cursorPosition, GFXColor cursorColor) const;
    void DrawEdit(GFXDevice* device, const ElementFrame& frame);
    void DrawSliderThumb(GFXDevice* device, const ElementFrame& frame) const;
    void DrawCheck(GFXDevice* device, const ElementFrame& frame) const;
    void DrawMovie(GFXDevice* device, const ElementFrame& frame) const;
    void DrawVideoCapture(GFXDevice* device, const ElementFrame& frame) const;
    // The visible items of a list, with the hidden fractions of the first and the last,
    // and the list's colours at the component's opacity: odd, even and selected item
    // backgrounds, text and selected text.
    struct ListItemsView
    {
        uint32_t iFirst = 0;
        uint32_t iLast = 0;
        float fFirstHidden = 0.0f;
        float fLastHidden = 0.0f;
        GFXColor aColors[5];
        GFXColor oIconTint;
    };
    void DrawList(GFXDevice* device, const ElementFrame& frame) const;
    // A point of the list's unit square (0..1, y up) on the surface.
    Vector2 MapListPoint(const ElementFrame& frame, const Vector2& local) const;
    // Colours: track, thumb, arrows.
    void DrawListScrollBar(GFXDevice* device, const ElementFrame& frame, const GFXColor colors[3]) const;
    void DrawListItems(GFXDevice* device, const ElementFrame& frame, const ListItemsView& view) const;
    // A rectangle of the list, with the list's rotation and blend mode, UV scale 1,
    // clamped, linearly filtered, cropped at the top and bottom.
    void DrawListRectangle(GFXDevice* device, const ElementFrame& frame, const Vector2& first,
                           const Vector2& second, GFXColor color, const GFXTexture* texture, float cropTop,
                           float cropBottom) const;

    Renderer* pRenderer = nullptr;
    Array<TextRecord> aTexts;
    Array<HUDTree*> aTrees;
    float fAspectRatio = 1.0f;
    float fAspectRatioInv = 1.0f;
    // The edit cursor's blinking clock, shared by every edit; it starts with the first
    // edit drawn and never resets.
    Timer oEditCursorClock;
    bool bEditCursorClockStarted = false;
};

} // namespace Quarrion::EngineCore
