/*
 * Darkens an already drawn frame by redrawing the shadow receivers over it, in two variants that
 * share their state set-up: cascaded shadow maps and one ready-made soft shadow mask. Each variant
 * is a bracket of begin, one draw per receiver, and end. Begin sets the render state and puts the
 * maps into the texture stages; the draw loads what depends on the receiver, namely its model
 * matrix, coordinate planes, culled face and vertex set-up. All inputs come from oInputDatas,
 * while bInShadow and oInputDatas.bShadowReceiver are raised by a successful begin and cleared by
 * the end.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

// The shadow pass. The frame is multiplied (blend zero, source colour) by a mask made
// per receiver from the cascades' shadow maps: the texture stages alone make it on the
// fixed path (a depth comparison of 1 or 0, plus the shadow colour), the programs 32 to
// 36 choose the cascade by eye depth and fade the shadow out with distance.
namespace Quarrion::EngineCore
{

namespace
{
// Upper bound of the cascade slots, and of the texture stages marked as eye-linear, since a
// cascade's stage number is its cascade number.
constexpr uint32_t kCascadeCount = 4;
constexpr uint32_t kShadow2Cascades = 32;
constexpr uint32_t kShadow3Cascades = 33;
constexpr uint32_t kShadow4Cascades = 34;
constexpr uint32_t kShadow4CascadesPCF4 = 35;
constexpr uint32_t kShadow4CascadesPCF8 = 36;

// The shadow colour as the constant of a stage: its alpha forced to 255.
GFXColor OpaqueShadowColor(GFXColor shadow)
{
    // Alpha is the lowest byte of the RGBA value, so the OR changes nothing else: 0x20304000
    // becomes 0x203040FF.
    return GFXColor(shadow.GetRGBA() | 0xFFu);
}

void SetShadowFragmentLocal(GFXDeviceContext* context, uint32_t index, float x, float y, float z, float w)
{
    GFXBatching::SetProgramLocal(context, false, index, x, y, z, w);
}
} // namespace

// Counts slots from 0 up to the first one that holds no map of any kind. With slots 0, 1 and 3
// filled the result is 2, so cascades must be stored without gaps.
uint32_t GFXDevice::GetShadowCascadeCount() const
{
    uint32_t count = 0;
    while (count < kCascadeCount &&
           (oInputDatas.aShadowPBuffers[count] || oInputDatas.aShadowColorTextures[count] ||
            oInputDatas.aShadowDepthTextures[count]))
        ++count;
    return count;
}

void GFXDevice::SetupShadowCommonState(GFXDeviceContext* context)
{
    // The reset comes first because everything after it builds on a known state.
    context->Reset();
    SetupViewport();
    context->SetProjectionMatrix(oInputDatas.mProjMatrix);
    context->SetViewMatrix(oInputDatas.mViewMatrix);
    context->SetPolygonMode(GFXDeviceContext::kFillSolid);
    context->SetPolygonOffsetEnabled(true);
    // The receivers are drawn again at the depth they already have in the frame. The negative
    // offset pulls them slightly towards the viewer so that they pass the depth test against
    // themselves.
    context->SetPolygonOffset(-1.0f);
    context->SetCulling(true);
    context->SetNormalize(false);
    context->SetBlending(true);
    context->SetBlendFunc(GFXDeviceContext::kBlendZero, GFXDeviceContext::kBlendSrcColor);
    context->SetAlphaTest(true);
    // Fragments with zero alpha leave the frame as it is. The depth and colour map stages take
    // alpha from the primary colour, the pbuffer stage from its texture.
    context->SetAlphaFunc(GFXDeviceContext::kCompareGreater, 0.0f);
    context->SetDepthWrite(false);
    context->SetFog(true);
    context->SetFogColor(oInputDatas.oFogColor);
    context->SetFogDensity(oInputDatas.fFogDensity);
    context->SetLighting(false);
    context->SetShading(GFXDeviceContext::kShadeFlat);
    // Black with alpha 255: the full alpha is what gets the depth and colour map stages through
    // the alpha test above.
    context->SetColor(GFXColor(0x000000FFu));
}

// Clears the given stage and those after it, so that textures left there by another pass cannot
// enter the mask. A start at or beyond the unit limit does nothing.
void GFXDevice::UnbindStagesFrom(GFXDeviceContext* context, uint32_t stage) const
{
    const uint32_t stages = std::min<uint32_t>(oCaps.iTextureUnits, GFXDeviceContext::kStageCount);
    for (; stage < stages; ++stage)
        context->SetStageTexture(stage, 0, false, false);
}

// Uses the determinant of the upper 3x3 part of the model matrix; translation plays no role. A
// scale of (-1, 1, 1) gives -1 and culls front faces, while a determinant of zero counts as not
// mirrored.
void GFXDevice::CullByModelDeterminant(GFXDeviceContext* context) const
{
    const float* m = oInputDatas.mModelMatrix.m;
    const float determinant = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                              m[8] * (m[1] * m[6] - m[5] * m[2]);
    // A mirrored model turns its faces inside out: cull the other side.
    context->SetCulledFace(determinant >= 0.0f ? GFXDeviceContext::kCullBack : GFXDeviceContext::kCullFront);
}

// Uses the given stage for the depth comparison and, where possible, the next one for the shadow
// colour. Without a context or a map it returns false and leaves the stages untouched.
bool GFXDevice::SetupShadowDepthTexture(uint8_t cascade, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXTexture* texture = oInputDatas.aShadowDepthTextures[cascade];
    if (!context || !texture)
        return false;
    context->SetStageTexture(stage, texture->GetHardwareHandle(), !texture->IsPowerOfTwo(), false);
    context->SetStageDepthCompare(stage, true);
    context->SetStageWrap(stage, GFXDeviceContext::kWrapClampToBorder, GFXDeviceContext::kWrapClampToBorder);
    // Nearest filtering keeps one comparison per fragment, so the result stays a plain 0 or 1.
    context->SetStageFilter(stage, GFXDeviceContext::kMinNearest, GFXDeviceContext::kMagNearest, 1);
    // No planes are given yet; DrawShadow loads the cascade's matrix into this stage for each
    // receiver.
    context->SetStageTexGen(stage, GFXDeviceContext::kTexGenEyeLinear, nullptr);
    context->SetStageColorOp(stage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    context->SetStageAlphaOp(stage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgPrimaryColor,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    uint32_t last = stage;
    const uint32_t next = stage + 1;
    // A fixed-function stage only takes part while a texture is enabled on it, so the dummy is
    // bound merely to make the addition run. Without a free unit or a dummy the mask stays 0 or 1
    // and the shadow is fully black.
    const GFXTexture* dummy = oInternalDatas.pDummyTexture;
    if (next < std::min<uint32_t>(oCaps.iTextureUnits, GFXDeviceContext::kStageCount) && dummy)
    {
        // The comparison gives 1 where lit, 0 where shadowed; adding the shadow colour
        // makes the mask (1 once saturated, the shadow colour in the shadow).
        context->SetStageTexture(next, dummy->GetHardwareHandle(), false, false);
        context->SetTextureEnvColor(OpaqueShadowColor(oInputDatas.oShadowAmbient));
        context->SetStageColorOp(next, GFXDeviceContext::kOpAdd, GFXDeviceContext::kArgPrevious,
                                 GFXDeviceContext::kArgConstant, GFXDeviceContext::kArgPrevious);
        context->SetStageAlphaOp(next, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgPrevious,
                                 GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
        context->SetStageWrap(next, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
        context->SetStageFilter(next, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
        context->SetStageTexGen(next, GFXDeviceContext::kTexGenNone, nullptr);
        last = next;
    }
    // The next cascade's set-up takes over the stage used for the addition, so after the last
    // cascade only its own addition remains.
    UnbindStagesFrom(context, last + 1);
    return true;
}

// The map's colour is the mask as it stands: no comparison is made and no shadow colour is added,
// so one stage is enough. The soft shadow uses this too, with slot 0 in stage 0.
bool GFXDevice::SetupShadowColorTexture(uint8_t cascade, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXTexture* texture = oInputDatas.aShadowColorTextures[cascade];
    if (!context || !texture)
        return false;
    context->SetStageTexture(stage, texture->GetHardwareHandle(), !texture->IsPowerOfTwo(), false);
    context->SetStageWrap(stage, GFXDeviceContext::kWrapClampToBorder, GFXDeviceContext::kWrapClampToBorder);
    context->SetStageFilter(stage, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
    context->SetStageTexGen(stage, GFXDeviceContext::kTexGenEyeLinear, nullptr);
    context->SetStageColorOp(stage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    context->SetStageAlphaOp(stage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgPrimaryColor,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    UnbindStagesFrom(context, stage + 1);
    return true;
}

// The pbuffer's colour buffer serves as the texture. When the binding fails, the stage is left
// without a texture and the result is false.
bool GFXDevice::SetupShadowPBuffer(uint8_t cascade, uint32_t stage)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXPBuffer* pbuffer = oInputDatas.aShadowPBuffers[cascade];
    if (!context || !pbuffer)
        return false;
    const bool bound = pbuffer->BindColorToTexture();
    // Stored on failure as well, so the flag cannot keep a value from an earlier pass.
    aShadowPBufferBound[cascade] = bound;
    if (bound)
    {
        // The binding went to GL's active unit behind the cache: have both bound again.
        context->ForgetStageTexture(0);
        context->SetStageTexture(stage, pbuffer->GetTextureHandle(), true, false);
        context->ForgetStageTexture(stage);
    }
    else
        context->SetStageTexture(stage, 0, false, false);
    context->SetStageWrap(stage, GFXDeviceContext::kWrapClampToBorder, GFXDeviceContext::kWrapClampToBorder);
    context->SetStageFilter(stage, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
    context->SetStageTexGen(stage, GFXDeviceContext::kTexGenEyeLinear, nullptr);
    context->SetTextureEnvColor(OpaqueShadowColor(oInputDatas.oShadowAmbient));
    // Texture and shadow colour are added in a single stage. With a shadow colour of 0.25, a texel
    // of 0 gives 0.25 and a texel of 1 saturates at 1.
    context->SetStageColorOp(stage, GFXDeviceContext::kOpAdd, GFXDeviceContext::kArgTexture,
                             GFXDeviceContext::kArgConstant, GFXDeviceContext::kArgPrevious);
    context->SetStageAlphaOp(stage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    UnbindStagesFrom(context, stage + 1);
    return bound;
}

// A pbuffer wins over a depth texture, and that over a colour texture. The cascade number doubles
// as the stage number, which DrawShadow relies on when it loads planes and switches the depth
// comparison.
bool GFXDevice::SetupShadowCascade(uint8_t cascade)
{
    if (oInputDatas.aShadowPBuffers[cascade])
        return SetupShadowPBuffer(cascade, cascade);
    if (oInputDatas.aShadowDepthTextures[cascade])
        return SetupShadowDepthTexture(cascade, cascade);
    return SetupShadowColorTexture(cascade, cascade);
}

// Opens the cascaded pass. With no context or no cascade it returns false and bInShadow stays
// false.
bool GFXDevice::DrawShadowBegin()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    bInShadow = false;
    if (!context)
        return false;
    SetupShadowCommonState(context);
    const uint32_t count = GetShadowCascadeCount();
    // The order must be ascending: each set-up clears the stages after its own, so going downwards
    // would unbind the cascades already placed.
    for (uint32_t cascade = 0; cascade < count; ++cascade)
        bInShadow = SetupShadowCascade(static_cast<uint8_t>(cascade));
    // The receivers' vertex programs pass the eye position the cascade choice reads.
    oInputDatas.bShadowReceiver = bInShadow;
    return bInShadow;
}

// Runs the vertex set-up in two halves and marks the stages in between. Mode 3 is the eye-linear
// mode, the same value SetupTextureMappingModifier records for it, and it has to be in the
// configuration before SetupVPU2 reads it.
bool GFXDevice::SetupShadowReceiver(uint32_t eyeLinearStages)
{
    if (!SetupVPU())
        return false;
    // Written after SetupVPU, whose configuration starts empty.
    for (uint32_t stage = 0; stage < eyeLinearStages && stage < kCascadeCount; ++stage)
        oVPUConfig.aTexGenMode[stage] = 3;
    return SetupVPU2();
}

// Returns the id of the program in use, or 0 when the fixed stages must draw: for a single
// cascade, or when the program cannot be used.
uint32_t GFXDevice::ChooseShadowProgram(uint32_t cascadeCount, float texel)
{
    // The texel step is 0 without a depth map or with a PCF scale of 0, which selects the
    // unfiltered program.
    const bool filtered = texel > 1e-10f;
    const uint8_t samples = oInputDatas.iShadowPCFSamples;
    uint32_t id = 0;
    switch (cascadeCount)
    {
    case 2: id = kShadow2Cascades; break;
    case 3: id = kShadow3Cascades; break;
    case 4:
        // Eight samples fall back to the four-sample program if theirs cannot be used. Sample
        // counts other than 4 and 8 get the unfiltered one.
        if (filtered && samples == 8 && UseSpecialFragmentProgram(kShadow4CascadesPCF8))
            return kShadow4CascadesPCF8;
        id = filtered && (samples == 8 || samples == 4) ? kShadow4CascadesPCF4 : kShadow4Cascades;
        break;
    default: return 0;
    }
    return UseSpecialFragmentProgram(id) ? id : 0;
}

// Draws one receiver between DrawShadowBegin and DrawShadowEnd. A receiver that cannot be drawn is
// skipped and the result is still true; fixedOnly keeps the programs out for this receiver.
bool GFXDevice::DrawShadow(bool fixedOnly)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    context->SetModelMatrix(oInputDatas.mModelMatrix);
    const uint32_t count = GetShadowCascadeCount();
    if (count == 0)
        return true;
    // Begin left these stages without planes. Loading them on each draw lets the matrices differ
    // from one receiver to the next.
    for (uint32_t cascade = 0; cascade < count; ++cascade)
        context->SetStageTexGen(cascade, GFXDeviceContext::kTexGenEyeLinear, oInputDatas.aShadowMatrices[cascade].m);
    CullByModelDeterminant(context);
    if (!SetupShadowReceiver(count) || !oVPUConfig.bFog)
        return true;

    // The fixed path is the starting point; only a successful ChooseShadowProgram replaces it.
    context->SetFragmentProgram(0);
    uint32_t program = 0;
    if (oInputDatas.bUseFragmentPrograms && !fixedOnly)
    {
        // The width of cascade 0 stands for all cascades. A scale of 2 on a map 1024 wide gives a
        // step of 2 / 1024, about 0.00195.
        const GFXTexture* depth = oInputDatas.aShadowDepthTextures[0];
        const float width = depth ? static_cast<float>(depth->GetWidth()) : 0.0f;
        const float texel = width > 0.0f ? oInputDatas.fShadowPCFScale / width : 0.0f;
        program = ChooseShadowProgram(count, texel);
        if (program != 0)
        {
            // Red is the top byte: 0x336699FF becomes 0.2, 0.4, 0.6. The colour's own alpha is
            // ignored and 1 is sent.
            const uint32_t shadow = oInputDatas.oShadowAmbient.GetRGBA();
            SetShadowFragmentLocal(context, 0, static_cast<float>(shadow >> 24) / 255.0f,
                             static_cast<float>((shadow >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((shadow >> 8) & 0xFF) / 255.0f, 1.0f);
            // All four distances are sent whatever the cascade count is.
            const float* splits = oInputDatas.aShadowSplitDistances;
            SetShadowFragmentLocal(context, 1, splits[0], splits[1], splits[2], splits[3]);
            const float fade = oInputDatas.fShadowFadeDistance;
            // The reciprocal of the fade length spares the program a division: with the fade at 80
            // and the clip distance at 100 it is 0.05, so (depth - 80) * 0.05 runs from 0 to 1.
            // Equal distances send 0 instead of dividing by zero.
            const float span = oInputDatas.fShadowClipDistance - fade;
            SetShadowFragmentLocal(context, 2, fade, std::fabs(span) < 1e-6f ? 0.0f : 1.0f / span, 0.0f, 0.0f);
            // The filtering programs are chosen only with a positive texel step, which in turn
            // needs a depth map with a width above zero.
            if (program == kShadow4CascadesPCF4 || program == kShadow4CascadesPCF8)
                SetShadowFragmentLocal(context, 3, texel, 2.0f, -1.0f, width > 0.0f ? 1.0f / width : 0.0f);
        }
    }
    // The programs compare the receiver's depth with the map's depth themselves: they
    // read the depth maps without the stages' comparison (a compared map read through
    // a plain 2D sample has no defined value); the fixed stages compare.
    for (uint32_t cascade = 0; cascade < count; ++cascade)
        if (oInputDatas.aShadowDepthTextures[cascade] && !oInputDatas.aShadowPBuffers[cascade])
            context->SetStageDepthCompare(cascade, program == 0);
    DrawPrimitives();
    PostDrawCleanup();
    return true;
}

// Closes the pass and switches the depth comparison off, so that later passes can sample the maps
// as ordinary textures. It visits all slots, not just the counted cascades.
bool GFXDevice::DrawShadowEnd()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        for (uint32_t cascade = 0; cascade < kCascadeCount; ++cascade)
            if (oInputDatas.aShadowDepthTextures[cascade] && !oInputDatas.aShadowPBuffers[cascade])
                context->SetStageDepthCompare(cascade, false);
    bInShadow = false;
    oInputDatas.bShadowReceiver = false;
    return true;
}

// Opens the soft variant, which reads a finished screen-space mask from colour slot 0. It returns
// false when there is no mask, before any state is changed.
bool GFXDevice::DrawSoftShadowBegin()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    bInShadow = false;
    const GFXTexture* mask = oInputDatas.aShadowColorTextures[0];
    if (!context || !mask)
        return false;
    SetupShadowCommonState(context);
    // Clip space to the mask's coordinates: [0, 1] for a 2D texture, the texels of a
    // half-size rectangle texture otherwise.
    Matrix44 toTexture;
    // For a 2D texture, scale and offset of 0.5 take clip x from -1 to 0 and from 1 to 1. Only
    // four elements are written below, so the rest rely on Matrix44 starting as the identity.
    float scaleX = 0.5f, scaleY = 0.5f;
    if (!mask->IsPowerOfTwo())
    {
        // With a target 1024 wide the mask is 512 wide and the scale is 256: clip x of -1 gives
        // texel 0, and 1 gives texel 512. Without a target both scales are 0.
        const GFXRenderTarget* target = oInputDatas.pCurrentRenderTarget;
        scaleX = target ? static_cast<float>(target->GetWidth()) / 4.0f : 0.0f;
        scaleY = target ? static_cast<float>(target->GetHeight()) / 4.0f : 0.0f;
    }
    toTexture.m[0] = scaleX;
    toTexture.m[5] = scaleY;
    toTexture.m[12] = scaleX;
    toTexture.m[13] = scaleY;
    // Computed once per pass, as projection and view are shared by the receivers; the model matrix
    // is added for each draw.
    mSoftShadowMatrix = toTexture * oInputDatas.mProjMatrix * oInputDatas.mViewMatrix;
    bInShadow = SetupShadowColorTexture(0, 0);
    oInputDatas.bShadowReceiver = bInShadow;
    return bInShadow;
}

// Draws one receiver with the fixed stages only, and returns true even if its vertex set-up fails
// and nothing is drawn.
bool GFXDevice::DrawSoftShadow()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    context->SetModelMatrix(oInputDatas.mModelMatrix);
    float planes[16];
    // The planes hold the whole way from the object's own coordinates to the mask, which is why
    // they must be rebuilt whenever the model matrix changes.
    GFXBatching::MatrixRows(mSoftShadowMatrix * oInputDatas.mModelMatrix, planes);
    context->SetStageTexGen(0, GFXDeviceContext::kTexGenEyeLinear, planes);
    CullByModelDeterminant(context);
    if (SetupShadowReceiver(1))
    {
        context->SetFragmentProgram(0);
        DrawPrimitives();
        PostDrawCleanup();
    }
    return true;
}

// Only the flags need clearing here, because this variant never turns on a depth comparison.
bool GFXDevice::DrawSoftShadowEnd()
{
    bInShadow = false;
    oInputDatas.bShadowReceiver = false;
    return true;
}

} // namespace Quarrion::EngineCore
