// Reads hostile network configurations, as a configuration file or a server's reply
// would present them, through the client's XML reply handler (game, environment,
// authentication and data servers, users), then lets the game
// manager apply what was kept (the player environment of the pending document) to a
// running game. Every input must end with one of the handler's results; the sanitizers
// catch any read outside the bytes.
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzGame.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion;
using Quarrion::Fuzz::Check;

namespace
{
ClientCore::NetworkManager* pNetwork = nullptr;
ClientCore::GameManager* pManager = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    kernel->Init(EngineCore::Kernel::kModePlayer);
    pNetwork = new ClientCore::NetworkManager();
    pManager = new ClientCore::GameManager();
    pNetwork->Init(kernel, pManager);
    pManager->Init(pNetwork);
    pManager->InitGame(Fuzz::GetEmptyGame("Configured"), EngineCore::String());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pManager)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 20))
        return 0;
    const auto length = static_cast<uint32_t>(size);
    // A pending authentication, so that the network status rules run too.
    ClientCore::NetworkInfos& infos = *pNetwork->GetNetworkInfos();
    infos.iNetworkStatus = ClientCore::NetworkInfos::kStatusPending;
    uint32_t result = ClientCore::ProcessXML(reinterpret_cast<const char*>(data), length, length, true, nullptr,
                                             nullptr, pNetwork);
    Check(result == ClientCore::kProcessXMLHandled || result == ClientCore::kProcessXMLWaitForMore ||
          result == length || (result == ClientCore::kProcessXMLFailed && length == ClientCore::kProcessXMLFailed));
    pManager->RunOneFrame();
    Check(pManager->GetPendingReply().IsEmpty());
    // Users the input named leave again, so that inputs do not add up.
    while (pManager->GetGameUserCount() > 0)
        pManager->RemoveGameUserAt(0);
    pManager->SetLocalUserID(0);
    pManager->SetNextUserID(0);
    // So do the servers it named.
    infos.hGameServers.RemoveAll(false);
    infos.hHTTPServers.RemoveAll(false);
    infos.iEnvironmentServerID = infos.iAuthenticationServerID = infos.iDataServerID = 0;
    pManager->GetGame()->SetDefaultPlayerID(0);
    return 0;
}
