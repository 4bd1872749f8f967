/*
 * Carries HTTP requests from the main thread's queue to numbered channels and sees them to their
 * end. The send methods build a request and queue it; RunOneFrame destroys cancelled requests,
 * serves the occupied channels, then moves at most one queued request into a free channel. A
 * worker thread does the socket work, unless the host has supplied its own get and post callbacks
 * and moves the data itself. oLock guards the channels' requests between the two threads, and the
 * queue belongs to the main thread. Cancelling only marks a request in a channel; a later frame
 * destroys it under the lock.
 */
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/AddressScheme.h"
#include "Platform/Process.h"
#include "Platform/Sockets.h"

#include <chrono>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::String;

namespace
{
// Longest wait for socket activity. ServeChannels waits with oLock held, so the main thread's
// tries at the lock fail for up to this long.
constexpr int kWaitMs = 100;
constexpr int32_t kMaxBackOffMs = 500;
constexpr int32_t kHeldBackOffMs = 10;
constexpr auto kStopPollPause = std::chrono::microseconds(10000);

bool IsUnreserved(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Appends the bytes percent-encoded: every byte but letters, digits and "-._~" as %XX.
bool AddEncoded(Buffer& out, const uint8_t* bytes, uint32_t count)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t c = bytes[i];
        if (IsUnreserved(c))
        {
            if (!out.AddData(1, &c))
                return false;
            continue;
        }
        // The high four bits pick the first digit: "&" is 0x26 and becomes %26, and a blank
        // becomes %20, not "+".
        const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
        if (!out.AddData(3, escaped))
            return false;
    }
    return true;
}

// True for a url whose scheme is not "http" (any case); a text without "://" is a host
// name and passes.
bool HasOtherScheme(const String& url)
{
    return url.FindFirst("://") != String::kNone && !Platform::HasScheme(url.GetBuffer(), "http");
}
}

HTTPConnectionManager::HTTPConnectionManager()
{
    SetName("HTTPConnectionManager");
    aChannels.Add(nullptr);
}

HTTPConnectionManager::~HTTPConnectionManager()
{
    // The worker has to be gone before anything is freed, since it uses the requests in the
    // channels. From then on no lock is needed.
    bStopRequested.store(true, std::memory_order_release);
    while (IsRunning())
        std::this_thread::sleep_for(kStopPollPause);
    for (HTTPRequest* request : aQueue)
        HTTPRequest::Destroy(request);
    aQueue.RemoveAll(true);
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
    {
        if (!aChannels[i])
            continue;
        CancelHTTPConnection(static_cast<int>(i));
        HTTPRequest::Destroy(aChannels[i]);
        aChannels[i] = nullptr;
    }
    aChannels.RemoveAll(true);
}

// Host services -------------------------------------------------------------------

void HTTPConnectionManager::SetHTTPGetCallback(GetCallback callback, bool lfOnly)
{
    pGetCallback = callback;
    // One flag serves gets and posts alike: the last callback setter called decides it, and a
    // request takes the value it has on creation.
    bLFOnly = lfOnly;
}

void HTTPConnectionManager::SetHTTPGetCallbackEx(GetCallbackEx callback, bool lfOnly, void* user)
{
    pGetCallbackEx = callback;
    pGetCallbackData = user;
    bLFOnly = lfOnly;
}

void HTTPConnectionManager::SetHTTPPostCallback(PostCallback callback, bool lfOnly)
{
    pPostCallback = callback;
    bLFOnly = lfOnly;
}

void HTTPConnectionManager::SetHTTPPostCallbackEx(PostCallbackEx callback, bool lfOnly, void* user)
{
    pPostCallbackEx = callback;
    pPostCallbackData = user;
    bLFOnly = lfOnly;
}

void HTTPConnectionManager::SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user)
{
    pProgressCallbackEx = callback;
    pProgressCallbackData = user;
}

void HTTPConnectionManager::SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user)
{
    pCancelCallbackEx = callback;
    pCancelCallbackData = user;
}

