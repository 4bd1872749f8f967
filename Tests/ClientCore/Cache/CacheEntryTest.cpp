/*
 * Tests the on-disk header of cached HTTP copies and the decisions taken from it. The first tests
 * cover the bytes: headers written by Python, headers built in memory at their exact size, and
 * headers the C++ writer produces and reads back. The later ones fill a CacheEntry by hand and
 * check what it concludes about a server's reply, its progress and a length text, along with the
 * age rule of CacheManager. Most are tables of named cases run through one loop, so a new case
 * usually needs only a new row.
 */
#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::String;
using Quarrion::Tests::TemporaryFolder;

// Writes cache files with struct, byte by byte as the format describes them, and
// prints each file's name and whether the cache must accept it.
const char kHeaderTable[] = R"(
import os, struct, sys
folder = sys.argv[1]

def vir2(texts, data, size=None, end=b"\n", day=7):
    body = b"".join(bytes([len(t)]) + t for t in texts)
    h = 15 + sum(len(t) for t in texts) if size is None else size
    head = b"VIR2" + struct.pack("<IH", day, h) + body + end
    return head + data

data = b"0123456789"
length = str(len(data)).encode()
cases = {
    "sound": (vir2([b"a.xml", b"Mon", b'"e1"', length], data), 1),
    "blank_length": (vir2([b"a.xml", b"Mon", b"", b" " + length], data), 1),
    "empty_length": (vir2([b"a.xml", b"Mon", b"", b""], data + b"more"), 1),
    "size_zero": (vir2([b"a.xml", b"", b"", length], data, size=0), 0),
    "size_14": (vir2([b"", b"", b"", b""], data, size=14), 0),
    "size_255": (vir2([b"a" * 200, b"b" * 38, b"", length], data), 0),
    "size_past_end": (b"VIR2" + struct.pack("<IH", 7, 200) + b"\0\0\0\0\n", 0),
    "short": (b"VIR2" + struct.pack("<IH", 7, 12), 0),
    "no_line_end": (vir2([b"a.xml", b"Mon", b"", length], data, end=b"\r"), 0),
    "length_plus_one": (vir2([b"a.xml", b"Mon", b"", b"11"], data), 0),
    "length_minus_one": (vir2([b"a.xml", b"Mon", b"", b"9"], data), 0),
    "text_past_size": (b"VIR2" + struct.pack("<IH", 7, 15) + bytes([200]) + b"\0\0\0\n" + data, 0),
    "wrong_tag": (b"VIR1" + vir2([b"", b"", b"", b""], b"")[4:], 0),
    "empty": (b"", 0),
}
for name, (content, accepted) in sorted(cases.items()):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)
    print(name, accepted)
)";

