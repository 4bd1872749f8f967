#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/Sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;

namespace
{
constexpr int kZQBINWaitMs = 100;
constexpr int32_t kZQBINMaxBackOffMs = 500;
constexpr auto kZQBINStopPollPause = std::chrono::microseconds(10000);
constexpr uint32_t kLastLANHost = 246;
constexpr uint32_t kSkippedLANHost = 127;
// A pass accepts at most this many waiting clients, so that it still serves the others.
constexpr uint32_t kMaxAcceptsPerPass = 256;

ZQBINRequest* NewRequest()
{
    ZQBINRequest* request = nullptr;
    Memory::Alloc(request, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault);
    return request;
}

Kernel::NetworkInfos* KernelNetworkInfos()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetNetworkInfos() : nullptr;
}
}

ZQBINConnectionManager::ZQBINConnectionManager()
{
    SetName("ZQBINConnectionManager");
    CreateStandingConnections();
}

ZQBINConnectionManager::~ZQBINConnectionManager()
{
    StopAndWait();
    if (pListener)
    {
        pListener->Disconnect();
        Memory::Free(pListener, true);
    }
    DestroyConnections();
}

void ZQBINConnectionManager::CreateStandingConnections()
{
    pBufferRequest = NewRequest();
    pStreamRequest = NewRequest();
    for (ZQBINRequest* request : {pBufferRequest, pStreamRequest})
    {
        if (!request)
            continue;
        request->SetConnectionManager(this);
        request->SetNetworkManager(pNetworkManager);
        request->SetProtocol(iProtocol);
        request->SetTimeLimits(oTimeLimits);
        request->SetStopFlag(&bStopRequested);
        aConnections.Add(request);
    }
    if (pStreamRequest)
        pStreamRequest->SetStream(true);
}

void ZQBINConnectionManager::DestroyConnections()
{
    oListLock.Lock();
    EngineCore::Array<ZQBINRequest*> connections = aConnections;
    aConnections.RemoveAll(true);
    hVoiceByUser.RemoveAll(true);
    oListLock.Unlock();
    // The voice connection goes: the failures not told yet are.
    if (const uint64_t rest = oVoiceFailures.TakeRest(); rest != 0 && pStreamRequest)
        LogVoiceFailures(pStreamRequest, rest);
    for (ZQBINRequest* request : connections)
        Memory::Free(request, true);
    pBufferRequest = nullptr;
    pStreamRequest = nullptr;
}

void ZQBINConnectionManager::SetNetworkManager(NetworkManager* manager)
{
    pNetworkManager = manager;
    oListLock.Lock();
    for (ZQBINRequest* request : aConnections)
        if (request)
            request->SetNetworkManager(manager);
    oListLock.Unlock();
}

void ZQBINConnectionManager::SetTimeLimits(const NetworkTimeLimits& limits)
{
    oTimeLimits = limits;
    oListLock.Lock();
    for (ZQBINRequest* request : aConnections)
        if (request)
            request->SetTimeLimits(limits);
    oListLock.Unlock();
    if (pListener)
        pListener->SetTimeLimits(limits);
}

bool ZQBINConnectionManager::IsWorkerThread() const
{
    return oWorkerID.load(std::memory_order_acquire) == std::this_thread::get_id();
}

uint32_t ZQBINConnectionManager::GetConnectionCount()
{
    oListLock.Lock();
    uint32_t count = aConnections.GetCount();
    oListLock.Unlock();
    return count;
}

uint16_t ZQBINConnectionManager::GetListenPort() const
{
    return pListener && IsHosting() ? Platform::GetLocalPort(pListener->GetSocket()) : 0;
}

// Thread control -------------------------------------------------------------------------

void ZQBINConnectionManager::StartThread()
{
    if (IsRunning() && !StopRequested())
        return;
    // A thread asked to stop finishes its pass first.
    while (IsRunning())
        std::this_thread::sleep_for(kZQBINStopPollPause);
    bStopRequested.store(false, std::memory_order_release);
    Start();
}

void ZQBINConnectionManager::StopAndWait()
{
    bStopRequested.store(true, std::memory_order_release);
    oWake.Raise();
    while (IsRunning())
        std::this_thread::sleep_for(kZQBINStopPollPause);
}

void ZQBINConnectionManager::WakeWorker()
{
    if (!IsWorkerThread() && !bWakeRaised.exchange(true, std::memory_order_acq_rel))
        oWake.Raise();
}

