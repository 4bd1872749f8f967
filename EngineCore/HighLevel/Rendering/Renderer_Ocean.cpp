// The ocean's step of the camera pass: the scene's ocean grid drawn by the device's
// ocean drawing, with the reflection and refraction maps of the ocean's reflector.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{
namespace
{

// Lets the reflector's maps be optional: no map simply means no texture.
GFXTexture* OceanDrawMapTexture(const GFXRenderMap* map)
{
    return map ? map->GetTexture() : nullptr;
}

} // namespace

// Runs between the opaque and the transparent list in DrawShapeObjects. It returns true even when
// there is nothing to draw, so a scene without an ocean is not a failure.
bool Renderer::DrawOcean(Object* /*camera*/, bool /*mainPass*/)
{
    if (!pCurrentScene || !pDevice || !pOceanMaterial)
        return true;
    const SceneOcean& ocean = pCurrentScene->GetOcean();
    GFXMeshInstance* instance = ocean.GetMeshInstance();
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    // The ocean is never seen in its own maps.
    if (!mesh || bDrawingReflection || bDrawingRefraction)
        return true;

    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    // The device's draw inputs persist from one draw to the next, so what the last opaque shape
    // left there has to be replaced: joints here, then the matrix, fog, lights and projectors
    // below.
    inputs.aSkinningMatrices.RemoveAll(false);
    const Vector3& position = ocean.GetPosition();
    Matrix44 model;
    Matrix44 inverse;
    model.CreateTransfo(position, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    // The ocean is only translated, so its inverse is the opposite translation: position (10, 0,
    // 5) is undone by (-10, 0, -5).
    inverse.CreateTransfo(-position, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    pDevice->SetModelMatrix(&model, &inverse);
    inputs.bFog = false;
    inputs.bHeightFog = false;
    pDevice->RemoveAllLights();
    inputs.aProjectors.RemoveAll(false);

    GFXMaterial* material = pOceanMaterial;
    // The properties the ocean relies on are written again on every draw, so changes made to this
    // shared material elsewhere do not carry over.
    material->SetTextureEffectType(0);
    material->SetEmissive(GFXColor(0x000000FF));
    material->SetAmbient(GFXColor(0x000000FF));
    material->SetDiffuse(GFXColor(0x808080FF));
    material->SetSpecular(GFXColor(0x808080FF));
    material->SetUseDepthWrite(true);
    material->SetPreLightingReceiver(true);
    material->SetPreLightingType(GFXMaterial::kPreLightingVertexColors);
    material->SetBaseMapAlphaMode(GFXMaterial::kAlphaModeIgnore);
    pDevice->SetMaterial(material);

    const Object* reflector = ocean.GetReflector();
    // Each link may be missing: without a reflector, its attributes or a map, the texture is null
    // and the ocean is still drawn.
    const ObjectReflectorAttributes* attributes = reflector ? reflector->GetReflectorAttributes() : nullptr;
    GFXTexture* reflection = attributes ? OceanDrawMapTexture(attributes->GetReflectionRenderMap()) : nullptr;
    GFXTexture* refraction = attributes ? OceanDrawMapTexture(attributes->GetRefractionRenderMap()) : nullptr;
    const bool wireframe = eDisplayMode == kDisplayModeWireframe;

    for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j)
    {
        GFXMeshSubset* subset = mesh->GetSubset(j);
        SetupSkinning(mesh, instance, subset);
        GFXVertexBuffer* vertices = subset->GetVB();
        pDevice->SetPrimitiveType(subset->GetPrimitiveType());
        pDevice->SetVertexSource(vertices);
        // A fixed size of 1 keeps the choice of indices independent of the camera's distance,
        // unlike the shapes, which pass their screen size.
        pDevice->SetIndexSource(subset->ChooseIB(1.0f));
        // Colours are read from the vertex buffer itself, and only when it has them; null
        // otherwise keeps the previous shape's colour buffer out of this draw.
        pDevice->SetColorSource(vertices && vertices->HasColor() ? vertices : nullptr);
        // The ocean uses none of these sources, but those of the last shape would still be set on
        // the device.
        pDevice->SetTangentSource(nullptr);
        pDevice->SetLightMapSource(nullptr);
        pDevice->SetLightMap(nullptr);
        pDevice->DrawOcean(ocean.GetOceanSurfaceColor(), reflection, refraction, ocean.GetNormalMap(),
                           ocean.GetOceanNormalMapTiling(), ocean.GetOceanFoamMap(), ocean.GetOceanFoamMapTiling(),
                           ocean.GetWavesAmplitude(), ocean.GetReflectionNoiseScale(),
                           ocean.GetRefractionNoiseScale(), ocean.GetFresnelPower(), ocean.GetFresnelBias(),
                           ocean.GetSurfaceColorMaxDistance(), wireframe);
    }
    // Reached only when the ocean was really drawn, so the early returns above leave the rendering
    // time alone.
    instance->UpdateRenderingTime();
    return true;
}

} // namespace Quarrion::EngineCore
