/*
 * Sends the creation, update and destruction of buffers, textures and occlusion queries to the
 * matching _GL method when iDriver is kDriverGL. On another driver the calls that return bool give
 * false and the others do nothing, so callers can use them without testing the driver first.
 * Vertex and index buffers share the same GL routines and differ only in the target constant and,
 * for create and destroy, in the list of names they pass. The handle filled in by a create call is
 * what the later update, bind-like and destroy calls take.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

// Dispatch of the hardware-object operations to the back end of the device's driver;
// the back ends without bodies create nothing.
namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kArrayBuffer = 0x8892; // GL_ARRAY_BUFFER_ARB
constexpr uint32_t kElementArrayBuffer = 0x8893; // GL_ELEMENT_ARRAY_BUFFER_ARB
} // namespace

bool GFXDevice::CreateHardwareVertexBuffer(uint32_t& handle, uint32_t, uint32_t size, uint32_t usage)
{
    // Cleared before the driver test, so a caller on another driver gets 0 back with the false
    // result and not whatever the variable held before.
    handle = 0;
    if (iDriver != kDriverGL)
        return false;
    // The name list passed here has to be the one DestroyHardwareVertexBuffer passes; index
    // buffers use their own list in the same way.
    return CreateHardwareBuffer_GL(kArrayBuffer, handle, size, usage, oInternalDatas.aVertexBufferNames);
}

bool GFXDevice::UpdateHardwareVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data,
                                           uint32_t mode)
{
    // The driver test comes first and short-circuits, so the GL routine is not reached on another
    // driver. False therefore means either no GL driver or a failed update.
    return iDriver == kDriverGL && UpdateHardwareBuffer_GL(kArrayBuffer, handle, offset, size, data, mode);
}

void GFXDevice::DestroyHardwareVertexBuffer(uint32_t handle)
{
    if (iDriver == kDriverGL)
        DestroyHardwareBuffer_GL(handle, oInternalDatas.aVertexBufferNames);
}

bool GFXDevice::CreateHardwareIndexBuffer(uint32_t& handle, uint32_t, uint32_t size, uint32_t usage)
{
    handle = 0;
    if (iDriver != kDriverGL)
        return false;
    return CreateHardwareBuffer_GL(kElementArrayBuffer, handle, size, usage, oInternalDatas.aIndexBufferNames);
}

bool GFXDevice::UpdateHardwareIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data,
                                          uint32_t mode)
{
    return iDriver == kDriverGL && UpdateHardwareBuffer_GL(kElementArrayBuffer, handle, offset, size, data, mode);
}

void GFXDevice::DestroyHardwareIndexBuffer(uint32_t handle)
{
    if (iDriver == kDriverGL)
        DestroyHardwareBuffer_GL(handle, oInternalDatas.aIndexBufferNames);
}

bool GFXDevice::CreateHardwareRenderBuffer(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height)
{
    // Unlike the vertex and index versions, handle is not cleared here: on another driver it keeps
    // the caller's value, so only the result tells whether it is usable.
    return iDriver == kDriverGL && CreateHardwareRenderBuffer_GL(handle, format, width, height);
}

void GFXDevice::DestroyHardwareRenderBuffer(uint32_t handle)
{
    if (iDriver == kDriverGL)
        DestroyHardwareRenderBuffer_GL(handle);
}

bool GFXDevice::CreateHardwareTexture2D(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height,
                                        uint32_t levelCount, uint32_t usage, const void* data, uint32_t dataFormat,
                                        uint32_t& pixelBuffer, GFXColor borderColor)
{
    // pixelBuffer goes in by reference, next to handle. The caller keeps both values, since the
    // update and destroy calls for 2D textures take the pair.
    return iDriver == kDriverGL && CreateHardwareTexture2D_GL(handle, format, width, height, levelCount, usage, data,
                                                              dataFormat, pixelBuffer, borderColor);
}

bool GFXDevice::UpdateHardwareTexture2D(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                        uint32_t height, uint32_t, const void* data, uint32_t dataFormat,
                                        uint32_t pixelBuffer)
{
    return iDriver == kDriverGL &&
           UpdateHardwareTexture2D_GL(handle, level, x, y, width, height, data, dataFormat, pixelBuffer);
}

void GFXDevice::DestroyHardwareTexture2D(uint32_t handle, uint32_t pixelBuffer)
{
    if (iDriver == kDriverGL)
        DestroyHardwareTexture2D_GL(handle, pixelBuffer);
}

bool GFXDevice::CreateHardwareTextureCUBE(uint32_t& handle, uint32_t format, uint32_t size, uint32_t levelCount,
                                          const void* const faces[6], uint32_t dataFormat)
{
    // Data comes as an array of six pointers, one for each cube face, in place of the single
    // pointer of a 2D texture.
    return iDriver == kDriverGL && CreateHardwareTextureCUBE_GL(handle, format, size, levelCount, faces, dataFormat);
}

bool GFXDevice::UpdateHardwareTextureCUBE(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                          uint32_t height, const void* const faces[6], uint32_t dataFormat)
{
    return iDriver == kDriverGL &&
           UpdateHardwareTextureCUBE_GL(handle, level, x, y, width, height, faces, dataFormat);
}

void GFXDevice::DestroyHardwareTextureCUBE(uint32_t handle)
{
    if (iDriver == kDriverGL)
        DestroyHardwareTextureCUBE_GL(handle);
}

bool GFXDevice::CreateOcclusionQuery(uint32_t& handle)
{
    return iDriver == kDriverGL && CreateOcclusionQuery_GL(handle);
}

void GFXDevice::DestroyOcclusionQuery(uint32_t handle)
{
    if (iDriver == kDriverGL)
        DestroyOcclusionQuery_GL(handle);
}

bool GFXDevice::BeginOcclusionQuery(uint32_t handle)
{
    return iDriver == kDriverGL && BeginOcclusionQuery_GL(handle);
}

void GFXDevice::EndOcclusionQuery(uint32_t)
{
    // The handle is ignored because OpenGL ends whichever query is active on a target, not a named
    // one. Begin and end calls must therefore be paired, without nesting.
    if (iDriver == kDriverGL)
        EndOcclusionQuery_GL();
}

bool GFXDevice::CheckOcclusionQuery(uint32_t handle, uint32_t& samples)
{
    // On another driver this is false every time and samples is left unwritten, so a loop that
    // waits for true would not finish there.
    return iDriver == kDriverGL && CheckOcclusionQuery_GL(handle, samples);
}

} // namespace Quarrion::EngineCore
