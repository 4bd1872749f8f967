// hud.setCursorVisible as the player host sees it: the system cursor follows the
// current user's flag at the client's next cursor update.
#include "ClientLoadingSupport.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::ClientCore::Tests
{
namespace
{

class HUDPackageClientCursor : public ClientLoadingFixture
{
protected:
    // Runs the chunk in the client's game, with "me" naming its current user.
    bool RunWithCurrentUser(const char* chunk)
    {
        EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
        EngineCore::Game* previous = kernel->GetCurrentGame();
        EngineCore::Game* game = oEngine.GetGame();
        kernel->SetCurrentGame(game);
        EngineCore::AIStack* stack = game->GetAIStack();
        lua_State* L = stack->GetLuaState();
        const uint32_t id = stack->CreateTemporaryHandle(EngineCore::AIStack::kHandleKindUser, GetCurrentPlayer());
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(id)));
        lua_setglobal(L, "me");
        const bool ran = stack->RunCommand(chunk);
        kernel->SetCurrentGame(previous);
        return ran;
    }
    // The game's input pass notes the pointer; the next frame's cursor update reads it.
    void Settle()
    {
        oEngine.RunOneFrame();
        oEngine.RunOneFrame();
    }
};

TEST_F(HUDPackageClientCursor, AHiddenCursorIsHiddenAtTheClientsNextCursorUpdate)
{
    ASSERT_TRUE(StartMainGame());
    // The virtual mouse keeps the pointer inside the window.
    EngineCore::INPDevice& input = *EngineCore::Kernel::GetInstance()->GetINPDevice();
    input.EnableVirtualMouseHandling();
    Settle();
    ASSERT_TRUE(oEngine.IsCursorShown());
    ASSERT_TRUE(RunWithCurrentUser("hud.setCursorVisible ( me, false )"));
    Settle();
    EXPECT_FALSE(oEngine.IsCursorShown());
    ASSERT_TRUE(RunWithCurrentUser("hud.setCursorVisible ( me, true )"));
    Settle();
    EXPECT_TRUE(oEngine.IsCursorShown());
    input.DisableVirtualMouseHandling();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
