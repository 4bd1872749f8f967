/*
 * Draws post-processing effects by running a texture, or a pair of them, through a fragment
 * program onto the target. DrawSfxBegin must succeed first: it sets the matrices, the quad's
 * streams and a neutral render state that the effects rely on, and DrawSfxEnd releases the sources
 * again. In between, an effect binds its textures, selects programs by texture form, fills the
 * program locals and ends in FinishSfx, which sets blending and draws. An effect that cannot get
 * its inputs or programs returns false before drawing.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

// Full-screen effects: the unit quad drawn over the whole target with one special
// program pair per effect. Vertex program 5 passes the coordinates scaled by local 1
// (the texture's size for a rectangle texture); the blurs use programs 1 and 2 for
// their seven tap coordinates.
namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kQuadVertexProgram = 5;
constexpr uint32_t kBlurUVertexProgram = 1;
constexpr uint32_t kBlurVVertexProgram = 2;
constexpr uint32_t kColorFragmentProgram = 44;
// The weights add up to 1, so a grey pixel keeps its value: 0.5 in all three channels gives 0.5.
constexpr float kLuminanceWeights[3] = {0.299f, 0.587f, 0.114f};

// The fragment id of a one-texture effect: the 2D form is even, its rectangle twin odd.
uint32_t TwinID(uint32_t id2D, bool is2D)
{
    // For the monochrome effect, id 2 serves a 2D texture and id 3 a rectangle texture.
    return is2D ? id2D : id2D + 1;
}

// The fragment id of a two-texture effect: both 2D, first rectangle, second rectangle,
// both rectangle, as the programs are numbered (the second texture's form moves the id
// by two, the first's by one).
uint32_t PairID(uint32_t base, bool first2D, bool second2D)
{
    // With base 18 the four cases give 18 (both 2D), 19 (first rectangle), 20 (second rectangle)
    // and 21 (both rectangle), so each base needs four consecutive ids.
    return base + (first2D ? 0 : 1) + (second2D ? 0 : 2);
}

void SetFragmentLocal(GFXDeviceContext* context, uint32_t index, float x, float y, float z, float w)
{
    GFXBatching::SetProgramLocal(context, false, index, x, y, z, w);
}

void SetVertexLocal(GFXDeviceContext* context, uint32_t index, float x, float y, float z, float w)
{
    GFXBatching::SetProgramLocal(context, true, index, x, y, z, w);
}

float Width(const GFXTexture* texture)
{
    return static_cast<float>(texture->GetWidth());
}

float Height(const GFXTexture* texture)
{
    return static_cast<float>(texture->GetHeight());
}

// Vertex locals of the plain quad: no offset, coordinates scaled to texels for a
// rectangle texture.
void SetQuadScale(GFXDeviceContext* context, const GFXTexture* texture, bool is2D)
{
    SetVertexLocal(context, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    if (is2D)
        SetVertexLocal(context, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    else
        SetVertexLocal(context, 1, Width(texture), Height(texture), 1.0f, 1.0f);
}

void BindStage(GFXDeviceContext* context, uint32_t stage, const GFXTexture* texture, bool is2D)
{
    context->SetStageTexture(stage, texture->GetHardwareHandle(), !is2D, false);
}
} // namespace

// Prepares the device for a run of effects. When it returns false, neither the state nor
// bInPostEffects has been touched, and no effect should be drawn.
bool GFXDevice::DrawSfxBegin()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXVertexBuffer* quad = oInternalDatas.p2DQuadBuffer;
    if (!context || !quad)
    {
        Log::Warning(kLogCategoryRendering,
                     quad ? "No current context for the full-screen effects" : "No quad buffer for the full-screen effects");
        return false;
    }
    context->Reset();
    RemoveAllLights();

    Matrix44 identity;
    SetViewMatrix(&identity, &identity);
    Matrix44 projection;
    projection.CreateOrtho(Vector2{-1.0f, -1.0f}, Vector2{1.0f, 1.0f}, -1.0f, 1.0f);
    SetProjMatrix(&projection);
    // Scale by (2, 2, 0), then move by (-1, -1, 0): the unit square covers the target.
    Matrix44 model;
    // A corner at 0 lands on 2 * 0 - 1 = -1 and one at 1 on 2 * 1 - 1 = 1, which are the edges of
    // the projection above. The elements not set here rely on a new Matrix44 being the identity.
    model.m[0] = 2.0f;
    model.m[5] = 2.0f;
    model.m[10] = 0.0f;
    model.m[12] = -1.0f;
    model.m[13] = -1.0f;
    SetModelMatrix(&model, nullptr);

    // The quad has to be the sole vertex input before SetupVPU_Streams runs below, since that
    // method binds whatever sources are set at that moment. Without a colour source it also leaves
    // vertex colours off.
    SetIndexSource(nullptr);
    SetVertexSource(quad);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    oInputDatas.iPrimitiveType = 2;

    SetupViewport();
    SetupRS();
    SetupVPU_Streams();

    // Set after SetupRS and SetupVPU_Streams, so these values are the ones the effects start from.
    // Depth test and culling are off so that neither can reject the quad, and depth writes are off
    // so that the depth buffer keeps its contents.
    context->SetPolygonMode(GFXDeviceContext::kFillSolid);
    context->SetShading(GFXDeviceContext::kShadeSmooth);
    context->SetAlphaTest(false);
    context->SetColorWrite(true);
    context->SetDepthTest(false);
    context->SetDepthWrite(false);
    context->SetLighting(false);
    context->SetFog(false);
    context->SetColorMaterial(false);
    context->SetNormalize(false);
    context->SetPolygonOffsetEnabled(false);
    context->SetCulling(false);
    context->SetBlending(false);
    context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);

    // Limited both by the card's texture units and by the stages the context manages.
    const uint32_t stages = std::min<uint32_t>(oCaps.iTextureUnits, GFXDeviceContext::kStageCount);
    for (uint32_t stage = 0; stage < stages; ++stage)
    {
        context->SetStageTexture(stage, 0, false, false);
        // Clamping keeps taps beyond the border, such as those of the blurs, from fetching the
        // opposite side of the image.
        context->SetStageWrap(stage, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
        context->SetStageFilter(stage, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
        context->SetStageTexGen(stage, GFXDeviceContext::kTexGenNone, nullptr);
    }
    bInPostEffects = true;
    return true;
}

// Counterpart of DrawSfxBegin. The sources and the material are dropped before the cleanup, so the
// device does not hold on to the quad as its vertex source.
bool GFXDevice::DrawSfxEnd()
{
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bInPostEffects = false;
    return true;
}

// Translates a blend type into blend state. The factor merely decides whether replace and mix
// blend at all: from 1 upwards they overwrite the target. The strength itself has to arrive in the
// source alpha, which is why the effects also pass the factor to their programs. An unlisted type
// keeps the state set last.
void GFXDevice::SetupAlphaBlending(uint8_t blendType, float factor)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    switch (blendType)
    {
    case kSfxBlendReplace:
        context->SetBlending(factor < 1.0f);
        context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendZero);
        break;
    case kSfxBlendMix:
        context->SetBlending(factor < 1.0f);
        context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);
        break;
    case kSfxBlendModulate:
        context->SetBlending(true);
        // Source times 0 plus target times source colour: the plain product of the two.
        context->SetBlendFunc(GFXDeviceContext::kBlendZero, GFXDeviceContext::kBlendSrcColor);
        break;
    case kSfxBlendModulate2X:
        context->SetBlending(true);
        // Both terms are source times target, so their sum is twice the product. A source of 0.5
        // leaves the target unchanged, and brighter values lighten it.
        context->SetBlendFunc(GFXDeviceContext::kBlendDstColor, GFXDeviceContext::kBlendSrcColor);
        break;
    case kSfxBlendAdd:
        context->SetBlending(true);
        context->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOne);
        break;
    default:
        break;
    }
}

// The effects need both stages, so with either kind of program switched off this fails and the
// effect is not drawn.
bool GFXDevice::UseSfxPrograms(uint32_t vertexID, uint32_t fragmentID)
{
    if (!oInputDatas.bUseVertexPrograms || !oInputDatas.bUseFragmentPrograms)
        return false;
    return SetupSpecialLinkedProgram(vertexID, fragmentID);
}

// Common start of the one-texture effects: binds the texture to stage 0 and selects the program
// pair that fits its form. Null stands for a missing texture, a missing context or unavailable
// programs alike. Callers set their locals afterwards, when the programs are chosen.
GFXDeviceContext* GFXDevice::PrepareSfx(GFXTexture* texture, uint32_t vertexID, uint32_t fragment2D)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!texture || !context)
        return nullptr;
    const bool is2D = IsSfx2D(texture);
    BindStage(context, 0, texture, is2D);
    return UseSfxPrograms(vertexID, TwinID(fragment2D, is2D)) ? context : nullptr;
}

// The steps every textured effect shares once its programs and locals are set:
// blending, the quad as a triangle fan, and the second stage emptied again.
namespace
{
// The context is used unchecked here, so callers must have tested it before. The result is true in
// all cases; effects report failure before they get this far.
bool FinishSfx(uint8_t blendType, float factor, bool secondStage)
{
    GFXDevice::SetupAlphaBlending(blendType, factor);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Pending state has to reach the driver before the draw call, including the blending just
    // chosen.
    context->ApplyChanges();
    context->DrawPrimitive(GL_TRIANGLE_FAN, 0, 4);
    if (secondStage)
        context->SetStageTexture(1, 0, false, false);
    return true;
}
} // namespace

// Uses fragment program 0 or 1. The weights travel in xyz and the factor in w of a single local.
bool GFXDevice::DrawSfxLuminance(GFXTexture* texture, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = PrepareSfx(texture, kQuadVertexProgram, 0);
    if (!context)
        return false;
    SetQuadScale(context, texture, IsSfx2D(texture));
    SetFragmentLocal(context, 0, kLuminanceWeights[0], kLuminanceWeights[1], kLuminanceWeights[2], factor);
    return FinishSfx(blendType, factor, false);
}

// Like the luminance effect, but the caller's colour takes the place of the fixed weights, and the
// program is 2 or 3.
bool GFXDevice::DrawSfxMonochrome(GFXTexture* texture, uint8_t blendType, float factor, float red, float green,
                                  float blue)
{
    GFXDeviceContext* context = PrepareSfx(texture, kQuadVertexProgram, 2);
    if (!context)
        return false;
    SetQuadScale(context, texture, IsSfx2D(texture));
    SetFragmentLocal(context, 0, red, green, blue, factor);
    return FinishSfx(blendType, factor, false);
}

// The factor serves twice: as the contrast value in local 1 and in the choice of blending. A
// contrast of 1.5 therefore turns blending off for replace and mix, since it is not below 1.
bool GFXDevice::DrawSfxContrast(GFXTexture* texture, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = PrepareSfx(texture, kQuadVertexProgram, 4);
    if (!context)
        return false;
    SetQuadScale(context, texture, IsSfx2D(texture));
    SetFragmentLocal(context, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    SetFragmentLocal(context, 1, factor, factor, factor, factor);
    return FinishSfx(blendType, factor, false);
}

namespace
{
// The tap offsets of the blurs: texels for a rectangle texture, a share of the side
// for a 2D texture.
void SetBlurLocals(GFXDeviceContext* context, const GFXTexture* texture, bool is2D, float side, float factor)
{
    // For a 2D texture 512 texels wide the first offset is 0.75 / 512, about 0.0015; for a
    // rectangle texture it stays 0.75. A side of 0 leaves the scale at 1 instead of dividing by
    // zero.
    const float scale = is2D && side > 0.0f ? 1.0f / side : 1.0f;
    SetVertexLocal(context, 0, 0.75f * scale, 1.75f * scale, 2.75f * scale, 0.0f);
    if (is2D)
        SetVertexLocal(context, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    else
        SetVertexLocal(context, 1, Width(texture), Height(texture), 1.0f, 1.0f);
    // Weights for the centre and three pairs of taps: 0.3 + 2 * (0.2 + 0.1 + 0.05) = 1, so the
    // blur keeps the overall brightness.
    SetFragmentLocal(context, 0, 0.3f, 0.2f, 0.1f, 0.05f);
    SetFragmentLocal(context, 1, factor, factor, factor, factor);
}
} // namespace

// Blurs along the width only, so the offsets are scaled by the width. A blur in both directions
// also needs DrawSfxBlur3V, applied to the result of this one.
bool GFXDevice::DrawSfxBlur3U(GFXTexture* texture, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = PrepareSfx(texture, kBlurUVertexProgram, 6);
    if (!context)
        return false;
    SetBlurLocals(context, texture, IsSfx2D(texture), Width(texture), factor);
    return FinishSfx(blendType, factor, false);
}

// The vertical counterpart: vertex program 2, fragment program 8 or 9, and offsets scaled by the
// height.
bool GFXDevice::DrawSfxBlur3V(GFXTexture* texture, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = PrepareSfx(texture, kBlurVVertexProgram, 8);
    if (!context)
        return false;
    SetBlurLocals(context, texture, IsSfx2D(texture), Height(texture), factor);
    return FinishSfx(blendType, factor, false);
}

// Copies the texture to the target. It does not go through PrepareSfx, because that fails without
// programs, while a plain copy can still be done by the fixed pipeline.
bool GFXDevice::DrawSfxByPass(GFXTexture* texture, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!texture || !context)
        return false;
    const bool is2D = IsSfx2D(texture);
    BindStage(context, 0, texture, is2D);
    if (!oInputDatas.bUseVertexPrograms || !oInputDatas.bUseFragmentPrograms)
    {
        // The fixed pipeline: stage 0 replaces the colour by the texture.
        context->SetVertexProgram(0);
        context->SetFragmentProgram(0);
        context->SetStageColorOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
        // Alpha is taken from the texture too, so on this path the texture's own alpha drives the
        // blending, and the factor only decides whether replace and mix blend.
        context->SetStageAlphaOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                 GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
        return FinishSfx(blendType, factor, false);
    }
    if (!SetupSpecialLinkedProgram(kQuadVertexProgram, TwinID(14, is2D)))
        return false;
    SetQuadScale(context, texture, is2D);
    SetFragmentLocal(context, 0, 0.0f, 0.0f, 0.0f, factor);
    return FinishSfx(blendType, factor, false);
}

// Local 0 carries the threshold, the same for all three channels, with the factor in w. Local 1
// carries the luminance weights with the colour mix in w.
bool GFXDevice::DrawSfxHiPass(GFXTexture* texture, uint8_t blendType, float factor, float threshold,
                              float colorMix)
{
    GFXDeviceContext* context = PrepareSfx(texture, kQuadVertexProgram, 16);
    if (!context)
        return false;
    SetQuadScale(context, texture, IsSfx2D(texture));
    SetFragmentLocal(context, 0, threshold, threshold, threshold, factor);
    SetFragmentLocal(context, 1, kLuminanceWeights[0], kLuminanceWeights[1], kLuminanceWeights[2], colorMix);
    return FinishSfx(blendType, factor, false);
}

bool GFXDevice::DrawSfxSaturation(GFXTexture* a, uint8_t blendType, float factor, GFXTexture* b, float weight)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!a || !b || !context)
        return false;
    const bool a2D = IsSfx2D(a), b2D = IsSfx2D(b);
    BindStage(context, 0, a, a2D);
    BindStage(context, 1, b, b2D);
    if (!UseSfxPrograms(kQuadVertexProgram, PairID(18, a2D, b2D)))
        return false;
    // The two textures may differ in form and size, so one scale in the vertex stage could not
    // suit both. The coordinates stay between 0 and 1, and the fragment program receives both
    // sizes in local 1.
    SetVertexLocal(context, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    SetVertexLocal(context, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    SetFragmentLocal(context, 0, weight, weight, weight, factor);
    SetFragmentLocal(context, 1, Width(a), Height(a), Width(b), Height(b));
    return FinishSfx(blendType, factor, true);
}

bool GFXDevice::DrawSfxDepthBlend(GFXTexture* color, uint8_t blendType, float factor, GFXTexture* depth,
                                  float nearDistance, float farDistance, float range, float focus)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!color || !depth || !context)
        return false;
    const bool color2D = IsSfx2D(color), depth2D = IsSfx2D(depth);
    BindStage(context, 0, color, color2D);
    BindStage(context, 1, depth, depth2D);
    if (!UseSfxPrograms(kQuadVertexProgram, PairID(22, color2D, depth2D)))
        return false;
    SetVertexLocal(context, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    SetVertexLocal(context, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    // Every reciprocal of a vanishing quantity is 0: a degenerate focus, range or depth
    // span leaves the alpha finite instead of filling the image with NaN.
    auto inverse = [](float value) { return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value; };
    const float span = farDistance - nearDistance;
    const bool degenerate = std::fabs(nearDistance) < 1e-6f || std::fabs(farDistance) < 1e-6f;
    SetFragmentLocal(context, 0, inverse(range), range, 0.0f, factor);
    // The product vanishes when the focus is 0 or 1, and the reciprocal is then 0. A focus of 0.5
    // gives 1 / 0.5 = 2.
    SetFragmentLocal(context, 1, inverse(2.0f * focus * (1.0f - focus)), focus, 1.0f, factor);
    SetFragmentLocal(context, 2, Width(color), Height(color), Width(depth), Height(depth));
    // With x and y of this local, x + d * y is 1 / near at depth d = 0 and 1 / far at d = 1. For
    // near 1 and far 100 that is 1 and 1 - 0.99 = 0.01, the reciprocal distance of a perspective
    // depth value. The degenerate test guards the division by the product of both distances.
    SetFragmentLocal(context, 3, inverse(nearDistance), degenerate ? 0.0f : -span / (nearDistance * farDistance),
                     inverse(span), 0.0f);
    return FinishSfx(blendType, factor, true);
}

bool GFXDevice::DrawSfxDistortion(GFXTexture* texture, uint8_t blendType, float factor, float amplitude,
                                  float speed, float frequency)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!texture || !context)
        return false;
    const bool is2D = IsSfx2D(texture);
    BindStage(context, 0, texture, is2D);
    // This effect runs without a vertex program, so the quad is placed by the matrices from
    // DrawSfxBegin. The texture size goes to the fragment program in local 2.
    context->SetVertexProgram(0);
    if (!UseSpecialFragmentProgram(is2D ? 30 : 31))
        return false;
    // The speed is in full turns, so it is multiplied by two pi: 0.5 gives about 3.14. From 10 on
    // it stays at ten turns, 62.83, and at 0 or below the pattern stands still.
    float phaseSpeed = 0.0f;
    if (speed >= 10.0f)
        phaseSpeed = 62.831856f;
    else if (speed > 0.0f)
        phaseSpeed = speed * 6.2831855f;
    // Kept between 0.1 and 1000, so a zero or negative frequency still gives a usable value.
    const float f = frequency > 0.1f ? std::min(frequency, 1000.0f) : 0.1f;
    SetFragmentLocal(context, 0, f, f, oFrameTimer.GetElapsed() * phaseSpeed, std::clamp(amplitude, 0.0f, 1.0f));
    SetFragmentLocal(context, 1, 2.0f, -1.0f, 1.0f, 5.0f);
    SetFragmentLocal(context, 2, Width(texture), Height(texture), 0.0f, 0.0f);
    return FinishSfx(blendType, factor, false);
}

bool GFXDevice::DrawSfxVelocityBlur(GFXTexture* color, uint8_t blendType, float factor, GFXTexture* depth,
                                    const Matrix44& previousViewProj, const Matrix44& currentViewProjInv)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!color || !depth || !context)
        return false;
    const bool color2D = IsSfx2D(color), depth2D = IsSfx2D(depth);
    BindStage(context, 0, color, color2D);
    BindStage(context, 1, depth, depth2D);
    context->SetVertexProgram(0);
    if (!UseSpecialFragmentProgram(PairID(26, color2D, depth2D)))
        return false;
    SetFragmentLocal(context, 0, Width(color), Height(color), Width(depth), Height(depth));
    SetFragmentLocal(context, 1, factor / 14.0f, 0.5f, 1.0f, 2.0f);
    const Matrix44* matrices[2] = {&previousViewProj, &currentViewProjInv};
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t row = 0; row < 4; ++row)
        {
            const float* m = matrices[i]->m;
            // The previous matrix fills locals 2 to 5, the inverse of the current one locals 6 to
            // 9. All four rows are sent because a projection also changes w. Row 2 of the inverse
            // goes to local 2 + 4 + 2 = 8.
            SetFragmentLocal(context, 2 + 4 * i + row, m[row], m[4 + row], m[8 + row], m[12 + row]);
        }
    return FinishSfx(blendType, factor, true);
}

// Fills the target with one colour. No texture takes part, so the fragment program has no
// rectangle twin and stage 0 is emptied.
bool GFXDevice::DrawSfxColor(GFXColor color, uint8_t blendType, float factor)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    const uint32_t rgba = color.GetRGBA();
    uint32_t scaled = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // Scales all four bytes, alpha included. A byte of 128 with factor 0.5 becomes 64; with
        // factor 3 it is clamped to 255. Without the clamp a large value would spill into the
        // neighbouring byte.
        const float channel = static_cast<float>((rgba >> shift) & 0xFF) / 255.0f * factor;
        const float clamped = std::clamp(channel, 0.0f, 1.0f);
        scaled |= static_cast<uint32_t>(clamped * 255.0f + 0.5f) << shift;
    }
    // The colour is set both as the current colour and as the material's emission, so it is also
    // there for the path without programs.
    context->SetColor(GFXColor(scaled));
    context->SetMaterialEmission(GFXColor(scaled));
    context->SetStageTexture(0, 0, false, false);
    if (oInputDatas.bUseVertexPrograms && oInputDatas.bUseFragmentPrograms)
    {
        if (!SetupSpecialLinkedProgram(kQuadVertexProgram, kColorFragmentProgram))
            return false;
        SetVertexLocal(context, 0, 0.0f, 0.0f, 0.0f, 0.0f);
        SetVertexLocal(context, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    else if (oCaps.bTextureEnvCombine)
    {
        context->SetVertexProgram(0);
        context->SetFragmentProgram(0);
    }
    return FinishSfx(blendType, factor, false);
}

bool GFXDevice::DrawSfxSSAO(GFXTexture*, uint8_t, float, float, GFXTexture*, float, float)
{
    return false;
}

bool GFXDevice::DrawSfxDepthOutline(GFXTexture*, uint8_t, float, float, GFXTexture*, float, float)
{
    return false;
}

bool GFXDevice::DrawSfxSobelU(GFXTexture*, uint8_t, float)
{
    return true;
}

bool GFXDevice::DrawSfxSobelV(GFXTexture*, uint8_t, float)
{
    return true;
}

} // namespace Quarrion::EngineCore
