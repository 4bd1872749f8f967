// ZQBIN frames, two pairs.
//
// Cutting: 10,000 mixed frames in one buffer (AI records for the local user and for
// others, system frames, voice frames) cut and routed by a client connection into one
// of its input sets, then drained by the main thread's three input calls, against a
// plain cutter on the same bytes that searches the magic, reads the length and copies
// payloads or whole frames into three vectors by the same rules: records for the local
// user kept as payloads, records for other users dropped, system and voice frames kept
// whole. Both results are compared before anything is timed.
//
// Round trips: a ping and its answer between a client and a host connection manager on
// loopback, each side's main thread running its manager's frame in a loop (yielding
// between frames, as both sides' main loops do), against a plain model of the same
// design over a loopback TCP connection: per side one thread moving bytes between the
// socket and two mutex-guarded queues with the same pacing (poll for reading, and for
// writing when something waits, at most 100 ms, then a 1 ms sleep; a frame queued by
// the main thread wakes the poll, as it wakes the managers' workers), and a main thread
// taking whole frames from its queue, the host's answering each ping with a pong on its
// outgoing queue, from its main thread as the host manager answers. The model's sockets
// are opened as the connections open theirs (Nagle's algorithm left on), so both sides
// meet the same delayed acknowledgements. Each round trip is timed too: the counters
// give the median, the tenth and ninetieth percentiles, the slowest and the number that
// took over 50 ms (a wait that ran its time out).
//
// Unless --benchmark_repetitions says otherwise, five rounds run and the ratios printed
// are the medians of the rounds' ratios; each round times a round trip for two seconds
// (some 900 of them), which a stray descheduling of one main thread hardly moves.
#include "Bench/Compare.h"

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Sockets.h"
#include "Platform/WakeSignal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion;

namespace
{
constexpr uint32_t kFrameCount = 10000;
constexpr uint32_t kLocalUser = 7;
constexpr uint32_t kHeaderSize = 17;
constexpr uint32_t kPing = 256;
constexpr uint32_t kPong = 512;

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

void PutFrame(std::vector<uint8_t>& out, char kind, uint32_t user, uint32_t target, const std::vector<uint8_t>& payload)
{
    const char* magic = ClientCore::MessageBuilder::GetMagicNumber();
    out.insert(out.end(), magic, magic + 4);
    out.push_back(static_cast<uint8_t>(kind));
    PutU32(out, static_cast<uint32_t>(payload.size()));
    PutU32(out, user);
    PutU32(out, target);
    out.insert(out.end(), payload.begin(), payload.end());
}

// A user event record: u16 size of the rest, type 17, target, model name, one string
// argument.
std::vector<uint8_t> EventRecord(uint32_t target, uint32_t serial)
{
    const std::string model = "Hud";
    const std::string text = "onHit" + std::to_string(serial % 1000);
    std::vector<uint8_t> body = {17};
    PutU32(body, target);
    PutU32(body, static_cast<uint32_t>(model.size() + 1));
    body.insert(body.end(), model.begin(), model.end());
    body.push_back(0);
    body.push_back(1);
    body.push_back(9);
    PutU32(body, static_cast<uint32_t>(text.size() + 1));
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    std::vector<uint8_t> record(body.size() + 2);
    record[0] = static_cast<uint8_t>(body.size());
    record[1] = static_cast<uint8_t>(body.size() >> 8);
    std::copy(body.begin(), body.end(), record.begin() + 2);
    return record;
}

// Ten frames in turn: four records for the local user, two for others, two system
// frames and two voice frames.
std::vector<uint8_t> MixedFrames()
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kFrameCount; ++i)
    {
        switch (i % 10)
        {
        case 0:
        case 2:
        case 5:
        case 7:
            PutFrame(bytes, 'M', 3, kLocalUser, EventRecord(kLocalUser, i));
            break;
        case 1:
        case 6:
            PutFrame(bytes, 'M', 3, 11 + i % 4, EventRecord(11 + i % 4, i));
            break;
        case 3:
        {
            std::vector<uint8_t> scene;
            PutU32(scene, i);
            PutFrame(bytes, 'S', 3, 16, scene);
            break;
        }
        case 8:
            PutFrame(bytes, 'S', 3, kPing, {});
            break;
        default:
        {
            std::vector<uint8_t> voice;
            PutU32(voice, 96);
            PutU32(voice, (1u << 16) | 8000u);
            for (uint32_t b = 0; b < 96; ++b)
                voice.push_back(static_cast<uint8_t>(b * 7 + i));
            PutFrame(bytes, 'N', 3, 0, voice);
            break;
        }
        }
    }
    return bytes;
}

