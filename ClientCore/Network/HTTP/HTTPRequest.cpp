#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/AddressScheme.h"
#include "Platform/Sockets.h"

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;

namespace
{
// Empties the buffer and gives its storage back: a request's text and a reply's body
// may each hold megabytes that nothing reads again.
void FreeStorage(Buffer& buffer)
{
    buffer.SetDataSize(0);
    buffer.Realloc(0);
}
} // namespace

HTTPRequest::HTTPRequest() : NetworkRequest("")
{
    SetReceiveBufferSize(kReceiveBufferSize);
    oWorkingBuffer.Reserve(kWorkingBufferSize);
}

HTTPRequest::~HTTPRequest()
{
    Stop();
}

void HTTPRequest::Destroy(HTTPRequest* request)
{
    Memory::Free(request, true);
}

HTTPRequest* HTTPRequest::Allocate(const String& url, HTTPResponseCallback callback, void* user1, void* user2)
{
    HTTPRequest* request = nullptr;
    if (!Memory::Alloc(request, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return nullptr;
    request->sURL = url;
    // The Host value of an http address (its scheme in any case).
    if (Platform::HasScheme(url.GetBuffer(), "http"))
    {
        uint32_t end = url.FindFirstOf(":/", 8);
        if (end == String::kNone)
            end = url.GetLength();
        request->sHostHeader = end > 7 ? url.Mid(7, end - 7) : String();
    }
    request->pCallback = callback;
    request->pUser1 = user1;
    request->pUser2 = user2;
    return request;
}

HTTPRequest* HTTPRequest::CreateGetRequest(const String& url, const String& cookie, HTTPResponseCallback callback,
                                           void* user1, void* user2, bool lfOnly)
{
    HTTPRequest* request = Allocate(url, callback, user1, user2);
    if (!request)
        return nullptr;
    MessageBuilder::PrepareHTTPHeader_Get(cookie, lfOnly, &request->sExtraHeaders);
    MessageBuilder::BuildHTTPMessage_Get(url, request->sHostHeader, request->sExtraHeaders, &request->oRequestText);
    request->ReadyToSend();
    return request;
}

HTTPRequest* HTTPRequest::CreateDataPostRequest(const String& url, const String& cookie, const Buffer& body,
                                                HTTPResponseCallback callback, void* user1, void* user2, bool lfOnly)
{
    HTTPRequest* request = Allocate(url, callback, user1, user2);
    if (!request)
        return nullptr;
    if (!MessageBuilder::PrepareHTTPHeader_Post(cookie, body, lfOnly, &request->sExtraHeaders, &request->oPostData))
    {
        Destroy(request);
        return nullptr;
    }
    MessageBuilder::BuildHTTPMessage_Post(url, request->sHostHeader, request->sExtraHeaders, request->oPostData,
                                          &request->oRequestText);
    request->ReadyToSend();
    return request;
}

HTTPRequest* HTTPRequest::CreateFilePostRequest(const String& url, const String& cookie, const Buffer& data,
                                                const String& fileName, HTTPResponseCallback callback, void* user1,
                                                void* user2, bool lfOnly)
{
    HTTPRequest* request = Allocate(url, callback, user1, user2);
    if (!request)
        return nullptr;
    request->sFileName = fileName;
    if (!MessageBuilder::PrepareHTTPHeader_FilePost(cookie, data, fileName, lfOnly, &request->sExtraHeaders,
                                                    &request->oPostData))
    {
        Destroy(request);
        return nullptr;
    }
    MessageBuilder::BuildHTTPMessage_Post(url, request->sHostHeader, request->sExtraHeaders, request->oPostData,
                                          &request->oRequestText);
    request->ReadyToSend();
    return request;
}

void HTTPRequest::ReadyToSend()
{
    iRequestSize = oRequestText.GetDataSize();
    iSendOffset = 0;
    bPendingSend = true;
}

void HTTPRequest::ReleaseRequestText()
{
    FreeStorage(oRequestText);
}

bool HTTPRequest::SendRequest()
{
    if (!Connected())
        Connect();
    if (!Connected())
        return false;
    // What was sent stays in the buffer until all of it is out: taking each piece off
    // the front would move the rest of a large upload once per piece.
    int32_t sent = SendDataFrom(oRequestText, iSendOffset);
    if (HasFailed())
        return false;
    if (sent > 0)
    {
        auto count = static_cast<uint32_t>(sent);
        // Once the reply header is in, the count is the reply body's.
        if (sReplyHeader.IsEmpty())
            iTransferred += count;
        iSendOffset += count;
        // What reached the server stays a count of acknowledged bytes: those just
        // sent are on their way.
        UpdateUnacknowledged();
        if (iSendOffset >= oRequestText.GetDataSize())
        {
            bPendingSend = false;
            ReleaseRequestText();
        }
    }
    oIdleTimer.Reset();
    return true;
}

bool HTTPRequest::ReceiveRequest()
{
    if (!Connected())
        Connect();
    if (!Connected())
        return false;
    if (!sReplyHeader.IsEmpty() && oWorkingBuffer.GetDataSize() == 0)
    {
        // Once the header is in, the body is read straight where the callback reads it:
        // no copy per read, one read per pass. The receiver's window bounds what it
        // holds: a read takes at most the room left in it, and the body's room grows
        // (by doubling, for few reallocations) to the window and never past it. A
        // receiver that holds its window full is given nothing more: the bytes wait in
        // the socket, and at the server, until it takes them.
        if (IsHoldingFullWindow())
            return false;
        uint32_t size = oReplyBody.GetDataSize();
        uint32_t most = GetTimeLimits().iMaxHeldBytes - size;
        uint32_t waiting = 0;
        if (GetProtocol() != 1 || !Platform::GetBytesWaiting(GetSocket(), waiting) || waiting < kWorkingBufferSize)
            waiting = kWorkingBufferSize;
        uint32_t wanted = waiting < most ? waiting : most;
        if (oReplyBody.GetCapacity() - size < wanted)
        {
            uint64_t doubled = uint64_t{oReplyBody.GetCapacity()} * 2;
            uint64_t window = GetTimeLimits().iMaxHeldBytes;
            uint64_t capacity = doubled < window ? doubled : window;
            if (capacity < uint64_t{size} + wanted)
                capacity = uint64_t{size} + wanted;
            if (capacity <= Buffer::kMaxCapacity)
                oReplyBody.Reserve(static_cast<uint32_t>(capacity));
        }
        int32_t received = ReceiveData(&oReplyBody, most);
        return AcceptBody(received, IsClosedByPeer());
    }
    int32_t received = ReceiveData(&oWorkingBuffer);
    return AcceptReceived(received, IsClosedByPeer());
}

void HTTPRequest::TakeReplyHeader()
{
    // An answer to a request still on its way came before the server had all of it.
    bAnsweredEarly = IsStillSending();
    MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kHTTPFieldStatusOK, &bStatusOK);
    uint64_t length = 0;
    bNoContentLength =
        !MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kHTTPFieldContentLength, &length);
    iTotal = bNoContentLength ? 0 : static_cast<uint32_t>(length < UINT32_MAX ? length : UINT32_MAX);
    iTransferred = 0;
    oWorkingBuffer.SetDataSize(0);
    RestartRateSpan();
    String coding;
    String reason;
    if (MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kHTTPFieldTransferEncoding, &coding))
    {
        // An HTTP/1.0 client decodes no transfer coding: the body would be kept with
        // its framing, and a chunked one has no length to end at.
        reason.Format("the reply is sent with the transfer coding '%s', which this client does not decode",
                      coding.GetBuffer());
    }
    else if (!bNoContentLength && length == MessageBuilder::kInvalidContentLength)
        reason = "the reply's Content-Length is not a number";
    else if (!bNoContentLength && length > MaxReplyBytes())
        reason.Format("the reply announces %llu bytes, more than the %llu this client takes",
                      static_cast<unsigned long long>(length), static_cast<unsigned long long>(MaxReplyBytes()));
    if (!reason.IsEmpty())
        Fail(reason);
    else if (CountBody(oReplyBody.GetDataSize()) && bAnsweredEarly)
        TakeEarlyAnswer();
}

