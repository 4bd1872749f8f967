/*
 * Draws the shapes of a camera pass: the opaque render list, then the ocean and the shadows, then
 * the transparent list. Each list entry is first resolved into a DrawState, which also puts its
 * matrix, joints, lights, projectors and fog on the device; neighbouring entries that match are
 * gathered into one batch, and the rest are drawn alone. Screen size decides how much detail an
 * entry keeps, from its index buffer to specular, normal mapping and per-pixel lighting. The
 * wireframe and flat-shaded display modes bypass the lists and draw each visible shape with one
 * plain material. Device inputs persist between draws, so each step must set or clear what it
 * depends on, and the pass ends by resetting them.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// A missing influencing joint keeps its slot: the vertices' joint indices point into
// the list.
const Matrix44 kShapeMissingJointMatrix;

// Colours are packed with red in the top byte and alpha in the lowest, so shift 0 reads alpha and
// shifts 8 to 24 read the colour bytes.
uint32_t ShapeChannel(uint32_t rgba, int shift)
{
    return (rgba >> shift) & 0xFF;
}

// The fade of a screen-size dependent feature between its minimum and fade sizes:
// 0 at the fade size, 1 at the minimum.
float ShapeSizeFade(float size, float minimum, float fade)
{
    // Equal bounds leave no interval to fade over, so the feature counts as fully faded rather
    // than dividing by zero. With a minimum of 0.02 and a fade size of 0.05, size 0.03 gives about
    // 0.67. The result is not clamped, so callers check the size against the bounds first.
    if (std::fabs(fade - minimum) < 1e-6f)
        return 1.0f;
    return 1.0f - (size - minimum) / (fade - minimum);
}

} // namespace

// Turns specular lighting off gradually as a shape gets small on screen. Above the fade size the
// override is returned untouched; below the minimum size the result is black with full alpha; in
// between it is darkened in proportion. The override's alpha serves as its weight against the
// material's own specular.
GFXColor Renderer::FadeSpecularOverride(float size, float fadeSize, float minSize, GFXColor override,
                                        GFXColor materialSpecular)
{
    if (size > fadeSize)
        return override;
    float fade = 1.0f;
    // Sizes below the minimum keep the fade of 1 set above, which is the full fade to black.
    if (size >= minSize)
    {
        if (std::fabs(fadeSize - minSize) >= 1e-6f && (size - minSize) / (fadeSize - minSize) >= 1.0f)
            return override;
        fade = ShapeSizeFade(size, minSize, fadeSize);
    }
    const uint32_t weight = ShapeChannel(override.GetRGBA(), 0);
    // With no weight there is no override colour to darken, so the fade itself goes into alpha
    // over black: a fade of 0.5 returns 0x0000007F.
    if (weight == 0)
    {
        const float alpha = std::clamp(fade * 255.0f, 0.0f, 255.0f);
        return GFXColor(uint32_t(alpha));
    }
    uint32_t color = override.GetRGBA();
    // A partial weight is resolved into a plain colour here, because the result below carries full
    // alpha. At weight 255 the override's colour is used directly.
    if (weight / 255.0f <= 0.999999f)
    {
        color = 0;
        for (int shift = 8; shift <= 24; shift += 8)
        {
            const int m = int(ShapeChannel(materialSpecular.GetRGBA(), shift));
            const int o = int(ShapeChannel(override.GetRGBA(), shift));
            // Signed arithmetic lets the override be darker than the material. Material 100,
            // override 200 and weight 128 give 100 + 100 * 128 / 255 = 150.
            color |= uint32_t(m + (o - m) * int(weight) / 255) << shift;
        }
    }
    uint32_t scaled = 0xFF;
    // A channel of 150 at fade 0.5 becomes 75; at a fade of 1 the loop is skipped and only the
    // opaque alpha remains, which is black.
    if (fade <= 0.999999f)
        for (int shift = 8; shift <= 24; shift += 8)
            scaled |= uint32_t(float(ShapeChannel(color, shift)) * (1.0f - fade)) << shift;
    return GFXColor(scaled);
}

// What one list entry draws with, resolved by PrepareEntry. It only points at buffers, material
// and textures and frees none of them. DrawRenderList copies it for each draw, so swapping in the
// batch's buffers leaves the entry's own sources intact.
struct Renderer::DrawState
{
    GFXMeshInstance* pInstance = nullptr;
    GFXMesh* pMesh = nullptr;
    GFXMeshSubset* pSubset = nullptr;
    GFXMaterial* pMaterial = nullptr;
    // Null when the instance has no override for this subset; SetupEntryScreenSizeInputs then uses
    // defaults.
    const GFXMeshInstance::MaterialOverride* pOverride = nullptr;
    GFXVertexBuffer* pVertexSource = nullptr;
    GFXIndexBuffer* pIndexSource = nullptr;
    GFXVertexBuffer* pColorSource = nullptr;
    GFXVertexBuffer* pTangentSource = nullptr;
    GFXVertexBuffer* pLightMapSource = nullptr;
    GFXTexture* pLightMap = nullptr;
    bool bProjectors = false;
    float fInstanceOpacity = 1.0f;
};

// Resolves an entry's sources and sets up everything on the device that depends on its object.
// Returns false, before touching the device, when the instance has no mesh or the subset index is
// out of range.
bool Renderer::PrepareEntry(Object* camera, const RenderInfo& entry, DrawState& state)
{
    // Starts from empty so that optional sources of the previous entry, such as its light map, do
    // not leak into this one.
    state = DrawState();
    state.pInstance = static_cast<GFXMeshInstance*>(entry.pInstance);
    state.pMesh = state.pInstance->GetMesh();
    if (!state.pMesh || entry.iSubsetIndex >= state.pMesh->GetSubsetCount())
        return false;
    state.pMaterial = entry.pMaterial;
    state.fInstanceOpacity = state.pInstance->GetOpacity() / 255.0f;
    state.pInstance->UpdateRenderingTime();
    SetupModelMatrix(camera, entry.pObject, state.pInstance);
    state.pSubset = state.pMesh->GetSubset(entry.iSubsetIndex);
    SetupSkinning(state.pMesh, state.pInstance, state.pSubset);

    // Cleared for every entry, whether or not its material receives dynamic lights, since
    // SetupLighting only adds to the device's list.
    pDevice->RemoveAllLights();
    if (state.pMaterial->GetMaterialFlags() & GFXMaterial::kFlagDynamicLightingReceiver)
        SetupLighting(entry.pObject, state.pSubset);
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    inputs.aProjectors.RemoveAll(false);
    state.bProjectors = SetupProjectors(entry.pObject, state.pSubset);
    if (state.bProjectors)
        inputs.bUseProjectors = true;

    const bool materialFog = (state.pMaterial->GetMaterialFlags() & GFXMaterial::kFlagFog) != 0;
    // With height fog on, the two fog inputs switch together; otherwise the material's flag alone
    // decides and height fog is off.
    if (bHeightFog)
        inputs.bFog = inputs.bHeightFog = materialFog && state.pSubset->GetBoundingBoxMin().y < fFogHeight;
    else
    {
        inputs.bFog = materialFog;
        inputs.bHeightFog = false;
    }
    // Tangents are built on demand, only for materials with normal maps. This has to come before
    // the tangent buffer is fetched below.
    if ((state.pMaterial->GetMaterialFlags() & (GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapClip)) &&
        !(state.pSubset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
        state.pSubset->BuildTangentSpace();

    const uint32_t j = entry.iSubsetIndex;
    const uint8_t stateFlags = state.pInstance->GetStateFlags();
    const bool interleaved = pDevice->GetCaps().bInterleavedVertexStreams;
    state.pVertexSource = interleaved ? state.pInstance->GetRuntimeInterleavedVB(j) : state.pSubset->GetVB();
    GFXIndexBuffer* culled = (stateFlags & GFXMeshInstance::kStateFlagHasDynamicIBs)
                                 ? state.pInstance->GetRuntimeDynamicIB(j)
                                 : nullptr;
    // The instance's dynamic indices serve only entries of full screen size; at size 0.4, for
    // example, the subset chooses its own buffer for that size.
    state.pIndexSource = (entry.fScreenSize >= 1.0f && culled) ? culled : state.pSubset->ChooseIB(entry.fScreenSize);
    // The flag covers the whole instance, so the index check is still needed for subsets beyond
    // its colour buffers.
    if ((stateFlags & GFXMeshInstance::kStateFlagHasColors) && j < state.pInstance->GetColorVBCount())
        state.pColorSource = state.pInstance->GetColorVB(j);
    state.pTangentSource = state.pSubset->GetTangentSpaceVB();
    if ((stateFlags & GFXMeshInstance::kStateFlagHasLightMapUVs) && j < state.pInstance->GetLightMapVBCount())
        state.pLightMapSource = state.pInstance->GetLightMapVB(j);
    if (stateFlags & GFXMeshInstance::kStateFlagHasLightMapTexture)
        state.pLightMap = state.pInstance->GetLightMapTexture();
    if (stateFlags & GFXMeshInstance::kStateFlagHasOverrides)
        state.pOverride = state.pInstance->GetOverride(j);
    // The interleaved copy carries the colours, tangents and lightmap coordinates too.
    if (interleaved)
    {
        // Only sources that exist are redirected: a null pointer still says that the entry has no
        // such data.
        if (state.pColorSource)
            state.pColorSource = state.pVertexSource;
        if (state.pTangentSource)
            state.pTangentSource = state.pVertexSource;
        if (state.pLightMapSource)
            state.pLightMapSource = state.pVertexSource;
    }
    return true;
}

// Applies what depends on the entry's screen size, then hands sources, material and overrides to
// the device. It may clear the tangent source of the state it is given, which is why the caller
// passes a copy. Without a scene, fixed thresholds are used.
void Renderer::SetupEntryScreenSizeInputs(const RenderInfo& entry, DrawState& state)
{
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    const float size = entry.fScreenSize;
    const Scene* scene = pCurrentScene;
    const float normalMin = scene ? scene->GetNormalMappingMinScreenSize() : 0.03f;
    const float normalFade = scene ? scene->GetNormalMappingFadeScreenSize() : 0.05f;
    float normalFadeFactor = 0.0f;
    // With the default bounds of 0.03 and 0.05, size 0.04 gives a factor of about 0.5 and larger
    // sizes than 0.05 give 0. Below 0.03 the tangents are dropped altogether.
    if (state.pTangentSource && size >= normalMin)
        normalFadeFactor = size > normalFade ? 0.0f : ShapeSizeFade(size, normalMin, normalFade);
    else
        state.pTangentSource = nullptr;

    const GFXMeshInstance::MaterialOverride* override = state.pOverride;
    // Called even without an override: a colour of 0 has no weight, so small shapes still lose the
    // material's specular.
    const GFXColor specular = FadeSpecularOverride(
        size, scene ? scene->GetSpecularLightingFadeScreenSize() : 0.05f,
        scene ? scene->GetSpecularLightingMinScreenSize() : 0.02f, override ? override->oSpecular : GFXColor(0),
        state.pMaterial->GetSpecular());
    inputs.bPerPixelLighting =
        size > (scene ? scene->GetPerPixelLightingMinScreenSize() : 0.03f) && pDevice->SupportsPerPixelLighting();

    pDevice->SetPrimitiveType(state.pSubset->GetPrimitiveType());
    pDevice->SetVertexSource(state.pVertexSource);
    pDevice->SetIndexSource(state.pIndexSource);
    pDevice->SetColorSource(state.pColorSource);
    pDevice->SetTangentSource(state.pTangentSource);
    pDevice->SetLightMapSource(state.pLightMapSource);
    pDevice->SetLightMap(state.pLightMap);
    pDevice->SetMaterial(state.pMaterial);
    // A default-constructed override stands in for a missing one, so the many reads below need no
    // null test of their own.
    const GFXMeshInstance::MaterialOverride none;
    const GFXMeshInstance::MaterialOverride& values = override ? *override : none;
    inputs.oOverriddenEmissive = override ? values.oEmissive : GFXColor(0);
    inputs.oOverriddenAmbient = override ? values.oAmbient : GFXColor(0);
    inputs.oOverriddenDiffuse = override ? values.oDiffuse : GFXColor(0);
    inputs.oOverriddenSpecular = specular;
    pDevice->SetMaterialOverriddenBaseMap(values.pBaseMap, values.eBaseMapKind);
    pDevice->SetMaterialOverriddenEffectMap(values.pEffectMap, values.eEffectMapKind);
    inputs.aOverriddenEffectIntensity[0] = override ? values.fEffectIntensity : 1.0f;
    inputs.aOverriddenEffectIntensity[1] = values.fEffectIntensityFactor;
    inputs.aOverriddenNormalMapIntensity[0] = 0.0f;
    inputs.aOverriddenNormalMapIntensity[1] = normalFadeFactor;
    inputs.aOverriddenOpacity[0] = override ? values.fOpacity : 1.0f;
    inputs.aOverriddenOpacity[1] = values.fOpacityFactor;
    inputs.aOverriddenAlphaRef[0] = override ? values.fOpacityThreshold : 1.0f;
    inputs.aOverriddenAlphaRef[1] = values.fOpacityThresholdFactor;
    inputs.vBaseMapUVOffset = values.vBaseMapUVOffset;
    // The offset and rotation flags are raised only when there is something to apply, whereas the
    // scale flags are set unconditionally.
    inputs.aUVOverrideFlags[0] = values.vBaseMapUVOffset.x != 0.0f || values.vBaseMapUVOffset.y != 0.0f;
    inputs.vBaseMapUVScale = values.vBaseMapUVScale;
    inputs.aUVOverrideFlags[1] = 1;
    inputs.vBaseMapUVRotation = values.vBaseMapUVRotation;
    inputs.aUVOverrideFlags[2] = std::fabs(values.vBaseMapUVRotation.z) >= 1e-6f;
    inputs.vEffectMapUVOffset = values.vEffectMapUVOffset;
    inputs.aUVOverrideFlags[3] = values.vEffectMapUVOffset.x != 0.0f || values.vEffectMapUVOffset.y != 0.0f;
    inputs.vEffectMapUVScale = values.vEffectMapUVScale;
    inputs.aUVOverrideFlags[4] = 1;
    inputs.vEffectMapUVRotation = values.vEffectMapUVRotation;
    inputs.aUVOverrideFlags[5] = std::fabs(values.vEffectMapUVRotation.z) >= 1e-6f;
}

// Draws a second time over the entry just drawn, relying on the matrix and buffers still set on
// the device, so it must directly follow that draw. The material and overrides it replaces are set
// again by SetupEntryScreenSizeInputs before the next entry's draw.
void Renderer::DrawEntryOutline(const RenderInfo& /*entry*/, const DrawState& state, bool transparent,
                                float opacity)
{
    if (!(state.pMaterial->GetMaterialFlags() & GFXMaterial::kFlagOutline))
        return;
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    pDevice->SetMaterial(pOutlineMaterial);
    // The entry's overrides would otherwise tint the outline material and put the entry's maps on
    // it.
    inputs.oOverriddenEmissive = inputs.oOverriddenAmbient = GFXColor(0);
    inputs.oOverriddenDiffuse = inputs.oOverriddenSpecular = GFXColor(0);
    pDevice->SetMaterialOverriddenBaseMap(nullptr, 0);
    pDevice->SetMaterialOverriddenEffectMap(nullptr, 0);
    if (transparent)
    {
        inputs.aOverriddenOpacity[0] = inputs.aOverriddenOpacity[1] = 0.0f;
        inputs.aOverriddenAlphaRef[0] = inputs.aOverriddenAlphaRef[1] = 0.0f;
    }
    // Thick lines of the back faces, drawn just behind the surface.
    pDevice->Draw(true, true, GFXDevice::kDrawPassAll, opacity, float(state.pMaterial->GetDepthOffset()) - 1.0f, 4.0f);
}