void HTTPConnectionManager::SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* userData)
{
    pOpenUrlCallbackEx = callback;
    pOpenUrlCallbackData = userData;
}

bool HTTPConnectionManager::HostTakesTransfers() const
{
    // A get and a post callback of the same kind are both needed; with only one of them set, the
    // worker does the transfers.
    return (pGetCallback && pPostCallback) || (pGetCallbackEx && pPostCallbackEx);
}

int32_t HTTPConnectionManager::GetClientType() const
{
    return pNetworkManager ? pNetworkManager->GetClientType() : 0;
}

// Sending -------------------------------------------------------------------------

void HTTPConnectionManager::PrepareAddress(String& url, String& host, int& port, String& cookie, uint32_t& serverId)
{
    if (NetworkManager::GetHTTPHostName(url, host, port))
        url += "/";
    serverId = 0;
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    // With client type 0, or without server infos, even a cookie given by the caller is dropped,
    // and the id 0 keeps CancelHTTPConnection from storing one.
    if (GetClientType() == 0 || !infos)
    {
        cookie.Empty();
        return;
    }
    // A host already listed lends its session cookie when the caller gave none; a cookie from the
    // caller wins. A new host is entered with an empty cookie, which CancelHTTPConnection can fill
    // when the request ends.
    ServerInfos* server = infos->GetHTTPServer(host);
    if (!server)
        server = infos->AddHTTPServer(host, String());
    else if (cookie.IsEmpty())
        cookie = server->sSessionCookie;
    if (server)
        serverId = server->iID;
}

// Takes over the request: if it cannot be queued it is destroyed here. True means only that it is
// queued, since a refused request goes into the queue as well and is dealt with in a later frame.
bool HTTPConnectionManager::Enqueue(HTTPRequest* request, const char* failure, const String& host, int port)
{
    if (!request)
    {
        Log::Warning(kLogCategoryNetwork, failure);
        return false;
    }
    request->SetProtocol(iProtocol);
    request->SetHost(host, static_cast<uint16_t>(port));
    request->SetNetworkManager(pNetworkManager);
    request->SetTimeLimits(oTimeLimits);
    request->SetStopFlag(&bStopRequested);
    // The host callbacks are asked about now, not when the transfer starts, so a host that fetches
    // other schemes has to be set before the request is sent.
    if (!HostTakesTransfers() && HasOtherScheme(request->GetURL()))
    {
        // No TLS here: an address of another scheme is never sent in the clear.
        Log::WarningF(kLogCategoryLoading, "%s cannot be fetched: only http addresses are supported",
                      request->GetURL().GetBuffer());
        request->Refuse();
    }
    else if (!HostTakesTransfers() && (host.IsEmpty() || port == 0))
        request->Refuse();
    if (aQueue.Add(request) == EngineCore::Array<HTTPRequest*>::kInvalidIndex)
    {
        HTTPRequest::Destroy(request);
        Log::Warning(kLogCategoryNetwork, failure);
        return false;
    }
    return true;
}

bool HTTPConnectionManager::SendGetMessage(const String& url, const String& cookie, HTTPResponseCallback callback,
                                           void* user1, void* user2)
{
    String address = url;
    String host;
    String requestCookie = cookie;
    int port = 80;
    uint32_t serverId = 0;
    PrepareAddress(address, host, port, requestCookie, serverId);
    HTTPRequest* request = HTTPRequest::CreateGetRequest(address, requestCookie, callback, user1, user2, bLFOnly);
    if (request)
        request->iServerID = serverId;
    return Enqueue(request, "Failed to create HTTP Get Request.", host, port);
}

bool HTTPConnectionManager::SendPostMessage(const String& url, const String& cookie, HTTPResponseCallback callback,
                                            void* user1, void* user2)
{
    String address = url;
    String host;
    String requestCookie = cookie;
    int port = 80;
    uint32_t serverId = 0;
    PrepareAddress(address, host, port, requestCookie, serverId);
    HTTPRequest* request =
        HTTPRequest::CreateDataPostRequest(address, requestCookie, oPostBody, callback, user1, user2, bLFOnly);
    // Emptied even when no request could be created, so the values gathered by AddPostValue do not
    // run over into the next post.
    oPostBody.SetDataSize(0);
    if (request)
        request->iServerID = serverId;
    return Enqueue(request, "Failed to create HTTP Post Request.", host, port);
}