bool ZQBINConnectionManager::SleepUnlessStopped(int milliseconds)
{
    while (milliseconds > 0)
    {
        if (StopRequested())
            return false;
        int slice = std::min(milliseconds, kZQBINWaitMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        milliseconds -= slice;
    }
    return !StopRequested();
}

// Main thread ---------------------------------------------------------------------------

void ZQBINConnectionManager::ClearCurrentServer()
{
    if (NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr)
    {
        infos->iCurrentServerID = 0;
        infos->iServerStatus = 0;
        infos->iCurrentSessionID = 0;
        infos->iSessionStatus = 0;
    }
    if (Kernel::NetworkInfos* kernelInfos = KernelNetworkInfos())
    {
        kernelInfos->iCurrentServerID = 0;
        kernelInfos->iCurrentServerStatus = 0;
        kernelInfos->iCurrentSessionID = 0;
        kernelInfos->iCurrentSessionStatus = 0;
    }
}

void ZQBINConnectionManager::SetHost(const String& host, uint16_t port)
{
    GameManager* gameManager = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (gameManager)
    {
        if (pBufferRequest)
            pBufferRequest->SetUserID(gameManager->GetLocalUserID());
        if (pStreamRequest)
            pStreamRequest->SetUserID(gameManager->GetLocalUserID());
    }
    UpdateSharedState();
    oListLock.Lock();
    for (ZQBINRequest* request : aConnections)
        if (request)
            request->SetHost(host, port);
    oListLock.Unlock();
    // An answer from the server left behind is not one from the next.
    bHelloAnswered.store(false, std::memory_order_release);
    if (host.IsEmpty() || port == kNoPort)
    {
        StopAndWait();
        if (pListener)
        {
            oListenerLock.Lock();
            pListener->Disconnect();
            oListenerLock.Unlock();
        }
        bHosting.store(false, std::memory_order_release);
        ClearCurrentServer();
        return;
    }
    StartThread();
}

bool ZQBINConnectionManager::CreateHost(uint16_t port)
{
    if (port == kNoPort || (port == 0 && iProtocol == kProtocolTCP))
    {
        bHosting.store(false, std::memory_order_release);
        if (pListener)
        {
            oListenerLock.Lock();
            pListener->Disconnect();
            oListenerLock.Unlock();
        }
        ClearCurrentServer();
        for (ZQBINRequest* request : {pBufferRequest, pStreamRequest})
        {
            if (!request)
                continue;
            request->Disconnect();
            request->SetNetwork(true);
        }
        if (pStreamRequest)
            pStreamRequest->SetStream(true);
        return true;
    }
    if (!pListener)
    {
        pListener = NewRequest();
        if (!pListener)
            return false;
        pListener->SetConnectionManager(this);
        pListener->SetNetworkManager(pNetworkManager);
        pListener->SetProtocol(iProtocol);
        pListener->SetTimeLimits(oTimeLimits);
    }
    oListenerLock.Lock();
    pListener->Disconnect();
    bool listening = pListener->CreateHost(port);
    oListenerLock.Unlock();
    if (!listening)
        return false;
    if (!pNetworkManager)
    {
        StartThread();
        return true;
    }
    bHosting.store(true, std::memory_order_release);
    GameManager* gameManager = pNetworkManager->GetGameManager();
    for (ZQBINRequest* request : {pBufferRequest, pStreamRequest})
    {
        if (!request)
            continue;
        request->Disconnect();
        request->SetNetwork(false);
        if (gameManager)
            request->SetUserID(gameManager->GetLocalUserID());
        // The host's own users are identified from the start.
        request->SetIdentified(true);
    }
    if (pStreamRequest)
        pStreamRequest->SetStream(true);

    String name;
    name.Format("%s:%u", pListener->GetHostName().GetBuffer(), static_cast<unsigned>(port));
    const uint32_t serverID = EngineCore::Crc32::Compute(name);
    const String session("Default");
    const uint32_t sessionID = EngineCore::Crc32::Compute(session);
    if (NetworkInfos* infos = pNetworkManager->GetNetworkInfos())
    {
        if (!infos->hGameServers.Get(serverID))
            infos->hGameServers.AddEmpty(serverID);
        if (ServerInfos* server = infos->hGameServers.Get(serverID))
        {
            server->iID = serverID;
            server->sName = name;
            server->sSessionCookie = session;
            if (!server->hSessions.Get(sessionID))
                server->hSessions.AddEmpty(sessionID);
            if (SessionInfos* entry = server->hSessions.Get(sessionID))
                entry->sName = session;
        }
        infos->iCurrentServerID = serverID;
        infos->iCurrentSessionID = sessionID;
        infos->iServerStatus = 2;
        infos->iSessionStatus = 2;
    }
    if (Kernel::NetworkInfos* kernelInfos = KernelNetworkInfos())
    {
        if (!kernelInfos->hServers.Get(serverID))
            kernelInfos->hServers.AddEmpty(serverID);
        if (Kernel::ServerInfos* server = kernelInfos->hServers.Get(serverID))
        {
            server->sName = name;
            if (!server->hSessions.Get(sessionID))
                server->hSessions.AddEmpty(sessionID);
            if (Kernel::SessionInfos* entry = server->hSessions.Get(sessionID))
                entry->sName = session;
        }
        kernelInfos->iCurrentServerID = serverID;
        kernelInfos->iCurrentSessionID = sessionID;
        kernelInfos->iCurrentServerStatus = 2;
        kernelInfos->iCurrentSessionStatus = 2;
    }
    UpdateSharedState();
    StartThread();
    return true;
}

void ZQBINConnectionManager::SearchLANServerOnPort(uint16_t port)
{
    iLANSearchPort.store(port, std::memory_order_release);
    if (iProtocol == kProtocolTCP)
        StartThread();
}

void ZQBINConnectionManager::Reset()
{
    bool wasRunning = IsRunning();
    StopAndWait();
    if (pListener)
        pListener->Disconnect();
    bHosting.store(false, std::memory_order_release);
    ApplyWorkerResults();
    ClearCurrentServer();
    DestroyConnections();
    CreateStandingConnections();
    bStopRequested.store(false, std::memory_order_release);
    if (wasRunning)
        Start();
}

void ZQBINConnectionManager::UpdateSharedState()
{
    SharedState state;
    GameManager* gameManager = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (gameManager)
    {
        state.bReady = true;
        state.iGameID = gameManager->GetGameID();
        state.iLocalUserID = gameManager->GetLocalUserID();
        EngineCore::Game* game = gameManager->GetGame();
        EngineCore::Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
        state.iLocalSceneID = scene ? scene->GetID() : 0;
        for (uint32_t i = 0; i < gameManager->GetGameUserCount(); ++i)
            if (GameUser* user = gameManager->GetGameUserAt(i))
            {
                state.aUserIDs.Add(user->iUserID);
                state.aUserScenes.Add(user->iSceneID);
            }
    }
    if (Kernel::NetworkInfos* infos = KernelNetworkInfos())
        if (Kernel::ServerInfos* server = infos->hServers.Get(infos->iCurrentServerID))
            if (Kernel::SessionInfos* session = server->hSessions.Get(infos->iCurrentSessionID))
                state.sSessionName = session->sName;
    oSharedLock.Lock();
    oShared = state;
    oSharedLock.Unlock();
    iSharedLocalUserID.store(state.iLocalUserID, std::memory_order_release);
}

bool ZQBINConnectionManager::IsSharedUser(uint32_t user)
{
    oSharedLock.Lock();
    bool known = false;
    for (uint32_t i = 0; !known && i < oShared.aUserIDs.GetCount(); ++i)
        known = oShared.aUserIDs[i] == user;
    oSharedLock.Unlock();
    return known;
}

ZQBINConnectionManager::SharedState ZQBINConnectionManager::CopySharedState()
{
    oSharedLock.Lock();
    SharedState state = oShared;
    oSharedLock.Unlock();
    return state;
}

uint32_t ZQBINConnectionManager::GetSharedUserScene(uint32_t user)
{
    oSharedLock.Lock();
    uint32_t scene = 0;
    if (user == oShared.iLocalUserID)
        scene = oShared.iLocalSceneID;
    else
        for (uint32_t i = 0; i < oShared.aUserIDs.GetCount(); ++i)
            if (oShared.aUserIDs[i] == user)
            {
                scene = oShared.aUserScenes[i];
                break;
            }
    oSharedLock.Unlock();
    return scene;
}

bool ZQBINConnectionManager::BuildSystemMessage(uint32_t user, MessageBuilder::ServerCommandCode code, Buffer& out)
{
    out.SetDataSize(0);
    if (!pNetworkManager)
        return false;
    if (!IsWorkerThread())
        return MessageBuilder::BuildServerMessage_BIN(pNetworkManager->GetGameManager(), user, code, &out);
    SharedState state = CopySharedState();
    if (!state.bReady)
        return false;
    MessageBuilder::FrameState frameState;
    frameState.bHosting = IsHosting();
    frameState.iGameID = state.iGameID;
    frameState.iLocalUserID = state.iLocalUserID;
    frameState.iLocalSceneID = state.iLocalSceneID;
    frameState.iUserCount = state.aUserIDs.GetCount();
    frameState.sSessionName = state.sSessionName;
    frameState.iUserSceneID = GetSharedUserScene(user);
    bool restartPing = false;
    bool built = MessageBuilder::BuildServerMessage_BIN(frameState, user, code, &out, restartPing);
    if (restartPing)
        RestartPingClock();
    return built;
}

void ZQBINConnectionManager::RestartPingClock()
{
    oPingClockLock.Lock();
    oPingClock.Reset();
    oPingClockLock.Unlock();
}

float ZQBINConnectionManager::GetPingClockSeconds()
{
    oPingClockLock.Lock();
    oPingClock.Update();
    float seconds = oPingClock.GetElapsed();
    oPingClockLock.Unlock();
    return seconds;
}

void ZQBINConnectionManager::BroadcastSystemMessage(MessageBuilder::ServerCommandCode code, uint32_t user,
                                                    uint32_t exceptUser)
{
    Buffer frame;
    if (!BuildSystemMessage(user, code, frame) || frame.GetDataSize() == 0)
        return;
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (!request || request->IsDead() || request->IsStream() || request->GetUserID() == exceptUser ||
            !IsUserConnection(request))
            continue;
        if (request->IsNetwork())
            request->QueueOutput(frame.GetDataSize(), frame.GetData());
        else
            request->DeliverFrames(frame.GetData(), frame.GetDataSize());
    }
}