// Walks one list in order, merging runs of compatible entries and drawing the rest singly. The
// order matters twice: only neighbours can merge, and in the main opaque pass the occluders must
// come first, because the occlusion queries go out at the first entry that is not one.
void Renderer::DrawRenderList(Object* camera, const Array<RenderInfo>& list, bool transparent, bool mainPass)
{
    // Only the opaque list of the main pass submits queries; for the others they count as done
    // from the start.
    bool queriesSubmitted = !mainPass || transparent;
    auto submitQueries = [this, &queriesSubmitted]() {
        // The queries test against the depth of the occluders drawn so far without leaving colour
        // or depth behind; full writing is restored for the entries that follow.
        pDevice->SetColorBufferAcces(false);
        pDevice->SetDepthBufferAcces(true, false);
        if (pOcclusionManager)
            pOcclusionManager->SubmitQueries();
        pDevice->SetColorBufferAcces(true);
        pDevice->SetDepthBufferAcces(true, true);
        queriesSubmitted = true;
    };
    DrawState state;
    const bool zShellDevice = pDevice->AllowsZShellPrepass();
    for (uint32_t k = 0; k < list.GetCount(); ++k)
    {
        const RenderInfo& entry = list[k];
        GFXMeshInstance* instance = static_cast<GFXMeshInstance*>(entry.pInstance);
        if (!queriesSubmitted && !(instance->GetInstanceFlags() & GFXMeshInstance::kInstanceFlagOccluder))
            submitQueries();
        // Remembers whether earlier entries are waiting, because bBatchOpen changes below before
        // the end of the loop needs to know.
        const bool open = bBatchOpen;
        if (!PrepareEntry(camera, entry, state))
            continue;

        // Batching decision: merged entries wait in the open batch; the batch is drawn
        // with the last entry's material and overrides.
        bool drawBatch = false;
        bool drawAloneAfterBatch = false;
        auto addToBatch = [this, &state, &drawAloneAfterBatch]() {
            // The result says whether the batch can take further entries. A refusal is reported
            // separately and means that this entry is not in the batch and needs a draw of its
            // own.
            const bool room = AddToCurrentBatch(state.pVertexSource, state.pIndexSource, state.pColorSource);
            if (bLastBatchAddRefused)
                drawAloneAfterBatch = true;
            return room;
        };
        if (state.bProjectors)
        {
            // Projectors are set per entry, so such an entry does not start a batch; if one is
            // open, the entry closes it.
            if (open)
            {
                addToBatch();
                drawBatch = true;
            }
        }
        else
        {
            const RenderInfo* next = k + 1 < list.GetCount() ? &list[k + 1] : nullptr;
            // Only the next entry is examined. Of three entries with materials A, A and B, the
            // first opens a batch, the second finds B next, joins and draws both, and the third is
            // drawn alone. Transparent entries must also match in instance opacity, because a
            // batch is drawn with a single opacity.
            const bool merged =
                next && (entry.iFlags & RenderInfo::kFlagBatchable) && (next->iFlags & RenderInfo::kFlagBatchable) &&
                entry.pMaterial == next->pMaterial && entry.iVertexFormat == next->iVertexFormat &&
                (entry.iFlags & RenderInfo::kFlagHasColorVB) == (next->iFlags & RenderInfo::kFlagHasColorVB) &&
                (!transparent || std::fabs(instance->GetOpacity() / 255.0f -
                                           static_cast<GFXMeshInstance*>(next->pInstance)->GetOpacity() / 255.0f) <
                                     1e-6f);
            if (merged)
            {
                bBatchOpen = addToBatch();
                // The entry waits undrawn while there is room for its successor. A full batch, or
                // one that refused this entry, is drawn now.
                if (bBatchOpen && !drawAloneAfterBatch)
                    continue;
                drawBatch = true;
            }
            else if (open)
            {
                addToBatch();
                drawBatch = true;
            }
        }
        if (drawBatch)
        {
            bBatchOpen = false;
            // Nothing was added (no batch buffer for the format): the entry is drawn
            // alone.
            if (!pCurrentBatchVB || pCurrentBatchVB->GetInUseCount() == 0)
            {
                drawBatch = false;
                drawAloneAfterBatch = false;
                ClearCurrentBatch();
            }
        }

        // The list's own opacity counts only for transparent entries: 0.5 in the list and 0.8 on
        // the instance give 0.4.
        const float opacity = transparent ? entry.fOpacity * state.fInstanceOpacity : state.fInstanceOpacity;
        const float depthOffset = float(state.pMaterial->GetDepthOffset());
        // Two rounds happen only when the batch refused the entry: the batch is drawn first, then
        // the entry with its own buffers.
        for (int pass = 0; pass < (drawAloneAfterBatch ? 2 : 1); ++pass)
        {
            const bool batchDraw = drawBatch && pass == 0;
            DrawState drawn = state;
            if (batchDraw)
            {
                // One matrix has to serve all merged entries, so the batch's vertices must already
                // be in world space.
                const Matrix44 identity;
                pDevice->SetModelMatrix(&identity, &identity);
                drawn.pVertexSource = pCurrentBatchVB;
                // Merged entries agree on having colours, so the last one can answer for the whole
                // batch.
                drawn.pColorSource = state.pColorSource ? pCurrentBatchVB : nullptr;
                drawn.pIndexSource = pCurrentBatchIB;
                // The batch carries no tangents.
                drawn.pTangentSource = nullptr;
            }
            else if (pass == 1)
                SetupModelMatrix(camera, entry.pObject, instance);
            SetupEntryScreenSizeInputs(entry, drawn);
            if (!transparent)
            {
                pDevice->Draw(false, false, GFXDevice::kDrawPassAll, opacity, depthOffset, 1.0f);
                DrawEntryOutline(entry, drawn, false, opacity);
            }
            else
            {
                const bool zShell = zShellDevice &&
                                    (state.pMaterial->GetFlags2() & GFXMaterial::kFlag2ZShellForTransparency) &&
                                    state.pSubset->GetVB() && state.pSubset->GetVB()->GetVertexCount() > 7;
                const bool materialDepthWrite = state.pMaterial->GetUseDepthWrite();
                GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
                // Lays down depth alone first, so that the colour draw afterwards blends only the
                // nearest surface and the shape's own back parts do not show through. Shapes of 7
                // vertices or fewer go without it.
                if (zShell && materialDepthWrite)
                {
                    pDevice->SetColorBufferAcces(false);
                    pDevice->SetDepthBufferAcces(true, true);
                    inputs.bUseProjectors = false;
                    pDevice->Draw(false, false, static_cast<GFXDevice::DrawPass>(1), opacity, depthOffset, 1.0f);
                    inputs.bUseProjectors = state.bProjectors;
                }
                pDevice->SetColorBufferAcces(true);
                // After a depth-only draw the depth is already in place, so the colour draw only
                // tests against it.
                pDevice->SetDepthBufferAcces(true, materialDepthWrite && !zShell);
                pDevice->Draw(false, false, GFXDevice::kDrawPassAll, opacity, depthOffset, 1.0f);
                DrawEntryOutline(entry, drawn, true, opacity);
            }
            // Emptied before a possible second round and before the next entry can start a new
            // batch.
            if (batchDraw)
                ClearCurrentBatch();
        }
        if (open && !drawBatch)
            ClearCurrentBatch();
    }
    // Covers a list that is empty or holds nothing but occluders, where the loop found no entry to
    // trigger the queries.
    if (!queriesSubmitted)
        submitQueries();
}

