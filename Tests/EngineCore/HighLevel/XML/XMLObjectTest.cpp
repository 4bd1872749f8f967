/*
 * These tests drive an XMLObject through its ways in (a string, a file path, an open File) and its
 * ways out (a string, a buffer, a file), comparing exact bytes or the tree that Describe prints.
 * The object reuses one document, whose error state decides whether a dump is allowed: a recorded
 * parse error blocks dumps until the next parse or ClearError. Several tests check what a failed
 * call leaves behind, since some failures keep the old tree and others empty it.
 */
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;
using Quarrion::EngineCore::Testing::ToStd;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

namespace
{
// The length comes from the buffer, so the data needs no terminating NUL.
std::string Bytes(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

std::string Dumped(const XMLObject& object)
{
    String out;
    EXPECT_TRUE(object.DumpToString(out));
    return ToStd(out);
}

TEST(XMLObject, CreatesFromStringReplacingTheTree)
{
    XMLObject object;
    EXPECT_TRUE(object.IsEmpty());
    ASSERT_TRUE(object.CreateFromString("<a x=\"1\"><b/></a>"));
    EXPECT_FALSE(object.IsEmpty());
    ASSERT_TRUE(object.CreateFromString("<c/>"));
    EXPECT_EQ(Describe(object.GetDocument()), "c");
    // An empty document dumps as one line break and a top-level node adds another before itself,
    // hence two before the element.
    EXPECT_EQ(Dumped(object), "\r\n\r\n<c/>");
    // The progress total is the length of the last text.
    EXPECT_EQ(object.GetDocument()->GetProgressTotal(), 4u);
    // The first text has 17 characters and the second 4, so a total carried over between parses
    // would show 21.
    EXPECT_EQ(object.GetDocument()->GetProgressValue(), 4u);
}

TEST(XMLObject, NullOrEmptyTextLeavesTheTree)
{
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<a/>"));
    // Null and empty text are refused before the old tree is touched, unlike text that fails while
    // being parsed.
    EXPECT_FALSE(object.CreateFromString(nullptr));
    EXPECT_FALSE(object.CreateFromString(""));
    EXPECT_EQ(Describe(object.GetDocument()), "a");
}

TEST(XMLObject, FailedParseEmptiesAndBlocksDumpsUntilTheNextParse)
{
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<a/>"));
    // The processing instruction is read before the unclosed element fails, so an empty result
    // means that both the old tree and the partly read one are gone.
    EXPECT_FALSE(object.CreateFromString("<?p?><a>"));
    EXPECT_TRUE(object.IsEmpty());
    const XMLDoc* doc = object.GetDocument();
    EXPECT_TRUE(doc->parseInfo.hasError);
    EXPECT_EQ(doc->parseInfo.errorCode, 2);
    EXPECT_EQ(ToStd(doc->parseInfo.errorText), " not closed ");

    String out("kept");
    EXPECT_FALSE(object.DumpToString(out));
    // A blocked dump leaves the caller's string as it was instead of clearing it.
    EXPECT_EQ(ToStd(out), "kept");
    Buffer buffer;
    EXPECT_FALSE(object.DumpToBuffer(buffer));
    EXPECT_EQ(buffer.GetDataSize(), 0u);

    // A later parse starts from a clear state, so its tree can be dumped.
    ASSERT_TRUE(object.CreateFromString("<b/>"));
    EXPECT_FALSE(doc->parseInfo.hasError);
    EXPECT_EQ(Dumped(object), "\r\n\r\n<b/>");
}

TEST(XMLObject, ClearErrorUnblocksDumps)
{
    XMLObject object;
    EXPECT_FALSE(object.CreateFromString("<a b>"));
    // Adding a node by hand gives the document something to dump, which shows that the error state
    // alone blocks the dump and not an empty tree.
    object.GetDocument()->AppendChild("c", nullptr);
    String out;
    EXPECT_FALSE(object.DumpToString(out));
    object.GetDocument()->ClearError();
    EXPECT_EQ(Dumped(object), "\r\n\r\n<c/>");
}

TEST(XMLObject, FailureWithoutRecordedErrorStillEmpties)
{
    XMLObject object;
    // Text without any element fails but records no error, so dumping stays allowed and gives the
    // single line break of an empty document.
    EXPECT_FALSE(object.CreateFromString("no element here"));
    EXPECT_TRUE(object.IsEmpty());
    EXPECT_FALSE(object.GetDocument()->parseInfo.hasError);
    EXPECT_EQ(Dumped(object), "\r\n");
}

TEST(XMLObject, DumpToBufferAppends)
{
    XMLObject object;
    // The reference is resolved to a plain less-than sign in the tree, and the dump has to escape
    // it again.
    ASSERT_TRUE(object.CreateFromString("<a>1 &lt; 2</a>"));
    Buffer buffer;
    buffer.AddData(3, "abc");
    ASSERT_TRUE(object.DumpToBuffer(buffer));
    EXPECT_EQ(Bytes(buffer), "abc\r\n\r\n<a>1 &lt; 2</a>");
}

TEST(XMLObject, SaveAppendsTheTextToTheImage)
{
    TemporaryFolder folder;
    std::string path = folder.Join("saved.xml");
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<a/>"));
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
    file.GetStream().AddData(2, "xy");
    ASSERT_TRUE(object.Save(file));
    EXPECT_EQ(Bytes(file.GetStream()), "xy\r\n\r\n<a/>");
    // Save only adds to the image in memory; the bytes are compared on disk after Close.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(path), "xy\r\n\r\n<a/>");
}

TEST(XMLObject, LoadParsesTheImage)
{
    TemporaryFolder folder;
    // The image has no NUL after the text: the text ends with the image.
    std::string path = folder.WriteFile("in.xml", "<r><v>1</v></r>");
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), false, " ", true, nullptr, false));
    XMLObject object;
    ASSERT_TRUE(object.Load(file));
    EXPECT_EQ(Describe(object.GetDocument()), "r[v='1']");
    file.Close();

    File empty;
    ASSERT_TRUE(empty.OpenForSave(folder.Join("unused.xml").c_str(), false, 0));
    // An empty image counts as a successful load and empties the tree, whereas CreateFromString
    // refuses an empty text and keeps it.
    EXPECT_TRUE(object.Load(empty));
    EXPECT_TRUE(object.IsEmpty());
}