bool HTTPConnectionManager::SendBuffer(const String& url, const String& cookie, const Buffer& data,
                                       const String& fileName, HTTPResponseCallback callback, void* user1, void* user2)
{
    String address = url;
    String host;
    String requestCookie = cookie;
    int port = 80;
    uint32_t serverId = 0;
    PrepareAddress(address, host, port, requestCookie, serverId);
    HTTPRequest* request = HTTPRequest::CreateFilePostRequest(address, requestCookie, data, fileName, callback, user1,
                                                              user2, bLFOnly);
    if (request)
        request->iServerID = serverId;
    return Enqueue(request, "Failed to create HTTP File Post Request.", host, port);
}

// The text is appended as it is, without encoding and without a "&" in front, so the caller has to
// supply both where they are needed.
bool HTTPConnectionManager::AddPostValue(const String& text)
{
    return text.IsEmpty() || oPostBody.AddData(text.GetLength(), text.GetBuffer());
}

bool HTTPConnectionManager::AddPostValue(const String& name, const String& value, uint32_t reserve)
{
    Buffer bytes;
    if (!value.IsEmpty() && !bytes.AddData(value.GetLength(), value.GetBuffer()))
        return false;
    return AddPostValue(name, bytes, reserve);
}

bool HTTPConnectionManager::AddPostValue(const String& name, const Buffer& value, uint32_t reserve)
{
    // Reserving comes before the name is looked at, so a call with an empty name can be used just
    // to make room.
    if (reserve)
        oPostBody.Reserve(oPostBody.GetDataSize() + reserve);
    if (name.IsEmpty())
        return true;
    // Adding the name "a b" with the value "1&2" to a body that already holds something appends
    // "&a%20b=1%262"; encoding the value keeps its "&" from starting a new pair.
    if (oPostBody.GetDataSize() > 0 && !oPostBody.AddData(1, "&"))
        return false;
    return AddEncoded(oPostBody, reinterpret_cast<const uint8_t*>(name.GetBuffer()), name.GetLength()) &&
           oPostBody.AddData(1, "=") && AddEncoded(oPostBody, value.GetData(), value.GetDataSize());
}

// The main thread's frame ----------------------------------------------------------

bool HTTPConnectionManager::Process(HTTPRequest* request)
{
    // True means the request needs no more calls. A cancelled one counts as done without another
    // call of ProcessRequest.
    return request->IsCancelled() || request->ProcessRequest();
}

void HTTPConnectionManager::ReturnPendingStatus()
{
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (infos && infos->iNetworkStatus == NetworkInfos::kStatusPending)
        infos->iNetworkStatus = NetworkInfos::kStatusNone;
}

// Closes a request that went quiet or whose network manager stopped; ServeRequest calls it with
// the lock held. It ends in one of three ways: failed with a reason, finished with the bytes that
// came, or failed because none came.
void HTTPConnectionManager::EndAsTimeOut(int channel, HTTPRequest* request)
{
    // A reply that came before the whole request reached the server is no success
    // while the rest of the request has not gone: the request fails, and says why.
    // A reply that stopped short of the length it announced is no whole reply either,
    // whatever part of it came: it fails too, and says why.
    bool failed = request->IsAnsweredEarly();
    if (failed)
        request->FailIdleUndelivered();
    else
        failed = request->FailShortReply("the reply stopped");
    if (failed)
    {
        Log::WarningF(kLogCategoryLoading, "%s: %s", request->GetURL().GetBuffer(),
                      request->GetFailureReason().GetBuffer());
        Process(request);
    }
    else if (request->bDataSeen)
    {
        // Bytes came and were not found short, so the silence is taken for the end of the reply.
        // If the request will not end as a success, it gets one more call as a failure.
        request->bFinished = true;
        if (!Process(request))
        {
            request->bStatusOK = false;
            Process(request);
        }
    }
    else
    {
        request->bStatusOK = false;
        Process(request);
    }
    ReturnPendingStatus();
    if (!request->HasNoContentLength())
        Log::WarningF(kLogCategoryLoading, "%s timeout", request->GetURL().GetBuffer());
    CancelHTTPConnection(channel);
}

