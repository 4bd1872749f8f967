/*
 * Draws flat shapes through the device: lines, rectangles, ellipses, rounded rectangles and a
 * colour wash over the viewport. Draw2DBegin prepares the state and sets bIn2D; the shape methods
 * return without drawing while that flag is clear, and Draw2DEnd clears it. A shape sets its
 * matrices, then its texture, blending, programs and colour, and builds x, y, u, v vertices on the
 * stack. Draw2DBatch copies those into a streaming buffer shared by the shapes, appending behind
 * earlier batches until the buffer wraps. Red, green and blue count double on the way to the
 * screen, so a caller passes half the brightness it wants.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

// The 2D layer of the device: the bracket that puts the current context into a flat,
// unlit, depthless state over the viewport's square space, and the shapes drawn in it.
namespace Quarrion::EngineCore
{

namespace
{

using namespace GFXBatching;

constexpr int kLogRendering = 2;
constexpr float kPi = 3.14159265358979f;

// Such textures take coordinates in texels instead of 0 to 1. A null texture gives false, so
// callers can pass the texture of an untextured shape unchecked.
bool IsRectangleTexture(const GFXTexture* texture)
{
    return texture && !texture->IsPowerOfTwo();
}

// The rounded rectangle's sine: a parabola through 0, pi/2 and pi, refined once; x in
// any range (wrapped into (-pi, pi] first).
float FastSin(float x)
{
    // The parabola only matches the sine within one period, so the wrap has to come before it.
    while (x > kPi)
        x -= 2.0f * kPi;
    while (x <= -kPi)
        x += 2.0f * kPi;
    // At pi/2 the terms are 2 and 1, so s is 1 and the refinement leaves it alone. At pi/6 s is
    // about 0.5556, and the next line brings it to 0.5.
    float s = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return 0.225f * (s * std::fabs(s) - s) + s;
}

float FastCos(float x)
{
    return FastSin(x + kPi / 2.0f);
}

// The texture window of a shape's mapping, in texels for a rectangle texture.
struct TextureWindow
{
    // MakeWindow fills these by position, so their order matters. Bottom belongs to the shape's
    // first.y and top to its second.y.
    float fLeft, fRight, fBottom, fTop;
};

// Crops are fractions of the shape, so the window shrinks with the geometry and the image is cut,
// not squeezed. With offsetU 0.1, scaleU 2 and both side crops 0.25, the window runs from 0.6 to
// 1.6, or from 60 to 160 on a rectangle texture 100 texels wide.
TextureWindow MakeWindow(const GFXTexture* texture, float cropLeft, float cropRight, float cropTop,
                         float cropBottom, float offsetU, float offsetV, float scaleU, float scaleV)
{
    TextureWindow window{offsetU + scaleU * cropLeft, offsetU + scaleU * (1.0f - cropRight),
                         offsetV + scaleV * cropBottom, offsetV + scaleV * (1.0f - cropTop)};
    if (IsRectangleTexture(texture))
    {
        window.fLeft *= texture->GetWidth();
        window.fRight *= texture->GetWidth();
        window.fBottom *= texture->GetHeight();
        window.fTop *= texture->GetHeight();
    }
    return window;
}

// Low bound when at or below it, else high bound when above it.
float ClampInto(float value, float low, float high)
{
    if (value <= low)
        return low;
    if (value > high)
        return high;
    return value;
}

} // namespace

// Logs a warning and returns false unless both the buffer and a current context exist; Draw2DBegin
// relies on it before it uses its context pointer.
bool GFXDevice::RequireStreamingBuffer(StreamingBufferKind kind, const char* what) const
{
    if (oInternalDatas.aStreamingBuffers[kind].pBuffer && GFXDeviceContext::GetCurrent())
        return true;
    Log::WarningF(kLogRendering, "Cannot draw %s: the device has no %s buffer or no current context", what, what);
    return false;
}

// Reserves room for count vertices and returns the write pointer, or null if the buffer is
// missing, count is zero or larger than the whole buffer, or the lock fails. The cursor does not
// move on failure. Each successful call must be paired with UnlockStreamingBatch.
uint8_t* GFXDevice::LockStreamingBatch(StreamingBufferKind kind, uint32_t count, bool appendOption)
{
    StreamingBuffer& slot = oInternalDatas.aStreamingBuffers[kind];
    GFXVertexBuffer* buffer = slot.pBuffer;
    if (!buffer || count == 0 || count > buffer->GetVertexCount())
        return nullptr;
    // A batch that would end exactly at the capacity restarts at 0 as well.
    const bool fits = slot.aCursor[kNextFree] + count < buffer->GetVertexCount();
    // With a capacity of 1024, 4 vertices at cursor 1019 end at 1023 and are appended; at cursor
    // 1020 they would end at 1024, so they go to 0.
    const uint32_t start = fits ? slot.aCursor[kNextFree] : 0;
    // When appending, NoOverwrite promises that vertices of earlier batches stay untouched. A
    // restart at 0 cannot promise that, so it discards the old contents instead.
    uint8_t option = GFXVertexBuffer::kLockOptionNone;
    if (appendOption)
        option = fits ? GFXVertexBuffer::kLockOptionNoOverwrite : GFXVertexBuffer::kLockOptionDiscard;
    if (!buffer->Lock(GFXVertexBuffer::kLockModeWrite, start, count, option))
        return nullptr;
    // Stored only once the lock has succeeded, because UnlockStreamingBatch computes the next free
    // vertex from it.
    slot.aCursor[kBatchStart] = start;
    return buffer->GetLockedData();
}

// Call only after a successful lock, as the buffer is not checked here. Passing fewer vertices
// than were locked hands the unused tail to the next batch.
void GFXDevice::UnlockStreamingBatch(StreamingBufferKind kind, uint32_t written)
{
    StreamingBuffer& slot = oInternalDatas.aStreamingBuffers[kind];
    slot.pBuffer->Unlock();
    slot.aCursor[kNextFree] = slot.aCursor[kBatchStart] + written;
}

// Needs a current context. The colour goes to three places because the paths read different ones:
// the combiner stage set up in Draw2DBegin takes its constant from the texture environment colour,
// while plain fixed function with lighting off uses the current colour.
void GFXDevice::Set2DColor(GFXColor color)
{
    // Red, green and blue count double. Without combiners or fragment programs the
    // fixed-function path has no way to scale them, so they are doubled here.
    if (oCaps.bFixedFunction && !oCaps.bTextureEnvCombine && !oCaps.bARBFragmentProgram)
    {
        uint32_t rgba = color.GetRGBA();
        // Alpha sits in the low byte and is carried over undoubled; the loop handles the three
        // colour bytes above it.
        uint32_t doubled = rgba & 0xFF;
        for (int shift = 8; shift < 32; shift += 8)
        {
            const uint32_t channel = (rgba >> shift) & 0xFF;
            // Saturates so that a channel cannot spill into its neighbour: 100 becomes 200, while
            // 128 and above become 255.
            doubled |= (channel >= 128 ? 255u : channel * 2) << shift;
        }
        color = GFXColor(doubled);
    }
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetColor(color);
    context->SetMaterialEmission(color);
    context->SetTextureEnvColor(color);
}

// Opens the 2D bracket. A false return leaves bIn2D as it was, so after a failed first call the
// shape methods draw nothing.
bool GFXDevice::Draw2DBegin()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!RequireStreamingBuffer(kStreaming2D, "2D") || !oInternalDatas.p2DQuadBuffer ||
        !oInternalDatas.pDummyTexture)
    {
        // Without a context RequireStreamingBuffer has already logged the reason, so this second
        // message is kept for the case where one exists.
        if (context)
            Log::Warning(kLogRendering, "Cannot draw 2D: the device has no 2D quad or dummy texture");
        return false;
    }
    context->Reset();
    RemoveAllLights();

    oInputDatas.mViewMatrix.SetIdentity();
    oInputDatas.mProjMatrix.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
    float turn = 0.0f;
    // Only 90, 180 and -90 turn the projection; any other value leaves it as built. The turn is
    // applied here once, so shapes keep using unrotated coordinates.
    switch (oInputDatas.iViewportRotation)
    {
    case 90:
        turn = kPi / 2.0f;
        break;
    case 180:
        turn = kPi;
        break;
    case -90:
        turn = -kPi / 2.0f;
        break;
    default:
        break;
    }
    if (turn != 0.0f)
    {
        Quaternion rotation;
        rotation.SetAngles(0.0f, 0.0f, turn);
        oInputDatas.mProjMatrix.Rotate(rotation);
    }

    SetIndexSource(nullptr);
    // The shapes assume this buffer is the bound source. Code that switches to another one inside
    // the bracket has to bind it again, as Draw2DRectangle does for its static quad.
    SetVertexSource(oInternalDatas.aStreamingBuffers[kStreaming2D].pBuffer);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();

    context->SetPolygonMode(GFXDeviceContext::kFillSolid);
    context->SetShading(GFXDeviceContext::kShadeSmooth);
    // Together with the greater-than-zero comparison this drops pixels whose alpha is zero.
    context->SetAlphaTest(true);
    context->SetAlphaFunc(GFXDeviceContext::kCompareGreater, 0.0f);
    context->SetColorWrite(true);
    // With neither depth test nor depth write, shapes cover each other purely in call order.
    context->SetDepthTest(false);
    context->SetDepthWrite(false);
    context->SetLighting(false);
    context->SetBlending(true);
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);
    context->SetCulling(false);
    context->SetFog(false);
    context->SetColorMaterial(false);
    context->SetNormalize(false);
    context->SetPolygonOffsetEnabled(false);
    context->SetLineSmooth(true);

    if (!oCaps.bFixedFunction)
    {
        if (!CreateSpecialVertexProgram(5) || !CreateSpecialFragmentProgram(42))
            return false;
    }
    else if (oCaps.bTextureEnvCombine)
    {
        // This stage does the doubling on combiner hardware: a white texel with a constant of 0.25
        // gives 0.5. Alpha uses the plain modulate below and is not doubled.
        context->SetStageColorOp(0, GFXDeviceContext::kOpModulate2X, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgConstant, 0);
        context->SetStageAlphaOp(0, GFXDeviceContext::kOpModulate, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgConstant, 0);
        ClearStagesFrom(context, 1, oCaps.iTextureUnits);
    }
    static const float kNoPlanes[16] = {};
    // Starting values for wrap and filter. Setup2DShapeState replaces them for each shape, whereas
    // Draw2DLine sets neither and runs with whatever is current.
    context->SetStageWrap(0, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
    context->SetStageFilter(0, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
    context->SetStageTexMatrix(0, false, Matrix44());
    context->SetStageTexGen(0, GFXDeviceContext::kTexGenNone, kNoPlanes);
    // Set last, after the steps that can fail.
    bIn2D = true;
    return true;
}

// Closes the bracket and returns true in every case. Only the line smoothing call needs a context,
// so only that one is guarded.
bool GFXDevice::Draw2DEnd()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
        context->SetLineSmooth(false);
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bIn2D = false;
    return true;
}

// Builds the rotation for a shape spanning first to second; the angle is in radians. Below 1e-6
// the matrix stays identity, as the vertices are already in viewport space.
bool GFXDevice::Setup2DModelMatrix(const Vector2& first, const Vector2& second, float angle)
{
    Matrix44 model;
    if (std::fabs(angle) >= 1e-6f)
    {
        // Turn about the centre in pixel-proportional space: x is divided by the aspect
        // ratio before the rotation and multiplied by it after.
        const float aspect = oInputDatas.fViewportAspectRatio;
        const float cx = (first.x + second.x) * 0.5f;
        const float cy = (first.y + second.y) * 0.5f;
        Quaternion rotation;
        rotation.SetAngles(0.0f, 0.0f, angle);
        Matrix44 turn;
        turn.Rotate(rotation);
        Matrix44 toCentre, squeeze, stretch, fromCentre;
        toCentre.m[12] = -cx;
        toCentre.m[13] = -cy;
        squeeze.m[0] = 1.0f / aspect;
        stretch.m[0] = aspect;
        fromCentre.m[12] = cx;
        fromCentre.m[13] = cy;
        // The rightmost factor acts first. With aspect 0.5 and the centre at the origin, a point
        // at x = 0.5 is squeezed to 1, turned a quarter onto the y axis at distance 1, and the
        // stretch then leaves it there. Without the squeeze the shape would shear as it turns.
        model = fromCentre * stretch * turn * squeeze * toCentre;
    }
    return SetModelMatrix(&model, nullptr);
}

// Fixed function needs no program and succeeds at once. Otherwise the fragment program must match
// the texture, 43 for texel coordinates and 42 for the rest, so the choice is made again for each
// draw.
bool GFXDevice::Select2DPrograms(const GFXTexture* texture)
{
    if (oCaps.bFixedFunction)
        return true;
    if (!SetupSpecialLinkedProgram(5, IsRectangleTexture(texture) ? 43 : 42))
        return false;
    // Program 5's texture coordinate offset and scale: the coordinates as written.
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->SetVertexProgramLocal(0, kZero, 0);
    context->SetVertexProgramLocal(1, kOne, 0);
    return true;
}

// Shared by the filled and outlined shapes. On a false return the colour has not been set, and the
// callers give up without drawing.
bool GFXDevice::Setup2DShapeState(const GFXTexture* texture, bool fill, GFXColor color, uint8_t blendMode,
                                  uint8_t clampU, uint8_t clampV, uint8_t filtering)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // An untextured shape still samples a texture, so the dummy stands in for it and the same
    // stages and programs serve both cases.
    const GFXTexture* bound = texture ? texture : oInternalDatas.pDummyTexture;
    context->SetStageTexture(0, bound->GetHardwareHandle(), IsRectangleTexture(bound), false);
    context->SetStageWrap(0, clampU ? GFXDeviceContext::kWrapClampToEdge : GFXDeviceContext::kWrapRepeat,
                          clampV ? GFXDeviceContext::kWrapClampToEdge : GFXDeviceContext::kWrapRepeat);
    context->SetStageFilter(0, filtering ? GFXDeviceContext::kMinLinear : GFXDeviceContext::kMinNearest,
                            filtering ? GFXDeviceContext::kMagLinear : GFXDeviceContext::kMagNearest, 1);

    // Blending is skipped only if nothing can let the background through: mode 0, full colour
    // alpha and a texture format without blended alpha. Outlines never qualify, because smoothed
    // lines carry their edge coverage in alpha and need blending to show it.
    const bool opaque = blendMode == 0 && fill && (color.GetRGBA() & 0xFF) == 0xFF &&
                        (!texture || !GFXTexture::FormatBlendsAlpha(texture->GetFormat()));
    if (opaque)
    {
        context->SetBlending(false);
        context->SetAlphaTest(false);
    }
    else
    {
        context->SetBlending(true);
        context->SetAlphaTest(true);
        GFXDevice_Draw2D_SetupAlphaBlending(blendMode);
        if (oCaps.bTextureEnvCombine)
            Setup2DSecondStage(context, oInternalDatas.pDummyTexture, blendMode);
    }
    if (!Select2DPrograms(texture))
        return false;
    Set2DColor(color);
    return true;
}

// Uploads vertices given as x, y, u, v and draws them as one primitive batch. If the lock fails,
// the shape is dropped and the result is still true. The matrices and shape state must be set
// beforehand.
bool GFXDevice::Draw2DBatch(uint32_t primitiveType, uint32_t vertexCount, const float (*vertices)[4])
{
    uint8_t* data = LockStreamingBatch(kStreaming2D, vertexCount, true);
    if (!data)
        return true;
    const GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreaming2D].pBuffer;
    const uint32_t stride = buffer->GetStride();
    // Offsets and stride come from the buffer, so its layout can change without touching the
    // shapes. Position is written as three floats with z at 0, and texture coordinate 0 as two.
    for (uint32_t i = 0; i < vertexCount; ++i, data += stride)
    {
        const float position[3] = {vertices[i][0], vertices[i][1], 0.0f};
        std::memcpy(data + buffer->GetPositionOffset(), position, sizeof(position));
        std::memcpy(data + buffer->GetTexCoord0Offset(), vertices[i] + 2, 2 * sizeof(float));
    }
    // The buffer has to be unlocked before the draw call reads from it.
    UnlockStreamingBatch(kStreaming2D, vertexCount);
    oInputDatas.iPrimitiveType = primitiveType;
    DrawPrimitives();
    return true;
}

// Outside the bracket this returns true and draws nothing. Both ends use texture coordinate 0, 0,
// so the line takes a single spot of the dummy texture and its look comes from the colour.
bool GFXDevice::Draw2DLine(const Vector2& first, const Vector2& second, GFXColor color, uint8_t blendMode)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!bIn2D || !context)
        return true;
    const Matrix44 identity;
    SetModelMatrix(&identity, &identity);
    SetupRS_Matrices();
    const GFXTexture* white = oInternalDatas.pDummyTexture;
    context->SetStageTexture(0, white->GetHardwareHandle(), IsRectangleTexture(white), false);
    context->SetBlending(true);
    context->SetAlphaTest(true);
    GFXDevice_Draw2D_SetupAlphaBlending(blendMode);
    // The line selects the 2D programs itself rather than run with the previous draw's.
    if (!Select2DPrograms(nullptr))
        return false;
    Set2DColor(color);
    const float vertices[2][4] = {{first.x, first.y, 0.0f, 0.0f}, {second.x, second.y, 0.0f, 0.0f}};
    return Draw2DBatch(kLineList, 2, vertices);
}

bool GFXDevice::Draw2DRectangle(const Vector2& first, const Vector2& second, float angle, bool fill, GFXColor color,
                                uint8_t blendMode, const GFXTexture* texture, float cropLeft, float cropRight,
                                float cropTop, float cropBottom, float offsetU, float offsetV, float scaleU,
                                float scaleV, uint8_t clampU, uint8_t clampV, uint8_t filtering)
{
    if (!bIn2D || !GFXDeviceContext::GetCurrent())
        return true;
    const float w = second.x - first.x;
    const float h = second.y - first.y;
    // Each of these would change the quad's stored positions or coordinates. A rectangle texture
    // is excluded too, since it needs coordinates in texels.
    const bool neutral = std::fabs(angle) < 1e-6f && std::fabs(cropLeft) < 1e-6f && std::fabs(cropRight) < 1e-6f &&
                         std::fabs(cropTop) < 1e-6f && std::fabs(cropBottom) < 1e-6f &&
                         std::fabs(offsetU) < 1e-6f && std::fabs(offsetV) < 1e-6f &&
                         std::fabs(scaleU - 1.0f) < 1e-6f && std::fabs(scaleV - 1.0f) < 1e-6f &&
                         !IsRectangleTexture(texture);
    if (neutral)
    {
        // The static unit square, placed by the model matrix: no vertex upload.
        const Matrix44 identity;
        SetModelMatrix(&identity, &identity);
        if (!Setup2DShapeState(texture, fill, color, blendMode, clampU, clampV, filtering))
            return false;
        // Switched only after Setup2DShapeState has succeeded, so its early return leaves the
        // streaming buffer bound.
        SetVertexSource(oInternalDatas.p2DQuadBuffer);
        SetupVPU_Streams();
        // Maps the unit square's corner 0, 0 to first and 1, 1 to second. From -0.5, -0.25 to 0.5,
        // 0.25 the scale is 1 by 0.5 and the translation is first.
        Matrix44 place;
        place.m[0] = w;
        place.m[5] = h;
        place.m[12] = first.x;
        place.m[13] = first.y;
        SetModelMatrix(&place, nullptr);
        SetupRS_Matrices();
        // The quad buffer closes the square with its first corner again: an outline
        // draws all five, a fill's fan ends on a triangle of no area.
        oInputDatas.iPrimitiveType = fill ? kTriangleFan : kLineStrip;
        DrawPrimitives();
        SetVertexSource(oInternalDatas.aStreamingBuffers[kStreaming2D].pBuffer);
        SetupVPU_Streams();
        return true;
    }
    // Receives the uncropped corners, so cropping does not move the point the rectangle turns
    // about.
    Setup2DModelMatrix(first, second, angle);
    SetupRS_Matrices();
    if (!Setup2DShapeState(texture, fill, color, blendMode, clampU, clampV, filtering))
        return false;
    // A crop of 0.25 on a rectangle from -1 to 1 moves its left edge to -0.5; MakeWindow cuts the
    // texture by the same fraction.
    const float left = first.x + cropLeft * w;
    const float right = second.x - cropRight * w;
    const float bottom = first.y + cropBottom * h;
    const float top = second.y - cropTop * h;
    const TextureWindow uv =
        MakeWindow(texture, cropLeft, cropRight, cropTop, cropBottom, offsetU, offsetV, scaleU, scaleV);
    const float vertices[5][4] = {{left, bottom, uv.fLeft, uv.fBottom},
                                  {right, bottom, uv.fRight, uv.fBottom},
                                  {right, top, uv.fRight, uv.fTop},
                                  {left, top, uv.fLeft, uv.fTop},
                                  {left, bottom, uv.fLeft, uv.fBottom}};
    // A fan closes itself and takes the first four vertices; a line strip needs the fifth to
    // return to its start.
    return Draw2DBatch(fill ? kTriangleFan : kLineStrip, fill ? 4 : 5, vertices);
}

// Draws the ellipse inscribed in first to second as 32 segments. The crop arguments are accepted
// but have no effect.
bool GFXDevice::Draw2DEllipsoid(const Vector2& first, const Vector2& second, float angle, bool fill, GFXColor color,
                                uint8_t blendMode, const GFXTexture* texture, float /*cropLeft*/,
                                float /*cropRight*/, float /*cropTop*/, float /*cropBottom*/, float offsetU,
                                float offsetV, float scaleU, float scaleV, uint8_t clampU, uint8_t clampV,
                                uint8_t filtering)
{
    if (!bIn2D || !GFXDeviceContext::GetCurrent())
        return true;
    Setup2DModelMatrix(first, second, angle);
    SetupRS_Matrices();
    if (!Setup2DShapeState(texture, fill, color, blendMode, clampU, clampV, filtering))
        return false;
    const float cx = (first.x + second.x) * 0.5f;
    const float cy = (first.y + second.y) * 0.5f;
    const float rx = (second.x - first.x) * 0.5f;
    const float ry = (second.y - first.y) * 0.5f;
    const float texelsU = IsRectangleTexture(texture) ? texture->GetWidth() : 1.0f;
    const float texelsV = IsRectangleTexture(texture) ? texture->GetHeight() : 1.0f;
    // Exactly full in both cases: a fill holds the centre and 33 rim points, an outline 33 rim
    // points and the closing copy. More segments need a larger array.
    float vertices[34][4];
    uint32_t n = 0;
    if (fill)
    {
        const float centre[4] = {cx, cy, (offsetU + 0.5f * scaleU) * texelsU, (offsetV + 0.5f * scaleV) * texelsV};
        std::memcpy(vertices[n++], centre, sizeof(centre));
    }
    for (int i = 0; i <= 32; ++i)
    {
        // The step is 2 pi / 32, so i = 8 gives the top point, cx, cy + ry, and i = 32 comes back
        // to the start, which closes the fan.
        const float theta = static_cast<float>(i) * 0.19634955f;
        const float c = cosf(theta);
        const float s = sinf(theta);
        const float rim[4] = {cx + rx * c, cy + ry * s, (offsetU + scaleU * (0.5f + 0.5f * c)) * texelsU,
                              (offsetV + scaleV * (0.5f + 0.5f * s)) * texelsV};
        std::memcpy(vertices[n++], rim, sizeof(rim));
    }
    if (!fill)
        std::memcpy(vertices[n++], vertices[0], sizeof(vertices[0]));
    return Draw2DBatch(fill ? kTriangleFan : kLineStrip, n, vertices);
}

