/*
 * Runs one network connection at a time, held as a single socket, where -1 means none. The public
 * calls pick an implementation by the protocol number, and the TCP one is written out here.
 * Connecting tries the host directly first, then through the SOCKS proxy known to the network
 * manager, where a handshake must be granted before the socket carries the caller's data. Sending
 * and receiving make one socket call at most and return, so callers repeat them and read the
 * failed and closed-by-peer flags to tell a pause from an end. A listener uses the same socket
 * slot, so creating one closes the connection held before.
 */
#include "ClientCore/Network/NetworkRequest.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "Platform/Sockets.h"

#include <chrono>
#include <thread>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::String;

namespace
{
constexpr uint8_t kSocksVersion = 4;
constexpr uint8_t kSocksConnect = 1;
// The one status ConnectToProxy accepts; any other value counts as a denial.
constexpr uint8_t kSocksGranted = 90;
// The 4A form's address: 0.0.0.x with x not 0 tells the proxy that a name follows.
constexpr uint32_t kSocks4AAddress = 1;
// The answer: a zero byte, the status, a port and an address.
constexpr uint32_t kProxyReplySize = 8;
// The longest wait for the answer between checks of the time limit and the stop flag.
constexpr int kProxyWaitMs = 10;
constexpr int kListenBacklog = 1024;
}

NetworkRequest::NetworkRequest(const char* hostName) : sHostName(hostName)
{
}

NetworkRequest::~NetworkRequest()
{
    // Closes the socket whatever the protocol number is, without going through Disconnect.
    CloseSocket();
}

void NetworkRequest::SetHost(const String& host, uint16_t port)
{
    // An open socket is left as it is: the new target counts from the next connect. The
    // unreachable mark belonged to the old target, so it is dropped.
    sHostName = host;
    iHostPort = port;
    bUnreachable = false;
}

// Dispatchers --------------------------------------------------------------------

bool NetworkRequest::Connect()
{
    // The same numbering serves every dispatcher below: 1 is TCP, 2 BLT, 3 PSP, 4 WII. An unknown
    // number does nothing and gives false or 0, so a new protocol needs a case in each switch.
    switch (iProtocol)
    {
    case 1:
        return TCP_Connect();
    case 2:
        return BLT_Connect();
    case 3:
        return PSP_Connect();
    case 4:
        return WII_Connect();
    default:
        return false;
    }
}

bool NetworkRequest::Reconnect()
{
    switch (iProtocol)
    {
    case 1:
        return TCP_Reconnect();
    case 2:
        return BLT_Reconnect();
    case 3:
        return PSP_Reconnect();
    case 4:
        return WII_Reconnect();
    default:
        return false;
    }
}

bool NetworkRequest::CreateHost(uint16_t port)
{
    switch (iProtocol)
    {
    case 1:
        return TCP_CreateHost(port);
    case 2:
        return BLT_CreateHost(port);
    case 3:
        return PSP_CreateHost(port);
    case 4:
        return WII_CreateHost(port);
    default:
        return false;
    }
}

int32_t NetworkRequest::SendData(const Buffer& data)
{
    switch (iProtocol)
    {
    case 1:
        return TCP_SendData(data);
    case 2:
        return BLT_SendData(data);
    case 3:
        return PSP_SendData(data);
    case 4:
        return WII_SendData(data);
    default:
        return 0;
    }
}

int32_t NetworkRequest::SendDataFrom(const Buffer& data, uint32_t offset)
{
    // Sending from an offset exists for TCP only; another protocol gives 0, as if nothing had been
    // sent.
    return iProtocol == 1 ? TCP_SendDataFrom(data, offset) : 0;
}

int32_t NetworkRequest::ReceiveData(Buffer* into, uint32_t most)
{
    // The limit on the bytes to read reaches TCP only; the other protocols take no limit.
    switch (iProtocol)
    {
    case 1:
        return TCP_ReceiveData(into, most);
    case 2:
        return BLT_ReceiveData(into);
    case 3:
        return PSP_ReceiveData(into);
    case 4:
        return WII_ReceiveData(into);
    default:
        return 0;
    }
}

void NetworkRequest::Stop()
{
    switch (iProtocol)
    {
    case 1:
        TCP_Stop();
        break;
    case 2:
        BLT_Stop();
        break;
    case 3:
        PSP_Stop();
        break;
    case 4:
        WII_Stop();
        break;
    default:
        break;
    }
}

void NetworkRequest::Disconnect()
{
    switch (iProtocol)
    {
    case 1:
        TCP_Disconnect();
        break;
    case 2:
        BLT_Disconnect();
        break;
    case 3:
        PSP_Disconnect();
        break;
    case 4:
        WII_Disconnect();
        break;
    default:
        break;
    }
}

