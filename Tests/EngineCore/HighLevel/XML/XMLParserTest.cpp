/*
 * Checks what XMLDoc::Parse makes of well-formed, odd and broken texts: the tree it builds, the
 * pointer it returns, the error it records and the progress it reports. A table of short texts
 * drives one parameterised test that turns each row into parser settings, parses it with a fresh
 * document and compares the outcome. Separate tests cover what a single row can't show, such as
 * the nesting limit, error records kept over several parses, copying, and reading next to an
 * unreadable page. The progress tests share a document pointer and a list of seen values at
 * namespace scope, which each of them has to set up before it parses.
 */
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;
using Quarrion::EngineCore::Testing::ToStd;

namespace
{
// Bits of ParseCase::settings, to be combined with |. Two of them switch a parser option on, but
// kNoEntities switches one off, so kDefault means: spaces kept, references resolved, mismatched
// close tags refused.
enum Settings : unsigned
{
    kDefault = 0,
    kTrimValues = 1,
    kNoEntities = 2,
    kIgnoreMismatch = 4,
};

// One row of the table. A tree is written as Describe prints it: siblings separated by a space,
// attributes in braces, the value after '=' in single quotes, children in square brackets. So
// "<a><b/>y</a>" is expected as "a='y'[b]".
struct ParseCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits, as GoogleTest demands of parameter names.
    const char* label;
    const char* text;
    unsigned settings;
    // Tree of the document after the parse (also after a failed one).
    const char* tree;
    // Whether Parse returns non-null. It is kept apart from the error code because a parse can
    // fail without recording anything: "hello" returns null with code 0.
    bool succeeds;
    // Recorded error: code 0 for none.
    int code;
    // Compared byte for byte, blanks at the ends included. It is read only when code is not 0,
    // which is why the other rows can hold a null pointer.
    const char* errorText;
    // Bytes from the start of text to the recorded position. For a mismatched close tag that is
    // the point after the tag: in "<a><b></a>" it is 3 + 3 + 4 = 10. For "<a b>" it is 3, where
    // the attribute starts.
    int errorOffset;
};