void ZQBINConnectionManager::BroadcastAIMessages(uint32_t size, const void* frames, uint32_t exceptUser,
                                                 uint32_t scene, const ZQBINRequest* from)
{
    if (size < MessageBuilder::kFrameHeaderSize + ZQBINRequest::kMinRecordSize)
        return;
    const auto* bytes = static_cast<const uint8_t*>(frames);
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (!request || request == from || request->IsDead() || request->IsStream() || !IsUserConnection(request))
            continue;
        const uint32_t user = request->GetUserID();
        if (user == exceptUser || (scene != kAllScenes && GetSharedUserScene(user) != scene))
            continue;
        if (!request->IsNetwork())
        {
            request->DeliverRecordTo(bytes + MessageBuilder::kFrameHeaderSize, size - MessageBuilder::kFrameHeaderSize,
                                     user);
            continue;
        }
        Buffer copy;
        copy.AddData(size, bytes);
        copy.WriteDataAt(sizeof(user), &user, 13);
        request->QueueOutput(copy.GetDataSize(), copy.GetData());
    }
}

void ZQBINConnectionManager::BroadcastStream(uint32_t size, const void* frames, uint32_t exceptUser, uint32_t scene)
{
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (!request || request->IsDead() || !request->IsStream())
            continue;
        const uint32_t user = request->GetUserID();
        if (user == exceptUser || (scene != kAllScenes && GetSharedUserScene(user) != scene))
            continue;
        request->SendStream(size, frames);
    }
}

void ZQBINConnectionManager::WalkConnectionsForUser(uint32_t user, bool stream, bool includeStanding,
                                                    ZQBINRequest*& found)
{
    found = nullptr;
    ZQBINRequest* standing = stream ? pStreamRequest : pBufferRequest;
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (!request || request->IsStream() != stream || request->GetUserID() != user)
            continue;
        if (user == 0 && !includeStanding && request == standing)
            continue;
        found = request;
        return;
    }
}

ZQBINRequest* ZQBINConnectionManager::GetBufferRequestForUser(uint32_t user)
{
    if (!IsHosting())
        return pBufferRequest;
    const bool locked = LockListForLookup();
    ZQBINRequest* found = nullptr;
    WalkConnectionsForUser(user, false, false, found);
    UnlockListForLookup(locked);
    return found;
}

ZQBINRequest* ZQBINConnectionManager::GetStreamRequestForUser(uint32_t user)
{
    if (!IsHosting())
        return pStreamRequest;
    if (user == 0 || user == MessageBuilder::kNoUser)
        return nullptr;
    // The worker, the list's only other writer, reads the table under the lock too.
    const bool worker = IsWorkerThread();
    if (worker)
        oListLock.Lock();
    const bool locked = LockListForLookup();
    ZQBINRequest* found = LiveVoiceConnection(user);
    if (!found && user == HostUserID())
        found = pStreamRequest;
    // A user without a voice connection hears voice on its buffer connection.
    if (!found)
        WalkConnectionsForUser(user, false, false, found);
    UnlockListForLookup(locked);
    if (worker)
        oListLock.Unlock();
    return found;
}

ZQBINRequest* ZQBINConnectionManager::LiveVoiceConnection(uint32_t user)
{
    // A voice connection that failed is on its way out: the client's next one takes its
    // place.
    ZQBINRequest** voice = hVoiceByUser.Get(user);
    return voice && *voice && !(*voice)->IsDead() && !(*voice)->HasFailed() ? *voice : nullptr;
}

ZQBINRequest* ZQBINConnectionManager::GetBufferRequestFromPeerID(const String& id)
{
    const bool locked = LockListForLookup();
    ZQBINRequest* found = nullptr;
    for (uint32_t i = 0; !found && i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (request && request != pBufferRequest && !request->IsStream() && request->GetPeerID().IsSameText(id))
            found = request;
    }
    UnlockListForLookup(locked);
    return found;
}

ZQBINRequest* ZQBINConnectionManager::GetStreamRequestFromPeerID(const String& id)
{
    const bool locked = LockListForLookup();
    ZQBINRequest* found = nullptr;
    for (uint32_t i = 0; !found && i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (request && request != pStreamRequest && request->IsStream() && request->GetPeerID().IsSameText(id))
            found = request;
    }
    for (uint32_t i = 0; !found && i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (request && request != pStreamRequest && request->GetPeerID().IsSameText(id))
            found = request;
    }
    UnlockListForLookup(locked);
    return found;
}

bool ZQBINConnectionManager::IsUserConnection(const ZQBINRequest* connection) const
{
    // A host's accepted connection carries a user once its hello (or its voice) bound
    // it; until then it hears nothing of the others, so that what the host owes it
    // first is the answer to its hello.
    return !IsHosting() || !connection->IsNetwork() || connection->IsIdentified();
}

uint32_t ZQBINConnectionManager::HostUserID() const
{
    GameManager* gameManager = pNetworkManager && !IsWorkerThread() ? pNetworkManager->GetGameManager() : nullptr;
    return gameManager ? gameManager->GetLocalUserID() : GetSharedLocalUserID();
}

bool ZQBINConnectionManager::IsUserIDTaken(uint32_t user)
{
    if (user == 0 || user == MessageBuilder::kNoUser || user == HostUserID())
        return true;
    const bool locked = LockListForLookup();
    bool taken = false;
    for (uint32_t i = 0; !taken && i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* other = aConnections[i];
        taken = other && other->IsNetwork() && !other->IsDead() && other->IsIdentified() && other->GetUserID() == user;
    }
    UnlockListForLookup(locked);
    return taken;
}

