#pragma once

// A scene with a dynamics manager stepped for real, and helpers that make bodies.
#include "../Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"


namespace Quarrion::EngineCore::Tests
{

class DynamicsFixture : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pScene = new Scene();
        pManager = pScene->GetDynamicsManager();
        ASSERT_NE(pManager, nullptr);
    }
    void TearDown() override
    {
        pScene->Release();
        ObjectFixture::TearDown();
    }
    // A new empty scene, with its own manager, in place of the old one.
    void ResetScene()
    {
        pScene->Release();
        pScene = new Scene();
        pManager = pScene->GetDynamicsManager();
    }

    // An object in the scene at position, with a dynamics controller.
    Object* MakeDynamic(const Vector3& position, uint32_t type = 0)
    {
        Object* object = Make(type, ++iNextID);
        if (!object)
            return nullptr;
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->CreateDYNController();
        pScene->AddObject(object);
        return object;
    }
    // A sphere body without damping, so that closed forms hold exactly.
    DYNController* MakeSphere(const Vector3& position, float radius, float mass = 1.0f)
    {
        Object* object = MakeDynamic(position);
        DYNController* controller = object ? object->GetDYNController() : nullptr;
        if (!controller)
            return nullptr;
        controller->CreateSphereBody(radius);
        controller->SetMass(mass);
        controller->EnableDynamics(true);
        controller->EnableCollisions(true);
        controller->SetLinearDamping(Vector3());
        controller->SetAngularDamping(Vector3());
        return controller;
    }
    // A box body whose dynamics are off: immovable geometry for the others.
    DYNController* MakeStaticBox(const Vector3& position, const Vector3& size)
    {
        Object* object = MakeDynamic(position);
        DYNController* controller = object ? object->GetDYNController() : nullptr;
        if (!controller)
            return nullptr;
        controller->CreateBoxBody(size);
        controller->EnableDynamics(false);
        controller->EnableCollisions(true);
        return controller;
    }
    // Runs frames of frameTime seconds.
    void Run(uint32_t frames, float frameTime)
    {
        for (uint32_t i = 0; i < frames; ++i)
            pManager->RunOneFrame(frameTime);
    }
    static Vector3 PositionOf(const DYNController* controller)
    {
        return controller->GetObject()->ComputeGlobalTranslation();
    }

    Scene* pScene = nullptr;
    SceneDynamicsManager* pManager = nullptr;
    uint32_t iNextID = 0;
};

} // namespace Quarrion::EngineCore::Tests