// Runs with the lock held and returns true when the request ended in this frame, which keeps
// RunOneFrame from starting another one. CancelHTTPConnection comes after the last Process call,
// since Process passes over a cancelled request.
bool HTTPConnectionManager::ServeRequest(int channel, HTTPRequest* request)
{
    uint32_t transferredBefore = request->iTransferred;
    if (request->bHostTransfer && (pProgressCallback || pProgressCallbackEx))
    {
        bool flag = false;
        char* data = nullptr;
        char* header = nullptr;
        bool going = pProgressCallback ? pProgressCallback(channel, &request->iTransferred, &request->iTotal, &flag,
                                                           &data, &header)
                                       : pProgressCallbackEx(channel, &request->iTransferred, &request->iTotal, &flag,
                                                             &data, &header, pProgressCallbackData);
        request->bFinished = !going;
        if (request->GetReplyHeader().IsEmpty() && header)
        {
            request->SetReplyHeader(String(header));
            bool ok = false;
            uint64_t length = 0;
            MessageBuilder::ParseHTTPMessage(request->GetReplyHeader(), MessageBuilder::kHTTPFieldStatusOK, &ok);
            request->bStatusOK = ok;
            request->SetNoContentLength(!MessageBuilder::ParseHTTPMessage(
                request->GetReplyHeader(), MessageBuilder::kHTTPFieldContentLength, &length));
        }
        if (request->iTransferred != 0 && data)
            request->GetReplyBody().AddData(request->iTransferred, data);
    }
    // Reply bytes only: before the reply header the worker counts the request's bytes.
    bool replyStarted = request->bHostTransfer || !request->GetReplyHeader().IsEmpty();
    request->bDataSeen = request->bDataSeen || (replyStarted && request->iTransferred != 0);

    if (request->IsUnreachable())
    {
        request->bStatusOK = false;
        Process(request);
        ReturnPendingStatus();
        CancelHTTPConnection(channel);
        return true;
    }
    if (!request->bFinished)
    {
        if (Process(request))
        {
            // Done before the transfer finished: it is broken off if the request has a callback or
            // no known length. Otherwise the result is passed over and the transfer runs on.
            if (request->GetCallback() || request->HasNoContentLength())
            {
                CancelHTTPConnection(channel);
                return true;
            }
            return false;
        }
        // The callback may have cancelled its own request, through CancelRequests or Reset; the
        // time-out steps below no longer apply then.
        if (request->IsCancelled())
            return true;
        if (HostTakesTransfers() && request->iTransferred != transferredBefore)
            request->ResetIdleTimeOut();
        if ((pNetworkManager && pNetworkManager->IsStopped()) || request->IdleTimeOut())
        {
            EndAsTimeOut(channel, request);
            return true;
        }
        return false;
    }
    if (!request->bStatusOK)
    {
        if (!request->GetFailureReason().IsEmpty())
            Log::WarningF(kLogCategoryLoading, "%s: %s", request->GetURL().GetBuffer(),
                          request->GetFailureReason().GetBuffer());
        Log::WarningF(kLogCategoryLoading, "%s failed", request->GetURL().GetBuffer());
        Process(request);
        ReturnPendingStatus();
        CancelHTTPConnection(channel);
        return true;
    }
    if (Process(request))
    {
        CancelHTTPConnection(channel);
        return true;
    }
    // The reply is complete but not yet accepted. It is offered again each frame until the idle
    // time runs out; then the total is set to what came and it is offered a last time.
    if (request->IdleTimeOut())
    {
        request->iTotal = request->iTransferred;
        Process(request);
        if (!request->HasNoContentLength())
            Log::WarningF(kLogCategoryLoading, "%s timeout", request->GetURL().GetBuffer());
        CancelHTTPConnection(channel);
        return true;
    }
    return false;
}