// Many rows rest on one rule: an element that has its value takes no more text or children. In
// "<a><b/>y<c/>z</a>" b comes before the value and stays, y becomes the value, and c and z are
// dropped. Rows that differ only in settings, such as EntitiesResolved and EntitiesKept, share
// their text so that the difference in the tree comes from the setting alone.
const ParseCase kCases[] = {
    {"EmptyElement", "<a/>", kDefault, "a", true, 0, nullptr, 0},
    {"LeadingTextSkipped", "x y <a>1</a>", kDefault, "a='1'", true, 0, nullptr, 0},
    {"PrologBeforeElement", "<?xml version=\"1.0\"?><!-- c --><a/>", kDefault, "?xml{version=1.0} !--' c ' a", true, 0,
     nullptr, 0},
    {"WhiteSpaceRunsGiveNoValue", "<a>\n  <b/>\n</a>", kDefault, "a[b]", true, 0, nullptr, 0},
    {"ValueBeforeChildDropsChild", "<a>x<b/>y</a>", kDefault, "a='x'", true, 0, nullptr, 0},
    {"TextAfterChildBecomesValue", "<a><b/>y</a>", kDefault, "a='y'[b]", true, 0, nullptr, 0},
    {"LaterTextAndChildrenDropped", "<a><b/>y<c/>z</a>", kDefault, "a='y'[b]", true, 0, nullptr, 0},
    {"CloseTagWithSpace", "<p><a></a ></p>", kDefault, "p[a]", true, 0, nullptr, 0},
    {"CloseTagWithSpaceAndText", "<a></a x>", kDefault, "a", true, 0, nullptr, 0},
    {"MismatchedClose", "<a><b></a>", kDefault, "", false, 3, "not wel-formed.", 10},
    {"MismatchedCloseIgnoredRunsOut", "<a><b></a>", kIgnoreMismatch, "", false, 0, nullptr, 0},
    {"MismatchedCloseIgnored", "<a><b></c></b></a>", kIgnoreMismatch, "a[b]", true, 0, nullptr, 0},
    {"AttributeWithoutValueOrSpace", "<a b>", kDefault, "", false, 4, "attribute has error ", 3},
    {"AttributeWithoutValue", "<a b c=\"1\"/>", kDefault, "a{b=,c=1}", true, 0, nullptr, 0},
    {"AttributeBeforeSlash", "<a b />", kDefault, "a{b=}", true, 0, nullptr, 0},
    {"QuotesInsideOtherQuotes", "<a x='say \"hi\"' y=\"it's\"/>", kDefault, "a{x=say \"hi\",y=it's}", true, 0,
     nullptr, 0},
    {"EscapedQuoteKept", "<a x=\"a\\\"b\"/>", kDefault, "a{x=a\\\"b}", true, 0, nullptr, 0},
    {"AttributeSpacesKept", "<a x=\"  v  \"/>", kDefault, "a{x=  v  }", true, 0, nullptr, 0},
    {"AttributeSpacesTrimmed", "<a x=\"  v  \"/>", kTrimValues, "a{x=v}", true, 0, nullptr, 0},
    {"TabBeforeEqualsRemoved", "<a b\t=\"1\"/>", kDefault, "a{b=1}", true, 0, nullptr, 0},
    {"TabEndsElementName", "<a\tb=\"1\"/>", kDefault, "a{b=1}", true, 0, nullptr, 0},
    {"UnquotedValueKeepsSlash", "<a b=c/></a>", kDefault, "a{b=c/}", true, 0, nullptr, 0},
    {"QuotedValueWithoutEnd", "<a b=\"c/>", kDefault, "", false, 0, nullptr, 0},
    {"EntitiesResolved", "<a x='&lt;&amp;'>1 &gt; 0</a>", kDefault, "a{x=<&}='1 > 0'", true, 0, nullptr, 0},
    {"EntitiesKept", "<a x='&lt;&amp;'>1 &gt; 0</a>", kNoEntities, "a{x=&lt;&amp;}='1 &gt; 0'", true, 0, nullptr, 0},
    {"IncompleteReferencesKept", "<a x=\"&quot;&apos;&zz;&lt\"/>", kDefault, "a{x=\"'&zz;&lt}", true, 0, nullptr,
     0},
    {"ValueNotClosed", "<a>", kDefault, "", false, 2, " not closed ", 3},
    {"SlashNotFollowedByGreater", "<a/ >", kDefault, "", false, 2, "Element must be closed.", 3},
    {"TextAfterChildNotClosed", "<a><b/>y", kDefault, "", false, 2, "it must be closed ", 7},
    {"CloseTagNotClosed", "<a></a", kDefault, "", false, 2, "not closed ", 5},
    {"LoneCloseTag", "</x>", kDefault, "()", true, 0, nullptr, 0},
    {"SecondElementIgnored", "<a/><b/>", kDefault, "a", true, 0, nullptr, 0},
    {"CommentsAfterElementKept", "<a/> <!--x--> <b/>", kDefault, "a !--'x'", true, 0, nullptr, 0},
    {"ProcessingInstructionInsideElement", "<a><?p?><b/></a>", kDefault, "?p a[b]", true, 0, nullptr, 0},
    {"CloseTagAfterProcessingInstruction", "<a><?p?></a>", kDefault, "?p", false, 2, "Element must be closed.", 10},
    {"ProcessingInstructionWithoutEnd", "<?p x=\"1\"><a/></?p>", kDefault, "?p{x=1}[a]", true, 0, nullptr, 0},
    {"ChildReachingTheEndFails", "<?p x=\"1\"><a/>", kDefault, "", false, 0, nullptr, 0},
    {"NoLessThan", "hello", kDefault, "", false, 0, nullptr, 0},
    {"EmptyText", "", kDefault, "", false, 0, nullptr, 0},
    {"EscapedLessThanInText", "<a>x\\<y</a>", kDefault, "a='x\\<y'", true, 0, nullptr, 0},
    {"WhiteSpaceOnlyValue", "<a> \t </a>", kDefault, "a", true, 0, nullptr, 0},
    {"ValueSpacesKept", "<a>  v \n</a>", kDefault, "a='  v '", true, 0, nullptr, 0},
    {"ValueSpacesTrimmed", "<a>  v \n</a>", kTrimValues, "a='v'", true, 0, nullptr, 0},
    {"LineBreaksAtEndsRemoved", "<a>\n  v</a>", kDefault, "a='  v'", true, 0, nullptr, 0},
    {"CommentInsideElement", "<a><!-- x --><b/></a>", kDefault, "a[!--' x ' b]", true, 0, nullptr, 0},
    {"CommentAfterValueDropped", "<a>v<!--x--></a>", kDefault, "a='v'", true, 0, nullptr, 0},
    {"CDATAInsideElement", "<a><![CDATA[<x>&amp;]]></a>", kDefault, "a[![<x>&amp;]]", true, 0, nullptr, 0},
    {"OpenersIgnoreCase", "<!doctype html><a><![cdata[x]]></a>", kDefault, "!D' html' a[![x]]", true, 0, nullptr, 0},
    {"DocTypeCutAtFirstGreater", "<!DOCTYPE a [<!ENTITY x \"y\">]><a/></>", kDefault,
     "!D' a [<!ENTITY x \"y\"' ()[a]",
     true, 0, nullptr, 0},
    {"EmptyCommentFromOverlap", "<!--><a/>", kDefault, "!--'' a", true, 0, nullptr, 0},
    {"OnlyAComment", "<!--x-->", kDefault, "!--'x'", false, 2, " not closed ", 8},
    {"CommentWithoutEndInElement", "<a><!--x</a>", kDefault, "", false, 0, nullptr, 0},
    {"CommentEndsTheText", "<a><!--x-->", kDefault, "", false, 0, nullptr, 0},
    {"CDATAEndsTheText", "<a><![CDATA[x]]>", kDefault, "", false, 0, nullptr, 0},
    {"ProcessingInstructionAttributes", "<?p a=\"1\" b='2' ?><r/>", kDefault, "?p{a=1,b=2} r", true, 0, nullptr, 0},
    // A pseudo-attribute ends at the "?>" that ends its processing instruction, never
    // in the markup after it.
    {"ProcessingInstructionFlagBeforeElement", "<?pi flag?><root/>", kDefault, "?pi{flag=} root", true, 0, nullptr,
     0},
    {"ProcessingInstructionDataBeforeMarkup", "<?pi data?><root a=\"1\"><b/></root>", kDefault,
     "?pi{data=} root{a=1}[b]", true, 0, nullptr, 0},
    {"ProcessingInstructionAfterElement", "<a/><?p x?>", kDefault, "a ?p{x=}", true, 0, nullptr, 0},
    {"ProcessingInstructionValueCutAtItsEnd", "<?p v=\"x?><r/>", kDefault, "?p{v=x} r", true, 0, nullptr, 0},
    {"ProcessingInstructionUnquotedValueCutAtItsEnd", "<?p v=x?><r/>", kDefault, "?p{v=x} r", true, 0, nullptr, 0},
    // Alone in the text it is then read again as a start tag, whose attribute fails.
    {"ProcessingInstructionAloneReadAgainAsStartTag", "<?p a?>", kDefault, "?p{a=}", false, 4,
     "attribute has error ", 4},
    {"UnnamedChildDropped", "<a>< b /></a>", kDefault, "a", true, 0, nullptr, 0},
    {"ValueRefusesChildren", "<a>v<b/><c/></a>", kDefault, "a='v'", true, 0, nullptr, 0},
    {"CloseTagWithLongerName", "<a><b></bb></a>", kDefault, "", false, 3, "not wel-formed.", 11},
    {"CloseTagWithShorterName", "<ab></a>", kDefault, "", false, 3, "not wel-formed.", 8},
    {"CloseTagWithLeadingSpace", "<a><b></ b></a>", kDefault, "a[b]", true, 0, nullptr, 0},
    {"EscapedReferencesResolved", "<a x=\"\\&amp;\">\\&lt;</a>", kDefault, "a{x=\\&}='\\<'", true, 0, nullptr, 0},
    {"BlankRunBeforeText", "<a>\n\t<b/>\n \tv</a>", kDefault, "a=' \tv'[b]", true, 0, nullptr, 0},
    {"BlankRunWithFormFeedIsText", "<a>\f<b/></a>", kDefault, "a='\f'", true, 0, nullptr, 0},
    // Close tags whose names agree with the open element's except in length or in one
    // byte, around the 8 bytes that are compared at once.
    {"CloseTagNameFirstByteDiffers", "<abcdefgh>x</bbcdefgh>", kDefault, "", false, 3, "not wel-formed.", 22},
    {"CloseTagNameEighthByteDiffers", "<abcdefgh>x</abcdefgi>", kDefault, "", false, 3, "not wel-formed.", 22},
    {"CloseTagNameNinthByteDiffers", "<abcdefghi>x</abcdefghj>", kDefault, "", false, 3, "not wel-formed.", 24},
    {"CloseTagNameOfEightBytes", "<abcdefgh>v<b/></abcdefgh>", kDefault, "abcdefgh='v'", true, 0, nullptr, 0},
    {"CloseTagNameOfNineBytes", "<abcdefghi><b/></abcdefghi>", kDefault, "abcdefghi[b]", true, 0, nullptr, 0},
    {"CloseTagNameCaseDiffers", "<aB><b/></ab>", kDefault, "", false, 3, "not wel-formed.", 13},
    // A reference among the blanks that normalising removes is resolved all the same.
    {"ReferencesAmongBlanks", "<a x=\"\n&lt;\t\">\r\n &amp; \n</a>", kDefault, "a{x=<}=' & '", true, 0, nullptr, 0},
    {"ReferencesAmongBlanksTrimmed", "<a x=\"\n&lt;\t\">\r\n &amp; \n</a>", kTrimValues, "a{x=<}='&'", true, 0,
     nullptr, 0},
};

