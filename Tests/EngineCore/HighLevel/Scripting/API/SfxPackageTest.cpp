// The sfx package on an object with two particle emitters and two trails, turned,
// scaled and parented: its rows, the clamps, the points of the three spaces against
// GLM, and start, pause and stop reaching the instances.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sfx.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Checks the sfx script package by running Lua chunks against one object and reading the results
// back from the engine's own instances. The row table states the expected functions in package
// order; the first test compares it with the real table, and the last one walks it to call the
// functions with handles that name nothing. The tests between them set values through scripts,
// then compare the emitters and trails with exact numbers or with GLM results. Order matters in
// the table, since two rows are also looked up by position, and a row's result text decides how
// many values a refused call must return.
const ScriptPackageRow kSfxRows[] = {
    {"getParticleEmitterCount", "nCount", "hObject"},
    {"startParticleEmitterAt", "", "hObject, nIndex"},
    {"startAllParticleEmitters", "", "hObject"},
    {"stopParticleEmitterAt", "", "hObject, nIndex"},
    {"stopAllParticleEmitters", "", "hObject"},
    {"pauseParticleEmitterAt", "", "hObject, nIndex"},
    {"pauseAllParticleEmitters", "", "hObject"},
    {"setParticleEmitterTranslationAt", "", "hObject, nIndex, x, y, z, kSpace"},
    {"setParticleEmitterRotationAt", "", "hObject, nIndex, x, y, z, kSpace"},
    {"setParticleEmitterUniformScaleAt", "", "hObject, nIndex, nScale"},
    {"setParticleEmitterGenerationRateAt", "", "hObject, nIndex, nRate"},
    {"setParticleEmitterLifeTimeFactorAt", "", "hObject, nIndex, nFactor"},
    {"getTrailCount", "nCount", "hObject"},
    {"setTrailAnchor0At", "", "hObject, nIndex, x, y, z, kSpace"},
    {"setTrailAnchor1At", "", "hObject, nIndex, x, y, z, kSpace"},
    {"startTrailAt", "", "hObject, nIndex"},
    {"pauseTrailAt", "", "hObject, nIndex"},
    {"stopTrailAt", "", "hObject, nIndex"},
    {"startAllTrails", "", "hObject"},
    {"pauseAllTrails", "", "hObject"},
    {"stopAllTrails", "", "hObject"},
    {"setParticleEmitterPositionAt", "", "hObject, nIndex, x, y, z", ScriptAPIPackage::kFunctionFlagHidden},
    {"setParticleEmitterOrientationAt", "", "hObject, nIndex, x, y, z", ScriptAPIPackage::kFunctionFlagHidden},
    {"playParticleEmitterAt", "", "hObject, nIndex", ScriptAPIPackage::kFunctionFlagHidden},
};

