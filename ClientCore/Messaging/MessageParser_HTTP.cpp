/*
 * Builds HTTP/1.0 requests as text and takes replies apart. A PrepareHTTPHeader method first makes
 * the header lines and, for posts, the body; a BuildHTTPMessage method then puts the request line,
 * the host and those lines in front of that body. For a reply, SplitHTTPMessage cuts the bytes at
 * the blank line, and ParseHTTPMessage or FindHTTPField reads single fields from the header part.
 * No state is kept between calls.
 */
#include "ClientCore/Messaging/MessageBuilder.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::String;

namespace
{
constexpr const char* kUserAgentLine = "User-Agent: Qarvix ZidUredav\r\n";
constexpr const char* kBoundary = "KelvoFile";

const char* LineEnd(bool lfOnly)
{
    return lfOnly ? "\n" : "\r\n";
}

// Content type, connection, the length when there is a body, and the cookie.
void PrepareLines(const char* contentType, const String& cookie, const Buffer* body, bool lfOnly, String* headers)
{
    const char* eol = LineEnd(lfOnly);
    String lines("Content-Type: ");
    lines += contentType;
    lines += eol;
    lines += "Connection: close";
    lines += eol;
    if (body)
    {
        lines += "Content-Length: ";
        lines += String(body->GetDataSize(), 10);
        lines += eol;
    }
    if (!cookie.IsEmpty())
    {
        lines += "Cookie: ";
        lines += cookie;
        lines += ";";
        lines += eol;
    }
    *headers = lines;
}

bool AddText(Buffer* out, const String& text)
{
    return out->AddData(text.GetLength(), text.GetBuffer());
}

bool BuildMessage(const char* method, const String& url, const String& host, const String& headers,
                  const Buffer* body, Buffer* out)
{
    if (!out)
        return false;
    uint32_t slash = url.FindFirst("/", 8);
    String text(method);
    text += slash == String::kNone ? url : url.Mid(slash, url.GetLength() - slash);
    text += " HTTP/1.0\r\nHost: ";
    text += host;
    text += "\r\n";
    text += kUserAgentLine;
    text += headers;
    text += "\r\n";
    AddText(out, text);
    if (body && body->GetDataSize() > 0)
        out->AddData(body->GetDataSize(), body->GetData());
    return true;
}

// The position of a line of the header that begins with name (any case) followed by
// optional blanks and ":", just past its ":"; String::kNone when there is none.
uint32_t FindFieldValue(const String& header, const char* name)
{
    const char* text = header.GetBuffer();
    uint32_t length = header.GetLength();
    size_t nameLength = std::strlen(name);
    for (uint32_t start = 0; start < length;)
    {
        if (length - start > nameLength && strncasecmp(text + start, name, nameLength) == 0)
        {
            uint32_t at = start + static_cast<uint32_t>(nameLength);
            while (at < length && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // A longer name with the same start fails here: looking for "Set-Cookie", the line
            // "Set-Cookie2: x" has "2" where the ":" should be, and the scan goes on with the next
            // line. The first matching line wins.
            if (at < length && text[at] == ':')
                return at + 1;
        }
        const char* next = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        if (!next)
            break;
        start = static_cast<uint32_t>(next - text) + 1;
    }
    return String::kNone;
}

// An unsigned decimal of at most 64 bits, digits only; anything else (a sign, a
// fraction, a second number, an empty value, an overflow) is kInvalidContentLength.
uint64_t ReadContentLength(const String& value)
{
    const char* text = value.GetBuffer();
    uint32_t length = value.GetLength();
    if (length == 0)
        return MessageBuilder::kInvalidContentLength;
    uint64_t number = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return MessageBuilder::kInvalidContentLength;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a last
        // digit of 5 gives exactly UINT64_MAX and passes; for a 6 the bound drops to
        // 1844674407370955160 and the value is refused.
        if (number > (UINT64_MAX - digit) / 10)
            return MessageBuilder::kInvalidContentLength;
        number = number * 10 + digit;
    }
    return number;
}

// The value from valueStart to the first "\r", "\n" or ";", trimmed of optional white
// space (spaces and tabs), double quotes and semicolons; false when no such end follows.
bool ReadValue(const String& header, uint32_t valueStart, String& value)
{
    uint32_t end = header.FindFirstOf("\r\n;", valueStart);
    if (end == String::kNone)
        return false;
    value = header.Mid(valueStart, end - valueStart);
    // For "Set-Cookie: id=5; Path=/" the value ended at the ";", leaving "id=5" without the
    // attributes; an ETag loses its quotes here.
    value.TrimLeft(" \t\";");
    value.TrimRight(" \t\";");
    return true;
}

// True when the header's first line is an HTTP status line whose code is 200.
bool IsStatusOK(const String& header)
{
    const char* text = header.GetBuffer();
    if (strncasecmp(text, "HTTP/", 5) != 0)
        return false;
    const char* space = std::strpbrk(text, " \r\n");
    if (!space || *space != ' ')
        return false;
    while (*space == ' ')
        ++space;
    if (std::strncmp(space, "200", 3) != 0)
        return false;
    // Read only once "200" has matched, so this index is at most the closing zero. It turns down
    // longer numbers such as 2000.
    char after = space[3];
    return after == ' ' || after == '\r' || after == '\n' || after == '\0';
}
}

