#include "Platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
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
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

bool ConnectSocket(int socket, uint32_t address, uint16_t port, float timeoutSeconds, const std::atomic<bool>* stop,
                   int& error)
{
    sockaddr_in target = MakeAddress(address, port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
    {
        error = errno;
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds > 0 ? timeoutSeconds * 1e6 : 0));
    for (;;)
    {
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

bool BindAnyAddress(int socket, uint16_t port, int& error)
{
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

int AcceptSocket(int socket, int& error)
{
    int fd = accept4(socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return kNoSocket;
    }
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

int GetPendingError(int socket)
{
    int pending = 0;
    socklen_t size = sizeof(pending);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return errno;
    return pending;
}

bool IsTryAgainError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

int WaitSockets(SocketWaitEntry* entries, uint32_t count, int timeoutMs)
{
    std::vector<pollfd> set(count);
    for (uint32_t i = 0; i < count; ++i)
        set[i] = pollfd{entries[i].iSocket, static_cast<short>(POLLIN | (entries[i].bWantWrite ? POLLOUT : 0)), 0};
    int ready = poll(set.data(), count, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    for (uint32_t i = 0; i < count; ++i)
    {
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
    if (ParseIPv4(host, dotted))
    {
        addresses.push_back(dotted);
        return true;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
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
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
            addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
    return true;
}

} // namespace Quarrion::Platform