String HTTPRequest::GetStatusLine() const
{
    // At most a line's worth: the header may be long, the log line stays short.
    static constexpr uint32_t kMostShown = 200;
    uint32_t end = sReplyHeader.FindFirstOf("\r\n");
    if (end == String::kNone)
        end = sReplyHeader.GetLength();
    return sReplyHeader.Left(end < kMostShown ? end : kMostShown);
}

uint32_t HTTPRequest::GetRequestBytesDelivered() const
{
    return iSendOffset > iUnacknowledged ? iSendOffset - iUnacknowledged : 0;
}

void HTTPRequest::TakeEarlyAnswer()
{
    // A success counts once the rest of the request has gone; a refusal ends it now,
    // with nothing more of it sent.
    if (bStatusOK)
        return;
    String reason;
    reason.Format("the server answered '%s' before the whole request reached it (%u of its %u bytes)",
                  GetStatusLine().GetBuffer(), GetRequestBytesDelivered(), iRequestSize);
    Fail(reason);
}

bool HTTPRequest::WasReset() const
{
    return GetProtocol() == 1 && Connected() && Platform::IsConnectionReset(GetSocket());
}

bool HTTPRequest::SettleEarlyAnswer()
{
    // A reset connection has dropped what was on its way, and its count with it.
    if (WasReset())
    {
        MarkFailed();
        FailUndelivered(kConnectionEnded);
        return false;
    }
    // The answer counts from now on, as one that came after the request: a server
    // that ended its sending meanwhile ended the reply there, whole or short.
    bAnsweredEarly = false;
    SettleReply(0, IsClosedByPeer(), true);
    oIdleTimer.Reset();
    return true;
}