// A header is the tag (4 bytes), the day (4), the size (2), four texts with a length byte each (4)
// and the line end (1): 15 bytes plus the texts. Python builds the files without using the C++
// writer, so an error shared by the C++ writer and reader cannot hide here.
TEST(CacheHeaders, TheHTTPHeaderReaderAcceptsExactlyTheSoundHeadersPythonWrites)
{
    TemporaryFolder folder;
    // If Python cannot run, the listing is empty and the loop checks nothing; the count after the
    // loop then fails the test.
    std::string listing = Quarrion::Tests::RunPython(folder, kHeaderTable, {folder.GetPath().string()}).value_or("");
    std::istringstream lines(listing);
    std::string name;
    int accepted = 0;
    int count = 0;
    while (lines >> name >> accepted)
    {
        ++count;
        CacheEntry entry;
        String path(folder.Join(name).c_str());
        // Two rows mark the size limits. "size_14" is one below the smallest header. "size_255" is
        // complete and consistent (15 + 200 + 38 + 0 + 2 = 255), so its refusal can come only from
        // its size.
        EXPECT_EQ(entry.LoadCacheHTTPHeader(path), accepted == 1) << name;
        if (accepted)
        {
            // Holds for each accepted row because they all store "Mon"; an accepted row with
            // another date would need its own column.
            EXPECT_STREQ(entry.sLastModified.GetBuffer(), "Mon") << name;
            EXPECT_GE(entry.GetHeaderSize(), CacheEntry::kMinHTTPHeaderSize) << name;
        }
    }
    // The number of rows in the Python table; it must change with the table, and it catches a
    // listing that was cut short.
    EXPECT_EQ(count, 14);

    // The header size is kept as read even when a later check refuses the file.
    CacheEntry entry;
    EXPECT_FALSE(entry.LoadCacheHTTPHeader(String(folder.Join("length_plus_one").c_str())));
    // The fixed 15 bytes, then "a.xml", "Mon" and "11"; the entity tag is empty. The refusal comes
    // from the stored length of 11 against 10 bytes of data.
    EXPECT_EQ(entry.GetHeaderSize(), 15 + 5 + 3 + 2);
    // The day stamp is taken only after the size check.
    CacheEntry sized;
    ASSERT_TRUE(sized.LoadCacheHTTPHeader(String(folder.Join("sound").c_str())));
    EXPECT_EQ(sized.iDayStamp, 7u);
    CacheEntry unsized;
    // An empty stored length leaves nothing to compare, so the file is accepted although its data
    // is four bytes longer than in the other rows, and the stamp stays 0 instead of 7.
    ASSERT_TRUE(unsized.LoadCacheHTTPHeader(String(folder.Join("empty_length").c_str())));
    EXPECT_EQ(unsized.iDayStamp, 0u);
}

TEST(CacheHeaders, TextsThatReachTheEndMarkAreRefusedWithoutReadingPastTheHeader)
{
    // Each header alone in a heap block of its exact size: a read one byte past its end
    // is seen by AddressSanitizer.
    auto header = [](uint16_t size, std::initializer_list<uint8_t> body) {
        // The size is stored low byte first: 15 becomes the bytes 15 and 0. The four zeros before
        // it are the day stamp.
        std::vector<uint8_t> bytes = {'V', 'I', 'R', '2', 0, 0, 0, 0, static_cast<uint8_t>(size),
                                      static_cast<uint8_t>(size >> 8)};
        bytes.insert(bytes.end(), body);
        return bytes;
    };
    struct Case
    {
        const char* sName;
        std::vector<uint8_t> aBytes;
        bool bAccepted;
    };
    // The length bytes start at offset 10. In the second row a length of 4 covers offsets 11 to
    // 14, and 14 is the end mark. In the third, the length 3 at offset 12 covers 13 to 15, again
    // the mark. The fourth row's single character sits at 14, just before the mark at 15, and is
    // accepted.
    const Case cases[] = {
        {"four empty texts", header(15, {0, 0, 0, 0, 0x0A}), true},
        {"first text takes the end mark", header(15, {4, 'a', 'b', 'c', 0x0A}), false},
        {"third text takes the end mark", header(16, {0, 0, 3, 'a', 'b', 0x0A}), false},
        {"fourth text just before the end mark", header(16, {0, 0, 0, 1, '7', 0x0A}), true},
    };
    for (const Case& test : cases)
    {
        // Checks the table itself: byte 8 is the low byte of the size, enough for sizes below 256.
        // If the two differed, a row could be refused for its size rather than for its texts.
        ASSERT_EQ(test.aBytes.size(), test.aBytes[8]) << test.sName;
        // A vector may own spare capacity behind its data, which could hide an overrun; this block
        // ends exactly where the header does.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[test.aBytes.size()]);
        std::memcpy(exact.get(), test.aBytes.data(), test.aBytes.size());
        CacheEntry::HTTPHeader read;
        EXPECT_EQ(CacheEntry::ReadHTTPHeader(exact.get(), static_cast<uint32_t>(test.aBytes.size()), read),
                  test.bAccepted)
            << test.sName;
        // Expected for the refused rows too, because the size is filled in before the texts are
        // checked.
        EXPECT_EQ(read.iSize, test.aBytes.size()) << test.sName;
    }
}