bool GFXDevice::Draw2DRoundRectangle(const Vector2& first, const Vector2& second, float angle, bool fill,
                                     GFXColor color, uint8_t blendMode, const GFXTexture* texture, float cropLeft,
                                     float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV,
                                     float scaleU, float scaleV, uint8_t clampU, uint8_t clampV, uint8_t filtering,
                                     float radius)
{
    if (!bIn2D || !GFXDeviceContext::GetCurrent())
        return true;
    const float x1 = first.x, y1 = first.y, x2 = second.x, y2 = second.y;
    const float w = x2 - x1;
    const float h = y2 - y1;
    // The texture coordinates below divide by w and h. This also skips rectangles whose second
    // corner lies left of or below the first.
    if (w < 1e-6f || h < 1e-6f)
        return true;
    Setup2DModelMatrix(first, second, angle);
    SetupRS_Matrices();
    if (!Setup2DShapeState(texture, fill, color, blendMode, clampU, clampV, filtering))
        return false;

    const float aspect = oInputDatas.fViewportAspectRatio;
    const float u = 0.5f * std::fmin(w * aspect, h);
    float rx, ry;
    // Both branches keep rx equal to ry times the aspect ratio, so corners look round in pixels:
    // ry 0.1 at aspect 0.5 gives rx 0.05. The limit u is applied to the radius along the shorter
    // side, and the other follows from it.
    if (w > h)
    {
        ry = std::fmin(u, radius);
        rx = ry * aspect;
    }
    else
    {
        rx = std::fmin(u, radius * aspect);
        ry = rx / aspect;
    }
    const float left = x1 + cropLeft * w;
    const float right = x2 - cropRight * w;
    const float bottom = y1 + cropBottom * h;
    const float top = y2 - cropTop * h;
    const TextureWindow uv =
        MakeWindow(texture, cropLeft, cropRight, cropTop, cropBottom, offsetU, offsetV, scaleU, scaleV);
    const float texelsU = IsRectangleTexture(texture) ? texture->GetWidth() : 1.0f;
    const float texelsV = IsRectangleTexture(texture) ? texture->GetHeight() : 1.0f;

    // Holds the fill's centre, four corners of nine points and the closing point, 38 in all; an
    // outline uses 37.
    float vertices[38][4];
    uint32_t n = 0;
    // Crops by clamping: a point outside the cropped area slides onto its edge, and its texture
    // coordinate is clamped to the matching edge. With x1 = -1, w = 2, cropLeft 0.25 and neutral
    // mapping, x = -1 becomes -0.5 and its u goes from 0 to 0.25.
    auto add = [&](float x, float y) {
        const float tu = (offsetU + scaleU * (x - x1) / w) * texelsU;
        const float tv = (offsetV + scaleV * (y - y1) / h) * texelsV;
        const float vertex[4] = {ClampInto(x, left, right), ClampInto(y, bottom, top),
                                 ClampInto(tu, uv.fLeft, uv.fRight), ClampInto(tv, uv.fBottom, uv.fTop)};
        std::memcpy(vertices[n++], vertex, sizeof(vertex));
    };
    if (fill)
        add((x1 + x2) * 0.5f, (y1 + y2) * 0.5f);
    // Top right corner, from x2, y2 - ry up to x2 - rx, y2. The corners run counter-clockwise, and
    // the step from one to the next forms the straight edge. With a radius of 0 each collapses to
    // a point, leaving a plain rectangle.
    for (int k = 0; k <= 8; ++k)
    {
        const float theta = static_cast<float>(k) * kPi / 16.0f;
        add(x2 - rx + rx * FastCos(theta), y2 - ry + ry * FastSin(theta));
    }
    // Sine and cosine trade places here and in the fourth corner, so that each arc begins on the
    // side where the previous one ended.
    for (int k = 0; k <= 8; ++k)
    {
        const float theta = static_cast<float>(k) * kPi / 16.0f;
        add(x1 + rx - rx * FastSin(theta), y2 - ry + ry * FastCos(theta));
    }
    for (int k = 0; k <= 8; ++k)
    {
        const float theta = static_cast<float>(k) * kPi / 16.0f;
        add(x1 + rx - rx * FastCos(theta), y1 + ry - ry * FastSin(theta));
    }
    for (int k = 0; k <= 8; ++k)
    {
        const float theta = static_cast<float>(k) * kPi / 16.0f;
        add(x2 - rx + rx * FastSin(theta), y1 + ry - ry * FastCos(theta));
    }
    // Repeats the first rim point to close the outline, or the last triangle of the fan.
    add(x2, y2 - ry);
    return Draw2DBatch(fill ? kTriangleFan : kLineStrip, n, vertices);
}

// Opens and closes its own bracket, so calling it inside an open one leaves bIn2D clear and later
// shapes undrawn. Returns true even if the bracket cannot be opened.
bool GFXDevice::BlendColor(GFXColor color, float factor)
{
    if (!Draw2DBegin())
        return true;
    // The factor is clamped to 0 to 1 and truncated, so 0.5 gives 127.
    uint32_t alpha = 0;
    if (factor >= 1.0f)
        alpha = 255;
    else if (factor > 0.0f)
        alpha = static_cast<uint32_t>(factor * 255.0f);
    const uint32_t rgba = color.GetRGBA();
    uint32_t halved = alpha;
    // Halves the colour to cancel the doubling: 200 is passed as 100 and shown as 200. An odd
    // channel loses one step, 255 becoming 127 and then 254.
    for (int shift = 8; shift < 32; shift += 8)
        halved |= (((rgba >> shift) & 0xFF) / 2) << shift;
    // Neutral mapping and no texture, so this takes the static quad path; at full alpha it also
    // draws with blending off.
    Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, GFXColor(halved), 0, nullptr, 0.0f,
                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
    Draw2DEnd();
    return true;
}

} // namespace Quarrion::EngineCore