// Adds nothing to its base; it exists to tie the parameter type to a suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P can both refer to.
class XMLParserCases : public testing::TestWithParam<ParseCase>
{
};

// Each row gets its own document, since both the tree and the error record of a document outlive a
// parse and would leak into the next row.
TEST_P(XMLParserCases, GivesTreeOrError)
{
    const ParseCase& c = GetParam();
    XMLDoc doc;
    doc.parseInfo.trimValues = (c.settings & kTrimValues) != 0;
    // The sense is reversed here: the bit being set turns resolving off.
    doc.parseInfo.resolveEntities = (c.settings & kNoEntities) == 0;
    doc.parseInfo.ignoreMismatchedClose = (c.settings & kIgnoreMismatch) != 0;
    // With a null second argument the document's own parseInfo supplies the settings and takes the
    // error, so the options have to be set before this call and the checks below read
    // doc.parseInfo.
    const char* end = doc.Parse(c.text, nullptr);
    EXPECT_EQ(end != nullptr, c.succeeds);
    if (end)
    {
        // The end of the text is a valid result too: a parse that consumes everything returns a
        // pointer to the terminating NUL, hence <= and not <.
        EXPECT_TRUE(end >= c.text && end <= c.text + std::strlen(c.text));
    }
    // Checked after failures as well, because nodes completed before the error stay in the
    // document: "<a><?p?></a>" fails but leaves "?p".
    EXPECT_EQ(Describe(&doc), c.tree);
    EXPECT_EQ(doc.parseInfo.errorCode, c.code);
    // The flag follows the recorded code, not the outcome of the parse; a failure without a record
    // leaves it false.
    EXPECT_EQ(doc.parseInfo.hasError, c.code != 0);
    if (c.code)
    {
        EXPECT_EQ(ToStd(doc.parseInfo.errorText), c.errorText);
        // The position is a pointer into the caller's text, not an offset, so it has a meaning
        // only as long as that text lives.
        EXPECT_EQ(doc.parseInfo.errorPosition - c.text, c.errorOffset);
    }
    else
    {
        EXPECT_EQ(ToStd(doc.parseInfo.errorText), "no error occurs");
        // A document that never recorded an error has a null position, so no offset can be
        // computed from it here.
        EXPECT_EQ(doc.parseInfo.errorPosition, nullptr);
    }
}

