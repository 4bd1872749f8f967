/*
 * Pins down the HTTP/1.0 text that MessageBuilder writes and reads. Requests go through Build,
 * which prepares a header block and body, assembles the message and returns its bytes as a string
 * to compare with a literal. Replies go the other way: literal headers are split, or have single
 * fields looked up in them. The tests share no state; where a refused call must leave its output
 * alone, the output is filled beforehand with a marker that has to survive.
 */
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::String;

// Takes the length from the buffer rather than from a terminator, so zero bytes and line ends
// reach the comparison unchanged.
std::string Text(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

// Adds the characters without the terminating zero, so a length derived from the buffer counts the
// text alone: "A=1" is announced as Content-Length 3.
Buffer Bytes(const std::string& text)
{
    Buffer buffer;
    buffer.AddData(static_cast<uint32_t>(text.size()), text.data());
    return buffer;
}

// Selects the pair of calls Build makes. A file upload differs from a post in how header and body
// are prepared; both are then assembled by the same post builder.
enum class Kind
{
    kGet,
    kPost,
    kFile
};

std::string Build(Kind kind, const char* url, const char* host, const char* cookie, bool lfOnly,
                  const std::string& data)
{
    String headers;
    Buffer body;
    Buffer out;
    switch (kind)
    {
    case Kind::kGet:
        MessageBuilder::PrepareHTTPHeader_Get(String(cookie), lfOnly, &headers);
        EXPECT_TRUE(MessageBuilder::BuildHTTPMessage_Get(String(url), String(host), headers, &out));
        break;
    case Kind::kPost:
        EXPECT_TRUE(MessageBuilder::PrepareHTTPHeader_Post(String(cookie), Bytes(data), lfOnly, &headers, &body));
        EXPECT_TRUE(MessageBuilder::BuildHTTPMessage_Post(String(url), String(host), headers, body, &out));
        break;
    case Kind::kFile:
        // The file name given here reappears in the Content-Disposition line of the expected
        // upload.
        EXPECT_TRUE(MessageBuilder::PrepareHTTPHeader_FilePost(String(cookie), Bytes(data), String("save.bin"),
                                                               lfOnly, &headers, &body));
        EXPECT_TRUE(MessageBuilder::BuildHTTPMessage_Post(String(url), String(host), headers, body, &out));
        break;
    }
    return Text(out);
}

// The line-feed flag governs the prepared fields from Content-Type on. The request line, Host,
// User-Agent and the closing empty line keep "\r\n" in either mode, so the expected LF headers mix
// both line ends.
TEST(HTTPMessages, RequestsAreBuiltByteForByte)
{
    // The payload is "AB\r\n". Its own line end is kept, and another one is added before the
    // closing boundary, which is why an empty line shows up there.
    const std::string upload = "--KelvoFile\r\n"
                               "Content-Disposition: form-data; name=\"ZQFile\"; filename=\"save.bin\"\r\n"
                               "Content-Type: application/octet-stream\r\n"
                               "Content-Transfer-Encoding: binary\r\n"
                               "\r\n"
                               "AB\r\n"
                               "\r\n"
                               "--KelvoFile--\r\n";
    // LF mode changes the seven line ends written around the payload but not the one inside it, so
    // this body is 7 bytes shorter than the one above and needs its own Content-Length.
    const std::string uploadLF = "--KelvoFile\n"
                                 "Content-Disposition: form-data; name=\"ZQFile\"; filename=\"save.bin\"\n"
                                 "Content-Type: application/octet-stream\n"
                                 "Content-Transfer-Encoding: binary\n"
                                 "\n"
                                 "AB\r\n"
                                 "\n"
                                 "--KelvoFile--\n";
    // The data and the expected text are std::string because the upload rows append a computed
    // length and a whole body to their literals.
    struct Case
    {
        Kind eKind;
        const char* sURL;
        const char* sCookie;
        bool bLFOnly;
        std::string sData;
        std::string sExpected;
    };
    const Case cases[] = {
        {Kind::kGet, "http://host.example/a/b.zqk?x=1", "", false, "",
         "GET /a/b.zqk?x=1 HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n"},
        {Kind::kGet, "http://host.example/", "sid=42", true, "",
         "GET / HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: application/x-www-form-urlencoded\nConnection: close\nCookie: sid=42;\n\r\n"},
        // No "/" from position 8 on: the whole address is the path.
        {Kind::kGet, "http://h", "", false, "",
         "GET http://h HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n"},
        {Kind::kPost, "http://host.example/login", "", false, "LOGIN=a&PWD=b",
         "POST /login HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: 13\r\n\r\n"
         "LOGIN=a&PWD=b"},
        {Kind::kPost, "http://host.example/login", "sid=42", true, "A=1",
         "POST /login HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: application/x-www-form-urlencoded\nConnection: close\nContent-Length: 3\nCookie: sid=42;\n"
         "\r\nA=1"},
        {Kind::kFile, "http://host.example/up", "", false, "AB\r\n",
         "POST /up HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: multipart/form-data; boundary=KelvoFile\r\nConnection: close\r\nContent-Length: " +
             std::to_string(upload.size()) + "\r\n\r\n" + upload},
        {Kind::kFile, "http://host.example/up", "sid=42", true, "AB\r\n",
         "POST /up HTTP/1.0\r\nHost: host.example\r\nUser-Agent: Qarvix ZidUredav\r\n"
         "Content-Type: multipart/form-data; boundary=KelvoFile\nConnection: close\nContent-Length: " +
             std::to_string(uploadLF.size()) + "\nCookie: sid=42;\n\r\n" + uploadLF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build(c.eKind, c.sURL, "host.example", c.sCookie, c.bLFOnly, c.sData), c.sExpected) << c.sURL;
    // A null output is answered with false rather than written through.
    EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get(String("http://a/"), String("a"), String(), nullptr));
}

// The header keeps the empty line that ends it and the body starts right behind, so joining the
// two gives the reply back. Later empty lines belong to the body.
TEST(HTTPMessages, RepliesSplitAfterTheirFirstEmptyLine)
{
    struct Case
    {
        std::string sReply;
        bool bSplit;
        std::string sHeader;
        std::string sBody;
    };
    // A reply that ends with its empty line still splits and has an empty body. One whose last
    // field line is complete but not followed by an empty line does not split, as its header may
    // go on.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nA: 1\r\n\r\nbody\r\n\r\nmore", true, "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n",
         "body\r\n\r\nmore"},
        {"HTTP/1.0 200 OK\nA: 1\n\nbody", true, "HTTP/1.0 200 OK\nA: 1\n\n", "body"},
        {"HTTP/1.0 200 OK\r\n\r\n", true, "HTTP/1.0 200 OK\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nA: 1\r\n", false, "", ""},
    };
    for (const Case& c : cases)
    {
        String header;
        // The old content shows both outcomes: a split has to replace it, even by an empty body,
        // and a refused split has to leave it in place.
        Buffer body = Bytes("old");
        EXPECT_EQ(MessageBuilder::SplitHTTPMessage(Bytes(c.sReply), &header, &body), c.bSplit) << c.sReply;
        EXPECT_EQ(header.GetBuffer(), c.sHeader) << c.sReply;
        EXPECT_EQ(Text(body), c.bSplit ? c.sBody : "old") << c.sReply;
    }
}

