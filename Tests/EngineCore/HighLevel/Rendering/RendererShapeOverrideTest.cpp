// Per-object material changes drawn: two shapes share one material, and the shape
// package gives one of them a red emissive override. Drawn by the renderer and read
// back, only that shape is red, and the shared material keeps its colour.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "RendererTestSupport.h"

#include <lua.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using RendererShapeOverride = RendererDrawFixture;

TEST_F(RendererShapeOverride, OnlyTheOverriddenShapeTurnsRed)
{
    ASSERT_TRUE(ProvideEmptyGameFile("Overrides"));
    Game* game = oKernel.GetGameFactory()->GetGame(String("Overrides"));
    ASSERT_NE(game, nullptr);
    oKernel.SetCurrentGame(game);
    GFXMaterial* blue = Emissive(0x0000FFFF);
    Object* left = Shape({FacingQuad(-3.0f, -1.0f, -1.0f, 1.0f)}, {blue}, Vector3(0.0f, 0.0f, 0.0f));
    Object* right = Shape({FacingQuad(1.0f, -1.0f, 3.0f, 1.0f)}, {blue}, Vector3(0.0f, 0.0f, 0.0f));

    AIStack* stack = game->GetAIStack();
    lua_State* L = stack->GetLuaState();
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(stack->CreateTemporaryHandle(AIStack::kHandleKindObject, right))));
    lua_setglobal(L, "o");
    ASSERT_TRUE(stack->RunCommand("shape.overrideMeshSubsetMaterialEmissive ( o, 0, 1, 0, 0, 1 )"));

    ASSERT_EQ(right->GetShapeAttributes()->GetMeshInstance()->GetOverrideCount(), 1u);
    const Quarrion::Tests::RGBAImage image = Frame();
    const Vector3 leftCentre = Project(Vector3(-2.0f, 0.0f, 0.0f));
    const Vector3 rightCentre = Project(Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(image.At(int(leftCentre.x), int(leftCentre.y)), 0x0000FFFFu);
    EXPECT_EQ(image.At(int(rightCentre.x), int(rightCentre.y)), 0xFF0000FFu);
    EXPECT_EQ(blue->GetEmissive(), GFXColor(0x0000FFFF));
    EXPECT_NE(left->GetShapeAttributes()->GetMeshInstance(), right->GetShapeAttributes()->GetMeshInstance());
    oKernel.SetCurrentGame(nullptr);
    game->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
