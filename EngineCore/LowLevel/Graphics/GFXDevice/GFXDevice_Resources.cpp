/*
 * Creates and releases the textures, materials and vertex buffers that the device holds in
 * oInternalDatas. CreateInternalResources runs the create methods in turn, and each stores its
 * result in a slot that owns one reference; ReleaseInternalResources gives those references back.
 * Textures and materials come from CreateTemporary, buffers from GFXVertexBuffer::Create.
 * Streaming buffers share one create and one destroy path, indexed by kind, and their vertex
 * layout follows the device capabilities. Users must expect an empty slot, since some failures do
 * not stop the creation.
 */
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

// The resources the device keeps for every draw: made once the GL context is up,
// released before it goes.
namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kMaskSize = 32;
constexpr uint32_t kNoiseSize = 64;

// An unnamed resource of the type: a temporary resource of the kernel's factory, or,
// with no kernel running (a device opened on its own), a bare one of the class.
template <typename T>
T* CreateTemporary(Resource::Type type)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (factory)
        return static_cast<T*>(factory->CreateTemporaryResource(type));
    Resource* resource = nullptr;
    return T::Create(resource) ? static_cast<T*>(resource) : nullptr;
}

// Swapping in null gives up the slot's reference and empties the slot in one step.
template <typename T>
void ReleaseSlot(T*& slot)
{
    SwapReference(slot, static_cast<T*>(nullptr));
}

// Stores the new resource in its slot (the slot takes the creation's reference).
template <typename T>
T* FillSlot(T*& slot, T* resource)
{
    // A null resource is stored too, so after a failed creation the slot is empty and does not
    // keep the previous resource.
    ReleaseSlot(slot);
    slot = resource;
    return resource;
}

// A texture whose texels could not be made leaves its slot empty: the users of a slot
// test it for null, not for a half-made texture.
bool KeepIfMade(GFXTexture*& slot, bool made)
{
    // Passes the flag through, so that a create method can return this call directly.
    if (!made)
        ReleaseSlot(slot);
    return made;
}

// The buffers of the GL back end store floats (never 16.16 fixed point).
void WriteValue(uint8_t* at, float value)
{
    // A byte copy puts no alignment demand on the address, which is computed from stride and
    // offsets.
    std::memcpy(at, &value, sizeof(value));
}

// One source of the two projector masks, filled anew before each.
uint8_t aMaskPixels[kMaskSize * kMaskSize * 4];
} // namespace

bool GFXDevice::CreateInternalResources()
{
    // The chain stops at the first failure and leaves the earlier resources in their slots for
    // ReleaseInternalResources. The comma expression drops the result of the curve buffer, so the
    // device comes up without it. The numbers are vertex counts, not bytes.
    return CreateNoiseTexture() && CreateDummyTexture() && CreateDummyMaterial() && CreateProjectorMaterial() &&
           Create2DQuadBuffer() && Create2DRenderingBuffer(4096) && CreateSkinningBuffer(65536) &&
           CreateParticleBuffer(65536) && CreateTrailBuffer(2048) && CreateGrassBuffer(65536) &&
           (CreateCurveBuffer(1024), true);
}

// Has to match CreateInternalResources: a resource added there and not here would keep its
// reference past this call.
void GFXDevice::ReleaseInternalResources()
{
    ReleaseDummyTexture();
    ReleaseDummyMaterial();
    ReleaseProjectorMaterial();
    ReleaseNoiseTexture();
    Destroy2DRenderingBuffer();
    Destroy2DQuadBuffer();
    DestroySkinningBuffer();
    DestroyParticleBuffer();
    DestroyTrailBuffer();
    DestroyGrassBuffer();
    DestroyCurveBuffer();
}

bool GFXDevice::CreateDummyTexture()
{
    GFXTexture* texture =
        FillSlot(oInternalDatas.pDummyTexture, CreateTemporary<GFXTexture>(Resource::kTypeTexture));
    // If no texture could be created, the test ends here with the slot already empty. No texels
    // are supplied, only the size of 8 by 8.
    return texture && KeepIfMade(oInternalDatas.pDummyTexture, texture->CreateColor32(8, 8, 0, 0, nullptr, 3, false));
}

