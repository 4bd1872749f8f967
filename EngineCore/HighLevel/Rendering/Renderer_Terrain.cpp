// The terrain's steps of the camera pass: the chunk tree's active nodes with their
// baked textures, the road layers (not drawn) and the vegetation layers (grass in one
// batch per layer, mesh instances one by one).
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// Submits terrain chunks and vegetation to the device for the current scene, culling and choosing
// detail by apparent size. The base step sets up one shared terrain material, then walks the
// active chunk nodes, changing that material's textures and the device's matrix, fog and lights
// per node. The vegetation step goes layer by layer, handing grass over as one range of anchors
// and looping over subsets and then anchors for meshes. Both steps write to the device's shared
// draw inputs, so state set for one item stays until the next item replaces or clears it. Absent
// terrain, camera or device counts as nothing to draw and returns true.
GFXMesh* TerrainDrawMeshOf(const Object* object, GFXMeshInstance** instanceOut = nullptr)
{
    ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (instanceOut)
        *instanceOut = instance;
    return instance ? instance->GetMesh() : nullptr;
}

// The wave is reset first because it lives in a modifier that is reused from node to node; fields
// not assigned here would otherwise keep old values.
void TerrainDrawSetConstantWave(Wave& wave, float value)
{
    wave = Wave();
    wave.shape = Wave::kWaveTypeConstant;
    wave.base = value;
}

// The camera's screen-size factor (1 without a camera attribute).
float TerrainDrawCameraSizeFactor(const Object* camera)
{
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    return attributes ? attributes->GetInverseDoubleTangent() : 1.0f;
}

// How large the chunk's box looks from the camera: its diagonal over its distance,
// times the camera's factor, clamped to [0, 1].
float TerrainDrawChunkScreenSize(const Object* object, const Vector3& cameraPosition, float sizeFactor)
{
    const Box& box = object->GetBoundingBox();
    const float distance = (box.GetCenter() - cameraPosition).GetLength();
    const float ratio = distance < 0.000001f ? 0.0f : (box.max - box.min).GetLength() / distance;
    const float size = ratio * sizeFactor;
    return size > 0.0f ? std::min(size, 1.0f) : 0.0f;
}

// The editor views' single light, kept alive while the device points at it.
GFXLight& TerrainDrawHeadlight()
{
    static GFXLight light;
    return light;
}

} // namespace

bool Renderer::DrawTerrainBase(Object* camera, bool mainPass)
{
    return DrawTerrainBase_BakedLayers(camera, mainPass);
}

bool Renderer::DrawTerrainBase_TiledLayers(Object* /*camera*/, bool /*mainPass*/)
{
    return true;
}