// Names the tests by label instead of by index, so a failure points to its row even after rows are
// inserted or moved.
INSTANTIATE_TEST_SUITE_P(Table, XMLParserCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

// Gives depth open tags followed by as many close tags: Nested(2) is "<a><a></a></a>". Open tag
// number i, counted from 0, starts at byte 3 * i, which the position check for the nesting limit
// relies on.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The limit is inclusive: kMaxDepth elements inside each other are still read.
TEST(XMLParser, AcceptsNestingUpToTheLimit)
{
    XMLDoc doc;
    std::string text = Nested(XMLDoc::kMaxDepth);
    ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
    // Counts nodes on all levels below the document. In a single chain that is the depth, whereas
    // the document itself has just one direct child.
    EXPECT_EQ(doc.GetSubChildCount(), static_cast<int>(XMLDoc::kMaxDepth));
}

TEST(XMLParser, RefusesNestingBeyondTheLimit)
{
    XMLDoc doc;
    std::string text = Nested(XMLDoc::kMaxDepth + 1);
    EXPECT_EQ(doc.Parse(text.c_str(), nullptr), nullptr);
    EXPECT_EQ(doc.parseInfo.errorCode, ParseInfo::kTooDeep);
    // The error points at the first element that is too deep. The kMaxDepth open tags before it
    // take 3 bytes each, so with a limit of 10 it would start at byte 30.
    EXPECT_EQ(doc.parseInfo.errorPosition - text.c_str(), 3 * static_cast<long>(XMLDoc::kMaxDepth));
    // The refusal drops the whole chain, not only the element beyond the limit.
    EXPECT_EQ(doc.GetChildCount(), 0u);
}

TEST(XMLParser, RefusesVeryDeepTextWithoutExhaustingTheStack)
{
    XMLDoc doc;
    // The text becomes "<b><b><b>..." without any close tag. 1 << 20 is 1048576 = 3 * 349525 + 1,
    // so it holds 349525 open tags and a single '<' at the end. The remainder matters to the loop
    // below: its last i is 1048573, and i + 1 stays inside the string.
    std::string text(1 << 20, '<');
    for (size_t i = 1; i < text.size(); i += 3)
        text[i] = 'b', text[i + 1] = '>';
    EXPECT_EQ(doc.Parse(text.c_str(), nullptr), nullptr);
    EXPECT_EQ(doc.parseInfo.errorCode, ParseInfo::kTooDeep);
}

TEST(XMLParser, ProcessingInstructionsKeepTheirSizeOverRoundTrips)
{
    // Markup after a processing instruction once ended up in a pseudo-attribute's name,
    // so every dump and read grew the text.
    std::string text = "<?pi data?><root><b x=\"1\"/></root>";
    std::string previous;
    for (int round = 0; round < 3; ++round)
    {
        // A new document for each round, because Parse appends to what a document already holds
        // and the dump would then grow for that reason.
        XMLDoc doc;
        ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr) << text;
        EXPECT_FALSE(doc.parseInfo.hasError);
        EXPECT_EQ(Describe(&doc), "?pi{data=} root[b{x=1}]");
        DisplayOptions options;
        text = ToStd(doc.GetXML(&options));
        // The first dump may be laid out differently from the hand-written text, so there is
        // nothing to compare it with. From then on a dump must reproduce the one it was read from:
        // round 1 compares the second with the first, round 2 the third with the second.
        if (round > 0)
        {
            EXPECT_EQ(text, previous);
        }
        previous = text;
    }
}

