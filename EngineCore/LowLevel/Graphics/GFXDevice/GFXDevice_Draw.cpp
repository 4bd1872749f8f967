// The draw call: the light passes with their fallback when a generated program for a
// pass cannot be made, the projector passes, the viewport set-up, the primitive issue
// and the clean-up after a pass.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Context = GFXDeviceContext;

// Rounds up, so five lights under a limit of two give (5 + 2 - 1) / 2 = 3 passes. A limit of 0
// gives 0 instead of a division by zero, and the caller's lower bound of one pass then takes over.
uint32_t CeilDiv(uint32_t count, uint32_t limit)
{
    return limit == 0 ? 0 : (count + limit - 1) / limit;
}

// The eye-linear planes of a unit are the rows of the matrix.
void SetPlanes(GFXDeviceContext* context, uint32_t unit, uint32_t mode, const Matrix44& matrix)
{
    float planes[16];
    GFXBatching::MatrixRows(matrix, planes);
    context->SetStageTexGen(unit, mode, planes);
}
} // namespace

// Type 3 sums destination x source and source x destination, which is twice their product: a
// source of 0.5 leaves the destination as it was, darker values darken it and brighter ones
// lighten it. A type above 3 keeps whatever blend function is already set.
void GFXDevice_Draw_SetupProjectorAlphaBlending(unsigned char blendType)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    switch (blendType)
    {
    case 0: context->SetBlendFunc(Context::kBlendSrcAlpha, Context::kBlendOneMinusSrcAlpha); break;
    case 1: context->SetBlendFunc(Context::kBlendZero, Context::kBlendSrcColor); break;
    case 2: context->SetBlendFunc(Context::kBlendSrcAlpha, Context::kBlendOne); break;
    case 3: context->SetBlendFunc(Context::kBlendDstColor, Context::kBlendSrcColor); break;
    default: break;
    }
}

// The first three types match the projector ones; here type 3 falls to the default and leaves the
// blend function alone.
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char blendType)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    switch (blendType)
    {
    case 0: context->SetBlendFunc(Context::kBlendSrcAlpha, Context::kBlendOneMinusSrcAlpha); break;
    case 1: context->SetBlendFunc(Context::kBlendZero, Context::kBlendSrcColor); break;
    case 2: context->SetBlendFunc(Context::kBlendSrcAlpha, Context::kBlendOne); break;
    default: break;
    }
}

// Returns true in every case. Without a target or a context it leaves both the viewport and the
// stored aspect ratio as they were, so later code then reads the previous ratio.
bool GFXDevice::SetupViewport()
{
    GFXRenderTarget* target = oInputDatas.pCurrentRenderTarget;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!target || !context)
        return true;
    // The size of what is drawn into: a bound render-to-texture or framebuffer
    // texture, else the PBuffer, else the target (0 x 0 when it has neither).
    const InputDatas& in = oInputDatas;
    // The colour texture decides the size when there is one; the depth texture counts only for a
    // depth-only binding.
    const GFXTexture* bound = nullptr;
    if (oInternalDatas.iBoundRenderToTextureObject)
        bound = in.pRenderToTextureColor ? in.pRenderToTextureColor : in.pRenderToTextureDepth;
    if (!bound && oInternalDatas.iBoundFramebufferObject)
        bound = in.pFramebufferColor ? in.pFramebufferColor : in.pFramebufferDepth;
    float width = 0.0f, height = 0.0f;
    // The window's drawing rectangle may sit inside the window (the system kept it as
    // the context's buffer rectangle; here it moves the viewport).
    uint32_t originX = 0, originY = 0;
    if (bound)
    {
        width = bound->GetWidth();
        height = bound->GetHeight();
    }
    else if (in.pCurrentPBuffer && in.pCurrentPBuffer->GetContext())
    {
        width = in.pCurrentPBuffer->GetContext()->GetWidth();
        height = in.pCurrentPBuffer->GetContext()->GetHeight();
    }
    else
    {
        width = target->GetWidth();
        height = target->GetHeight();
        originX = target->GetX();
        originY = target->GetY();
    }
    const float* viewport = target->GetViewport();
    // Negative sizes are raised to 0 before the cast, because converting a negative float to an
    // unsigned integer is undefined. Fractions are cut off. With a width of 1280, a viewport x of
    // 0.5 and an origin of 100, the viewport starts at 100 + 640 = 740.
    auto pixels = [](float value) { return static_cast<uint32_t>(std::max(value, 0.0f)); };
    context->SetViewport(originX + pixels(width * viewport[0]), originY + pixels(height * viewport[1]),
                         pixels(width * viewport[2]),
                         pixels(height * viewport[3]));
    // The ratio is height over width: 1280 x 720 gives 0.5625. A width close to zero, or a ratio
    // under 0.01, is replaced by 1, which also keeps the inversion below from dividing by zero.
    const float w = width * viewport[2];
    float ratio = std::fabs(w) < 1e-6f ? 1.0f : height * viewport[3] / w;
    if (ratio < 0.01f)
        ratio = 1.0f;
    // A quarter turn either way swaps the two axes, so 0.5625 becomes about 1.78. Other rotation
    // values leave the ratio alone.
    if (std::abs(in.iViewportRotation) == 90)
        ratio = 1.0f / ratio;
    oInputDatas.fViewportAspectRatio = ratio;
    return true;
}

