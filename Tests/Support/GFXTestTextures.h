#pragma once

// Texture resources made on the open device for drawing tests, a CPU copy of their
// texels that samples as GL does (bilinear, clamped to the edge), and an RGBA
// framebuffer object of the device's size to draw into and read back.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GLContext.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::Tests
{

using Rgba = std::array<float, 4>;

// A read-back pixel (0xRRGGBBAA) as four fractions.
inline Rgba ToRgba(uint32_t pixel)
{
    return {static_cast<float>(pixel >> 24) / 255.0f, static_cast<float>((pixel >> 16) & 0xFF) / 255.0f,
            static_cast<float>((pixel >> 8) & 0xFF) / 255.0f, static_cast<float>(pixel & 0xFF) / 255.0f};
}

// Compares the pixels of a grid (first, first + step, ...) in both directions with
// expected(x, y, wanted), which may skip a pixel by answering false; reports at most
// five pixels whose components differ by more than the tolerance, each with what
// the image shows and the extra text describe(x, y) gives.
inline void ExpectImageNear(const RGBAImage& image, const std::function<bool(int, int, Rgba&)>& expected,
                            const char* what, float tolerance, int first, int step,
                            const std::function<std::string(int, int)>& describe = nullptr)
{
    int failures = 0;
    for (int y = first; y < image.iHeight && failures < 5; y += step)
        for (int x = first; x < image.iWidth && failures < 5; x += step)
        {
            Rgba wanted;
            if (!expected(x, y, wanted))
                continue;
            const Rgba actual = ToRgba(image.At(x, y));
            for (int c = 0; c < 4; ++c)
                if (std::fabs(actual[c] - wanted[c]) > tolerance)
                {
                    ADD_FAILURE() << what << " at " << x << "," << y << (describe ? describe(x, y) : "")
                                  << " component " << c << ": " << actual[c] << " instead of " << wanted[c];
                    ++failures;
                    break;
                }
        }
}

struct CPUTexture
{
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint8_t> aBytes; // RGBA, bottom row first (as uploaded)

    Rgba Texel(int x, int y) const
    {
        x = std::clamp(x, 0, iWidth - 1);
        y = std::clamp(y, 0, iHeight - 1);
        const uint8_t* p = &aBytes[(static_cast<size_t>(y) * iWidth + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    // Bilinear sample at (s, t) in texels (texel centres at +0.5), clamped to the edge.
    Rgba Sample(float s, float t) const
    {
        const float x = s - 0.5f, y = t - 0.5f;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
        const Rgba a = Texel(x0, y0), b = Texel(x0 + 1, y0), c = Texel(x0, y0 + 1), d = Texel(x0 + 1, y0 + 1);
        Rgba out;
        for (int i = 0; i < 4; ++i)
            out[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
        return out;
    }
    // The same at normalised coordinates.
    Rgba SampleUV(float u, float v) const { return Sample(u * iWidth, v * iHeight); }
};

// The same for an expectation at every pixel of the grid.
inline void ExpectImageNear(const RGBAImage& image, const std::function<Rgba(int, int)>& expected, const char* what,
                            float tolerance, int first, int step)
{
    ExpectImageNear(
        image,
        [&](int x, int y, Rgba& wanted) {
            wanted = expected(x, y);
            return true;
        },
        what, tolerance, first, step);
}

// A colour texture (one reference) filled by fill(x, y), with its CPU copy.
inline EngineCore::GFXTexture* MakeColorTexture(int width, int height,
                                                const std::function<std::array<uint8_t, 4>(int, int)>& fill,
                                                CPUTexture* copy = nullptr)
{
    CPUTexture texels;
    texels.iWidth = width;
    texels.iHeight = height;
    texels.aBytes.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<uint8_t, 4> texel = fill(x, y);
            std::copy(texel.begin(), texel.end(), &texels.aBytes[(static_cast<size_t>(y) * width + x) * 4]);
        }
    EngineCore::Resource* resource = nullptr;
    if (!EngineCore::GFXTexture::Create(resource))
        return nullptr;
    auto* texture = static_cast<EngineCore::GFXTexture*>(resource);
    EXPECT_TRUE(texture->CreateColor32(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
                                       texels.aBytes.data(), 3, false));
    if (copy)
        *copy = std::move(texels);
    return texture;
}

// Makes texture a texture to draw into through the creator of its format: a colour
// texture (format 3, usage 2) or a depth texture (formats 14 to 16, usage 2) or depth
// render buffer (usage 3).
inline bool CreateRenderTexture(EngineCore::GFXTexture& texture, uint16_t width, uint16_t height, uint8_t format,
                                uint8_t usage)
{
    using EngineCore::GFXTexture;
    switch (format)
    {
    case GFXTexture::kFormatDepth32: return texture.CreateDepth32(width, height, usage, 0);
    case GFXTexture::kFormatDepth24: return texture.CreateDepth24(width, height, usage, 0);
    case GFXTexture::kFormatDepth16: return texture.CreateDepth16(width, height, usage, 0);
    default: return texture.CreateColor32(width, height, usage, 0, nullptr, format, false);
    }
}

// A texture to draw into (colour or depth texture, usage 2, or depth render buffer,
// usage 3), one reference; null when the device refuses it.
inline EngineCore::GFXTexture* MakeRenderTexture(uint16_t width, uint16_t height, uint8_t format, uint8_t usage)
{
    EngineCore::Resource* resource = nullptr;
    if (!EngineCore::GFXTexture::Create(resource))
        return nullptr;
    auto* texture = static_cast<EngineCore::GFXTexture*>(resource);
    if (!CreateRenderTexture(*texture, width, height, format, usage))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// The RGBA texels of one level of a texture as the device holds it (glGetTexImage on
// the texture's own target), bottom row first; empty when the device holds none.
inline std::vector<uint8_t> ReadTextureLevel(const EngineCore::GFXTexture* texture, int level)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    static auto getTexImage = reinterpret_cast<GetTexImage>(Platform::GLContext::GetProcAddress("glGetTexImage"));
    if (!texture || texture->GetHardwareHandle() == 0 || !getTexImage)
        return {};
    const GLenum target = texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    const int width = std::max(1, texture->GetWidth() >> level);
    const int height = std::max(1, texture->GetHeight() >> level);
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    EngineCore::glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    EngineCore::glDriver.glBindTexture(target, texture->GetHardwareHandle());
    EngineCore::glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    getTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EngineCore::glDriver.glBindTexture(target, 0);
    return texels;
}

// An RGBA colour texture with a depth buffer, bound as the device's framebuffer for
// the object's lifetime.
class FramebufferTarget
{
public:
    FramebufferTarget(EngineCore::GFXDevice& device, uint16_t width, uint16_t height)
        : oDevice(device)
    {
        pColor = MakeRenderTexture(width, height, EngineCore::GFXTexture::kFormatRGBA,
                                   EngineCore::GFXTexture::kUsageRenderTarget);
        pDepth = MakeRenderTexture(width, height, EngineCore::GFXTexture::kFormatDepth24,
                                   EngineCore::GFXTexture::kUsageDepthRenderBuffer);
        bReady = pColor && pDepth && device.CreateRenderToFramebufferObject(pColor, pDepth, iName) &&
                 device.EnableRenderToFramebuffer(iName);
    }
    ~FramebufferTarget()
    {
        oDevice.DisableRenderToFramebuffer();
        if (iName)
            oDevice.DestroyRenderToFramebufferObject(iName);
        if (pColor)
            pColor->Release();
        if (pDepth)
            pDepth->Release();
    }
    FramebufferTarget(const FramebufferTarget&) = delete;
    FramebufferTarget& operator=(const FramebufferTarget&) = delete;
    bool IsReady() const { return bReady; }
    EngineCore::GFXTexture* GetColor() const { return pColor; }

private:
    EngineCore::GFXDevice& oDevice;
    EngineCore::GFXTexture* pColor = nullptr;
    EngineCore::GFXTexture* pDepth = nullptr;
    uint32_t iName = 0;
    bool bReady = false;
};

} // namespace Quarrion::Tests