bool ZQBINConnectionManager::BindStreamConnectionAmong(ZQBINRequest* connection, uint32_t user,
                                                       const Neighbours& neighbours)
{
    if (!connection || connection->IsIdentified() || user == 0 || user == MessageBuilder::kNoUser ||
        user == HostUserID())
        return false;
    bool found = false;
    for (ZQBINRequest* other : neighbours)
    {
        ++iUnboundVoiceLookups;
        found = other != connection && other->IsNetwork() && !other->IsStream() && !other->IsDead() &&
                other->IsIdentified() && other->GetUserID() == user;
        if (found)
            break;
    }
    if (!found)
        return false;
    // A user speaks on one voice connection: while it carries voice, another that names
    // the user (a guessed id, or a neighbour's voice) does not take its place, nor hears
    // what is said to it. Nothing on the wire tells which of them the user opened, so
    // one silent for a while gives way to the new one: it may be a connection the user
    // lost without the host noticing (a half-open one after a network change, which the
    // client has opened again), or one that named the user's id first and then fell
    // silent. The one given up is closed.
    if (ZQBINRequest* bound = LiveVoiceConnection(user))
    {
        const float silent = bound->GetSecondsSinceVoice();
        if (bound->IsHoldingBack() || !(silent > kVoiceSilenceSeconds))
        {
            connection->WarnDropped("voice of a user who speaks on another voice connection already");
            return false;
        }
        Log::WarningF(kLogCategoryNetwork,
                      "ZQBIN: voice connection %llu from %s takes the place of user %u's voice connection %llu from "
                      "%s, which carried no voice for %.1f s: that one is closed",
                      static_cast<unsigned long long>(connection->GetAcceptOrder()), connection->GetPeerName().c_str(),
                      user, static_cast<unsigned long long>(bound->GetAcceptOrder()), bound->GetPeerName().c_str(),
                      static_cast<double>(silent));
        bound->MarkRemoved();
    }
    connection->SetUserID(user);
    connection->SetStream(true);
    connection->SetIdentified(true);
    if (ZQBINRequest** voice = hVoiceByUser.Get(user))
        *voice = connection;
    else
        hVoiceByUser.Add(user, connection);
    return true;
}

bool ZQBINConnectionManager::HasRoomForUserFrom(const ZQBINRequest* connection, uint32_t user)
{
    if (!connection || !connection->IsNetwork() || !connection->IsAccepted())
        return true;
    const bool locked = LockListForLookup();
    // A client taking its own id back from the same address replaces its old
    // connection: that one is not counted.
    uint32_t held = CountFromAddress(connection->GetPeerAddress(), true, connection);
    for (uint32_t i = 0; user != 0 && i < aConnections.GetCount(); ++i)
    {
        const ZQBINRequest* other = aConnections[i];
        if (other && other != connection && other->IsNetwork() && !other->IsStream() && !other->IsDead() &&
            other->IsIdentified() && other->GetUserID() == user &&
            other->GetPeerAddress() == connection->GetPeerAddress() && held > 0)
            --held;
    }
    UnlockListForLookup(locked);
    if (held < kMaxUsersPerAddress)
        return true;
    if (oRefusedUsers.Add())
        Log::WarningF(kLogCategoryNetwork,
                      "A hello from %s refused: the address holds %u users of the game already; more are counted",
                      connection->GetPeerName().c_str(), kMaxUsersPerAddress);
    uint64_t count = 0;
    if (oRefusedUsers.TakeSummary(count))
        Log::WarningF(kLogCategoryNetwork, "Hellos refused past an address's share of users: %llu more (%llu in all)",
                      static_cast<unsigned long long>(count), static_cast<unsigned long long>(oRefusedUsers.GetTotal()));
    return false;
}

bool ZQBINConnectionManager::BindConnectionToUser(ZQBINRequest* connection, uint32_t user)
{
    if (!connection || connection->IsStream() || connection->IsIdentified())
        return false;
    // The host's own user and the id that stands for no user are never a client's.
    if (user == MessageBuilder::kNoUser || (user != 0 && user == HostUserID()))
    {
        Log::WarningF(kLogCategoryNetwork, "A client at %s claims %s (user %u): ignored",
                      connection->GetPeerName().c_str(),
                      user == MessageBuilder::kNoUser ? "no user" : "the host's own user id", user);
        return false;
    }
    // Another live connection carrying the id is the same client's old connection
    // only when both come from the same address: it is given up without telling the
    // others that the user left. From another address the claim is refused.
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* other = aConnections[i];
        if (!other || other == connection || other->IsStream() || other->IsDead() || !other->IsNetwork() ||
            other->GetUserID() != user || user == 0)
            continue;
        if (other->GetPeerAddress() != connection->GetPeerAddress())
        {
            Log::WarningF(kLogCategoryNetwork, "A client from another address claims the id of user %u: ignored",
                          user);
            return false;
        }
        other->MarkRemoved();
    }
    // The answer goes first: once the connection carries the user, relays and
    // broadcasts for that user reach it, and none may come before the client knows
    // its id. The connection is bound before the worker may send the answer: the
    // client's first frames, sent once it is answered, are cut as its user's, not
    // dropped as frames before the hello.
    Buffer answer;
    BuildSystemMessage(user, MessageBuilder::kServerCommandHello, answer);
    connection->QueueAnswerAndBind(answer, user, &fHelloBindHook);
    return true;
}

void ZQBINConnectionManager::RunOneFrame()
{
    ApplyWorkerResults();
    UpdateSharedState();
    // The list is looked at only under its lock: the worker appends to it.
    if (StopRequested() || !oListLock.TryLock())
        return;
    oListOwner.store(std::this_thread::get_id(), std::memory_order_release);
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* request = aConnections[i];
        if (!request || request->IsDead())
            continue;
        request->TakeInput();
        if (request->HasSystemInput())
        {
            uint32_t user = MessageBuilder::ProcessSystem(&request->GetSystemInput(), pNetworkManager, request);
            // (A host has answered a hello as it handled it.)
            if (user != MessageBuilder::kNoUser && !IsHosting())
            {
                if (request->GetUserID() == 0)
                    request->SetUserID(user);
                if (request == pBufferRequest)
                    bHelloAnswered.store(true, std::memory_order_release);
            }
        }
        if (request->HasAIInput())
            MessageBuilder::ProcessAIMessages(&request->GetAIInput(), pNetworkManager, &request->GetDroppedRecords(),
                                              request->GetPeerName().c_str());
        const bool voice = request->HasStreamInput() || request->IsVoiceHeld();
        iMostTaken = std::max(iMostTaken, request->GetMostFramesTakenAtOnce());
        if (!voice)
            continue;
        // A client's voice connection says no hello: its voice binds it to its user
        // once every hello of this frame has been handled (the user's own may be among
        // them, on a connection further down the list).
        if (IsHosting() && request->IsNetwork() && !request->IsIdentified())
        {
            aUnboundVoice.push_back(request);
            continue;
        }
        // Voice cut before the connection was bound (by its voice, or by a hello in the
        // same read) still names the user the peer chose.
        if (IsHosting() && request->IsNetwork() && request->IsIdentified())
            request->StampStreamInput(request->GetUserID());
        if (request->GetStreamInput().GetDataSize() > 0)
            MessageBuilder::ProcessStream(&request->GetStreamInput(), pNetworkManager);
    }
    iLastUnboundVoice = static_cast<uint32_t>(aUnboundVoice.size());
    if (!aUnboundVoice.empty())
    {
        GroupByAddress();
        for (ZQBINRequest* request : aUnboundVoice)
            HandleUnboundVoice(request, NeighboursOf(request));
        aUnboundVoice.clear();
        aByAddress.clear();
    }
    oListOwner.store(std::thread::id(), std::memory_order_release);
    oListLock.Unlock();
    if (bDropRequested)
    {
        bDropRequested = false;
        SetHost(String(), kNoPort);
    }
}

