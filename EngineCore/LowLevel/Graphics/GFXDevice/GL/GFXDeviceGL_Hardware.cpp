/*
 * Creates, fills and frees GL objects that the rest of the device knows by their integer names,
 * with 0 standing for no object. Creation checks oCaps, generates a name, gives it storage and
 * records it in a registry of its kind (occlusion queries and pixel unpack buffers are not
 * recorded); destruction deletes the name and removes the record. 2D and cube creation share
 * UploadTextureLevels_GL, which picks its GL formats from one table, while updates take their
 * pixel layout from GetUpdateLayout. Code here that rebinds unit 0 or a vertex or index buffer
 * must tell the current context, or its next draw would rely on a binding that is gone.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstring>

// Hardware buffers, textures, render buffers and occlusion queries of the GL back end.
// These calls go to GL directly, outside the render-state cache: texture creation and
// upload leave their texture bound on unit 0 (the current context is told to bind its
// own again) and the buffer targets unbound.
namespace Quarrion::EngineCore
{

namespace
{
// Passed as the level of a 2D update, this writes level 0 and has GL rebuild the smaller levels
// from it.
constexpr uint32_t kLevelRegenerateMipmaps = 0xFFFFFFFFu;

// One accepted pair of card format and data format of a texture upload.
struct TexturePair
{
    uint32_t iFormat;
    uint32_t iDataFormat; // 0: any (depth formats upload no data)
    bool bCompressed; // uploaded as stored
    GLenum eInternalFormat;
    // Zero, like eType, in the compressed rows: glCompressedTexImage2DARB takes no pixel layout.
    GLenum ePixelFormat;
    GLenum eType;
    uint32_t iBytes; // per texel, or per 4 x 4 block when compressed
};

// A compressed card format has two rows: 11 with data 11 uploads ready-made blocks, 11 with data 1
// hands GL plain RGB texels to compress itself. A card format paired with data that has no row
// here is refused.
constexpr TexturePair kTexturePairs[] = {
    {1, 1, false, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {3, 3, false, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {5, 5, false, GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4},
    {11, 11, true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 8},
    {11, 1, false, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {12, 12, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16},
    {12, 3, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {13, 13, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16},
    {13, 3, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {14, 0, false, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 4},
    {15, 0, false, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 3},
    {16, 0, false, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 2},
};

// The result points into the static table, so nobody frees it. A depth format matches whatever the
// data format is: (15, 3) finds the row of 15, where (1, 3) finds nothing and gives null.
const TexturePair* FindTexturePair(uint32_t format, uint32_t dataFormat)
{
    for (const TexturePair& pair : kTexturePairs)
        if (pair.iFormat == format && (pair.iDataFormat == dataFormat || pair.iDataFormat == 0))
            return &pair;
    return nullptr;
}

bool IsDepthFormat(uint32_t format)
{
    // Must cover the same formats as the rows of the table whose data format is 0:
    // CreateHardwareRenderBuffer_GL uses the row it looks up without a null test, counting on this
    // check.
    return format >= 14 && format <= 16;
}

uint32_t LevelBytes(const TexturePair& pair, uint32_t width, uint32_t height)
{
    // Blocks cover 4 x 4 texels and a partly covered block is stored whole: a 6 x 6 level of
    // format 11 has 2 x 2 blocks of 8 bytes, 32 in all, and a 1 x 1 level still takes 8.
    if (pair.bCompressed)
        return ((width + 3) / 4) * ((height + 3) / 4) * pair.iBytes;
    return width * height * pair.iBytes;
}

bool IsPowerOfTwo(uint32_t value)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. Zero would
    // pass that test, so it is excluded first.
    return value != 0 && (value & (value - 1)) == 0;
}

// The pixel layout of the accepted update data formats; false for any other.
bool GetUpdateLayout(uint32_t dataFormat, GLenum& format, GLenum& type, uint32_t& bytes)
{
    switch (dataFormat)
    {
    case 1:
        format = GL_RGB, type = GL_UNSIGNED_BYTE, bytes = 3;
        return true;
    case 3:
        format = GL_RGBA, type = GL_UNSIGNED_BYTE, bytes = 4;
        return true;
    case 5:
        // With the reversed packed type each texel is one 32-bit word with alpha in the top byte
        // and blue in the lowest, which a little-endian machine stores as B, G, R, A.
        format = GL_BGRA, type = GL_UNSIGNED_INT_8_8_8_8_REV, bytes = 4;
        return true;
    default:
        return false;
    }
}

void Register(Array<uint32_t>& registry, uint32_t name)
{
    registry.AddIfNotPresent(name);
}

void Unregister(Array<uint32_t>& registry, uint32_t name)
{
    // Register adds a name at most once, so the search stops at the first match; returning there
    // also avoids walking on over an array that has just shifted. A name that is not present
    // changes nothing.
    for (uint32_t i = 0; i < registry.GetCount(); ++i)
        if (registry[i] == name)
        {
            registry.RemoveAt(i, 1);
            return;
        }
}

bool IsRegistered(const Array<uint32_t>& registry, uint32_t name)
{
    for (uint32_t i = 0; i < registry.GetCount(); ++i)
        if (registry[i] == name)
            return true;
    return false;
}

// Texture unit 0 now holds what the device bound there: the current context binds its
// own stage 0 texture again before its next draw.
void ForgetUnitZero()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->ForgetStageTexture(0);
}

// A buffer bound, unbound or deleted here changes what GL's array buffer target holds
// (deleting the bound buffer unbinds it): the current context binds its own again.
void ForgetArrayBuffer()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->ForgetBufferBindings();
}

const uint8_t* Advance(const void* data, uint32_t bytes)
{
    // Null stays null from level to level, so a texture created without data gets storage for its
    // whole chain instead of GL reading from a small bogus address.
    return data ? static_cast<const uint8_t*>(data) + bytes : nullptr;
}

// Texel data reaches the device packed tightly (a row of 6 RGB texels is 18 bytes),
// where GL's unpack alignment defaults to 4: each upload runs with an alignment of 1
// and puts the previous value back after.
class TightUnpackScope
{
public:
    TightUnpackScope()
    {
        // The old value has to be read before it is overwritten; the destructor restores it on
        // every way out of the scope.
        glDriver.glGetIntegerv(GL_UNPACK_ALIGNMENT, &iPrevious);
        glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpackScope() { glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, iPrevious); }
    TightUnpackScope(const TightUnpackScope&) = delete;
    TightUnpackScope& operator=(const TightUnpackScope&) = delete;

private:
    GLint iPrevious = 4;
};
} // namespace

bool GFXDevice::CreateHardwareBuffer_GL(uint32_t target, uint32_t& handle, uint32_t size, uint32_t usage,
                                        Array<uint32_t>& registry)
{
    // Cleared before the checks, so the caller holds 0 after any failure.
    handle = 0;
    if (!bInitialized || !oCaps.bVertexBufferObject)
        return false;
    GLuint name = 0;
    glDriver.glGenBuffersARB(1, &name);
    if (name == 0)
        return false;
    glDriver.glBindBufferARB(target, name);
    // Null data reserves size bytes with undefined contents; UpdateHardwareBuffer_GL fills them
    // later. Usage 1 hints at frequent refills, any other value at data that seldom changes.
    glDriver.glBufferDataARB(target, size, nullptr, usage == 1 ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB);
    glDriver.glBindBufferARB(target, 0);
    ForgetArrayBuffer();
    Register(registry, name);
    handle = name;
    return true;
}

bool GFXDevice::UpdateHardwareBuffer_GL(uint32_t target, uint32_t handle, uint32_t offset, uint32_t size,
                                        const void* data, uint32_t mode)
{
    if (handle == 0 || !data)
        return false;
    glDriver.glBindBufferARB(target, handle);
    if (mode == 1)
    {
        // Mode 1 gives the buffer a fresh store of the same size and usage, so GL need not wait
        // for draws still reading the old one. The old contents are lost: after updating bytes 0
        // to 99 of a 400 byte buffer, the other 300 are undefined. Other modes keep what lies
        // outside the written range.
        GLint bufferSize = 0;
        GLint usage = 0;
        glDriver.glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &bufferSize);
        glDriver.glGetBufferParameterivARB(target, GL_BUFFER_USAGE_ARB, &usage);
        glDriver.glBufferDataARB(target, bufferSize, nullptr, static_cast<GLenum>(usage));
    }
    glDriver.glBufferSubDataARB(target, offset, size, data);
    glDriver.glBindBufferARB(target, 0);
    ForgetArrayBuffer();
    return true;
}

void GFXDevice::DestroyHardwareBuffer_GL(uint32_t handle, Array<uint32_t>& registry)
{
    if (handle == 0)
        return;
    GLuint name = handle;
    glDriver.glDeleteBuffersARB(1, &name);
    ForgetArrayBuffer();
    Unregister(registry, handle);
}

bool GFXDevice::CreateHardwareRenderBuffer_GL(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height)
{
    // Only depth formats are accepted. On failure handle keeps the value the caller gave it.
    if (!oCaps.bFramebufferObject || !IsDepthFormat(format))
        return false;
    const TexturePair* pair = FindTexturePair(format, 0);
    GLuint name = 0;
    glDriver.glGenRenderbuffersEXT(1, &name);
    if (name == 0)
        return false;
    glDriver.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    glDriver.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, pair->eInternalFormat, width, height);
    glDriver.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    Register(oInternalDatas.aRenderBufferNames, name);
    handle = name;
    return true;
}

void GFXDevice::DestroyHardwareRenderBuffer_GL(uint32_t handle)
{
    if (!oCaps.bFramebufferObject || handle == 0)
        return;
    GLuint name = handle;
    glDriver.glDeleteRenderbuffersEXT(1, &name);
    Unregister(oInternalDatas.aRenderBufferNames, handle);
}

// The texture must already be bound to target's binding point. data holds the levels back to back,
// largest first, without padding; null only reserves storage. False means nothing was sent to GL,
// as the format checks come before the first level.
bool GFXDevice::UploadTextureLevels_GL(uint32_t target, uint32_t format, uint32_t width,
                                       uint32_t height, uint32_t levelCount, const void* data, uint32_t dataFormat)
{
    const TexturePair* pair = FindTexturePair(format, dataFormat);
    const bool s3tc = format >= 11 && format <= 13;
    if (!pair || (IsDepthFormat(format) && !oCaps.bDepthTexture) || (s3tc && !oCaps.bTextureCompression))
        return false;
    const TightUnpackScope tightUnpack;
    const uint8_t* level = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        // Each side halves per level and stops at 1, as GL requires of a mip chain: 16 x 4 goes 8
        // x 2, 4 x 1, 2 x 1, 1 x 1.
        const uint32_t levelWidth = width >> i ? width >> i : 1;
        const uint32_t levelHeight = height >> i ? height >> i : 1;
        const uint32_t bytes = LevelBytes(*pair, levelWidth, levelHeight);
        if (pair->bCompressed)
            glDriver.glCompressedTexImage2DARB(target, i, pair->eInternalFormat, levelWidth, levelHeight, 0, bytes,
                                               level);
        else
            glDriver.glTexImage2D(target, i, pair->eInternalFormat, levelWidth, levelHeight, 0, pair->ePixelFormat,
                                  pair->eType, IsDepthFormat(format) ? nullptr : level);
        // The step must equal the bytes the level occupies in data, or all later levels would be
        // read from the wrong place.
        level = Advance(level, bytes);
    }
    return true;
}

bool GFXDevice::CreateHardwareTexture2D_GL(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height,
                                           uint32_t levelCount, uint32_t usage, const void* data,
                                           uint32_t dataFormat, uint32_t& pixelBuffer, GFXColor borderColor)
{
    if (width == 0 || height == 0 || levelCount == 0 || (levelCount >= 2 && !oCaps.bMipmapFiltering))
        return false;
    GLenum target = GL_TEXTURE_2D;
    // Sizes such as 640 x 480 go to a rectangle texture, which has its own size limit and is
    // addressed in texels rather than from 0 to 1. A single side that is not a power of two is
    // enough.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
    {
        if (!oCaps.bTextureRectangle || width > oCaps.iMaxTextureRectangleSize ||
            height > oCaps.iMaxTextureRectangleSize)
            return false;
        target = GL_TEXTURE_RECTANGLE_ARB;
    }
    else if (width > oCaps.iMaxTextureSize || height > oCaps.iMaxTextureSize)
        return false;
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    if (name == 0)
        return false;
    // The handle and both registries are filled in before the upload, so that a refused format can
    // be undone through the ordinary destroy path below.
    handle = name;
    Register(oInternalDatas.aTexture2DNames, name);
    if (target == GL_TEXTURE_RECTANGLE_ARB)
        Register(oInternalDatas.aRectangleTextureNames, name);
    if (oCaps.bMultitexture)
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(target, name);
    ForgetUnitZero();
    if (!UploadTextureLevels_GL(target, format, width, height, levelCount, data, dataFormat))
    {
        DestroyHardwareTexture2D(handle, pixelBuffer);
        handle = 0;
        return false;
    }
    // GL's default minification filter expects mipmaps, and a texture with one level would count
    // as incomplete and not be sampled.
    glDriver.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levelCount == 1 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glDriver.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (borderColor.GetRGBA() != 0)
    {
        // Red sits in the top byte and alpha in the lowest: 0xFF800000 gives 1.0, about 0.5, 0 and
        // 0. A colour of 0 needs no call, being GL's initial border.
        const uint32_t rgba = borderColor.GetRGBA();
        const GLfloat border[4] = {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                                   float((rgba >> 8) & 0xFF) / 255.0f, float(rgba & 0xFF) / 255.0f};
        glDriver.glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    }
    if (usage == 1 && oCaps.bPixelBufferObject)
    {
        // The pixel buffer is an optional aid to updates: if none can be generated, pixelBuffer is
        // 0 and the texture still counts as created. When this branch is not taken, pixelBuffer
        // keeps the caller's value.
        GLuint buffer = 0;
        glDriver.glGenBuffersARB(1, &buffer);
        pixelBuffer = buffer;
        if (buffer != 0)
        {
            // Only a starting size, 0 for compressed and other data: UpdateHardwareTexture2D_GL
            // respecifies the store to fit each upload.
            const uint32_t bytes = dataFormat == 1 || dataFormat == 2   ? width * height * 3
                                   : dataFormat == 3 || dataFormat == 5 ? width * height * 4
                                                                        : 0;
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
            glDriver.glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, bytes, nullptr, GL_STREAM_DRAW_ARB);
            // While an unpack buffer is bound, GL takes the data pointer of a texture upload as an
            // offset into it, so it must not stay bound.
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        }
    }
    return true;
}

bool GFXDevice::UpdateHardwareTexture2D_GL(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                           uint32_t height, const void* data, uint32_t dataFormat,
                                           uint32_t pixelBuffer)
{
    // No texture counts as success, with nothing done; a bad data format or null data on a real
    // texture gives false.
    if (handle == 0)
        return true;
    // The texture's own target: a rectangle texture (a movie, a pixel map) is updated
    // where it lives.
    const GLenum target =
        IsRegistered(oInternalDatas.aRectangleTextureNames, handle) ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    if (oCaps.bMultitexture)
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(target, handle);
    glDriver.glEnable(target);
    ForgetUnitZero();
    GLenum format = 0;
    GLenum type = 0;
    uint32_t texelBytes = 0;
    if (!GetUpdateLayout(dataFormat, format, type, texelBytes) || !data)
    {
        glDriver.glDisable(target);
        return false;
    }
    const void* source = data;
    bool throughBuffer = false;
    if (pixelBuffer != 0)
    {
        // Orphan the buffer and copy the texels in: the card may still be reading the
        // previous ones. A buffer that cannot be mapped is left aside and the texels go
        // up directly.
        const uint32_t bytes = width * height * texelBytes;
        glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pixelBuffer);
        glDriver.glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, bytes, nullptr, GL_STREAM_DRAW_ARB);
        void* mapped = glDriver.glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        if (mapped)
        {
            std::memcpy(mapped, data, bytes);
            // Unmapping can report that the store was lost meanwhile. The texels in data are
            // intact, so the upload then falls back to them.
            throughBuffer = glDriver.glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB) == GL_TRUE;
        }
        if (throughBuffer)
            source = nullptr; // offset 0 of the bound buffer
        else
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    }
    const bool regenerate = level == kLevelRegenerateMipmaps;
    if (regenerate)
    {
        // The marker is no real level, so it is replaced before the upload. With automatic
        // generation switched on, writing level 0 makes GL rebuild the others; without that
        // capability they keep their old texels.
        level = 0;
        if (oCaps.bGenerateMipmap)
            glDriver.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    }
    {
        const TightUnpackScope tightUnpack;
        glDriver.glTexSubImage2D(target, static_cast<GLint>(level), x, y, width, height, format, type, source);
    }
    // Switched off again so that later updates of a given level do not trigger a rebuild.
    if (regenerate && oCaps.bGenerateMipmap)
        glDriver.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_FALSE);
    if (throughBuffer)
        glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    glDriver.glDisable(target);
    return true;
}

void GFXDevice::DestroyHardwareTexture2D_GL(uint32_t handle, uint32_t pixelBuffer)
{
    if (pixelBuffer != 0)
    {
        GLuint buffer = pixelBuffer;
        glDriver.glDeleteBuffersARB(1, &buffer);
    }
    if (handle != 0)
    {
        GFXDeviceContext::DeleteTexture_GL(handle);
        Unregister(oInternalDatas.aTexture2DNames, handle);
        // Does nothing for an ordinary 2D texture, but must not be dropped: GL may hand the same
        // name out again, and a stale entry would send the new texture's updates to the rectangle
        // target.
        Unregister(oInternalDatas.aRectangleTextureNames, handle);
    }
}

bool GFXDevice::CreateHardwareTextureCUBE_GL(uint32_t& handle, uint32_t format, uint32_t size, uint32_t levelCount,
                                             const void* const faces[6], uint32_t dataFormat)
{
    if (size == 0 || levelCount == 0 || (levelCount != 1 && !oCaps.bMipmapFiltering) || !oCaps.bTextureCubeMap ||
        !IsPowerOfTwo(size) || size > oCaps.iMaxTextureCubeMapSize)
        return false;
    // Each way out from here on has to disable the cube target again.
    glDriver.glEnable(GL_TEXTURE_CUBE_MAP);
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    if (name == 0)
    {
        glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
        return false;
    }
    handle = name;
    Register(oInternalDatas.aTextureCubeNames, name);
    if (oCaps.bMultitexture)
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    ForgetUnitZero();
    // Colour formats of the cube: those of the 2D table but BGRA.
    const bool accepted = format == 1 || format == 3 || (format >= 11 && format <= 16);
    // The six face targets are consecutive in GL, so faces must be ordered +X, -X, +Y, -Y, +Z, -Z.
    // The format is tested inside the loop to share the cleanup of a failed upload; one bad face
    // discards the whole cube.
    for (uint32_t face = 0; face < 6; ++face)
        if (!accepted || !UploadTextureLevels_GL(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, format, size, size,
                                                 levelCount, faces[face], dataFormat))
        {
            glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
            DestroyHardwareTextureCUBE(handle);
            handle = 0;
            return false;
        }
    glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
    return true;
}

bool GFXDevice::UpdateHardwareTextureCUBE_GL(uint32_t handle, uint32_t level, uint32_t x, uint32_t y,
                                             uint32_t width, uint32_t height, const void* const faces[6],
                                             uint32_t dataFormat)
{
    if (handle == 0)
        return true;
    if (oCaps.bMultitexture)
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(GL_TEXTURE_CUBE_MAP, handle);
    glDriver.glEnable(GL_TEXTURE_CUBE_MAP);
    ForgetUnitZero();
    GLenum format = 0;
    GLenum type = 0;
    uint32_t texelBytes = 0;
    // BGRA has an update layout but is refused here, in line with the formats a cube can be
    // created with. The same rectangle is then written on all six faces, each from its own tightly
    // packed data.
    if ((dataFormat != 1 && dataFormat != 3) || !GetUpdateLayout(dataFormat, format, type, texelBytes))
    {
        glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
        return false;
    }
    const TightUnpackScope tightUnpack;
    for (uint32_t face = 0; face < 6; ++face)
        glDriver.glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, x, y, width, height, format, type,
                                 faces[face]);
    glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
    return true;
}

void GFXDevice::DestroyHardwareTextureCUBE_GL(uint32_t handle)
{
    if (handle == 0)
        return;
    GFXDeviceContext::DeleteTexture_GL(handle);
    Unregister(oInternalDatas.aTextureCubeNames, handle);
}

bool GFXDevice::CreateOcclusionQuery_GL(uint32_t& handle)
{
    if (!oCaps.bOcclusionQuery)
        return false;
    GLuint name = 0;
    glDriver.glGenQueriesARB(1, &name);
    // The name goes into no registry, so the caller has to keep it and pass it to
    // DestroyOcclusionQuery_GL.
    handle = name;
    return name != 0;
}

void GFXDevice::DestroyOcclusionQuery_GL(uint32_t handle)
{
    if (handle == 0)
        return;
    GLuint name = handle;
    glDriver.glDeleteQueriesARB(1, &name);
}

bool GFXDevice::BeginOcclusionQuery_GL(uint32_t handle)
{
    if (handle == 0)
        return false;
    // GL allows one active query per target, so EndOcclusionQuery_GL must run before the next
    // begin. The end call names no query: it closes whichever is active.
    glDriver.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, handle);
    return true;
}

void GFXDevice::EndOcclusionQuery_GL()
{
    glDriver.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
}

bool GFXDevice::CheckOcclusionQuery_GL(uint32_t handle, uint32_t& samples)
{
    if (handle == 0)
        return false;
    // Asking for the result itself would block until the card has finished, so availability is
    // polled first. False means no answer yet and leaves samples untouched; true with 0 samples
    // means nothing drawn in the query passed the depth test.
    GLuint available = 0;
    glDriver.glGetQueryObjectuivARB(handle, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
    if (available == 0)
        return false;
    GLuint count = 0;
    glDriver.glGetQueryObjectuivARB(handle, GL_QUERY_RESULT_ARB, &count);
    samples = count;
    return true;
}

} // namespace Quarrion::EngineCore
