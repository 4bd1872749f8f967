#pragma once

#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Platform/Sockets.h"
#include "Support/ByteWriter.h"
#include "Support/HangWatch.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Quarrion::ClientCore::Tests
{

// A raw TCP peer of the host from a loopback address: connected, with what it sends
// written as it is.
inline int ConnectFrom(const char* source, uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0)
    {
        if (socket >= 0)
            close(socket);
        return -1;
    }
    return socket;
}

// A TCP port that nothing listened on a moment ago: bound once, then let go.
inline uint16_t FreePort()
{
    int error = 0;
    int socket = Platform::CreateTCPSocket(error);
    Platform::BindAnyAddress(socket, 0, error);
    uint16_t port = Platform::GetLocalPort(socket);
    Platform::CloseSocket(socket);
    return port;
}

// A Python program of the network fixtures, started with a pipe on its stdin and one
// on its stdout: its first line is the port it listens on; closing its stdin ends it.
class PythonPeer
{
public:
    explicit PythonPeer(const std::vector<std::string>& arguments)
    {
        int input[2];
        int output[2];
        // Closed on exec: a peer started later must not hold this one's stdin open.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::vector<std::string> all = {"/usr/bin/python3"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&iProcess, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            iProcess = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        iInput = input[1];
        iOutput = output[0];
        std::string line = ReadLine();
        iPort = line.empty() ? 0 : std::atoi(line.c_str());
    }
    ~PythonPeer()
    {
        if (iInput >= 0)
            close(iInput);
        if (iProcess > 0)
        {
            int status = 0;
            for (int i = 0; i < 300 && waitpid(iProcess, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(iProcess, &status, WNOHANG) == 0)
            {
                kill(iProcess, SIGKILL);
                waitpid(iProcess, &status, 0);
            }
        }
        if (iOutput >= 0)
            close(iOutput);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // The port the peer printed; 0 when it printed none.
    int Port() const { return iPort; }
    // Writes one line to the peer's stdin.
    bool Say(const std::string& line)
    {
        const std::string text = line + "\n";
        return iInput >= 0 && write(iInput, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The rest of what the peer wrote to stdout, once it has ended (its stdin closed).
    std::string Finish()
    {
        close(iInput);
        iInput = -1;
        std::string rest;
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(iOutput, buffer, sizeof(buffer))) > 0)
            rest.append(buffer, static_cast<size_t>(count));
        return rest;
    }

private:
    // The peer's first line. A peer that is slow to start on a busy machine is waited
    // for; one that spins or blocks without printing is given up as hung.
    std::string ReadLine()
    {
        std::string line;
        const Quarrion::Tests::HangWatch watch(iProcess);
        while (!watch.HasHung())
        {
            pollfd entry{iOutput, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(iOutput, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    pid_t iProcess = -1;
    int iInput = -1;
    int iOutput = -1;
    int iPort = 0;
};

inline std::string FixtureScript(const char* name)
{
    return std::string(QUARRION_FIXTURES_DIR) + "/Network/" + name;
}

// The bytes a buffer holds, as a string (to compare, or to print as hex).
inline std::string BufferBytes(const EngineCore::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

// One ZQBIN frame of the player: magic, kind, payload length, user, target, payload.
inline std::string ZQBINFrame(char kind, uint32_t user, uint32_t target, const std::string& payload)
{
    return "QMN3" + std::string(1, kind) +
           Quarrion::Tests::ByteWriter().U32(static_cast<uint32_t>(payload.size())).U32(user).U32(target).sBytes +
           payload;
}

// Runs the managers' main sides, in order, until the condition holds; false after a
// minute.
inline bool RunManagersUntil(const std::vector<ZQBINConnectionManager*>& managers,
                             const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        for (ZQBINConnectionManager* manager : managers)
            manager->RunOneFrame();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The Python ZQBIN client (zqbin_client.py) connected from source to our host on
// port, playing the steps; its Port() is 0 when it did not start.
inline std::unique_ptr<PythonPeer> StartZQBINClient(uint16_t port, const char* source, uint32_t user, uint32_t game,
                                                    const std::vector<std::string>& steps = {})
{
    std::vector<std::string> arguments = {FixtureScript("zqbin_client.py"), std::to_string(port), source,
                                          std::to_string(user), std::to_string(game)};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    return std::make_unique<PythonPeer>(arguments);
}

// How many times a line of a peer's report (or any text) occurs in it.
inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

inline std::string ToHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return hex;
}

// One step of a scripted reply.
struct ReplyStep
{
    std::string sKind;
    std::string sBytes;
    double fSeconds = 0.0;
    // How many times a "repeat" step writes its bytes, or a "trickle" step reads.
    int64_t iCount = 0;
    // The bytes of each read of a "trickle" step.
    int64_t iSize = 0;
};
inline ReplyStep Send(const std::string& bytes)
{
    return {"send", bytes, 0.0};
}
inline ReplyStep Pause(double seconds)
{
    return {"pause", "", seconds};
}
inline ReplyStep Hold()
{
    return {"hold", "", 0.0};
}
// Writes the bytes count times; -1: until the client goes.
inline ReplyStep Repeat(const std::string& bytes, int64_t count)
{
    return {"repeat", bytes, 0.0, count};
}
// Writes the bytes one at a time, seconds apart.
inline ReplyStep Drip(const std::string& bytes, double seconds)
{
    return {"drip", bytes, seconds};
}
// As the first step of a reply: the server reads the request at this rate.
inline ReplyStep Throttle(int64_t bytesPerSecond)
{
    return {"throttle", "", 0.0, bytesPerSecond};
}
// As the first step of a reply: the reply is played once the request's header is in,
// before the server reads its body.
inline ReplyStep Early()
{
    return {"early", "", 0.0};
}
// Reads the rest of the request's body, and records the whole request.
inline ReplyStep Drain()
{
    return {"drain", "", 0.0};
}
// Reads size bytes of the request's body, count times, seconds apart.
inline ReplyStep Trickle(int64_t size, double seconds, int64_t count)
{
    return {"trickle", "", seconds, count, size};
}
// Waits until the test writes the file name into the server's record folder.
inline ReplyStep WaitFor(const std::string& name)
{
    return {"wait", name, 0.0};
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scripted HTTP server: it records each request and plays the replies in order
// (the last one again for later requests).
class HTTPFixture
{
public:
    explicit HTTPFixture(const std::vector<std::vector<ReplyStep>>& replies)
        : oServer({FixtureScript("http_server.py"), oFolder.GetPath().string(), WriteScript(replies)})
    {
    }
    int Port() const { return oServer.Port(); }
    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
    std::string RecordDir() const { return oFolder.GetPath().string(); }
    // The raw bytes of request n, once recorded; empty after the time limit.
    std::string Request(int n, std::chrono::seconds limit = std::chrono::seconds(60)) const
    {
        std::string path = oFolder.Join("request-" + std::to_string(n) + ".bin");
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
    }
    // Lets a reply waiting for name go on.
    void Release(const std::string& name) const { oFolder.WriteFile(name, ""); }
    bool HasRequest(int n) const { return std::filesystem::exists(oFolder.Join("request-" + std::to_string(n) + ".bin")); }

private:
    std::string WriteScript(const std::vector<std::vector<ReplyStep>>& replies)
    {
        std::string json = "[";
        for (size_t i = 0; i < replies.size(); ++i)
        {
            json += i ? ",[" : "[";
            for (size_t j = 0; j < replies[i].size(); ++j)
            {
                const ReplyStep& step = replies[i][j];
                json += j ? "," : "";
                if (step.sKind == "send")
                    json += "[\"send\",\"" + ToHex(step.sBytes) + "\"]";
                else if (step.sKind == "wait")
                    json += "[\"wait\",\"" + step.sBytes + "\"]";
                else if (step.sKind == "pause")
                    json += "[\"pause\"," + std::to_string(step.fSeconds) + "]";
                else if (step.sKind == "repeat")
                    json += "[\"repeat\",\"" + ToHex(step.sBytes) + "\"," +
                            std::to_string(step.iCount) + "]";
                else if (step.sKind == "trickle")
                    json += "[\"trickle\"," + std::to_string(step.iSize) + "," + std::to_string(step.fSeconds) + "," +
                            std::to_string(step.iCount) + "]";
                else if (step.sKind == "throttle")
                    json += "[\"throttle\"," + std::to_string(step.iCount) + "]";
                else if (step.sKind == "drip")
                    json += "[\"drip\",\"" + ToHex(step.sBytes) + "\"," + std::to_string(step.fSeconds) + "]";
                else
                    json += "[\"" + step.sKind + "\"]";
            }
            json += "]";
        }
        json += "]";
        return oFolder.WriteFile("script.json", json);
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    PythonPeer oServer;
};

// Runs Debian's Python on a script; its stdout, empty when it failed.
inline std::string RunPython(const std::string& code, const std::vector<std::string>& arguments)
{
    Quarrion::Tests::TemporaryFolder folder;
    return Quarrion::Tests::RunPython(folder, code, arguments).value_or(std::string());
}

} // namespace Quarrion::ClientCore::Tests
