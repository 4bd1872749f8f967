#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

// The handles of the transform tools: each handle is one of the manager's handle meshes,
// built along +Z, laid on its axis and turned by the tool's rotation; its shaft is flat
// dark grey and its tip, shaded by the default light, tells whether the axis can be
// used and whether it is the one under the mouse.
namespace Quarrion::EngineCore
{

namespace
{

constexpr uint32_t kEditorHandleX = 0x1;
constexpr uint32_t kEditorHandleY = 0x2;
constexpr uint32_t kEditorHandleZ = 0x4;
constexpr uint8_t kEditorAllAxes = 4;
constexpr float kEditorCentreCubeSize = 0.15f;
constexpr float kEditorThinHandle = 0.1f;

// The rotation that lays a handle built along +Z on the axis (0 X, 1 Y, 2 Z).
Quaternion EditorHandleRotation(uint32_t axis)
{
    Quaternion rotation;
    if (axis == 0)
        rotation.SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), Math_k_fPiBy2);
    else if (axis == 1)
        rotation.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), Math_k_fPiBy2);
    return rotation;
}

} // namespace

void RendererEditionManager::DrawToolHandles(const Vector3& position, const Quaternion& rotation, InternalMesh mesh,
                                             const Vector3& scale, uint8_t selectedAxis, const bool (&enabled)[3],
                                             uint32_t handles)
{
    static constexpr InternalMaterial kAxisMaterials[3] = {kMaterialLitRed, kMaterialLitGreen, kMaterialLitBlue};
    GFXDevice* device = GetDevice();
    SetupDefaultLight();
    GFXDevice::InputDatas& inputs = device->GetDrawInputs();
    inputs.aSkinningMatrices.RemoveAll(false);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    inputs.bFog = false;
    device->SetColorSource(nullptr);
    Matrix44 model;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        if (!(handles & (1u << axis)))
            continue;
        model.CreateTransfo(position, EditorHandleRotation(axis) * rotation, scale);
        device->SetMaterial(aMaterials[kMaterialFlatDarkGrey]);
        BindMeshSubset(aMeshes[mesh], 0);
        DrawBoundSubset(model);
        const bool highlighted = selectedAxis == axis + 1 || selectedAxis == kEditorAllAxes;
        device->SetMaterial(aMaterials[!enabled[axis] ? kMaterialLitDarkGrey
                                       : highlighted  ? kMaterialLitOlive
                                                      : kAxisMaterials[axis]]);
        BindMeshSubset(aMeshes[mesh], 1);
        DrawBoundSubset(model);
    }
}

bool RendererEditionManager::DrawTranslationTool(const Vector3& position, const Quaternion& rotation, float scale,
                                                 uint8_t selectedAxis, bool xEnabled, bool yEnabled, bool zEnabled)
{
    if (GetDevice())
        DrawToolHandles(position, rotation, kMeshArrow,
                        Vector3(kEditorThinHandle * scale, kEditorThinHandle * scale, scale), selectedAxis,
                        {xEnabled, yEnabled, zEnabled}, kEditorHandleX | kEditorHandleY | kEditorHandleZ);
    return true;
}

bool RendererEditionManager::DrawRotationTool(const Vector3& position, const Quaternion& rotation, float scale,
                                              uint8_t selectedAxis, bool xEnabled, bool yEnabled, bool zEnabled)
{
    if (GetDevice())
        DrawToolHandles(position, rotation, kMeshRotationHandle, Vector3(scale, scale, scale), selectedAxis,
                        {xEnabled, yEnabled, zEnabled}, kEditorHandleX | kEditorHandleY | kEditorHandleZ);
    return true;
}

bool RendererEditionManager::DrawScaleTool(const Vector3& position, const Quaternion& rotation, float scale,
                                           uint8_t selectedAxis, bool xEnabled, bool yEnabled, bool zEnabled)
{
    if (!GetDevice())
        return true;
    DrawToolHandles(position, rotation, kMeshScaleHandle,
                    Vector3(kEditorThinHandle * scale, kEditorThinHandle * scale, scale), selectedAxis,
                    {xEnabled, yEnabled, zEnabled}, kEditorHandleX | kEditorHandleY | kEditorHandleZ);
    // The centre cube keeps its colour whatever the selected axis.
    Matrix44 model;
    model.CreateTransfo(position, rotation, kEditorCentreCubeSize * scale);
    GetDevice()->SetMaterial(aMaterials[kMaterialLitDarkGrey]);
    BindMeshSubset(aMeshes[kMeshUnitBox], 0);
    DrawBoundSubset(model);
    return true;
}

bool RendererEditionManager::DrawGravityTool(const Vector3& position, const Quaternion& rotation, float scale,
                                             uint8_t selectedAxis, bool xEnabled, bool /*yEnabled*/, bool zEnabled)
{
    // Objects fall along Y: the gravity tool moves them in the horizontal plane only.
    if (GetDevice())
        DrawToolHandles(position, rotation, kMeshArrow,
                        Vector3(kEditorThinHandle * scale, kEditorThinHandle * scale, scale), selectedAxis,
                        {xEnabled, false, zEnabled}, kEditorHandleX | kEditorHandleZ);
    return true;
}

} // namespace Quarrion::EngineCore
