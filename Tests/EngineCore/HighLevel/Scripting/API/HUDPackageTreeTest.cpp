// Which tree a hud row works on (the current user's, the named local user's, or the
// one that owns the object), and handles of destroyed components, actions and timers,
// which resolve to nothing even once new objects took their addresses.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "HUDPackageFixture.h"

#include <functional>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDPackageTree = HUDPackageFixture;

// Replaces every "@" of the chunk by the user expression.
std::string WithUser(std::string chunk, const std::string& user)
{
    for (size_t at = chunk.find('@'); at != std::string::npos; at = chunk.find('@', at + user.size()))
        chunk.replace(at, 1, user);
    return chunk;
}

// Current-user rows work on the current user's tree whatever hUser names: another local
// user, a remote user, nil, or nothing.
TEST_F(HUDPackageTree, CurrentUserRowsWorkOnTheCurrentUsersTree)
{
    struct Case
    {
        const char* sName;
        const char* sChunk;
        const char* sResult;
    } const cases[] = {
        {"newComponent", "hud.newComponent ( @, 4, 'c' ) "
                         "result = hud.getComponentCount ( me ) .. ' ' .. hud.getComponentCount ( other )",
         "1 0"},
        {"newAction", "hud.newAction ( @, 'a' ) result = hud.getActionCount ( me ) .. ' ' .. hud.getActionCount ( other )",
         "1 0"},
        {"newTimer", "hud.newTimer ( @ ) result = hud.getTimerCount ( me ) .. ' ' .. hud.getTimerCount ( other )", "1 0"},
        {"getComponent", "local c = hud.newComponent ( me, 4, 'c' ) "
                         "result = hud.getComponentTag ( hud.getComponent ( @, 'c' ) )",
         "c"},
        {"getAction", "local a = hud.newAction ( me, 'a' ) result = hud.getAction ( @, 'a' ) ~= nil", "true"},
        {"callAction, isActionRunning, stopAction",
         "hud.newAction ( me, 'a' ) hud.callAction ( @, 'a' ) local running = hud.isActionRunning ( @, 'a' ) "
         "hud.stopAction ( @, 'a' ) result = tostring ( running ) .. ' ' .. tostring ( hud.isActionRunning ( me, 'a' ) )",
         "true false"},
        {"setInitialAction", "local a = hud.newAction ( me, 'a' ) hud.setInitialAction ( @, a ) "
                             "result = hud.isActionRunning ( me, 'a' )",
         "true"},
    };
    for (const Case& test : cases)
        for (const char* user : {"other", "remote", "nil", "{ }"})
        {
            pTree->Reset();
            pOtherTree->Reset();
            MakeUserHandles();
            EXPECT_EQ(Run(WithUser(test.sChunk, user)), test.sResult) << test.sName << " with " << user;
            EXPECT_EQ(pOtherTree->aElements.GetCount() + pOtherTree->aActions.GetCount() +
                          pOtherTree->aTimers.GetCount() + pOtherTree->aRunningActions.GetCount(),
                      0u)
                << test.sName << " with " << user;
        }
}

// The destroy rows act on the current user's tree only: an object of another local
// user's tree stays.
TEST_F(HUDPackageTree, DestroyRowsLeaveOtherTreesAlone)
{
    HUDElement* element = pOtherTree->CreateElement(HUDElement::kComponentTypeLabel, "c");
    HUDAction* action = pOtherTree->CreateAction("a");
    HUDTimer* timer = pOtherTree->CreateTimer(nullptr);
    SetHUDHandle("c", pOtherTree, element);
    lua_State* L = pStack->GetLuaState();
    AIScriptAPI_HUDSupport::PushAction(L, pOtherTree, action);
    lua_setglobal(L, "a");
    AIScriptAPI_HUDSupport::PushTimer(L, pOtherTree, timer);
    lua_setglobal(L, "t");
    EXPECT_EQ(Run("hud.destroyComponent ( c ) hud.destroyAction ( a ) hud.destroyTimer ( t ) result = 1"), "1");
    EXPECT_TRUE(pOtherTree->IsElementRegistered(element));
    EXPECT_TRUE(pOtherTree->IsActionRegistered(action));
    EXPECT_TRUE(pOtherTree->IsTimerRegistered(timer));
    // The same rows destroy the current user's own.
    EXPECT_EQ(Run("local c = hud.newComponent ( me, 1 ) local a = hud.newAction ( me ) local t = hud.newTimer ( me ) "
                  "hud.destroyComponent ( c ) hud.destroyAction ( a ) hud.destroyTimer ( t ) "
                  "result = hud.getComponentCount ( me ) + hud.getActionCount ( me ) + hud.getTimerCount ( me )"),
              "0");
}