bool GFXDevice::CreateDummyMaterial()
{
    return FillSlot(oInternalDatas.pDummyMaterial, CreateTemporary<GFXMaterial>(Resource::kTypeMaterial)) != nullptr;
}

bool GFXDevice::CreateNoiseTexture()
{
    GFXTexture* texture =
        FillSlot(oInternalDatas.pNoiseTexture, CreateTemporary<GFXTexture>(Resource::kTypeTexture));
    if (!texture)
        return false;
    // A field of random unit directions in the red/green and blue/alpha pairs.
    static uint8_t texels[kNoiseSize * kNoiseSize * 4];
    // 64 by 64 texels of four bytes make 16384 bytes, held in a static array and not on the stack.
    for (uint32_t i = 0; i < kNoiseSize * kNoiseSize; ++i)
    {
        const float angle = Math::Rand() * 6.2831855f;
        // Maps -1..1 to 0..254, so the cast cannot overflow a byte and 127 stands for zero. Angle
        // 0 gives c = 254 and s = 127.
        const auto c = static_cast<uint8_t>(std::cos(angle) * 127.0f + 127.0f);
        const auto s = static_cast<uint8_t>(std::sin(angle) * 127.0f + 127.0f);
        texels[i * 4 + 0] = c;
        texels[i * 4 + 1] = s;
        texels[i * 4 + 2] = c;
        texels[i * 4 + 3] = s;
    }
    return KeepIfMade(oInternalDatas.pNoiseTexture, texture->CreateColor32(kNoiseSize, kNoiseSize, 0, 0, texels, 3, false));
}

// Returns a texture carrying its creation reference, which the caller must store or release, or
// null on failure.
GFXTexture* GFXDevice::CreateMaskTexture(uint8_t grey)
{
    GFXTexture* texture = CreateTemporary<GFXTexture>(Resource::kTypeTexture);
    if (!texture)
        return nullptr;
    // Transparent first and last rows, so that a projection clamped at its edges
    // fades out instead of smearing its border across the receiver.
    const uint32_t rowBytes = kMaskSize * 4;
    for (uint32_t row = 0; row < kMaskSize; ++row)
        for (uint32_t column = 0; column < kMaskSize; ++column)
        {
            uint8_t* texel = aMaskPixels + row * rowBytes + column * 4;
            // Rows 0 and 31 are cleared; the first and last columns keep the grey. For grey 127 an
            // inner texel is 127, 127, 127, 255 and an edge texel is four zeros.
            const bool edge = row == 0 || row == kMaskSize - 1;
            texel[0] = texel[1] = texel[2] = edge ? 0 : grey;
            texel[3] = edge ? 0 : 255;
        }
    if (texture->CreateColor32(kMaskSize, kMaskSize, 0, 0, aMaskPixels, 3, false))
        return texture;
    // No slot holds the texture yet, so its reference has to be given back here.
    texture->Release();
    return nullptr;
}

// Reports success even when a mask or the material could not be made, so it does not stop
// CreateInternalResources. Users have to test the three slots for null.
bool GFXDevice::CreateProjectorMaterial()
{
    FillSlot(oInternalDatas.pProjectorMaskTexture, CreateMaskTexture(255));
    FillSlot(oInternalDatas.pProjectorGreyMaskTexture, CreateMaskTexture(127));
    GFXMaterial* material =
        FillSlot(oInternalDatas.pProjectorMaterial, CreateTemporary<GFXMaterial>(Resource::kTypeMaterial));
    if (!material)
        return true;
    // With ambient, diffuse and specular at 0, the emissive colour is the one material colour
    // left.
    material->SetEmissive(GFXColor(0x7F7F7FFF));
    material->SetAmbient(GFXColor(0));
    material->SetDiffuse(GFXColor(0));
    material->SetSpecular(GFXColor(0));
    material->SetUseDepthWrite(false);
    material->SetTextureEffectType(2);
    material->SetTextureAddressingMode(1);
    material->SetTextureFilteringMode(4);
    // The modifier is fetched only once its creation has succeeded. Type 5 is the one
    // DrawOceanFixed uses for its screen projection.
    if (material->CreateBaseMapModifier())
        material->GetBaseMapModifier()->iType = 5;
    if (material->CreateEffectMapModifier())
        material->GetEffectMapModifier()->iType = 4;
    return true;
}