// Opaque shapes come first to fill the depth buffer, and transparent ones last, so that they blend
// over the shapes and the ocean. Every path that has a device ends in ResetDeviceAfterShapes.
bool Renderer::DrawShapeObjects(Object* camera, bool mainPass)
{
    if (!pDevice)
        return true;
    if (eDisplayMode == kDisplayModeWireframe || eDisplayMode == kDisplayModeFlatShaded)
    {
        DrawGeometryModes(camera);
        ResetDeviceAfterShapes();
        return true;
    }
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    DrawRenderList(camera, aOpaqueRenderList, false, mainPass);
    DrawOcean(camera, mainPass);
    if (mainPass && pShadowManager)
        pShadowManager->Draw(camera);
    // Set again because the steps before it may leave other access modes; transparent shapes test
    // depth, and each entry decides for itself whether to write it.
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, false);
    DrawRenderList(camera, aTransparentRenderList, true, mainPass);
    ResetDeviceAfterShapes();
    return true;
}

// Clears the sources, lights, projectors and overrides of the last shape, so that whatever draws
// next does not inherit them or point at buffers of this pass.
void Renderer::ResetDeviceAfterShapes()
{
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    pDevice->RemoveAllLights();
    inputs.oSceneAmbient = GFXColor(0x000000FF);
    inputs.aProjectors.RemoveAll(false);
    pDevice->ResetMaterialOverrides();
    inputs.bPerPixelLighting = pDevice->SupportsPerPixelLighting();
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->SetMaterial(nullptr);
}

