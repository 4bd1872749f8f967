#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Quarrion::Platform
{

// The TCP sockets of the network code: IPv4 only, every connected socket
// non-blocking, so that no send or receive ever waits on a peer, and every wait
// bounded in time. Addresses are IPv4 numbers in host byte order (127.0.0.1 is
// 0x7F000001). A descriptor is a plain int, -1 for none. Failures report the system's
// error number; IsTryAgainError tells the "try again" case from a real failure.

constexpr int kNoSocket = -1;

// A new TCP socket (non-blocking, closed on exec); kNoSocket with error set on failure.
int CreateTCPSocket(int& error);
// Shuts both directions down and closes; kNoSocket does nothing.
void CloseSocket(int socket);
// Shuts both directions down and keeps the descriptor: the peer sees the end, and the
// socket reads as ended from then on. False when it could not (kNoSocket does nothing).
bool ShutdownSocket(int socket);

// Connects within timeoutSeconds, waiting in slices of at most 100 ms and giving up
// early once stop (when given) rises. True when connected; otherwise error holds the
// reason (ETIMEDOUT for the time limit, ECANCELED for the stop flag).
bool ConnectSocket(int socket, uint32_t address, uint16_t port, float timeoutSeconds,
                   const std::atomic<bool>* stop, int& error);

// SO_REUSEADDR and TCP_NODELAY set to 1; false with error on failure.
bool SetReuseAddress(int socket, int& error);
bool SetNoDelay(int socket, int& error);
// Asks for a receive buffer of bytes, only where the system lets a socket have one
// that large (net.core.rmem_max): a fixed size turns the kernel's own tuning off, so a
// smaller allowance leaves the socket as it is. True when the size was set.
bool RaiseReceiveBuffer(int socket, uint32_t bytes);
// Binds to every local address (INADDR_ANY) on the port; listens with the backlog.
bool BindAnyAddress(int socket, uint16_t port, int& error);
bool ListenSocket(int socket, int backlog, int& error);
// An accepted connection, non-blocking, or kNoSocket (nothing waiting included);
// peerAddress, when given, takes the peer's IPv4 address (0 for another family).
int AcceptSocket(int socket, int& error, uint32_t* peerAddress = nullptr);
// The local port a socket is bound to; 0 when it cannot be read.
uint16_t GetLocalPort(int socket);

// Sends up to size bytes (MSG_NOSIGNAL; an interrupted call is retried): the count
// sent, or -1 with error set.
int SendSocket(int socket, const void* data, uint32_t size, int& error);
// Receives up to size bytes: the count, 0 when the peer has closed its side, or -1
// with error set (try again when nothing waits).
int ReceiveSocket(int socket, void* data, uint32_t size, int& error);
// Looks whether the peer has closed its side without taking any byte: true once the
// connection has ended in order (nothing waits and the stream is at its end).
bool IsClosedByPeer(int socket);
// The bytes waiting to be read (FIONREAD); false when the socket cannot tell.
bool GetBytesWaiting(int socket, uint32_t& count);
// The bytes sent and not yet acknowledged by the peer (SIOCOUTQ): what of a request is
// still on its way; false when the socket cannot tell.
bool GetBytesUnacknowledged(int socket, uint32_t& count);
// The socket's pending error (SO_ERROR); the error of the query itself when it fails.
int GetPendingError(int socket);
// True when the peer reset the TCP connection (or it never was one): what was on its way
// was dropped, and the unacknowledged count with it. For a socket that is not TCP, true
// when an error is pending.
bool IsConnectionReset(int socket);
// True for the "try again" errors (EAGAIN, EWOULDBLOCK).
bool IsTryAgainError(int error);

// One entry of a wait over several sockets: what to wait for, and what happened.
struct SocketWaitEntry
{
    int iSocket = kNoSocket;
    // Wait for bytes to read (a reader that holds back while its receiver catches up
    // clears it), and for room to write; errors and a hang-up are always waited for.
    bool bWantRead = true;
    bool bWantWrite = false;
    bool bReadable = false;
    bool bWritable = false;
    bool bError = false;
};
// Waits at most timeoutMs for any of the sockets to become readable, or writable when
// asked (poll: no descriptor limit). The number of entries that became ready, 0 on time-out,
// -1 on failure; each entry's flags tell what it became.
int WaitSockets(SocketWaitEntry* entries, uint32_t count, int timeoutMs);

// A dotted IPv4 text ("127.0.0.1"); false for anything else.
bool ParseIPv4(const char* text, uint32_t& address);
// The dotted text of an address.
std::string FormatIPv4(uint32_t address);
// The first IPv4 address of a host: a dotted text is converted without any lookup,
// a name is resolved (getaddrinfo, IPv4 only, the resolver's own time limit).
bool ResolveIPv4(const char* host, uint32_t& address);
// Every IPv4 address a name resolves to, in the resolver's order.
bool ResolveIPv4All(const char* host, std::vector<uint32_t>& addresses);
// The machine's host name (at most 255 characters); false when it cannot be read.
bool GetHostName(std::string& name);
// The IPv4 addresses of the machine's interfaces that are up.
bool GetInterfaceAddresses(std::vector<uint32_t>& addresses);

// Probes the targets for servers on the port: starts a non-blocking connect to each,
// waits until every connect has settled (at most connectSeconds), sends the probe
// bytes to each connected one, then waits until every probed one has answered or
// failed (at most answerSeconds). Waits run in slices of at most 100 ms and end early
// once stop rises. The targets that answered with at least one byte, in target order.
std::vector<uint32_t> ProbeTCPServers(const std::vector<uint32_t>& targets, uint16_t port, const void* probe,
                                      uint32_t probeSize, float connectSeconds, float answerSeconds,
                                      const std::atomic<bool>* stop);

} // namespace Quarrion::Platform
