#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::Platform
{
class GLContext;
class Window;
} // namespace Quarrion::Platform

namespace Quarrion::EngineCore
{

class GFXDeviceContext;

// An offscreen drawing surface with a GL context of its own (sharing textures, buffers
// and programs with the device's context) and the GFXDeviceContext that caches its
// state. The surface is a hidden window of the platform layer. Reference counted; the
// last release destroys the context and the surface.
class GFXPBuffer : public RefCounter
{
public:
    // A new PBuffer (one reference) of the size, for the device of the current context;
    // false, pbuffer null, without a current context or when the surface or its context
    // cannot be made. The current context stays current.
    static bool Create(uint16_t width, uint16_t height, GFXPBuffer** pbuffer);

    GFXDeviceContext* GetContext() const { return pContext; }
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    // Makes the surface, its GL context (sharing objects with the current one) and
    // its texture name; the current context stays current. False, without device data,
    // without a current context or when the surface or its context cannot be made.
    // The last argument is not read.
    bool CreateDeviceData(uint16_t width, uint16_t height, bool unused);
    // Deletes the texture, the context and the surface, each when present.
    void ReleaseDeviceData();
    bool HasDeviceData() const { return pGLContext != nullptr; }

    // Copies the PBuffer's colour into its texture and binds that texture on the
    // current texture unit of the current context; true once copied. False without
    // device data or a current context.
    bool BindColorToTexture();
    // Depth cannot be bound to a texture: false.
    bool BindDepthToTexture() { return false; }
    // Forgets both bindings.
    void UnBind()
    {
        bColorBound = false;
        bDepthBound = false;
    }
    bool IsColorBound() const { return bColorBound; }
    bool IsDepthBound() const { return bDepthBound; }
    uint32_t GetTextureHandle() const { return iTexture; }

protected:
    GFXPBuffer() = default;
    ~GFXPBuffer() override;

private:
    GFXDeviceContext* pContext = nullptr;
    Platform::Window* pWindow = nullptr;
    Platform::GLContext* pGLContext = nullptr;
    uint32_t iTexture = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    bool bColorBound = false;
    bool bDepthBound = false;
};

} // namespace Quarrion::EngineCore
