/*
 * Wraps the Linux calls for IPv4 TCP sockets, name lookup and network interfaces. Addresses and
 * ports are passed in host byte order and swapped only at the system call. A client creates,
 * connects, then sends and receives; a server creates, binds, listens and accepts. Created and
 * accepted sockets are non-blocking, so waiting is done with poll, in ConnectSocket, WaitSockets
 * and WaitProbes. An error parameter has meaning only after a call has failed.
 */
#include "Platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <limits>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quarrion::Platform
{

namespace
{
// Longest single poll in ConnectSocket, and so roughly the longest delay before a stop request is
// noticed.
constexpr int kWaitSliceMs = 100;

sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in out;
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address);
    return out;
}

bool SetFlag(int socket, int level, int option, int& error)
{
    int one = 1;
    if (setsockopt(socket, level, option, &one, sizeof(one)) == 0)
        return true;
    error = errno;
    return false;
}
}

int CreateTCPSocket(int& error)
{
    // Both flags are set in the creating call, so no program spawned by another thread can inherit
    // the descriptor in between. ConnectSocket needs the non-blocking mode to keep its time limit.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
    {
        error = errno;
        return kNoSocket;
    }
    return fd;
}

void CloseSocket(int socket)
{
    if (socket == kNoSocket)
        return;
    // Ends the connection itself, even if another descriptor still refers to it; close alone only
    // gives up this descriptor.
    ShutdownSocket(socket);
    close(socket);
}

bool ShutdownSocket(int socket)
{
    return socket != kNoSocket && shutdown(socket, SHUT_RDWR) == 0;
}

bool ConnectSocket(int socket, uint32_t address, uint16_t port, float timeoutSeconds, const std::atomic<bool>* stop,
                   int& error)
{
    sockaddr_in target = MakeAddress(address, port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
        return true;
    // Neither error ends the attempt: the connection goes on being set up in the background, and
    // the loop below waits for its outcome.
    if (errno != EINPROGRESS && errno != EINTR)
    {
        error = errno;
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // A zero or negative timeout puts the deadline at the present, so an attempt not completed at
    // once fails on the first pass. With 0.25 s the loop polls for about 100, 100 and 50 ms.
    const auto deadline =
        Clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds > 0 ? timeoutSeconds * 1e6 : 0));
    for (;;)
    {
        // Tested before the time limit, so a stop request is reported as ECANCELED even when the
        // deadline has passed too.
        if (stop && stop->load(std::memory_order_acquire))
        {
            error = ECANCELED;
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            error = ETIMEDOUT;
            return false;
        }
        pollfd entry{socket, POLLOUT, 0};
        int ready = poll(&entry, 1, static_cast<int>(left < kWaitSliceMs ? left : kWaitSliceMs));
        if (ready < 0 && errno != EINTR)
        {
            error = errno;
            return false;
        }
        if (ready > 0)
        {
            // Writable only means that the attempt has ended; the socket's pending error tells
            // whether it succeeded.
            error = GetPendingError(socket);
            return error == 0;
        }
    }
}

bool SetReuseAddress(int socket, int& error)
{
    return SetFlag(socket, SOL_SOCKET, SO_REUSEADDR, error);
}

bool SetNoDelay(int socket, int& error)
{
    return SetFlag(socket, IPPROTO_TCP, TCP_NODELAY, error);
}

bool RaiseReceiveBuffer(int socket, uint32_t bytes)
{
    // The system's allowance is read once: it changes only by an administrator's hand.
    static const long allowance = [] {
        long value = 0;
        if (FILE* file = std::fopen("/proc/sys/net/core/rmem_max", "r"))
        {
            if (std::fscanf(file, "%ld", &value) != 1)
                value = 0;
            std::fclose(file);
        }
        return value;
    }();
    // The kernel cuts a larger request down to the allowance without an error, so the size is
    // compared first. An unreadable allowance counts as 0 and refuses any size above 0.
    if (bytes > static_cast<uint32_t>(std::numeric_limits<int>::max()) || allowance < static_cast<long>(bytes))
        return false;
    const int size = static_cast<int>(bytes);
    return setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0;
}

bool BindAnyAddress(int socket, uint16_t port, int& error)
{
    // Port 0 lets the system pick a free one, which GetLocalPort can then read.
    sockaddr_in local = MakeAddress(INADDR_ANY, port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0)
        return true;
    error = errno;
    return false;
}

bool ListenSocket(int socket, int backlog, int& error)
{
    if (listen(socket, backlog) == 0)
        return true;
    error = errno;
    return false;
}

