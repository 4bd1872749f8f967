#pragma once

// The HUD's input fixture (a started kernel whose input device reads a shown window of
// SDL's offscreen driver; a running game whose current user has an instance of the AI
// model "Pad" with traced input handlers) with chunks run in the game's Lua stack. In
// each chunk "me" names the current user and "remote" a remote user.
#include "EngineCore/HighLevel/HUD/HUDInputSupport.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"

extern "C" {
#include <lua.h>
}

#include <string>

namespace Quarrion::EngineCore::Tests
{

class ScriptedInputFixture : public HUDInputFixture
{
protected:
    static constexpr uint32_t kRemoteUserID = 0x80000003u;

    void SetUp() override
    {
        HUDInputFixture::SetUp();
        ASSERT_EQ(pGame->GetPlayer(pGame->GetCurrentPlayerID()), pUser);
        pRemote = pGame->CreatePlayer(kRemoteUserID, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        ASSERT_NE(pRemote, nullptr);
        pRemote->SetLocal(false);
    }

    // The results of a call as text, separated by spaces ("" for none; "<error>" when
    // the chunk raised an error).
    std::string Values(const std::string& call)
    {
        oKernel.SetCurrentGame(pGame);
        AIStack* stack = pGame->GetAIStack();
        lua_State* L = stack->GetLuaState();
        SetUserHandle(L, "me", pUser);
        SetUserHandle(L, "remote", pRemote);
        const std::string chunk = "local function pack ( ... ) return select ( '#', ... ), { ... } end "
                                  "local n, t = pack ( " + call + " ) local s = '' "
                                  "for i = 1, n do if i > 1 then s = s .. ' ' end s = s .. tostring ( t [ i ] ) end "
                                  "result = s";
        std::string text = "<error>";
        if (stack->RunCommand(chunk.c_str()))
        {
            lua_getglobal(L, "result");
            text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        oKernel.SetCurrentGame(nullptr);
        return text;
    }

    // The first result of a call as a number.
    double Number(const std::string& call) { return std::stod(Values(call)); }

    GamePlayer* pRemote = nullptr;

private:
    void SetUserHandle(lua_State* L, const char* name, GamePlayer* user)
    {
        const uint32_t id = pGame->GetAIStack()->CreateTemporaryHandle(AIStack::kHandleKindUser, user);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(id)));
        lua_setglobal(L, name);
    }
};

} // namespace Quarrion::EngineCore::Tests
