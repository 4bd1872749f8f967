// The pointer rows (what a local user's tree has under the cursor, in focus or at a
// point), modal mode and the default click actions, with the pointer moved and pressed
// through the input device over a window of SDL's offscreen driver.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "HUDPackageFixture.h"
#include "Platform/InputState.h"
#include "Support/SDLTestWindow.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class HUDPackageCursor : public HUDPackageFixture, public Quarrion::Tests::SDLTestWindow
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        pInput = oKernel.GetINPDevice();
        ASSERT_NO_FATAL_FAILURE(OpenWindow("HUD rows test", pInput));
        pInput->EnableMouseHandling();
        SetWindowFocus(true);
        pInput->Update();
    }
    void TearDown() override
    {
        CloseWindow();
        HUDPackageFixture::TearDown();
    }

    // One input pass of the current user's tree, as the game's frame runs it.
    void InputPass()
    {
        Pump();
        pInput->Update();
        pTree->UpdateFromInput();
        MakeUserHandles();
    }

    // The pointer moved over the window by SDL, to a pixel (from the top left).
    void MovePointer(int x, int y)
    {
        Platform::WarpPointer(pWindow, x, y);
        InputPass();
    }

    INPDevice* pInput = nullptr;
};

TEST_F(HUDPackageCursor, ComponentAtAPointInPercentOfTheScreen)
{
    ASSERT_EQ(Run("local c = hud.newComponent ( me, hud.kComponentTypeLabel, 'centre' ) "
                  "hud.setComponentPosition ( c, 50, 50 ) hud.setComponentSize ( c, 20, 20 ) "
                  "local corner = hud.newComponent ( me, hud.kComponentTypeLabel, 'corner' ) "
                  "hud.setComponentPosition ( corner, 90, 90 ) hud.setComponentSize ( corner, 10, 10 ) result = 1"),
              "1");
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getComponentAtPoint ( me, 50, 50 ) )"), "centre");
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getComponentAtPoint ( me, 58, 43 ) )"), "centre");
    // Percent 90 is 0.8 in the HUD's space, on both axes.
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getComponentAtPoint ( me, 92, 88 ) )"), "corner");
    EXPECT_EQ(Values("hud.getComponentAtPoint ( me, 20, 50 )"), "nil");
    EXPECT_EQ(Values("hud.getComponentAtPoint ( me, 92, 12 )"), "nil");
    // Only the named local user's tree is searched.
    EXPECT_EQ(Values("hud.getComponentAtPoint ( other, 50, 50 )"), "nil");
    EXPECT_EQ(Values("hud.getComponentAtPoint ( remote, 50, 50 )"), "nil");
}

TEST_F(HUDPackageCursor, UnderCursorIsWhatTheLastInputPassFound)
{
    // Five items of a fifth of the list's height each: the middle of the screen is
    // over item 2.
    ASSERT_EQ(Run("local l = hud.newComponent ( me, hud.kComponentTypeList, 'list' ) "
                  "hud.setComponentPosition ( l, 50, 50 ) hud.setComponentSize ( l, 60, 100 ) "
                  "hud.setListItemsHeight ( l, 20 ) "
                  "for i = 0, 4 do hud.addListItem ( l, 'item ' .. i ) end "
                  "local b = hud.newComponent ( me, hud.kComponentTypeLabel, 'label' ) "
                  "hud.setComponentPosition ( b, 90, 50 ) hud.setComponentSize ( b, 10, 10 ) result = 1"),
              "1");
    EXPECT_EQ(Values("hud.getUnderCursorComponent ( me )"), "nil");
    MovePointer(kWidth / 2, kHeight / 2);
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getUnderCursorComponent ( me ) )"), "list");
    EXPECT_EQ(Values("hud.getUnderCursorListItem ( me )"), "2");
    // No new search: a component moved under the pointer since is not seen until the
    // next input pass.
    ASSERT_EQ(Run("hud.setComponentPosition ( hud.getComponent ( me, 'list' ), 10, 50 ) result = 1"), "1");
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getUnderCursorComponent ( me )  )"), "list");
    // Remote users, and local users whose tree found nothing, give nil.
    EXPECT_EQ(Values("hud.getUnderCursorComponent ( remote )"), "nil");
    EXPECT_EQ(Values("hud.getUnderCursorListItem ( remote )"), "nil");
    EXPECT_EQ(Values("hud.getUnderCursorComponent ( other )"), "nil");
    EXPECT_EQ(Values("hud.getUnderCursorListItem ( other )"), "nil");

    // Over a component that is not a list there is no item.
    MovePointer(kWidth * 9 / 10, kHeight / 2);
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getUnderCursorComponent ( me ) )"), "label");
    EXPECT_EQ(Values("hud.getUnderCursorListItem ( me )"), "nil");
}