// Holds the scene the tests share. pSmoke and pBlade are references this class must release, while
// the instances are reached through pSfx. The object handed to scripts as "bare" is pParent, which
// gets no sfx attributes, so one object serves both as parent and as the case without effects.
class SfxPackage : public ScriptPackageFixture
{
protected:
    // An ASSERT that fails here leaves the later pointers null, which is why TearDown tests them
    // before use.
    void SetUp() override
    {
        // The base comes first because the kernel's factory and NewObject are used right after it.
        ScriptPackageFixture::SetUp();
        ResourceFactory* factory = oKernel.GetResourceFactory();
        // The factory's result is cast without a runtime check, so the resource type passed in
        // must match the class in the cast.
        pSmoke = static_cast<GFXParticleSystem*>(
            factory->CreatePersistantResource(Resource::kTypeParticleSystem, String("Smoke")));
        pBlade =
            static_cast<GFXPolygonTrail*>(factory->CreatePersistantResource(Resource::kTypePolygonTrail, String("Blade")));
        ASSERT_NE(pSmoke, nullptr);
        ASSERT_NE(pBlade, nullptr);
        pParent = NewObject();
        pObject = NewObject();
        // The attributes must exist before GetSfxAttributes is asked for them; pSfx is used
        // unchecked from here on.
        ASSERT_TRUE(pObject->CreateAttributes(Object::kTypeSfx));
        pSfx = pObject->GetSfxAttributes();
        // Two of both kinds make 0 and 1 valid and 2 the first index past the end, which the index
        // tests rely on.
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_NE(pSfx->CreateParticleEmitter(pSmoke), nullptr);
            ASSERT_NE(pSfx->CreatePolygonTrail(pBlade), nullptr);
        }
        SetHandle("o", AIStack::kHandleKindObject, pObject);
        SetHandle("bare", AIStack::kHandleKindObject, pParent);
    }
    void TearDown() override
    {
        // The game destroys its runtime objects one by one: a child goes with its parent.
        if (pObject)
            pObject->SetParent(nullptr, false);
        // The base teardown runs before the two releases, so the resources outlast the scene built
        // from them.
        ScriptPackageFixture::TearDown();
        if (pSmoke)
            pSmoke->Release();
        if (pBlade)
            pBlade->Release();
    }
    // The appended assignment is reached only if the whole chunk ran, so a script error shows as a
    // result other than "1". The ASSERT leaves this helper but not the calling test, whose later
    // checks still run.
    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }
    // Reads the instance directly instead of through a script, so a setter is not checked by its
    // own getter. The index must be 0 or 1, as the pointer is dereferenced unchecked.
    GFXParticleSystemInstance& Emitter(uint32_t i) const { return *pSfx->GetParticleEmitterAt(i); }
    GFXPolygonTrailInstance& Trail(uint32_t i) const { return *pSfx->GetPolygonTrailAt(i); }

    GFXParticleSystem* pSmoke = nullptr;
    GFXPolygonTrail* pBlade = nullptr;
    Object* pParent = nullptr;
    Object* pObject = nullptr;
    ObjectSfxAttributes* pSfx = nullptr;
};

// The tolerance is absolute and applies per component; it leaves room for rounding in the matrix
// inverse and products.
void ExpectVectorNear(const Vector3& ours, const glm::vec3& reference, const std::string& what)
{
    EXPECT_NEAR(ours.x, reference.x, 1e-3f) << what;
    EXPECT_NEAR(ours.y, reference.y, 1e-3f) << what;
    EXPECT_NEAR(ours.z, reference.z, 1e-3f) << what;
}