void Renderer::DrawGeometryModes(Object* camera)
{
    const bool wireframe = eDisplayMode == kDisplayModeWireframe;
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    if (wireframe)
        inputs.oSceneAmbient = GFXColor(0x000000FF);
    else
    {
        pDevice->RemoveAllLights();
        inputs.aProjectors.RemoveAll(false);
        // The light follows the camera, tilted to one side so that faces at different angles get
        // different shades. With the camera's axes along the world's, the direction is about
        // (-0.41, -0.41, -0.82).
        const Vector3 direction = (-camera->GetTransform().ComputeGlobalZAxis() -
                                   camera->GetTransform().ComputeGlobalXAxis() * 0.5f -
                                   camera->GetTransform().ComputeGlobalYAxis() * 0.5f)
                                      .GetNormalized();
        aLights[0] = GFXLight();
        aLights[0].eType = GFXLight::kLightTypeDirectional;
        aLights[0].vPositionOrDirection = direction;
        aLights[0].oColor = GFXColor(0xFFFFFFFF);
        // Borrows the first slot of the renderer's light records; the count goes back to 0 once
        // all shapes are drawn.
        iLightCount = 1;
        pDevice->AddLight(&aLights[0]);
        inputs.oSceneAmbient = GFXColor(0x202020FF);
    }
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    SceneEditionManager* edition = pCurrentScene ? pCurrentScene->GetEditionManager() : nullptr;
    for (uint32_t i = 0; i < aShapeList.GetCount(); ++i)
    {
        Object* object = aShapeList[i];
        GFXColor color(wireframe ? 0x191933FF : 0x222222FF);
        // An object on an editor layer takes its layer's colour; one on no layer keeps
        // the mode's colour.
        if (edition)
            if (uint16_t layer = edition->GetObjectLayer(object); layer != SceneEditionManager::kNoLayer)
                color = edition->GetLayerColor(layer);
        // Wireframe shows the colour unlit through the emissive term, flat shading shows it
        // through the diffuse term under the light above.
        if (wireframe)
            DrawShapeObjectGeometry(camera, object, color, true, false, false, false, true, 0.0f, nullptr);
        else
            DrawShapeObjectGeometry(camera, object, color, false, false, true, false, true, 0.0f, nullptr);
    }
    iLightCount = 0;
}

