#pragma once

// A running game for the hud package's rows: the current user "me", a second local
// user "other" and a remote user "remote", each with a HUD tree of its own, and the
// global handles of the three users (made again by MakeUserHandles: every call into an
// AI instance empties the handle table).
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "ScriptPackageFixture.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{

class HUDPackageFixture : public ScriptPackageFixture
{
protected:
    static constexpr uint32_t kOtherUserID = 0x80000002u;
    static constexpr uint32_t kRemoteUserID = 0x80000003u;

    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pUser = StartUser();
        ASSERT_NE(pUser, nullptr);
        pOther = pGame->CreatePlayer(kOtherUserID, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        pRemote = pGame->CreatePlayer(kRemoteUserID, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        ASSERT_NE(pOther, nullptr);
        ASSERT_NE(pRemote, nullptr);
        pRemote->SetLocal(false);
        pTree = pUser->GetHUDTree();
        pOtherTree = pOther->GetHUDTree();
        pRemoteTree = pRemote->GetHUDTree();
        ASSERT_NE(pTree, nullptr);
        ASSERT_NE(pOtherTree, nullptr);
        ASSERT_NE(pRemoteTree, nullptr);
        MakeUserHandles();
    }

    void MakeUserHandles()
    {
        SetHandle("me", AIStack::kHandleKindUser, pUser);
        SetHandle("other", AIStack::kHandleKindUser, pOther);
        SetHandle("remote", AIStack::kHandleKindUser, pRemote);
    }

    // The results of a call as text, separated by spaces ("" for none).
    std::string Values(const std::string& call)
    {
        return Run("local function pack ( ... ) return select ( '#', ... ), { ... } end "
                   "local n, t = pack ( " + call + " ) local s = '' "
                   "for i = 1, n do if i > 1 then s = s .. ' ' end s = s .. tostring ( t [ i ] ) end result = s");
    }

    // A global handle on a live object of tree, made as the package makes its own.
    void SetHUDHandle(const char* name, HUDTree* tree, HUDElement* element)
    {
        lua_State* L = pStack->GetLuaState();
        AIScriptAPI_HUDSupport::PushComponent(L, tree, element);
        lua_setglobal(L, name);
    }

    // The component, action or timer that the global handle name resolves to, or null.
    HUDElement* ComponentOf(const char* name)
    {
        lua_State* L = pStack->GetLuaState();
        lua_getglobal(L, name);
        HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, -1);
        lua_pop(L, 1);
        return element;
    }
    HUDAction* ActionOf(const char* name)
    {
        lua_State* L = pStack->GetLuaState();
        lua_getglobal(L, name);
        HUDAction* action = AIScriptAPI_HUDSupport::GetAction(L, -1);
        lua_pop(L, 1);
        return action;
    }

    GamePlayer* pUser = nullptr;
    GamePlayer* pOther = nullptr;
    GamePlayer* pRemote = nullptr;
    HUDTree* pTree = nullptr;
    HUDTree* pOtherTree = nullptr;
    HUDTree* pRemoteTree = nullptr;
};

} // namespace Quarrion::EngineCore::Tests
