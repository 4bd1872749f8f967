#pragma once

// A started kernel whose input device reads a shown window of SDL's offscreen driver,
// and a running game whose user (user 0) has an instance of the AI model "Pad" with
// traced input handlers. Frame runs one input pass of the user's HUD tree the way the
// game's frame does: the device's snapshot, the pass with the game current, then the
// delivery of the queued AI messages.
#include "EngineCore/HighLevel/Game/MessageTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Support/SDLTestWindow.h"

#include <map>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class HUDInputFixture : public KernelFixture, public Quarrion::Tests::SDLTestWindow
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pPad = NewAIModel("Pad", {"onMouseMove", "onMouseButtonDown", "onMouseButtonUp", "onMouseWheel",
                                  "onKeyboardKeyDown", "onKeyboardKeyUp", "onJoypadStickMove", "onJoypadMove",
                                  "onJoypadIRMove", "onJoypadButtonDown", "onJoypadButtonUp"});
        ASSERT_TRUE(ProvideEmptyGameFile("Input"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Input"));
        ASSERT_NE(pGame, nullptr);
        pGame->AddPlayerMainAIModel(pPad);
        ASSERT_TRUE(pGame->Run());
        pUser = pGame->GetPlayer(0);
        ASSERT_NE(pUser, nullptr);
        pTree = pUser->GetHUDTree();
        ASSERT_NE(pTree, nullptr);

        pInput = oKernel.GetINPDevice();
        ASSERT_NO_FATAL_FAILURE(OpenWindow("HUD input test", pInput));
        pInput->EnableKeyboardHandling();
        pInput->EnableMouseHandling();
        SetWindowFocus(true);
        pInput->Update();
        ASSERT_TRUE(pInput->HasFocus());
        oRecorder.Clear();
    }
    void TearDown() override
    {
        oCalls.oReaction = nullptr;
        CloseWindow();
        if (pGame)
            pGame->Release();
        KernelFixture::TearDown();
        if (pPad)
            pPad->Release();
    }

    // The pointer as a host's virtual mouse: always inside the window.
    void Pointer(float x, float y, bool leftDown)
    {
        pInput->EnableVirtualMouseHandling();
        pInput->SetVirtualMousePos({x, y});
        pInput->SetVirtualMouseButtonState(0, leftDown);
    }

    // One frame's input pass; the calls of the frames before are forgotten.
    void Frame()
    {
        oCalls.aCalls.clear();
        Pump();
        pInput->Update();
        oKernel.SetCurrentGame(pGame);
        pTree->UpdateFromInput();
        pGame->GetMessageManager()->FlushAIMessages();
        oKernel.SetCurrentGame(nullptr);
    }

    // An empty action of the tree, named for Started.
    HUDAction* Action(const std::string& name)
    {
        HUDAction* action = pTree->CreateAction(name.c_str());
        aActionNames[action] = name;
        return action;
    }
    // The actions the pass started, in order; they are stopped again so that the next
    // frame may start them anew.
    std::vector<std::string> Started()
    {
        std::vector<std::string> names;
        std::vector<HUDAction*> running(pTree->aRunningActions.begin(), pTree->aRunningActions.end());
        for (HUDAction* action : running)
        {
            names.push_back(aActionNames.count(action) ? aActionNames[action] : "?");
            pTree->StopAction(action, false);
        }
        return names;
    }

    // A top-level component centred at (x, y) of the given size, with enter, leave,
    // gain-focus and loose-focus actions named "<name>.enter" and so on.
    HUDElement* Component(HUDElement::Type type, const std::string& name, Vector2 position, Vector2 size)
    {
        HUDElement* element = pTree->CreateElement(type, name.c_str());
        EXPECT_NE(element, nullptr);
        element->vPosition = position;
        element->vSize = size;
        element->pOnMouseEnterAction = Action(name + ".enter");
        element->pOnMouseLeaveAction = Action(name + ".leave");
        element->pOnGainFocusAction = Action(name + ".gain");
        element->pOnLooseFocusAction = Action(name + ".loose");
        return element;
    }

    AICallRecorder oCalls{&oRecorder};
    AIModel* pPad = nullptr;
    Game* pGame = nullptr;
    GamePlayer* pUser = nullptr;
    HUDTree* pTree = nullptr;
    INPDevice* pInput = nullptr;
    std::map<HUDAction*, std::string> aActionNames;
};

} // namespace Quarrion::EngineCore::Tests