// The first error wins: later failures don't overwrite a record that hasn't been cleared.
TEST(XMLParser, KeepsTheErrorRecordAcrossParses)
{
    XMLDoc doc;
    const char* first = "<a>";
    const char* second = "<a b>";
    EXPECT_EQ(doc.Parse(first, nullptr), nullptr);
    EXPECT_EQ(doc.Parse(second, nullptr), nullptr);
    EXPECT_EQ(ToStd(doc.parseInfo.errorText), " not closed ");
    // On its own the second text would also fail at offset 3, so comparing offsets would not tell
    // the two apart. Comparing the pointer shows that the record still belongs to the first text.
    EXPECT_EQ(doc.parseInfo.errorPosition, first + 3);
    // A successful parse does not clear it either; ClearError does, position aside.
    EXPECT_NE(doc.Parse("<ok/>", nullptr), nullptr);
    EXPECT_TRUE(doc.parseInfo.hasError);
    doc.ClearError();
    EXPECT_FALSE(doc.parseInfo.hasError);
    EXPECT_EQ(doc.parseInfo.errorCode, 0);
    EXPECT_EQ(ToStd(doc.parseInfo.errorText), "no error occurs");
    // The position is left over from the cleared error, so it says something only while hasError
    // is true.
    EXPECT_EQ(doc.parseInfo.errorPosition, first + 3);
}