// Each step tries the lock and puts its work off when the worker has it, so a frame does not wait
// for the worker.
void HTTPConnectionManager::RunOneFrame()
{
    bool changed = false;

    // Removal of cancelled requests, when the worker lets go of the lock.
    bool anyCancelled = false;
    // Looking needs no lock, as only the main thread changes the channels; removal does, since the
    // worker may be using the request.
    for (HTTPRequest* request : aChannels)
        anyCancelled = anyCancelled || (request && request->IsCancelled());
    if (anyCancelled && TryLockFromMain())
    {
        for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
        {
            HTTPRequest* request = aChannels[i];
            if (!request || !request->IsCancelled())
                continue;
            aChannels[i] = nullptr;
            HTTPRequest::Destroy(request);
            changed = true;
        }
        oLock.Unlock();
    }

    // Service: a channel whose lock is busy waits for a later frame.
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
    {
        HTTPRequest* request = aChannels[i];
        if (!request || request->IsCancelled() || !TryLockFromMain())
            continue;
        // Callbacks run from here may call Reset or GrowSlotList, which check this flag so as not
        // to take the lock a second time.
        bMainHoldsLock = true;
        pServedRequest = request;
        changed = ServeRequest(static_cast<int>(i), request) || changed;
        pServedRequest = nullptr;
        bMainHoldsLock = false;
        oLock.Unlock();
    }

    // A frame that ended or removed a request starts none; the queue moves on in a later frame
    // without such a change.
    if (!changed)
        StartNextRequest();
    StartThreadWhenNeeded();
}

bool HTTPConnectionManager::StartNextRequest()
{
    if (iMaxChannels <= 0 || aQueue.GetCount() == 0)
        return false;
    // Finds the first empty channel below iMaxChannels. With three channels, all taken, and a
    // limit of 4, free ends at 3, which equals the count and means that a channel is to be
    // appended.
    uint32_t free = 0;
    while (free < static_cast<uint32_t>(iMaxChannels) && free < aChannels.GetCount() && aChannels[free])
        ++free;
    if (free >= static_cast<uint32_t>(iMaxChannels) || !TryLockFromMain())
        return false;
    // Adds empty channels only at the end, so free still points to an empty one, or still to the
    // end.
    ApplyPendingSlots();
    HTTPRequest* request = aQueue[0];
    bool hosted = HostTakesTransfers();
    // Settled before the request enters its channel, where the worker may see it.
    request->StartTimers();
    if (hosted)
    {
        request->bPendingSend = false;
        request->bHostTransfer = true;
    }
    // Add appends, and free equals the count in that case, so the request lands at index free
    // either way.
    bool placed = free < aChannels.GetCount() ? (aChannels[free] = request, true)
                                               : aChannels.Add(request) != EngineCore::Array<HTTPRequest*>::kInvalidIndex;
    oLock.Unlock();
    if (!placed)
    {
        // The flags go back and the request stays first in the queue, to be tried again in a later
        // frame.
        request->bPendingSend = !hosted;
        request->bHostTransfer = false;
        return false;
    }
    aQueue.RemoveAt(0, 1);
    if (!hosted)
        return true;

    // The host moves the data; only the main thread touches this request.
    int channel = static_cast<int>(free);
    const Buffer& body = request->GetPostData();
    // The body decides, not the way the request was made: a post with an empty body goes to the
    // host as a get.
    bool isPost = body.GetDataSize() > 0;
    const char* url = request->GetURL().GetBuffer();
    const char* headers = request->GetExtraHeaders().GetBuffer();
    const char* data = reinterpret_cast<const char*>(body.GetData());
    bool isFile = !request->GetFileName().IsEmpty();
    if (!isPost && pGetCallbackEx)
        pGetCallbackEx(channel, url, headers, pGetCallbackData);
    else if (!isPost)
        pGetCallback(channel, url, headers);
    else if (pPostCallbackEx)
        pPostCallbackEx(channel, url, data, body.GetDataSize(), isFile, headers, pPostCallbackData);
    else
        pPostCallback(channel, url, data, body.GetDataSize(), isFile, headers);
    return true;
}

