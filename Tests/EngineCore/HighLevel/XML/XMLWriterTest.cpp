/*
 * Builds XML trees by hand or by parsing, writes them back as text and compares that text exactly,
 * line breaks and tabs included. Most cases go through Dump, which calls GetXML with a set of
 * options; DumpOf parses its input first. A table of awkward values drives the parameterized round
 * trip, where the written text is parsed again and summarised with Describe. The shared optDefault
 * and entityDefault are read but not changed here: cases that need other settings fill their own
 * DisplayOptions or entity table.
 */
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"

#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;
using Quarrion::EngineCore::Testing::ToStd;

namespace
{
std::string Dump(const XMLNode& node, DisplayOptions* options = &optDefault)
{
    return ToStd(node.GetXML(options));
}

// The check is an EXPECT because ASSERT macros need a function returning void. A failed parse is
// therefore reported with its input, and the dump still runs.
std::string DumpOf(const char* text)
{
    XMLDoc doc;
    EXPECT_NE(doc.Parse(text, nullptr), nullptr) << text;
    return Dump(doc);
}

// The type is set before the node joins the tree. AppendChild must hand back the very node it was
// given, so the returned pointer can be used to add attributes or children.
XMLNode* AddNode(XMLNode* parent, uint32_t type, const char* name, const char* value)
{
    XMLNode* node = XMLNode::CreateNode(name, value);
    node->SetType(type);
    // Bypasses nothing: special nodes are children like any other.
    EXPECT_EQ(parent->AppendChild(node), node);
    return node;
}

// One break comes from the document and one from its first child, since each node starts its own
// line. A dumped element without a document therefore starts with a single break, as
// FollowsTheOptions shows.
TEST(XMLWriter, EveryDumpStartsWithTwoLineBreaks)
{
    EXPECT_EQ(DumpOf("<a/>"), "\r\n\r\n<a/>");
    EXPECT_EQ(DumpOf("<?xml version=\"1.0\"?><a><b/></a>"),
              "\r\n\r\n<?xml version=\"1.0\" ?>\r\n<a>\r\n\t<b/>\r\n</a>");
    EXPECT_EQ(optDefault.indent, 0u);
}

TEST(XMLWriter, EscapesTextAndAttributeValues)
{
    // Parsing resolves &lt; to a plain character and the writer escapes it again, while the raw
    // apostrophe comes back as &apos;. Each attribute is followed by a space, hence the gap before
    // the closing bracket.
    EXPECT_EQ(DumpOf("<v a=\"it's\">1 &lt; 2</v>"), "\r\n\r\n<v a=\"it&apos;s\" >1 &lt; 2</v>");
    EXPECT_EQ(DumpOf("<v a=\"&amp;&quot;&gt;\"/>"), "\r\n\r\n<v a=\"&amp;&quot;&gt;\" />");
}

// One working buffer escaping with two tables in turn takes each table's own
// characters, and a table whose rows change between two writes is read again.
TEST(XMLWriter, EscapesWithTheTableOfEachCall)
{
    // The table reads these rows in place, so they must outlive it, and later edits to them show
    // in the next dump. The number in each row is the length of its reference, 3 for "&h;".
    XmlEntity rows[5] = {{'#', "&h;", 3}, {'%', "&p;", 3}, {'~', "&t;", 3}, {'^', "&c;", 3}, {'|', "&b;", 3}};
    XMLEntityTable own(rows);
    const std::string text = "<#a&%>";
    XMLTextBuffer buffer;
    // The three calls append to one another. With the default table <, & and > are replaced and #
    // and % stay; with the other table it is the reverse.
    buffer.AppendEscaped(text.data(), text.data() + text.size(), &entityDefault);
    buffer.AppendEscaped(text.data(), text.data() + text.size(), &own);
    buffer.AppendEscaped(text.data(), text.data() + text.size(), &entityDefault);
    EXPECT_EQ(std::string(buffer.GetData(), buffer.GetLength()),
              "&lt;#a&amp;%&gt;" "<&h;a&&p;>" "&lt;#a&amp;%&gt;");

    XMLDoc doc;
    ASSERT_NE(doc.Parse("<v a=\"#%\">#~</v>", nullptr), nullptr);
    DisplayOptions options = optDefault;
    options.entityTable = &own;
    EXPECT_EQ(Dump(doc, &options), "\r\n\r\n<v a=\"&h;&p;\" >&h;&t;</v>");
    // Swapping the characters of rows 0 and 2 makes # give &t; and ~ give &h;, so the text "#~"
    // changes from &h;&t; to &t;&h;.
    rows[0].entity = '~';
    rows[2].entity = '#';
    EXPECT_EQ(Dump(doc, &options), "\r\n\r\n<v a=\"&t;&p;\" >&t;&h;</v>");
}

// Indentations deeper than the writer's block of tabs, and a dump that outgrows the
// buffer's first room between two tabs.
TEST(XMLWriter, IndentsEveryLevelByOneTab)
{
    constexpr int kLevels = 40;
    std::string text, expected = "\r\n";
    for (int i = 0; i < kLevels; ++i)
        text += "<n" + std::to_string(i) + ">";
    text += "<leaf/>";
    for (int i = kLevels - 1; i >= 0; --i)
        text += "</n" + std::to_string(i) + ">";
    // Element n0 has no tab and n39 has 39, which puts the leaf at 40. The lone break that
    // expected starts with is the document's own.
    for (int i = 0; i < kLevels; ++i)
        expected += "\r\n" + std::string(i, '\t') + "<n" + std::to_string(i) + ">";
    expected += "\r\n" + std::string(kLevels, '\t') + "<leaf/>";
    for (int i = kLevels - 1; i >= 0; --i)
        expected += "\r\n" + std::string(i, '\t') + "</n" + std::to_string(i) + ">";
    EXPECT_EQ(DumpOf(text.c_str()), expected);
}

TEST(XMLWriter, FollowsTheOptions)
{
    XMLDoc doc;
    ASSERT_NE(doc.Parse("<a x=\"1\" e=\"\"><b>&lt;</b>v</a>", nullptr), nullptr);
    DisplayOptions options;
    options.quoteChar = '\'';
    // The chosen quote character applies to x='1', but an empty value is still written with double
    // quotes. The element's value follows its last child on the same line.
    EXPECT_EQ(Dump(doc, &options), "\r\n\r\n<a x='1' e=\"\" >\r\n\t<b>&lt;</b>v\r\n</a>");
    options.newLines = false;
    options.escapeEntities = false;
    EXPECT_EQ(Dump(doc, &options), "<a x='1' e=\"\" ><b><</b>v</a>");
    options.escapeEntities = true;
    // A null table has the same effect as switching escaping off: the < is written as it is.
    options.entityTable = nullptr;
    EXPECT_EQ(Dump(doc, &options), "<a x='1' e=\"\" ><b><</b>v</a>");
    options.newLines = true;
    options.entityTable = &entityDefault;
    // The starting indent shifts the whole dump: the element gets two tabs and its child three.
    // The caller's value must still be 2 afterwards.
    options.indent = 2;
    EXPECT_EQ(Dump(*doc.RootElement(), &options), "\r\n\t\t<a x='1' e=\"\" >\r\n\t\t\t<b>&lt;</b>v\r\n\t\t</a>");
    EXPECT_EQ(options.indent, 2u);
}

TEST(XMLWriter, WritesEveryNodeKind)
{
    XMLDoc doc;
    XMLNode* pi = AddNode(&doc, XMLNode::kProcessingInstruction, "p", nullptr);
    pi->AppendAttr("k", "v");
    AddNode(&doc, XMLNode::kProcessingInstruction, "q", nullptr);
    // The value is written straight after <!DOCTYPE, so the separating space has to be part of it.
    AddNode(&doc, XMLNode::kDocType, "#DOCTYPE", " r");
    XMLNode* r = AddNode(&doc, XMLNode::kElement, "r", nullptr);
    AddNode(r, XMLNode::kComment, "#COMMENT", "a<b");
    AddNode(r, XMLNode::kComment, "#COMMENT", nullptr);
    AddNode(r, XMLNode::kCDATA, "#CDATA", "x&y");
    AddNode(r, XMLNode::kCDATA, "#CDATA", nullptr);
    XMLNode* e = AddNode(r, XMLNode::kElement, "e", nullptr);
    // An attribute without a name writes no text, yet the element still gets the space that
    // precedes its end: <e /> instead of <e/>.
    e->AppendAttr(XMLNode::CreateAttr(nullptr, nullptr));
    EXPECT_EQ(Dump(doc), "\r\n\r\n<?p k=\"v\" ?>\r\n<?q?>\r\n<!DOCTYPE r>\r\n<r>\r\n\t<!--a<b-->\r\n\t<!---->"
                         "\r\n\t<![CDATA[x&y]]>\r\n\t<![CDATA[]]>\r\n\t<e />\r\n</r>");
}

TEST(XMLWriter, WritesChildrenBeforeTheValue)
{
    XMLNode a("a");
    a.AppendChild("b", nullptr);
    a.value = "v";
    EXPECT_EQ(Dump(a), "\r\n<a>\r\n\t<b/>v\r\n</a>");
}

// Without a name the result is empty. With one, even an empty value is written out, and the
// trailing space is part of the attribute's text.
TEST(XMLWriter, AttributeText)
{
    XMLAttr attr;
    EXPECT_EQ(ToStd(attr.GetXML(&optDefault)), "");
    attr.name = "n";
    EXPECT_EQ(ToStd(attr.GetXML(&optDefault)), "n=\"\" ");
    attr.value = "<";
    EXPECT_EQ(ToStd(attr.GetXML(&optDefault)), "n=\"&lt;\" ");
}

TEST(XMLWriter, CharacterContent)
{
    XMLDoc doc;
    ASSERT_NE(doc.Parse("<?p?><a>x<b/></a>", nullptr), nullptr);
    // The processing instruction adds nothing, so the document's text is just the x inside a.
    EXPECT_EQ(ToStd(doc.GetText(&optDefault)), "x");
    EXPECT_EQ(ToStd(doc.GetChild(0u)->GetText(&optDefault)), "");

    XMLDoc mixed;
    ASSERT_NE(mixed.Parse("<a><b>1&lt;2</b><![CDATA[<c>]]><!--n--><d/>tail</a>", nullptr), nullptr);
    DisplayOptions plain;
    plain.escapeEntities = false;
    // The children use the shared settings whatever the options say; the element's own
    // value is left out.
    EXPECT_EQ(ToStd(mixed.RootElement()->GetText(&plain)), "1&lt;2<c>");
    // Called directly, the child does follow the options and leaves < unescaped, unlike the same
    // child reached through its parent above.
    EXPECT_EQ(ToStd(mixed.RootElement()->GetChild(0u)->GetText(&plain)), "1<2");
}

TEST(XMLEntityTable, Rows)
{
    EXPECT_EQ(entityDefault.GetSize(), 5);
    // These compare addresses, so both lookups must return the same row. A row's text is the
    // character followed by its reference, as in "<&lt;".
    EXPECT_EQ(entityDefault.GetEntity('<'), entityDefault.GetEntityAt(3));
    EXPECT_STREQ(entityDefault.GetEntityAt(3), "<&lt;");
    EXPECT_EQ(entityDefault.GetEntity('x'), nullptr);
    EXPECT_EQ(entityDefault.GetEntityAt(5), nullptr);
    // A reference is matched at the start of the text and may have more after it, but an
    // incomplete one such as "&quo" gives null.
    EXPECT_EQ(entityDefault.GetReference("&quot;x"), entityDefault.GetEntityAt(1));
    EXPECT_EQ(entityDefault.GetReference("x"), nullptr);
    EXPECT_EQ(entityDefault.GetReference("&quo"), nullptr);
    EXPECT_EQ(entityDefault.GetEntityCount("a<b&c"), 2);
    EXPECT_EQ(entityDefault.GetEntityCount(nullptr), 0);
}

TEST(XMLEntityTable, Converters)
{
    struct Case
    {
        const char* in;
        const char* escaped;
        const char* resolved;
    };
    // References are resolved in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". Unknown,
    // unterminated or upper-case ones stay as they are.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"&amp;", "&amp;amp;", "&"},
        {"a&lt;b&gt;c", "a&amp;lt;b&amp;gt;c", "a<b>c"},
        {"&zz;", "&amp;zz;", "&zz;"},
        {"&lt", "&amp;lt", "&lt"},
        {"&LT;", "&amp;LT;", "&LT;"},
        {"<\"'>&", "&lt;&quot;&apos;&gt;&amp;", "<\"'>&"},
        {"&amp;lt;", "&amp;amp;lt;", "&lt;"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        String in(c.in);
        // The old content must be replaced, not appended to, even when the input is empty.
        String out("old");
        entityDefault.Entity2Ref(in, &out);
        EXPECT_EQ(ToStd(out), c.escaped) << c.in;
        entityDefault.Ref2Entity(in, &out);
        EXPECT_EQ(ToStd(out), c.resolved) << c.in;
        // In place.
        String same(c.in);
        // Source and destination are the same string here. Escaping and then resolving must
        // restore the input: "&lt" becomes "&amp;lt" and then "&lt" again.
        entityDefault.Entity2Ref(same, &same);
        EXPECT_EQ(ToStd(same), c.escaped) << c.in;
        entityDefault.Ref2Entity(same, &same);
        EXPECT_EQ(ToStd(same), c.in) << c.in;
    }
}

// What the writer must never let the reader misread.
struct GuardCase
{
    uint32_t type;
    const char* value;
    const char* written;
    // What the reader gets back, as Describe writes the children of r.
    const char* readBack;
};

// Comments get a space wherever the text could end them early, and that space stays in what is
// read back. CDATA is split into sections instead: "a]]>b" becomes "a]]" and ">b", which joined
// give the original. An element value ending in a single backslash gets a tab before the closing
// tag, which reading drops; two backslashes need none.
const GuardCase kGuardCases[] = {
    {XMLNode::kComment, "a-->b", "<!--a- ->b-->", "!--'a- ->b'"},
    {XMLNode::kComment, "a--b", "<!--a- -b-->", "!--'a- -b'"},
    {XMLNode::kComment, "a-", "<!--a- -->", "!--'a- '"},
    {XMLNode::kComment, ">a", "<!-- >a-->", "!--' >a'"},
    {XMLNode::kComment, "->a", "<!-- ->a-->", "!--' ->a'"},
    {XMLNode::kComment, "a-\\->b", "<!--a- \\->b-->", "!--'a- \\->b'"},
    {XMLNode::kComment, "a\\\\", "<!--a\\\\ -->", "!--'a\\\\ '"},
    {XMLNode::kComment, "a\\", "<!--a\\-->", "!--'a\\'"},
    {XMLNode::kCDATA, "a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>", "![a]]] ![>b]"},
    {XMLNode::kCDATA, "]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>", "![]]] ![>]]] ![>]"},
    {XMLNode::kCDATA, "a]\\]>b", "<![CDATA[a]\\]]]><![CDATA[>b]]>", "![a]\\]] ![>b]"},
    {XMLNode::kCDATA, "a]]\\\\>b", "<![CDATA[a]]\\]]><![CDATA[\\>b]]>", "![a]]\\] ![\\>b]"},
    {XMLNode::kCDATA, "a\\\\", "<![CDATA[a\\]]><![CDATA[\\]]>", "![a\\] ![\\]"},
    {XMLNode::kCDATA, "a\\", "<![CDATA[a\\]]>", "![a\\]"},
    {XMLNode::kCDATA, "a]", "<![CDATA[a]]]>", "![a]]"},
    {XMLNode::kElement, "a\\", "<e>a\\\t</e>", "e='a\\'"},
    {XMLNode::kElement, "a\\\\", "<e>a\\\\</e>", "e='a\\\\'"},
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a case.
void PrintTo(const GuardCase& c, std::ostream* out)
{
    *out << "type " << c.type << " value \"" << c.value << "\"";
}

class XMLWriterGuards : public testing::TestWithParam<GuardCase>
{
};

TEST_P(XMLWriterGuards, ReaderGetsBackWhatWasWritten)
{
    const GuardCase& c = GetParam();
    XMLDoc doc;
    XMLNode* r = doc.AppendChild("r", nullptr);
    XMLNode* node = XMLNode::CreateNode(c.type == XMLNode::kElement ? "e" : "#", c.value);
    node->SetType(c.type);
    r->AppendChild(node);
    DisplayOptions options;
    // Without line breaks the text between <r> and </r> is exactly the table's written column.
    options.newLines = false;
    std::string written = Dump(doc, &options);
    EXPECT_EQ(written, "<r>" + std::string(c.written) + "</r>");

    XMLDoc back;
    ASSERT_NE(back.Parse(written.c_str(), nullptr), nullptr) << written;
    EXPECT_EQ(Describe(&back), "r[" + std::string(c.readBack) + "]");
    // Writing what was read gives the same text: the guards are stable.
    std::string again = Dump(back, &options);
    // Text such as "a- -b" needs no further guard, so its second dump must be identical. A CDATA
    // value may come back as several nodes and is not held to this.
    if (c.type != XMLNode::kCDATA)
    {
        EXPECT_EQ(again, written);
    }
}

// Runs the test once for each row; a new row in the table is picked up without further changes.
INSTANTIATE_TEST_SUITE_P(Table, XMLWriterGuards, testing::ValuesIn(kGuardCases));

TEST(XMLWriter, AttributeValueEndingWithBackslashReadsBack)
{
    XMLDoc doc;
    XMLNode* r = doc.AppendChild("r", nullptr);
    // The value ending in one backslash is written with a tab before the quote, and reading
    // removes it again. The one ending in two is written unchanged.
    r->SetAttribute("odd", "C:\\dir\\");
    r->SetAttribute("even", "x\\\\");
    std::string written = Dump(doc);
    EXPECT_EQ(written, "\r\n\r\n<r odd=\"C:\\dir\\\t\" even=\"x\\\\\" />");
    XMLDoc back;
    ASSERT_NE(back.Parse(written.c_str(), nullptr), nullptr);
    EXPECT_EQ(Describe(&back), "r{odd=C:\\dir\\,even=x\\\\}");
}
}

namespace
{
TEST(XMLWriter, DumpsWithTheSharedOptionsOnSeveralThreadsAtOnce)
{
    // The writer only reads the options, so simultaneous dumps with optDefault keep
    // their own indentation.
    XMLDoc doc;
    ASSERT_NE(doc.Parse("<a><b><c><d/></c></b><e/></a>", nullptr), nullptr);
    const std::string expected = Dump(doc);
    // The nesting goes three tabs deep, so an indent shared between threads would show up as a
    // wrong number of tabs.
    EXPECT_EQ(expected, "\r\n\r\n<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t\t<d/>\r\n\t\t</c>\r\n\t</b>\r\n\t<e/>\r\n</a>");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&]() {
            for (int i = 0; i < 300; ++i)
                if (Dump(doc) != expected)
                    ++wrong;
        });
    // The threads use doc, expected and wrong by reference, so they must all finish before the
    // count is read and these locals go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(optDefault.indent, 0u);
}
}