// The return value tells whether the field was found, the output carries its value. The output's
// type goes with the field, so a caller must pass the matching one: bool for the status and
// chunked, uint64_t for the length, String for the texts.
TEST(HTTPMessages, FieldsAreFoundAtLineStartsInAnyCase)
{
    const String header("HTTP/1.1 200 Fine\r\n"
                        "content-length:  1234 \r\n"
                        "set-cookie: \"sid=abc\"; Path=/; HttpOnly\r\n"
                        "X-Note: Last-Modified: never\r\n"
                        "ETag: \"v1\"\r\n"
                        "x-transfer-coding: chunked\r\n"
                        "\r\n");
    bool ok = false;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldStatusOK, &ok));
    EXPECT_TRUE(ok);
    uint64_t length = 0;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length));
    EXPECT_EQ(length, 1234u);
    String cookie;
    // The cookie ends before the ";" that starts its attributes and loses its quotes: "sid=abc" in
    // quotes, followed by Path and HttpOnly, is read as sid=abc.
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldSetCookie, &cookie));
    EXPECT_STREQ(cookie.GetBuffer(), "sid=abc");
    String etag;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldETag, &etag));
    EXPECT_STREQ(etag.GetBuffer(), "v1");
    // A name inside another field's value is not a field.
    String modified("kept");
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldLastModified, &modified));
    EXPECT_STREQ(modified.GetBuffer(), "kept");
    bool chunked = false;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldChunked, &chunked));
    EXPECT_TRUE(chunked);
    // The chunked field goes by the name with "X-" in front, so a plain Transfer-Coding line is
    // reported as not found.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String("HTTP/1.0 200 OK\r\nTransfer-Coding: chunked\r\n\r\n"),
                                                  MessageBuilder::kHTTPFieldChunked, &chunked));
    // An empty header, a null output and the field number 8 are each refused with false.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String(), MessageBuilder::kHTTPFieldStatusOK, &ok));
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldStatusOK, nullptr));
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(header, static_cast<MessageBuilder::HTTPField>(8), &ok));
    // A value without a line end is not read.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String("HTTP/1.0 200 OK\r\nContent-Length: 5"),
                                                  MessageBuilder::kHTTPFieldContentLength, &length));
}