int AcceptSocket(int socket, int& error, uint32_t* peerAddress)
{
    sockaddr_in peer;
    socklen_t size = sizeof(peer);
    std::memset(&peer, 0, sizeof(peer));
    // On Linux an accepted socket does not inherit these flags from the listening one, so they are
    // asked for again.
    int fd = accept4(socket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return kNoSocket;
    }
    if (peerAddress)
        *peerAddress = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
    return fd;
}

uint16_t GetLocalPort(int socket)
{
    sockaddr_in local;
    socklen_t size = sizeof(local);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
        return 0;
    return ntohs(local.sin_port);
}

int SendSocket(int socket, const void* data, uint32_t size, int& error)
{
    for (;;)
    {
        // MSG_NOSIGNAL makes a closed connection an EPIPE error instead of a signal. Fewer bytes
        // than size may be taken, so the caller must send the rest; a full buffer gives -1 with an
        // error that IsTryAgainError recognises.
        ssize_t sent = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EINTR)
        {
            error = errno;
            return -1;
        }
    }
}

int ReceiveSocket(int socket, void* data, uint32_t size, int& error)
{
    for (;;)
    {
        // For a non-zero size, 0 means that the peer has finished sending; no data yet is -1 with
        // a try-again error.
        ssize_t received = recv(socket, data, size, MSG_DONTWAIT);
        if (received >= 0)
            return static_cast<int>(received);
        if (errno != EINTR)
        {
            error = errno;
            return -1;
        }
    }
}

bool IsClosedByPeer(int socket)
{
    char probe = 0;
    for (;;)
    {
        // Peeking leaves the byte for the next ReceiveSocket. Data still unread hides the peer's
        // close until it has been read, and nothing to read yet is an error here, so it gives
        // false.
        ssize_t received = recv(socket, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
        if (received >= 0)
            return received == 0;
        if (errno != EINTR)
            return false;
    }
}

bool GetBytesWaiting(int socket, uint32_t& count)
{
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0 || waiting < 0)
        return false;
    count = static_cast<uint32_t>(waiting);
    return true;
}

bool GetBytesUnacknowledged(int socket, uint32_t& count)
{
    int queued = 0;
    // For TCP this counts the bytes the peer has not acknowledged, including those not yet sent.
    // The count is left alone on failure.
    if (ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        return false;
    count = static_cast<uint32_t>(queued);
    return true;
}

int GetPendingError(int socket)
{
    int pending = 0;
    socklen_t size = sizeof(pending);
    // Reading SO_ERROR also clears it, so a second call no longer sees the same error. If the
    // query itself fails, its own errno is the result.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return errno;
    return pending;
}

bool IsConnectionReset(int socket)
{
    tcp_info info{};
    socklen_t size = sizeof(info);
    // The connection state is read first because this leaves the pending error in place, whereas
    // the fallback consumes it. A socket that was never connected is in TCP_CLOSE as well.
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
        return info.tcpi_state == TCP_CLOSE;
    return GetPendingError(socket) != 0;
}

bool IsTryAgainError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

int WaitSockets(SocketWaitEntry* entries, uint32_t count, int timeoutMs)
{
    std::vector<pollfd> set(count);
    for (uint32_t i = 0; i < count; ++i)
        set[i] = pollfd{entries[i].iSocket,
                        static_cast<short>((entries[i].bWantRead ? POLLIN : 0) | (entries[i].bWantWrite ? POLLOUT : 0)), 0};
    int ready = poll(set.data(), count, timeoutMs);
    // A signal during the wait counts as no socket ready, and the entries keep the flags they had.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A hang-up counts as readable so that the caller goes on to receive and finds the end of
        // the data.
        entries[i].bReadable = (set[i].revents & (POLLIN | POLLHUP)) != 0;
        entries[i].bWritable = (set[i].revents & POLLOUT) != 0;
        entries[i].bError = (set[i].revents & (POLLERR | POLLNVAL)) != 0;
    }
    return ready;
}

bool ParseIPv4(const char* text, uint32_t& address)
{
    in_addr parsed;
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

std::string FormatIPv4(uint32_t address)
{
    in_addr value;
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof(text));
    return text;
}

bool ResolveIPv4All(const char* host, std::vector<uint32_t>& addresses)
{
    addresses.clear();
    if (!host || !*host)
        return false;
    uint32_t dotted = 0;
    // A dotted address is answered here without asking the resolver.
    if (ParseIPv4(host, dotted))
    {
        addresses.push_back(dotted);
        return true;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0)
        return false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET && entry->ai_addr)
            addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(found);
    return !addresses.empty();
}

