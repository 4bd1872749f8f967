/*
 * Queues HUD trees and loose texts during a frame, draws them in one 2D pass and then empties the
 * queues. Texts go first, so trees cover them. Each tree is walked recursively: PlaceElement turns
 * an element's position, size and opacity, given relative to its container, into an ElementFrame
 * on the surface, and the drawing methods read that frame for background, content and border. The
 * offscreen pass sends elements through the same walk into render maps; it reads the same tree
 * queue, so it has to run before Draw resets it.
 */
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Quarrion::EngineCore
{
namespace
{

// Opacities, sizes and ratios below this count as zero, both to skip layers that would not show
// and to keep divisions away from tiny divisors.
constexpr float kHUDEpsilon = 0.000001f;
// Passed as the cursor position where no caret is wanted; only DrawEdit passes a real position.
constexpr uint16_t kHUDNoCursor = 0xFFFF;
constexpr uint8_t kHUDClamp = 1;
constexpr uint8_t kHUDLinearFiltering = 1;
// The drop shadow of texts, in HUD units: right and down.
constexpr float kHUDShadowOffsetX = 0.003f;
constexpr float kHUDShadowOffsetY = -0.006f;
constexpr float kHUDNoCrops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Mid grey, opaque: keeps an icon's own colours (the device doubles colours).
constexpr uint32_t kHUDIconTint = 0x808080FF;

// Alpha sits in the lowest byte of the packed colour, so 0x808080FF gives 1.0.
float HUDAlphaOf(GFXColor color)
{
    return static_cast<float>(color.GetRGBA() & 0xFF) / 255.0f;
}

// The colour with its alpha byte replaced by 255 x factor, truncated and clamped.
GFXColor HUDWithAlpha(GFXColor color, float factor)
{
    // A factor of 0.5 gives 127.5 and so the byte 127. The comparisons also send negative and NaN
    // values to 0, which keeps the cast in range.
    const float value = 255.0f * factor;
    const uint32_t alpha = value >= 255.0f ? 255u : (value > 0.0f ? static_cast<uint32_t>(value) : 0u);
    return GFXColor((color.GetRGBA() & 0xFFFFFF00u) | alpha);
}

// A component's layer colour at opacity a: its own alpha counts twice.
GFXColor HUDLayerColor(GFXColor color, float opacity)
{
    // An alpha byte of 128 is about 0.502; at full opacity its square is 0.252, and the layer gets
    // the alpha byte 64.
    const float alpha = HUDAlphaOf(color);
    return HUDWithAlpha(color, opacity * alpha * alpha);
}

// Asked before an element is visited. A false answer drops its whole subtree too, because children
// are reached only through their container.
bool HUDIsDrawn(const HUDElement* element)
{
    return element && (element->iFlags & HUDElement::kFlagVisible) && element->iOpacity != 0;
}

// The centre's move for an origin, in half widths and half heights.
Vector2 HUDOriginShift(uint8_t origin)
{
    // Y points up, so a top origin moves the centre down. An element 0.4 wide placed at x = -1 of
    // the full surface with a left origin gets its centre at -0.8, which leaves its left edge on
    // -1.
    switch (origin)
    {
    case HUDElement::kOriginLeft: return Vector2(1.0f, 0.0f);
    case HUDElement::kOriginRight: return Vector2(-1.0f, 0.0f);
    case HUDElement::kOriginTop: return Vector2(0.0f, -1.0f);
    case HUDElement::kOriginBottom: return Vector2(0.0f, 1.0f);
    case HUDElement::kOriginTopLeft: return Vector2(1.0f, -1.0f);
    case HUDElement::kOriginTopRight: return Vector2(-1.0f, -1.0f);
    case HUDElement::kOriginBottomLeft: return Vector2(1.0f, 1.0f);
    case HUDElement::kOriginBottomRight: return Vector2(-1.0f, 1.0f);
    // Any other origin value leaves the position naming the element's centre.
    default: return Vector2(0.0f, 0.0f);
    }
}

} // namespace

RendererHUDManager::~RendererHUDManager()
{
    // Has to run before the arrays are cleared for good, since it needs the records to release the
    // fonts and trees they hold.
    Reset();
    aTexts.RemoveAll(true);
    aTrees.RemoveAll(true);
}

GFXDevice* RendererHUDManager::GetDevice() const
{
    // Null while no renderer is attached; Draw, DrawTreeElement and the offscreen pass return
    // early on that.
    return pRenderer ? pRenderer->GetDevice() : nullptr;
}

// ---------------------------------------------------------------------------------
// Queues

void RendererHUDManager::DrawTree(HUDTree* tree)
{
    if (!tree)
        return;
    // The reference is taken only once the tree is in the queue, so a failed Add leaves nothing to
    // release and each entry matches the one Release made in Reset.
    if (aTrees.Add(tree) != Array<HUDTree*>::kInvalidIndex)
        tree->AddRef();
}

void RendererHUDManager::DrawText(const Vector2& first, const Vector2& second, const char* text, GFXFont* font,
                                  uint8_t horizontalAlignment)
{
    TextRecord record;
    record.pFont = font;
    // A null text is queued as an empty string, so drawing never has to test for it.
    record.sText = String(text ? text : "");
    record.vFirst = first;
    record.vSecond = second;
    record.eHorizontalAlignment = horizontalAlignment;
    // A record without a font is still queued and its null font is handed to the device as it is.
    // As with trees, the reference follows a successful Add to keep Reset's releases balanced.
    if (aTexts.Add(record) != Array<TextRecord>::kInvalidIndex && font)
        font->AddRef();
}

void RendererHUDManager::Reset()
{
    // Releases come before the arrays are emptied because the pointers live in the entries. Draw
    // calls this after drawing, so trees and texts have to be queued again for each frame.
    for (TextRecord& record : aTexts)
        if (record.pFont)
            record.pFont->Release();
    aTexts.RemoveAll(false);
    for (HUDTree* tree : aTrees)
        tree->Release();
    aTrees.RemoveAll(false);
}

// ---------------------------------------------------------------------------------
// Frame

bool RendererHUDManager::Draw()
{
    GFXDevice* device = GetDevice();
    if (!device)
        return true;
    Matrix44 view, inverseView, projection;
    // The view matrix, its inverse and the projection are kept so that the caller gets them back
    // after the 2D pass, whether or not Draw2DBegin succeeds.
    device->GetViewMatrix(&view);
    device->GetViewMatrixInv(&inverseView);
    device->GetProjMatrix(&projection);
    // Has to precede the drawing: PlaceElement, the slider thumb and the check and list icons use
    // the inverse ratio computed here.
    UpdateAspectRatio(device);
    if (device->Draw2DBegin())
    {
        device->SetColorBufferAcces(true);
        // With depth access off, drawing order alone decides what covers what.
        device->SetDepthBufferAcces(false, false);
        DrawTexts(device);
        DrawTrees();
        device->Draw2DEnd();
    }
    // Outside the condition, so the queues are emptied and their references dropped even when the
    // 2D pass could not begin.
    Reset();
    device->SetViewMatrix(&view, &inverseView);
    device->SetProjMatrix(&projection);
    return true;
}

void RendererHUDManager::UpdateAspectRatio(GFXDevice* device)
{
    const GFXRenderTarget* target = Kernel::GetInstance()->GetMainRenderTarget();
    // Without a main render target the ratios computed earlier stay in force.
    if (!target)
        return;
    float width = target->GetWidth();
    float height = target->GetHeight();
    // A viewport turned by a quarter either way swaps the sides: a target of 1080 by 1920 then
    // counts as 1920 by 1080, giving a ratio of about 1.78 and an inverse of 0.5625.
    if (std::abs(device->GetViewportRotation()) == 90)
        std::swap(width, height);
    // A height of zero makes both ratios 0 instead of dividing by it; widths derived from the
    // inverse then collapse to 0.
    fAspectRatio = std::fabs(height) < kHUDEpsilon ? 0.0f : width / height;
    fAspectRatioInv = std::fabs(fAspectRatio) < kHUDEpsilon ? 0.0f : 1.0f / fAspectRatio;
}

void RendererHUDManager::DrawTexts(GFXDevice* device)
{
    for (const TextRecord& record : aTexts)
    {
        const Vector2 shadowFirst(record.vFirst.x + kHUDShadowOffsetX, record.vFirst.y + kHUDShadowOffsetY);
        const Vector2 shadowSecond(record.vSecond.x + kHUDShadowOffsetX, record.vSecond.y + kHUDShadowOffsetY);
        const Vector2* corners[2][2] = {{&shadowFirst, &shadowSecond}, {&record.vFirst, &record.vSecond}};
        // The shadow is black at alpha 0xC0, about three quarters, and is drawn in the first pass
        // so that the opaque white text lands on top of it.
        const uint32_t colors[2] = {0x000000C0, 0xFFFFFFFF};
        for (int pass = 0; pass < 2; ++pass)
            device->Draw2DText(*corners[pass][0], *corners[pass][1], 0.0f, record.sText.GetBuffer(), false, false,
                               record.pFont, GFXColor(colors[pass]), 0, 1.0f, record.eHorizontalAlignment, 0, false,
                               0.0f, 0.05f, kHUDNoCursor, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f,
                               0.0f, true, nullptr);
    }
}

void RendererHUDManager::DrawTrees()
{
    // Top-level elements have the whole surface as their container. It runs from -1 to 1 on both
    // axes, so its centre is 0 and its half size 1, and an element of size 2 by 2 at the centre
    // fills it.
    const Vector2 screenCenter(0.0f, 0.0f);
    const Vector2 screenHalfSize(1.0f, 1.0f);
    for (HUDTree* tree : aTrees)
        for (HUDElement* element : tree->aTopLevelElements)
            if (HUDIsDrawn(element))
                DrawTreeElement(element, screenCenter, screenHalfSize, 1.0f);
}

bool RendererHUDManager::DrawOffscreenOutputs()
{
    // The queue is walked but not emptied, so the same trees are still there for Draw.
    for (HUDTree* tree : aTrees)
        DrawTreeOffscreenOutputs(tree);
    return true;
}

void RendererHUDManager::DrawTreeOffscreenOutputs(HUDTree* tree)
{
    GFXDevice* device = GetDevice();
    if (!tree || !device)
        return;
    for (uint32_t i = 0; i < tree->aOffscreenOutputs.GetCount(); ++i)
    {
        GFXRenderTarget* target = nullptr;
        // The current target is fetched anew for each output; failing to get one abandons the
        // tree's remaining outputs.
        if (!device->GetRenderTarget(&target) || !target)
            return;
        // A null entry, an output without a render map and a map without a texture are each
        // skipped, and the loop goes on with the next output.
        HUDOutput* const* entry = tree->aOffscreenOutputs.GetAt(i);
        GFXRenderMap* map = entry && *entry ? (*entry)->pRenderMap : nullptr;
        if (map && map->GetTexture())
            DrawOffscreenOutput(device, target, **entry);
    }
}

void RendererHUDManager::DrawOffscreenOutput(GFXDevice* device, GFXRenderTarget* target, const HUDOutput& output)
{
    GFXRenderMap* map = output.pRenderMap;
    // Remembers which of two ways fills the map: drawing straight into its texture, or drawing
    // into the frame buffer and copying the result out. The end of the method has to finish the
    // same way it started, so the flag is set only when enabling render-to-texture succeeded.
    bool intoTexture = false;
    if (device->GetCaps().bRenderToTexture)
    {
        // Comes before the texture and the render-to-texture object are asked for, so that the
        // values used belong to the map at its adjusted size.
        map->AdjustSizeToDesiredSize();
        intoTexture = map->GetTexture() && map->GetRenderToTextureObject() != 0 &&
                      device->EnableRenderToTexture(map->GetRenderToTextureObject());
    }
    if (!intoTexture)
        map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());
    // Read after either size adjustment, so that no pointer from before it is used. It may be
    // null, and then the scaling and the copy are skipped.
    GFXTexture* texture = map->GetTexture();

    // Copied by value, so that the SetViewport call below cannot disturb what is restored at the
    // end.
    const float savedViewport[4] = {target->GetViewport()[0], target->GetViewport()[1], target->GetViewport()[2],
                                    target->GetViewport()[3]};
    // On the frame buffer path the viewport shrinks to the texture's share of the target: a
    // texture 512 wide on a target 1024 wide gives scaleX 0.5. The cap at 1 keeps a larger texture
    // from stretching the viewport past the target. When drawing into the texture itself, both
    // scales stay 1.
    float scaleX = 1.0f, scaleY = 1.0f;
    if (!intoTexture && texture)
    {
        if (target->GetWidth() > 0)
            scaleX = std::min(static_cast<float>(texture->GetWidth()) / target->GetWidth(), 1.0f);
        if (target->GetHeight() > 0)
            scaleY = std::min(static_cast<float>(texture->GetHeight()) / target->GetHeight(), 1.0f);
    }
    target->SetViewport(savedViewport[0], savedViewport[1], scaleX, scaleY);

    // Scene and 2D pass are each closed only if they were opened, the inner one first.
    if (device->BeginScene(false))
    {
        if (device->Draw2DBegin())
        {
            device->SetColorBufferAcces(true);
            device->SetDepthBufferAcces(false, false);
            // Wipes what an earlier output or frame left on the surface, as outputs on the copy
            // path share the frame buffer.
            device->Clear(true, false, false);
            for (HUDElement* element : output.aTopLevelElements)
                if (HUDIsDrawn(element))
                    DrawTreeElement(element, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 1.0f);
            device->Draw2DEnd();
        }
        device->EndScene();
    }

    // Runs even if the scene could not begin, because render-to-texture was enabled before it and
    // must not stay on.
    if (intoTexture)
        device->DisableRenderToTexture();
    else if (texture)
        target->CopyToTexture(texture);
    target->SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
}

