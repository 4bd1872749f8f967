// A 64 MiB HTTP/1.0 reply with its Content-Length, served on loopback by a plain server
// thread, fetched by the HTTP connection manager (its worker thread reading, the main
// thread handing each piece to a callback frame after frame) and by libcurl (one
// blocking loop with a 1 MiB read buffer, like the manager's working buffer). Both
// parse the header and hand every body byte to a callback that counts it.
//
// Our side runs its frames as the player does: the player's event loop starts a frame
// on a 1 ms timer and sleeps until the next tick when a frame ends early (a late frame
// is not made up for), so it never spins between frames. Calling the frame function
// back to back instead would take the core from the worker and server threads that
// move the bytes, which no running player does.
#include "Bench/Compare.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Tests/ClientCore/Network/LoopbackServer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace Quarrion;

namespace
{
constexpr uint32_t kBodySize = 64u << 20;

constexpr auto kFrameInterval = std::chrono::milliseconds(1);

ClientCore::Tests::LoopbackServer* pServer = nullptr;

struct Count
{
    uint64_t iBytes = 0;
    bool bDone = false;
};

uint32_t CountPiece(const char* data, uint32_t length, uint32_t, bool finished, const char*, void* user1, void*)
{
    auto* count = static_cast<Count*>(user1);
    if (data && length != ClientCore::HTTPRequest::kFailedLength)
        count->iBytes += length;
    count->bDone = count->bDone || finished || length == ClientCore::HTTPRequest::kFailedLength;
    return finished ? ClientCore::HTTPRequest::kResultDone : length + 3;
}

void Ours(benchmark::State& state)
{
    ClientCore::NetworkManager network;
    network.Init(nullptr, nullptr);
    ClientCore::HTTPConnectionManager* http = network.GetHTTPConnectionManager();
    EngineCore::String url(pServer->URL("/big.bin").c_str());
    for (auto _ : state)
    {
        Count count;
        http->SendGetMessage(url, EngineCore::String(), &CountPiece, &count, nullptr);
        auto next = std::chrono::steady_clock::now();
        while (!count.bDone || http->GetRequestInProgressCount() + http->GetRequestInQueueCount() > 0)
        {
            // The player's timer: a frame per tick, a sleep until the next one.
            std::this_thread::sleep_until(next);
            network.RunOneFrame();
            next = std::max(next + kFrameInterval, std::chrono::steady_clock::now());
        }
        if (count.iBytes != kBodySize)
            state.SkipWithError("the download is incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

size_t CountCurl(char*, size_t size, size_t count, void* user)
{
    *static_cast<uint64_t*>(user) += size * count;
    return size * count;
}

void Reference(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    std::string url = pServer->URL("/big.bin");
    for (auto _ : state)
    {
        uint64_t bytes = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1L << 20);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CountCurl);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        if (curl_easy_perform(curl) != CURLE_OK || bytes != kBodySize)
            state.SkipWithError("curl's download is incomplete");
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}
}

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ClientCore::Tests::LoopbackServer server(kBodySize);
    pServer = &server;
    benchmark::RegisterBenchmark("HTTPDownload/Ours", &Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("HTTPDownload/Curl", &Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
    int result =
        QuarrionBench::RunComparisons(argc, argv, {{"HTTPDownload/Ours/real_time", "HTTPDownload/Curl/real_time"}});
    pServer = nullptr;
    curl_global_cleanup();
    return result;
}