bool ResolveIPv4(const char* host, uint32_t& address)
{
    std::vector<uint32_t> addresses;
    if (!ResolveIPv4All(host, addresses))
        return false;
    address = addresses.front();
    return true;
}

bool GetHostName(std::string& name)
{
    char buffer[256] = {};
    // The last byte is held back and stays zero, so the text is terminated even if the call fills
    // the rest.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
        return false;
    name = buffer;
    return !name.empty();
}

bool GetInterfaceAddresses(std::vector<uint32_t>& addresses)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // Interfaces may come without an address, hence the null test. Loopback is not filtered out,
    // and an empty list still counts as success.
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
            addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
    return true;
}

namespace
{
// Waits in slices of at most 100 ms until no probe is pending or the limit passes;
// settle is told each ready probe and answers whether it stays pending.
template <typename Settle>
void WaitProbes(std::vector<int>& sockets, std::vector<bool>& pending, short events, float limitSeconds,
                const std::atomic<bool>* stop, Settle settle)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<float>(limitSeconds);
    for (;;)
    {
        // Rebuilt on each pass from the probes still pending; index leads back to the probe. With
        // probes 0 and 2 pending, set has two entries and index is {0, 2}.
        std::vector<pollfd> set;
        std::vector<size_t> index;
        for (size_t i = 0; i < sockets.size(); ++i)
            if (pending[i])
            {
                set.push_back(pollfd{sockets[i], events, 0});
                index.push_back(i);
            }
        if (set.empty() || (stop && stop->load(std::memory_order_acquire)))
            return;
        auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // The extra millisecond makes up for the rounding down: with 0.4 ms left, left is 0 and
        // the poll waits 1 ms instead of spinning.
        int slice = static_cast<int>(left < 100 ? left + 1 : 100);
        int ready = poll(set.data(), set.size(), slice);
        if (ready < 0 && errno != EINTR)
            return;
        for (size_t k = 0; k < set.size() && ready > 0; ++k)
            if (set[k].revents)
                pending[index[k]] = settle(index[k], set[k].revents);
    }
}
}

// Connects to all targets at once, sends each the probe and returns those that replied, in the
// order of targets. The vectors share the index of targets. The waits are bounded by
// connectSeconds plus answerSeconds, whatever the number of targets.
std::vector<uint32_t> ProbeTCPServers(const std::vector<uint32_t>& targets, uint16_t port, const void* probe,
                                      uint32_t probeSize, float connectSeconds, float answerSeconds,
                                      const std::atomic<bool>* stop)
{
    std::vector<int> sockets(targets.size(), kNoSocket);
    std::vector<bool> pending(targets.size(), false);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        int error = 0;
        int fd = CreateTCPSocket(error);
        if (fd == kNoSocket)
            continue;
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(targets[i]);
        // A connection made at once is kept as pending too: its socket is already writable, so the
        // first poll settles it.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
        {
            close(fd);
            continue;
        }
        sockets[i] = fd;
        pending[i] = true;
    }
    // Every probe settles: connected (and sent the probe) or failed.
    std::vector<bool> sent(targets.size(), false);
    WaitProbes(sockets, pending, POLLOUT, connectSeconds, stop, [&](size_t i, short revents) {
        if ((revents & POLLOUT) && GetPendingError(sockets[i]) == 0)
        {
            int error = 0;
            // A probe taken only in part counts as failed: 6 bytes sent of 10 leaves the target
            // out.
            sent[i] = SendSocket(sockets[i], probe, probeSize, error) == static_cast<int>(probeSize);
        }
        return false;
    });
    // Every probe sent to settles: answered or failed.
    std::vector<bool> answered(targets.size(), false);
    // Drops the targets that failed or were still connecting at the limit; their sockets stay open
    // until the final loop.
    pending = sent;
    WaitProbes(sockets, pending, POLLIN, answerSeconds, stop, [&](size_t i, short revents) {
        uint32_t waiting = 0;
        // POLLIN is also raised when the peer closes, so bytes must really be waiting for the
        // target to count as answered.
        answered[i] = (revents & POLLIN) && GetBytesWaiting(sockets[i], waiting) && waiting > 0;
        return false;
    });
    std::vector<uint32_t> servers;
    // Reached after a stop request as well, so every open socket is closed and the answers
    // gathered so far are returned.
    for (size_t i = 0; i < targets.size(); ++i)
    {
        if (answered[i])
            servers.push_back(targets[i]);
        if (sockets[i] != kNoSocket)
            close(sockets[i]);
    }
    return servers;
}

} // namespace Quarrion::Platform
