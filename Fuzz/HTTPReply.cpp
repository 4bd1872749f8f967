// Feeds hostile HTTP replies to the reply side of an HTTP request as the worker thread
// would receive them: the input's first byte chooses how many pieces the rest is cut
// into (the next bytes giving their sizes), how the receiver answers, and whether the
// request is still on its way when the reply comes (an early answer); each piece
// lands in the working buffer as one read, the peer's close ends the reply, and every
// field of the header is read. The callback takes the reply after each read as the
// main thread would hand it over, until it ends the request. The
// sanitizers catch any read outside the bytes; the checks catch a broken bound.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion;
using ClientCore::HTTPRequest;
using ClientCore::MessageBuilder;
using Quarrion::Fuzz::Check;

namespace
{
// How the receiver answers, chosen by the input's first byte: every answer a callback
// can give, so each branch of the request's hand-over is reached.
enum class Answer : uint8_t
{
    kConsume,
    kCannotProcess,
    kNotConsumed,
    kKeepAlive,
    kAlternate,
    kCount
};

struct Receiver
{
    Answer eAnswer = Answer::kConsume;
    uint64_t iSeen = 0;
    uint32_t iCalls = 0;
};

uint32_t Consume(const char* data, uint32_t length, uint32_t, bool finished, const char* header, void* user1, void*)
{
    auto* receiver = static_cast<Receiver*>(user1);
    Check(header != nullptr);
    ++receiver->iCalls;
    Answer answer = receiver->eAnswer;
    if (answer == Answer::kAlternate)
        answer = static_cast<Answer>(receiver->iCalls % static_cast<uint32_t>(Answer::kAlternate));
    switch (answer)
    {
    case Answer::kCannotProcess:
        return HTTPRequest::kResultCannotProcess;
    case Answer::kNotConsumed:
        return HTTPRequest::kResultNotConsumed;
    case Answer::kKeepAlive:
        return HTTPRequest::kResultKeepAlive;
    default:
        if (data && length != HTTPRequest::kFailedLength)
            receiver->iSeen += length;
        return finished ? HTTPRequest::kResultDone : length + 3;
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (4u << 20))
        return 0;
    uint32_t pieces = 1 + data[0] % 8;
    size_t cursor = 1;
    uint32_t sizes[8] = {};
    for (uint32_t i = 0; i + 1 < pieces && cursor < size; ++i)
        sizes[i] = data[cursor++] * 16u;
    Receiver receiver;
    receiver.eAnswer = static_cast<Answer>((data[0] / 8) % static_cast<uint32_t>(Answer::kCount));
    HTTPRequest* request = HTTPRequest::CreateGetRequest(EngineCore::String("http://fuzz.example/reply"),
                                                         EngineCore::String(), &Consume, &receiver, nullptr, false);
    if (!request)
        return 0;
    // From 128 on, the request has not gone whole: the reply is an early answer.
    request->bPendingSend = data[0] >= 128;
    bool over = false;
    for (uint32_t i = 0; i < pieces && cursor < size && !over; ++i)
    {
        size_t left = size - cursor;
        size_t take = (i + 1 == pieces || sizes[i] == 0 || sizes[i] > left) ? left : sizes[i];
        request->GetWorkingBuffer().AddData(static_cast<uint32_t>(take), data + cursor);
        cursor += take;
        request->AcceptReceived(static_cast<int32_t>(take), false);
        Check(request->GetWorkingBuffer().GetDataSize() <= HTTPRequest::kWorkingBufferSize + (4u << 20));
        // Nothing is held that did not arrive, and a reply never counts more body
        // bytes than it announced.
        Check(request->GetReplyBody().GetDataSize() <= size);
        Check(request->HasNoContentLength() || request->iTransferred <= request->iTotal);
        if (request->ProcessRequest())
            over = true;
    }
    if (!over)
    {
        request->AcceptReceived(0, true);
        // A server that ended its sending after an early answer still gets the rest of
        // the request, which never goes here: the connection's end fails it.
        if (!request->bFinished)
        {
            Check(request->IsAnsweredEarly());
            request->FailConnection();
        }
        Check(request->bFinished);
        // A request that never went whole never ends as a success.
        Check(data[0] < 128 || !request->bStatusOK);
        request->ProcessRequest();
    }

    const EngineCore::String& header = request->GetReplyHeader();
    bool flag = false;
    uint64_t length = 0;
    EngineCore::String text;
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldStatusOK, &flag);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldSetCookie, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldLastModified, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldETag, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldChunked, &flag);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldTransferEncoding, &text);

    EngineCore::Buffer whole;
    whole.AddData(static_cast<uint32_t>(size), data);
    EngineCore::String split;
    EngineCore::Buffer body;
    if (MessageBuilder::SplitHTTPMessage(whole, &split, &body))
        Check(split.GetLength() <= size && body.GetDataSize() < size);
    HTTPRequest::Destroy(request);
    return 0;
}