// The plain cutter.
struct PlainCut
{
    std::vector<uint8_t> aAI;
    std::vector<uint8_t> aSystem;
    std::vector<uint8_t> aStream;

    void Cut(const std::vector<uint8_t>& bytes)
    {
        aAI.clear();
        aSystem.clear();
        aStream.clear();
        const uint8_t* data = bytes.data();
        const size_t size = bytes.size();
        const char* magic = ClientCore::MessageBuilder::GetMagicNumber();
        auto find = [&](size_t from) -> size_t {
            if (from >= size)
                return size;
            const void* at = memmem(data + from, size - from, magic, 4);
            return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - data) : size;
        };
        size_t position = find(0);
        while (position < size && size - position >= kHeaderSize)
        {
            const uint8_t* frame = data + position;
            const uint32_t length = GetU32(frame + 5);
            const uint32_t target = GetU32(frame + 13);
            const size_t whole = kHeaderSize + length;
            if (size - position < whole)
                break;
            if (frame[4] == 'S')
                aSystem.insert(aSystem.end(), frame, frame + whole);
            else if (frame[4] == 'N')
                aStream.insert(aStream.end(), frame, frame + whole);
            else if (frame[4] == 'M' && target == kLocalUser)
                aAI.insert(aAI.end(), frame + kHeaderSize, frame + whole);
            position = find(position + whole);
        }
    }
};

// A client's network and game managers over the one kernel.
struct Side
{
    ClientCore::NetworkManager oNetwork;
    ClientCore::GameManager oGames;

    Side()
    {
        oNetwork.Init(EngineCore::Kernel::GetInstance(), &oGames);
        oGames.Init(&oNetwork);
    }
    ClientCore::ZQBINConnectionManager* Connections() { return oNetwork.GetZQBINConnectionManager(); }
};

bool StartKernel()
{
    static bool started = EngineCore::Kernel::GetInstance()->Init(EngineCore::Kernel::kModePlayer);
    return started;
}

std::vector<uint8_t> aFrames;

bool SameBytes(const EngineCore::Buffer& ours, const std::vector<uint8_t>& reference)
{
    return ours.GetDataSize() == reference.size() &&
           (reference.empty() || std::memcmp(ours.GetData(), reference.data(), reference.size()) == 0);
}