// Gives the device the object's global matrix, or for billboards one rebuilt for this camera's
// position. A null instance is treated as an ordinary shape.
void Renderer::SetupModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance)
{
    const Transform& transform = object->GetTransform();
    const uint32_t flags = instance ? instance->GetInstanceFlags() : 0;
    if (flags & (GFXMeshInstance::kInstanceFlagPointBillboard | GFXMeshInstance::kInstanceFlagAxisBillboard))
    {
        // The parent's scale reaches a billboard only if the object has a parent and inherits
        // scale; it is then one uniform value on all three axes.
        const bool inheritedScale =
            (object->GetFlags() & Object::kFlagHasParent) && (transform.GetFlags() & Transform::kInheritScale);
        const Vector3 scale = inheritedScale ? Vector3(transform.GetGlobalUniformScale(), transform.GetGlobalUniformScale(),
                                                       transform.GetGlobalUniformScale())
                                             : transform.GetScale();
        const Vector3 position = object->ComputeGlobalTranslation();
        const Vector3 viewer = camera->ComputeGlobalTranslation();
        Matrix44 matrix;
        // A point billboard takes its up direction from the camera, an axis billboard from the
        // object's own Y axis. The point flag wins if both are set.
        if (flags & GFXMeshInstance::kInstanceFlagPointBillboard)
            matrix.CreatePointBillboardTransfo(position, viewer, camera->GetTransform().ComputeGlobalYAxis(), scale);
        else
            matrix.CreateAxisBillboardTransfo(position, viewer, transform.ComputeGlobalYAxis(), scale);
        pDevice->SetModelMatrix(&matrix, nullptr);
        return;
    }
    pDevice->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetGlobalInverseMatrix());
}