void HTTPRequest::FailUndelivered(UndeliveredEnd end)
{
    String reason;
    reason.Format("the %s before the whole request reached the server (%u of its %u bytes), which had answered '%s'",
                  end == kConnectionEnded ? "connection ended" : "request stopped moving", GetRequestBytesDelivered(),
                  iRequestSize, GetStatusLine().GetBuffer());
    Fail(reason);
}

uint64_t HTTPRequest::MaxReplyBytes() const
{
    uint64_t limit = GetTimeLimits().iMaxReplyBytes;
    return limit < kMaxReplyBody ? limit : kMaxReplyBody;
}

bool HTTPRequest::CountBody(uint32_t received)
{
    uint64_t after = uint64_t{iTransferred} + received;
    String reason;
    if (!bNoContentLength && after > iTotal)
        reason.Format("the reply sends more than its Content-Length of %u bytes", iTotal);
    else if (after > MaxReplyBytes())
        reason.Format("the reply runs past %llu bytes, the most this client takes",
                      static_cast<unsigned long long>(MaxReplyBytes()));
    if (!reason.IsEmpty())
    {
        Fail(reason);
        return false;
    }
    iTransferred = static_cast<uint32_t>(after);
    return true;
}

void HTTPRequest::Fail(const String& reason)
{
    if (sFailureReason.IsEmpty())
        sFailureReason = reason;
    bStatusOK = false;
    bFinished = true;
    bAnsweredEarly = false;
    ReleaseReplyBody();
    // Nothing more of a failed request is sent.
    bPendingSend = false;
    ReleaseRequestText();
}

void HTTPRequest::StartTimers()
{
    oIdleTimer.Reset();
    oHeaderTimer.Reset();
}