// Without a current user the current-user rows change nothing and answer nil, false
// or nothing.
TEST_F(HUDPackageTree, CurrentUserRowsWithoutACurrentUserDoNothing)
{
    pGame->DestroyPlayer(pGame->GetCurrentPlayerID());
    pUser = nullptr;
    pTree = nullptr;
    pOtherTree->CreateElement(HUDElement::kComponentTypeLabel, "c");
    pOtherTree->CreateAction("a");
    MakeUserHandles();
    const char* const answers[][2] = {
        {"hud.newComponent ( other, 1, 'n' )", "nil"},
        {"hud.newAction ( other, 'n' )", "nil"},
        {"hud.newTimer ( other )", "nil"},
        {"hud.getComponent ( other, 'c' )", "nil"},
        {"hud.getAction ( other, 'a' )", "nil"},
        {"hud.callAction ( other, 'a', 1 )", "false"},
        {"hud.stopAction ( other, 'a' )", ""},
        {"hud.isActionRunning ( other, 'a' )", "false"},
        {"hud.setInitialAction ( other, hud.getActionAt ( other, 0 ) )", ""},
        {"hud.destroyComponent ( hud.getComponentAt ( other, 0 ) )", ""},
        {"hud.destroyAction ( hud.getActionAt ( other, 0 ) )", ""},
    };
    for (const auto& answer : answers)
        EXPECT_EQ(Values(answer[0]), answer[1]) << answer[0];
    EXPECT_EQ(pOtherTree->aElements.GetCount(), 1u);
    EXPECT_EQ(pOtherTree->aActions.GetCount(), 1u);
    EXPECT_EQ(pOtherTree->aTimers.GetCount(), 0u);
    EXPECT_EQ(pOtherTree->aRunningActions.GetCount(), 0u);
}

// User rows given a remote user, an unknown handle or nil give their empty result and
// leave the remote user's tree as it was; given a local user they read its own tree.
TEST_F(HUDPackageTree, UserRowsActOnlyOnKnownLocalUsers)
{
    for (HUDTree* tree : {pRemoteTree, pOtherTree})
    {
        tree->CreateElement(HUDElement::kComponentTypeLabel, "menu.ok");
        tree->CreateAction("menu.go");
        tree->CreateTimer(nullptr);
    }
    struct Case
    {
        const char* sCall;
        const char* sEmpty;
        const char* sOnOther;
    } const cases[] = {
        {"hud.checkValidity ( @ )", "false", "true"},
        {"hud.getComponentCount ( @ )", "0", "1"},
        {"hud.getActionCount ( @ )", "0", "1"},
        {"hud.getTimerCount ( @ )", "0", "1"},
        {"hud.getComponentTag ( hud.getComponentAt ( @, 0 ) )", "nil", "menu.ok"},
        {"hud.getActionAt ( @, 0 ) ~= nil", "false", "true"},
        {"hud.getTimerAt ( @, 0 ) ~= nil", "false", "true"},
    };
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "unknown");
    for (const Case& test : cases)
    {
        for (const char* user : {"remote", "unknown", "nil"})
            EXPECT_EQ(Eval(WithUser(test.sCall, user)), test.sEmpty) << test.sCall << " " << user;
        EXPECT_EQ(Eval(WithUser(test.sCall, "other")), test.sOnOther) << test.sCall;
    }
    EXPECT_EQ(Values("hud.destroyTemplateInstance ( remote, 'menu' )"), "");
    EXPECT_EQ(pRemoteTree->aElements.GetCount(), 1u);
    EXPECT_EQ(pRemoteTree->aActions.GetCount(), 1u);
    EXPECT_EQ(Values("hud.destroyTemplateInstance ( other, 'menu' )"), "");
    EXPECT_EQ(pOtherTree->aElements.GetCount(), 0u);
    EXPECT_EQ(pOtherTree->aActions.GetCount(), 0u);
}

// Object rows act on a component of a second local user's tree, and on that tree where
// they need one (its tag table, its focus, its outputs, its viewport).
TEST_F(HUDPackageTree, ObjectRowsActOnTheTreeThatOwnsTheComponent)
{
    HUDElement* button = pOtherTree->CreateElement(HUDElement::kComponentTypeButton, "b");
    HUDElement* box = pOtherTree->CreateElement(HUDElement::kComponentTypeContainer, "box");
    SetHUDHandle("b", pOtherTree, button);
    SetHUDHandle("box", pOtherTree, box);
    EXPECT_EQ(Values("hud.getComponentTag ( b )"), "b");
    EXPECT_EQ(Values("hud.getComponentType ( b )"), "2");
    EXPECT_EQ(Values("hud.setComponentPosition ( b, 75, 25 )"), "true");
    EXPECT_EQ(button->vPosition, Vector2(0.5f, -0.5f));
    EXPECT_EQ(Values("hud.setComponentSize ( b, 10, 10 )"), "true");
    EXPECT_EQ(Values("hud.setFocus ( b )"), "true");
    EXPECT_EQ(pOtherTree->pFocusedElement, button);
    EXPECT_EQ(pTree->pFocusedElement, nullptr);
    EXPECT_EQ(Values("hud.setComponentContainer ( b, box )"), "true");
    EXPECT_EQ(button->pContainer, box);
    EXPECT_EQ(Values("hud.getComponentTag ( hud.getComponentContainer ( b ) )"), "box");
    EXPECT_EQ(Values("hud.getComponentScreenSpaceCenter ( box )"), "50 50");
}