void ZQBINConnectionManager::GroupByAddress()
{
    aByAddress.clear();
    for (ZQBINRequest* request : aConnections)
        if (request && request->IsNetwork() && request->IsAccepted() && !request->IsDead())
            aByAddress.push_back(request);
    iUnboundVoiceLookups += aConnections.GetCount();
    std::sort(aByAddress.begin(), aByAddress.end(), [](const ZQBINRequest* a, const ZQBINRequest* b) {
        if (a->GetPeerAddress() != b->GetPeerAddress())
            return a->GetPeerAddress() < b->GetPeerAddress();
        return a->GetAcceptOrder() < b->GetAcceptOrder();
    });
}

ZQBINConnectionManager::Neighbours ZQBINConnectionManager::NeighboursOf(const ZQBINRequest* request)
{
    const uint32_t address = request->GetPeerAddress();
    const auto first = std::lower_bound(aByAddress.begin(), aByAddress.end(), address,
                                        [](const ZQBINRequest* a, uint32_t at) { return a->GetPeerAddress() < at; });
    const auto last = std::upper_bound(first, aByAddress.end(), address,
                                       [](uint32_t at, const ZQBINRequest* a) { return at < a->GetPeerAddress(); });
    Neighbours neighbours;
    neighbours.pBegin = aByAddress.data() + (first - aByAddress.begin());
    neighbours.pEnd = aByAddress.data() + (last - aByAddress.begin());
    return neighbours;
}

uint32_t ZQBINConnectionManager::UserAnsweredBeforeVoice(const ZQBINRequest* request, const Neighbours& neighbours)
{
    // The identified buffer connections from the voice's address, accepted before the
    // voice connection, whose user has no voice connection yet, bound at most the
    // hello's limit before the voice connection came. Only one such user, and no hello
    // still waiting on a connection accepted before it, says whose voice it is.
    uint32_t user = 0;
    uint32_t candidates = 0;
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<float>(oTimeLimits.fHelloSeconds));
    for (const ZQBINRequest* other : neighbours)
    {
        ++iUnboundVoiceLookups;
        if (other == request || !other->IsNetwork() || !other->IsAccepted() || other->IsDead() ||
            other->IsStream() || other->GetAcceptOrder() > request->GetAcceptOrder())
            continue;
        if (!other->IsIdentified())
        {
            if (!other->HasSentVoiceUnbound())
                return 0;
            continue;
        }
        if (request->GetAcceptedAt() > other->GetIdentifiedAt() + limit || LiveVoiceConnection(other->GetUserID()))
            continue;
        user = other->GetUserID();
        ++candidates;
    }
    return candidates == 1 ? user : 0;
}

void ZQBINConnectionManager::HandleUnboundVoice(ZQBINRequest* request, const Neighbours& neighbours)
{
    Buffer& voice = request->GetStreamInput();
    uint32_t user = request->GetStreamInputUser();
    // A client that speaks before its hello's answer has reached it does not know its
    // id yet: its voice names user 0, and belongs to the user whose hello from the same
    // address is being answered.
    if (user == 0)
        user = UserAnsweredBeforeVoice(request, neighbours);
    if (BindStreamConnectionAmong(request, user, neighbours))
    {
        request->SetVoiceHeld(false);
        request->StampStreamInput(request->GetUserID());
        MessageBuilder::ProcessStream(&voice, pNetworkManager);
        return;
    }
    // The voice's user may not be bound yet: its hello may wait on a connection from
    // the same address that has not said it (a busy host handles it in a later frame).
    bool helloToCome = false;
    for (const ZQBINRequest* other : neighbours)
    {
        ++iUnboundVoiceLookups;
        helloToCome = other != request && other->IsNetwork() && other->IsAccepted() && !other->IsDead() &&
                      !other->IsIdentified() && !other->HasSentVoiceUnbound();
        if (helloToCome)
            break;
    }
    if (!helloToCome)
    {
        request->WarnDropped("voice of a user whose connection is not at this address");
        voice.SetDataSize(0);
        request->SetVoiceHeld(false);
        return;
    }
    // Held, the newest kept: a voice connection's frames are small and many.
    if (voice.GetDataSize() > ZQBINRequest::kMaxHeldVoiceBytes)
    {
        const uint32_t excess = voice.GetDataSize() - ZQBINRequest::kMaxHeldVoiceBytes;
        const uint32_t next = voice.FindData(4, MessageBuilder::GetMagicNumber(), excess);
        if (next == Buffer::kNotFound)
            voice.SetDataSize(0);
        else
            voice.RemoveLeft(next);
        request->WarnDropped("voice held past its bound while its user's hello was awaited");
    }
    request->SetVoiceHeld(voice.GetDataSize() > 0);
}

void ZQBINConnectionManager::SendStreamToUsers(const EngineCore::Array<uint32_t>& users, const Buffer& frames)
{
    const bool locked = LockListForLookup();
    if (IsHosting())
    {
        for (uint32_t user : users)
            if (ZQBINRequest* request = GetStreamRequestForUser(user))
                request->SendStream(frames);
    }
    else if (pStreamRequest)
        pStreamRequest->SendStream(frames);
    UnlockListForLookup(locked);
}

bool ZQBINConnectionManager::LockListForLookup()
{
    if (IsWorkerThread() || oListOwner.load(std::memory_order_acquire) == std::this_thread::get_id())
        return false;
    oListLock.Lock();
    oListOwner.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
}

void ZQBINConnectionManager::UnlockListForLookup(bool locked)
{
    if (!locked)
        return;
    oListOwner.store(std::thread::id(), std::memory_order_release);
    oListLock.Unlock();
}

void ZQBINConnectionManager::ApplyWorkerResults()
{
    oResultLock.Lock();
    std::vector<FoundServer> found;
    found.swap(aFoundServers);
    bool finished = bSearchFinished;
    bool ended = bSearchEnded;
    bool loopEnded = bLoopEnded;
    bSearchFinished = bSearchEnded = bLoopEnded = false;
    oResultLock.Unlock();
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (infos)
    {
        for (const FoundServer& server : found)
        {
            String text(Platform::FormatIPv4(server.iAddress).c_str());
            const uint32_t id = EngineCore::Crc32::Compute(text);
            if (!infos->hGameServers.Get(id))
                infos->hGameServers.AddEmpty(id);
            if (ServerInfos* entry = infos->hGameServers.Get(id))
            {
                entry->iID = id;
                entry->sAddress = text;
                entry->iPort = server.iPort;
                entry->sName = text;
                entry->sSessionCookie = String("Default");
            }
        }
        if (finished && infos->iNetworkStatus == NetworkInfos::kStatusPending)
            infos->iNetworkStatus = NetworkInfos::kStatusSearchFinished;
        if (ended && infos->iNetworkStatus == NetworkInfos::kStatusPending)
            infos->iNetworkStatus = NetworkInfos::kStatusNone;
    }
    if (loopEnded)
        ClearCurrentServer();
}

