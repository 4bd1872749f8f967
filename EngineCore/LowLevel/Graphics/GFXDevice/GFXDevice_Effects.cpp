/*
 * Draws particles, trails, grass and curves from vertices built on the CPU at each call. A Begin
 * method makes one streaming buffer the vertex and colour source, sets the shared state and raises
 * a mode flag; the draw methods do nothing unless their flag is up, and End lowers it. A draw
 * locks room for its vertices, fills it, unlocks it with the count written and issues the
 * primitives. Because the kinds share the device's sources and the context's state, one kind's
 * Begin and End should not enclose another's.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The batched 3D effects: particles, polygon trails, grass tufts and curves. Each
// draw writes positions and colours (and trail texture coordinates) into its streaming
// buffer and draws the range it wrote with fixed-function texturing.
namespace Quarrion::EngineCore
{

namespace
{

using namespace GFXBatching;

// A trail draws at most this many segments: their pairs and the wrap seam's pair
// fill the trail buffer's 2048 vertices.
constexpr uint32_t kMaxTrailSegments = 1023;

// Index 0 is the top byte, red, and index 3 the lowest, alpha: for 0x11223344, index 1 shifts by
// 16 and gives 0x22.
uint8_t Channel(uint32_t rgba, int index)
{
    return static_cast<uint8_t>(rgba >> (24 - 8 * index));
}

// Byte f x 255 with f the byte's fraction times factor, truncated and kept in 0..255.
uint8_t ScaleByte(float value)
{
    // The negated test sends NaN to 0 along with negative values. Both bounds are checked before
    // the cast, since converting a float outside the byte's range is undefined.
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<uint8_t>(value);
}

// A colour's four channels scaled by factor: 255 past full, else truncated.
uint32_t ScaleColor(uint32_t rgba, float factor)
{
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i)
    {
        const float channel = static_cast<float>(Channel(rgba, i));
        const uint32_t scaled = channel / 255.0f * factor > 1.0f ? 255u : ScaleByte(channel * factor);
        result |= scaled << (24 - 8 * i);
    }
    return result;
}

// Adds channel by channel and stops at 255: 200 + 100 gives 255, where a plain byte sum would wrap
// to 44, and no channel carries into its neighbour.
uint32_t AddColors(uint32_t a, uint32_t b)
{
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i)
        result |= std::min(255u, uint32_t{Channel(a, i)} + Channel(b, i)) << (24 - 8 * i);
    return result;
}

// The red, green, blue and alpha bytes of a vertex colour, alpha replaced.
void WriteColor(uint8_t* at, uint32_t rgba, uint8_t alpha)
{
    at[0] = Channel(rgba, 0);
    at[1] = Channel(rgba, 1);
    at[2] = Channel(rgba, 2);
    at[3] = alpha;
}

// Only the low byte of the colour counts. An opacity above 1 may brighten the alpha, but 200 at
// opacity 2 still ends at 255.
uint8_t FadeAlpha(uint32_t rgba, float opacity)
{
    return ScaleByte(static_cast<float>(rgba & 0xFF) / 255.0f * opacity * 255.0f);
}

} // namespace

// The state common to particles, trails and grass. It returns false before touching any state when
// the streaming buffer cannot be had. The context reset comes first because it would undo whatever
// was set before it, and the sources are set before the stream setup that depends on them. Alpha
// test, shading and sampler are left to the callers.
bool GFXDevice::SetupEffectsBracket(StreamingBufferKind kind, const char* what)
{
    if (!RequireStreamingBuffer(kind, what))
        return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kind].pBuffer;
    context->Reset();
    SetIndexSource(nullptr);
    SetVertexSource(buffer);
    SetColorSource(buffer);
    SetTangentSource(nullptr);
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();
    context->SetPolygonMode(GFXDeviceContext::kFillSolid);
    context->SetDepthTest(true);
    context->SetLighting(false);
    context->SetBlending(true);
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);
    // The quads and strips may be seen from either side, so neither side may be culled.
    context->SetCulling(false);
    context->SetNormalize(false);
    context->SetPolygonOffsetEnabled(false);
    return true;
}

// Particles and trails share their state but for the shading and the sampler.
namespace
{
// Multiplies the texture by the vertex colour, in alpha as well as in colour, so that a fade
// written into the vertex alpha reaches both the alpha test and the blending. Without
// fixed-function support a linked program takes over, and its failure makes the Begin method fail.
// Stages from 1 up are cleared so that no texture of an earlier draw mixes in.
bool SetupTexturedColors(GFXDevice& device, GFXDeviceContext* context)
{
    const GFXDevice::Caps& caps = device.GetCaps();
    if (!caps.bFixedFunction)
        return device.SetupSpecialLinkedProgram(4, 42);
    if (caps.bTextureEnvCombine)
    {
        context->SetStageColorOp(0, GFXDeviceContext::kOpModulate, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrimaryColor, 0);
        context->SetStageAlphaOp(0, GFXDeviceContext::kOpModulate, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrimaryColor, 0);
    }
    ClearStagesFrom(context, 1, caps.iTextureUnits);
    return true;
}

// Across the texture the edge is clamped, while the caller picks the wrapping along it: trails
// repeat, particles and grass clamp. The texture matrix and coordinate generation are switched off
// so that the buffer's own coordinates are used unchanged.
void SetupStageZero(GFXDeviceContext* context, uint32_t wrapT, uint32_t minFilter)
{
    static const float kNoPlanes[16] = {};
    context->SetStageWrap(0, GFXDeviceContext::kWrapClampToEdge, wrapT);
    context->SetStageFilter(0, minFilter, GFXDeviceContext::kMagLinear, 1);
    context->SetStageTexMatrix(0, false, Matrix44());
    context->SetStageTexGen(0, GFXDeviceContext::kTexGenNone, kNoPlanes);
}

// A null texture binds handle 0, so the stage never keeps the texture of the previous draw.
void BindStageZero(GFXDeviceContext* context, const GFXTexture* texture)
{
    context->SetStageTexture(0, texture ? texture->GetHardwareHandle() : 0, false, false);
}

// The part of the particle and trail state that follows the common effects state.
bool SetupBillboardState(GFXDevice& device, uint32_t shading, uint32_t wrapT, uint32_t minFilter)
{
    // Fragments with zero alpha are rejected by the test, so the empty parts of a texture are not
    // blended at all.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetAlphaTest(true);
    context->SetAlphaFunc(GFXDeviceContext::kCompareGreater, 0.0f);
    context->SetFog(false);
    context->SetShading(shading);
    if (!SetupTexturedColors(device, context))
        return false;
    SetupStageZero(context, wrapT, minFilter);
    return true;
}

// Particles, trails and grass end alike: their buffer is no source any more.
bool EndEffectsBracket(GFXDevice& device, bool& modeFlag)
{
    // With no vertex source, Draw returns before its light passes until a caller sets another one.
    device.SetVertexSource(nullptr);
    device.SetColorSource(nullptr);
    modeFlag = false;
    return true;
}
} // namespace

// The second call runs only if the first succeeded, and the flag records both results, so after a
// failed Begin the particle draws return at once. Flat shading is enough because all corners of a
// particle have the same colour.
bool GFXDevice::DrawParticlesBegin()
{
    bInParticles = SetupEffectsBracket(kStreamingParticles, "particle") &&
                   SetupBillboardState(*this, GFXDeviceContext::kShadeFlat, GFXDeviceContext::kWrapClampToEdge,
                                       GFXDeviceContext::kMinLinearMipmapNearest);
    return bInParticles;
}

bool GFXDevice::DrawParticlesEnd()
{
    return EndEffectsBracket(*this, bInParticles);
}

// Turns each particle into a square around its position and draws them all as one batch. It
// returns true even when nothing is drawn. Particles beyond the buffer's capacity are dropped, not
// put in a second batch: with 4096 vertices and six per particle, at most 682 are drawn.
bool GFXDevice::DrawParticles(const GFXParticle* particles, uint32_t count, GFXTexture* texture, bool additive,
                              bool objectSpace, float opacity, bool facingUp, bool rotating)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!particles || count == 0 || !bInParticles || !context)
        return true;
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingParticles].pBuffer;
    // Without quad support a square becomes two triangles, which takes six vertices instead of
    // four.
    const uint32_t perQuad = oCaps.bQuads ? 4 : 6;
    count = std::min(count, buffer->GetVertexCount() / perQuad);
    const uint32_t n = count * perQuad;
    uint8_t* data = LockStreamingBatch(kStreamingParticles, n, true);
    if (!data)
        return true;
    SetupRS_Matrices();
    BindStageZero(context, texture);
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha,
                          additive ? GFXDeviceContext::kBlendOne : GFXDeviceContext::kBlendOneMinusSrcAlpha);

    // Squares facing up lie in the xz plane with y as their normal; the others span the view's x
    // and y axes and so face the camera.
    Vector3 axisU = facingUp ? Vector3(0.0f, 0.0f, 1.0f) : oInputDatas.vViewAxisX;
    Vector3 axisV = facingUp ? Vector3(1.0f, 0.0f, 0.0f) : oInputDatas.vViewAxisY;
    Vector3 axisN = facingUp ? Vector3(0.0f, 1.0f, 0.0f) : oInputDatas.vViewAxisZ;
    if (objectSpace)
    {
        // Positions are in the object's space: the axes follow, unnormalised, so that the
        // squares keep their world size and still face the camera.
        axisU = oInputDatas.mModelMatrixInv.TransformVector33(axisU);
        axisV = oInputDatas.mModelMatrixInv.TransformVector33(axisV);
        axisN = oInputDatas.mModelMatrixInv.TransformVector33(axisN);
    }
    const uint32_t stride = buffer->GetStride();
    const uint32_t positionOffset = buffer->GetPositionOffset();
    const uint32_t colorOffset = buffer->GetColorOffset();
    // The squared length of the normal, which the rotation below uses in place of an assumed 1.
    // For u and v, which are perpendicular to the normal, the part along it is zero and what
    // remains is v cos + (N x v) sin: facing up, a quarter turn takes u from z to x and v from x
    // to -z.
    const float nn = axisN.x * axisN.x + axisN.y * axisN.y + axisN.z * axisN.z;
    // Turns v about N by the angle (Rodrigues' rotation for a unit N).
    auto turn = [&](const Vector3& v, float c, float s) {
        const float vn = v.x * axisN.x + v.y * axisN.y + v.z * axisN.z;
        const Vector3 cross(axisN.y * v.z - axisN.z * v.y, axisN.z * v.x - axisN.x * v.z,
                            axisN.x * v.y - axisN.y * v.x);
        return Vector3(vn * axisN.x + (nn * v.x - vn * axisN.x) * c + cross.x * s,
                       vn * axisN.y + (nn * v.y - vn * axisN.y) * c + cross.y * s,
                       vn * axisN.z + (nn * v.z - vn * axisN.z) * c + cross.z * s);
    };
    uint8_t* vertex = data;
    for (uint32_t i = 0; i < count; ++i)
    {
        const GFXParticle& particle = particles[i];
        Vector3 u = axisU;
        Vector3 v = axisV;
        if (rotating)
        {
            // The factor makes 65535 about 6.2832 radians, one full turn, and 16384 about 1.5708,
            // a quarter turn.
            const float angle = static_cast<float>(particle.iRotation) * 9.5875264e-5f;
            const float c = cosf(angle);
            const float s = sinf(angle);
            u = turn(axisU, c, s);
            v = turn(axisV, c, s);
        }
        const Vector3& p = particle.vPosition;
        const float h = particle.fHalfSize;
        // The corners are the centre plus or minus these two diagonals. With a half size of 2 and
        // axes along x and y they lie at (-2, -2), (2, -2), (2, 2) and (-2, 2), so the side is 4.
        // Entries 4 and 5 repeat corners 0 and 2: a quad reads the first four, while triangles
        // read 0, 1, 2 and then 3, 0, 2.
        const float sum[3] = {h * (u.x + v.x), h * (u.y + v.y), h * (u.z + v.z)};
        const float diff[3] = {h * (u.x - v.x), h * (u.y - v.y), h * (u.z - v.z)};
        const float corners[6][3] = {{p.x - sum[0], p.y - sum[1], p.z - sum[2]},
                                     {p.x + diff[0], p.y + diff[1], p.z + diff[2]},
                                     {p.x + sum[0], p.y + sum[1], p.z + sum[2]},
                                     {p.x - diff[0], p.y - diff[1], p.z - diff[2]},
                                     {p.x - sum[0], p.y - sum[1], p.z - sum[2]},
                                     {p.x + sum[0], p.y + sum[1], p.z + sum[2]}};
        const uint32_t rgba = particle.oColor.GetRGBA();
        const uint8_t alpha = FadeAlpha(rgba, opacity);
        for (uint32_t k = 0; k < perQuad; ++k, vertex += stride)
        {
            std::memcpy(vertex + positionOffset, corners[k], sizeof(corners[k]));
            WriteColor(vertex + colorOffset, rgba, alpha);
        }
    }
    // The range is closed before the draw reads it, and the primitive type must match the number
    // of vertices written for each square.
    UnlockStreamingBatch(kStreamingParticles, n);
    oInputDatas.iPrimitiveType = perQuad == 4 ? kQuadList : kTriangleList;
    DrawPrimitives();
    return true;
}

// Smooth shading blends the colours of neighbouring pairs along the strip, and repeat wrapping
// lets the texture coordinate along the trail restart.
bool GFXDevice::DrawTrailBegin()
{
    bInTrails = SetupEffectsBracket(kStreamingTrails, "trail") &&
                SetupBillboardState(*this, GFXDeviceContext::kShadeSmooth, GFXDeviceContext::kWrapRepeat,
                                    GFXDeviceContext::kMinLinear);
    return bInTrails;
}

bool GFXDevice::DrawTrailEnd()
{
    return EndEffectsBracket(*this, bInTrails);
}

// Writes two vertices for each live segment, from the oldest to the newest, and draws them as
// triangle strips. The segments sit in a ring, so the walk may run past the last slot and go on at
// slot 0. Segments marked as breaks end one strip and start the next.
bool GFXDevice::DrawTrail(const GFXPolygonTrailInstance* trail, float opacity)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!trail || !trail->GetPolygonTrail() || !bInTrails || !context)
        return true;
    const uint32_t capacity = trail->GetMaxSegmentCount();
    // The count is held to the ring's size and to the buffer's: 1023 segments and one seam pair
    // make 2 x 1023 + 2 = 2048 vertices.
    const uint32_t live = std::min<uint32_t>(std::min<uint32_t>(trail->GetSegmentCount(), capacity), kMaxTrailSegments);
    if (live == 0)
        return true;
    // Locks for the largest case, with the seam pair; the unlock below gets the number really
    // written, which is two less without a seam.
    uint8_t* data = LockStreamingBatch(kStreamingTrails, 2 * live + 2, true);
    if (!data)
        return true;
    const GFXPolygonTrail& definition = *trail->GetPolygonTrail();
    SetupRS_Matrices();
    BindStageZero(context, definition.GetTexture());
    ClearStagesFrom(context, 1, oCaps.iTextureUnits);
    const bool additive = definition.GetFlags() & GFXPolygonTrail::kFlagAdditive;
    const bool wrapping = definition.GetFlags() & GFXPolygonTrail::kFlagTextureWrapping;
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha,
                          additive ? GFXDeviceContext::kBlendOne : GFXDeviceContext::kBlendOneMinusSrcAlpha);

    const GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingTrails].pBuffer;
    const uint32_t stride = buffer->GetStride();
    const uint32_t start = trail->GetOldestSegmentIndex();
    const float lifeTime = definition.GetSegmentLifeTime();
    const float middle = static_cast<float>(definition.GetSegmentMiddleTime()) / 255.0f;
    const uint32_t startColor = definition.GetStartColor().GetRGBA();
    const uint32_t middleColor = definition.GetMiddleColor().GetRGBA();
    const uint32_t endColor = definition.GetEndColor().GetRGBA();
    const float endSpacing = definition.GetSegmentEndSpacing();

    uint32_t written = 0;
    // Holds the vertex index just after each breaking pair. A segment adds at most one entry, so
    // the array cannot overflow, and 2048 fits in 16 bits.
    uint16_t breaks[kMaxTrailSegments];
    uint32_t breakCount = 0;
    auto writePair = [&](const GFXPolygonTrailInstance::Segment& segment, float v, bool ownPair) {
        // The age as a fraction of the lifetime, at most 1. A lifetime of zero counts as fully
        // aged and so avoids the division.
        const float t = lifeTime > 0.0f ? std::min(segment.fAge / lifeTime, 1.0f) : 1.0f;
        uint32_t color;
        // Start fades to middle before the middle time, and middle to end after it. With the
        // middle near 0.5, an age of 0.75 mixes half the middle colour with half the end colour
        // (0.25 x 2), and 0.25 mixes start and middle equally. A middle of 0 always takes this
        // first branch, so the other one never divides by zero.
        if (t >= middle)
            // A middle time at the very end (255) leaves no end phase: the middle colour.
            color = middle >= 1.0f ? middleColor
                                   : AddColors(ScaleColor(middleColor, (1.0f - t) / (1.0f - middle)),
                                               ScaleColor(ScaleColor(endColor, t - middle), 1.0f / (1.0f - middle)));
        else
            color = AddColors(ScaleColor(startColor, 1.0f - t / middle),
                              ScaleColor(ScaleColor(middleColor, t), 1.0f / middle));
        const uint8_t alpha = FadeAlpha(color, opacity);
        // Moves both ends towards each other by half of the lost width. At full age an end spacing
        // of 0 gives 0.5, and the ends meet in the centre; 1 gives 0 and keeps the width; 2 gives
        // -0.5 and doubles it.
        const float e = 0.5f - 0.5f * (1.0f + (endSpacing - 1.0f) * t);
        const Vector3& a = segment.vPoint0;
        const Vector3& b = segment.vPoint1;
        const float pairs[2][5] = {{a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.z + (b.z - a.z) * e, 0.0f, v},
                                   {b.x + (a.x - b.x) * e, b.y + (a.y - b.y) * e, b.z + (a.z - b.z) * e, 1.0f, v}};
        for (const auto& pair : pairs)
        {
            uint8_t* vertex = data + written * stride;
            std::memcpy(vertex + buffer->GetPositionOffset(), pair, 3 * sizeof(float));
            std::memcpy(vertex + buffer->GetTexCoord0Offset(), pair + 3, 2 * sizeof(float));
            WriteColor(vertex + buffer->GetColorOffset(), color, alpha);
            ++written;
        }
        // The seam pair repeats slot 0, whose own pair follows, so only the own pair may record
        // the break; otherwise it would be recorded twice.
        if (ownPair && segment.iBreak == 1)
            breaks[breakCount++] = static_cast<uint16_t>(written);
    };
    const float liveCount = static_cast<float>(live);
    // With 10 slots, a start of 7 and 5 live segments, this part covers slots 7 to 9 and the
    // second one 0 and 1. Wrapping coordinates follow the slot, 0.7, 0.8, 0.9, then 1 at the seam,
    // 0 and 0.1, so the texture stays with its segment as the trail grows; otherwise they run 0,
    // 0.2, 0.4, 0.6, 0.8 over the live ones.
    const uint32_t firstPartEnd = std::min(start + live, capacity);
    uint32_t k = 0;
    for (uint32_t r = start; r < firstPartEnd; ++r, ++k)
        writePair(trail->GetSegmentAt(static_cast<uint16_t>(r)),
                  wrapping ? static_cast<float>(r) / static_cast<float>(capacity) : static_cast<float>(k) / liveCount,
                  true);
    if (start + live > capacity)
    {
        // The texture runs up to 1 at the end of the ring and restarts at 0 on a
        // coincident pair, unless the strip breaks there anyway.
        if (wrapping && trail->GetSegmentAt(static_cast<uint16_t>(capacity - 1)).iBreak != 1)
            writePair(trail->GetSegmentAt(0), 1.0f, false);
        for (uint32_t r = 0; r < start + live - capacity; ++r, ++k)
            writePair(trail->GetSegmentAt(static_cast<uint16_t>(r)),
                      wrapping ? static_cast<float>(r) / static_cast<float>(capacity)
                               : static_cast<float>(k) / liveCount,
                      true);
    }
    UnlockStreamingBatch(kStreamingTrails, written);
    // Two vertices make no triangle, so a single segment draws nothing.
    if (written <= 2)
        return true;
    oInputDatas.iPrimitiveType = kTriangleStrip;
    StreamingBuffer& slot = oInternalDatas.aStreamingBuffers[kStreamingTrails];
    // The buffer's cursors are narrowed to one strip at a time. With 10 vertices and a break at 6,
    // the first draw covers 0 to 5 and the last 6 to 9. The cursor for the next free vertex ends
    // past everything written, even when the last piece has fewer than three vertices and is not
    // drawn.
    const uint32_t batchStart = slot.aCursor[kBatchStart];
    uint32_t from = 0;
    for (uint32_t i = 0; i < breakCount; ++i)
    {
        slot.aCursor[kBatchStart] = batchStart + from;
        slot.aCursor[kNextFree] = batchStart + breaks[i];
        DrawPrimitives();
        from = breaks[i];
    }
    slot.aCursor[kBatchStart] = batchStart + from;
    slot.aCursor[kNextFree] = batchStart + written;
    if (written - from >= 3)
        DrawPrimitives();
    return true;
}

// The flag is raised only at the end, after a successful setup. Grass writes depth and relies on
// the alpha test to cut out its shape; the test's reference value is set by each draw.
bool GFXDevice::DrawGrassBegin()
{
    if (!SetupEffectsBracket(kStreamingGrass, "grass"))
        return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetDepthWrite(true);
    context->SetAlphaTest(true);
    context->SetShading(GFXDeviceContext::kShadeFlat);
    if (oCaps.bTextureEnvCombine)
    {
        context->SetStageColorOp(0, GFXDeviceContext::kOpModulate, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrimaryColor, 0);
        context->SetStageAlphaOp(0, GFXDeviceContext::kOpModulate, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrimaryColor, 0);
    }
    ClearStagesFrom(context, 1, oCaps.iTextureUnits);
    SetupStageZero(context, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kMinLinearMipmapNearest);
    bInGrass = true;
    return true;
}

bool GFXDevice::DrawGrassEnd()
{
    return EndEffectsBracket(*this, bInGrass);
}

// Places one upright quad per anchor, in as many batches as the buffer requires, and sways the
// tops when there is wind. The sway is computed here or by a vertex program, depending on the
// device's vertex program switch. Grass has no opacity argument: the anchor's alpha is written
// unchanged.
bool GFXDevice::DrawGrass(const GFXEntityAnchor* anchors, uint32_t count, GFXTexture* texture,
                          float alphaReference, float windAmplitude, float windSpeed, uint8_t filtering)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!anchors || count == 0 || !bInGrass || !context)
        return true;
    BindStageZero(context, texture);
    context->SetAlphaFunc(GFXDeviceContext::kCompareGreater, alphaReference);
    // Minifying and magnifying filters by filtering value. A value of 5 or more leaves the sampler
    // as it is, which is the Begin setting or that of an earlier draw.
    static constexpr uint32_t kFilters[5][2] = {
        {GFXDeviceContext::kMinNearestMipmapNearest, GFXDeviceContext::kMagNearest},
        {GFXDeviceContext::kMinLinearMipmapNearest, GFXDeviceContext::kMagLinear},
        {GFXDeviceContext::kMinLinearMipmapLinear, GFXDeviceContext::kMagLinear},
        {GFXDeviceContext::kMinNearest, GFXDeviceContext::kMagNearest},
        {GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear}};
    if (filtering < 5)
        context->SetStageFilter(0, kFilters[filtering][0], kFilters[filtering][1], 1);

    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingGrass].pBuffer;
    const uint32_t perQuad = oCaps.bQuads ? 4 : 6;
    // Anchors beyond one buffer go to further batches: with 4096 vertices and four per quad, 2500
    // anchors are drawn as 1024, 1024 and 452.
    const uint32_t batchLimit = buffer->GetVertexCount() / perQuad;
    const float time = windSpeed * fSceneTime;
    const bool wind = windAmplitude > 0.0f;
    // The two ways exclude each other; with both active the tops would be moved twice.
    const bool gpuWind = wind && oInputDatas.bUseVertexPrograms;
    const bool cpuWind = wind && !gpuWind;
    const uint32_t stride = buffer->GetStride();
    const uint32_t positionOffset = buffer->GetPositionOffset();
    const uint32_t colorOffset = buffer->GetColorOffset();
    // A unit quad standing on y = 0 and centred on x, so the anchor's transform places its foot at
    // the anchor and sets its size and direction.
    static const Vector3 kCorners[4] = {
        Vector3(-0.5f, 0.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f), Vector3(0.5f, 1.0f, 0.0f), Vector3(-0.5f, 1.0f, 0.0f)};
    static constexpr uint32_t kOrder[6] = {0, 1, 2, 3, 0, 2};

    for (uint32_t done = 0; done < count;)
    {
        const uint32_t batch = std::min(count - done, batchLimit);
        const GFXEntityAnchor* run = anchors + done;
        // Advanced before the lock, so that a failed lock skips this batch and the loop still
        // comes to an end.
        done += batch;
        uint8_t* vertex = LockStreamingBatch(kStreamingGrass, batch * perQuad, true);
        if (!vertex)
            continue;
        for (uint32_t i = 0; i < batch; ++i)
        {
            Vector3 corners[4];
            for (int c = 0; c < 4; ++c)
                corners[c] = run[i].mTransform.TransformVector34(kCorners[c]);
            // Only the top corners move, which keeps the foot on the ground. The phase comes from
            // each corner's transformed x and z, so neighbouring tufts sway differently. With an
            // amplitude of 0.2, a cosine of 1 and a sine of 1, the corner shifts by 0.2 on all
            // three axes.
            if (cpuWind)
            {
                Vector3& topRight = corners[2];
                Vector3& topLeft = corners[3];
                const float d2 = windAmplitude * cosf(time + topRight.x) * sinf(time + topRight.z);
                const float d3 = windAmplitude * sinf(time + topLeft.x) * cosf(time + topLeft.z);
                topRight = Vector3(topRight.x + d2, topRight.y + d2, topRight.z + d2);
                topLeft = Vector3(topLeft.x + d3, topLeft.y + d3, topLeft.z + d3);
            }
            const uint32_t rgba = run[i].oColor.GetRGBA();
            for (uint32_t k = 0; k < perQuad; ++k, vertex += stride)
            {
                const Vector3& corner = corners[kOrder[k]];
                const float position[3] = {corner.x, corner.y, corner.z};
                std::memcpy(vertex + positionOffset, position, sizeof(position));
                WriteColor(vertex + colorOffset, rgba, static_cast<uint8_t>(rgba & 0xFF));
            }
        }
        UnlockStreamingBatch(kStreamingGrass, batch * perQuad);
        // Stays 0 without GPU wind or when the program cannot be made; the batch is then drawn
        // with no vertex program and, in the second case, without sway.
        uint32_t program = 0;
        if (gpuWind && CreateSpecialVertexProgram(0))
        {
            const VertexProgram* wave = oInternalDatas.oSpecialVertexPrograms.Get(0);
            program = wave ? wave->iHandle : 0;
            // The wind and the Taylor coefficients of sine and cosine the program uses.
            const float windLocal[4] = {time, windAmplitude, 0.0f, 1.0f};
            // The sine factors are 1, -1/6, 1/120 and -1/5040, for the powers 1, 3, 5 and 7. The
            // cosine ones start at -1/2 for the square, so its constant term of 1 is not among
            // them.
            const float sinLocal[4] = {1.0f, -0.16666667f, 0.0083333002f, -0.00019840999f};
            const float cosLocal[4] = {-0.5f, 0.041666664f, -0.0013888889f, 0.000024801588f};
            context->SetVertexProgramLocal(0, windLocal, 0);
            context->SetVertexProgramLocal(1, sinLocal, 0);
            context->SetVertexProgramLocal(2, cosLocal, 0);
        }
        context->SetVertexProgram(program);
        oInputDatas.iPrimitiveType = perQuad == 4 ? kQuadList : kTriangleList;
        DrawPrimitives();
    }
    return true;
}

// Has its own setup, since lines need neither texture nor alpha test: all texture stages are
// cleared, from 0 on, and the vertex colour alone is drawn. Line width and culling direction are
// set before the render state is built from them.
bool GFXDevice::DrawCurveBegin()
{
    if (!RequireStreamingBuffer(kStreamingCurves, "curve"))
        return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingCurves].pBuffer;
    bInCurves = true;
    oDrawState.bInvertedCulling = false;
    SetLineWidth(1.0f);
    SetIndexSource(nullptr);
    SetVertexSource(buffer);
    SetColorSource(buffer);
    SetTangentSource(nullptr);
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();
    ClearStagesFrom(context, 0, oCaps.iTextureUnits);
    context->SetDepthTest(true);
    context->SetLighting(false);
    context->SetBlending(true);
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);
    context->SetCulling(false);
    context->SetFog(false);
    return true;
}

// Lowers only the flag; the curve buffer remains the vertex and colour source until a caller sets
// another.
bool GFXDevice::DrawCurveEnd()
{
    bInCurves = false;
    return true;
}

// Samples the curve into a line strip, with the colour running from the start colour towards the
// end colour. Fewer than two points, or two end colours that are both fully transparent, draw
// nothing.
bool GFXDevice::DrawCurve(const GFXCurve& curve, bool additive, float alphaFactor)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const Curve3& path = curve.GetCurve();
    const uint32_t points = path.GetPointCount();
    const uint32_t startColor = curve.GetStartColor().GetRGBA();
    const uint32_t endColor = curve.GetEndColor().GetRGBA();
    if (!bInCurves || !context || points < 2 || (startColor & 0xFF) + (endColor & 0xFF) == 0)
        return true;
    SetupRS_Matrices();
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha,
                          additive ? GFXDeviceContext::kBlendOne : GFXDeviceContext::kBlendOneMinusSrcAlpha);
    context->ApplyChanges();

    // A polyline uses its points as they are. The other known types get four steps per interval
    // and one closing vertex: three points give 4 x 3 - 3 = 9. A type past the last known one
    // draws nothing.
    uint32_t n;
    const uint8_t type = path.GetType();
    if (type == Curve3::kCurveTypePolyLine)
        n = points;
    else if (type <= Curve3::kCurveTypeCatmullRom)
        n = 4 * points - 3;
    else
        return true;
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreamingCurves].pBuffer;
    // A curve longer than the buffer is drawn as far as the buffer reaches.
    const uint32_t drawn = std::min(n, buffer->GetVertexCount());
    uint8_t* vertex = LockStreamingBatch(kStreamingCurves, drawn, false);
    if (!vertex)
        return true;
    // Colours are kept as fractions with a fixed step per vertex: a channel from 100 to 200 over
    // 10 vertices grows by 10 each time, so vertex 3 has about 130.
    float start[4], delta[4];
    for (int c = 0; c < 4; ++c)
    {
        start[c] = static_cast<float>(Channel(startColor, c)) / 255.0f;
        delta[c] = (static_cast<float>(Channel(endColor, c)) / 255.0f - start[c]) / static_cast<float>(n);
    }
    const uint32_t stride = buffer->GetStride();
    for (uint32_t i = 0; i < drawn; ++i, vertex += stride)
    {
        const Vector3 point = type == Curve3::kCurveTypePolyLine
                                  ? path.GetPointAt(i)
                                  : path.Evaluate(static_cast<float>(i) / static_cast<float>(n));
        const float position[3] = {point.x, point.y, point.z};
        std::memcpy(vertex + buffer->GetPositionOffset(), position, sizeof(position));
        uint8_t* color = vertex + buffer->GetColorOffset();
        const float fi = static_cast<float>(i);
        for (int c = 0; c < 3; ++c)
            color[c] = ScaleByte((start[c] + delta[c] * fi) * 255.0f);
        // The factor scales the change in alpha and not the starting alpha: at 0 the curve keeps
        // its start alpha throughout, and at 0.5 a step of -0.1 gives 0.8 at vertex 4 when the
        // start is 1.
        color[3] = ScaleByte((start[3] + delta[3] * fi * alphaFactor) * 255.0f);
    }
    UnlockStreamingBatch(kStreamingCurves, drawn);
    oInputDatas.iPrimitiveType = kLineStrip;
    DrawPrimitives();
    return true;
}

} // namespace Quarrion::EngineCore
