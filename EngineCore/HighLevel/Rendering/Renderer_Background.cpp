// The passes of the camera pass that draw behind the scene: the background texture,
// the sky box around the camera, and the fog set-up of the draws that follow.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Quarrion::EngineCore
{
namespace
{

// The sky box faces in the order of the sky box cube's subsets 0 to 5.
constexpr Scene::SkyBoxFace kSkyBoxSubsetFaces[Scene::kSkyBoxFaceCount] = {
    Scene::kSkyBoxNegativeZ, Scene::kSkyBoxPositiveX, Scene::kSkyBoxPositiveZ,
    Scene::kSkyBoxNegativeX, Scene::kSkyBoxPositiveY, Scene::kSkyBoxNegativeY,
};

// Tested by SetupFog with a bitwise and: flags of 0x3 turn height fog on, flags of 0x1 leave it
// off.
constexpr uint8_t kSceneFogFlagHeight = 0x2;

} // namespace

// A false result means there is no current scene or no background texture, and in that case the
// device has not been touched. A failed Draw2DBegin still ends in true.
bool Renderer::DrawBackgroundTexture()
{
    GFXTexture* texture = pCurrentScene ? pCurrentScene->GetBackgroundTexture() : nullptr;
    if (!texture)
        return false;
    // The view, its inverse and the projection are kept here and put back after the 2D section, so
    // the 3D draws that follow find them unchanged whatever the 2D calls do to them.
    Matrix44 view;
    Matrix44 inverseView;
    Matrix44 projection;
    pDevice->GetViewMatrix(&view);
    pDevice->GetViewMatrixInv(&inverseView);
    pDevice->GetProjMatrix(&projection);
    pDevice->SetColorBufferAcces(true);
    // With both depth flags off, the backdrop leaves no depth behind that could hide the scene
    // drawn over it.
    pDevice->SetDepthBufferAcces(false, false);
    if (pDevice->Draw2DBegin())
    {
        const Vector2& offset = pCurrentScene->GetBackgroundTextureUVOffset();
        const Vector2& scale = pCurrentScene->GetBackgroundTextureUVScale();
        pDevice->Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, GFXColor(0x808080FF), 0,
                                 texture, 0.0f, 0.0f, 0.0f, 0.0f, offset.x, offset.y, scale.x, scale.y,
                                 pCurrentScene->GetBackgroundTextureWrapU(), pCurrentScene->GetBackgroundTextureWrapV(),
                                 pCurrentScene->GetBackgroundTextureFilteringMode());
        pDevice->Draw2DEnd();
    }
    pDevice->SetViewMatrix(&view, &inverseView);
    pDevice->SetProjMatrix(&projection);
    return true;
}

// The result is true on every path, so it does not tell whether a face was drawn. Both early exits
// come before the first device call and leave its state alone.
bool Renderer::DrawSkyBox(Object* camera)
{
    if (!pCurrentScene || !pSkyBoxCube || !pSkyBoxMaterial || !camera || !camera->GetCameraAttributes())
        return true;
    // One textured face is enough to go on; the loop below skips the faces that have none.
    bool anyFace = false;
    for (Scene::SkyBoxFace face : kSkyBoxSubsetFaces)
        anyFace = anyFace || pCurrentScene->GetSkyBoxTexture(face) != nullptr;
    if (!anyFace)
        return true;

    // The sky box is drawn with the projection of the camera passed in, so the device's current
    // one is saved for the end of the method.
    Matrix44 savedProjection;
    pDevice->GetProjMatrix(&savedProjection);
    pDevice->SetProjMatrix(&camera->GetCameraAttributes()->GetProjectionMatrix());
    // The cube follows the camera: only its translation.
    const Vector3 position = camera->ComputeGlobalTranslation();
    // Just the translation elements are filled in. A camera at (10, 2, -5) puts these values in
    // m[12] to m[14], so the cube moves with the eye and no movement brings a face closer.
    Matrix44 model;
    model.m[12] = position.x;
    model.m[13] = position.y;
    model.m[14] = position.z;
    pDevice->SetModelMatrix(&model, nullptr);
    pSkyBoxMaterial->SetEmissive(pCurrentScene->GetSkyBoxColor());

    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    // The loop sets just the vertex and index sources, so streams and a light map left by an
    // earlier draw have to be cleared here.
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    // k indexes the subset and the face table alike: subset 1 gets the kSkyBoxPositiveX texture.
    // The second bound covers a cube with fewer than six subsets.
    for (uint32_t k = 0; k < Scene::kSkyBoxFaceCount && k < pSkyBoxCube->GetSubsetCount(); ++k)
    {
        GFXTexture* texture = pCurrentScene->GetSkyBoxTexture(kSkyBoxSubsetFaces[k]);
        if (!texture)
            continue;
        GFXMeshSubset* subset = pSkyBoxCube->GetSubset(k);
        // The faces share one material, so its base map is changed first and the material is then
        // handed to the device again for each face.
        pSkyBoxMaterial->SetBaseMap(texture);
        pDevice->SetMaterial(pSkyBoxMaterial);
        pDevice->SetPrimitiveType(subset->GetPrimitiveType());
        pDevice->SetVertexSource(subset->GetVB());
        pDevice->SetIndexSource(subset->GetIB());
        pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    }
    // The device keeps no sky box state for the later passes.
    pDevice->SetMaterial(nullptr);
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetProjMatrix(&savedProjection);
    return true;
}

// Also returns true when it does nothing. With bFogOverride set, the fog values already in the
// draw inputs stay in force.
bool Renderer::SetupFog(Object* camera)
{
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (bFogOverride || !attributes || !pCurrentScene)
        return true;
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    // The fog spans the camera's view range: distances of 0.5 and 1000 become fog start 0.5 and
    // fog end 1000.
    inputs.fFogStart = attributes->GetMinViewDistance();
    inputs.fFogEnd = attributes->GetMaxViewDistance();
    inputs.fFogDensity = pCurrentScene->GetFogDensity();
    inputs.oFogColor = pCurrentScene->GetFogColor();
    inputs.fFogHeight = pCurrentScene->GetFogValue();
    // The flag decides only bHeightFog; the height itself is copied to the draw inputs and to the
    // renderer whether or not the flag is set.
    bHeightFog = (pCurrentScene->GetFogFlags() & kSceneFogFlagHeight) != 0;
    fFogHeight = pCurrentScene->GetFogValue();
    return true;
}

} // namespace Quarrion::EngineCore