// Worker thread ---------------------------------------------------------------------------

int ZQBINConnectionManager::Run()
{
    oWorkerID.store(std::this_thread::get_id(), std::memory_order_release);
    int result = 0;
    switch (iProtocol)
    {
    case kProtocolTCP:
        result = TCP_Run();
        break;
    case kProtocolBLT:
        result = BLT_Run();
        break;
    case kProtocolPSP:
        result = PSP_Run();
        break;
    case kProtocolWII:
        result = WII_Run();
        break;
    default:
        break;
    }
    oWorkerID.store(std::thread::id(), std::memory_order_release);
    return result;
}

uint32_t ZQBINConnectionManager::CountFromAddress(uint32_t address, bool users, const ZQBINRequest* except)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        const ZQBINRequest* other = aConnections[i];
        if (!other || other == except || !other->IsNetwork() || !other->IsAccepted() ||
            other->GetPeerAddress() != address || other->IsDead())
            continue;
        if (!users || (!other->IsStream() && other->IsIdentified()))
            ++count;
    }
    return count;
}

ZQBINRequest* ZQBINConnectionManager::AddConnection(int socket, uint32_t peerAddress)
{
    // The worker is the list's only writer: it counts without the lock.
    if (CountFromAddress(peerAddress, false, nullptr) >= kMaxConnectionsPerAddress)
    {
        if (oRefusedConnections.Add())
            Log::WarningF(kLogCategoryNetwork,
                          "ZQBIN connection from %s refused: the address holds %u connections already; more are counted",
                          Platform::FormatIPv4(peerAddress).c_str(), kMaxConnectionsPerAddress);
        uint64_t count = 0;
        if (oRefusedConnections.TakeSummary(count))
            Log::WarningF(kLogCategoryNetwork, "ZQBIN connections refused: %llu more (%llu in all)",
                          static_cast<unsigned long long>(count),
                          static_cast<unsigned long long>(oRefusedConnections.GetTotal()));
        Platform::CloseSocket(socket);
        return nullptr;
    }
    ZQBINRequest* request = NewRequest();
    if (!request)
    {
        Platform::CloseSocket(socket);
        return nullptr;
    }
    request->SetConnectionManager(this);
    request->SetNetworkManager(pNetworkManager);
    request->SetSocket(socket);
    request->SetProtocol(iProtocol);
    request->SetTimeLimits(oTimeLimits);
    request->SetPeerAddress(peerAddress);
    request->SetAccepted(true);
    request->SetAcceptOrder(++iAcceptedCount);
    oListLock.Lock();
    bool added = aConnections.Add(request) != EngineCore::Array<ZQBINRequest*>::kInvalidIndex;
    oListLock.Unlock();
    if (!added)
    {
        Memory::Free(request, true);
        return nullptr;
    }
    return request;
}

void ZQBINConnectionManager::RemoveConnection(ZQBINRequest* connection)
{
    if (!connection)
        return;
    oListLock.Lock();
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
        if (aConnections[i] == connection)
        {
            aConnections.RemoveAt(i, 1);
            break;
        }
    if (ZQBINRequest** voice = hVoiceByUser.Get(connection->GetUserID()); voice && *voice == connection)
        hVoiceByUser.Remove(connection->GetUserID());
    oListLock.Unlock();
    Memory::Free(connection, true);
}

void ZQBINConnectionManager::NoteHelloRetry(ZQBINRequest* connection)
{
    // The hello of the connection that failed got an answer: a later silence is told
    // in full again.
    if (bHelloAnswered.exchange(false, std::memory_order_acq_rel))
    {
        oUnansweredHellos = EngineCore::DropLog();
        return;
    }
    if (oUnansweredHellos.Add())
        Log::WarningF(kLogCategoryNetwork,
                      "ZQBIN: the hello to %s went unanswered (the server refused it, or ended the connection "
                      "first): connecting again; more retries are counted",
                      connection->GetPeerName().c_str());
    uint64_t count = 0;
    if (oUnansweredHellos.TakeSummary(count))
        Log::WarningF(kLogCategoryNetwork, "ZQBIN: hellos to %s unanswered: %llu more retries (%llu in all)",
                      connection->GetPeerName().c_str(), static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(oUnansweredHellos.GetTotal()));
}

void ZQBINConnectionManager::NoteVoiceFailure(ZQBINRequest* connection)
{
    iVoiceFailures.fetch_add(1, std::memory_order_acq_rel);
    if (oVoiceFailures.Add())
        Log::WarningF(kLogCategoryNetwork,
                      "ZQBIN: the voice connection to %s failed (the server closed it, or it broke): the next voice "
                      "opens it again after %g s; more failures are counted",
                      connection->GetPeerName().c_str(), double(oTimeLimits.fFailurePauseSeconds));
    uint64_t count = 0;
    if (oVoiceFailures.TakeSummary(count))
        LogVoiceFailures(connection, count);
}

void ZQBINConnectionManager::LogVoiceFailures(ZQBINRequest* connection, uint64_t count)
{
    Log::WarningF(kLogCategoryNetwork, "ZQBIN: the voice connection to %s failed %llu more times (%llu in all)",
                  connection->GetPeerName().c_str(), static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(oVoiceFailures.GetTotal()));
}

void ZQBINConnectionManager::GiveUp(ZQBINRequest* connection, const char* reason)
{
    Log::WarningF(kLogCategoryNetwork, "ZQBIN connection to %s of user %u given up %s",
                  connection->GetPeerName().c_str(), connection->GetUserID(), reason);
    connection->MarkRemoved();
    if (!IsHosting())
        return;
    const uint32_t user = connection->GetUserID();
    // A user still reached through another live connection has not left.
    bool stillThere = false;
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
    {
        ZQBINRequest* other = aConnections[i];
        stillThere = stillThere || (other && other != connection && !other->IsDead() && !other->IsStream() &&
                                    other->GetUserID() == user);
    }
    // Only a user the others know of is announced, and once: one that left by its own
    // leave has been announced and removed by the main thread already.
    if (user != GetSharedLocalUserID() && user != 0 && !stillThere && !connection->IsStream() &&
        connection->IsIdentified() && IsSharedUser(user))
    {
        BroadcastSystemMessage(MessageBuilder::kServerCommandUserLeft, user, user);
        // The user has left: its voice connections go too (at the next pass).
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
        {
            ZQBINRequest* other = aConnections[i];
            if (other && other != connection && other->IsNetwork() && other->IsStream() && other->GetUserID() == user)
                other->MarkRemoved();
        }
    }
    RemoveConnection(connection);
}