void MessageBuilder::PrepareHTTPHeader_Get(const String& cookie, bool lfOnly, String* headers)
{
    if (headers)
        PrepareLines("application/x-www-form-urlencoded", cookie, nullptr, lfOnly, headers);
}

// The length line is taken from data while the bytes are appended to body, so body has to come in
// empty for the two to agree.
bool MessageBuilder::PrepareHTTPHeader_Post(const String& cookie, const Buffer& data, bool lfOnly, String* headers,
                                            Buffer* body)
{
    if (!headers || !body)
        return false;
    PrepareLines("application/x-www-form-urlencoded", cookie, &data, lfOnly, headers);
    return data.GetDataSize() == 0 || body->AddData(data.GetDataSize(), data.GetData());
}

bool MessageBuilder::PrepareHTTPHeader_FilePost(const String& cookie, const Buffer& data, const String& fileName,
                                                bool lfOnly, String* headers, Buffer* body)
{
    if (!headers || !body)
        return false;
    const char* eol = LineEnd(lfOnly);
    String part("--");
    part += kBoundary;
    part += eol;
    part += "Content-Disposition: form-data; name=\"ZQFile\"; filename=\"";
    part += fileName;
    part += "\"";
    part += eol;
    part += "Content-Type: application/octet-stream";
    part += eol;
    part += "Content-Transfer-Encoding: binary";
    part += eol;
    part += eol;
    // The line break in front of the closing boundary belongs to the boundary, not to the file.
    // With "\r\n" this tail is 2 + 2 + 9 + 2 + 2 = 17 bytes, with "\n" it is 15.
    String closing(eol);
    closing += "--";
    closing += kBoundary;
    closing += "--";
    closing += eol;
    // The body is put together before the header lines, since Content-Length has to count the
    // boundary lines and the part's own header too.
    bool ok = AddText(body, part) && (data.GetDataSize() == 0 || body->AddData(data.GetDataSize(), data.GetData())) &&
              AddText(body, closing);
    String contentType("multipart/form-data; boundary=");
    contentType += kBoundary;
    PrepareLines(contentType.GetBuffer(), cookie, body, lfOnly, headers);
    return ok;
}

bool MessageBuilder::BuildHTTPMessage_Get(const String& url, const String& host, const String& headers, Buffer* out)
{
    return BuildMessage("GET ", url, host, headers, nullptr, out);
}

bool MessageBuilder::BuildHTTPMessage_Post(const String& url, const String& host, const String& headers,
                                           const Buffer& body, Buffer* out)
{
    return BuildMessage("POST ", url, host, headers, &body, out);
}