bool GFXDevice::Create2DQuadBuffer()
{
    const uint8_t format = oCaps.bCompactStreamingLayout ? GFXVertexBuffer::kVertexFormatTexturePosition
                                                         : GFXVertexBuffer::kVertexFormatPositionTexture;
    GFXVertexBuffer* buffer = nullptr;
    // A failure here returns before FillSlot, so a quad buffer made earlier stays in its slot.
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, 5, &buffer))
        return false;
    FillSlot(oInternalDatas.p2DQuadBuffer, buffer);
    if (!buffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    // The outline of the unit square, closed by its first corner again.
    static constexpr float kCorners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    uint8_t* vertex = buffer->GetLockedData();
    for (const auto& corner : kCorners)
    {
        // The offsets come from the buffer, so one loop serves both layouts. Corner (1, 1) becomes
        // position (1, 1, 0) with texture coordinates (1, 1).
        uint8_t* position = vertex + buffer->GetPositionOffset();
        uint8_t* texCoord = vertex + buffer->GetTexCoord0Offset();
        WriteValue(texCoord, corner[0]);
        WriteValue(texCoord + 4, corner[1]);
        WriteValue(position, corner[0]);
        WriteValue(position + 4, corner[1]);
        WriteValue(position + 8, 0.0f);
        vertex += buffer->GetStride();
    }
    buffer->Unlock();
    return true;
}

// The cursors go back to 0 with the buffer, so that a new buffer does not start at a position from
// the old one.
void GFXDevice::DestroyStreamingBuffer(StreamingBufferKind kind)
{
    StreamingBuffer& slot = oInternalDatas.aStreamingBuffers[kind];
    ReleaseSlot(slot.pBuffer);
    slot.aCursor[0] = slot.aCursor[1] = 0;
}

// The old buffer goes first, so a failed creation leaves the slot empty and not with the previous
// buffer.
bool GFXDevice::CreateStreamingBuffer(StreamingBufferKind kind, uint8_t format, uint32_t vertexCount)
{
    DestroyStreamingBuffer(kind);
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStreamed, vertexCount, &buffer))
        return false;
    oInternalDatas.aStreamingBuffers[kind].pBuffer = buffer;
    return true;
}

// Needs the buffer of this kind to exist, as the pointer is not tested; the callers ensure it by
// calling this after a successful creation. It writes texture coordinates alone and leaves
// positions and colours to later writers.
bool GFXDevice::WriteCornerTexCoords(StreamingBufferKind kind, uint32_t vertexCount)
{
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kind].pBuffer;
    if (!buffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, vertexCount, GFXVertexBuffer::kLockOptionNone))
        return true;
    // Every particle or tuft is one quad with the same corners: four vertices where
    // quads are drawn, else the six of its two triangles.
    static constexpr float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    // The first four table entries are the quad's corners in order, so the same table serves both
    // cases.
    const uint32_t perQuad = oCaps.bQuads ? 4 : 6;
    // Rounds down to whole quads: 65536 vertices at six each give 10922 quads, or 65532 vertices,
    // and the last four are not written.
    const uint32_t written = vertexCount / perQuad * perQuad;
    uint8_t* data = buffer->GetLockedData();
    for (uint32_t i = 0; i < written; ++i)
    {
        // With six vertices per quad, vertex 7 is entry 1 of the second quad and gets (1, 0).
        uint8_t* texCoord = data + i * buffer->GetStride() + buffer->GetTexCoord0Offset();
        WriteValue(texCoord, kCorners[i % perQuad][0]);
        WriteValue(texCoord + 4, kCorners[i % perQuad][1]);
    }
    buffer->Unlock();
    return true;
}

bool GFXDevice::Create2DRenderingBuffer(uint32_t vertexCount)
{
    return CreateStreamingBuffer(kStreaming2D,
                                 oCaps.bCompactStreamingLayout ? GFXVertexBuffer::kVertexFormatTexturePosition
                                                               : GFXVertexBuffer::kVertexFormatPositionTexture,
                                 vertexCount);
}