TEST(XMLParser, UsesTheGivenSettingsAndRecord)
{
    XMLDoc doc;
    ParseInfo info;
    info.trimValues = true;
    EXPECT_EQ(doc.Parse("<a b>", &info), nullptr);
    EXPECT_EQ(info.errorCode, ParseInfo::kAttributeError);
    // A record passed by the caller replaces the document's own for that parse, which stays
    // untouched.
    EXPECT_FALSE(doc.parseInfo.hasError);
    // The record still holds the error of the parse before, and that does not stop this one. The
    // value comes out as 'v' because trimValues is taken from info; the document's own setting was
    // never changed.
    EXPECT_NE(doc.Parse("<a> v </a>", &info), nullptr);
    EXPECT_EQ(Describe(&doc), "a='v'");
}

TEST(XMLParser, AppendsToWhatTheDocumentHolds)
{
    XMLDoc doc;
    ASSERT_NE(doc.Parse("<a/>", nullptr), nullptr);
    ASSERT_NE(doc.Parse("<!--c--><b/>", nullptr), nullptr);
    EXPECT_EQ(Describe(&doc), "a !--'c' b");
    // The root stays the first element among the children, even though a later parse added another
    // one.
    EXPECT_EQ(doc.RootElement(), doc.GetChild(0u));
    doc.Empty();
    EXPECT_EQ(doc.GetChildCount(), 0u);
    EXPECT_EQ(doc.RootElement(), nullptr);
}

TEST(XMLParser, ReturnsWhereReadingStopped)
{
    XMLDoc doc;
    const char* text = "<a/>  <!--x-->  tail";
    // Blanks after the last node are passed over: 4 bytes of element, 2 spaces, 8 bytes of comment
    // and 2 spaces give 16, the 't' of "tail". Text that follows is no error.
    EXPECT_EQ(doc.Parse(text, nullptr), text + 16);
    const char* closeTag = "<a></a x>";
    // Reading stops within the close tag: its name ends at 6, the space is skipped, and 'x' at 7
    // is neither consumed nor refused.
    EXPECT_EQ(doc.Parse(closeTag, nullptr), closeTag + 7);
}