// Stores the draw's parameters, leaves early with true when there is nothing visible to draw, then
// runs the light passes followed by the projector passes. When a light pass cannot be set up, the
// per-pass light limits are lowered and the whole call starts again with the same arguments. The
// recursion ends because each retry has a smaller limit, and the result is false once no limit can
// be lowered.
bool GFXDevice::Draw(bool wireframe, bool invertedCulling, DrawPass pass, float opacity, float depthOffset,
                     float lineWidth)
{
    if (wireframe && iDriver == kDriverGLES)
        return false;
    InputDatas& in = oInputDatas;
    oDrawState.bWireframe = wireframe;
    oDrawState.bInvertedCulling = invertedCulling;
    // The minimum is tested first, and the maximum counts only when it is positive: with a minimum
    // of 1 and a maximum of 0, a width of 12 stays 12.
    in.fLineWidth = lineWidth < oCaps.fMinLineWidth ? oCaps.fMinLineWidth
                                                    : (oCaps.fMaxLineWidth > 0.0f ? std::min(lineWidth, oCaps.fMaxLineWidth)
                                                                                  : lineWidth);
    in.fDrawOpacity = opacity;
    SetupViewport();
    if (!in.pVertexSource || !in.pMaterial)
        return true;
    // Element 1 of the override is a weight and element 0 the value it blends towards. A material
    // opacity of 128 gives about 0.5 at weight 0; an override of 0.2 at weight 1 replaces it
    // fully, and the draw's own opacity then scales the result.
    const float visible =
        (static_cast<float>(in.pMaterial->GetOpacity()) / 255.0f * (1.0f - in.aOverriddenOpacity[1]) +
         in.aOverriddenOpacity[1] * in.aOverriddenOpacity[0]) *
        opacity;
    // Written as a negated comparison so that a NaN opacity also ends the draw here.
    if (!(visible > 1e-6f))
        return true;

    // The sign is flipped before the passes, which subtract a further 1 from it: an argument of 2
    // gives -2 for the first pass and -3 for the additional ones.
    in.fDepthOffset = -depthOffset;
    bool failed = false;
    DrawLightPasses(failed);
    if (failed)
    {
        if (!LowerLightLimits())
            return false;
        return Draw(wireframe, invertedCulling, pass, opacity, depthOffset, lineWidth);
    }
    DrawProjectorPasses(depthOffset);
    return true;
}

