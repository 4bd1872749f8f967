// The ocean in one pass over the render-state cache. With programs: the special pair
// vertex 3 and fragment 41, which project the reflection and refraction maps from the
// screen, perturb the normal by the normal map, lay the foam over by wave height and mix
// by a Fresnel term and a surface colour growing with distance. Without them: one
// fixed stage blending the screen-projected reflection over the vertex colours by their
// alpha.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kOceanVertexProgramID = 3;
constexpr uint32_t kOceanFragmentProgramID = 41;
constexpr uint32_t kOceanReflectionStage = 0;
constexpr uint32_t kOceanRefractionStage = 1;
constexpr uint32_t kOceanNormalMapStage = 2;
constexpr uint32_t kOceanFoamMapStage = 3;
// Vertex locals: the reflection rows, the refraction rows, then uVPCustom0 and 1.
constexpr uint32_t kOceanRefractionRowsLocal = 4;
constexpr uint32_t kOceanCustomLocal = 8;

// A map stage of the ocean; a null texture binds handle 0.
void SetupOceanStage(GFXDeviceContext* context, uint32_t stage, const GFXTexture* texture, uint32_t wrap,
                     uint32_t minFilter, int anisotropy)
{
    context->SetStageTexture(stage, texture ? texture->GetHardwareHandle() : 0, texture && !texture->IsPowerOfTwo(),
                             false);
    context->SetStageWrap(stage, wrap, wrap);
    context->SetStageFilter(stage, minFilter, GFXDeviceContext::kMagLinear, anisotropy);
}

// Tiled maps filter between their levels when they have some.
uint32_t OceanMapFilter(const GFXTexture* texture)
{
    return texture && texture->GetMipmapCount() > 1 ? GFXDeviceContext::kMinLinearMipmapLinear
                                                     : GFXDeviceContext::kMinLinear;
}

// 2 / amplitude scales the height above the water into the foam weight; a flat or
// inverted sea, or one so high that the scale vanishes, keeps a small scale instead.
float OceanFoamScale(float wavesAmplitude)
{
    if (std::fabs(wavesAmplitude * 0.5f) < 1e-6f)
        return 0.001f;
    return std::max(2.0f / wavesAmplitude, 0.001f);
}

float ColorByte(uint32_t rgba, int shift)
{
    return static_cast<float>((rgba >> shift) & 0xFFu) / 255.0f;
}

// The reflection projected onto the screen with v flipped (the reflection map is drawn
// upside down), weighted by the vertex alpha over the vertex colour.
void DrawOceanFixed(GFXDevice& device, GFXDeviceContext* context)
{
    static const GFXMaterial::TextureMappingModifier screenProjection = [] {
        GFXMaterial::TextureMappingModifier modifier;
        modifier.iType = 5;
        return modifier;
    }();
    context->SetVertexProgram(0);
    context->SetFragmentProgram(0);
    device.SetupTextureMappingModifier(&screenProjection, Vector2(0.0f, 1.0f), Vector2(1.0f, -1.0f),
                                       Vector3(0.0f, 0.0f, 0.0f), kOceanReflectionStage);
    context->SetStageColorOp(kOceanReflectionStage, GFXDeviceContext::kOpInterpolate, GFXDeviceContext::kArgTexture,
                             GFXDeviceContext::kArgPrimaryColor, GFXDeviceContext::kArgPrimaryColor);
    context->SetStageAlphaOp(kOceanReflectionStage, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgPrimaryColor,
                             GFXDeviceContext::kArgPrevious, GFXDeviceContext::kArgPrevious);
    device.DrawPrimitives();
}
} // namespace