TEST(XMLParser, RootElementSkipsTheProlog)
{
    XMLDoc doc("named");
    ASSERT_NE(doc.Parse("<?xml version=\"1.0\"?><!DOCTYPE r><r><c/></r>", nullptr), nullptr);
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(ToStd(doc.RootElement()->name), "r");
    // Parsing leaves the name given to the constructor alone.
    EXPECT_EQ(ToStd(doc.name), "named");
    EXPECT_EQ(doc.GetType(), static_cast<uint32_t>(XMLNode::kDocument));
    EXPECT_EQ(doc.RootElement()->Parent(), &doc);
    EXPECT_EQ(doc.RootElement()->GetChild(0u)->GetSiblingIndex(), 0u);
    // The index counts siblings of all types, so the processing instruction (0) and the document
    // type (1) come before r.
    EXPECT_EQ(doc.RootElement()->GetSiblingIndex(), 2u);
}

TEST(XMLParser, CopiesADocument)
{
    XMLDoc doc;
    ASSERT_NE(doc.Parse("<?p x=\"1\"?><a b=\"2\"><c>t</c><![CDATA[d]]></a>", nullptr), nullptr);
    XMLDoc copy("other");
    // Gives the target a child of its own first, so that the comparison below also shows that Copy
    // replaces the old content and does not append to it.
    ASSERT_NE(copy.Parse("<old/>", nullptr), nullptr);
    copy.Copy(&doc);
    EXPECT_EQ(Describe(&copy), Describe(&doc));
    EXPECT_EQ(copy.GetType(), static_cast<uint32_t>(XMLNode::kDocument));
    // The copied nodes must be linked to their new document; a parent pointer still leading to the
    // source would not show in Describe.
    EXPECT_EQ(copy.RootElement()->Parent(), &copy);
}
}