void HTTPRequest::RestartRateSpan()
{
    oRateTimer.Reset();
    iRateSpanStart = iTransferred;
}

bool HTTPRequest::IsHoldingFullWindow() const
{
    return !sReplyHeader.IsEmpty() && oReplyBody.GetDataSize() >= GetTimeLimits().iMaxHeldBytes;
}

void HTTPRequest::UpdateUnacknowledged()
{
    // Bytes handed to the socket still travel to the server: an upload over a slow
    // link leaves megabytes in the send queue. Each one acknowledged is progress, also
    // while more of the request waits here: a server that reads a little now and then
    // takes too little for the queue to make room for more, and only its
    // acknowledgements tell that it still reads.
    uint32_t unacknowledged = 0;
    if (GetProtocol() != 1 || !Connected() || !Platform::GetBytesUnacknowledged(GetSocket(), unacknowledged))
        unacknowledged = 0;
    if (unacknowledged != iUnacknowledged)
    {
        iUnacknowledged = unacknowledged;
        oIdleTimer.Reset();
    }
}

bool HTTPRequest::IsStillSending()
{
    UpdateUnacknowledged();
    return bPendingSend || iUnacknowledged > 0;
}

bool HTTPRequest::CheckStall()
{
    if (bFinished || !bStatusOK)
        return false;
    const NetworkTimeLimits& limits = GetTimeLimits();
    String reason;
    if (sReplyHeader.IsEmpty())
    {
        // The header's time is the server's: it starts once the whole request is
        // with it. Until then the idle limit watches the upload.
        if (IsStillSending())
        {
            oHeaderTimer.Reset();
            return false;
        }
        oHeaderTimer.Update();
        if (oHeaderTimer.GetElapsed() <= limits.fHeaderSeconds)
            return false;
        reason.Format("no complete reply header within %g s", static_cast<double>(limits.fHeaderSeconds));
    }
    else if (bAnsweredEarly)
    {
        // An early answer waits for the rest of the request, which the idle limit
        // watches: meanwhile the body's rate is not the server's to keep.
        RestartRateSpan();
        if (IsStillSending())
            return false;
        return !SettleEarlyAnswer();
    }
    else
    {
        // Time in which the receiver held the reply back is not the server's.
        if (IsHoldingFullWindow())
        {
            RestartRateSpan();
            return false;
        }
        oRateTimer.Update();
        float elapsed = oRateTimer.GetElapsed();
        if (elapsed < limits.fRateSpanSeconds)
            return false;
        double moved = static_cast<double>(iTransferred - iRateSpanStart);
        if (moved >= static_cast<double>(limits.fMinBytesPerSecond) * elapsed)
        {
            RestartRateSpan();
            return false;
        }
        reason.Format("the reply body moved %.0f bytes in %.0f s, below %g bytes a second", moved,
                      static_cast<double>(elapsed), static_cast<double>(limits.fMinBytesPerSecond));
    }
    Fail(reason);
    return true;
}

bool HTTPRequest::AcceptReceived(int32_t received, bool closed)
{
    bool headerPresent = !sReplyHeader.IsEmpty();
    if (received <= 0 && HasFailed())
        return false;
    if (received > 0 && !headerPresent)
    {
        // The bytes before this read hold no end of header: only the new ones (and the
        // three before them) are searched, so a header arriving in small pieces costs
        // no more than its size.
        uint32_t size = oWorkingBuffer.GetDataSize();
        uint32_t before = size > static_cast<uint32_t>(received) ? size - static_cast<uint32_t>(received) : 0;
        uint32_t from = before > 3 ? before - 3 : 0;
        bool ended = oWorkingBuffer.FindData(4, "\r\n\r\n", from) != Buffer::kNotFound ||
                     oWorkingBuffer.FindData(2, "\n\n", from) != Buffer::kNotFound;
        if (ended && MessageBuilder::SplitHTTPMessage(oWorkingBuffer, &sReplyHeader, &oReplyBody))
        {
            headerPresent = !sReplyHeader.IsEmpty();
            if (headerPresent)
                TakeReplyHeader();
        }
        else if (oWorkingBuffer.GetDataSize() >= kWorkingBufferSize)
        {
            // A header that has not ended within the working buffer's first megabyte
            // fails rather than filling the memory.
            String reason;
            reason.Format("the reply header does not end within %u bytes", kWorkingBufferSize);
            Fail(reason);
            oWorkingBuffer.SetDataSize(0);
            return true;
        }
    }
    else if (received > 0)
    {
        if (CountBody(static_cast<uint32_t>(received)))
            oReplyBody.AddData(oWorkingBuffer.GetDataSize(), oWorkingBuffer.GetData());
        oWorkingBuffer.SetDataSize(0);
    }
    return SettleReply(received, closed, headerPresent);
}

