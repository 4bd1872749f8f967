// Scene files whose dynamic objects hold values ODE cannot take: ODE ends the process
// on them, so the scene must load (or refuse the record) with a warning and keep
// stepping. The same files are seeds of the scene file fuzz target's corpus.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "SceneTestSupport.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Values stored once in the file, so that a patch finds them.
constexpr float kRadius = 0.4375f;
constexpr float kPlaceX = 12.375f;

class SceneHostileDynamics : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        std::filesystem::create_directories(oFolder.Join("Scenes"));
    }

    // A scene of one falling sphere and a resting box, saved; its bytes.
    std::string SaveDynamicScene()
    {
        Object* ball = Create();
        EXPECT_TRUE(ball->CreateDYNController());
        ball->GetTransform().SetTranslation(Vector3(kPlaceX, 3.0f, 0.0f), Transform::kParentSpace);
        DYNController* controller = ball->GetDYNController();
        controller->CreateSphereBody(kRadius);
        controller->EnableDynamics(true);
        controller->EnableCollisions(true);
        Object* floor = Create();
        EXPECT_TRUE(floor->CreateDYNController());
        floor->GetDYNController()->CreateBoxBody(Vector3(40.0f, 1.0f, 40.0f));
        floor->GetDYNController()->EnableCollisions(true);
        pScene->UpdateAllObjects();
        EXPECT_TRUE(pScene->Save());
        return Quarrion::Tests::ReadWholeFile(oFolder.Join("Scenes/Level.scn"));
    }

    // The bytes with the one stored copy of from replaced by to.
    static std::string Patch(std::string bytes, float from, float to)
    {
        char pattern[4];
        std::memcpy(pattern, &from, 4);
        const size_t at = bytes.find(std::string(pattern, 4));
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(bytes.find(std::string(pattern, 4), at + 1), std::string::npos);
        if (at != std::string::npos)
            std::memcpy(&bytes[at], &to, 4);
        return bytes;
    }
};

TEST_F(SceneHostileDynamics, PatchedScenesLoadWithAWarningAndKeepStepping)
{
    const std::string saved = SaveDynamicScene();
    struct Case
    {
        const char* sName;
        std::string sBytes;
        // The ball keeps its body: only its place was refused.
        bool bBallHasBody;
    };
    const Case cases[] = {
        {"RadiusInfinite", Patch(saved, kRadius, std::numeric_limits<float>::infinity()), false},
        {"PlaceNaN", Patch(saved, kPlaceX, std::numeric_limits<float>::quiet_NaN()), true},
    };
    for (const Case& c : cases)
    {
        pScene->Clear();
        oFolder.WriteFile(std::string("Scenes/") + c.sName + ".scn", c.sBytes);
        pScene->SetName(String(c.sName));
        Quarrion::Tests::LogCapture log;
        ASSERT_TRUE(pScene->Load()) << c.sName;
        ASSERT_EQ(pScene->GetObjectCount(), 2u) << c.sName;
        for (int frame = 0; frame < 10; ++frame)
            pScene->RunOneFrame(1.0f / 60.0f);
        EXPECT_EQ(log.Warnings().size(), 1u) << c.sName;
        const DYNController* ball = nullptr;
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
            if (pScene->GetObjectAt(i)->GetDYNController()->GetBodyType() != DYNController::kBodyTypeBox)
                ball = pScene->GetObjectAt(i)->GetDYNController();
        ASSERT_NE(ball, nullptr) << c.sName;
        EXPECT_EQ(ball->GetODEBody() != nullptr, c.bBallHasBody) << c.sName;
        if (c.bBallHasBody)
        {
            // Placed from its body, which stayed where ODE could hold it.
            const Vector3 place = ball->GetObject()->ComputeGlobalTranslation();
            EXPECT_TRUE(std::isfinite(place.x) && std::isfinite(place.y) && std::isfinite(place.z)) << c.sName;
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