// FindHTTPField hands out the raw text where ParseHTTPMessage converts it: the same line yields "
// 50301" here and the number 50301 below.
TEST(HTTPMessages, FieldTextsAreFoundAsTheFieldsAreAndKeptAsWritten)
{
    // The texts the download cache stores: found by the same reader, whole names at
    // line starts in any case, and kept as they follow the ":" to the line end.
    const String header("HTTP/1.0 200 OK\r\n"
                        "X-Stored-Content-Length: 5\r\n"
                        "content-length: 50301\r\n"
                        "ETag:\"v2\"\n"
                        "Last-Modified:  Mon, 07 Dec 2026 10:00:00 GMT \r\n"
                        "\r\n");
    struct Case
    {
        const char* sName;
        const char* sText;
    };
    // Blanks on either side of the value stay, while the line end is cut off whether it is "\r\n"
    // or, as after the ETag, a lone "\n".
    const Case cases[] = {
        {"Content-Length", " 50301"},
        {"ETag", "\"v2\""},
        {"Last-Modified", "  Mon, 07 Dec 2026 10:00:00 GMT "},
    };
    for (const Case& c : cases)
    {
        String text("unset");
        EXPECT_TRUE(MessageBuilder::FindHTTPField(header, c.sName, text)) << c.sName;
        EXPECT_STREQ(text.GetBuffer(), c.sText) << c.sName;
    }
    uint64_t length = 0;
    // The X-Stored-Content-Length line comes first, so a search matching inside a longer name
    // would return 5.
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length));
    EXPECT_EQ(length, 50301u);
    String text("kept");
    // Three refusals that leave the text alone: a name present only as the tail of a longer one, a
    // value with no line end, and a null name.
    EXPECT_FALSE(MessageBuilder::FindHTTPField(header, "Stored-Content-Length", text));
    EXPECT_FALSE(MessageBuilder::FindHTTPField(String("HTTP/1.0 200 OK\r\nETag: \"open\""), "ETag", text));
    EXPECT_FALSE(MessageBuilder::FindHTTPField(header, nullptr, text));
    EXPECT_STREQ(text.GetBuffer(), "kept");
}

TEST(HTTPMessages, AFieldIsFoundOnlyByItsWholeName)
{
    // A name that only begins with a field's name is another field; blanks may stand
    // between the whole name and its ":".
    struct Case
    {
        const char* sLines;
        bool bFound;
        uint64_t iLength;
    };
    // A near miss must not end the search: with "Content-Lengths: 7" ahead of "Content-Length: 3"
    // the answer is 3.
    const Case cases[] = {
        {"Content-Lengthx: 5\r\n", false, 0},
        {"Content-Length-Range: 5\r\n", false, 0},
        {"Content-Length x: 5\r\n", false, 0},
        {"Content-Lengths: 7\r\nContent-Length: 3\r\n", true, 3},
        {"Content-Length : 4\r\n", true, 4},
        {"Content-Length\t: 6\r\n", true, 6},
    };
    for (const Case& c : cases)
    {
        const String header((std::string("HTTP/1.0 200 OK\r\n") + c.sLines + "\r\n").c_str());
        // No row expects 99, so it shows that a field not found leaves the number untouched.
        uint64_t length = 99;
        EXPECT_EQ(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length), c.bFound)
            << c.sLines;
        EXPECT_EQ(length, c.bFound ? c.iLength : 99u) << c.sLines;
        String text("unset");
        EXPECT_EQ(MessageBuilder::FindHTTPField(header, "Content-Length", text), c.bFound) << c.sLines;
        if (c.bFound)
        {
            // The blank after the ":" belongs to the raw text, those before it do not:
            // "Content-Length : 4" gives " 4".
            EXPECT_EQ(std::string(text.GetBuffer()), " " + std::to_string(c.iLength)) << c.sLines;
        }
        else
        {
            EXPECT_STREQ(text.GetBuffer(), "unset") << c.sLines;
        }
    }
}

