#pragma once

#include "Platform/Sockets.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{

// A plain HTTP/1.0 server thread on 127.0.0.1: every connection's request is read to
// its empty line, then answered with a 200 reply of bodySize bytes with its
// Content-Length, and closed. Served by the platform's own sockets, one connection at
// a time.
class LoopbackServer
{
public:
    explicit LoopbackServer(uint32_t bodySize) : iBodySize(bodySize)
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
            Platform::CloseSocket(connection);
            ++iServed;
        }
    }

    uint32_t iBodySize;
    int iListener = Platform::kNoSocket;
    uint16_t iPort = 0;
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> iServed{0};
    std::thread oThread;
};

} // namespace Quarrion::ClientCore::Tests
