#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::ClientCore
{

class NetworkManager;

// The time limits of the network requests, in seconds, and the sizes an HTTP reply
// may reach. Engine code keeps these values; tests shorten them through the HTTP
// connection manager's one setter.
struct NetworkTimeLimits
{
    // No progress of a request whose reply header has not arrived (or that has one
    // with a length and is not finished).
    float fIdleSeconds = 20.0f;
    // A finished reply that its receiver has not taken yet.
    float fFinishedIdleSeconds = 2.0f;
    // A reply without Content-Length, after its last bytes.
    float fNoLengthIdleSeconds = 1.0f;
    // A connect, to the host or to the proxy, and the proxy's answer.
    float fConnectSeconds = 20.0f;
    // An HTTP reply's header must be complete this long after its request started,
    // however its bytes trickle in.
    float fHeaderSeconds = 60.0f;
    // An HTTP reply body that moves fewer than fMinBytesPerSecond over a span of
    // fRateSpanSeconds while its receiver keeps up has stalled and fails. Spans in
    // which the receiver holds the reply back do not count.
    float fMinBytesPerSecond = 1024.0f;
    float fRateSpanSeconds = 60.0f;
    // The largest HTTP reply body taken: a pack's sizes and offsets are 32-bit, so
    // nothing the player fetches can be larger. A longer Content-Length is refused at
    // the header, a longer body without one fails where it passes the limit.
    uint64_t iMaxReplyBytes = 0xFFFFFFFFu;
    // The most reply bytes a request holds that its receiver has not consumed: past
    // this the request stops reading its socket until the receiver takes them.
    uint32_t iMaxHeldBytes = 16u << 20;
    // ZQBIN: a connection with nothing received for this long is pinged.
    float fZQBINIdleSeconds = 20.0f;
    // ZQBIN: a failed connection is left alone this long before it is judged.
    float fFailurePauseSeconds = 5.0f;
    // ZQBIN: a client pings its server this often.
    float fPingSeconds = 20.0f;
    // ZQBIN: a host gives up a connection that has not said hello (nor, for a voice
    // connection, sent its voice) within this long.
    float fHelloSeconds = 10.0f;
    // The LAN search: its probes' connects, then their answers to the ping.
    float fLANConnectSeconds = 15.0f;
    float fLANAnswerSeconds = 30.0f;
};

// The TCP connection of a network request, shared by both request kinds: the host and
// port to reach, directly or through the SOCKS 4 proxy the network manager knows, the
// socket, and whether the request has failed or found its host unreachable. The
// dispatchers switch on the back end number (ZQBINConnectionManager::Protocol): 1 is
// TCP, 2 to 4 are empty back ends, any other number does nothing. Driven by one
// thread at a time; no operation locks anything, and none waits longer than the
// connect limit.
class NetworkRequest
{
public:
    explicit NetworkRequest(const char* hostName);
    virtual ~NetworkRequest();
    NetworkRequest(const NetworkRequest&) = delete;
    NetworkRequest& operator=(const NetworkRequest&) = delete;

    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    const EngineCore::String& GetHostName() const { return sHostName; }
    uint16_t GetHostPort() const { return iHostPort; }
    void SetProtocol(int32_t protocol) { iProtocol = protocol; }
    int32_t GetProtocol() const { return iProtocol; }
    void SetSocket(int socket) { iSocket = socket; }
    int GetSocket() const { return iSocket; }
    bool HasFailed() const { return bFailed; }
    bool IsUnreachable() const { return bUnreachable; }
    // The peer ended the connection in order (seen by a receive with nothing waiting).
    bool IsClosedByPeer() const { return bClosedByPeer; }
    // The limits of connects and of the proxy's answer; stop, when given, ends a wait
    // early once it rises (the owning manager is stopping).
    void SetTimeLimits(const NetworkTimeLimits& limits) { oTimeLimits = limits; }
    const NetworkTimeLimits& GetTimeLimits() const { return oTimeLimits; }
    void SetStopFlag(const std::atomic<bool>* stop) { pStopFlag = stop; }

    virtual bool Connected() const { return iSocket != -1; }

    bool Connect();
    bool Reconnect();
    bool CreateHost(uint16_t port);
    int32_t SendData(const EngineCore::Buffer& data);
    // Sends from offset on (a queue whose front was sent already); what SendData gives.
    // The empty back ends send nothing.
    int32_t SendDataFrom(const EngineCore::Buffer& data, uint32_t offset);
    // Reads what waits into the room after the data of into (growing it when full),
    // at most most bytes; a read that is not bounded doubles a buffer it fills.
    int32_t ReceiveData(EngineCore::Buffer* into, uint32_t most = kUnboundedRead);
    static constexpr uint32_t kUnboundedRead = UINT32_MAX;
    void Stop();
    void Disconnect();
    int32_t GetNetworkError() const;

    // The SOCKS 4 CONNECT request for host:port: with the address when the host
    // resolved here, else the 4A form carrying the name for the proxy to resolve.
    static void BuildProxyRequest(const EngineCore::String& host, uint16_t port, bool resolved, uint32_t address,
                                  EngineCore::Buffer& out);
    // The largest send of one call.
    static constexpr uint32_t kMaxSendSize = 16384;

    // The host and port to reach (clears unreachable); port 0 or an empty host makes
    // the request unreachable at its connect.
    void SetHost(const EngineCore::String& host, uint16_t port);

protected:
    // The receive buffer asked for this request's connections (0: the system's own
    // tuning); see Platform::RaiseReceiveBuffer.
    void SetReceiveBufferSize(uint32_t bytes) { iReceiveBufferSize = bytes; }
    void MarkUnreachable() { bUnreachable = true; }
    void MarkFailed() { bFailed = true; }
    // A connection made again starts without the failure of the old one.
    void ClearFailed() { bFailed = false; }

    bool TCP_Connect();
    bool TCP_Reconnect();
    bool TCP_CreateHost(uint16_t port);
    int32_t TCP_SendData(const EngineCore::Buffer& data);
    int32_t TCP_SendDataFrom(const EngineCore::Buffer& data, uint32_t offset);
    int32_t TCP_ReceiveData(EngineCore::Buffer* into, uint32_t most);
    void TCP_Stop();
    void TCP_Disconnect();

    bool BLT_Connect() { return false; }
    bool BLT_Reconnect() { return false; }
    bool BLT_CreateHost(uint16_t) { return false; }
    int32_t BLT_SendData(const EngineCore::Buffer&) { return 0; }
    int32_t BLT_ReceiveData(EngineCore::Buffer*) { return 0; }
    void BLT_Stop() {}
    void BLT_Disconnect() {}
    bool PSP_Connect() { return false; }
    bool PSP_Reconnect() { return false; }
    bool PSP_CreateHost(uint16_t) { return false; }
    int32_t PSP_SendData(const EngineCore::Buffer&) { return 0; }
    int32_t PSP_ReceiveData(EngineCore::Buffer*) { return 0; }
    void PSP_Stop() {}
    void PSP_Disconnect() {}
    bool WII_Connect() { return false; }
    bool WII_Reconnect() { return false; }
    bool WII_CreateHost(uint16_t) { return false; }
    int32_t WII_SendData(const EngineCore::Buffer&) { return 0; }
    int32_t WII_ReceiveData(EngineCore::Buffer*) { return 0; }
    void WII_Stop() {}
    void WII_Disconnect() {}

private:
    // The address and port to connect to: the host's, or the proxy's when
    // throughProxy is set and the network manager names one.
    bool InitAddress(uint32_t& address, uint16_t& port, bool throughProxy) const;
    // A new socket connected to the address within the connect limit; -1 on failure.
    int OpenConnection(uint32_t address, uint16_t port, bool noDelay) const;
    bool ConnectThroughProxy();
    bool ConnectToProxy();
    // Waits for the proxy's answer within the connect limit; false on time-out or error.
    bool ReadProxyReply(EngineCore::Buffer& reply);
    void CloseSocket();
    void StoreProxyDenied();

    NetworkManager* pNetworkManager = nullptr;
    EngineCore::String sHostName;
    uint16_t iHostPort = 65535;
    int32_t iProtocol = 1;
    uint32_t iReceiveBufferSize = 0;
    // Atomic: a connection manager's worker asks Connected() outside the socket lock
    // while the main thread may close the socket under it; every call on the socket
    // itself re-reads it under that lock.
    std::atomic<int> iSocket{-1};
    // Written by the thread that drives the request, read by the main thread too.
    std::atomic<bool> bFailed{false};
    std::atomic<bool> bUnreachable{false};
    std::atomic<bool> bClosedByPeer{false};
    NetworkTimeLimits oTimeLimits;
    const std::atomic<bool>* pStopFlag = nullptr;
};

} // namespace Quarrion::ClientCore
