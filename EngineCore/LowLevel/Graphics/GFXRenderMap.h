#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A render map (resource type 22, ".rmp" files in "RenderMaps/"): a texture that the
// renderer draws a camera's view into, for materials, projectors, reflectors and the
// HUD to show.
//
// It keeps the size it wants and sizes a square colour texture to what the frame
// buffer allows (AdjustSizeToFrameBuffer). Where the graphics device renders into
// textures it also owns a depth render buffer and a render-to-texture object over the
// two; elsewhere the renderer copies the drawn frame into the colour texture. The file
// holds flags and the desired size only.
class GFXRenderMap : public Resource
{
public:
    static constexpr uint16_t kDefaultDesiredSize = 256;

    // Takes an empty temporary colour texture, sized at the first sizing.
    GFXRenderMap();

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    void SetDesiredWidth(uint16_t width) { iDesiredWidth = width; }
    void SetDesiredHeight(uint16_t height) { iDesiredHeight = height; }
    uint16_t GetDesiredWidth() const { return iDesiredWidth; }
    uint16_t GetDesiredHeight() const { return iDesiredHeight; }
    // Kept and written back; nothing here reads their bits.
    uint32_t GetRenderMapFlags() const { return iRenderMapFlags; }
    void SetRenderMapFlags(uint32_t flags) { iRenderMapFlags = flags; }

    // Sizes the textures to a square side: the smaller of the desired width and the
    // frame width rounded down to a power of two, and of the same for the heights.
    // Nothing changes when the colour texture already has that side. False when the
    // colour texture cannot be made; a missing depth texture or device object is not a
    // failure.
    bool AdjustSizeToFrameBuffer(uint16_t frameWidth, uint16_t frameHeight);
    // The same with the desired size as the frame size.
    bool AdjustSizeToDesiredSize();

    // The texture the view is drawn into; null after Reload until the next sizing.
    GFXTexture* GetTexture() const { return pTexture; }
    GFXTexture* GetDepthTexture() const { return pDepthTexture; }
    // The device's render-to-texture object, 0 when none.
    uint32_t GetRenderToTextureObject() const { return iRenderToTextureObject; }

    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    bool Load() override;
    // Drops the device object and both textures, then loads.
    bool Reload() override;
    bool Save() override;

protected:
    ~GFXRenderMap() override;

private:
    void DestroyRenderToTextureObject();
    void ReleaseTexture(GFXTexture*& texture);

    uint32_t iRenderMapFlags = 0;
    uint16_t iDesiredWidth = kDefaultDesiredSize;
    uint16_t iDesiredHeight = kDefaultDesiredSize;
    GFXTexture* pTexture = nullptr;
    GFXTexture* pDepthTexture = nullptr;
    uint32_t iRenderToTextureObject = 0;
};

} // namespace Quarrion::EngineCore