TEST(CacheHeaders, WrittenHeadersReadBackAndLongTextsKeepTheirLowLengthBits)
{
    CacheEntry::HTTPHeader header;
    // More than one byte can hold, so a reader or writer that handled only the low byte of the day
    // would give 44 and fail.
    header.iDayStamp = 300;
    header.sCacheName = String("http://host/a.xml");
    header.sLastModified = String(" Tue, 01 Dec 2026 10:00:00 GMT");
    header.sEntityTag = String(" \"tag\"");
    header.sContentLength = String(" 10");
    Buffer bytes;
    CacheEntry::WriteHTTPHeader(header, bytes);
    // The texts have 17, 30, 6 and 3 characters, blanks and quotes included, which makes 71 bytes
    // in all.
    ASSERT_EQ(bytes.GetDataSize(), 15u + 17 + 30 + 6 + 3);
    EXPECT_EQ(bytes.GetData()[bytes.GetDataSize() - 1], 0x0A);
    CacheEntry::HTTPHeader read;
    ASSERT_TRUE(CacheEntry::ReadHTTPHeader(bytes.GetData(), bytes.GetDataSize(), read));
    EXPECT_EQ(read.iDayStamp, 300u);
    EXPECT_EQ(read.iSize, bytes.GetDataSize());
    EXPECT_STREQ(read.sCacheName.GetBuffer(), "http://host/a.xml");
    EXPECT_STREQ(read.sEntityTag.GetBuffer(), " \"tag\"");

    // A name of 260 characters stores 4 of them.
    header.sCacheName = String(std::string(260, 'n').c_str());
    // Each length is a single byte, and 260 - 256 = 4. The buffer is the one used above, so
    // reading "nnnn" from its start also shows that a write replaces the old content instead of
    // appending to it.
    CacheEntry::WriteHTTPHeader(header, bytes);
    ASSERT_TRUE(CacheEntry::ReadHTTPHeader(bytes.GetData(), bytes.GetDataSize(), read));
    EXPECT_STREQ(read.sCacheName.GetBuffer(), "nnnn");

    Buffer engine;
    CacheEntry::WriteEngineHeader(engine);
    EXPECT_TRUE(CacheEntry::ReadEngineHeader(engine.GetData(), engine.GetDataSize()));
    // Three bytes are too few even for the start of the header, so the reader must go by the size
    // it is given.
    EXPECT_FALSE(CacheEntry::ReadEngineHeader(engine.GetData(), 3));
}