bool HTTPRequest::AcceptBody(int32_t received, bool closed)
{
    if (received <= 0 && HasFailed())
        return false;
    if (received > 0)
        CountBody(static_cast<uint32_t>(received));
    return SettleReply(received, closed, true);
}

bool HTTPRequest::SettleReply(int32_t received, bool closed, bool headerPresent)
{
    // A reply this request refused stays failed, whatever arrives or ends after.
    if (!sFailureReason.IsEmpty())
        return true;
    if (bAnsweredEarly)
    {
        // The reply waits for the rest of the request. The server's end of sending
        // (what a server does that answers first and then reads what it was sent)
        // ends its reply, not the request: the rest goes on, and the answer is
        // settled once it is acknowledged, or failed by a reset or the idle limit. A
        // reset connection has not carried the request whole. The reply's bytes do not
        // restart the idle time meanwhile: the wait is the upload's, and a server that
        // drips its answer and never reads would keep the request alive without end.
        // Only the upload's own movement does (bytes sent, bytes acknowledged).
        if (!closed)
            return false;
        if (WasReset())
        {
            FailUndelivered(kConnectionEnded);
            return true;
        }
        if (IsStillSending())
            return false;
        bAnsweredEarly = false;
    }
    if (closed)
    {
        // The end of the connection ends the reply; one that stops before its header
        // ends or short of its length has failed.
        if (FailShortReply("the connection ended"))
            return true;
        if (!headerPresent)
            bStatusOK = false;
        bFinished = true;
    }
    else
        bFinished = headerPresent && !bNoContentLength && iTransferred >= iTotal;
    if (received > 0 || closed)
        oIdleTimer.Reset();
    return !bStatusOK || bFinished;
}

void HTTPRequest::FailConnection()
{
    MarkFailed();
    if (bAnsweredEarly)
    {
        FailUndelivered(kConnectionEnded);
        return;
    }
    if (FailShortReply("the connection failed"))
        return;
    bool complete = !sReplyHeader.IsEmpty() && !bNoContentLength && iTransferred >= iTotal;
    if (!complete)
        bStatusOK = false;
    bFinished = true;
}

bool HTTPRequest::FailShortReply(const char* end)
{
    // The host's transfers count each frame's new bytes, not the reply's.
    if (bHostTransfer || sReplyHeader.IsEmpty() || bNoContentLength || iTransferred >= iTotal)
        return false;
    String reason;
    reason.Format("%s after %u of the %u bytes the reply's Content-Length announces", end, iTransferred, iTotal);
    Fail(reason);
    return true;
}

bool HTTPRequest::IdleTimeOut()
{
    // While the receiver holds a full window the worker reads nothing: the wait is the
    // receiver's, not the server's silence, and a reply without a length must not be
    // taken as ended by it.
    // An early answer is held until the request has gone: that wait is the upload's.
    if (!bFinished && !bAnsweredEarly && IsHoldingFullWindow())
        oIdleTimer.Reset();
    oIdleTimer.Update();
    const NetworkTimeLimits& limits = GetTimeLimits();
    float limit = limits.fIdleSeconds;
    if (!sReplyHeader.IsEmpty() && bFinished)
        limit = limits.fFinishedIdleSeconds;
    else if (!sReplyHeader.IsEmpty() && bNoContentLength && !bAnsweredEarly)
        limit = limits.fNoLengthIdleSeconds;
    return oIdleTimer.GetElapsed() > limit;
}