void CutOurs(benchmark::State& state)
{
    Side client;
    client.oGames.SetLocalUserID(kLocalUser);
    client.Connections()->UpdateSharedState();
    ClientCore::ZQBINRequest request;
    request.SetConnectionManager(client.Connections());
    EngineCore::Buffer& working = request.GetWorkingBuffer();
    // Both cutters give the same bytes.
    working.AddData(static_cast<uint32_t>(aFrames.size()), aFrames.data());
    request.CutWorkingBuffer();
    request.TakeInput();
    PlainCut plain;
    plain.Cut(aFrames);
    if (working.GetDataSize() != 0 || !SameBytes(request.GetAIInput().GetBuffer(), plain.aAI) ||
        !SameBytes(request.GetSystemInput().GetBuffer(), plain.aSystem) ||
        !SameBytes(request.GetStreamInput(), plain.aStream))
    {
        state.SkipWithError("the connection's inputs differ from the plain cutter's");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        request.GetAIInput().Empty();
        request.GetSystemInput().Empty();
        request.GetStreamInput().SetDataSize(0);
        working.SetDataSize(0);
        working.AddData(static_cast<uint32_t>(aFrames.size()), aFrames.data());
        state.ResumeTiming();
        request.CutWorkingBuffer();
        request.TakeInput();
        benchmark::DoNotOptimize(request.GetAIInput().GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(aFrames.size()));
}

void CutPlain(benchmark::State& state)
{
    PlainCut plain;
    for (auto _ : state)
    {
        state.PauseTiming();
        state.ResumeTiming();
        plain.Cut(aFrames);
        benchmark::DoNotOptimize(plain.aAI.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(aFrames.size()));
}

// Round trips, ours ------------------------------------------------------------------------

// Each round trip's own time, summed up as counters: the median, the tenth and ninetieth
// percentiles and the slowest, in milliseconds, and the count of the slow ones. A steady
// exchange has them close together.
class RoundTripTimes
{
    static constexpr double kSlowRoundTripMs = 50.0;

public:
    void Start() { oStart = std::chrono::steady_clock::now(); }
    void Stop()
    {
        aTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - oStart).count());
    }
    void Report(benchmark::State& state)
    {
        if (aTimes.empty())
            return;
        std::sort(aTimes.begin(), aTimes.end());
        auto at = [&](double fraction) { return aTimes[static_cast<size_t>(fraction * double(aTimes.size() - 1))]; };
        state.counters["p10_ms"] = at(0.1);
        state.counters["p50_ms"] = at(0.5);
        state.counters["p90_ms"] = at(0.9);
        state.counters["max_ms"] = aTimes.back();
        state.counters["over_50ms"] =
            double(aTimes.end() - std::upper_bound(aTimes.begin(), aTimes.end(), kSlowRoundTripMs));
    }

private:
    std::chrono::steady_clock::time_point oStart;
    std::vector<double> aTimes;
};

struct Managers
{
    Side oHost;
    Side oClient;
    bool bReady = false;
    static constexpr uint32_t kServerID = 88;

    Managers()
    {
        oHost.oGames.SetLocalUserID(1);
        oHost.oGames.SetNextUserID(1);
        int error = 0;
        int probe = Platform::CreateTCPSocket(error);
        Platform::BindAnyAddress(probe, 0, error);
        const uint16_t port = Platform::GetLocalPort(probe);
        Platform::CloseSocket(probe);
        if (!oHost.Connections()->CreateHost(port))
            return;
        oClient.Connections()->SetHost(EngineCore::String("127.0.0.1"), port);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (oClient.oGames.GetLocalUserID() == 0 && std::chrono::steady_clock::now() < end)
        {
            oHost.Connections()->RunOneFrame();
            oClient.Connections()->RunOneFrame();
        }
        ClientCore::NetworkInfos& infos = *oClient.oNetwork.GetNetworkInfos();
        infos.hGameServers.AddEmpty(kServerID);
        infos.iCurrentServerID = kServerID;
        bReady = oClient.oGames.GetLocalUserID() != 0;
    }
    ~Managers()
    {
        oClient.Connections()->Reset();
        oHost.Connections()->Reset();
    }
};

Managers* pManagers = nullptr;

void RoundTripOurs(benchmark::State& state)
{
    if (!pManagers || !pManagers->bReady)
    {
        state.SkipWithError("the client did not connect");
        return;
    }
    ClientCore::ZQBINConnectionManager* host = pManagers->oHost.Connections();
    ClientCore::ZQBINConnectionManager* client = pManagers->oClient.Connections();
    ClientCore::ServerInfos* server = pManagers->oClient.oNetwork.GetNetworkInfos()->hGameServers.Get(Managers::kServerID);
    std::atomic<bool> stop{false};
    std::thread hostMain([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            host->RunOneFrame();
            std::this_thread::yield();
        }
    });
    const auto limit = std::chrono::seconds(10);
    RoundTripTimes times;
    for (auto _ : state)
    {
        times.Start();
        // The answer sets the ping delay again.
        server->fCurrentPingDelay = -1.0f;
        client->GetBufferRequest()->SendSystemMessage(ClientCore::MessageBuilder::kServerCommandPing);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (server->fCurrentPingDelay < 0.0f && std::chrono::steady_clock::now() < end)
        {
            client->RunOneFrame();
            std::this_thread::yield();
        }
        if (server->fCurrentPingDelay < 0.0f)
        {
            state.SkipWithError("no answer to the ping");
            break;
        }
        times.Stop();
    }
    times.Report(state);
    stop = true;
    hostMain.join();
}