// Deals the lights out over as many passes as the limits demand; the first pass draws the surface
// and later ones add light to it. The failed flag is only raised here, so the caller must hand it
// in as false.
bool GFXDevice::DrawLightPasses(bool& failed)
{
    InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const uint32_t directionalCount = in.aDirectionalLights.GetCount();
    const uint32_t pointCount = in.aPointLights.GetCount();
    const uint32_t maxDirectional = oInternalDatas.iMaxDirectionalLightsPerPass;
    const uint32_t maxPoint = oInternalDatas.iMaxPointLightsPerPass;
    const uint32_t maxTotal = oInternalDatas.iMaxLightsPerPass;

    // Lighting decision: a material without diffuse and specular colour is unlit.
    bool lighting = directionalCount + pointCount > 0;
    if (lighting)
        lighting = GFXBatching::HasRGB(GetOverriddenColor(material->GetDiffuse(), in.oOverriddenDiffuse)) ||
                   GFXBatching::HasRGB(GetOverriddenColor(material->GetSpecular(), in.oOverriddenSpecular));
    // Three directional and five point lights, with limits of 2, 4 and 4 in total, need max(2, 2,
    // 2) = 2 passes: the first takes two directional and two point lights, the second takes the
    // remaining one and three.
    uint32_t passes = 1;
    uint32_t firstLitPass = 0;
    if (lighting)
    {
        // Enough passes for every light under each limit, the total one included, so
        // that no light is left out when the total is the tighter limit.
        passes = std::max({CeilDiv(directionalCount, maxDirectional), CeilDiv(pointCount, maxPoint),
                           CeilDiv(directionalCount + pointCount, maxTotal), 1u});
        const uint32_t flags = material->GetMaterialFlags();
        // Vertex colours on a pre-lighting receiver get a first pass of their own without lights
        // when vertex programs are off. The count grows by one and the lights start at pass 1, so
        // the extra pass takes no room from them.
        const bool vertexColorPass = in.pColorSource && in.pColorSource->HasColor() &&
                                     (flags & GFXMaterial::kFlagPreLightingReceiver) &&
                                     !(flags & GFXMaterial::kFlagLightMapPreLighting) && !in.bUseVertexPrograms;
        if (vertexColorPass)
        {
            ++passes;
            firstLitPass = 1;
        }
    }

    // The additional passes overwrite these three inputs, so they are kept here and put back after
    // the loop, on failure too.
    const GFXColor savedEmissive = in.oOverriddenEmissive;
    const GFXColor savedAmbient = in.oOverriddenAmbient;
    const float baseOffset = in.fDepthOffset;
    uint32_t nextDirectional = 0;
    uint32_t nextPoint = 0;
    for (uint32_t i = 0; i < passes; ++i)
    {
        oDrawState.bAdditionalPass = i > 0;
        in.fDepthOffset = baseOffset - (i > 0 ? 1.0f : 0.0f);
        in.aPassDirectionalLights.RemoveAll(false);
        in.aPassPointLights.RemoveAll(false);
        if (lighting && i >= firstLitPass)
        {
            uint32_t total = 0;
            // Directional lights are placed first and point lights fill what is left of the total.
            // Both cursors live outside the pass loop, so each pass carries on where the one
            // before stopped.
            while (nextDirectional < directionalCount && in.aPassDirectionalLights.GetCount() < maxDirectional &&
                   total < maxTotal)
            {
                in.aPassDirectionalLights.Add(in.aDirectionalLights[nextDirectional++]);
                ++total;
            }
            while (nextPoint < pointCount && in.aPassPointLights.GetCount() < maxPoint && total < maxTotal)
            {
                in.aPassPointLights.Add(in.aPointLights[nextPoint++]);
                ++total;
            }
        }
        // Additive passes add only the lit terms.
        if (i > 0)
        {
            // Black with a low byte of 255. Left at their real values, emissive and ambient would
            // be added again with every additional pass and brighten the surface.
            in.oOverriddenEmissive = GFXColor(0x000000FF);
            in.oOverriddenAmbient = GFXColor(0x000000FF);
        }
        // A failure leaves the loop by break, not return, so that the saved inputs are restored
        // before Draw tries again.
        if (!RunSetupChain())
        {
            PostDrawCleanup();
            failed = true;
            break;
        }
        DrawPrimitives();
        PostDrawCleanup();
    }
    oDrawState.bAdditionalPass = false;
    in.oOverriddenEmissive = savedEmissive;
    in.oOverriddenAmbient = savedAmbient;
    in.fDepthOffset = baseOffset;
    return !failed;
}