bool RendererHUDManager::IsEntireScreenCovered() const
{
    // Looks for one top-level element that spans the surface by itself. Elements that cover it
    // only together, and children of containers, are not considered, so false does not mean that
    // something shows through.
    for (const HUDTree* tree : aTrees)
        for (const HUDElement* e : tree->aTopLevelElements)
        {
            // An aspect-invariant width depends on the aspect ratio and not on vSize.x alone, and
            // a wave can take the opacity below full at some moment, so either rules the element
            // out, as does a background alpha byte below 255.
            if (!(e->iFlags & HUDElement::kFlagVisible) || (e->iFlags & HUDElement::kFlagAspectInvariant) ||
                e->eShapeType != HUDElement::kShapeTypeRectangle || e->iOpacity != 255 ||
                (e->oBackgroundColor.GetRGBA() & 0xFF) != 0xFF || e->pOpacityWave)
                continue;
            // A background image in a format that blends alpha may let the scene through, whatever
            // the colour's own alpha is.
            if (e->pBackgroundImage && GFXTexture::FormatBlendsAlpha(e->pBackgroundImage->GetFormat()))
                continue;
            const Vector2& p = e->vPosition;
            const Vector2& s = e->vSize;
            // The limits sit 0.001 short of the full size 2 and of the edges at -1 and 1, so
            // rounding does not spoil a match: a width of 1.9995 centred on 0 spans -0.99975 to
            // 0.99975 and passes.
            if (s.x >= 1.999f && s.y >= 1.999f && p.x - s.x / 2 <= -0.999f && p.x + s.x / 2 >= 0.999f &&
                p.y - s.y / 2 <= -0.999f && p.y + s.y / 2 >= 0.999f)
                return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------
// Components

void RendererHUDManager::DrawTreeElement(HUDElement* element, const Vector2& containerCenter,
                                         const Vector2& containerHalfSize, float opacity)
{
    GFXDevice* device = GetDevice();
    ElementFrame frame;
    // PlaceElement fills the frame that the calls below read. When it answers false, for an
    // element faded out or off the surface, the whole branch ends, so children of an off-surface
    // container are not drawn even where they would reach back onto it.
    if (!element || !device || !PlaceElement(element, containerCenter, containerHalfSize, opacity, frame))
        return;
    // A slider's border goes under its thumb, so that the thumb can pass over it; for the other
    // types the border is drawn over the content.
    const bool slider = element->eType == HUDElement::kComponentTypeSlider;
    DrawBackground(device, frame);
    if (slider)
        DrawBorder(device, frame);
    DrawContent(device, frame);
    if (!slider)
        DrawBorder(device, frame);
    if (element->eType != HUDElement::kComponentTypeContainer)
        return;
    // Children are placed against this container's centre and half size and inherit its already
    // multiplied opacity, so half opacity inside half opacity gives a quarter. They are drawn
    // after the container's border, later children over earlier ones.
    const Vector2 halfSize(frame.fWidth / 2, frame.fHeight / 2);
    for (HUDElement* child : element->aChildren)
        if (HUDIsDrawn(child))
            DrawTreeElement(child, frame.vCenter, halfSize, frame.fOpacity);
}

bool RendererHUDManager::PlaceElement(HUDElement* e, const Vector2& containerCenter,
                                      const Vector2& containerHalfSize, float opacity, ElementFrame& frame) const
{
    frame.pElement = e;
    frame.pTree = e->pTree;
    // The opacity byte is scaled by the container's opacity: 128 inside a container at 0.5 gives
    // about 0.251.
    float a = e->iOpacity * opacity / 255.0f;
    if (e->pOpacityWave)
    {
        // The wave runs on the tree's own time, which keeps elements with the same wave in step;
        // an element without a tree is evaluated at time 0.
        a *= e->pOpacityWave->Evaluate(frame.pTree ? frame.pTree->fWaveTime : 0.0f);
        // The wave's result is not assumed to lie in 0..1. A negative or NaN product becomes 0 and
        // fails the test below.
        a = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
    }
    if (a < kHUDEpsilon)
        return false;
    frame.fOpacity = a;

    // Sizes multiply the container's half size, so a size of 2 means its full extent and 1 means
    // half of it.
    float width = containerHalfSize.x * e->vSize.x;
    const float height = containerHalfSize.y * e->vSize.y;
    if (e->iFlags & HUDElement::kFlagAspectInvariant)
    {
        // The height leads and the width follows from the element's own proportions in pixels. A
        // size of 1 by 1 on the full surface has height 1 and, at a 16:9 ratio, width 0.5625. A
        // size without height gives width 0.
        const float ratio = std::fabs(e->vSize.y) < kHUDEpsilon ? 0.0f : e->vSize.x / e->vSize.y;
        width = ratio * height * fAspectRatioInv;
    }
    // The origin moves the centre by half the final size, so this has to follow the aspect
    // correction of the width.
    const Vector2 shift = HUDOriginShift(e->eOrigin);
    frame.vCenter = Vector2(containerCenter.x + containerHalfSize.x * e->vPosition.x + shift.x * width / 2,
                            containerCenter.y + containerHalfSize.y * e->vPosition.y + shift.y * height / 2);
    frame.fWidth = width;
    frame.fHeight = height;
    frame.vMin = Vector2(frame.vCenter.x - width / 2, frame.vCenter.y - height / 2);
    frame.vMax = Vector2(frame.vCenter.x + width / 2, frame.vCenter.y + height / 2);
    // Wholly off the surface (either way round, for negative sizes).
    if (std::max(frame.vMin.x, frame.vMax.x) < -1.0f || std::min(frame.vMin.x, frame.vMax.x) > 1.0f ||
        std::max(frame.vMin.y, frame.vMax.y) < -1.0f || std::min(frame.vMin.y, frame.vMax.y) > 1.0f)
        return false;

    // Layer colours are worked out once here for the drawing methods to share; those methods test
    // the unsquared alpha when deciding whether to skip a layer.
    frame.oBackground = HUDLayerColor(e->oBackgroundColor, a);
    frame.oForeground = HUDLayerColor(e->oForegroundColor, a);
    frame.oBorder = HUDLayerColor(e->oBorderColor, a);
    // The shadow also follows the foreground's alpha, so faded text casts a faded shadow. Without
    // a tree the colour is 0 and bShadow ends up false.
    const GFXColor shadow = frame.pTree ? frame.pTree->oDefaultTextShadowColor : GFXColor(0);
    const float shadowAlpha = HUDAlphaOf(shadow);
    const float foregroundAlpha = HUDAlphaOf(e->oForegroundColor);
    frame.oShadow = HUDWithAlpha(shadow, a * foregroundAlpha * shadowAlpha * shadowAlpha);
    frame.bShadow = a * foregroundAlpha * shadowAlpha > kHUDEpsilon;
    return true;
}

void RendererHUDManager::DrawShape(GFXDevice* device, const ElementFrame& frame, const Vector2& first,
                                   const Vector2& second, float angle, bool fill, GFXColor color,
                                   const GFXTexture* texture, const float crops[4], const Vector2& uvOffset,
                                   const Vector2& uvScale, uint8_t clampU, uint8_t clampV) const
{
    const HUDElement* e = frame.pElement;
    // Any shape other than the two named falls to a plain rectangle. The calls differ only in the
    // device method and in the corner radius of the rounded one, so a change to the shared
    // arguments has to be made in each branch.
    switch (e->eShapeType)
    {
    case HUDElement::kShapeTypeRoundRectangle:
        device->Draw2DRoundRectangle(first, second, angle, fill, color, e->eBlendMode, texture, crops[0], crops[1],
                                     crops[2], crops[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU,
                                     clampV, kHUDLinearFiltering, e->fShapeRoundRectangleCornerRadius);
        break;
    case HUDElement::kShapeTypeEllipsoid:
        device->Draw2DEllipsoid(first, second, angle, fill, color, e->eBlendMode, texture, crops[0], crops[1],
                                crops[2], crops[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU, clampV,
                                kHUDLinearFiltering);
        break;
    default:
        device->Draw2DRectangle(first, second, angle, fill, color, e->eBlendMode, texture, crops[0], crops[1],
                                crops[2], crops[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU, clampV,
                                kHUDLinearFiltering);
        break;
    }
}

void RendererHUDManager::DrawBackground(GFXDevice* device, const ElementFrame& frame) const
{
    const HUDElement* e = frame.pElement;
    // Skips only the background; content and border are decided by their own colours.
    if (frame.fOpacity * HUDAlphaOf(e->oBackgroundColor) <= kHUDEpsilon)
        return;
    // Crops: left, right, top, bottom. A progress bar hides the part of its background
    // beyond its value, from the end opposite its start.
    float crops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Values of 4 and above would index past the table below, so such a bar is drawn uncropped.
    if (e->eType == HUDElement::kComponentTypeProgress && e->eProgressOrSliderType < 4)
    {
        // Type 0 crops the right side, 1 the left, 2 the top and 3 the bottom. A value of 51 is a
        // fifth of 255, so a bar of type 0 hides the right four fifths; 255 shows the whole
        // background and 0 hides it.
        static constexpr int kCropOfType[4] = {1, 0, 2, 3};
        crops[kCropOfType[e->eProgressOrSliderType]] = 1.0f - e->iProgressValue / 255.0f;
    }
    DrawShape(device, frame, frame.vMin, frame.vMax, e->fRotation, true, frame.oBackground, e->pBackgroundImage,
              crops, e->vBackgroundImageUVOffset, e->vBackgroundImageUVScale,
              e->eBackgroundImageAddressingModeU == HUDElement::kAddressingModeClamp ? 1 : 0,
              e->eBackgroundImageAddressingModeV == HUDElement::kAddressingModeClamp ? 1 : 0);
}

void RendererHUDManager::DrawBorder(GFXDevice* device, const ElementFrame& frame) const
{
    const HUDElement* e = frame.pElement;
    if (frame.fOpacity * HUDAlphaOf(e->oBorderColor) <= kHUDEpsilon)
        return;
    // Same corners, rotation and shape as the background but unfilled, so the outline follows its
    // edge. The crops are neutral, which leaves a progress bar's border complete whatever its
    // value.
    DrawShape(device, frame, frame.vMin, frame.vMax, e->fRotation, false, frame.oBorder, nullptr, kHUDNoCrops,
              Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), kHUDClamp, kHUDClamp);
}

void RendererHUDManager::DrawContent(GFXDevice* device, const ElementFrame& frame)
{
    HUDElement* e = frame.pElement;
    // Types without a case, containers and progress bars among them, have no content of their own
    // and consist of background and border.
    switch (e->eType)
    {
    case HUDElement::kComponentTypeButton:
    case HUDElement::kComponentTypeLabel:
        if (!e->sText.IsEmpty())
            DrawElementText(device, frame, frame.vMin, frame.vMax, e->sText.GetBuffer(), kHUDNoCursor,
                            GFXColor(0xFFFFFFFF));
        break;
    case HUDElement::kComponentTypeList: DrawList(device, frame); break;
    case HUDElement::kComponentTypeEdit: DrawEdit(device, frame); break;
    case HUDElement::kComponentTypeMovie: DrawMovie(device, frame); break;
    case HUDElement::kComponentTypeVideoCapture: DrawVideoCapture(device, frame); break;
    case HUDElement::kComponentTypeSlider: DrawSliderThumb(device, frame); break;
    case HUDElement::kComponentTypeRenderMap:
        // Only the map is tested here; DrawTexturedContent copes with a map whose texture is null.
        if (e->pRenderMap)
            DrawTexturedContent(device, frame, e->pRenderMap->GetTexture(), Vector2(1.0f, 1.0f));
        break;
    case HUDElement::kComponentTypeWebView:
        DrawTexturedContent(device, frame, e->WebViewGetTexture(), Vector2(1.0f, 1.0f));
        break;
    case HUDElement::kComponentTypePixelMap:
        if (e->pPixelMap)
            DrawTexturedContent(device, frame, e->pPixelMap->GetTexture(), Vector2(1.0f, 1.0f));
        break;
    case HUDElement::kComponentTypeCheck: DrawCheck(device, frame); break;
    default: break;
    }
}

void RendererHUDManager::DrawTexturedContent(GFXDevice* device, const ElementFrame& frame,
                                             const GFXTexture* texture, const Vector2& uvScale) const
{
    // A missing texture draws nothing for the layer.
    if (!texture)
        return;
    // The texture is drawn in the foreground colour, so the foreground's alpha fades pictures just
    // as it fades text.
    DrawShape(device, frame, frame.vMin, frame.vMax, frame.pElement->fRotation, true, frame.oForeground, texture,
              kHUDNoCrops, Vector2(0.0f, 0.0f), uvScale, kHUDClamp, kHUDClamp);
}

void RendererHUDManager::DrawMovie(GFXDevice* device, const ElementFrame& frame) const
{
    MOVMovie* movie = frame.pElement->pMovie;
    GFXTexture* texture = movie ? movie->GetTexture() : nullptr;
    // Keeps the divisions below from a zero side. A video of 640 by 360 in a texture of 1024 by
    // 512 gives scales of 0.625 and about 0.703, which keeps the unused right and bottom parts out
    // of view.
    if (!texture || texture->GetWidth() == 0 || texture->GetHeight() == 0)
        return;
    // The frame fills the top-left part of a texture of power-of-two sides.
    const Vector2 uvScale(static_cast<float>(movie->GetVideoWidth()) / texture->GetWidth(),
                          static_cast<float>(movie->GetVideoHeight()) / texture->GetHeight());
    DrawTexturedContent(device, frame, texture, uvScale);
}

void RendererHUDManager::DrawVideoCapture(GFXDevice* device, const ElementFrame& frame) const
{
    VIDDevice* video = Kernel::GetInstance()->GetVIDDevice();
    GFXTexture* texture = video ? video->CaptureGetTexture() : nullptr;
    uint16_t width = 0, height = 0;
    // The order matters: the texture is null whenever the video device is, so testing it first
    // guards the call through video. The sizes are then tested before they are divided.
    if (!texture || !video->CaptureGetImageSize(width, height) || width == 0 || height == 0 ||
        texture->GetWidth() == 0 || texture->GetHeight() == 0)
        return;
    DrawTexturedContent(device, frame, texture,
                        Vector2(static_cast<float>(width) / texture->GetWidth(),
                                static_cast<float>(height) / texture->GetHeight()));
}

void RendererHUDManager::DrawElementText(GFXDevice* device, const ElementFrame& frame, const Vector2& first,
                                         const Vector2& second, const char* text, uint16_t cursorPosition,
                                         GFXColor cursorColor) const
{
    HUDElement* e = frame.pElement;
    // The element's own font wins over the tree's default; with neither, the text and its shadow
    // are both left out.
    GFXFont* font = e->pFont ? e->pFont : (frame.pTree ? frame.pTree->pDefaultFont : nullptr);
    if (!font)
        return;
    // These settings are reduced to yes-or-no flags, any non-zero value counting as yes.
    const bool utf8 = e->eTextEncoding != 0;
    const bool rightToLeft = e->eTextDirection != 0;
    const bool fixedWidth = e->eTextCase != 0;
    const bool antialiased = (e->iFlags & HUDElement::kFlagTextAntialiasing) != 0;
    if (frame.bShadow)
    {
        const Vector2 shadowFirst(first.x + kHUDShadowOffsetX, first.y + kHUDShadowOffsetY);
        const Vector2 shadowSecond(second.x + kHUDShadowOffsetX, second.y + kHUDShadowOffsetY);
        // The shadow comes first and has no cursor, so the caret is not doubled. Apart from
        // corners, colour and cursor, this call passes the same values as the one below, the
        // vertex cache included, so a change to one belongs in the other.
        device->Draw2DText(shadowFirst, shadowSecond, e->fRotation, text, utf8, rightToLeft, font, frame.oShadow,
                           e->eBlendMode, e->fTextHeight, e->eTextHorizontalAlignment, e->eTextVerticalAlignment,
                           fixedWidth, e->fTextLetterSpacing, e->fTextLineSpacing, kHUDNoCursor,
                           GFXColor(0xFFFFFFFF), e->iEditSelectionStart, e->iEditSelectionEnd, 0.0f, 0.0f, 0.0f,
                           0.0f, antialiased, e->pTextVertexCache);
    }
    device->Draw2DText(first, second, e->fRotation, text, utf8, rightToLeft, font, frame.oForeground,
                       e->eBlendMode, e->fTextHeight, e->eTextHorizontalAlignment, e->eTextVerticalAlignment,
                       fixedWidth, e->fTextLetterSpacing, e->fTextLineSpacing, cursorPosition, cursorColor,
                       e->iEditSelectionStart, e->iEditSelectionEnd, 0.0f, 0.0f, 0.0f, 0.0f, antialiased,
                       e->pTextVertexCache);
}

void RendererHUDManager::DrawEdit(GFXDevice* device, const ElementFrame& frame)
{
    HUDElement* e = frame.pElement;
    // A secure edit shows one star per byte of its text.
    std::string stars;
    const char* shown = e->sText.GetBuffer();
    if (e->iKindFlags & HUDElement::kKindFlagEditSecure)
    {
        stars.assign(e->sText.GetLength(), '*');
        // The string is declared outside this block because shown points into its buffer until the
        // text has been drawn.
        shown = stars.c_str();
    }
    // The clock starts with the first edit drawn and is shared by the edits of this manager, so
    // their carets blink in step.
    if (!bEditCursorClockStarted)
    {
        oEditCursorClock.Reset();
        bEditCursorClockStarted = true;
    }
    oEditCursorClock.Update();
    // The sine is positive for half of each period of 2 pi / 5, about 1.26 on the clock, so the
    // caret shows for about 0.63 and hides for as long.
    const bool caretOn = std::sin(5.0f * oEditCursorClock.GetElapsed()) > 0.0f;
    // The caret takes the text's colour but only full or zero alpha, so it does not fade with the
    // component.
    const GFXColor cursorColor((frame.oForeground.GetRGBA() & 0xFFFFFF00u) | (caretOn ? 0xFFu : 0u));
    // Only the tree's focused element shows a caret; an element without a tree cannot have one.
    const bool focused = frame.pTree && frame.pTree->pFocusedElement == e;
    DrawElementText(device, frame, frame.vMin, frame.vMax, shown, focused ? e->iEditCursorPos : kHUDNoCursor,
                    cursorColor);
}

void RendererHUDManager::DrawSliderThumb(GFXDevice* device, const ElementFrame& frame) const
{
    const HUDElement* e = frame.pElement;
    const float W = frame.fWidth;
    const float V = frame.fHeight;
    // A slider whose minimum equals its maximum has its thumb at the start.
    const int range = e->iSliderRangeMax - e->iSliderRangeMin;
    // The cast makes the division a floating-point one, so the fraction survives: a value of 30 in
    // a range of 10 to 50 gives 0.5.
    float t = range != 0 ? static_cast<float>(e->iSliderValue - e->iSliderRangeMin) / range : 0.0f;
    // The thumb's height over its width in the slider's units, square in pixels.
    const float k = std::fabs(W) < kHUDEpsilon ? 0.0f : V / W * fAspectRatioInv;
    // Half sizes and centre offset of the thumb, as fractions of the slider's width and height
    // measured from its centre. Left as they are, for types other than 0 to 3, the thumb covers
    // the whole slider.
    float hx = 0.5f, hy = 0.5f, ox = 0.0f, oy = 0.0f;
    switch (e->eProgressOrSliderType)
    {
    // Type 1 is type 0 run from the other end: t is mirrored and the placement below is shared.
    // Types 3 and 2 pair up in the same way.
    case 1: t = 1.0f - t; [[fallthrough]];
    case 0:
        // The thumb travels the slider's width less its own. With k at 0.1 the centre runs from
        // -0.45 to 0.45, so the thumb's edges stop exactly at -0.5 and 0.5.
        hx = k / 2;
        ox = hx + (1.0f - k) * t - 0.5f;
        break;
    case 3: t = 1.0f - t; [[fallthrough]];
    case 2:
        // Here the thumb takes the full width and its height is the fraction 1 / k of the
        // slider's. With k at 4, hy is 0.125 and the centre runs from -0.375 at the bottom to
        // 0.375 at the top. A k near zero would blow up the division, so the thumb then fills the
        // height.
        hy = k < kHUDEpsilon ? 0.5f : 1.0f / (2.0f * k);
        oy = hy + (1.0f - 2.0f * hy) * t - 0.5f;
        break;
    default: break;
    }
    const Vector2 first(frame.vCenter.x + W * (ox - hx), frame.vCenter.y + V * (oy - hy));
    const Vector2 second(frame.vCenter.x + W * (ox + hx), frame.vCenter.y + V * (oy + hy));
    device->Draw2DRectangle(first, second, 0.0f, true, frame.oForeground, e->eBlendMode, e->pImage, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, kHUDClamp, kHUDClamp, kHUDLinearFiltering);
}

void RendererHUDManager::DrawCheck(GFXDevice* device, const ElementFrame& frame) const
{
    const HUDElement* e = frame.pElement;
    GFXTexture* icon = (e->iKindFlags & HUDElement::kKindFlagCheckChecked) ? e->pImage : e->pUncheckedIcon;
    // Stays 0 without an icon, so the text then starts at the component's left edge instead of
    // beside the box.
    float boxWidth = 0.0f;
    if (icon)
    {
        // Square in pixels, at the left end, over the full height.
        boxWidth = frame.fHeight * fAspectRatioInv;
        // Below full opacity only the alpha byte changes: 0.5 turns the tint into 0x8080807F.
        const GFXColor tint = frame.fOpacity < 1.0f ? HUDWithAlpha(GFXColor(kHUDIconTint), frame.fOpacity)
                                                     : GFXColor(kHUDIconTint);
        device->Draw2DRectangle(frame.vMin, Vector2(frame.vMin.x + boxWidth, frame.vMax.y), 0.0f, true, tint,
                                e->eBlendMode, icon, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, kHUDClamp,
                                kHUDClamp, kHUDLinearFiltering);
    }
    if (!e->sText.IsEmpty())
        DrawElementText(device, frame, Vector2(frame.vMin.x + boxWidth, frame.vMin.y), frame.vMax,
                        e->sText.GetBuffer(), kHUDNoCursor, GFXColor(0xFFFFFFFF));
}

// ---------------------------------------------------------------------------------
// Lists

namespace
{
// Scroll bar images in their order: arrows, track caps and middle, thumb caps and middle.
enum HUDListScrollBarImage : uint32_t
{
    // The values index aListScrollBarImages, so they have to keep the order in which that array is
    // filled.
    kHUDListArrowTop = 0,
    kHUDListArrowBottom = 1,
    kHUDListTrackTop = 2,
    kHUDListTrackMiddle = 3,
    kHUDListTrackBottom = 4,
    kHUDListThumbTop = 5,
    kHUDListThumbMiddle = 6,
    kHUDListThumbBottom = 7,
};

constexpr uint32_t kHUDListItemSelected = 0x02;

// A rectangle of the list's local unit square (0..1, y up) on the surface.
struct HUDListBox
{
    float fLeft;
    float fBottom;
    float fRight;
    float fTop;
    float Width() const { return fRight - fLeft; }
    float Height() const { return fTop - fBottom; }
};
} // namespace

void RendererHUDManager::DrawList(GFXDevice* device, const ElementFrame& frame) const
{
    HUDElement* e = frame.pElement;
    // Called before the visible range and the scroll bar boxes are asked for, so that those
    // answers follow the updated scroll position.
    e->ListUpdateVScrollPos();
    // Receive the shares of the first and last visible items that are scrolled out of view;
    // DrawListItems uses them as crops.
    float firstHidden = 0.0f, lastHidden = 0.0f;
    const int32_t first = e->ListGetFirstVisibleItem(firstHidden);
    const int32_t last = e->ListGetLastVisibleItem(lastHidden);
    // Below full opacity the list's own colours fade with the component.
    const float a = frame.fOpacity;
    // Unlike the layer colours in the frame, a list colour's own alpha counts once: an opaque
    // colour at opacity 0.5 gets the alpha byte 127.
    auto faded = [a](GFXColor color) { return a < 1.0f ? HUDWithAlpha(color, a * HUDAlphaOf(color)) : color; };
    const GFXColor barColors[3] = {faded(e->oListScrollBarBackgroundColor), faded(e->oListScrollBarForegroundColor),
                                   faded(e->oListScrollBarArrowColor)};
    // Comes before the early return, so an empty list still shows its scroll bar.
    DrawListScrollBar(device, frame, barColors);
    // Negative indices are turned away before the casts below, which would make them huge unsigned
    // numbers.
    if (e->aListItems.GetCount() == 0 || first < 0 || last < first)
        return;
    ListItemsView view;
    view.iFirst = static_cast<uint32_t>(first);
    // Capped at the final item so that DrawListItems can index without checking. A first index
    // beyond the cap makes its loop run zero times.
    view.iLast = std::min(static_cast<uint32_t>(last), e->aListItems.GetCount() - 1);
    view.fFirstHidden = firstHidden;
    view.fLastHidden = lastHidden;
    // DrawListItems picks these by position: 0 and 1 are the odd and even bands, 2 the selected
    // band, 3 the normal text and 4 the selected text.
    view.aColors[0] = faded(e->oListItemsBackgroundColorOdd);
    view.aColors[1] = faded(e->oListItemsBackgroundColorEven);
    view.aColors[2] = faded(e->oListItemsBackgroundColorSelected);
    view.aColors[3] = faded(e->oForegroundColor);
    view.aColors[4] = faded(e->oListItemsForegroundColorSelected);
    view.oIconTint = a < 1.0f ? HUDWithAlpha(GFXColor(kHUDIconTint), a) : GFXColor(kHUDIconTint);
    DrawListItems(device, frame, view);
}

Vector2 RendererHUDManager::MapListPoint(const ElementFrame& frame, const Vector2& local) const
{
    // Local 0.5 is the centre, so (0, 0) lands on the frame's vMin and (1, 1) on its vMax.
    return Vector2(frame.vCenter.x + frame.fWidth * (local.x - 0.5f),
                   frame.vCenter.y + frame.fHeight * (local.y - 0.5f));
}

void RendererHUDManager::DrawListScrollBar(GFXDevice* device, const ElementFrame& frame,
                                           const GFXColor colors[3]) const
{
    const HUDElement* e = frame.pElement;
    auto box = [&](const Vector2& min, const Vector2& max) {
        const Vector2 low = MapListPoint(frame, min);
        const Vector2 high = MapListPoint(frame, max);
        return HUDListBox{low.x, low.y, high.x, high.y};
    };
    auto draw = [&](float left, float bottom, float right, float top, GFXColor color, uint32_t image) {
        DrawListRectangle(device, frame, Vector2(left, bottom), Vector2(right, top), color,
                          e->aListScrollBarImages[image], 0.0f, 0.0f);
    };
    const HUDListBox track = box(e->ListGetVScrollBarBackgroundMin(), e->ListGetVScrollBarBackgroundMax());
    const HUDListBox top = box(e->ListGetVScrollBarTopArrowMin(), e->ListGetVScrollBarTopArrowMax());
    const HUDListBox bottom = box(e->ListGetVScrollBarBottomArrowMin(), e->ListGetVScrollBarBottomArrowMax());
    const HUDListBox thumb = box(e->ListGetVScrollBarForegroundMin(), e->ListGetVScrollBarForegroundMax());
    // The top arrow's height also serves as the height of the thumb's caps and as the room the
    // track's middle leaves for its own caps.
    const float h = top.Height();

    // The track: its middle image between the caps it has.
    const bool topCap = e->aListScrollBarImages[kHUDListTrackTop] != nullptr;
    const bool bottomCap = e->aListScrollBarImages[kHUDListTrackBottom] != nullptr;
    // One cap's height stays free beside each arrow. With h at 0.1, a bottom arrow ending at 0.1
    // and a top arrow starting at 0.9, the middle runs from 0.2 to 0.8. On a side without a cap it
    // reaches the track's own end.
    const float middleBottom = bottomCap ? bottom.fTop + h : track.fBottom;
    const float middleTop = topCap ? top.fBottom - h : track.fTop;
    draw(track.fLeft, middleBottom, track.fRight, middleTop, colors[0], kHUDListTrackMiddle);
    // The track's caps are sized like the arrows but sit at the ends of the track, the top one
    // flush with its right edge and the bottom one with its left.
    if (topCap)
        draw(track.fRight - top.Width(), track.fTop - top.Height(), track.fRight, track.fTop, colors[0],
             kHUDListTrackTop);
    if (bottomCap)
        draw(track.fLeft, track.fBottom, track.fLeft + bottom.Width(), track.fBottom + bottom.Height(), colors[0],
             kHUDListTrackBottom);

    // Drawn after the track, so the arrows cover it wherever they overlap.
    draw(top.fLeft, top.fBottom, top.fRight, top.fTop, colors[2], kHUDListArrowTop);
    draw(bottom.fLeft, bottom.fBottom, bottom.fRight, bottom.fTop, colors[2], kHUDListArrowBottom);

    // The thumb: its middle between the caps it has images for.
    const float thumbTopCap = e->aListScrollBarImages[kHUDListThumbTop] ? h : 0.0f;
    const float thumbBottomCap = e->aListScrollBarImages[kHUDListThumbBottom] ? h : 0.0f;
    // A thumb no taller than its caps has no middle, which would otherwise come out with a
    // negative height. With caps of 0.05 each, a thumb 0.12 high keeps a middle of 0.02.
    if (thumb.Height() - thumbTopCap - thumbBottomCap > kHUDEpsilon)
        draw(thumb.fLeft, thumb.fBottom + thumbBottomCap, thumb.fRight, thumb.fTop - thumbTopCap, colors[1],
             kHUDListThumbMiddle);
    if (thumbTopCap > 0.0f)
        draw(thumb.fLeft, thumb.fTop - thumbTopCap, thumb.fRight, thumb.fTop, colors[1], kHUDListThumbTop);
    if (thumbBottomCap > 0.0f)
        draw(thumb.fLeft, thumb.fBottom, thumb.fRight, thumb.fBottom + thumbBottomCap, colors[1],
             kHUDListThumbBottom);
}

void RendererHUDManager::DrawListItems(GFXDevice* device, const ElementFrame& frame, const ListItemsView& view) const
{
    HUDElement* e = frame.pElement;
    const Vector2 itemsMin = MapListPoint(frame, e->ListGetItemsMin());
    const Vector2 itemsMax = MapListPoint(frame, e->ListGetItemsMax());
    // The item height is a fraction of the list's height: 0.1 in a list 0.8 high gives bands of
    // 0.08.
    const float itemHeight = e->fListItemsHeight * frame.fHeight;
    const float bandWidth = itemsMax.x - itemsMin.x;
    // A missing font drops only the texts; bands and icons are still drawn.
    GFXFont* font = e->pFont ? e->pFont : (frame.pTree ? frame.pTree->pDefaultFont : nullptr);
    // The item index i selects data and colour, while n counts rows from the top and sets the
    // position.
    for (uint32_t i = view.iFirst, n = 0; i <= view.iLast; ++i, ++n)
    {
        // One item can be both first and last, and then both crops apply to its band.
        const float cropTop = i == view.iFirst ? view.fFirstHidden : 0.0f;
        const float cropBottom = i == view.iLast ? view.fLastHidden : 0.0f;
        // Nothing of such a band is left to show. Skipping it still advances n, so the rows below
        // keep their places.
        if (cropTop + cropBottom >= 1.0f)
            continue;
        const HUDElement::ListItem& item = e->aListItems[i];
        const bool selected = (item.iItemFlags & kHUDListItemSelected) != 0;
        // The first band starts above the items area by its hidden share. With the area's top at
        // 0.8, a height of 0.1 and 0.25 hidden, it starts at 0.825 and its crop brings it back to
        // 0.8; the next band starts at 0.725.
        const float bandTop = itemsMax.y - n * itemHeight + itemHeight * view.fFirstHidden;
        const float bandBottom = bandTop - itemHeight;
        // The stripe follows the item's index and not the row on screen, so an item keeps its
        // colour while the list scrolls. Item 0 takes the even colour.
        DrawListRectangle(device, frame, Vector2(itemsMin.x, bandBottom), Vector2(itemsMax.x, bandTop),
                          selected ? view.aColors[2] : view.aColors[i % 2 ? 0 : 1],
                          selected ? e->pListItemsBackgroundImageSelected : e->pListItemsBackgroundImage, cropTop,
                          cropBottom);
        // Columns are laid out from left to right, so this has to advance at the end of each turn,
        // even past a blank cell.
        float columnLeft = itemsMin.x;
        for (uint32_t c = 0; c < e->aListColumns.GetCount(); ++c)
        {
            const HUDElement::ListColumn& column = e->aListColumns[c];
            // A column's width is a share of the band, and the text margins below are in turn
            // shares of this width.
            const float columnWidth = column.fWidth * bandWidth;
            const float columnRight = columnLeft + columnWidth;
            // An item may have fewer icons or texts than there are columns; the cells it lacks
            // stay blank. Where a cell has both, the icon is drawn and the text is not.
            GFXTexture* icon = c < item.aIcons.GetCount() ? item.aIcons[c] : nullptr;
            const String* text = c < item.aTexts.GetCount() ? &item.aTexts[c] : nullptr;
            if (icon)
            {
                // Square in pixels, as high as the band.
                const float boxWidth = itemHeight * fAspectRatioInv;
                // Centred unless the column aligns left or right: a box 0.1 wide in a column from
                // 0.2 to 0.6 starts at 0.35.
                float left = (columnLeft + columnRight - boxWidth) / 2;
                if (column.eTextHorizontalAlignment == HUDElement::kAlignLeft)
                    left = columnLeft;
                else if (column.eTextHorizontalAlignment == HUDElement::kAlignRight)
                    left = columnRight - boxWidth;
                DrawListRectangle(device, frame, Vector2(left, bandBottom), Vector2(left + boxWidth, bandTop),
                                  view.oIconTint, icon, cropTop, cropBottom);
            }
            else if (text && !text->IsEmpty() && font)
                device->Draw2DText(Vector2(columnLeft + columnWidth * e->fListTextLeftMargin, bandBottom),
                                   Vector2(columnRight - columnWidth * e->fListTextRightMargin, bandTop),
                                   e->fRotation, text->GetBuffer(), e->eTextEncoding != 0, e->eTextDirection != 0,
                                   font, selected ? view.aColors[4] : view.aColors[3], e->eBlendMode, e->fTextHeight,
                                   column.eTextHorizontalAlignment, column.eTextVerticalAlignment,
                                   e->eTextCase != 0, e->fTextLetterSpacing, e->fTextLineSpacing, kHUDNoCursor,
                                   GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f, cropTop, cropBottom,
                                   (e->iFlags & HUDElement::kFlagTextAntialiasing) != 0, nullptr);
            columnLeft = columnRight;
        }
    }
}

void RendererHUDManager::DrawListRectangle(GFXDevice* device, const ElementFrame& frame, const Vector2& first,
                                           const Vector2& second, GFXColor color, const GFXTexture* texture,
                                           float cropTop, float cropBottom) const
{
    const HUDElement* e = frame.pElement;
    // List parts bypass DrawShape, so the component's shape type does not round off bands, icons
    // or scroll bar pieces. Only vertical crops are passed, because scrolling cuts items at the
    // top and bottom alone.
    device->Draw2DRectangle(first, second, e->fRotation, true, color, e->eBlendMode, texture, 0.0f, 0.0f, cropTop,
                            cropBottom, 0.0f, 0.0f, 1.0f, 1.0f, kHUDClamp, kHUDClamp, kHUDLinearFiltering);
}

} // namespace Quarrion::EngineCore
