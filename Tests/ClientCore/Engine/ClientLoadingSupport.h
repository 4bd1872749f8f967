#pragma once

// A started client engine over folders of the test's own, drawing into the shared
// offscreen window, and packs made for it: each holds one empty game file, written by
// the tests' own pack writer.
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Support/ByteWriter.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::ClientCore::Tests
{

// A game file of the oldest layout with nothing in it.
inline std::string EmptyGameFile()
{
    return Quarrion::Tests::ByteWriter().Header("TwX", 2).Text("").Text("").U32(0).sBytes;
}

class ClientLoadingFixture : public testing::Test
{
protected:
    void TearDown() override { EngineCore::Log::SetMessageCallback(nullptr); }

    // A pack at relative (below the packs folder) whose game is named game; its path.
    std::string WritePack(const std::string& relative, const std::string& game) const
    {
        Quarrion::Tests::FixturePack pack;
        pack.AddCompressed("Games/" + game + ".gam", EmptyGameFile());
        return oPacks.WriteFile(relative, pack.Build());
    }

    // Starts the engine as that client type on the root folder and the test window.
    bool Start(int32_t clientType = ClientEngine::kClientTypePlayer)
    {
        if (!pWindow)
            return false;
        oEngine.SetWorkPath(oRoot.GetPath().c_str());
        oEngine.SetClientType(clientType);
        if (!oEngine.Init())
            return false;
        oEngine.SetGraphicContainer(pWindow, 0, 0, 240, 320);
        return true;
    }

    // Runs frames until the loading state is reached; false after limit frames.
    bool RunUntilState(int32_t state, int limit = 10)
    {
        for (int i = 0; i < limit && oEngine.GetLoadingState() != state; ++i)
            oEngine.RunOneFrame();
        return oEngine.GetLoadingState() == state;
    }

    // The main game running in state 5, reached without a loading pack through the
    // pack-launch request.
    bool StartMainGame(const std::string& game = "Main", int32_t clientType = ClientEngine::kClientTypePlayer)
    {
        std::string pack = WritePack(game + ".zqk", game);
        if (!Start(clientType))
            return false;
        oEngine.RunOneFrame();
        EngineCore::Kernel::GetInstance()->Launch(EngineCore::String(("file://" + pack).c_str()),
                                                  EngineCore::String("none"));
        return RunUntilState(5) && oEngine.GetGame() && oEngine.GetGame()->IsRunning();
    }

    EngineCore::GamePlayer* GetCurrentPlayer() const
    {
        EngineCore::Game* game = oEngine.GetGame();
        return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
    }
    std::string PlayerFolder() const { return oData.GetPathWithSlash() + "Kelvory/Player/"; }

    Quarrion::Tests::TemporaryFolder oRoot;
    Quarrion::Tests::TemporaryFolder oData;
    Quarrion::Tests::TemporaryFolder oPacks;
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Platform::Window* pWindow = Quarrion::Tests::GetTestWindow();
    ClientEngine oEngine;
};

} // namespace Quarrion::ClientCore::Tests