// Takes one step per call, in a fixed order: point lights down to 1, then directional lights down
// to 1, then the total alone. With limits of 4 point, 2 directional and 6 in total, five calls
// return true, ending at 1, 1 and 1, and the sixth returns false. The lowered limits stay in the
// device, so later draws start from them.
bool GFXDevice::LowerLightLimits()
{
    InternalDatas& limits = oInternalDatas;
    if (limits.iMaxPointLightsPerPass > 1)
    {
        --limits.iMaxPointLightsPerPass;
        --limits.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d point light(s) per pass",
                      static_cast<int>(limits.iMaxPointLightsPerPass));
        return true;
    }
    if (limits.iMaxDirectionalLightsPerPass > 1)
    {
        --limits.iMaxDirectionalLightsPerPass;
        --limits.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d directional light(s) per pass",
                      static_cast<int>(limits.iMaxDirectionalLightsPerPass));
        return true;
    }
    if (limits.iMaxLightsPerPass > 1)
    {
        --limits.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d light(s) per pass",
                      static_cast<int>(limits.iMaxLightsPerPass));
        return true;
    }
    return false;
}

// Draws the same geometry once more for each projector, with the device's projector material in
// place of the surface's own. A projector whose setup fails is skipped and the next one still
// runs.
void GFXDevice::DrawProjectorPasses(float depthOffset)
{
    InputDatas& in = oInputDatas;
    if (!in.bUseProjectors || !oCaps.bProjectors || oDrawState.bWireframe || in.aProjectors.GetCount() == 0)
        return;
    GFXMaterial* projectorMaterial = oInternalDatas.pProjectorMaterial;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!projectorMaterial || !oInternalDatas.pProjectorMaskTexture || !oInternalDatas.pProjectorGreyMaskTexture ||
        !context)
    {
        Log::Warning(kLogCategoryRendering, "Projectors skipped : the device has no projector material");
        return;
    }
    GFXMaterial* material = in.pMaterial;
    oDrawState.bAdditionalPass = true;
    // Built from the caller's offset, since the light passes have restored theirs; the result
    // equals that of an additional light pass.
    in.fDepthOffset = -1.0f - depthOffset;
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
    // The projector material stands in for the material without a reference.
    in.pMaterial = projectorMaterial;
    ResetMaterialOverrides();

    Matrix44 bias;
    // Scales and shifts x and y from -1..1 to 0..1, the range of texture coordinates: -1 becomes 0
    // and 1 becomes 1. Depth is left alone.
    bias.m[0] = bias.m[5] = 0.5f;
    bias.m[12] = bias.m[13] = 0.5f;
    // The quarter turn about x that maps (x, y, z) to (x, z, -y).
    Matrix44 rotation;
    rotation.m[5] = rotation.m[10] = 0.0f;
    rotation.m[9] = 1.0f;
    rotation.m[6] = -1.0f;
    const float maskWidth = static_cast<float>(oInternalDatas.pProjectorMaskTexture->GetWidth());
    for (uint32_t p = 0; p < in.aProjectors.GetCount(); ++p)
    {
        const ProjectorData& projector = in.aProjectors[p];
        const uint8_t blend = projector.iBlendType;
        // Type 3 takes the grey mask because its doubled product is neutral at mid grey, not at
        // zero. The opacity comes from the colour's low byte at full weight, so the material's own
        // opacity has no part in it: 0x40 gives 64 / 255, about 0.25.
        if (blend <= 3)
        {
            SetMaterialOverriddenBaseMap(projector.pMap, projector.iMapType);
            SetMaterialOverriddenEffectMap(blend == 3 ? oInternalDatas.pProjectorGreyMaskTexture
                                                      : oInternalDatas.pProjectorMaskTexture,
                                           GFXMaterial::kMapTypeTexture);
            projectorMaterial->SetTextureEffectType(blend == 0 ? 8 : (blend == 2 ? 2 : 9));
            const uint32_t color = projector.oColor.GetRGBA();
            in.oOverriddenEmissive = GFXColor((blend == 0 || blend == 2) ? (color | 0xFF) : color);
            in.aOverriddenOpacity[0] = static_cast<float>(color & 0xFF) / 255.0f;
            in.aOverriddenOpacity[1] = 1.0f;
        }
        if (!RunSetupChain())
        {
            PostDrawCleanup();
            continue;
        }
        // Set after the setup chain and before the primitives, so that these values are the ones
        // in force for the draw.
        context->SetBlending(true);
        context->SetAlphaTest(true);
        context->SetAlphaFunc(Context::kCompareGreater, 0.0f);
        GFXDevice_Draw_SetupProjectorAlphaBlending(blend);

        // Unit 0: the projected map, T0 = B x P x V x M.
        const Matrix44 projected = bias * projector.mProjection * projector.mView * in.mModelMatrix;
        SetPlanes(context, 0, Context::kTexGenEyeLinear, projected);
        context->SetStageWrap(0, Context::kWrapClampToBorder, Context::kWrapClampToBorder);

        // Unit 1: the distance mask, whose transparent first and last rows cut the
        // projection off before near and past far.
        const float nearDistance = projector.fNear;
        // h is the distance that one mask texel covers, and the mask is stretched by one such step
        // at both ends. With near 1, far 9 and a mask 8 wide, h is 1 and s is 0.1: distance 1
        // lands at 0.1, distance 9 at 0.9, and distances 0 and 10 at the edges 0 and 1.
        const float range = projector.fFar - projector.fNear;
        const float h = range / maskWidth;
        Matrix44 distance;
        if (std::fabs(range + 2.0f * h) > 1e-6f)
        {
            const float s = 1.0f / (range + 2.0f * h);
            distance.m[5] = -s;
            distance.m[13] = -(nearDistance - h) * s;
        }
        const Matrix44 masked = distance * rotation * projector.mView * in.mModelMatrix;
        SetPlanes(context, 1, Context::kTexGenObjectLinear, masked);
        // Nearest filtering keeps neighbouring mask rows from blending, so the cut at near and far
        // stays sharp.
        context->SetStageFilter(1, Context::kMinNearest, Context::kMagNearest, 1);
        DrawPrimitives();
        PostDrawCleanup();
    }
    // The swap must be undone here, or the next draw would use the projector material for its
    // surface.
    in.pMaterial = material;
    ResetMaterialOverrides();
    oDrawState.bAdditionalPass = false;
}