// Rebuilds the list of joint matrices for one subset, in the order of its influencing joints. The
// list is emptied first, so every early return leaves an unskinned draw.
void Renderer::SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset)
{
    Array<const Matrix44*>& joints = pDevice->GetDrawInputs().aSkinningMatrices;
    joints.RemoveAll(false);
    GFXSkinningData* skinning = instance ? instance->GetSkinningData() : nullptr;
    if (!mesh || !subset || !skinning || !(mesh->GetFlags() & GFXMesh::kFlagHasSkeleton) ||
        !(instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasSkinningData) ||
        !(subset->GetFlags() & GFXMeshSubset::kFlagSkinned))
        return;
    skinning->Lock(GFXSkinningData::kLockModeRead);
    for (uint32_t i = 0; i < subset->GetInfluencingJointCount(); ++i)
    {
        const uint8_t index = subset->GetInfluencingJointAt(i).iSkeletonIndex;
        // Catches both the marker for no joint and an index beyond the current skeleton. If the
        // second of three joints is missing, the list still has three entries and the third keeps
        // its place.
        if (index == GFXMeshSubset::kNoSkeletonIndex || index >= skinning->GetJointCount())
            joints.Add(&kShapeMissingJointMatrix);
        else
            joints.Add(&skinning->GetJointAt(index).mSkinningMatrix);
    }
    skinning->Unlock();
}