void HTTPConnectionManager::StartThreadWhenNeeded()
{
    // The worker is started only for a request it has to move itself. After Reset has stopped it,
    // a later frame starts it again here.
    if (IsRunning())
        return;
    for (HTTPRequest* request : aChannels)
        if (request && !request->bHostTransfer && !request->IsCancelled())
        {
            Start();
            return;
        }
}

// Marks the request and tells the host, but frees nothing; RunOneFrame does that later under the
// lock. A second call for the same request returns early, so the host is not told twice.
void HTTPConnectionManager::CancelHTTPConnection(int channel)
{
    if (channel >= 0 && static_cast<uint32_t>(channel) < aChannels.GetCount() && aChannels[channel])
    {
        HTTPRequest* request = aChannels[channel];
        if (request->IsCancelled())
            return;
        NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
        // The request's cookie is stored for its server, where PrepareAddress finds it for the
        // next request to the same host. An id of 0 stands for no server.
        if (GetClientType() != 0 && infos && !request->GetCookie().IsEmpty() && request->iServerID != 0)
            if (ServerInfos* server = infos->GetHTTPServer(request->iServerID))
                server->sSessionCookie = request->GetCookie();
        request->Cancel();
    }
    if (pCancelCallbackEx)
        pCancelCallbackEx(channel, pCancelCallbackData);
    else if (pCancelCallback)
        pCancelCallback(channel);
}

bool HTTPConnectionManager::OpenURL(const String& url, const String& target)
{
    if (url.IsEmpty())
        return false;
    bool localFile = Platform::HasScheme(url.GetBuffer(), "file");
    // For a client type other than 0, file addresses bypass the host's callbacks and go on to the
    // desktop opener.
    if (!(localFile && GetClientType() != 0))
    {
        const char* window = target.IsEmpty() ? "_self" : target.GetBuffer();
        if (pOpenUrlCallback)
        {
            pOpenUrlCallback(url.GetBuffer(), window);
            return true;
        }
        if (pOpenUrlCallbackEx)
        {
            pOpenUrlCallbackEx(url.GetBuffer(), window, pOpenUrlCallbackData);
            return true;
        }
    }
    if (GetClientType() == 0)
        return false;
    static constexpr const char* kOpenable[] = {"http", "https", "file"};
    bool openable = false;
    for (const char* scheme : kOpenable)
        openable = openable || Platform::HasScheme(url.GetBuffer(), scheme);
    if (!openable)
    {
        Log::WarningF(kLogCategoryNetwork, "Cannot open '%s': only http, https and file addresses are opened",
                      url.GetBuffer());
        return false;
    }
    if (Platform::OpenAddress(url.GetBuffer()))
        return true;
    Log::WarningF(kLogCategoryNetwork, "Cannot open '%s': the desktop opener cannot be started", url.GetBuffer());
    return false;
}

// Queued requests are destroyed at once, as the worker has not seen them; those in a channel are
// only cancelled. Returns the number of both. select must not change the queue, which is being
// walked.
uint32_t HTTPConnectionManager::CancelRequests(RequestSelector select, void* context)
{
    uint32_t ended = 0;
    // The queue is the main thread's alone.
    for (uint32_t i = aQueue.GetCount(); i-- > 0;)
    {
        HTTPRequest* request = aQueue[i];
        if (!request || !select(request->GetCallback(), request->GetUser1(), request->GetUser2(), context))
            continue;
        // Walking from the back keeps RemoveAt from shifting entries not yet visited: removing
        // index 2 of 5 moves only 3 and 4, which are done.
        aQueue.RemoveAt(i, 1);
        HTTPRequest::Destroy(request);
        ++ended;
    }
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
    {
        HTTPRequest* request = aChannels[i];
        if (!request || request->IsCancelled() ||
            !select(request->GetCallback(), request->GetUser1(), request->GetUser2(), context))
            continue;
        CancelHTTPConnection(static_cast<int>(i));
        ++ended;
    }
    return ended;
}

