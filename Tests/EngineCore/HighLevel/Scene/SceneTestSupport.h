#pragma once

// Scenes for tests: a started kernel (player mode unless asked otherwise) whose work
// path is a fresh folder, a scene from its factory, and helpers that make objects in
// it.
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class SceneFixture : public KernelFixture
{
protected:
    virtual Kernel::Mode GetMode() const { return Kernel::kModePlayer; }
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(GetMode()));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pScene = oKernel.GetSceneFactory()->CreatePersistantScene(String("Level"));
        ASSERT_NE(pScene, nullptr);
    }
    void TearDown() override
    {
        if (pScene)
            pScene->Release();
        pScene = nullptr;
        KernelFixture::TearDown();
    }

    // A new object of the type bits, made by the scene (ID from the scene).
    Object* Create(uint32_t type = 0)
    {
        Object* object = pScene->CreateObject(type);
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(object ? object->GetScene() : nullptr, pScene);
        return object;
    }
    // A new object from the factory, outside the scene; the caller owns its reference.
    Object* MakeLoose(uint32_t type = 0, uint32_t id = 0)
    {
        return oKernel.GetObjectFactory()->CreateObject(type, id);
    }
    // The IDs of the scene's objects, ascending.
    std::vector<uint32_t> IDs() const
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
            ids.push_back(pScene->GetObjectAt(i)->GetID());
        return ids;
    }

    Scene* pScene = nullptr;
    Quarrion::Tests::TemporaryFolder oFolder;
};

// The same in editing mode, where objects carry names.
class EditorSceneFixture : public SceneFixture
{
protected:
    Kernel::Mode GetMode() const override { return Kernel::kModeEditor; }
    Object* CreateNamed(const char* name, uint32_t type = 0)
    {
        Object* object = Create(type);
        if (object && object->GetEditionData())
            object->GetEditionData()->SetName(String(name));
        return object;
    }
};

} // namespace Quarrion::EngineCore::Tests