// Works in three stages: material and lights for the display mode, then the loop over active
// nodes, then clearing the texture bindings. The material is shared by the nodes, so whatever one
// node sets on it must be set or cleared again for the next.
bool Renderer::DrawTerrainBase_BakedLayers(Object* camera, bool mainPass)
{
    Terrain* terrain = pCurrentScene ? pCurrentScene->GetTerrain() : nullptr;
    GFXMaterial* material = pTerrainMaterial;
    if (!terrain || !pDevice || !material || !camera)
        return true;
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    // Chunks are not skinned; matrices left by an earlier skinned draw are dropped so they cannot
    // apply here.
    inputs.aSkinningMatrices.RemoveAll(false);

    const bool editorView = eDisplayMode == kDisplayModeWireframe || eDisplayMode == kDisplayModeFlatShaded;
    const Transform& cameraTransform = camera->GetTransform();
    if (editorView)
    {
        // Editor views use this one light for the whole terrain. The per-node light and projector
        // setup in the loop is skipped for them, so what is set here stays in force for all nodes.
        pDevice->RemoveAllLights();
        inputs.aProjectors.RemoveAll(false);
        GFXLight& light = TerrainDrawHeadlight();
        light.eType = GFXLight::kLightTypeDirectional;
        light.oColor = GFXColor(0x808080FF);
        // Built from the camera's own axes, so the shading follows the view. With camera axes
        // equal to the world axes the sum is (-0.5, -0.5, -1), which normalizes to about (-0.41,
        // -0.41, -0.82).
        Vector3 direction = -cameraTransform.GetZAxis(Transform::kGlobalSpace) -
                            cameraTransform.GetXAxis(Transform::kGlobalSpace) * 0.5f -
                            cameraTransform.GetYAxis(Transform::kGlobalSpace) * 0.5f;
        direction.Normalize();
        light.vPositionOrDirection = direction;
        pDevice->AddLight(&light);
        inputs.oSceneAmbient = GFXColor(0x404044FF);
        material->SetUsePerPixelDynLighting(false);
        material->SetPreLightingReceiver(false);
        material->SetEmissive(GFXColor(0x000000FF));
        material->SetAmbient(GFXColor(0x000000FF));
        material->SetSpecular(GFXColor(0x000000FF));
        material->SetDiffuse(GFXColor(0x444444FF));
        material->SetTextureEffectType(0);
    }
    else
    {
        material->SetUsePerPixelDynLighting(true);
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(GFXMaterial::kPreLightingLightMap);
        material->SetNormalMapUseBaseMapUVs(true);
        material->SetEmissive(terrain->GetMaterialEmissive());
        material->SetAmbient(terrain->GetMaterialAmbient());
        material->SetDiffuse(terrain->GetMaterialDiffuse());
        material->SetSpecular(terrain->GetMaterialSpecular());
        material->SetSpecularPower(127);
        material->SetTextureEffectType(1);
        material->SetTextureAddressingMode(1);
        material->SetTextureFilteringMode(terrain->GetTextureFilteringMode());
    }
    pDevice->SetMaterial(material);

    const Vector3 cameraPosition = camera->ComputeGlobalTranslation();
    SceneSectorManager* sectors = pCurrentScene->GetSectorManager();
    // Looked up once for the loop. Without a sector manager the value is not used, since the
    // visibility test below checks the manager first.
    const int32_t cameraSector = sectors ? sectors->FindSector(cameraPosition) : SceneSectorManager::kNoSector;
    const float sizeFactor = TerrainDrawCameraSizeFactor(camera);
    const bool lightMapFollowsNodes = (terrain->GetFlags() & Terrain::kFlagLightMapFollowsNodeUVs) != 0;
    const bool dynamicLighting = (terrain->GetFlags() & Terrain::kFlagDynamicLighting) != 0;
    const TerrainChunkTree& tree = terrain->GetChunkTree();

    for (const TerrainChunkTree::ActiveNode& entry : tree.GetActiveNodes())
    {
        // The active list refers to nodes by index; an index beyond the tree's current count is
        // skipped before it is used for access.
        if (entry.iNode >= tree.GetNodeCount())
            continue;
        Object* object = tree.GetNodeAt(entry.iNode).pObject;
        if (!object)
            continue;
        // Sector visibility is tested before the frustum, and both come before the screen size,
        // mesh and matrices, so a rejected node costs no device work.
        if (sectors && !sectors->IsSectorVisible(cameraSector, object->GetSector()))
            continue;
        if (!IsInFrustum(object))
            continue;
        const float screenSize = TerrainDrawChunkScreenSize(object, cameraPosition, sizeFactor);
        GFXMesh* mesh = TerrainDrawMeshOf(object);
        if (!mesh)
            continue;
        // Only nodes that passed the culling tests and have a mesh become occluders.
        if (pOcclusionManager)
            pOcclusionManager->AddOccluder(object);

        Matrix44 model;
        Matrix44 inverse;
        const Vector3 position = object->ComputeGlobalTranslation();
        // Only the node's position goes into the matrix; the rotation is the identity quaternion.
        // That is why the inverse can be built directly from the negated position without
        // inverting a matrix.
        model.CreateTransfo(position, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        inverse.CreateTransfo(-position, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        pDevice->SetModelMatrix(&model, &inverse);

        // Under height fog a chunk is fogged only if the bottom of its box lies below the fog
        // height, and both flags then agree. With fFogHeight = 10, a box starting at y = 3 sets
        // both and one starting at y = 12 clears both. Since the flags are shared inputs, both are
        // written for each node.
        if (bHeightFog)
            inputs.bFog = inputs.bHeightFog = object->GetBoundingBox().min.y < fFogHeight;
        else
        {
            inputs.bFog = true;
            inputs.bHeightFog = false;
        }

        GFXTexture* baseMap = entry.aTextures[TerrainChunkTree::kMapAlbedo];
        GFXTexture* normalMap = entry.aTextures[TerrainChunkTree::kMapNormal];
        GFXTexture* lightMap = entry.aTextures[TerrainChunkTree::kMapLight];
        if (!editorView)
        {
            // Lights are gathered anew from each node's own box, so those of the previous node
            // must go first. Without the dynamic lighting flag the node is left with no device
            // lights.
            pDevice->RemoveAllLights();
            if (dynamicLighting)
                SetupLighting(object->GetBoundingBox());
            inputs.aProjectors.RemoveAll(false);
            if (SetupProjectors(object->GetBoundingBox()))
                inputs.bUseProjectors = true;
            material->SetBaseMap(baseMap);
            material->SetNormalMap(normalMap);
            // The modifier is created on first use and then kept by the material. If it cannot be
            // created, the node is still drawn, without the texture remapping.
            if (material->GetBaseMapModifier() || material->CreateBaseMapModifier())
            {
                GFXMaterial::TextureMappingModifier* modifier = material->GetBaseMapModifier();
                if (std::fabs(entry.vUVScale.x - 1.0f) >= 0.000001f)
                {
                    using Modifier = GFXMaterial::TextureMappingModifier;
                    modifier->iType = 0;
                    modifier->iFlags = Modifier::kFlagUOffset | Modifier::kFlagVOffset | Modifier::kFlagUScale |
                                       Modifier::kFlagVScale;
                    // Constant waves turn the modifier's animated channels into fixed values, so
                    // the node's scale and offset do not change with time.
                    TerrainDrawSetConstantWave(modifier->oUScale, entry.vUVScale.x);
                    TerrainDrawSetConstantWave(modifier->oVScale, entry.vUVScale.y);
                    TerrainDrawSetConstantWave(modifier->oUOffset, entry.vUVOffset.x);
                    TerrainDrawSetConstantWave(modifier->oVOffset, entry.vUVOffset.y);
                    // The modifier above belongs to the base map; the light map has its own
                    // mapping on the device, which needs the same offset and scale when the
                    // terrain says that it follows the nodes.
                    if (lightMapFollowsNodes && lightMap)
                        pDevice->SetLightMapMappingModifier(entry.vUVOffset, entry.vUVScale);
                }
                else
                {
                    modifier->iType = 0;
                    // Clearing the flags switches the remapping off. Without it, a node with a
                    // scale of 1 would inherit the offset and scale of the node drawn before it.
                    modifier->iFlags = 0;
                }
            }
        }
        // Decided per node and overrides the value set before the loop: per-pixel lighting needs
        // both the main pass and a normal map on this node.
        material->SetUsePerPixelDynLighting(mainPass && normalMap != nullptr);

        const bool wireframe = eDisplayMode == kDisplayModeWireframe;
        for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j)
        {
            GFXMeshSubset* subset = mesh->GetSubset(j);
            // Tangents are built the first time a subset is met under a normal map, and before
            // GetTangentSpaceVB is asked for them below. Subsets already carrying the flag are
            // left alone.
            if (material->GetNormalMap() && !(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
                subset->BuildTangentSpace();
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetVertexSource(subset->GetVB());
            // The apparent size computed for the whole chunk picks the index buffer, so all
            // subsets of a node are chosen by the same measure.
            pDevice->SetIndexSource(subset->ChooseIB(screenSize));
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(subset->GetTangentSpaceVB());
            // The light map reads its coordinates from the subset's own vertex buffer; with no
            // light map the source is cleared so that the previous node's buffer does not stay
            // bound.
            pDevice->SetLightMapSource(lightMap ? subset->GetVB() : nullptr);
            pDevice->SetLightMap(lightMap);
            pDevice->Draw(wireframe, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
        }
        // Returns the device to the neutral mapping after each node, because the next one may have
        // no light map or a UV scale of 1 and would not set its own.
        if (lightMapFollowsNodes)
            pDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    }
    // The textures belong to the tree's entries, while the material and device outlast this loop;
    // clearing them keeps the last node's maps from showing up in later draws.
    material->SetBaseMap(nullptr);
    material->SetNormalMap(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->SetLightMapSource(nullptr);
    return true;
}

// Submits no geometry. It only leaves the device with an identity model matrix and colour writes
// enabled.
bool Renderer::DrawTerrainRoads(Object* /*camera*/, bool /*mainPass*/)
{
    if (!pDevice)
        return true;
    Matrix44 identity;
    identity.SetIdentity();
    pDevice->SetModelMatrix(&identity, &identity);
    pDevice->SetColorBufferAcces(true);
    return true;
}

// The matrix, colour and fog state is set before the terrain is looked up, so it changes even when
// there are no layers to draw. Each layer then takes either the grass or the mesh path, and a
// layer of another type is skipped.
bool Renderer::DrawTerrainVegetation(Object* camera, bool /*mainPass*/)
{
    if (!pDevice || !camera)
        return true;
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    Matrix44 identity;
    identity.SetIdentity();
    pDevice->SetModelMatrix(&identity, &identity);
    pDevice->SetColorBufferAcces(true);
    // Under height fog the vegetation is drawn without fog.
    inputs.bFog = !bHeightFog;
    inputs.bHeightFog = bHeightFog;

    Terrain* terrain = pCurrentScene ? pCurrentScene->GetTerrain() : nullptr;
    if (!terrain || terrain->GetVegetationLayerCount() == 0)
        return true;
    // The scene pointer needs no check of its own here: a terrain was found, and that is only
    // possible through a current scene.
    inputs.oSceneAmbient = pCurrentScene->GetAmbientColor();
    const Vector3 cameraPosition = camera->ComputeGlobalTranslation();
    const float sizeFactor = TerrainDrawCameraSizeFactor(camera);

    for (TerrainVegetationLayer* layer : terrain->GetVegetationLayers())
    {
        if (!layer)
            continue;
        const uint8_t flags = layer->GetFlags();
        // A hidden layer is skipped in all passes. For the reflection and refraction passes a
        // layer must opt in through its own flag; outside those passes the two flags have no
        // effect.
        if ((flags & TerrainVegetationLayer::kFlagHidden) ||
            (bDrawingReflection && !(flags & TerrainVegetationLayer::kFlagPass1)) ||
            (bDrawingRefraction && !(flags & TerrainVegetationLayer::kFlagPass2)))
            continue;
        const Array<GFXEntityAnchor>& anchors = layer->GetInstances();
        const uint32_t count = anchors.GetCount();
        // The limit keeps the end of the anchor array. With 1000 anchors and a limit of 300, grass
        // starts at index 700 and runs to 999, while the mesh loop below visits 999 down to 700:
        // the same anchors in opposite order.
        const uint32_t drawn = std::min(count, layer->GetMaxVisibleInstances());

        if (layer->GetType() == TerrainVegetationLayer::kTypeGrass)
        {
            pDevice->SetDepthBufferAcces(true, true);
            // A mesh layer drawn earlier leaves its last anchor's matrix on the device, so the
            // identity has to be set again for each grass layer.
            pDevice->SetModelMatrix(&identity, &identity);
            // DrawGrassBegin comes first and so runs even for an empty layer. Testing drawn > 0
            // before the call keeps an empty array from being indexed. DrawGrassEnd follows in
            // every case.
            if (pDevice->DrawGrassBegin() && drawn > 0)
                pDevice->DrawGrass(&anchors[count - drawn], drawn, layer->GetGrassTexture(),
                                   layer->GetGrassAlphaReference(), layer->GetWindAmplitude(), layer->GetWindSpeed(),
                                   layer->GetGrassTextureFilteringMode());
            pDevice->DrawGrassEnd();
            continue;
        }
        if (layer->GetType() != TerrainVegetationLayer::kTypeMesh)
            continue;

        pDevice->SetDepthBufferAcces(true, true);
        ObjectModel* model = layer->GetMeshModel();
        GFXMeshInstance* instance = nullptr;
        GFXMesh* mesh = TerrainDrawMeshOf(model ? model->GetDefaultObject() : nullptr, &instance);
        // A missing model, object, shape or instance all end up as a null mesh. A mesh that is
        // found was reached through the instance, so the instance can be used below without
        // another test.
        if (!mesh)
            continue;
        const Sphere& sphere = mesh->GetBoundingSphere();
        const bool interleaved = pDevice->GetCaps().bInterleavedVertexStreams;
        // Brings the 0 to 255 opacity to the 0 to 1 range Draw is given: 128 becomes about 0.502.
        // It applies equally to all anchors of the layer.
        const float opacity = instance->GetOpacity() / 255.0f;
        // Subsets are the outer loop so that material, vertex source and skinning are set once per
        // subset; the anchor loop inside changes only the matrix, lights, projectors and index
        // buffer.
        for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j)
        {
            GFXMeshSubset* subset = mesh->GetSubset(j);
            // The instance may have fewer materials than the mesh has subsets, so the index is
            // checked first. An absent material falls back to the default one, and without that
            // the subset is not drawn.
            GFXMaterial* material = j < instance->GetMaterialCount() ? instance->GetMaterial(j) : nullptr;
            if (!material)
                material = pDefaultMaterial;
            if (!material)
                continue;
            SetupSkinning(mesh, instance, subset);
            if ((material->GetMaterialFlags() & (GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapClip)) &&
                !(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
                subset->BuildTangentSpace();
            pDevice->SetMaterial(material);
            pDevice->SetVertexSource(interleaved ? instance->GetRuntimeInterleavedVB(j) : subset->GetVB());
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(nullptr);
            pDevice->SetLightMapSource(nullptr);
            pDevice->SetLightMap(nullptr);
            // Checked once per subset: gathering lights for each anchor is spared when the
            // material does not receive them.
            const bool lit = (material->GetMaterialFlags() & GFXMaterial::kFlagDynamicLightingReceiver) != 0;
            for (uint32_t k = 0; k < drawn; ++k)
            {
                const Matrix44& matrix = anchors[count - 1 - k].mTransform;
                const float w = matrix.m[15];
                Vector3 centre = sphere.center;
                // The translation is divided by the matrix's w element: (20, 0, 8) with w = 2
                // moves the centre by (10, 0, 4). When w is near zero the division is skipped and
                // the mesh's own centre is used.
                if (std::fabs(w) >= 0.000001f)
                    centre = centre + Vector3(matrix.m[12], matrix.m[13], matrix.m[14]) * (1.0f / w);
                // A vector as long as the bounding radius is put through the 3 x 3 part, so its
                // length reflects the anchor's scale along that axis: radius 2 at a scale of 3
                // gives 6.
                const Vector3 extent = matrix.TransformVector33(Vector3(0.0f, 0.0f, sphere.radius));
                const float size = extent.GetLength();
                const float distance = (centre - cameraPosition).GetLength();
                const float ratio = distance < 0.000001f ? 0.0f : size / distance;
                // The size here is a radius, whereas chunks use a full diagonal, hence the
                // doubling. Size 2 at distance 40 with a camera factor of 1.5 gives 0.05 * 1.5 * 2
                // = 0.15.
                float factor = ratio * sizeFactor * 2.0f;
                factor = factor > 0.0f ? std::min(factor, 1.0f) : 0.0f;

                pDevice->SetModelMatrix(&matrix, nullptr);
                // Removed for unlit materials as well, so that neither the previous anchor's nor
                // an earlier draw's lights reach this one.
                pDevice->RemoveAllLights();
                // Half-extents as magnitudes, so that min stays below max whatever
                // the anchor's orientation.
                const Vector3 half(std::fabs(extent.x) * 0.5f, std::fabs(extent.y) * 0.5f,
                                   std::fabs(extent.z) * 0.5f);
                const Box box{centre - half, centre + half};
                if (lit)
                    SetupLighting(box);
                inputs.aProjectors.RemoveAll(false);
                if (SetupProjectors(box))
                    inputs.bUseProjectors = true;
                // Chosen per anchor, unlike the other sources, because near and far copies of one
                // mesh need different levels of detail.
                pDevice->SetIndexSource(subset->ChooseIB(factor));
                pDevice->Draw(false, false, GFXDevice::kDrawPassAll, opacity, 0.0f, 1.0f);
            }
        }
    }
    return true;
}

} // namespace Quarrion::EngineCore