void HTTPConnectionManager::Reset(bool notifyHost)
{
    // Raised first so that a worker in its pass can leave early and the blocking Lock below is
    // granted sooner.
    bStopRequested.store(true, std::memory_order_release);
    // Called from a response callback, the lock is already this thread's: the channels'
    // requests are only cancelled then, and go in the next frame's removal.
    bool locked = !bMainHoldsLock;
    if (locked)
        oLock.Lock();
    for (HTTPRequest* request : aQueue)
        HTTPRequest::Destroy(request);
    aQueue.RemoveAll(false);
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
    {
        HTTPRequest* request = aChannels[i];
        if (!request)
            continue;
        if (notifyHost && pCancelCallback)
        {
            if (pCancelCallbackEx)
                pCancelCallbackEx(static_cast<int>(i), pCancelCallbackData);
            else
                pCancelCallback(static_cast<int>(i));
        }
        if (locked)
        {
            HTTPRequest::Destroy(request);
            aChannels[i] = nullptr;
        }
        else
            request->Cancel();
    }
    if (locked)
    {
        aChannels.RemoveAll(false);
        oLock.Unlock();
    }
    // Lowered again so that requests can run after the reset; a worker that saw it has ended and
    // is started anew by StartThreadWhenNeeded.
    bStopRequested.store(false, std::memory_order_release);
}

bool HTTPConnectionManager::TryLockFromMain()
{
    // A worker waiting for the lock counts as holding it: a main thread that runs
    // frames back to back would otherwise take the lock again each time it is let go
    // and keep the worker from its pass.
    return !bWorkerWaiting.load(std::memory_order_acquire) && oLock.TryLock();
}

uint32_t HTTPConnectionManager::GetRequestInQueueCount() const
{
    uint32_t count = 0;
    for (HTTPRequest* request : aQueue)
        count += request ? 1 : 0;
    return count;
}

// A cancelled request still counts until RunOneFrame has removed it from its channel.
uint32_t HTTPConnectionManager::GetRequestInProgressCount() const
{
    uint32_t count = 0;
    for (HTTPRequest* request : aChannels)
        count += request ? 1 : 0;
    return count;
}

// Channels -------------------------------------------------------------------------

void HTTPConnectionManager::SetConnectionSlotCount(uint16_t count)
{
    iMaxChannels = static_cast<int16_t>(count > kMaxSlotCount ? kMaxSlotCount : count);
}

uint32_t HTTPConnectionManager::GetSlotListSize() const
{
    // Takes in slots that were asked for but not yet added because the lock was busy, so the
    // answer does not depend on the worker.
    return aChannels.GetCount() > iPendingSlotListSize ? aChannels.GetCount() : iPendingSlotListSize;
}

// The caller holds the lock, as adding can move the list while the worker walks it. If Add fails,
// the rest is tried at the next call.
void HTTPConnectionManager::ApplyPendingSlots()
{
    while (aChannels.GetCount() < iPendingSlotListSize)
        if (aChannels.Add(nullptr) == EngineCore::Array<HTTPRequest*>::kInvalidIndex)
            return;
}

// Keeps the largest size asked for and never shrinks the list. When the lock is busy or held by
// this thread's own frame, StartNextRequest adds the slots later.
void HTTPConnectionManager::GrowSlotList(uint16_t count)
{
    if (count > iPendingSlotListSize)
        iPendingSlotListSize = count;
    if (!bMainHoldsLock && TryLockFromMain())
    {
        ApplyPendingSlots();
        oLock.Unlock();
    }
}

void HTTPConnectionManager::SetConnectionSlots(int16_t count)
{
    // Negative values and 0 become 1 before the cast; -3 cast straight to uint16_t would be 65533.
    uint16_t slots = static_cast<uint16_t>(count < 1 ? 1 : (count > kMaxSlotCount ? kMaxSlotCount : count));
    SetConnectionSlotCount(slots);
    GrowSlotList(slots);
}