// Only the GL driver issues primitives; with another driver the passes run their setup and
// clean-up without drawing.
void GFXDevice::DrawPrimitives()
{
    if (iDriver == kDriverGL)
        DrawPrimitives_GL();
}

bool GFXDevice::DrawBatteryIcon()
{
    // Only the GU back end has a battery icon, and its body is empty here.
    return false;
}

// Runs after each pass, whether its setup succeeded or not, so that the next pass starts with no
// skinning, blending or program state left over from this one.
void GFXDevice::PostDrawCleanup()
{
    // Both programs are unbound whatever the switches say: the full-screen effects bind
    // some of theirs without the switches, and no binding may outlive its draw. With a
    // switch off and nothing bound, the context sees no change and sends nothing.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
    {
        context->SetVertexProgram(0);
        context->SetFragmentProgram(0);
        context->SetColorMaterial(false);
    }
    if (oInputDatas.bUseVertexPrograms)
        oVPUConfig = {};
    if (oInputDatas.bUseFragmentPrograms)
        oFPUConfig = {};
    oDrawState.bSkinning = false;
    oDrawState.bVertexProgramSkinning = false;
    oDrawState.bModelHasScale = false;
    oDrawState.bVertexColorsUsed = false;
    oDrawState.bBlended = false;
    oDrawState.fFinalOpacity = 0.0f;
    oDrawState.bSkinnedOnCPU = false;
}

} // namespace Quarrion::EngineCore