bool GFXDevice::DrawOcean(GFXColor surfaceColor, GFXTexture* reflection, GFXTexture* refraction,
                          GFXTexture* normalMap, float normalMapTiling, GFXTexture* foamMap, float foamMapTiling,
                          float wavesAmplitude, float reflectionNoiseScale, float refractionNoiseScale,
                          float fresnelPower, float fresnelBias, float surfaceColorMaxDistance, bool wireframe)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    context->Reset();
    oDrawState.bWireframe = wireframe;
    oDrawState.bInvertedCulling = false;
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();

    context->SetBlending(false);
    context->SetAlphaTest(false);
    context->SetDepthWrite(true);
    context->SetDepthTest(true);
    context->SetCulling(false);

    const int anisotropy = static_cast<int>(std::clamp(oInputDatas.fTextureAnisotropyLevel, 1.0f, 16.0f));
    SetupOceanStage(context, kOceanReflectionStage, reflection, GFXDeviceContext::kWrapMirroredRepeat,
                    GFXDeviceContext::kMinLinear, anisotropy);
    SetupOceanStage(context, kOceanRefractionStage, refraction, GFXDeviceContext::kWrapMirroredRepeat,
                    GFXDeviceContext::kMinLinear, anisotropy);
    SetupOceanStage(context, kOceanNormalMapStage, normalMap, GFXDeviceContext::kWrapRepeat, OceanMapFilter(normalMap),
                    anisotropy);
    SetupOceanStage(context, kOceanFoamMapStage, foamMap, GFXDeviceContext::kWrapRepeat, OceanMapFilter(foamMap),
                    anisotropy);
    oInputDatas.iPrimitiveType = GFXBatching::kTriangleList;

    const bool programs = oInputDatas.bUseVertexPrograms && oInputDatas.bUseFragmentPrograms &&
                          CreateSpecialVertexProgram(kOceanVertexProgramID) &&
                          CreateSpecialFragmentProgram(kOceanFragmentProgramID);
    if (!programs)
    {
        DrawOceanFixed(*this, context);
        return true;
    }
    // A back end that links the two stages and cannot link them draws with the state
    // set so far and no program.
    SetupSpecialLinkedProgram(kOceanVertexProgramID, kOceanFragmentProgramID);

    // The screen projections of the reflection (v flipped) and refraction maps, within
    // the tile being drawn.
    const InputDatas& in = oInputDatas;
    const Matrix44 tile = GFXBatching::ScaleOffsetMatrix(in.vTileScale.x, in.vTileScale.y, in.vTileOffset.x,
                                                         in.vTileOffset.y);
    const Matrix44 projected = in.mProjMatrix * in.mViewMatrix * in.mModelMatrix;
    float rows[2][16];
    GFXBatching::MatrixRows(tile * GFXBatching::ScaleOffsetMatrix(0.5f, -0.5f, 0.5f, 0.5f) * projected, rows[0]);
    GFXBatching::MatrixRows(tile * GFXBatching::ScaleOffsetMatrix(0.5f, 0.5f, 0.5f, 0.5f) * projected, rows[1]);
    for (uint32_t map = 0; map < 2; ++map)
    {
        context->SetStageTexGen(kOceanReflectionStage + map, GFXDeviceContext::kTexGenNone, rows[map]);
        for (uint32_t row = 0; row < 4; ++row)
            context->SetVertexProgramLocal(kOceanRefractionRowsLocal * map + row, rows[map] + 4 * row, 0);
    }
    // The ocean position is the model's translation.
    const float* m = in.mModelMatrix.m;
    const float inverseW = std::fabs(m[15]) < 1e-6f ? 0.0f : 1.0f / m[15];
    GFXBatching::SetProgramLocal(context, true, kOceanCustomLocal, m[12] * inverseW, m[13] * inverseW,
                                 m[14] * inverseW, OceanFoamScale(wavesAmplitude));
    GFXBatching::SetProgramLocal(context, true, kOceanCustomLocal + 1, normalMapTiling, foamMapTiling, 0.0f, 1.0f);

    const Vector3& eye = in.vViewTranslation;
    GFXBatching::SetProgramLocal(context, false, 0, eye.x, eye.y, eye.z, 1.0f);
    const uint32_t rgba = surfaceColor.GetRGBA();
    GFXBatching::SetProgramLocal(context, false, 1, ColorByte(rgba, 24), ColorByte(rgba, 16), ColorByte(rgba, 8),
                                 1.0f - ColorByte(rgba, 0));
    GFXBatching::SetProgramLocal(context, false, 2, fresnelPower, fresnelBias, surfaceColorMaxDistance, 1.0f);
    GFXBatching::SetProgramLocal(context, false, 3, reflectionNoiseScale, refractionNoiseScale, 0.0f, 1.0f);
    DrawPrimitives();
    return true;
}

} // namespace Quarrion::EngineCore