void HTTPRequest::ReleaseReplyBody()
{
    FreeStorage(oReplyBody);
}

void HTTPRequest::TakeCookie()
{
    MessageBuilder::ParseHTTPMessage(sReplyHeader, MessageBuilder::kHTTPFieldSetCookie, &sCookie);
}

bool HTTPRequest::ProcessRequest()
{
    // A success that came while the request was still going out is no answer yet: its
    // receiver sees none of it (as if nothing had come) until the whole request has
    // reached the server, so that nothing takes the request for delivered before.
    const bool withheld = bAnsweredEarly && bStatusOK;
    if (!pCallback)
    {
        iLastResult = 0;
        if (withheld)
            return false;
        ReleaseReplyBody();
        TakeCookie();
        return !sReplyHeader.IsEmpty();
    }
    uint32_t size = withheld ? 0 : oReplyBody.GetDataSize();
    uint32_t previous = iLastResult;
    iLastResult = pCallback(size ? reinterpret_cast<const char*>(oReplyBody.GetData()) : nullptr,
                            bStatusOK ? size : kFailedLength, withheld ? 0 : iTotal, bFinished && !withheld,
                            withheld ? "" : sReplyHeader.GetBuffer(), pUser1, pUser2);
    switch (iLastResult)
    {
    case kResultDone:
        // The receiver ends the request; an answer it was not shown leaves no cookie.
        bFinished = true;
        ReleaseReplyBody();
        if (!withheld)
            TakeCookie();
        return true;
    case kResultCannotProcess:
        Log::WarningF(kLogCategoryLoading, "%s cannot be processed.", sURL.GetBuffer());
        ReleaseReplyBody();
        return true;
    case kResultKeepAlive:
        // Only a reply that can still grow is kept alive: a finished one that its
        // receiver keeps refusing ends at its idle limit. While the answer is withheld
        // the idle limit watches the upload alone.
        if (!bNoContentLength && !bFinished && !withheld)
            oIdleTimer.Reset();
        return false;
    default:
        if (iLastResult != kResultNotConsumed && !withheld)
            oReplyBody.SetDataSize(0);
        if (iLastResult != previous && !withheld)
            oIdleTimer.Reset();
        return false;
    }
}

void HTTPRequest::Copy(const HTTPRequest* other)
{
    if (!other || other == this)
        return;
    sURL = other->sURL;
    sHostHeader = other->sHostHeader;
    sExtraHeaders = other->sExtraHeaders;
    oPostData = other->oPostData;
    sFileName = other->sFileName;
    pCallback = other->pCallback;
    pUser1 = other->pUser1;
    pUser2 = other->pUser2;
    sReplyHeader = other->sReplyHeader;
    oReplyBody = other->oReplyBody;
    iTotal = other->iTotal;
    sCookie = other->sCookie;
    bNoContentLength = other->bNoContentLength;
    bFinished = other->bFinished;
    bStatusOK = other->bStatusOK;
    iTransferred = other->iTransferred;
    iLastResult = other->iLastResult;
    sFailureReason = other->sFailureReason;
    iServerID = other->iServerID;
    bPendingSend = other->bPendingSend;
    oWorkingBuffer = other->oWorkingBuffer;
    oRequestText = other->oRequestText;
    iSendOffset = other->iSendOffset;
    iRequestSize = other->iRequestSize;
    bAnsweredEarly = other->bAnsweredEarly;
    StartTimers();
    RestartRateSpan();
}

} // namespace Quarrion::ClientCore