// The worker thread -----------------------------------------------------------------

int HTTPConnectionManager::Run()
{
    switch (iProtocol)
    {
    case 1:
        return TCP_Run();
    case 2:
        return BLT_Run();
    case 3:
        return PSP_Run();
    case 4:
        return WII_Run();
    default:
        return 0;
    }
}

// One pass over the channels, called with the lock held: collect the sockets worth waiting for,
// wait, then send and receive. It leaves in iBackOffMs how long TCP_Run is to pause.
void HTTPConnectionManager::ServeChannels()
{
    std::vector<Platform::SocketWaitEntry> entries;
    std::vector<HTTPRequest*> requests;
    bool held = false;
    for (HTTPRequest* request : aChannels)
    {
        if (bStopRequested.load(std::memory_order_acquire))
            return;
        // Requests the host moves, those whose connection has ended, those whose reply
        // is over (a finished reply reads no further) and those that stalled are left
        // out; so are those whose receiver holds a full window of their reply. A
        // server that ended its sending after an early answer still takes the rest of
        // the request, and a held early answer does not hold the request back.
        if (!request || request->IsDead() || request->bHostTransfer || request->HasFailed() ||
            (request->IsClosedByPeer() && !request->IsAnsweredEarly()) || request->bFinished ||
            request->CheckStall())
            continue;
        const bool full = request->IsHoldingFullWindow();
        if (full && !request->IsAnsweredEarly())
        {
            held = true;
            continue;
        }
        if (!request->Connected())
            request->Connect();
        if (!request->Connected())
            continue;
        Platform::SocketWaitEntry entry;
        entry.iSocket = request->GetSocket();
        // While an early answer fills its window, full is true: the entry then asks for writing
        // alone, as long as bPendingSend is set.
        entry.bWantRead = !full && !request->IsClosedByPeer();
        entry.bWantWrite = request->bPendingSend;
        entries.push_back(entry);
        requests.push_back(request);
    }
    if (entries.empty())
    {
        // A reply held back goes on as soon as the main thread takes its bytes: the
        // pause stays short.
        int32_t most = held ? kHeldBackOffMs : kMaxBackOffMs;
        // The pause grows by 1 ms per empty pass up to the limit. Coming down from 300 ms, a held
        // reply cuts it to 10 at once.
        iBackOffMs = iBackOffMs + 1 < most ? iBackOffMs + 1 : most;
        return;
    }
    int ready = Platform::WaitSockets(entries.data(), static_cast<uint32_t>(entries.size()), kWaitMs);
    if (ready <= 0)
    {
        iBackOffMs = iBackOffMs + 1 < kMaxBackOffMs ? iBackOffMs + 1 : kMaxBackOffMs;
        return;
    }
    iBackOffMs = 1;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        HTTPRequest* request = requests[i];
        // Sending comes first, so a failure in it is seen in broken below and the reply is still
        // read in the same pass.
        if (!entries[i].bError && request->bPendingSend && entries[i].bWritable)
            request->SendRequest();
        // A connection that broke may still hold what the server sent before: the
        // answer with which it refused a request it did not read whole is read first.
        const bool broken = entries[i].bError || request->HasFailed();
        if (entries[i].bReadable || broken)
            request->ReceiveRequest();
        if (broken || request->HasFailed())
            request->FailConnection();
    }
}

int HTTPConnectionManager::TCP_Run()
{
    if (bStopRequested.load(std::memory_order_acquire))
        return 0;
    for (;;)
    {
        // Raised before waiting, so that TryLockFromMain holds back and the worker gets the lock.
        bWorkerWaiting.store(true, std::memory_order_release);
        oLock.Lock();
        bWorkerWaiting.store(false, std::memory_order_release);
        ServeChannels();
        // Copied while the lock is held, then slept on without it: this pause is the main thread's
        // chance to serve the channels.
        int32_t pause = iBackOffMs;
        oLock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        if (bStopRequested.load(std::memory_order_acquire))
            return 0;
    }
}

} // namespace Quarrion::ClientCore
