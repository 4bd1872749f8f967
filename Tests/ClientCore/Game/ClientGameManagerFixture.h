#pragma once

// The client game manager over a started kernel, bound to games of empty game files,
// and user-event records written field by field, apart from the engine's writer.
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"

#include <string>

namespace Quarrion::ClientCore::Tests
{

using EngineCore::Game;
using EngineCore::String;
using Quarrion::Tests::ByteWriter;

// One user-event record as the message queues hold it: written field by field here,
// apart from the engine's writer.
inline std::string UserEventRecord(uint32_t user, const std::string& model, uint8_t count, const std::string& arguments)
{
    ByteWriter body;
    body.U8(17).U32(user).U32(static_cast<uint32_t>(model.size() + 1)).Raw(model.c_str(), model.size() + 1);
    body.U8(count).Raw(arguments.data(), arguments.size());
    return ByteWriter().U16(static_cast<uint16_t>(body.sBytes.size())).Raw(body.sBytes.data(), body.sBytes.size()).sBytes;
}

inline std::string StringArgument(const std::string& text)
{
    return ByteWriter().U8(9).U32(static_cast<uint32_t>(text.size() + 1)).Raw(text.c_str(), text.size() + 1).sBytes;
}

// A client game manager and its network manager over a started kernel, with games
// of empty game files.
class ClientGameManager : public EngineCore::Tests::GameFileFixture
{
protected:
    void SetUp() override
    {
        GameFileFixture::SetUp();
        oNetwork.Init(&oKernel, &oManager);
        oManager.Init(&oNetwork);
    }
    void TearDown() override
    {
        oManager.InitGame(nullptr, String());
        if (pGame)
            pGame->Release();
        GameFileFixture::TearDown();
    }
    Game* Bind(const std::string& name = "Arena", const char* key = "")
    {
        EXPECT_TRUE(EngineCore::Tests::ProvideEmptyGameFile(name));
        pGame = GetGame(name);
        EXPECT_NE(pGame, nullptr);
        oManager.InitGame(pGame, String(key));
        return pGame;
    }
    size_t CountLog(const std::string& line) const { return oRecorder.Find(line).size(); }

    Quarrion::Tests::TemporaryFolder oData;
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    NetworkManager oNetwork;
    GameManager oManager;
    Game* pGame = nullptr;
};

} // namespace Quarrion::ClientCore::Tests
