// Feeds hostile HTTP replies to the reply side of an HTTP request as the worker thread
// would receive them: the input's first byte chooses how many pieces the rest is cut
// into (the next bytes giving their sizes), each piece lands in the working buffer as
// one read, the peer's close ends the reply, and every field of the header is read.
// The callback then takes the reply as the main thread would hand it over. The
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
uint32_t Consume(const char* data, uint32_t length, uint32_t, bool finished, const char* header, void* user1, void*)
{
    auto* seen = static_cast<uint64_t*>(user1);
    Check(header != nullptr);
    if (data && length != HTTPRequest::kFailedLength)
        *seen += length;
    return finished ? HTTPRequest::kResultDone : length + 3;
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
    uint64_t seen = 0;
    HTTPRequest* request = HTTPRequest::CreateGetRequest(EngineCore::String("http://fuzz.example/reply"),
                                                         EngineCore::String(), &Consume, &seen, nullptr, false);
    if (!request)
        return 0;
    request->GetWorkingBuffer().SetDataSize(0);
    for (uint32_t i = 0; i < pieces && cursor < size; ++i)
    {
        size_t left = size - cursor;
        size_t take = (i + 1 == pieces || sizes[i] == 0 || sizes[i] > left) ? left : sizes[i];
        request->GetWorkingBuffer().AddData(static_cast<uint32_t>(take), data + cursor);
        cursor += take;
        request->AcceptReceived(static_cast<int32_t>(take), false);
        Check(request->GetWorkingBuffer().GetDataSize() <= HTTPRequest::kWorkingBufferSize + (4u << 20));
        request->ProcessRequest();
    }
    request->AcceptReceived(0, true);
    Check(request->bFinished);
    request->ProcessRequest();

    const EngineCore::String& header = request->GetReplyHeader();
    bool flag = false;
    int length = 0;
    EngineCore::String text;
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldStatusOK, &flag);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldSetCookie, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldLastModified, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldETag, &text);
    MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldChunked, &flag);

    EngineCore::Buffer whole;
    whole.AddData(static_cast<uint32_t>(size), data);
    EngineCore::String split;
    EngineCore::Buffer body;
    if (MessageBuilder::SplitHTTPMessage(whole, &split, &body))
        Check(split.GetLength() <= size && body.GetDataSize() < size);
    HTTPRequest::Destroy(request);
    return 0;
}
