#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::ClientCore
{

class NetworkManager;

// Runs every HTTP exchange of the client. Requests wait in a queue and start one per
// quiet frame in a free channel (the channel number is what the host sees); the
// worker thread connects, sends and receives them over TCP while it holds the lock,
// unless the host installed its own GET and POST services, which then move the data
// and report progress. Every frame the main thread hands the replies to their
// callbacks under the same lock, taken only when it is free: a step whose lock is busy
// waits for a later frame, so no frame ever waits on the network. Only Reset and
// destruction wait for the lock. A cancelled request never reaches its callback again.
class HTTPConnectionManager : public EngineCore::Thread
{
public:
    static constexpr uint16_t kMaxSlotCount = 8;

    using GetCallback = bool (*)(int channel, const char* url, const char* headers);
    using GetCallbackEx = bool (*)(int channel, const char* url, const char* headers, void* user);
    using PostCallback = bool (*)(int channel, const char* url, const char* data, unsigned long size, bool isFile,
                                  const char* headers);
    using PostCallbackEx = bool (*)(int channel, const char* url, const char* data, unsigned long size, bool isFile,
                                    const char* headers, void* user);
    using ProgressCallback = bool (*)(int channel, unsigned int* newBytes, unsigned int* total, bool* flag,
                                      char** data, char** header);
    using ProgressCallbackEx = bool (*)(int channel, unsigned int* newBytes, unsigned int* total, bool* flag,
                                        char** data, char** header, void* user);
    using CancelCallback = bool (*)(int channel);
    using CancelCallbackEx = bool (*)(int channel, void* user);
    using OpenUrlTargetCallback = void (*)(const char* url, const char* target);
    using OpenUrlTargetCallbackEx = void (*)(const char* url, const char* target, void* userData);

    HTTPConnectionManager();
    ~HTTPConnectionManager() override;

    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }

    // The host's services. The GET and POST setters also choose "\n" line ends for the
    // extra header lines of new requests.
    void SetHTTPGetCallback(GetCallback callback, bool lfOnly);
    void SetHTTPGetCallbackEx(GetCallbackEx callback, bool lfOnly, void* user);
    void SetHTTPPostCallback(PostCallback callback, bool lfOnly);
    void SetHTTPPostCallbackEx(PostCallbackEx callback, bool lfOnly, void* user);
    void SetHTTPProgressCallback(ProgressCallback callback) { pProgressCallback = callback; }
    void SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user);
    void SetHTTPCancelCallback(CancelCallback callback) { pCancelCallback = callback; }
    void SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user);
    void SetHTTPOpenUrlTargetCallback(OpenUrlTargetCallback callback) { pOpenUrlCallback = callback; }
    void SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* userData);
    OpenUrlTargetCallbackEx GetHTTPOpenUrlTargetCallbackEx() const { return pOpenUrlCallbackEx; }
    void* GetHTTPOpenUrlTargetCallbackData() const { return pOpenUrlCallbackData; }
    bool IsLineFeedOnly() const { return bLFOnly; }

    // Queues a GET, a form POST of the pending body (emptied whether or not the
    // request was made) or a multipart upload of data as the named file. True when
    // the request was queued; its callback then receives the reply on the main thread.
    bool SendGetMessage(const EngineCore::String& url, const EngineCore::String& cookie,
                        HTTPResponseCallback callback, void* user1, void* user2);
    bool SendPostMessage(const EngineCore::String& url, const EngineCore::String& cookie,
                         HTTPResponseCallback callback, void* user1, void* user2);
    bool SendBuffer(const EngineCore::String& url, const EngineCore::String& cookie, const EngineCore::Buffer& data,
                    const EngineCore::String& fileName, HTTPResponseCallback callback, void* user1, void* user2);

    // Appends a text to the pending POST body as it is (a body its caller built).
    bool AddPostValue(const EngineCore::String& text);
    // Appends name=value, after "&" when the body is not empty, both percent-encoded
    // (every byte but letters, digits and "-._~" as %XX), after reserving room for
    // reserve more bytes. An empty name appends nothing.
    bool AddPostValue(const EngineCore::String& name, const EngineCore::String& value, uint32_t reserve = 0);
    bool AddPostValue(const EngineCore::String& name, const EngineCore::Buffer& value, uint32_t reserve = 0);
    void ClearPostBuffer() { oPostBody.SetDataSize(0); }
    const EngineCore::Buffer& GetPendingPostBody() const { return oPostBody; }

    // The main thread's frame: removes cancelled requests, serves those in progress,
    // then starts the next queued one when nothing changed.
    void RunOneFrame();
    // Ends the channel's request (it is destroyed in the next frame, never called back
    // again) and tells the host, once per request; the host hears of an empty channel
    // too.
    void CancelHTTPConnection(int channel);
    // Opens an address through the host's callback, or with the desktop's opener
    // (http, https and file addresses only) for a player client. True when handed on.
    bool OpenURL(const EngineCore::String& url, const EngineCore::String& target);
    // Ends the requests, queued or in progress, that select picks by their callback and
    // user pointers: the queued ones are destroyed, the others cancelled as
    // CancelHTTPConnection does. None of them reaches its callback again. Main thread;
    // also from inside a response callback. Returns how many were ended.
    using RequestSelector = bool (*)(HTTPResponseCallback callback, void* user1, void* user2, void* context);
    uint32_t CancelRequests(RequestSelector select, void* context);
    // True when the host's GET and POST services (plain or extended) move the data.
    bool HostTakesTransfers() const;
    // The request whose reply is being handed over, for its response callback to read
    // (how much of it reached the server); null outside a response callback.
    const HTTPRequest* GetServedRequest() const { return pServedRequest; }
    // Destroys every request, telling the host of each channel when notifyHost is set
    // (and the host's cancel service is installed); no response callback is called.
    void Reset(bool notifyHost);

    uint32_t GetRequestInQueueCount() const;
    uint32_t GetRequestInProgressCount() const;

    // The base of relative addresses: an "http://" address up to its last "/".
    const EngineCore::String& GetHTTPRootURL() const { return sRootURL; }
    void SetHTTPRootURL(const EngineCore::String& url) { sRootURL = url; }

    // The number of requests in progress at once (the channels in use), and the
    // channel list, grown to it and never shrunk.
    uint16_t GetConnectionSlotCount() const { return static_cast<uint16_t>(iMaxChannels); }
    void SetConnectionSlotCount(uint16_t count);
    uint32_t GetSlotListSize() const;
    void GrowSlotList(uint16_t count);
    // The number of channels from a setting: count brought into 1 to kMaxSlotCount,
    // with the channel list grown to it.
    void SetConnectionSlots(int16_t count);

    // The time limits of new requests.
    void SetTimeLimits(const NetworkTimeLimits& limits) { oTimeLimits = limits; }
    const NetworkTimeLimits& GetTimeLimits() const { return oTimeLimits; }

    int32_t GetProtocol() const { return iProtocol; }
    void SetProtocol(int32_t protocol) { iProtocol = protocol; }

