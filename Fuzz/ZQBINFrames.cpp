// Cuts hostile ZQBIN byte streams as a connection's reads would bring them, then hands
// the frames to the system, voice and AI processing of a client or of a host (the
// first byte chooses) with a real kernel, game and game manager. Every input must end
// in bounded time; the sanitizers catch any read outside the bytes.
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzGame.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Platform/Sockets.h"

#include <cstdint>

using namespace Quarrion;
using Quarrion::Fuzz::Check;

namespace
{
struct Side
{
    ClientCore::NetworkManager* pNetwork = nullptr;
    ClientCore::GameManager* pManager = nullptr;
};
Side aSides[2];
bool bReady = false;

void MakeSide(Side& side, const char* game)
{
    side.pNetwork = new ClientCore::NetworkManager();
    side.pManager = new ClientCore::GameManager();
    side.pNetwork->Init(EngineCore::Kernel::GetInstance(), side.pManager);
    side.pManager->Init(side.pNetwork);
    side.pManager->InitGame(Fuzz::GetEmptyGame(game), EngineCore::String());
    side.pManager->SetLocalUserID(1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EngineCore::Kernel::GetInstance()->Init(EngineCore::Kernel::kModePlayer);
    MakeSide(aSides[0], "Client");
    MakeSide(aSides[1], "Host");
    // The host listens on a port of the system's choice.
    int error = 0;
    int socket = Platform::CreateTCPSocket(error);
    Platform::BindAnyAddress(socket, 0, error);
    uint16_t port = Platform::GetLocalPort(socket);
    Platform::CloseSocket(socket);
    aSides[1].pNetwork->GetZQBINConnectionManager()->CreateHost(port);
    bReady = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!bReady)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1 || size > (1u << 20))
        return 0;
    Side& side = aSides[data[0] & 1];
    ClientCore::ZQBINConnectionManager* connections = side.pNetwork->GetZQBINConnectionManager();
    connections->UpdateSharedState();
    ClientCore::ZQBINRequest request;
    request.SetConnectionManager(connections);
    EngineCore::CommandBuffer ai;
    EngineCore::CommandBuffer system;
    EngineCore::Buffer voice;
    EngineCore::Buffer& working = request.GetWorkingBuffer();
    // Cut in pieces of a size the second byte chooses.
    const size_t piece = size > 1 ? 1 + data[1] * 16 : 1;
    for (size_t at = 1; at < size; at += piece)
    {
        const size_t count = at + piece < size ? piece : size - at;
        working.AddData(static_cast<uint32_t>(count), data + at);
        bool tooLarge = false;
        uint32_t consumed = request.SplitWorkingBuffer(&working, &ai, &system, &voice, tooLarge);
        Check(consumed <= working.GetDataSize());
        if (consumed >= working.GetDataSize())
            working.SetDataSize(0);
        else
            working.RemoveLeft(consumed);
        if (tooLarge)
            break;
    }
    ClientCore::MessageBuilder::ProcessSystem(&system, side.pNetwork, &request);
    ClientCore::MessageBuilder::ProcessStream(&voice, side.pNetwork);
    ClientCore::MessageBuilder::ProcessAIMessages(&ai, side.pNetwork);
    side.pManager->RunOneFrame();
    // Users the input named leave again, so that inputs do not add up.
    while (side.pManager->GetGameUserCount() > 0)
        side.pManager->RemoveGameUserAt(0);
    side.pManager->SetLocalUserID(1);
    side.pManager->SetNextUserID(0);
    return 0;
}