TEST(XMLObject, FileRoundTrip)
{
    TemporaryFolder folder;
    std::string path = folder.Join("out.xml");
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<?xml version=\"1.0\"?><r a=\"x &amp; y\"><c>t</c><!--n--></r>"));
    ASSERT_TRUE(object.DumpToFile(path.c_str()));
    // The dump has its own layout: a blank before the end of a tag with attributes, and children
    // on lines indented by a tab. An element holding only text, like c, stays on one line.
    EXPECT_EQ(ReadWholeFile(path), "\r\n\r\n<?xml version=\"1.0\" ?>\r\n<r a=\"x &amp; y\" >\r\n\t<c>t</c>\r\n\t<!--n-->\r\n</r>");

    XMLObject back;
    ASSERT_TRUE(back.CreateFromFile(path.c_str()));
    // The trees match although the file has line breaks and tabs that the first text lacked, so
    // this layout does not turn into values when read back.
    EXPECT_EQ(Describe(back.GetDocument()), Describe(object.GetDocument()));
    EXPECT_EQ(back.GetDocument()->GetProgressTotal(), ReadWholeFile(path).size());
}

TEST(XMLObject, DocumentInErrorNeverTruncatesAFile)
{
    TemporaryFolder folder;
    std::string path = folder.WriteFile("keep.xml", "<precious/>");
    XMLObject object;
    EXPECT_FALSE(object.CreateFromString("<a>"));
    // The error has to be noticed before the file is opened for writing, or the existing content
    // would already be lost.
    EXPECT_FALSE(object.DumpToFile(path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), "<precious/>");
    EXPECT_FALSE(object.DumpToFile(nullptr));
}

TEST(XMLObject, DumpToFileReportsAWriteFailure)
{
    TemporaryFolder folder;
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<a/>"));
    // The folder in the path does not exist, so the file cannot be created and the result must be
    // false.
    EXPECT_FALSE(object.DumpToFile(folder.Join("missing-folder/out.xml").c_str()));
}

TEST(XMLObject, CreateFromFileFailures)
{
    TemporaryFolder folder;
    XMLObject object;
    ASSERT_TRUE(object.CreateFromString("<a/>"));
    // A null path is refused with the tree intact, while a file that cannot be read empties it
    // without recording a parse error.
    EXPECT_FALSE(object.CreateFromFile(nullptr));
    EXPECT_FALSE(object.IsEmpty());
    EXPECT_FALSE(object.CreateFromFile(folder.Join("missing.xml").c_str()));
    EXPECT_TRUE(object.IsEmpty());
    EXPECT_FALSE(object.GetDocument()->parseInfo.hasError);

    std::string empty = folder.WriteFile("empty.xml", "");
    EXPECT_FALSE(object.CreateFromFile(empty.c_str()));

    std::string bad = folder.WriteFile("bad.xml", "<a><b></a>");
    EXPECT_FALSE(object.CreateFromFile(bad.c_str()));
    // The closing tag of a arrives while b is still open, which is recorded as error 3.
    EXPECT_EQ(object.GetDocument()->parseInfo.errorCode, 3);
    EXPECT_TRUE(object.IsEmpty());

    // The next load starts from a clear error state.
    std::string good = folder.WriteFile("good.xml", "<g/>");
    ASSERT_TRUE(object.CreateFromFile(good.c_str()));
    EXPECT_FALSE(object.GetDocument()->parseInfo.hasError);
    EXPECT_EQ(Describe(object.GetDocument()), "g");
}
}
