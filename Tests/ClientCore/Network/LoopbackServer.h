#pragma once

#include "Platform/Sockets.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace Quarrion::ClientCore::Tests
{

// A plain HTTP/1.0 server thread on 127.0.0.1: every connection's request is read to
// its empty line, then answered with a 200 reply of bodySize bytes with its
// Content-Length, and closed. Served by the platform's own sockets, one connection at
// a time. A lingering server shuts down its sending side after the reply and reads
// the request's body (its Content-Length) before it closes, as a server does that
// answers an upload before reading it.
class LoopbackServer
{
public:
    explicit LoopbackServer(uint32_t bodySize, bool lingering = false) : iBodySize(bodySize), bLingering(lingering)
    {
        int error = 0;
        iListener = Platform::CreateTCPSocket(error);
        if (iListener == Platform::kNoSocket || !Platform::SetReuseAddress(iListener, error) ||
            !Platform::BindAnyAddress(iListener, 0, error) || !Platform::ListenSocket(iListener, 16, error))
            return;
        iPort = Platform::GetLocalPort(iListener);
        oThread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        bStop.store(true);
        if (oThread.joinable())
            oThread.join();
        Platform::CloseSocket(iListener);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return iPort; }
    std::string URL(const char* path) const { return "http://127.0.0.1:" + std::to_string(iPort) + path; }
    uint32_t Served() const { return iServed.load(); }
    // The body bytes a lingering server read of its last request.
    uint64_t BodyRead() const { return iBodyRead.load(); }

private:
    // Waits for the socket; false once the server stops.
    bool WaitFor(int socket, bool write)
    {
        while (!bStop.load())
        {
            Platform::SocketWaitEntry entry;
            entry.iSocket = socket;
            entry.bWantWrite = write;
            if (Platform::WaitSockets(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void Serve()
    {
        std::string body(iBodySize, 'x');
        for (uint32_t i = 0; i < iBodySize; ++i)
            body[i] = static_cast<char>('a' + i % 26);
        std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(iBodySize) + "\r\n\r\n" + body;
        while (WaitFor(iListener, false))
        {
            int error = 0;
            int connection = Platform::AcceptSocket(iListener, error);
            if (connection == Platform::kNoSocket)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && WaitFor(connection, false))
            {
                int count = Platform::ReceiveSocket(connection, buffer, sizeof(buffer), error);
                if (count <= 0 && !(count < 0 && Platform::IsTryAgainError(error)))
                    break;
                if (count > 0)
                    request.append(buffer, static_cast<size_t>(count));
            }
            size_t sent = 0;
            while (sent < reply.size() && WaitFor(connection, true))
            {
                int count = Platform::SendSocket(connection, reply.data() + sent,
                                                 static_cast<uint32_t>(reply.size() - sent), error);
                if (count < 0 && !Platform::IsTryAgainError(error))
                    break;
                if (count > 0)
                    sent += static_cast<size_t>(count);
            }
            if (bLingering)
                Linger(connection, request);
            Platform::CloseSocket(connection);
            ++iServed;
        }
    }

    // Ends the sending side and reads the rest of the request's body.
    void Linger(int connection, const std::string& request)
    {
        ::shutdown(connection, SHUT_WR);
        const size_t header = request.find("\r\n\r\n");
        if (header == std::string::npos)
            return;
        const size_t end = header + 4;
        const size_t field = request.find("Content-Length: ");
        const uint64_t length = field < end ? std::stoull(request.substr(field + 16)) : 0;
        uint64_t read = request.size() - end;
        char buffer[65536];
        int error = 0;
        while (read < length && WaitFor(connection, false))
        {
            int count = Platform::ReceiveSocket(connection, buffer, sizeof(buffer), error);
            if (count == 0 || (count < 0 && !Platform::IsTryAgainError(error)))
                break;
            if (count > 0)
                read += static_cast<uint64_t>(count);
        }
        iBodyRead.store(read);
    }

    uint32_t iBodySize;
    bool bLingering;
    std::atomic<uint64_t> iBodyRead{0};
    int iListener = Platform::kNoSocket;
    uint16_t iPort = 0;
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> iServed{0};
    std::thread oThread;
};

} // namespace Quarrion::ClientCore::Tests
