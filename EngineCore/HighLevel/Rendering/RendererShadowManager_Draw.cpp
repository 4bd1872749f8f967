// The shadow manager's drawing: the casters into a cascade's depth map, and the
// receivers drawn again with the maps bound (hard), or into a screen-sized texture that
// is blurred and then projected onto them (soft).
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Quarrion::EngineCore
{
namespace
{

// Both flags are tested on the material of each subset, so one mesh can cast or receive with some
// subsets and not with others.
constexpr uint32_t kShadowCasterFlag = GFXMaterial::kFlagDynamicShadowCaster;
constexpr uint32_t kShadowReceiverFlag = GFXMaterial::kFlagDynamicShadowReceiver;

// The subset's opacity: the material's, blended towards the instance's override.
float ShadowSubsetOpacity(const GFXMeshInstance* instance, const GFXMaterial* material, uint32_t subset)
{
    float opacity = material->GetOpacity() / 255.0f;
    if ((instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides) && subset < instance->GetOverrideCount())
    {
        const GFXMeshInstance::MaterialOverride* record = instance->GetOverride(subset);
        // A factor of 0 keeps the material's opacity and 1 replaces it. An opacity of 1.0 with an
        // override of 0.2 and a factor of 0.5 gives 0.6.
        opacity += (record->fOpacity - opacity) * record->fOpacityFactor;
    }
    return opacity;
}

// The texel formats that carry alpha, which an alpha-tested caster is cut by.
bool ShadowFormatIsAlphaTested(uint8_t format)
{
    switch (format)
    {
    case GFXTexture::kFormatRGBA:
    case GFXTexture::kFormatBGRA:
    case GFXTexture::kFormatARGB:
    case GFXTexture::kFormatABGR:
    case GFXTexture::kFormatDXT3:
    case GFXTexture::kFormatDXT5:
    case GFXTexture::kFormatPVRTC2Alpha:
    case GFXTexture::kFormatPVRTC4Alpha: return true;
    default: return false;
    }
}

// The mesh drawing inputs of a subset: skinning, primitives and geometry, with no
// colours, tangents or lightmap.
void ShadowSetupSubsetSources(Renderer* renderer, GFXDevice* device, const GFXMesh* mesh,
                              const GFXMeshInstance* instance, GFXMeshSubset* subset, float screenSize)
{
    renderer->SetupSkinning(mesh, instance, subset);
    device->SetPrimitiveType(subset->GetPrimitiveType());
    device->SetVertexSource(subset->GetVB());
    // The screen size picks the index buffer, so each pass over an object should hand in the same
    // value; receivers keep theirs in the RenderInfo for that.
    device->SetIndexSource(subset->ChooseIB(screenSize));
    device->SetColorSource(nullptr);
    device->SetTangentSource(nullptr);
    device->SetLightMapSource(nullptr);
    device->SetLightMap(nullptr);
}

// Leaves the device with no material and no sources.
void ShadowReleaseDrawInputs(GFXDevice* device)
{
    device->SetMaterial(nullptr);
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
}

// Gives an instance only when it has a mesh with at least one subset, so callers may use its mesh
// without another test. Null tells them to skip the object.
GFXMeshInstance* ShadowInstanceOf(const Object* object)
{
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    return mesh && mesh->GetSubsetCount() != 0 ? instance : nullptr;
}

// The rectangle is given in fractions of the target, 0 to 1. Without a target there is nowhere to
// store it, and the device only applies its viewport again.
void ShadowSetTargetViewport(GFXDevice* device, GFXRenderTarget* target, float x, float y, float width, float height)
{
    if (target)
        target->SetViewport(x, y, width, height);
    device->SetupViewport();
}

// The fraction of the target's side that the map takes, held to 0..1. A map of 512 gives 0.5 in a
// target of 1024 and 1 in one of 400; a target size of 0 gives 0 instead of a division by zero.
float ShadowCornerRatio(float mapSize, float targetSize)
{
    const float ratio = targetSize > 0.0f ? mapSize / targetSize : 0.0f;
    return ratio > 1.0f ? 1.0f : (ratio > 0.0f ? ratio : 0.0f);
}

} // namespace

// Fills one cascade's map with the casters and puts the view, projection and viewport back, since
// the camera's own drawing follows. The cascade's matrices and light frustum must already be
// computed. The result is true even when nothing was drawn.
bool RendererShadowManager::DrawShadowCasters(uint8_t source, uint8_t cascade)
{
    GFXDevice* device = GetDevice();
    if (!device)
        return true;
    ShadowSource& shadow = aSources[source];
    Matrix44 savedView, savedProjection;
    device->GetViewMatrix(&savedView);
    device->GetProjMatrix(&savedProjection);
    GFXRenderTarget* target = nullptr;
    device->GetRenderTarget(&target);
    // The values are copied because the target's viewport is overwritten below. The full rectangle
    // stands in when there is no target.
    float savedViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (target)
        std::memcpy(savedViewport, target->GetViewport(), sizeof(savedViewport));

    const GFXColor white(0xFFFFFFFF);
    GFXPBuffer* pbuffer = shadow.aPBuffers[cascade];
    if (pbuffer)
    {
        device->EnableRenderToPBuffer(pbuffer);
        device->Clear(true, true, true, white);
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(false, false);
        ShadowSetTargetViewport(device, target, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    else
    {
        // The flag is a member written only where framebuffer objects exist. It decides three
        // things below: the viewport, how the result reaches the map, and whether the main target
        // is cleared afterwards.
        if (device->GetCaps().bFramebufferObject)
            bRenderToTextureActive = device->EnableRenderToTexture(shadow.aRenderToTextures[cascade]);
        // A depth map needs no colour, so colour writes are turned off and depth is cleared; a
        // colour map is handled the other way round. White clears it to the farthest value.
        const bool depth = shadow.aDepthTextures[cascade] != nullptr;
        device->Clear(!depth, depth, depth, white);
        device->SetColorBufferAcces(!depth);
        device->SetDepthBufferAcces(depth, depth);
        if (bRenderToTextureActive || !target)
            ShadowSetTargetViewport(device, target, 0.0f, 0.0f, 1.0f, 1.0f);
        else
            ShadowSetTargetViewport(device, target, 0.0f, 0.0f, ShadowCornerRatio(iMapSize, target->GetWidth()),
                                    ShadowCornerRatio(iMapSize, target->GetHeight()));
    }
    // These stay set for the whole run: DrawShadowCaster changes only the model matrix.
    device->SetViewMatrix(&shadow.aViewMatrices[cascade], nullptr);
    device->SetProjMatrix(&shadow.aProjMatrices[cascade]);

    // The casters are drawn alike: each keeps the last one's programs and arrays.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
        context->BeginDrawRun();
    for (uint32_t i = 0; i < aCasters.GetCount(); ++i)
        DrawShadowCaster(source, cascade, aCasters[i]);
    if (context)
        context->EndDrawRun();

    // Each way of drawing is ended by its own counterpart. The copy from the target has to come
    // before the clear below, which would wipe the casters out of the corner.
    if (pbuffer)
        device->DisableRenderToPBuffer();
    else if (bRenderToTextureActive)
        device->DisableRenderToTexture();
    else if (target)
        target->CopyToTexture(shadow.aDepthTextures[cascade] ? shadow.aDepthTextures[cascade]
                                                             : shadow.aColorTextures[cascade]);
    ShadowSetTargetViewport(device, target, savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    // The corner still holds the casters as the light sees them. Maps are drawn before the
    // background, so clearing the whole target loses nothing of the picture.
    if (!pbuffer && !bRenderToTextureActive)
        device->Clear(true, true, true);
    device->SetViewMatrix(&savedView, nullptr);
    device->SetProjMatrix(&savedProjection);
    ShadowReleaseDrawInputs(device);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    return true;
}

// Draws the subsets of one caster with the single shared caster material, adjusted for each
// subset. True is returned for culled and empty casters as well, so the result does not tell
// whether anything was drawn.
bool RendererShadowManager::DrawShadowCaster(uint8_t source, uint8_t cascade, Object* caster)
{
    GFXDevice* device = GetDevice();
    const Frustum& frustum = aSources[source].aLightFrustums[cascade];
    // The light frustum is that of this cascade, so a caster may be drawn into several maps or
    // none. The box is tested only for casters whose sphere passed.
    if (!device || !pCasterMaterial || !frustum.IntersectFast(caster->GetBoundingSphere()) ||
        !frustum.IntersectFast(caster->GetBoundingBox()))
        return true;
    const Transform& transform = caster->GetTransform();
    device->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetGlobalInverseMatrix());
    const float screenSize = ComputeScreenSize(caster, true);
    device->SetMaterial(pCasterMaterial);
    GFXMeshInstance* instance = ShadowInstanceOf(caster);
    if (!instance)
        return true;
    GFXMesh* mesh = instance->GetMesh();
    const float time = device->GetSceneTime();
    const bool overrides = (instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides) != 0;
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        GFXMaterial* material = i < instance->GetMaterialCount() ? instance->GetMaterial(i) : nullptr;
        // The opacity test is written as a negated comparison so that a value that is not a number
        // is skipped too. A subset beyond the instance's material list has no material and casts
        // nothing.
        if (!material || !(material->GetMaterialFlags() & kShadowCasterFlag) ||
            !(ShadowSubsetOpacity(instance, material, i) > 1e-6f))
            continue;
        // The instance's own texture wins; the material's base map is used only when there is no
        // override.
        GFXTexture* baseMap = instance->GetOverriddenBaseMapTexture(i, time);
        if (!baseMap && material->GetMap(GFXMaterial::kMapBase))
            baseMap = material->GetBaseMap(time);
        // Only a base map with alpha can cut holes in the shadow. With no map, or one without
        // alpha, the subset is drawn solid.
        const bool alphaTested = baseMap && ShadowFormatIsAlphaTested(baseMap->GetFormat());

        float threshold = material->GetOpacityThreshold() / 255.0f;
        const GFXMeshInstance::MaterialOverride* record =
            overrides && i < instance->GetOverrideCount() ? instance->GetOverride(i) : nullptr;
        // Blended like the opacity, in 0..1, before it goes back to a byte. A threshold of 128 is
        // about 0.502; with an override of 0.9 and a factor of 0.5 it becomes about 0.701.
        if (alphaTested && record && record->fOpacityThresholdFactor > 0.0f)
            threshold += (record->fOpacityThreshold - threshold) * record->fOpacityThresholdFactor;
        // Both ends are caught before the cast, which cannot hold values outside a byte. The
        // fraction is cut off, not rounded: 0.701 gives 178.
        pCasterMaterial->SetOpacityThreshold(
            threshold <= 0.0f ? 0 : (threshold >= 1.0f ? 255 : uint8_t(threshold * 255.0f)));
        // The material is shared by all casters, so each property is written for each subset, even
        // when it is off; one left out would carry over from the subset drawn before.
        pCasterMaterial->SetDoubleSided((material->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided) != 0);
        pCasterMaterial->SetBaseMap(alphaTested ? baseMap : nullptr);
        pCasterMaterial->SetTextureEffectType(alphaTested ? 1 : 0);
        pCasterMaterial->SetTextureFilteringMode(material->GetTextureFilteringMode());
        const GFXMaterial::TextureMappingModifier* modifier = material->GetBaseMapModifier();
        if (alphaTested && modifier)
        {
            // The modifier is made on first need and then reused. When it cannot be made, the
            // subset is drawn without one.
            if (pCasterMaterial->GetBaseMapModifier() || pCasterMaterial->CreateBaseMapModifier())
                *pCasterMaterial->GetBaseMapModifier() = *modifier;
        }
        else if (GFXMaterial::TextureMappingModifier* own = pCasterMaterial->GetBaseMapModifier())
        {
            // An existing modifier is made neutral instead of being freed, so an animated or
            // shifted map of an earlier subset does not affect this one.
            own->iType = 0;
            own->iFlags = 0;
        }
        ShadowSetupSubsetSources(pRenderer, device, mesh, instance, mesh->GetSubset(i), screenSize);
        device->Draw(false, bReversedCulling, GFXDevice::kDrawPassAll, instance->GetOpacity() / 255.0f,
                     bReversedCulling ? -1.0f : -2.0f, 1.0f);
    }
    return true;
}

// Rebuilds the list of subsets to draw, one item each. The items are drawn up to three times per
// pass, so the culling and material tests are done once here. False means there is nothing to
// draw.
bool RendererShadowManager::BuildShadowReceiversRenderInfos(uint8_t source)
{
    ShadowSource& shadow = aSources[source];
    shadow.aReceiverInfos.RemoveAll(false);
    // With cascades, a count of 0 means no map was drawn this frame, so the matrices and maps may
    // be old.
    if ((bCSMActive && shadow.iCascadesDrawn == 0) || !pRenderer)
        return false;
    // Cascades test against the whole shadowed range of the view, since a receiver may cross
    // several slices. The other method has one map, and what lies outside its light frustum cannot
    // be looked up in it.
    const Frustum& frustum = bCSMActive ? shadow.oViewFrustum : shadow.aLightFrustums[0];
    for (uint32_t r = 0; r < aReceivers.GetCount(); ++r)
    {
        Object* receiver = aReceivers[r];
        if (!frustum.IntersectFast(receiver->GetBoundingSphere()) || !frustum.IntersectFast(receiver->GetBoundingBox()))
            continue;
        const float screenSize = ComputeScreenSize(receiver, true);
        GFXMeshInstance* instance = ShadowInstanceOf(receiver);
        if (!instance)
            continue;
        const GFXMesh* mesh = instance->GetMesh();
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
        {
            GFXMaterial* material = i < instance->GetMaterialCount() ? instance->GetMaterial(i) : nullptr;
            // The object passed as a whole, but a large mesh may have subsets out of view, so each
            // is tested by itself.
            if (!pRenderer->IsInFrustum(mesh->GetSubset(i), receiver->GetTransform()) || !material ||
                !(material->GetMaterialFlags() & kShadowReceiverFlag) ||
                !(ShadowSubsetOpacity(instance, material, i) >= 1e-6f))
                continue;
            // Without a depth map a caster would shadow itself.
            if (!shadow.aDepthTextures[0] && (material->GetMaterialFlags() & kShadowCasterFlag))
                continue;
            RenderInfo item;
            item.pObject = receiver;
            item.pInstance = instance;
            item.iSubsetIndex = i;
            item.fScreenSize = screenSize;
            item.fOpacity = 0.0f;
            shadow.aReceiverInfos.Add(item);
        }
    }
    return shadow.aReceiverInfos.GetCount() != 0;
}

// Hard shadows are one pass over the receivers into the current target. Soft shadows take four
// steps: depth, then shadow into texture A, a blur through B and back to A, and a last pass that
// projects A onto the receivers. DrawShadowReceiver serves the receiver passes, its two flags
// telling them apart.
bool RendererShadowManager::DrawShadowReceivers(uint8_t source)
{
    GFXDevice* device = GetDevice();
    if (!device || !BuildShadowReceiversRenderInfos(source))
        return true;
    ShadowSource& shadow = aSources[source];
    // Only cascades drawn this frame are bound, so the device never reads a map left over from an
    // earlier one.
    const uint32_t cascades = bCSMActive ? shadow.iCascadesDrawn : 1;
    for (uint8_t c = 0; c < cascades; ++c)
    {
        // The order is the one ShadowSource sets: PBuffer, then colour, then depth. At most one
        // kind is bound for a cascade.
        if (shadow.aPBuffers[c])
            device->SetShadowPBuffer(c, shadow.aPBuffers[c]);
        else if (shadow.aColorTextures[c])
            device->SetShadowColorTexture(c, shadow.aColorTextures[c]);
        else if (shadow.aDepthTextures[c])
            device->SetShadowDepthTexture(c, shadow.aDepthTextures[c]);
        device->SetShadowSplitDistance(c, shadow.aSplitDistances[c]);
    }
    device->SetShadowFadeDistance(fFadeDistance);
    device->SetShadowClipDistance(fMaxDistance);
    device->SetShadowPCFSamples(iPCFSampleCount);
    if (bSoftActive)
    {
        // The result is stored in the member, so when the textures cannot be had the rest of this
        // call takes the hard path and draws straight into the current target.
        bSoftActive = AdjustSoftShadowTextureSize();
        if (bSoftActive)
        {
            device->EnableRenderToTexture(iSoftTargetA);
            // White with zero alpha is what remains wherever no receiver is drawn.
            device->Clear(true, true, true, GFXColor(0xFFFFFF00));
        }
    }
    const uint32_t items = shadow.aReceiverInfos.GetCount();
    if (device->DrawShadowBegin())
    {
        device->SetMaterial(nullptr);
        if (bSoftActive)
        {
            // The soft target has a depth buffer of its own, which knows nothing of the scene.
            // Laying down the receivers' depth first lets the next pass shade only the nearest
            // surface. Hard shadows skip this, since the opaque objects have already filled the
            // depth of the current target.
            device->SetColorBufferAcces(false);
            device->SetDepthBufferAcces(true, true);
            for (uint32_t i = 0; i < items; ++i)
                DrawShadowReceiver(source, i, false, true);
        }
        device->SetColorBufferAcces(true);
        // Depth is no longer written here: the surfaces are already in the buffer and are only
        // compared with it.
        device->SetDepthBufferAcces(true, false);
        for (uint32_t i = 0; i < items; ++i)
            DrawShadowReceiver(source, i, false, false);
        device->DrawShadowEnd();
    }
    // Texture A is read by the first blur, so drawing into it must have ended by then.
    if (bSoftActive)
        device->DisableRenderToTexture();
    // Clears the slots of all four cascades, not just those bound above, so no map stays bound
    // when it is drawn into next frame. Slot 0 is also needed free for the soft texture.
    for (uint8_t c = 0; c < kMaxCascades; ++c)
    {
        device->SetShadowPBuffer(c, nullptr);
        device->SetShadowColorTexture(c, nullptr);
        device->SetShadowDepthTexture(c, nullptr);
    }
    if (bSoftActive)
    {
        // Kept because the blur draws over the whole screen with matrices of its own; the
        // receivers need the camera's again afterwards.
        Matrix44 view, viewInverse, projection;
        device->GetViewMatrix(&view);
        device->GetViewMatrixInv(&viewInverse);
        device->GetProjMatrix(&projection);
        const auto blur = [device](uint32_t target, GFXTexture* texture, bool vertical) {
            // When the target cannot be bound the step is skipped, and nothing has to be unbound.
            if (!device->EnableRenderToTexture(target))
                return;
            if (device->DrawSfxBegin())
            {
                if (vertical)
                    device->DrawSfxBlur3V(texture, GFXDevice::kSfxBlendReplace, 1.0f);
                else
                    device->DrawSfxBlur3U(texture, GFXDevice::kSfxBlendReplace, 1.0f);
                device->DrawSfxEnd();
            }
            device->DisableRenderToTexture();
        };
        // One direction per step, with the two textures swapping roles: A is blurred along U into
        // B, then B along V into A. No step reads the texture it writes, and the result ends in A,
        // which is bound next.
        blur(iSoftTargetB, pSoftColorTextureA, false);
        blur(iSoftTargetA, pSoftColorTextureB, true);
        device->SetViewMatrix(&view, &viewInverse);
        device->SetProjMatrix(&projection);
        device->SetShadowColorTexture(0, pSoftColorTextureA);
        // Runs on the current target again, over the scene already drawn there, with colour on and
        // depth only compared.
        if (device->DrawSoftShadowBegin())
        {
            device->SetColorBufferAcces(true);
            device->SetDepthBufferAcces(true, false);
            for (uint32_t i = 0; i < items; ++i)
                DrawShadowReceiver(source, i, true, false);
            device->DrawSoftShadowEnd();
        }
        // Texture A is the target of the next soft pass, so it must not stay bound as an input.
        device->SetShadowColorTexture(0, nullptr);
    }
    ShadowReleaseDrawInputs(device);
    return true;
}

// Draws one item of the list BuildShadowReceiversRenderInfos made, with the maps or soft texture
// the caller has bound. An index past the end is ignored and gives true.
bool RendererShadowManager::DrawShadowReceiver(uint8_t source, uint32_t item, bool softPass, bool depthOnlyPass)
{
    GFXDevice* device = GetDevice();
    ShadowSource& shadow = aSources[source];
    if (!device || item >= shadow.aReceiverInfos.GetCount())
        return true;
    const RenderInfo& info = shadow.aReceiverInfos[item];
    const Transform& transform = info.pObject->GetTransform();
    const Matrix44& model = transform.GetGlobalMatrix();
    device->SetModelMatrix(&model, &transform.GetGlobalInverseMatrix());
    // The soft pass looks up the blurred texture by screen position, so it needs no light
    // matrices.
    if (!softPass)
    {
        const uint32_t cascades = bCSMActive ? shadow.iCascadesDrawn : 1;
        for (uint8_t c = 0; c < cascades; ++c)
        {
            // Goes from the receiver's model space straight to the texture space of the cascade's
            // map, so the matrix has to be made anew for each receiver.
            const Matrix44 product = shadow.aShadowMatrices[c] * model;
            Matrix44 transposed;
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    transposed.m[4 * row + column] = product.m[4 * column + row];
            // The device gets rows and columns swapped: element 1 holds the product's element 4,
            // and element 12 its element 3.
            device->SetShadowMatrix(c, &transposed);
        }
    }
    const GFXMeshInstance* instance = static_cast<const GFXMeshInstance*>(info.pInstance);
    const GFXMesh* mesh = instance->GetMesh();
    if (!mesh || info.iSubsetIndex >= mesh->GetSubsetCount())
        return true;
    ShadowSetupSubsetSources(pRenderer, device, mesh, instance, mesh->GetSubset(info.iSubsetIndex), info.fScreenSize);
    // The depth-only flag matters just for the passes that read the shadow maps; the soft pass has
    // a single form.
    if (softPass)
        device->DrawSoftShadow();
    else
        device->DrawShadow(depthOnlyPass);
    return true;
}

} // namespace Quarrion::EngineCore