// A handle whose object was destroyed, used later in the same call, names nothing: the
// rows answer as for an unknown handle, also after new objects were made (which may
// take the freed addresses) and for the children of a destroyed container.
TEST_F(HUDPackageTree, HandlesOfDestroyedObjectsNameNothing)
{
    const std::string made = "local c = hud.newComponent ( me, 1, 'c' ) local a = hud.newAction ( me, 'a' ) "
                             "local t = hud.newTimer ( me ) local child = hud.newComponent ( me, 4 ) "
                             "hud.setComponentContainer ( child, c ) "
                             "hud.destroyComponent ( c ) hud.destroyAction ( a ) hud.destroyTimer ( t ) "
                             "local c2 = hud.newComponent ( me, 1, 'c2' ) local a2 = hud.newAction ( me, 'a2' ) "
                             "local t2 = hud.newTimer ( me ) local n2 = hud.newComponent ( me, 4 ) ";
    struct Case
    {
        const char* sExpression;
        const char* sResult;
    } const cases[] = {
        {"hud.setComponentVisible ( c, false )", "false"},
        {"hud.setComponentVisible ( child, false )", "false"},
        {"hud.getComponentType ( c )", "nil"},
        {"hud.getComponentTag ( c )", "nil"},
        {"hud.getComponentContainer ( child )", "nil"},
        {"hud.setComponentContainer ( n2, c )", "false"},
        {"hud.setFocus ( c )", "false"},
        {"hud.getComponentScreenSpaceCenter ( c )", "nil"},
        {"hud.isComponentVisible ( c2 )", "true"},
    };
    for (const Case& test : cases)
    {
        pTree->Reset();
        MakeUserHandles();
        EXPECT_EQ(Run(made + "result = " + test.sExpression), test.sResult) << test.sExpression;
    }
    // Destroying again, or hanging a destroyed action on a slot, touches only the old
    // objects: the new ones stay and the slot is emptied.
    pTree->Reset();
    MakeUserHandles();
    EXPECT_EQ(Run(made + "hud.destroyComponent ( c ) hud.destroyAction ( a ) hud.destroyTimer ( t ) "
                         "hud.addComponentEventHandler ( c2, hud.kEventTypeMouseEnter, a2 ) "
                         "hud.addComponentEventHandler ( c2, hud.kEventTypeMouseEnter, a ) "
                         "result = hud.getComponentCount ( me ) .. ' ' .. hud.getActionCount ( me ) .. ' ' .. "
                         "hud.getTimerCount ( me )"),
              "2 1 1");
    const HUDElement* kept = *pTree->aTaggedElements.Get(String("c2"));
    EXPECT_EQ(kept->pOnMouseEnterAction, nullptr);
    EXPECT_NE(pTree->GetActionFromTag("a2"), nullptr);
    EXPECT_TRUE(pTree->CheckValidity());
}

// A handle stays bound to its tree: an object of another tree at the same key, or a
// handle made for one kind and read as another, is unknown.
TEST_F(HUDPackageTree, HandlesResolveOnlyInTheirOwnTreeAndKind)
{
    HUDElement* mine = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDElement* theirs = pOtherTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    ASSERT_EQ(pTree->GetIdentityKey(mine), pOtherTree->GetIdentityKey(theirs));
    // A record claiming the other tree's user for this tree's component.
    lua_State* L = pStack->GetLuaState();
    const uint32_t forged = pStack->CreateTemporaryHandle(AIStack::kHandleKindHUDComponent, mine, kOtherUserID,
                                                         pTree->GetIdentityKey(mine));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(forged)));
    lua_setglobal(L, "forged");
    SetHUDHandle("mine", pTree, mine);
    EXPECT_EQ(Values("hud.isComponentVisible ( forged )"), "false");
    EXPECT_EQ(Values("hud.isComponentVisible ( mine )"), "true");
    // A component handle read where an action is expected.
    EXPECT_EQ(Run("hud.destroyAction ( mine ) result = hud.getComponentCount ( me )"), "1");
    // A bare record without its tree's user and key, as other code might make.
    SetHandle("bare", AIStack::kHandleKindHUDComponent, mine);
    EXPECT_EQ(Values("hud.isComponentVisible ( bare )"), "false");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