TEST_F(HUDPackageCursor, FocusedComponent)
{
    EXPECT_EQ(Values("hud.getFocusedComponent ( me )"), "nil");
    ASSERT_EQ(Run("local e = hud.newComponent ( me, hud.kComponentTypeEdit, 'edit' ) "
                  "hud.setComponentSize ( e, 20, 10 ) result = hud.setFocus ( e )"),
              "true");
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getFocusedComponent ( me ) )"), "edit");
    EXPECT_EQ(Values("hud.getFocusedComponent ( other )"), "nil");
    EXPECT_EQ(Values("hud.getFocusedComponent ( remote )"), "nil");
}

TEST_F(HUDPackageCursor, ModalModeOnTheCurrentUsersTree)
{
    HUDElement* foreign = pOtherTree->CreateElement(HUDElement::kComponentTypeContainer, "foreign");
    SetHUDHandle("foreign", pOtherTree, foreign);
    ASSERT_EQ(Run("a = hud.newComponent ( me, hud.kComponentTypeContainer, 'a' ) "
                  "b = hud.newComponent ( me, hud.kComponentTypeContainer, 'b' ) result = 1"),
              "1");
    EXPECT_EQ(Values("hud.enterModalMode ( a )"), "true");
    EXPECT_EQ(Values("hud.enterModalMode ( a )"), "false");
    EXPECT_EQ(Values("hud.enterModalMode ( foreign )"), "false");
    EXPECT_EQ(pOtherTree->aModalElements.GetCount(), 0u);
    EXPECT_EQ(Values("hud.enterModalMode ( b )"), "true");
    ASSERT_EQ(pTree->aModalElements.GetCount(), 2u);
    // Leaving a component that is not modal changes nothing; any modal one leaves
    // wherever it stands.
    EXPECT_EQ(Values("hud.leaveModalMode ( foreign )"), "");
    EXPECT_EQ(pTree->aModalElements.GetCount(), 2u);
    EXPECT_EQ(Values("hud.leaveModalMode ( a )"), "");
    ASSERT_EQ(pTree->aModalElements.GetCount(), 1u);
    EXPECT_EQ(Eval("hud.getComponentTag ( hud.getComponent ( me, 'b' ) )"), "b");
    EXPECT_EQ(pTree->aModalElements[0], *pTree->aTaggedElements.Get(String("b")));
    EXPECT_EQ(Values("hud.leaveModalMode ( a )"), "");
    EXPECT_EQ(pTree->aModalElements.GetCount(), 1u);
}

// The hidden rows read the action from their second argument; a click on empty space
// starts the default on-click action, its release the on-clicked one.
TEST_F(HUDPackageCursor, DefaultClickActionsRunOnClicksOnEmptySpace)
{
    ASSERT_EQ(Run("local down = hud.newAction ( me, 'down' ) "
                  "hud.beginActionCommand ( down, hud.kCommandTypeSleep ) hud.pushActionCommandArgument ( down, 1000 ) "
                  "hud.endActionCommand ( down ) "
                  "local up = hud.newAction ( me, 'up' ) "
                  "hud.beginActionCommand ( up, hud.kCommandTypeSleep ) hud.pushActionCommandArgument ( up, 1000 ) "
                  "hud.endActionCommand ( up ) "
                  "result = select ( '#', hud.setDefaultOnClickAction ( down, down ) ) .. "
                  "select ( '#', hud.setDefaultOnClickedAction ( nil, up ) )"),
              "00");
    HUDAction* down = pTree->GetActionFromTag("down");
    HUDAction* up = pTree->GetActionFromTag("up");
    EXPECT_EQ(pTree->pDefaultOnClickAction, down);
    EXPECT_EQ(pTree->pDefaultOnClickedAction, up);
    // An argument that names no action changes nothing.
    ASSERT_EQ(Run("hud.setDefaultOnClickAction ( me, nil ) hud.setDefaultOnClickedAction ( me, 'up' ) result = 1"),
              "1");
    EXPECT_EQ(pTree->pDefaultOnClickAction, down);
    EXPECT_EQ(pTree->pDefaultOnClickedAction, up);

    pInput->EnableVirtualMouseHandling();
    pInput->SetVirtualMousePos({0.25f, -0.5f});
    pInput->SetVirtualMouseButtonState(0, true);
    InputPass();
    EXPECT_TRUE(down->IsRunning());
    EXPECT_FALSE(up->IsRunning());
    pInput->SetVirtualMouseButtonState(0, false);
    InputPass();
    EXPECT_TRUE(up->IsRunning());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