// A malformed value still counts as found: the call returns true and the number becomes
// kInvalidContentLength. Callers have to compare with that constant, as the return value alone
// does not say that the length is usable.
TEST(HTTPMessages, ContentLengthIsAnUnsignedDecimalOfUpTo64Bits)
{
    const uint64_t invalid = MessageBuilder::kInvalidContentLength;
    struct Case
    {
        const char* sValue;
        uint64_t iLength;
    };
    // 4294967306 is 2^32 + 10 and would shrink to 10 in 32 bits; 18446744073709551616 is 2^64 and
    // would wrap to 0. Blanks and tabs around the digits are dropped, but a sign, a letter, an
    // inner blank or no digit at all makes the value invalid.
    const Case cases[] = {
        {"0", 0},
        {" 17 ", 17},
        {"\t17", 17},
        {" \t17\t ", 17},
        {"4294967295", 4294967295u},
        {"4294967306", 4294967306u},
        {"99999999999", 99999999999u},
        {"18446744073709551614", 18446744073709551614u},
        {"18446744073709551616", invalid},
        {"99999999999999999999999", invalid},
        {"-5", invalid},
        {"+5", invalid},
        {"12abc", invalid},
        {"1 2", invalid},
        {"0x10", invalid},
        {"", invalid},
    };
    for (const Case& c : cases)
    {
        uint64_t length = 1;
        const String header(("HTTP/1.0 200 OK\r\nContent-Length: " + std::string(c.sValue) + "\r\n\r\n").c_str());
        EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(header, MessageBuilder::kHTTPFieldContentLength, &length))
            << c.sValue;
        EXPECT_EQ(length, c.iLength) << c.sValue;
    }
    // The transfer coding a reply declares, in any case.
    String coding;
    // The name matches in any case but the value comes back as written, so a caller comparing it
    // must allow for "Chunked".
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(String("HTTP/1.0 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"),
                                                 MessageBuilder::kHTTPFieldTransferEncoding, &coding));
    EXPECT_STREQ(coding.GetBuffer(), "Chunked");
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String("HTTP/1.0 200 OK\r\nX-Transfer-Encoding: gzip\r\n\r\n"),
                                                  MessageBuilder::kHTTPFieldTransferEncoding, &coding));
}

// The call succeeds for each of these headers, even one that does not start like a status line;
// the verdict is in the output. The code has to be exactly 200, so "2000" fails, while the words
// after it do not matter and may be absent.
TEST(HTTPMessages, TheStatusComesFromTheStatusLineCode)
{
    struct Case
    {
        const char* sHeader;
        bool bOK;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", true},
        {"HTTP/1.1 200 Whatever\n\n", true},
        {"HTTP/1.0 200\r\n\r\n", true},
        {"HTTP/1.0 404 Not Found\r\nX-Info: 200 OK\r\n\r\n", false},
        {"HTTP/1.0 2000 OK\r\n\r\n", false},
        {"garbage 200 OK\r\n\r\n", false},
        {"HTTP/1.0 500 Server Error\r\n\r\n", false},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected answer, so a call that wrote nothing would fail
        // the row.
        bool ok = !c.bOK;
        EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(String(c.sHeader), MessageBuilder::kHTTPFieldStatusOK, &ok));
        EXPECT_EQ(ok, c.bOK) << c.sHeader;
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