bool GFXDevice::CreateSkinningBuffer(uint32_t vertexCount)
{
    // The position-last order needs both conditions: a compact device with multitexturing still
    // gets the position-first layout.
    const bool reversed = oCaps.bCompactStreamingLayout && !oCaps.bMultitexture;
    return CreateStreamingBuffer(kStreamingSkinning,
                                 reversed ? GFXVertexBuffer::kVertexFormatTextureColorNormalPosition
                                          : GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2,
                                 vertexCount);
}

namespace
{
// Particles, trails and grass share one layout: position, colour and one set of
// texture coordinates, in the compact order where the device asks for it.
uint32_t ColoredTexturedLayout(const GFXDevice::Caps& caps)
{
    return caps.bCompactStreamingLayout ? GFXVertexBuffer::kVertexFormatTextureColorPosition
                                        : GFXVertexBuffer::kVertexFormatPositionColorTexture;
}
} // namespace

bool GFXDevice::CreateParticleBuffer(uint32_t vertexCount)
{
    return CreateStreamingBuffer(kStreamingParticles,
                                 ColoredTexturedLayout(oCaps),
                                 vertexCount) &&
           WriteCornerTexCoords(kStreamingParticles, vertexCount);
}

// Trails are not cut into fixed quads, so no corners are written in advance as they are for
// particles and grass.
bool GFXDevice::CreateTrailBuffer(uint32_t vertexCount)
{
    return CreateStreamingBuffer(kStreamingTrails,
                                 ColoredTexturedLayout(oCaps),
                                 vertexCount);
}

bool GFXDevice::CreateGrassBuffer(uint32_t vertexCount)
{
    return CreateStreamingBuffer(kStreamingGrass,
                                 ColoredTexturedLayout(oCaps),
                                 vertexCount) &&
           WriteCornerTexCoords(kStreamingGrass, vertexCount);
}

// This layout has no texture coordinates, only position and colour.
bool GFXDevice::CreateCurveBuffer(uint32_t vertexCount)
{
    return CreateStreamingBuffer(kStreamingCurves,
                                 oCaps.bCompactStreamingLayout ? GFXVertexBuffer::kVertexFormatColorPosition
                                                               : GFXVertexBuffer::kVertexFormatPositionColor,
                                 vertexCount);
}

void GFXDevice::ReleaseDummyTexture()
{
    ReleaseSlot(oInternalDatas.pDummyTexture);
}

void GFXDevice::ReleaseDummyMaterial()
{
    ReleaseSlot(oInternalDatas.pDummyMaterial);
}

void GFXDevice::ReleaseNoiseTexture()
{
    ReleaseSlot(oInternalDatas.pNoiseTexture);
}

// Empties the three slots that CreateProjectorMaterial fills, the masks included.
void GFXDevice::ReleaseProjectorMaterial()
{
    ReleaseSlot(oInternalDatas.pProjectorMaterial);
    ReleaseSlot(oInternalDatas.pProjectorMaskTexture);
    ReleaseSlot(oInternalDatas.pProjectorGreyMaskTexture);
}

void GFXDevice::Destroy2DQuadBuffer()
{
    ReleaseSlot(oInternalDatas.p2DQuadBuffer);
}

// Hands out the slot's pointer without adding a reference, so the caller must not release it. On
// false the pointer has been set to null.
bool GFXDevice::GetDummyTexture(GFXTexture** texture) const
{
    *texture = oInternalDatas.pDummyTexture;
    return *texture != nullptr;
}

// Keeps the buffer while it holds more vertices than asked for. Otherwise a new one of vertexCount
// replaces it, with its cursors at 0, so a buffer pointer read before this call may be stale.
bool GFXDevice::CheckSkinningBuffer(uint32_t vertexCount)
{
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingSkinning].pBuffer;
    if (buffer && vertexCount < buffer->GetVertexCount())
        return true;
    return CreateSkinningBuffer(vertexCount);
}

} // namespace Quarrion::EngineCore