// Round trips, the plain model ------------------------------------------------------------

class ModelSide
{
public:
    explicit ModelSide(int socket) : iSocket(socket), oWorker([this] { Work(); }) {}
    ~ModelSide()
    {
        bStop = true;
        oWake.Raise();
        oWorker.join();
        Platform::CloseSocket(iSocket);
    }

    void Queue(const uint8_t* bytes, size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(oOutLock);
            aOut.insert(aOut.end(), bytes, bytes + size);
        }
        oWake.Raise();
    }
    // Takes one whole frame from the incoming queue; false when none is whole.
    bool Take(std::vector<uint8_t>& frame)
    {
        std::lock_guard<std::mutex> lock(oInLock);
        if (aIn.size() < kHeaderSize)
            return false;
        const size_t whole = kHeaderSize + GetU32(aIn.data() + 5);
        if (aIn.size() < whole)
            return false;
        frame.assign(aIn.begin(), aIn.begin() + static_cast<std::ptrdiff_t>(whole));
        aIn.erase(aIn.begin(), aIn.begin() + static_cast<std::ptrdiff_t>(whole));
        return true;
    }

private:
    void Work()
    {
        uint8_t buffer[65536];
        while (!bStop.load(std::memory_order_relaxed))
        {
            Platform::SocketWaitEntry entries[2];
            Platform::SocketWaitEntry& entry = entries[0];
            entry.iSocket = iSocket;
            entry.bWantWrite = HasOutput();
            entries[1].iSocket = oWake.GetDescriptor();
            int ready = Platform::WaitSockets(entries, 2, 100);
            if (entries[1].bReadable)
            {
                // Woken by a queued frame: sent in this pass once the socket takes it.
                oWake.Clear();
                --ready;
                if (!entry.bWantWrite && HasOutput())
                {
                    entry.bWantWrite = true;
                    ready = Platform::WaitSockets(&entry, 1, 0);
                }
            }
            if (ready > 0)
            {
                int error = 0;
                if (entry.bReadable)
                {
                    const int count = Platform::ReceiveSocket(iSocket, buffer, sizeof(buffer), error);
                    if (count > 0)
                    {
                        std::lock_guard<std::mutex> lock(oInLock);
                        aIn.insert(aIn.end(), buffer, buffer + count);
                    }
                }
                if (entry.bWritable)
                {
                    std::lock_guard<std::mutex> lock(oOutLock);
                    const int sent =
                        aOut.empty() ? 0
                                     : Platform::SendSocket(iSocket, aOut.data(), static_cast<uint32_t>(aOut.size()), error);
                    if (sent > 0)
                        aOut.erase(aOut.begin(), aOut.begin() + sent);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool HasOutput()
    {
        std::lock_guard<std::mutex> lock(oOutLock);
        return !aOut.empty();
    }

    int iSocket;
    Platform::WakeSignal oWake;
    std::mutex oInLock;
    std::mutex oOutLock;
    std::vector<uint8_t> aIn;
    std::vector<uint8_t> aOut;
    std::atomic<bool> bStop{false};
    std::thread oWorker;
};

std::vector<uint8_t> SystemFrame(uint32_t user, uint32_t code)
{
    std::vector<uint8_t> frame;
    PutFrame(frame, 'S', user, code, {});
    return frame;
}

struct Model
{
    ModelSide* pHost = nullptr;
    ModelSide* pClient = nullptr;

    Model()
    {
        int error = 0;
        int listener = Platform::CreateTCPSocket(error);
        if (!Platform::SetReuseAddress(listener, error) || !Platform::BindAnyAddress(listener, 0, error) ||
            !Platform::ListenSocket(listener, 4, error))
            return;
        uint32_t loopback = 0;
        Platform::ParseIPv4("127.0.0.1", loopback);
        int client = Platform::CreateTCPSocket(error);
        if (!Platform::ConnectSocket(client, loopback, Platform::GetLocalPort(listener), 10.0f, nullptr, error))
            return;
        int host = Platform::kNoSocket;
        for (int i = 0; i < 1000 && host == Platform::kNoSocket; ++i)
        {
            host = Platform::AcceptSocket(listener, error);
            if (host == Platform::kNoSocket)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Platform::CloseSocket(listener);
        if (host == Platform::kNoSocket)
            return;
        pHost = new ModelSide(host);
        pClient = new ModelSide(client);
    }
    ~Model()
    {
        delete pClient;
        delete pHost;
    }
};

Model* pModel = nullptr;

void RoundTripModel(benchmark::State& state)
{
    if (!pModel || !pModel->pHost)
    {
        state.SkipWithError("the model did not connect");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread hostMain([&] {
        std::vector<uint8_t> frame;
        const std::vector<uint8_t> pong = SystemFrame(2, kPong);
        while (!stop.load(std::memory_order_relaxed))
        {
            while (pModel->pHost->Take(frame))
                if (frame[4] == 'S' && GetU32(frame.data() + 13) == kPing)
                    pModel->pHost->Queue(pong.data(), pong.size());
            std::this_thread::yield();
        }
    });
    const std::vector<uint8_t> ping = SystemFrame(2, kPing);
    std::vector<uint8_t> frame;
    const auto limit = std::chrono::seconds(10);
    RoundTripTimes times;
    for (auto _ : state)
    {
        times.Start();
        pModel->pClient->Queue(ping.data(), ping.size());
        const auto end = std::chrono::steady_clock::now() + limit;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < end)
        {
            answered = pModel->pClient->Take(frame) && frame[4] == 'S' && GetU32(frame.data() + 13) == kPong;
            std::this_thread::yield();
        }
        if (!answered)
        {
            state.SkipWithError("no answer to the ping");
            break;
        }
        times.Stop();
    }
    times.Report(state);
    stop = true;
    hostMain.join();
}
} // namespace

int main(int argc, char** argv)
{
    if (!StartKernel())
    {
        std::fprintf(stderr, "the kernel did not start\n");
        return 1;
    }
    aFrames = MixedFrames();
    Managers managers;
    Model model;
    pManagers = &managers;
    pModel = &model;
    benchmark::RegisterBenchmark("ZQBINCut/Ours", &CutOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ZQBINCut/Plain", &CutPlain)->Unit(benchmark::kMicrosecond);
    constexpr double kRoundTripSeconds = 2.0;
    benchmark::RegisterBenchmark("ZQBINRoundTrip/Ours", &RoundTripOurs)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kRoundTripSeconds)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ZQBINRoundTrip/Plain", &RoundTripModel)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kRoundTripSeconds)
        ->UseRealTime();
    // Five rounds unless asked otherwise.
    std::string rounds = "--benchmark_repetitions=5";
    std::vector<char*> arguments(argv, argv + argc);
    if (std::none_of(arguments.begin(), arguments.end(),
                     [](const char* argument) { return std::strncmp(argument, "--benchmark_repetitions=", 24) == 0; }))
        arguments.push_back(rounds.data());
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    int result = QuarrionBench::RunComparisons(
        count, arguments.data(),
        {{"ZQBINCut/Ours", "ZQBINCut/Plain"},
         {"ZQBINRoundTrip/Ours/min_time:2.000/real_time", "ZQBINRoundTrip/Plain/min_time:2.000/real_time"}});
    pManagers = nullptr;
    pModel = nullptr;
    return result;
}
