#pragma once

// The script package fixture with a loaded scene "Arena" referenced by the running
// game, so that its objects receive AI events and its dynamics manager steps for real:
// tests make objects in it and drive them through the packages.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{

class ScenePackageFixture : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pArena = ReferenceEmptyScene(pGame, oFolder, "Arena");
        ASSERT_NE(pArena, nullptr);
        ASSERT_TRUE(pArena->Load());
        pManager = pArena->GetDynamicsManager();
        ASSERT_NE(pManager, nullptr);
    }

    // An object of the scene at position, with the handle name in the chunks that follow.
    Object* Place(const char* handle, const Vector3& position)
    {
        Object* object = pArena->CreateObject(uint32_t(0));
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        SetHandle(handle, AIStack::kHandleKindObject, object);
        return object;
    }
    // Runs the chunk, which must succeed.
    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }
    // The results of the call joined with spaces ("nil" for nil).
    std::string Values(const std::string& call)
    {
        return Run("local function pack ( ... ) return select ( '#', ... ), { ... } end "
                   "local n, t = pack ( " + call + " ) local s = '' "
                   "for i = 1, n do if i > 1 then s = s .. ' ' end s = s .. tostring ( t [ i ] ) end result = s");
    }
    // One game frame of the scene: its physics and sensors, then the game's messages.
    void SceneFrame(float frameTime = 1.0f / 60.0f)
    {
        pArena->RunOneFrame(frameTime);
        pGame->GetMessageManager()->UpdateAIPendingMessages(frameTime);
        pGame->GetMessageManager()->FlushAIMessages();
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    Scene* pArena = nullptr;
    SceneDynamicsManager* pManager = nullptr;
};

} // namespace Quarrion::EngineCore::Tests