bool ZQBINConnectionManager::GiveUpIfSilent(ZQBINRequest* c)
{
    if (!c->IsNetwork() || !c->IsAccepted() || c->IsDead())
        return false;
    if (c->IsIdentified())
    {
        // A connection the host itself stopped reading (its main thread has no room for
        // more of its frames) is not silent: its answers wait unread behind them. Its
        // idle clock stands still until it is read again, and no ping is owed meanwhile.
        if (c->IsHoldingBack())
        {
            c->ResetIdleTimeOut();
            return false;
        }
        // An identified client answers the keep-alive ping; one that let a whole idle
        // time pass since that ping without a frame is gone.
        if (c->IsStream() || !c->IsPingOutstanding() || c->GetIdleSeconds() <= oTimeLimits.fZQBINIdleSeconds)
            return false;
        char reason[128];
        std::snprintf(reason, sizeof(reason), "as silent: nothing received for %g seconds after a ping",
                      static_cast<double>(oTimeLimits.fZQBINIdleSeconds));
        GiveUp(c, reason);
        return true;
    }
    const float silent = c->GetSecondsSilentUnbound();
    if (silent <= oTimeLimits.fHelloSeconds)
        return false;
    // Silence counts only over what this thread has read: a worker that was kept from
    // the processor past the limit between two passes finds honest hellos still waiting
    // in their sockets, which this pass reads before it looks again.
    Platform::SocketWaitEntry unread;
    c->GetSocketLock().Lock();
    unread.iSocket = c->GetSocket();
    c->GetSocketLock().Unlock();
    if (unread.iSocket != Platform::kNoSocket && Platform::WaitSockets(&unread, 1, 0) > 0 && unread.bReadable)
        return false;
    // Decided and done under the list lock: the main thread handles a connection's
    // hello under it, so the connection is either bound by now, or what binds it waits
    // in its inputs, or nothing came.
    oListLock.Lock();
    const bool giveUp = !c->IsIdentified() && !c->HasIdentifyingInputWaiting();
    if (giveUp)
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
            if (aConnections[i] == c)
            {
                aConnections.RemoveAt(i, 1);
                break;
            }
    oListLock.Unlock();
    if (!giveUp)
        return false;
    Log::WarningF(kLogCategoryNetwork, "ZQBIN connection from %s given up: no hello within %g seconds (silent for %.1f)",
                  c->GetPeerName().c_str(), static_cast<double>(oTimeLimits.fHelloSeconds), static_cast<double>(silent));
    Memory::Free(c, true);
    return true;
}

int ZQBINConnectionManager::TCP_Run()
{
    while (!StopRequested())
    {
        int32_t searchPort = iLANSearchPort.load(std::memory_order_acquire);
        if (searchPort != -1)
        {
            TCP_SearchLANServerOnPort(searchPort);
            if (StopRequested())
                break;
        }
        bool listening = false;
        oListenerLock.Lock();
        listening = pListener && pListener->GetSocket() != Platform::kNoSocket;
        oListenerLock.Unlock();
        if ((pBufferRequest && pBufferRequest->IsDead() && !listening) ||
            (pStreamRequest && pStreamRequest->IsDead()))
        {
            bStopRequested.store(true, std::memory_order_release);
            break;
        }
        ServeConnections();
        if (!SleepUnlessStopped(iBackOffMs))
            break;
    }
    if (iLANSearchPort.exchange(-1) != -1)
    {
        oResultLock.Lock();
        bSearchEnded = true;
        oResultLock.Unlock();
    }
    oResultLock.Lock();
    bLoopEnded = true;
    oResultLock.Unlock();
    return 0;
}

void ZQBINConnectionManager::AcceptPending()
{
    for (uint32_t accepted = 0; accepted < kMaxAcceptsPerPass && !StopRequested(); ++accepted)
    {
        oListenerLock.Lock();
        const int listener = pListener ? pListener->GetSocket() : Platform::kNoSocket;
        Platform::SocketWaitEntry entry;
        entry.iSocket = listener;
        int socket = Platform::kNoSocket;
        uint32_t peer = 0;
        if (listener != Platform::kNoSocket && Platform::WaitSockets(&entry, 1, 0) > 0 && entry.bReadable &&
            !entry.bError)
        {
            int error = 0;
            socket = Platform::AcceptSocket(listener, error, &peer);
        }
        oListenerLock.Unlock();
        if (socket == Platform::kNoSocket)
            return;
        AddConnection(socket, peer);
    }
}