TEST_F(SfxPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    ExpectPackageRows(oAIScriptAPI_Sfx, kSfxRows, std::size(kSfxRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    EXPECT_EQ(oAIScriptAPI_Sfx.GetConstantsCount(), 0u);
    // The older name is the same function.
    EXPECT_EQ(oAIScriptAPI_Sfx.GetFunctionAt(23)->pFunction, oAIScriptAPI_Sfx.GetFunctionAt(1)->pFunction);
}

TEST_F(SfxPackage, IndexesAndFactorsFollowTheirClamps)
{
    // Lua joins the two counts as text, so "22" means two emitters and two trails, not twenty-two.
    EXPECT_EQ(Eval("sfx.getParticleEmitterCount ( o ) .. sfx.getTrailCount ( o )"), "22");
    EXPECT_EQ(Eval("sfx.getParticleEmitterCount ( bare ) .. sfx.getTrailCount ( nil )"), "00");
    // The last call decides emitter 1: its -1 is raised to 0. Emitter 0 must read 1, so neither
    // the 0.5 sent to index 2 nor the 2 sent to index -1 may show up there.
    Do("sfx.setParticleEmitterGenerationRateAt ( o, 2, 0.5 ) sfx.setParticleEmitterGenerationRateAt ( o, -1, 2 ) "
       "sfx.setParticleEmitterGenerationRateAt ( o, 1, -1 )");
    EXPECT_EQ(Emitter(0).GetGenerationRateFactor(), 1.0f);
    EXPECT_EQ(Emitter(1).GetGenerationRateFactor(), 0.0f);
    // The life time factor has a small floor instead of zero, so 0 is stored as 0.0001, while 3
    // passes unchanged. The scale stops at zero: -4 becomes 0 and 2.5 is kept.
    Do("sfx.setParticleEmitterLifeTimeFactorAt ( o, 0, 0 ) sfx.setParticleEmitterLifeTimeFactorAt ( o, 1, 3 ) "
       "sfx.setParticleEmitterUniformScaleAt ( o, 0, -4 ) sfx.setParticleEmitterUniformScaleAt ( o, 1, 2.5 )");
    EXPECT_EQ(Emitter(0).GetLifeTimeFactor(), 0.0001f);
    EXPECT_EQ(Emitter(1).GetLifeTimeFactor(), 3.0f);
    EXPECT_EQ(Emitter(0).GetSizeScale(), 0.0f);
    EXPECT_EQ(Emitter(1).GetSizeScale(), 2.5f);
    // In Lua 0 / 0 is NaN. It must end as 0; a kept 2.5 or a stored NaN would both fail the
    // comparison.
    Do("sfx.setParticleEmitterUniformScaleAt ( o, 1, 0 / 0 )");
    EXPECT_EQ(Emitter(1).GetSizeScale(), 0.0f);
    // Local space and the hidden local forms store the values as given.
    Do("sfx.setParticleEmitterTranslationAt ( o, 0, 1, 2, 3, 2 ) sfx.setParticleEmitterPositionAt ( o, 1, 1, 2, 3 ) "
       "sfx.setParticleEmitterRotationAt ( o, 0, 10, 20, 30, 7 ) "
       "sfx.setParticleEmitterOrientationAt ( o, 1, 10, 20, 30 )");
    // Space 2 is local. The hidden position function takes no space argument and must give the
    // same result.
    EXPECT_EQ(Emitter(0).GetTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(Emitter(1).GetTranslation(), Vector3(1, 2, 3));
    Quaternion expected;
    // Script angles are degrees and are negated before use, so 10 becomes about -0.1745 radians.
    // The same float constant as in the engine is needed, because the components are compared
    // exactly. The space value 7 above counts as local.
    expected.SetAngles(-10 * 0.017453292f, -20 * 0.017453292f, -30 * 0.017453292f);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Emitter(i).GetRotation().x, expected.x) << i;
        EXPECT_EQ(Emitter(i).GetRotation().w, expected.w) << i;
    }
    // Start, pause and stop reach the flags; row 23 is row 1.
    Do("sfx.pauseAllParticleEmitters ( o ) sfx.startParticleEmitterAt ( o, 1 )");
    // Both emitters were paused and only the second was started again, so this pair shows that the
    // single start did not reach its neighbour.
    EXPECT_TRUE(Emitter(0).GetFlags() & GFXParticleSystemInstance::kFlagPaused);
    EXPECT_FALSE(Emitter(1).GetFlags() & GFXParticleSystemInstance::kFlagPaused);
    Do("sfx.pauseParticleEmitterAt ( o, 1 ) sfx.playParticleEmitterAt ( o, 0 )");
    EXPECT_FALSE(Emitter(0).GetFlags() & GFXParticleSystemInstance::kFlagPaused);
    EXPECT_TRUE(Emitter(1).GetFlags() & GFXParticleSystemInstance::kFlagPaused);
    // Index 2 has no emitter. If it were pulled back to 1, the second emitter would be waiting for
    // a reinit as well.
    Do("sfx.stopParticleEmitterAt ( o, 0 ) sfx.stopParticleEmitterAt ( o, 2 )");
    EXPECT_TRUE(Emitter(0).GetFlags() & GFXParticleSystemInstance::kFlagReinitPending);
    EXPECT_FALSE(Emitter(1).GetFlags() & GFXParticleSystemInstance::kFlagReinitPending);
    Do("sfx.startAllParticleEmitters ( o )");
    // Joining the flags with OR lets one check cover both emitters: a pause bit left on either
    // would remain in the result.
    EXPECT_FALSE((Emitter(0).GetFlags() | Emitter(1).GetFlags()) & GFXParticleSystemInstance::kFlagPaused);
    Do("sfx.stopAllParticleEmitters ( o )");
    EXPECT_TRUE(Emitter(1).GetFlags() & GFXParticleSystemInstance::kFlagReinitPending);

    // New trails wait for a reset, as the next frame makes it.
    Trail(0).Reinit();
    Trail(1).Reinit();
    // Both trails have had their pending reset cleared by now; otherwise the later check that
    // trail 0 is not waiting for one could not hold.
    Do("sfx.pauseAllTrails ( o ) sfx.startTrailAt ( o, 1 )");
    EXPECT_TRUE(Trail(0).GetFlags() & GFXPolygonTrailInstance::kFlagPaused);
    EXPECT_FALSE(Trail(1).GetFlags() & GFXPolygonTrailInstance::kFlagPaused);
    Do("sfx.stopTrailAt ( o, 1 ) sfx.pauseTrailAt ( o, 2 )");
    EXPECT_TRUE(Trail(1).GetFlags() & GFXPolygonTrailInstance::kFlagResetPending);
    EXPECT_FALSE(Trail(0).GetFlags() & GFXPolygonTrailInstance::kFlagResetPending);
    Do("sfx.startAllTrails ( o )");
    EXPECT_FALSE((Trail(0).GetFlags() | Trail(1).GetFlags()) & GFXPolygonTrailInstance::kFlagPaused);
    Do("sfx.stopAllTrails ( o )");
    EXPECT_TRUE(Trail(0).GetFlags() & GFXPolygonTrailInstance::kFlagResetPending);
    // startAllTrails had cleared this bit, so stopping a trail must pause it as well as request
    // the reset.
    EXPECT_TRUE(Trail(1).GetFlags() & GFXPolygonTrailInstance::kFlagPaused);
}

TEST_F(SfxPackage, PointsOfEachSpaceEndInTheObjectsLocalSpace)
{
    ArrangeUnderParent(pParent, pObject);
    // make_mat4 reads sixteen floats column by column, so this relies on the engine storing its
    // matrices in that layout. They are read after the arranging, which changes them.
    const glm::mat4 parent = glm::make_mat4(pParent->GetTransform().GetGlobalMatrix().m);
    const glm::mat4 object = glm::make_mat4(pObject->GetTransform().GetGlobalMatrix().m);
    // With w at 1 the matrices' translations take part; with 0 the point would be treated as a
    // direction.
    const glm::vec4 p(2.0f, -7.0f, 3.5f, 1.0f);
    Do("sfx.setParticleEmitterTranslationAt ( o, 0, 2, -7, 3.5, 0 ) "
       "sfx.setParticleEmitterTranslationAt ( o, 1, 2, -7, 3.5, 1 ) "
       "sfx.setTrailAnchor0At ( o, 1, 2, -7, 3.5, 0 ) sfx.setTrailAnchor1At ( o, 1, 2, -7, 3.5, 2 )");
    // A global point is the object's matrix applied to the local one, so the inverse recovers the
    // local point. A parent space point first goes through the parent's matrix to become global.
    ExpectVectorNear(Emitter(0).GetTranslation(), glm::vec3(glm::inverse(object) * p), "global");
    ExpectVectorNear(Emitter(1).GetTranslation(), glm::vec3(glm::inverse(object) * parent * p), "parent");
    ExpectVectorNear(Trail(1).GetAnchor0(), glm::vec3(glm::inverse(object) * p), "anchor 0");
    EXPECT_EQ(Trail(1).GetAnchor1(), Vector3(2, -7, 3.5f));
    // The anchors were set on trail 1, so trail 0 must still have its initial value.
    EXPECT_EQ(Trail(0).GetAnchor1(), Vector3(0, 0, -1));

    // No angles in parent space leave the object's own rotation taken as (x, y, z, -w).
    Do("sfx.setParticleEmitterRotationAt ( o, 0, 0, 0, 0, 1 )");
    Quaternion own = pObject->GetTransform().GetRotation(Transform::kParentSpace);
    const Quaternion stored = Emitter(0).GetRotation();
    // (x, y, z, -w) is the conjugate with all signs flipped, and both describe the same turn. The
    // absolute value of the dot product accepts either sign; 1 means equal rotations.
    EXPECT_NEAR(std::fabs(stored.Dot(Quaternion(own.x, own.y, own.z, -own.w))), 1.0f, 1e-5f);
}

// The angles' rotation built with GLM, in the engine's order of axes (Y, then Z, then X,
// as Hamilton products), from the negated angles in degrees.
glm::quat ReferenceRotation(float degreesX, float degreesY, float degreesZ)
{
    // For (25, -40, 70) this gives -25 degrees about X, 40 about Y and -70 about Z.
    const float k = glm::radians(1.0f);
    return glm::angleAxis(-degreesY * k, glm::vec3(0, 1, 0)) * glm::angleAxis(-degreesZ * k, glm::vec3(0, 0, 1)) *
           glm::angleAxis(-degreesX * k, glm::vec3(1, 0, 0));
}

// GLM's constructor takes w first, so passing the components in x, y, z, w order would build
// another rotation.
glm::quat AsGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }

TEST_F(SfxPackage, RotationsOfEachSpaceEndInTheObjectsLocalSpace)
{
    ArrangeUnderParent(pParent, pObject);
    const glm::quat parent = AsGlm(pParent->GetTransform().GetRotation(Transform::kParentSpace));
    const glm::quat own = AsGlm(pObject->GetTransform().GetRotation(Transform::kParentSpace));
    struct Case
    {
        // The chunk's emitter index and the emitter field must agree, as the loop reads back the
        // emitter named by the field.
        const char* chunk;
        uint32_t emitter;
        glm::quat expected;
    };
    // The same three angles are written into the chunks below; changing them here alone breaks the
    // cases.
    const glm::quat requested = ReferenceRotation(25, -40, 70);
    const Case cases[] = {
        // Global space: through the parent first, then the object's own turn undone.
        {"sfx.setParticleEmitterRotationAt ( o, 0, 25, -40, 70, 0 )", 0,
         requested * glm::conjugate(parent) * glm::conjugate(own)},
        // Parent space: the object's own turn only.
        {"sfx.setParticleEmitterRotationAt ( o, 1, 25, -40, 70, 1 )", 1, requested * glm::conjugate(own)},
        // Local space and the hidden local form store the angles' rotation itself.
        {"sfx.setParticleEmitterRotationAt ( o, 0, 25, -40, 70, 2 )", 0, requested},
        {"sfx.setParticleEmitterOrientationAt ( o, 1, 25, -40, 70 )", 1, requested},
    };
    for (const Case& c : cases)
    {
        // The cases reuse emitters 0 and 1, so a result has to be read before the next chunk
        // overwrites it.
        Do(c.chunk);
        const glm::quat stored = AsGlm(Emitter(c.emitter).GetRotation());
        // q and -q turn alike.
        EXPECT_NEAR(std::fabs(glm::dot(stored, glm::normalize(c.expected))), 1.0f, 1e-5f) << c.chunk;
    }

    // Without a parent, global space is parent space.
    pObject->SetParent(nullptr, true);
    pObject->Update(true);
    // The rotation is read again after the detach and the update, so the expected value rests on
    // the object's present turn and not on the one it had under its parent.
    const glm::quat alone = AsGlm(pObject->GetTransform().GetRotation(Transform::kParentSpace));
    Do("sfx.setParticleEmitterRotationAt ( o, 0, 25, -40, 70, 0 )");
    EXPECT_NEAR(std::fabs(glm::dot(AsGlm(Emitter(0).GetRotation()), requested * glm::conjugate(alone))), 1.0f, 1e-5f);
}