// Draws an object's subsets with the plain geometry material, without override, batch or light
// map. Lights and ambient are left to the caller, as DrawGeometryModes does.
bool Renderer::DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor color, bool wireframe,
                                       bool vertexColors, bool lit, bool halfLOD, bool depthWrite, float depthOffset,
                                       GFXVertexBuffer* colorSource)
{
    if (!pDevice || !object)
        return true;
    const Transform& transform = object->GetTransform();
    pDevice->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetGlobalInverseMatrix());
    const Box& box = object->GetBoundingBox();
    const float distance = (box.GetCenter() - camera->ComputeGlobalTranslation()).GetLength();
    const float ratio = distance < 1e-6f ? 0.0f : (box.max - box.min).GetLength() / distance;
    ObjectCameraAttributes* cameraAttributes = camera->GetCameraAttributes();
    // A box diagonal of 2 seen from 10 away gives 0.2 before the camera's factor; halfLOD then
    // halves the clamped value to ask for coarser indices.
    float lod = ratio * (cameraAttributes ? cameraAttributes->GetInverseDoubleTangent() : 1.0f);
    lod = lod > 0.0f ? std::min(lod, 1.0f) : 0.0f;
    if (halfLOD)
        lod *= 0.5f;

    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    inputs.bFog = false;
    if (pGeometryMaterial)
    {
        // One colour goes into one term only: diffuse when lit, emissive when not, with the other
        // one black. Its alpha byte becomes the opacity.
        pGeometryMaterial->SetEmissive(lit ? GFXColor(0x000000FF) : color);
        pGeometryMaterial->SetDiffuse(lit ? color : GFXColor(0x000000FF));
        pGeometryMaterial->SetAmbient(GFXColor(0x808080FF));
        pGeometryMaterial->SetSpecular(GFXColor(0x000000FF));
        pGeometryMaterial->SetUseDepthWrite(depthWrite);
        pGeometryMaterial->SetOpacity(uint8_t(color.GetRGBA() & 0xFF));
        pGeometryMaterial->SetPreLightingReceiver(vertexColors);
        pGeometryMaterial->SetPreLightingType(GFXMaterial::kPreLightingVertexColors);
    }
    pDevice->SetMaterial(pGeometryMaterial);
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (mesh)
    {
        for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j)
        {
            GFXMeshSubset* subset = mesh->GetSubset(j);
            SetupSkinning(mesh, instance, subset);
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetVertexSource(subset->GetVB());
            pDevice->SetIndexSource(subset->ChooseIB(lod));
            GFXVertexBuffer* colors = colorSource;
            // A colour buffer passed by the caller takes precedence over the instance's own, and
            // neither is used unless vertexColors is set.
            if (!colors && (instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasColors) &&
                j < instance->GetColorVBCount())
                colors = instance->GetColorVB(j);
            pDevice->SetColorSource(vertexColors ? colors : nullptr);
            pDevice->SetTangentSource(nullptr);
            pDevice->SetLightMapSource(nullptr);
            pDevice->SetLightMap(nullptr);
            pDevice->Draw(wireframe, false, GFXDevice::kDrawPassAll, instance->GetOpacity() / 255.0f, depthOffset,
                          1.0f);
        }
        instance->UpdateRenderingTime();
    }
    // The material is shared between calls, so the vertex colour setting is switched off again for
    // its next user.
    if (pGeometryMaterial)
        pGeometryMaterial->SetPreLightingReceiver(false);
    return true;
}

} // namespace Quarrion::EngineCore