void ZQBINConnectionManager::ServeConnections()
{
    iPasses.fetch_add(1, std::memory_order_acq_rel);
    AcceptPending();

    const bool hosting = IsHosting();
    // The lists keep their room from pass to pass: a pass allocates nothing once they
    // have held every connection and the wake-up descriptor.
    std::vector<Platform::SocketWaitEntry>& entries = aServedEntries;
    std::vector<ZQBINRequest*>& served = aServed;
    entries.clear();
    served.clear();
    // Output queued from here on is either seen by the walk below or raises the wake-up
    // once more.
    bWakeRaised.store(false, std::memory_order_seq_cst);
    // A connection resting after a failure is still to be served: a client's thread
    // waits for it to reconnect instead of ending.
    bool pausing = false;
    for (uint32_t i = 0; i < aConnections.GetCount() && !StopRequested(); ++i)
    {
        ZQBINRequest* c = aConnections[i];
        if (!c)
            continue;
        const bool standing = c == pBufferRequest || c == pStreamRequest;
        // A client's voice connection that failed (its host gave it up, or it broke) is
        // closed with what waited on it; the next voice opens it again, once the pause
        // after a failure has passed, so that a host that keeps closing it is not
        // reconnected to at every voice frame.
        if (!hosting && c == pStreamRequest && c->iFailureCount != 0)
        {
            if (c->Connected())
            {
                c->CloseForReopen();
                NoteVoiceFailure(c);
            }
            if (c->GetFailureSeconds() < oTimeLimits.fFailurePauseSeconds)
            {
                pausing = true;
                continue;
            }
            c->iFailureCount = 0;
        }
        if ((standing && !c->IsValid()) || (hosting && standing) ||
            (c == pStreamRequest && !c->Connected() && c->GetPendingStreamSize() == 0))
            continue;
        if (!hosting && !c->IsDead() && !c->Connected())
        {
            if (c->ConnectIfNeeded() && !c->IsStream())
                c->SendSystemMessage(MessageBuilder::kServerCommandHello);
        }
        if (!c->IsStream() && c->Connected() && c->IdleTimeOut() && !c->IsPingOutstanding())
        {
            c->ResetIdleTimeOut();
            c->SendSystemMessage(MessageBuilder::kServerCommandPing);
            c->SetPingOutstanding(true);
        }
        // An accepted connection that has said nothing to identify itself in time, or
        // a client gone silent, is let go: silent connections must not pile up on a host.
        if (hosting && !standing && GiveUpIfSilent(c))
        {
            --i;
            continue;
        }
        if (c->IsNetwork() && !c->CheckOutputBound())
        {
            c->RestartFailureTimer();
            ++c->iFailureCount;
        }
        // A host's accepted voice connections fail and are given up as the others are.
        if ((!c->IsStream() || (hosting && !standing)) && c->iFailureCount != 0)
        {
            const float sinceFailure = c->GetFailureSeconds();
            if (sinceFailure < oTimeLimits.fFailurePauseSeconds)
            {
                pausing = true;
                continue;
            }
            if (sinceFailure > c->GetIdleSeconds())
                c->iFailureCount = 0;
            else if (c->iFailureCount > 2)
            {
                if (hosting)
                {
                    char reason[64];
                    std::snprintf(reason, sizeof(reason), "after %u failures", c->iFailureCount.load());
                    GiveUp(c, reason);
                    --i;
                }
                else
                    c->MarkRemoved();
                continue;
            }
            else if (c == pBufferRequest && c->Reconnect())
            {
                NoteHelloRetry(c);
                c->SendSystemMessage(MessageBuilder::kServerCommandHello);
                c->SendSystemMessage(MessageBuilder::kServerCommandJoinSession);
                c->SendSystemMessage(MessageBuilder::kServerCommandUserScene);
                c->ResetIdleTimeOut();
            }
        }
        if (hosting && c->IsDead() && c->IsNetwork())
        {
            // Given up at once (an older connection of a client that re-identified).
            RemoveConnection(c);
            --i;
            continue;
        }
        if (!c->IsDead() && c->Connected())
        {
            if (!hosting && c == pBufferRequest && GetPingClockSeconds() > oTimeLimits.fPingSeconds)
                c->SendSystemMessage(MessageBuilder::kServerCommandPing);
            Platform::SocketWaitEntry entry;
            c->GetSocketLock().Lock();
            entry.iSocket = c->GetSocket();
            c->GetSocketLock().Unlock();
            if (entry.iSocket == Platform::kNoSocket)
                continue;
            // A connection holding back frames the main thread has no room for is not
            // read until they moved.
            entry.bWantRead = !c->IsHoldingBack() || c->CatchUp();
            entry.bWantWrite = c->HasPendingOutput();
            entries.push_back(entry);
            served.push_back(c);
        }
    }
    if (entries.empty())
    {
        if (!hosting && !pausing)
            bStopRequested.store(true, std::memory_order_release);
        iBackOffMs = std::min(iBackOffMs + 1, kZQBINMaxBackOffMs);
        return;
    }
    // A connection is served: the pause between passes stays at its shortest.
    iBackOffMs = 1;
    if (WaitForConnections(entries, served) < 1)
        return;
    for (size_t i = 0; i < entries.size() && !StopRequested(); ++i)
    {
        ZQBINRequest* c = served[i];
        if (entries[i].bError && !entries[i].bReadable)
        {
            c->RestartFailureTimer();
            ++c->iFailureCount;
            continue;
        }
        // At most one failure is counted per pass: a connection is given up after three
        // passes that failed, whether it failed reading, writing or both.
        if ((entries[i].bReadable && !c->Receive()) || (entries[i].bWritable && !c->Send()))
        {
            c->RestartFailureTimer();
            ++c->iFailureCount;
        }
    }
}

int ZQBINConnectionManager::WaitForConnections(std::vector<Platform::SocketWaitEntry>& entries,
                                               const std::vector<ZQBINRequest*>& served)
{
    // The wake-up descriptor rides after the sockets: output queued by the main thread
    // once the sockets' interests were chosen ends the wait at once.
    const uint32_t count = static_cast<uint32_t>(entries.size());
    if (oWake.IsValid())
    {
        Platform::SocketWaitEntry wake;
        wake.iSocket = oWake.GetDescriptor();
        entries.push_back(wake);
    }
    int ready = Platform::WaitSockets(entries.data(), static_cast<uint32_t>(entries.size()), kZQBINWaitMs);
    const bool woken = entries.size() > count && entries.back().bReadable;
    entries.resize(count);
    if (!woken)
        return ready;
    iWokenWaits.fetch_add(1, std::memory_order_acq_rel);
    oWake.Clear();
    if (StopRequested())
        return ready - 1;
    // Woken: what was queued meanwhile is sent in this pass, as soon as its socket
    // takes it (a look without waiting).
    bool moreToWrite = false;
    for (uint32_t i = 0; i < count; ++i)
        if (!entries[i].bWantWrite && served[i]->HasPendingOutput())
            moreToWrite = entries[i].bWantWrite = true;
    if (!moreToWrite)
    {
        // Only the wake-up was ready: the sockets' own results stand.
        return ready - 1;
    }
    return Platform::WaitSockets(entries.data(), count, 0);
}

std::vector<uint32_t> ZQBINConnectionManager::GetLANSearchTargets(uint32_t interfaceAddress)
{
    std::vector<uint32_t> targets;
    if (!NetworkManager::IsPrivateAddress(interfaceAddress))
        return targets;
    const uint32_t network = interfaceAddress & 0xFFFFFF00u;
    for (uint32_t host = 1; host <= kLastLANHost; ++host)
        if (host != kSkippedLANHost)
            targets.push_back(network | host);
    return targets;
}

void ZQBINConnectionManager::TCP_SearchLANServerOnPort(int port)
{
    iLANSearchPort.store(-1, std::memory_order_release);
    // The search has finished once every private interface has been probed: a script
    // that waits for the finished status then reads the servers of all of them.
    bool searched = false;
    std::vector<uint32_t> interfaces;
    if (Platform::GetInterfaceAddresses(interfaces))
    {
        for (uint32_t address : interfaces)
        {
            std::vector<uint32_t> targets = GetLANSearchTargets(address);
            if (targets.empty())
                continue;
            std::vector<FoundServer> found;
            // A ping for user 0, which restarts no clock.
            Buffer ping;
            MessageBuilder::FrameState state;
            bool restartPing = false;
            MessageBuilder::BuildServerMessage_BIN(state, 0, MessageBuilder::kServerCommandPing, &ping, restartPing);
            std::vector<uint32_t> answering = Platform::ProbeTCPServers(
                targets, static_cast<uint16_t>(port), ping.GetData(), ping.GetDataSize(),
                oTimeLimits.fLANConnectSeconds, oTimeLimits.fLANAnswerSeconds, &bStopRequested);
            for (uint32_t server : answering)
                found.push_back({server, static_cast<uint16_t>(port)});
            oResultLock.Lock();
            aFoundServers.insert(aFoundServers.end(), found.begin(), found.end());
            oResultLock.Unlock();
            if (StopRequested())
                break;
            searched = true;
        }
    }
    // A search stopped before any private interface was probed whole has not finished:
    // its status ends at 0, as it does when no interface was private.
    oResultLock.Lock();
    bSearchFinished = bSearchFinished || searched;
    bSearchEnded = true;
    oResultLock.Unlock();
}

} // namespace Quarrion::ClientCore