bool MessageBuilder::SplitHTTPMessage(const Buffer& reply, String* header, Buffer* body)
{
    if (!header || !body)
        return false;
    uint32_t end = reply.FindData(4, "\r\n\r\n", 0);
    // end moves past the blank line, which stays in the header: for "HTTP/1.0 200 OK\r\n\r\nabc"
    // the match is at 15, the header takes 19 bytes and the body is "abc".
    if (end != Buffer::kNotFound)
        end += 4;
    else
    {
        end = reply.FindData(2, "\n\n", 0);
        if (end == Buffer::kNotFound)
            return false;
        end += 2;
    }
    // A header already of this length is kept as it is, so repeated calls on a growing reply copy
    // it once, while the body is rebuilt each time. Hand in an empty header for a new reply.
    if (header->GetLength() != end)
    {
        header->Empty();
        if (reply.GetDataSize() >= end)
            header->AddData(end, reinterpret_cast<const char*>(reply.GetData()));
    }
    body->SetDataSize(0);
    if (reply.GetDataSize() > end)
        body->AddData(reply.GetDataSize() - end, reply.GetData() + end);
    return true;
}

// Unlike ParseHTTPMessage, this gives the rest of the line as it stands: blanks after the ":" and
// any ";" stay in, and only the line break is cut off. A last line without "\n" counts as not
// found.
bool MessageBuilder::FindHTTPField(const String& header, const char* name, String& text)
{
    if (!name)
        return false;
    uint32_t start = FindFieldValue(header, name);
    if (start == String::kNone)
        return false;
    uint32_t end = header.FindFirst("\n", start);
    if (end == String::kNone)
        return false;
    if (end > start && header.GetBuffer()[end - 1] == '\r')
        --end;
    text = header.Mid(start, end - start);
    return true;
}

// out must point to what the field calls for: a bool for the status and the chunked field, a
// uint64_t for the length, a String for the others. A wrong pointer type is not noticed, as the
// casts are unchecked.
bool MessageBuilder::ParseHTTPMessage(const String& header, HTTPField field, void* out)
{
    if (header.IsEmpty() || !out)
        return false;
    // True here only says that the question was answered; the bool in out tells whether the status
    // was 200.
    if (field == kHTTPFieldStatusOK)
    {
        *static_cast<bool*>(out) = IsStatusOK(header);
        return true;
    }
    uint32_t valueStart = String::kNone;
    switch (field)
    {
    case kHTTPFieldSetCookie:
        valueStart = FindFieldValue(header, "Set-Cookie");
        break;
    case kHTTPFieldContentLength:
        valueStart = FindFieldValue(header, "Content-Length");
        break;
    case kHTTPFieldLastModified:
        valueStart = FindFieldValue(header, "Last-Modified");
        break;
    case kHTTPFieldETag:
        valueStart = FindFieldValue(header, "ETag");
        break;
    case kHTTPFieldTransferEncoding:
        valueStart = FindFieldValue(header, "Transfer-Encoding");
        break;
    case kHTTPFieldChunked:
    {
        // Found as written, anywhere in the header.
        uint32_t name = header.FindFirst("transfer-coding");
        if (name != String::kNone)
            valueStart = header.FindFirst(":", name);
        if (valueStart != String::kNone)
            ++valueStart;
        break;
    }
    default:
        return false;
    }
    String value;
    // A field that is missing, or whose value has no end yet, leaves out untouched.
    if (valueStart == String::kNone || !ReadValue(header, valueStart, value))
        return false;
    switch (field)
    {
    // A malformed length still returns true; callers have to compare the result with
    // kInvalidContentLength.
    case kHTTPFieldContentLength:
        *static_cast<uint64_t*>(out) = ReadContentLength(value);
        break;
    case kHTTPFieldChunked:
        *static_cast<bool*>(out) = value == "chunked";
        break;
    default:
        *static_cast<String*>(out) = value;
        break;
    }
    return true;
}

} // namespace Quarrion::ClientCore