int32_t NetworkRequest::GetNetworkError() const
{
    // 0 also stands for "no socket" and for the other protocols, so it does not prove that a
    // connection exists.
    return iProtocol == 1 && iSocket != -1 ? Platform::GetPendingError(iSocket) : 0;
}

// TCP ----------------------------------------------------------------------------

bool NetworkRequest::InitAddress(uint32_t& address, uint16_t& port, bool throughProxy) const
{
    // Resolves the address to dial: the proxy's when asked for and set, else the host's own. The
    // target must be valid even for the proxy, since the handshake names it later.
    if (sHostName.IsEmpty() || iHostPort == 0)
        return false;
    String host;
    port = iHostPort;
    if (throughProxy && pNetworkManager)
    {
        host = pNetworkManager->GetProxyHost();
        port = static_cast<uint16_t>(pNetworkManager->GetProxyPort());
    }
    // Reached with an empty name when the proxy is not wanted, there is no manager, or its proxy
    // host is empty; the port is set again because the proxy branch may have replaced it.
    if (host.IsEmpty())
    {
        host = sHostName;
        port = iHostPort;
    }
    return Platform::ResolveIPv4(host.GetBuffer(), address);
}

int NetworkRequest::OpenConnection(uint32_t address, uint16_t port, bool noDelay) const
{
    // Gives a connected socket that the caller must store and close, or -1 with nothing left open.
    // The wait ends at the connect time limit or when the stop flag is raised.
    int error = 0;
    int socket = Platform::CreateTCPSocket(error);
    if (socket == Platform::kNoSocket)
        return -1;
    if (noDelay)
        Platform::SetNoDelay(socket, error);
    // Done before the connect because TCP agrees on its window scale during the handshake, so a
    // larger buffer set later may not be used in full.
    if (iReceiveBufferSize != 0)
        Platform::RaiseReceiveBuffer(socket, iReceiveBufferSize);
    if (!Platform::ConnectSocket(socket, address, port, oTimeLimits.fConnectSeconds, pStopFlag, error))
    {
        Platform::CloseSocket(socket);
        return -1;
    }
    return socket;
}

void NetworkRequest::CloseSocket()
{
    // The exchange takes the socket and leaves -1 in one step, so a second call, even from another
    // thread, finds nothing and the same descriptor is not closed twice.
    const int socket = iSocket.exchange(-1);
    if (socket != -1)
        Platform::CloseSocket(socket);
}

