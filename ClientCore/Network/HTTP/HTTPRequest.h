#pragma once

#include "ClientCore/Network/NetworkRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::ClientCore
{

// The receiver of an HTTP reply, on the main thread: the body bytes received and not
// consumed yet (data, length; length 0xFFFFFFFE when the reply failed), the length
// announced, whether the reply is complete, its header ("" before it arrived) and the
// two user pointers given with the request. Results: 0 handled (the request ends),
// 0xFFFFFFFE cannot be processed (it ends, logged), 0xFFFFFFFF not consumed (the
// bytes come again), 0xFFFFFFF0 not consumed and keep the request alive, any other
// value consumed.
using HTTPResponseCallback = uint32_t (*)(const char* data, uint32_t length, uint32_t total, bool finished,
                                          const char* header, void* user1, void* user2);

// One HTTP/1.0 exchange: a GET, a form POST or a multipart file upload. The HTTP
// connection manager's thread sends the request text and collects the reply while it
// holds the manager's lock; the main thread hands the reply to the callback with
// ProcessRequest, under the same lock. The request's bytes and the reply's are kept
// apart: a server may answer before it has read the whole request (a refusal of an
// upload too large), and its answer is read while the request is still going out. An
// early refusal ends the request with the server's status; an early success counts only
// once the whole request has reached the server, and a server that ends its sending
// after it still gets the rest of the request.
class HTTPRequest : public NetworkRequest
{
public:
    static constexpr uint32_t kResultDone = 0;
    static constexpr uint32_t kResultCannotProcess = 0xFFFFFFFEu;
    static constexpr uint32_t kResultNotConsumed = 0xFFFFFFFFu;
    static constexpr uint32_t kResultKeepAlive = 0xFFFFFFF0u;
    static constexpr uint32_t kFailedLength = 0xFFFFFFFEu;
    // The largest reply body taken, whatever the limits ask: the download cache counts
    // bytes in 32 bits and marks an unknown and a failed file by the top two values,
    // and its receivers answer a count plus 3; a reply stays below all of them.
    static constexpr uint32_t kMaxReplyBody = 0xFFFFFFFCu;
    // The working buffer's first capacity, and the most a reply header may take.
    static constexpr uint32_t kWorkingBufferSize = 1048576;
    // The socket's receive buffer: the worker reads once a pass and then sleeps 1 ms,
    // so what a reply brings between two passes waits there. With the kernel's own
    // tuning a sender on a fast link fills it within the pause and then stands idle.
    static constexpr uint32_t kReceiveBufferSize = 4 * kWorkingBufferSize;

    HTTPRequest();
    ~HTTPRequest() override;

    // A new request, or null when it cannot be allocated. The Host value is the host
    // of an "http://" url; cookie, when not empty, goes as the Cookie line; lfOnly ends
    // the extra header lines in "\n".
    static HTTPRequest* CreateGetRequest(const EngineCore::String& url, const EngineCore::String& cookie,
                                         HTTPResponseCallback callback, void* user1, void* user2, bool lfOnly);
    static HTTPRequest* CreateDataPostRequest(const EngineCore::String& url, const EngineCore::String& cookie,
                                              const EngineCore::Buffer& body, HTTPResponseCallback callback,
                                              void* user1, void* user2, bool lfOnly);
    static HTTPRequest* CreateFilePostRequest(const EngineCore::String& url, const EngineCore::String& cookie,
                                              const EngineCore::Buffer& data, const EngineCore::String& fileName,
                                              HTTPResponseCallback callback, void* user1, void* user2, bool lfOnly);
    // Releases a request made by the Create functions (null does nothing).
    static void Destroy(HTTPRequest* request);

    // Marks the request unreachable: it ends with a failure in the manager's next frame.
    void Refuse() { MarkUnreachable(); }

    // Worker side: sends what remains of the request text (connecting first when
    // needed); false when there is no connection or the send failed.
    bool SendRequest();
    // Worker side: reads what waits and sorts it into header and body.
    bool ReceiveRequest();
    // Sorts received bytes into header and body: received is the count just appended to
    // the working buffer, 0 when nothing came, and closed tells that the peer has ended
    // the connection. True when the reply failed or is finished.
    bool AcceptReceived(int32_t received, bool closed);
    // The same for received bytes read straight into the body (the header is in).
    bool AcceptBody(int32_t received, bool closed);

    // The connection failed (an error on the socket, a failed send or receive): the
    // reply ends here, as a failure unless all of it had arrived.
    void FailConnection();

    // Worker side: ends a reply whose header has not completed within its limit or
    // whose body has fallen below the minimum rate; true when it failed now.
    bool CheckStall();
    // The receiver holds as many reply bytes as a request may keep: the worker reads
    // no more until it takes them.
    bool IsHoldingFullWindow() const;
    // True while the server has answered before the whole request reached it: the reply
    // is not taken for a success until it has (main thread, under the manager's lock),
    // and its receiver is shown none of a successful one until then.
    bool IsAnsweredEarly() const { return bAnsweredEarly; }
    // The byte count of the request's own text (its header and body).
    uint32_t GetRequestSize() const { return iRequestSize; }
    // The bytes of the request that reached the server: sent and acknowledged, as the
    // worker last saw them (under the manager's lock).
    uint32_t GetRequestBytesDelivered() const;
    // The request answered early stopped moving before all of it reached the server
    // (its idle limit passed): it fails with the reason (under the manager's lock).
    void FailIdleUndelivered() { FailUndelivered(kStoppedMoving); }
    // A reply that stopped short of the length its header announces has failed, for
    // the reason end gives ("the connection ended"): true when it failed now; false
    // when it came whole, has no length or no header yet, or the host moves its data.
    bool FailShortReply(const char* end);
    // Why the reply failed, when the request itself refused it ("" otherwise); the
    // manager logs it when it ends the request.
    const EngineCore::String& GetFailureReason() const { return sFailureReason; }
    // The request enters its channel: its idle time starts. The header's time starts
    // once the whole request has reached the server.
    void StartTimers();

    // Main thread: hands the reply to the callback; true when the request is over.
    bool ProcessRequest();
    // True when the request has made no progress for its idle limit.
    bool IdleTimeOut();
    void ResetIdleTimeOut() { oIdleTimer.Reset(); }
    // Takes every field of other but the connection, dataSeen and cancelled; the idle
    // time restarts.
    void Copy(const HTTPRequest* other);

    bool IsDead() const { return IsCancelled() || IsUnreachable(); }
    bool IsCancelled() const { return bCancelled.load(std::memory_order_acquire); }
    void Cancel() { bCancelled.store(true, std::memory_order_release); }

    const EngineCore::String& GetURL() const { return sURL; }
    const EngineCore::String& GetHostHeader() const { return sHostHeader; }
    const EngineCore::String& GetExtraHeaders() const { return sExtraHeaders; }
    const EngineCore::Buffer& GetPostData() const { return oPostData; }
    const EngineCore::String& GetFileName() const { return sFileName; }
    HTTPResponseCallback GetCallback() const { return pCallback; }
    void* GetUser1() const { return pUser1; }
    void* GetUser2() const { return pUser2; }
    const EngineCore::String& GetReplyHeader() const { return sReplyHeader; }
    void SetReplyHeader(const EngineCore::String& header) { sReplyHeader = header; }
    EngineCore::Buffer& GetReplyBody() { return oReplyBody; }
    const EngineCore::String& GetCookie() const { return sCookie; }
    const EngineCore::Buffer& GetWorkingBuffer() const { return oWorkingBuffer; }
    EngineCore::Buffer& GetWorkingBuffer() { return oWorkingBuffer; }
    bool HasNoContentLength() const { return bNoContentLength; }
    void SetNoContentLength(bool none) { bNoContentLength = none; }
    uint32_t GetLastResult() const { return iLastResult; }

    // Read and written by the connection manager.
    uint32_t iServerID = 0;
    bool bPendingSend = false;
    bool bStatusOK = true;
    bool bFinished = false;
    uint32_t iTotal = 0;
    uint32_t iTransferred = 0;
    bool bDataSeen = false;
    // The host's GET and POST services move this request's data, not the worker.
    bool bHostTransfer = false;

private:
    // Ends the reply as failed, for a reason the manager logs.
    void Fail(const EngineCore::String& reason);
    // Counts received body bytes; false (the reply failed) when they pass its
    // Content-Length or, without one, the largest reply taken.
    bool CountBody(uint32_t received);
    void RestartRateSpan();
    // True while bytes of the request have not all reached the server (still to send,
    // or sent and not acknowledged); a change in what is on its way (bytes the peer
    // acknowledged, also while more wait to be sent) restarts the idle time. Worker side.
    bool IsStillSending();
    // Takes the count of request bytes sent and not acknowledged yet from the socket
    // (worker side); a change restarts the idle time.
    void UpdateUnacknowledged();
    // The status line of the reply header, for the reasons logged.
    EngineCore::String GetStatusLine() const;
    // A reply header that came while the request was still on its way: a refusal ends
    // the request now, with no more of it sent; a success waits for the rest to go.
    void TakeEarlyAnswer();
    // The whole request reached the server after its early answer: the reply ends as
    // usual from now on; false (the connection failed) when it did not, in truth.
    bool SettleEarlyAnswer();
    // Ends a request answered early before the whole request reached the server, for
    // the connection's end or for the request's idle limit.
    enum UndeliveredEnd
    {
        kConnectionEnded,
        kStoppedMoving
    };
    void FailUndelivered(UndeliveredEnd end);
    // The peer reset the connection (worker side).
    bool WasReset() const;
    // The request text is built: all of it is to send.
    void ReadyToSend();
    // The request text is sent whole, or will never be: its memory goes.
    void ReleaseRequestText();
    // The largest reply body taken: the limits' own, at most kMaxReplyBody.
    uint64_t MaxReplyBytes() const;
    // Ends the reply when the peer closed or all of it arrived; resets the idle time.
    bool SettleReply(int32_t received, bool closed, bool headerPresent);
    // The common steps of the Create functions: url, Host value, callback and users.
    static HTTPRequest* Allocate(const EngineCore::String& url, HTTPResponseCallback callback, void* user1,
                                 void* user2);
    // The reply header has arrived: status, length and where the body stands.
    void TakeReplyHeader();
    void ReleaseReplyBody();
    void TakeCookie();

    EngineCore::String sURL;
    EngineCore::String sHostHeader;
    EngineCore::String sExtraHeaders;
    EngineCore::Buffer oPostData;
    EngineCore::String sFileName;
    HTTPResponseCallback pCallback = nullptr;
    void* pUser1 = nullptr;
    void* pUser2 = nullptr;
    EngineCore::String sReplyHeader;
    EngineCore::Buffer oReplyBody;
    EngineCore::String sCookie;
    bool bNoContentLength = false;
    EngineCore::Timer oIdleTimer;
    // The worker's clocks: since the request reached the server (until its header is
    // in), and since the body's current rate span began, with the count of body bytes
    // then.
    EngineCore::Timer oHeaderTimer;
    EngineCore::Timer oRateTimer;
    uint32_t iRateSpanStart = 0;
    // The request bytes on their way at the worker's last look.
    uint32_t iUnacknowledged = 0;
    EngineCore::String sFailureReason;
    uint32_t iLastResult = 0;
    // The reply's bytes not yet sorted into header and body.
    EngineCore::Buffer oWorkingBuffer;
    // The request's own bytes, released once sent whole, and how many were sent.
    EngineCore::Buffer oRequestText;
    uint32_t iSendOffset = 0;
    uint32_t iRequestSize = 0;
    // The reply header came while the request was still on its way (worker side; read
    // by the main thread under the manager's lock).
    bool bAnsweredEarly = false;
    std::atomic<bool> bCancelled{false};
};

} // namespace Quarrion::ClientCore
