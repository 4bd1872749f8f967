#pragma once

// Scenes for the shadow tests: boxes and a ground plane made in code, a directional
// shadow light, and the kernel renderer's shadow manager.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include <cmath>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// The twelve outward-facing triangles of the box.
inline std::vector<Vector3> BoxTriangles(const Vector3& min, const Vector3& max)
{
    auto corner = [&](int i) {
        return Vector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    };
    // Each face as four corners counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<Vector3> triangles;
    for (const auto& face : faces)
        for (int index : {face[0], face[1], face[2], face[0], face[2], face[3]})
            triangles.push_back(corner(index));
    return triangles;
}

// The square (x0, z0)-(x1, z1) of the plane y, facing +y.
inline std::vector<Vector3> GroundQuad(float x0, float z0, float x1, float z1, float y = 0.0f)
{
    return {Vector3(x0, y, z1), Vector3(x1, y, z1), Vector3(x1, y, z0),
            Vector3(x0, y, z1), Vector3(x1, y, z0), Vector3(x0, y, z0)};
}

class ShadowFixture : public RendererDrawFixture
{
protected:
    void SetUp() override
    {
        RendererDrawFixture::SetUp();
        pShadows = pRenderer->GetShadowManager();
        ASSERT_NE(pShadows, nullptr);
        pDevice->SetUseVertexPrograms(true);
        pDevice->SetUseFragmentPrograms(true);
    }

    // Turns the object so that its -Z axis points along direction.
    static void Aim(Object* object, const Vector3& direction)
    {
        const Vector3 position = object->GetTransform().GetTranslation();
        const Vector3 up = std::fabs(direction.GetNormalized().y) > 0.99f ? Vector3(0.0f, 0.0f, -1.0f)
                                                                           : Vector3(0.0f, 1.0f, 0.0f);
        object->GetTransform().Target(position + direction, up, 1.0f, Transform::kGlobalSpace);
        object->Update(true);
    }

    // A directional light that asks for shadows, shining along direction.
    Object* ShadowLight(const Vector3& direction, uint32_t type = ObjectLightAttributes::kLightTypeDirectional)
    {
        Object* light = Create(Object::kTypeLight);
        light->GetLightAttributes()->SetType(static_cast<ObjectLightAttributes::LightType>(type));
        light->GetLightAttributes()->SetFlags(ObjectLightAttributes::kFlagDynamic |
                                              ObjectLightAttributes::kFlagDynamicOnly |
                                              ObjectLightAttributes::kFlagActive);
        Place(light, Vector3(0.0f, 50.0f, 0.0f));
        Aim(light, direction);
        light->UpdateBoundingBox();
        return light;
    }

    // A material for shadows: emissive colour, caster and receiver flags.
    GFXMaterial* ShadowMaterial(uint32_t rgba, bool caster, bool receiver)
    {
        GFXMaterial* material = Emissive(rgba);
        material->SetDynLightingShadowCaster(caster);
        material->SetDynLightingShadowReceiver(receiver);
        return material;
    }

    Object* BoxShape(const Vector3& min, const Vector3& max, GFXMaterial* material)
    {
        Object* box = Shape({BoxTriangles(min, max)}, {material}, Vector3(0.0f, 0.0f, 0.0f));
        box->GetShapeAttributes()->GetMeshInstance()->RebuildDynShadowProperties();
        return box;
    }

    // Camera at position looking at target, with the pass matrices built.
    void LookFrom(const Vector3& position, const Vector3& target, float fieldOfView = 0.5f)
    {
        Place(pCamera, position);
        Aim(pCamera, target - position);
        ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
        camera->SetFieldOfView(fieldOfView);
        camera->ComputeMatrices(float(kTargetHeight) / float(kTargetWidth), 0);
        pShadows->SetCamera(pCamera);
    }

    RendererShadowManager* pShadows = nullptr;
};

} // namespace Quarrion::EngineCore::Tests
