#pragma once

// A scene with a camera, drawn by the kernel's renderer on the test window, for the
// renderer's drawing tests: shapes of flat emissive panes made in code.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

inline constexpr int kTargetWidth = 640;
inline constexpr int kTargetHeight = 480;

// The two triangles of the rectangle (x0, y0)-(x1, y1) at depth z, facing +z.
inline std::vector<Vector3> FacingQuad(float x0, float y0, float x1, float y1, float z = 0.0f)
{
    return {Vector3(x0, y0, z), Vector3(x1, y0, z), Vector3(x1, y1, z),
            Vector3(x0, y0, z), Vector3(x1, y1, z), Vector3(x0, y1, z)};
}

// A scene with a camera at (0, 0, 10) looking down -z, drawn by the kernel's renderer
// on the test window.
class RendererDrawFixture : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(StartDevice());
        pDevice = oKernel.GetGFXDevice();
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        pCamera = Create(Object::kTypeCamera);
        ASSERT_NE(pCamera, nullptr);
        Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
        pScene->SetActiveCamera(pCamera);
        pScene->SetBackgroundColor(GFXColor(0x203040FF));
        pScene->SetAmbientColor(GFXColor(0x000000FF));
    }
    void TearDown() override
    {
        if (pScene)
            pScene->RemoveAllObjects();
        for (Resource* resource : aResources)
            resource->Release();
        SceneFixture::TearDown();
    }

    // Visible, at position.
    static void Place(Object* object, const Vector3& position, float scale = 1.0f)
    {
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->GetTransform().SetScale(Vector3(scale, scale, scale));
        object->Update(true);
    }

    // A flat-colour material: emissive only.
    GFXMaterial* Emissive(uint32_t rgba)
    {
        GFXMaterial* material = static_cast<GFXMaterial*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial));
        EXPECT_NE(material, nullptr);
        material->SetEmissive(GFXColor(rgba));
        material->SetAmbient(GFXColor(0x000000FF));
        material->SetDiffuse(GFXColor(0x000000FF));
        material->SetSpecular(GFXColor(0x000000FF));
        aResources.push_back(material);
        return material;
    }

    // A shape whose mesh has one subset per corner list, each with its material (null:
    // none), at position.
    Object* Shape(const std::vector<std::vector<Vector3>>& subsets, const std::vector<GFXMaterial*>& materials,
                  const Vector3& position, bool indexed = true)
    {
        GFXMesh* mesh = new GFXMesh();
        aResources.push_back(mesh);
        for (const std::vector<Vector3>& corners : subsets)
            EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, corners, indexed));
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
            mesh->GetSubset(i)->ComputeBoundingBox();
        mesh->ComputeBoundingVolumes();
        Object* object = Create(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        for (uint32_t i = 0; i < materials.size(); ++i)
            if (materials[i])
                object->GetShapeAttributes()->GetMeshInstance()->SetMaterial(i, materials[i]);
        Place(object, position);
        object->UpdateBoundingBox();
        return object;
    }

    static GFXMesh* MeshOf(Object* shape) { return shape->GetShapeAttributes()->GetMeshInstance()->GetMesh(); }

    Quarrion::Tests::RGBAImage Frame()
    {
        EXPECT_TRUE(pRenderer->Draw(pScene, true));
        return Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
    }

    // Window coordinates (x right, y up from the bottom) of a world point through the
    // camera's matrices of the last pass.
    Vector3 Project(const Vector3& point) const
    {
        const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
        const Matrix44 matrix = camera->GetProjectionMatrix() * camera->GetViewMatrix();
        const float* m = matrix.m;
        const float x = m[0] * point.x + m[4] * point.y + m[8] * point.z + m[12];
        const float y = m[1] * point.x + m[5] * point.y + m[9] * point.z + m[13];
        const float w = m[3] * point.x + m[7] * point.y + m[11] * point.z + m[15];
        return Vector3((x / w * 0.5f + 0.5f) * kTargetWidth, (y / w * 0.5f + 0.5f) * kTargetHeight, 0.0f);
    }

    GFXDevice* pDevice = nullptr;
    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    std::vector<Resource*> aResources;
};

// Polygons drawn by Pillow in order over the background (a line each: red, green,
// blue, alpha, then the corners in window pixels, y up), as the frame's PNG is laid
// out (top row first); answers the count of pixels that differ by more than tolerance
// away from any edge (Pillow and GL may disagree by a pixel along edges).
inline std::string PillowScript()
{
    return R"(
import sys
from PIL import Image, ImageDraw, ImageFilter, ImageChops
frame = Image.open(sys.argv[1]).convert('RGBA')
w, h = frame.size
reference = Image.new('RGBA', (w, h), tuple(int(v) for v in sys.argv[2].split(',')))
edges = Image.new('L', (w, h), 0)
draw = ImageDraw.Draw(reference)
edge = ImageDraw.Draw(edges)
for line in open(sys.argv[3]):
    values = [float(v) for v in line.split()]
    color = tuple(int(v) for v in values[:4])
    points = [(values[i], h - values[i + 1]) for i in range(4, len(values), 2)]
    draw.polygon(points, fill=color)
    edge.line(points + [points[0]], fill=255, width=3)
edges = edges.filter(ImageFilter.MaxFilter(3))
bad = 0
for y in range(h):
    for x in range(w):
        if edges.getpixel((x, y)):
            continue
        a = frame.getpixel((x, y))
        b = reference.getpixel((x, y))
        if max(abs(a[i] - b[i]) for i in range(3)) > int(sys.argv[4]):
            bad += 1
print(bad)
)";
}

// The draw calls the device issued, indexed or not.
inline size_t DrawCalls(const Quarrion::Tests::GLCallRecorder& calls)
{
    return calls.Count("glDrawElements") + calls.Count("glDrawRangeElementsEXT") + calls.Count("glDrawArrays");
}

} // namespace Quarrion::EngineCore::Tests