namespace
{
// The progress callback takes no arguments, so it finds its document here. RecordProgress
// dereferences the pointer without a test: it must be set before a parse that reports progress,
// and is reset when the document is about to go out of scope.
XMLDoc* pWatchedDoc = nullptr;
// Grows with each report and is never emptied by the callback, so a test clears it before each
// parse that it checks.
std::vector<uint32_t> aProgressSeen;

void RecordProgress()
{
    aProgressSeen.push_back(pWatchedDoc->GetProgressValue());
}

TEST(XMLParser, ReportsProgressAtEveryElementAndAtTheEnd)
{
    XMLDoc doc;
    pWatchedDoc = &doc;
    aProgressSeen.clear();
    const char* text = "<a><b/> <c>x</c></a>";
    doc.SetProgressTotal(static_cast<uint32_t>(std::strlen(text)));
    doc.SetProgressCallback(RecordProgress);
    ASSERT_NE(doc.Parse(text, nullptr), nullptr);
    // Each read of a node reports where it starts (also the one that finds the close
    // tag after c's text), then the whole text is done.
    EXPECT_EQ(aProgressSeen, (std::vector<uint32_t>{0, 3, 8, 12, 20}));
    aProgressSeen.clear();
    EXPECT_EQ(doc.Parse("<a>", nullptr), nullptr);
    // A failed parse reports the nodes it began but not the end. The callback set above is still
    // in place, so the single 0 comes from the start of "<a>".
    EXPECT_EQ(aProgressSeen, (std::vector<uint32_t>{0}));
    pWatchedDoc = nullptr;
}

// Comments, CDATA sections and document type declarations inside elements, elements of
// text only and elements with nothing inside: the reports, stop offsets and trees the
// earlier reader gave on the same texts.
TEST(XMLParser, ReportsProgressAroundSpecialNodesAndTextOnlyElements)
{
    struct Case
    {
        const char* text;
        // Without the final report, which the loop adds for the rows whose parse succeeds.
        std::vector<uint32_t> progress;
        long stop; // -1: the parse fails
        // Also 0 when the parse fails and leaves no root element.
        unsigned rootChildren;
        const char* firstChildName;
    };
    // Nodes that don't end up in the tree are reported as well. In "<a>v<!--ignored--><b/></a>"
    // the value v makes a refuse children, yet the comment at 4 and b at 18 are read and reported,
    // while the root has 0 children.
    const Case cases[] = {
        {"<a><!--c--><b>t</b><d></d></a>", {0, 3, 11, 15, 19, 22}, 30, 3, "#COMMENT"},
        {"<a><b><![CDATA[x]]><!DOCTYPE y></b><c> </c>v<!--z--></a>", {0, 3, 6, 19, 35, 39, 44}, 56, 2, "b"},
        {"<a><b>t</b ><c>u</d></a>", {0, 3, 7, 12, 16}, -1, 0, nullptr},
        {"<a>v<!--ignored--><b/></a>", {0, 4, 18}, 26, 0, nullptr},
        {"<a><!--open", {0, 3}, -1, 0, nullptr},
        {"<a><!--c-->", {0, 3}, -1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        XMLDoc doc;
        pWatchedDoc = &doc;
        aProgressSeen.clear();
        doc.SetProgressTotal(static_cast<uint32_t>(std::strlen(c.text)));
        doc.SetProgressCallback(RecordProgress);
        const char* stop = doc.Parse(c.text, nullptr);
        std::vector<uint32_t> expected = c.progress;
        if (stop)
            expected.push_back(static_cast<uint32_t>(std::strlen(c.text))); // done
        EXPECT_EQ(aProgressSeen, expected) << c.text;
        EXPECT_EQ(stop ? stop - c.text : -1, c.stop) << c.text;
        // Null after a failed parse, which the next line counts as no children.
        XMLNode* root = doc.RootElement();
        EXPECT_EQ(root ? root->GetChildCount() : 0u, c.rootChildren) << c.text;
        if (c.firstChildName)
        {
            ASSERT_NE(root->FirstChild(), nullptr) << c.text;
            EXPECT_STREQ(root->FirstChild()->name.GetBuffer(), c.firstChildName) << c.text;
        }
    }
    pWatchedDoc = nullptr;
}

// A close tag's name is compared 8 bytes at a time where those bytes lie in one page.
// Texts that end at every distance from the end of a page, followed by a page that
// cannot be read, show that no compare reads past the page: a read there would fault.
TEST(XMLParser, CloseTagsAtTheEndOfAPageReadNoFurther)
{
    // Asked for at run time because mprotect works on whole pages and their size differs between
    // systems.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Both pages come from one mapping, which guarantees that the unreadable one directly follows
    // the readable one.
    char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // The lengths lie on both sides of 8, so that names shorter than one compare step, exactly one
    // step and one byte longer are covered. The 16 gaps move each text through two steps' worth of
    // distances from the page's end.
    for (const std::string name : {"a", "ab", "abcdefg", "abcdefgh", "abcdefghi"})
        for (size_t gap = 0; gap < 16; ++gap)
        {
            const std::string text = "<" + name + ">v</" + name + ">";
            // The text and its NUL end gap bytes before the unreadable page; the bytes
            // after the NUL would match the name if they were compared.
            char* start = pages + page - gap - text.size() - 1;
            // Fills up to the last readable byte, then the text is copied over the front, so the
            // order of the two calls matters. For the name "a" and gap 2, "<a>v</a>" and its NUL
            // take 9 bytes, start lies 11 bytes before the page's end, and two 'a' follow the NUL.
            std::memset(start, 'a', text.size() + 1 + gap);
            std::memcpy(start, text.c_str(), text.size() + 1);
            XMLDoc doc;
            ASSERT_NE(doc.Parse(start, nullptr), nullptr) << name << " " << gap;
            EXPECT_EQ(Describe(&doc), name + "='v'") << name << " " << gap;
        }
    munmap(pages, 2 * page);
}
}