protected:
    int Run() override;

private:
    int TCP_Run();
    int BLT_Run() { return 0; }
    int PSP_Run() { return 0; }
    int WII_Run() { return 0; }
    // One pass of the worker over the channels; the lock is held.
    void ServeChannels();

    bool Enqueue(HTTPRequest* request, const char* failure, const EngineCore::String& host, int port);
    // The host text, port and cookie of a new request, and its server id.
    void PrepareAddress(EngineCore::String& url, EngineCore::String& host, int& port, EngineCore::String& cookie,
                        uint32_t& serverId);
    int32_t GetClientType() const;
    // Serves the request of channel i (the lock is held); true when it changed.
    bool ServeRequest(int channel, HTTPRequest* request);
    // Calls ProcessRequest unless the request has been cancelled meanwhile (a
    // cancelled request counts as over).
    static bool Process(HTTPRequest* request);
    void EndAsTimeOut(int channel, HTTPRequest* request);
    void ReturnPendingStatus();
    bool StartNextRequest();
    void ApplyPendingSlots();
    void StartThreadWhenNeeded();
    // The main thread's only way to the lock: false when it is busy or the worker
    // waits for it.
    bool TryLockFromMain();

    EngineCore::Array<HTTPRequest*> aChannels;
    EngineCore::Array<HTTPRequest*> aQueue;
    NetworkManager* pNetworkManager = nullptr;
    GetCallback pGetCallback = nullptr;
    PostCallback pPostCallback = nullptr;
    ProgressCallback pProgressCallback = nullptr;
    CancelCallback pCancelCallback = nullptr;
    OpenUrlTargetCallback pOpenUrlCallback = nullptr;
    GetCallbackEx pGetCallbackEx = nullptr;
    void* pGetCallbackData = nullptr;
    PostCallbackEx pPostCallbackEx = nullptr;
    void* pPostCallbackData = nullptr;
    ProgressCallbackEx pProgressCallbackEx = nullptr;
    void* pProgressCallbackData = nullptr;
    CancelCallbackEx pCancelCallbackEx = nullptr;
    void* pCancelCallbackData = nullptr;
    OpenUrlTargetCallbackEx pOpenUrlCallbackEx = nullptr;
    void* pOpenUrlCallbackData = nullptr;
    bool bLFOnly = false;
    EngineCore::String sRootURL;
    int32_t iBackOffMs = 10;
    int32_t iProtocol = 1;
    EngineCore::Buffer oPostBody;
    int16_t iMaxChannels = 1;
    // Channels the list is to hold once the lock is free.
    uint16_t iPendingSlotListSize = 0;
    std::atomic<bool> bStopRequested{false};
    // The main thread holds the lock (while it serves a channel and its callbacks run).
    bool bMainHoldsLock = false;
    // The request the main thread serves meanwhile (main thread only).
    const HTTPRequest* pServedRequest = nullptr;
    // The worker is about to take the lock for its pass.
    std::atomic<bool> bWorkerWaiting{false};
    // Guards aChannels and the requests in it against the worker.
    EngineCore::Thread::Mutex oLock;
    NetworkTimeLimits oTimeLimits;
};

} // namespace Quarrion::ClientCore