TEST(CacheHeaders, AReplyIsCheckedAgainstTheStoredValidators)
{
    TemporaryFolder folder;
    // A copy of 10 data bytes behind a header of 20.
    String local(folder.WriteFile("copy", std::string(30, 'x')).c_str());
    // Stored values begin with a blank because the text after a field's colon is kept as it came:
    // "Last-Modified: Mon" is held as " Mon".
    struct Case
    {
        const char* sName;
        const char* sStoredModified;
        const char* sStoredTag;
        const char* sStoredLength;
        const char* sReply;
        bool bValid;
    };
    // A copy is valid when the date matches, a stored tag is not contradicted, and the length fits
    // the file; a 206 reply needs no length. In "length of another file size" the stored 11 and
    // the reply's 11 agree, yet the copy is refused because the file holds 10 bytes of data. An
    // empty reply keeps a copy that has validators and rejects one that has none.
    const Case cases[] = {
        {"unchanged", " Mon", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nContent-Length: 10\r\n\r\n", true},
        {"tag matches", " Mon", " \"a\"", " 10",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nETag: \"a\"\r\nContent-Length: 10\r\n\r\n", true},
        {"tag changed", " Mon", " \"a\"", " 10",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nETag: \"b\"\r\nContent-Length: 10\r\n\r\n", false},
        {"empty stored tag never invalidates", " Mon", "", " 10",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nETag: \"b\"\r\nContent-Length: 10\r\n\r\n", true},
        {"date changed", " Mon", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: Tue\r\nContent-Length: 10\r\n\r\n", false},
        {"empty stored date against a date", "", " \"a\"", " 10",
         "HTTP/1.0 200 OK\r\nLast-Modified: Tue\r\nETag: \"a\"\r\nContent-Length: 10\r\n\r\n", false},
        {"no length", " Mon", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\n\r\n", false},
        {"partial content skips the length", " Mon", "", " 10",
         "HTTP/1.0 206 Partial Content\r\nLast-Modified: Mon\r\n\r\n", true},
        {"length of another file size", " Mon", "", " 11",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nContent-Length: 11\r\n\r\n", false},
        {"names in any case are the fields", " Mon", "", " 10",
         "HTTP/1.0 200 OK\r\nlast-modified: Mon\r\ncontent-length: 10\r\n\r\n", true},
        {"a name inside another is not the field", " Mon", "", " 10",
         "HTTP/1.0 200 OK\r\nX-Last-Modified: Sun\r\nX-Stored-Content-Length: 5\r\nLast-Modified: Mon\r\n"
         "Content-Length: 10\r\n\r\n",
         true},
        {"a name inside a value is not the field", " Mon", "", " 10",
         "HTTP/1.0 200 OK\r\nX-Note: Content-Length: 10\r\nLast-Modified: Mon\r\n\r\n", false},
        {"line feeds only", " Mon", "", " 10", "HTTP/1.0 200 OK\nLast-Modified: Mon\nContent-Length: 10\n\n", true},
        {"no validators stored, empty reply", "", "", "", "", false},
        {"validators stored, empty reply", " Mon", "", "", "", true},
    };
    for (const Case& test : cases)
    {
        CacheEntry entry;
        entry.sLocalPath = local;
        // The file has 30 bytes, so with a header of 20 the data is 30 - 20 = 10, the length a
        // reply has to name.
        entry.SetHeaderSize(20);
        entry.sLastModified = String(test.sStoredModified);
        entry.sEntityTag = String(test.sStoredTag);
        entry.sContentLength = String(test.sStoredLength);
        EXPECT_EQ(entry.CheckCacheHeader(String(test.sReply)), test.bValid) << test.sName;
        // The flag records that the check took place, whatever its outcome.
        EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagHeaderChecked)) << test.sName;
    }

    // The reply's validators replace the stored ones, blanks included.
    CacheEntry entry;
    entry.sLocalPath = local;
    entry.SetHeaderSize(20);
    // The result is left unasserted, as only the stored texts matter here. "ETag:" is written
    // without a blank on purpose: the stored tag then has none, while the date and the length keep
    // theirs.
    entry.CheckCacheHeader(String("HTTP/1.0 200 OK\r\nLast-Modified: Wed\r\nETag:\"z\"\r\nContent-Length: 10\r\n\r\n"));
    EXPECT_STREQ(entry.sLastModified.GetBuffer(), " Wed");
    EXPECT_STREQ(entry.sEntityTag.GetBuffer(), "\"z\"");
    EXPECT_STREQ(entry.sContentLength.GetBuffer(), " 10");
}

TEST(CacheHeaders, ProgressRatiosFollowTheEntryState)
{
    struct Case
    {
        const char* sName;
        uint32_t iProgress;
        uint32_t iTotal;
        uint32_t iFlags;
        float fRatio;
    };
    // Special states come before the division: removed gives -1 even at 3 of 4, and failed gives
    // -2 even with the complete flag. A total of 0 gives 0 instead of dividing by it. 100 of 100
    // stays at 0.99 until the entry is complete and handed over, so 1 is a reliable sign that the
    // data can be used.
    const Case cases[] = {
        {"unknown", CacheEntry::kProgressUnknown, 0, 0, -1.0f},
        {"three of four", 3, 4, 0, 0.75f},
        {"all bytes but not complete", 100, 100, 0, 0.99f},
        {"total unknown", 50, 0, 0, 0.0f},
        {"removed", 3, 4, CacheEntry::kFlagRemoved, -1.0f},
        {"failed", CacheEntry::kProgressFailed, CacheEntry::kProgressFailed, CacheEntry::kFlagComplete, -2.0f},
        {"complete and handed over", 4, 4, CacheEntry::kFlagComplete | CacheEntry::kFlagLoaded, 1.0f},
    };
    for (const Case& test : cases)
    {
        CacheEntry entry;
        entry.SetKind(CacheEntry::kKindTemporary);
        entry.SetProgressValues(test.iProgress, test.iTotal);
        // Clears every flag after the setters have run, so the entry carries exactly the flags of
        // its row.
        entry.ClearFlag(0xFFFFFFFF);
        entry.SetFlag(test.iFlags);
        EXPECT_FLOAT_EQ(entry.GetProgressRatio(), test.fRatio) << test.sName;
        EXPECT_FLOAT_EQ(entry.PeekProgressRatio(), test.fRatio) << test.sName;
    }
    // A complete temporary entry is handed over at its first status query.
    CacheEntry temporary;
    temporary.SetKind(CacheEntry::kKindTemporary);
    temporary.SetFlag(CacheEntry::kFlagComplete);
    temporary.SetProgressValues(4, 4);
    // Peeking has to come first: it leaves the entry as it is, still at 0.99, whereas the query
    // after it performs the handover and so reaches 1.
    EXPECT_FLOAT_EQ(temporary.PeekProgressRatio(), 0.99f);
    EXPECT_FLOAT_EQ(temporary.GetProgressRatio(), 1.0f);

    CacheEntry upload;
    // An upload that has not begun reports unknown. After that the steps mirror the download: 5 of
    // 10 is 0.5, all bytes sent is still 0.99, and only the finished flag gives 1.
    EXPECT_FLOAT_EQ(upload.GetSendProgressRatio(), -1.0f);
    upload.iSendTotal = 10;
    upload.SetSendProgress(5, false);
    EXPECT_FLOAT_EQ(upload.GetSendProgressRatio(), 0.5f);
    upload.SetSendProgress(10, false);
    EXPECT_FLOAT_EQ(upload.GetSendProgressRatio(), 0.99f);
    upload.SetSendProgress(10, true);
    EXPECT_FLOAT_EQ(upload.GetSendProgressRatio(), 1.0f);
    upload.SetSendProgress(CacheEntry::kProgressFailed, false);
    EXPECT_FLOAT_EQ(upload.GetSendProgressRatio(), -2.0f);
}

TEST(CacheHeaders, ACopyAgesAfterThirtyDaysAcrossTheYearsEnd)
{
    struct Case
    {
        int iWritten;
        int iToday;
        bool bTooOld;
    };
    // Day 350 to day 16 is 16 - 350 + 365 = 31 days, too old; to day 15 it is 30, still good. The
    // second result also fixes the year at 365 days, as 366 would make it 31.
    const Case cases[] = {
        {10, 41, true}, {10, 40, false}, {350, 16, true}, {350, 15, false}, {10, 10, false}, {0, 365, true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CacheManager::IsTooOld(test.iToday, test.iWritten), test.bTooOld)
            << test.iWritten << " on " << test.iToday;
}

TEST(CacheHeaders, ContentLengthTextsAreDecimalNumbersBehindBlanks)
{
    // A value of -1 marks a text that must be refused. The type is 64 bits wide so that
    // 4294967295, the largest accepted number, stays distinct from it. One more, 4294967296, must
    // be refused and not wrap to 0.
    const std::map<std::string, int64_t> cases = {
        {"10", 10}, {" 10", 10}, {"\t10 ", 10}, {"", -1}, {" ", -1}, {"1a", -1}, {"-1", -1}, {"4294967295", 4294967295},
        {"4294967296", -1},
    };
    for (const auto& [text, expected] : cases)
    {
        uint32_t value = 0;
        const bool parsed = CacheEntry::ParseDecimal(String(text.c_str()), value);
        EXPECT_EQ(parsed, expected >= 0) << "'" << text << "'";
        // The value is compared only after a successful parse; what a refused text leaves in it is
        // not part of the test.
        if (parsed)
        {
            EXPECT_EQ(value, static_cast<uint32_t>(expected)) << text;
        }
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