TEST_F(SfxPackage, ArgumentsThatNameNothingChangeNothing)
{
    // A light userdata is a bare pointer value to Lua, so 4242 can pose as a handle that was not
    // registered by SetHandle. Setting the global also pops it from the stack.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    for (const ScriptPackageRow& row : kSfxRows)
        for (const char* value : {"nil", "1", "'text'", "{ }", "print", "noRecord", "bare"})
        {
            // The other arguments are plausible numbers, with index 0 and coordinates of 5, so the
            // first argument is what makes the call name nothing.
            const std::string call = std::string("sfx.") + row.sName + " ( " + value + ", 0, 5, 5, 5, 0 )";
            // select with '#' counts returned values, nil included. Functions with a result must
            // still return one value, and those without must return none.
            EXPECT_EQ(Run("result = select ( '#', " + call + " )"), row.sResults[0] ? "1" : "0") << call;
        }
    // Emitter 0 and trail 0 are what index 0 would hit if a call reached the real object, and 5
    // differs from their initial values.
    EXPECT_EQ(Emitter(0).GetTranslation(), Vector3());
    EXPECT_EQ(Emitter(0).GetFlags() & GFXParticleSystemInstance::kFlagReinitPending, 0u);
    EXPECT_EQ(Trail(0).GetAnchor0(), Vector3());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
