#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A texture (resource type 1, files in "Textures/").
//
// This is the least form of the resource until textures are built: a 32-bit colour
// texture made in code keeps its texels in system memory (no GL texture, hardware name
// 0); texture files are not read or written (Load, Reload and Save answer false with a
// warning).
class GFXTexture : public Resource
{
public:
    enum Usage : uint8_t
    {
        kUsageOrdinary = 0,
        kUsageStreamed = 1,
    };

    GFXTexture()
        : Resource(kTypeTexture)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    // Makes the texture width x height texels of 4 bytes: a copy of data when given
    // (4 bytes a texel, row after row), else every byte 255. False for an empty size or
    // when memory runs out.
    bool CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t color, const uint8_t* data,
                       uint8_t dataFormat, bool flag);
    // Bytes per texel: 4 once made, 0 before.
    uint32_t GetTexelSize() const { return pTexels ? 4u : 0u; }
    // Replaces the texels: the whole texture when x, y, width and height are all 0,
    // else that rectangle (clipped to the texture) from data laid out at its width.
    bool UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint8_t GetUsage() const { return eUsage; }
    // The texels, row after row; null before CreateColor32.
    const uint8_t* GetTexels() const { return pTexels; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXTexture() override;

private:
    uint8_t* pTexels = nullptr;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint8_t eUsage = 0;
};

} // namespace Quarrion::EngineCore