bool NetworkRequest::TCP_Connect()
{
    // Without a host or port no attempt can succeed, so the request is marked unreachable without
    // asking the host to wake the connection.
    if (sHostName.IsEmpty() || iHostPort == 0)
    {
        bUnreachable = true;
        return false;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    CloseSocket();
    if (InitAddress(address, port, false))
        iSocket = OpenConnection(address, port, false);
    // The proxy is tried only after the direct way failed, be it in resolving the name or in
    // connecting.
    if (iSocket != -1 || ConnectThroughProxy())
    {
        bUnreachable = false;
        bClosedByPeer = false;
        return true;
    }
    iSocket = -1;
    // The attempt has failed either way. If the host says it can bring the network up, the target
    // is not marked unreachable, which leaves room for a later try.
    bUnreachable = !(pNetworkManager && pNetworkManager->WakeUpConnection());
    return false;
}

bool NetworkRequest::ConnectThroughProxy()
{
    if (!pNetworkManager || pNetworkManager->GetProxyHost().IsEmpty())
        return false;
    uint32_t address = 0;
    uint16_t port = 0;
    if (!InitAddress(address, port, true))
        return false;
    iSocket = OpenConnection(address, port, true);
    if (iSocket != -1 && ConnectToProxy())
        return true;
    // ConnectToProxy leaves its socket open when it fails, so it is closed here; otherwise a
    // connection without a granted tunnel would pass for a usable one.
    CloseSocket();
    return false;
}

void NetworkRequest::BuildProxyRequest(const String& host, uint16_t port, bool resolved, uint32_t address,
                                       Buffer& out)
{
    uint32_t target = resolved ? address : kSocks4AAddress;
    const uint8_t bytes[9] = {kSocksVersion,
                              kSocksConnect,
                              static_cast<uint8_t>(port >> 8),
                              static_cast<uint8_t>(port & 0xFF),
                              static_cast<uint8_t>(target >> 24),
                              static_cast<uint8_t>(target >> 16),
                              static_cast<uint8_t>(target >> 8),
                              static_cast<uint8_t>(target & 0xFF),
                              0};
    out.SetDataSize(0);
    out.AddData(sizeof(bytes), bytes);
    if (!resolved)
        out.AddData(host.GetLength() + 1, host.GetBuffer());
}

bool NetworkRequest::ConnectToProxy()
{
    uint32_t address = 0;
    // A name this machine cannot resolve is no failure here: the proxy is asked to resolve it
    // through the 4A form.
    bool resolved = Platform::ResolveIPv4(sHostName.GetBuffer(), address);
    Buffer request;
    BuildProxyRequest(sHostName, iHostPort, resolved, address, request);

    // A send that must be tried again reconnects to the proxy, at most twice.
    static constexpr std::chrono::microseconds kRetryPauses[] = {std::chrono::microseconds(0),
                                                                 std::chrono::microseconds(10000)};
    for (uint32_t attempt = 0;; ++attempt)
    {
        int error = 0;
        int sent = Platform::SendSocket(iSocket, request.GetData(), request.GetDataSize(), error);
        if (sent == static_cast<int>(request.GetDataSize()))
            break;
        // Only a try-again error leads to another round; a partial send ends the handshake.
        // Attempts 0 and 1 pause 0 and 10 ms, attempt 2 gives up, so there are three sends at most
        // and the index stays inside kRetryPauses.
        if (sent != -1 || !Platform::IsTryAgainError(error) || attempt >= 2)
            return false;
        std::this_thread::sleep_for(kRetryPauses[attempt]);
        CloseSocket();
        uint32_t proxyAddress = 0;
        uint16_t proxyPort = 0;
        if (!InitAddress(proxyAddress, proxyPort, true))
            return false;
        iSocket = OpenConnection(proxyAddress, proxyPort, true);
        if (iSocket == -1)
            return false;
    }

    Buffer reply;
    // Byte 1 holds the status; it may be read because a successful ReadProxyReply always leaves
    // eight bytes. A reply that never came is reported as a denial too.
    if (ReadProxyReply(reply) && reply.GetData()[1] == kSocksGranted)
        return true;
    StoreProxyDenied();
    return false;
}

bool NetworkRequest::ReadProxyReply(Buffer& reply)
{
    // A SOCKS 4 answer is exactly kProxyReplySize bytes; the tunnel's own bytes follow
    // it only once the request has been sent, so nothing past them is read here, and a
    // proxy that floods the connection costs no memory.
    uint8_t answer[kProxyReplySize];
    // Counts the bytes gathered so far, as the answer may come in pieces: after 3 bytes the next
    // receive asks for 5.
    uint32_t have = 0;
    EngineCore::Timer waited;
    while (have < kProxyReplySize)
    {
        // Checked on every round, so a raised stop flag or a passed time limit is noticed after
        // about one 10 ms wait.
        if (pStopFlag && pStopFlag->load(std::memory_order_acquire))
            return false;
        waited.Update();
        if (waited.GetElapsed() > oTimeLimits.fConnectSeconds)
            return false;
        Platform::SocketWaitEntry entry;
        entry.iSocket = iSocket;
        if (Platform::WaitSockets(&entry, 1, kProxyWaitMs) <= 0 || !entry.bReadable)
        {
            if (entry.bError)
                return false;
            continue;
        }
        int error = 0;
        int received = Platform::ReceiveSocket(iSocket, answer + have, kProxyReplySize - have, error);
        if (received == 0 || (received < 0 && !Platform::IsTryAgainError(error)))
            return false;
        if (received > 0)
            have += static_cast<uint32_t>(received);
    }
    reply.SetDataSize(0);
    return reply.AddData(kProxyReplySize, answer);
}

void NetworkRequest::StoreProxyDenied()
{
    // Connection threads only store the text; the manager's RunOneFrame reports it on the main
    // thread.
    if (pNetworkManager)
        pNetworkManager->SetLastNetworkError(String("Proxy NetworkRequest Denied"));
}

bool NetworkRequest::TCP_CreateHost(uint16_t port)
{
    iHostPort = port;
    if (port == 0)
    {
        Log::Warning(kLogCategoryNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    // The old socket goes first, since it might still hold the very port to be bound.
    CloseSocket();
    int error = 0;
    int socket = Platform::CreateTCPSocket(error);
    if (socket == Platform::kNoSocket)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot create listener (error code : %d).", error);
        return false;
    }
    // The chain stops at the first step that fails, so the error code logged belongs to the
    // message chosen.
    const char* failure = nullptr;
    if (!Platform::SetReuseAddress(socket, error))
        failure = "Cannot setup listener (error code : %d).";
    else if (!Platform::BindAnyAddress(socket, port, error))
        failure = "Cannot bind listener (error code : %d).";
    else if (!Platform::ListenSocket(socket, kListenBacklog, error))
        failure = "Cannot create listener (error code : %d).";
    if (failure)
    {
        Log::WarningF(kLogCategoryNetwork, failure, error);
        Platform::CloseSocket(socket);
        return false;
    }
    // Stored only once it listens, so a failed setup leaves -1. The host name then becomes this
    // machine's own address in place of any earlier target.
    iSocket = socket;
    sHostName = NetworkManager::GetCurrentIP();
    Log::MessageF(kLogCategoryNetwork, "Server created on port %d.", static_cast<int>(iHostPort));
    return true;
}

int32_t NetworkRequest::TCP_SendData(const Buffer& data)
{
    return TCP_SendDataFrom(data, 0);
}

int32_t NetworkRequest::TCP_SendDataFrom(const Buffer& data, uint32_t offset)
{
    // Nothing left to send is no error, even without a socket.
    if (offset >= data.GetDataSize())
        return 0;
    if (iSocket == -1)
    {
        bFailed = true;
        return -1;
    }
    // Sends one piece of at most kMaxSendSize and returns the count taken, which may be smaller;
    // the caller adds it to the offset for the next call. A return of -1 is final only when
    // bFailed is set, otherwise the same offset can be tried again.
    const uint32_t left = data.GetDataSize() - offset;
    uint32_t size = left < kMaxSendSize ? left : kMaxSendSize;
    int error = 0;
    int sent = Platform::SendSocket(iSocket, data.GetData() + offset, size, error);
    if (sent == -1 && !Platform::IsTryAgainError(error))
        bFailed = true;
    return sent;
}

int32_t NetworkRequest::TCP_ReceiveData(Buffer* into, uint32_t most)
{
    // Appends what has arrived to the buffer. A count above 0 is new data, 0 means none was added
    // (bClosedByPeer tells whether the peer has ended), and -1 is an error that is final only with
    // bFailed set.
    if (iSocket == -1 || !into)
    {
        bFailed = true;
        return -1;
    }
    uint32_t waiting = 0;
    if (!Platform::GetBytesWaiting(iSocket, waiting))
    {
        bFailed = true;
        return -1;
    }
    if (waiting == 0)
    {
        // Nothing waits: either nothing has come yet, or the peer has ended the
        // connection, which only a receive tells.
        if (Platform::IsClosedByPeer(iSocket))
            bClosedByPeer = true;
        return 0;
    }
    // A full buffer doubles, and one without capacity starts at 4096 bytes; if it cannot grow, the
    // data stays in the socket for a later call.
    if (into->GetCapacity() == into->GetDataSize() && !into->Reserve(into->GetCapacity() ? into->GetCapacity() * 2 : 4096))
        return 0;
    uint32_t start = into->GetDataSize();
    // With a capacity of 4096 and 3000 bytes held there is room for 1096; a limit of 500 lowers
    // that to 500.
    uint32_t room = into->GetCapacity() - start;
    if (room > most)
        room = most;
    if (room == 0 || !into->SetDataSize(start + room))
        return 0;
    int error = 0;
    int received = Platform::ReceiveSocket(iSocket, into->GetData() + start, room, error);
    if (received <= 0)
    {
        // The size was raised to cover the receive, so it is put back, or the caller would take
        // unfilled bytes for data.
        into->SetDataSize(start);
        if (received == 0)
            bClosedByPeer = true;
        else if (!Platform::IsTryAgainError(error))
            bFailed = true;
        return received == 0 ? 0 : -1;
    }
    into->SetDataSize(start + static_cast<uint32_t>(received));
    // An unbounded reader that filled the buffer probably has more waiting, so space is made
    // ahead. The half-capacity bound keeps the doubling under kMaxCapacity.
    if (most == kUnboundedRead && into->GetDataSize() == into->GetCapacity() &&
        into->GetCapacity() < EngineCore::Buffer::kMaxCapacity / 2)
        into->Reserve(into->GetCapacity() * 2);
    return received;
}

void NetworkRequest::TCP_Stop()
{
    if (Connected())
        CloseSocket();
}

void NetworkRequest::TCP_Disconnect()
{
    if (Connected())
        CloseSocket();
}

bool NetworkRequest::TCP_Reconnect()
{
    // Host and port outlive the disconnect, so the same target is dialled again, with the direct
    // way tried first.
    TCP_Disconnect();
    return TCP_Connect();
}

} // namespace Quarrion::ClientCore
