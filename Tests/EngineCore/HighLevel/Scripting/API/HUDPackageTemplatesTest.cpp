// Template instances made and destroyed by the hud rows: a template saved by the
// engine's writer under the work path, found by the resource factory under its name
// and instantiated in the current user's tree under a prefix.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"
#include "HUDPackageFixture.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The template "Menu": a container "panel" holding a button "ok", and an action "go".
class HUDPackageTemplates : public HUDPackageFixture
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        oFiles.Start();
        HUDTemplate* menu = oFiles.New("Menu");
        HUDTemplate::ElementDesc* panel = menu->CreateElement(String("panel"), HUDElement::kComponentTypeContainer);
        HUDTemplate::ElementDesc* ok = menu->CreateElement(String("ok"), HUDElement::kComponentTypeButton);
        ASSERT_TRUE(panel && ok);
        ok->sParentName = String("panel");
        ASSERT_NE(menu->CreateAction(String("go")), nullptr);
        ASSERT_TRUE(menu->Save());
    }
    void TearDown() override
    {
        if (pTree)
            pTree->Reset();
        oFiles.Stop();
        HUDPackageFixture::TearDown();
    }

    HUDTemplateFileSupport oFiles{oKernel};
};

TEST_F(HUDPackageTemplates, MembersAreFoundUnderThePrefixedTag)
{
    EXPECT_EQ(Values("hud.newTemplateInstance ( me, 'Menu', 'menu' )"), "true");
    EXPECT_EQ(Values("hud.getComponentType ( hud.getComponent ( me, 'menu.ok' ) )"), "2");
    EXPECT_EQ(Values("hud.getComponent ( me, 'ok' )"), "nil");
    EXPECT_EQ(Values("hud.getComponentTag ( hud.getComponentContainer ( hud.getComponent ( me, 'menu.ok' ) ) )"),
              "menu.panel");
    EXPECT_EQ(Values("hud.getAction ( me, 'menu.go' ) ~= nil"), "true");
    // The instance is made in the current user's tree whichever local user is named.
    EXPECT_EQ(Values("hud.newTemplateInstance ( other, 'Menu', 'second' )"), "true");
    EXPECT_EQ(Values("hud.getComponentCount ( me ) .. ' ' .. hud.getComponentCount ( other )"), "4 0");
}

TEST_F(HUDPackageTemplates, DestroyingAnInstanceKeepsLookalikeTags)
{
    EXPECT_EQ(Run("hud.newTemplateInstance ( me, 'Menu', 'menu' ) hud.newComponent ( me, 4, 'menus.ok' ) "
                  "hud.destroyTemplateInstance ( me, 'menu' ) "
                  "result = tostring ( hud.getComponent ( me, 'menu.ok' ) ) .. ' ' .. "
                  "tostring ( hud.getComponent ( me, 'menus.ok' ) ~= nil ) .. ' ' .. "
                  "tostring ( hud.getAction ( me, 'menu.go' ) ) .. ' ' .. hud.getComponentCount ( me )"),
              "nil true nil 1");
}

TEST_F(HUDPackageTemplates, InstancesNeedALocalUserATemplateAndAPrefix)
{
    const char* const refused[] = {
        "hud.newTemplateInstance ( remote, 'Menu', 'menu' )",
        "hud.newTemplateInstance ( nil, 'Menu', 'menu' )",
        "hud.newTemplateInstance ( me, '', 'menu' )",
        "hud.newTemplateInstance ( me, nil, 'menu' )",
        "hud.newTemplateInstance ( me, 'Missing', 'menu' )",
        "hud.newTemplateInstance ( me, 'Menu' )",
    };
    for (const char* call : refused)
        EXPECT_EQ(Values(call), "false") << call;
    EXPECT_EQ(pTree->aElements.GetCount(), 0u);
    EXPECT_EQ(pTree->aActions.GetCount(), 0u);
    // A prefix used again: the members whose tags exist are refused, the call succeeds.
    EXPECT_EQ(Values("hud.newTemplateInstance ( me, 'Menu', 'menu' ), hud.newTemplateInstance ( me, 'Menu', 'menu' )"),
              "true true");
    EXPECT_EQ(pTree->aElements.GetCount(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
