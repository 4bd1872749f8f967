// The xml package: documents edited through its rows against Python's ElementTree, its
// defined cases, handles of removed or replaced nodes, and transfers through a fake
// download cache.
#include "EngineCore/HighLevel/Scripting/API/AIScriptXMLHandles.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Fakes/FakeDownloadCache.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::FakeDownloadCache;
using Quarrion::Tests::LogLines;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;

// Chunks reach the document under test as the Lua global x and its nodes through the helper
// function at, while the C++ side of a test can change the same object directly through oXML.
// GoogleTest builds a new fixture for each test, so no document carries over from one test to the
// next.
class XMLPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        // The base must be set up first: the handle and the helper function below go into the Lua
        // state it prepares.
        ScriptPackageFixture::SetUp();
        SetHandle("x", AIStack::kHandleKindXML, &oXML);
        // Walks child positions from the root: at ( ) is the root, at ( 1, 0 ) its
        // second child's first child.
        ASSERT_EQ(Run("function at ( ... ) local h = xml.getRootElement ( x ) for i = 1, select ( '#', ... ) do "
                      "h = xml.getElementChildAt ( h, select ( i, ... ) ) end return h end result = 1"),
                  "1");
    }

    XMLObject oXML;
    TemporaryFolder oFolder;
};

// One random edit: its line for the Python model and its Lua call.
struct XMLEdit
{
    // The words are split at single spaces by the Python side: the edit, the element's path, then
    // its operands. No operand may hold a space of its own.
    std::string sLine;
    // Empty when the draw gave no edit that applies, and the test then skips the step.
    std::string sCall;
};

// The generator's own view of the tree, to pick edits that apply to existing nodes.
struct XMLShape
{
    // True while the element holds a text. Children are then refused, so the shape must not grow
    // under it.
    bool bValued = false;
    // A count is enough, because attributes are addressed by position and their names never
    // repeat.
    size_t iAttributes = 0;
    std::vector<XMLShape> aChildren;
};

// Draws edits and applies each one to its own shape under the rules the package is expected to
// follow. Were the two to drift apart, later paths would name elements that do not exist in the
// document.
class XMLEditMaker
{
public:
    // Each seed gives a repeatable run of edits with the same standard library. The engine's
    // numbers are fixed by the C++ standard, but the way a distribution maps them to a range is
    // not.
    explicit XMLEditMaker(uint32_t seed) : oRandom(seed) {}

    // Picks an element, then an edit, and returns the edit in both notations after updating the
    // shape. The node pointer is used within one call only, since growing a child vector may move
    // the shapes it holds.
    XMLEdit Next()
    {
        std::vector<size_t> path;
        XMLShape* node = &oRoot;
        // Goes one level deeper with a chance of two in three and stops at a leaf. The empty test
        // comes first because Pick needs at least one choice.
        while (!node->aChildren.empty() && Pick(3) != 0)
        {
            size_t index = Pick(node->aChildren.size());
            path.push_back(index);
            node = &node->aChildren[index];
        }
        // The path { 1, 0 } becomes "1.0" for Python and "1, 0" for Lua, so h reads "at ( 1, 0 )".
        std::string where;
        std::string args;
        for (size_t index : path)
        {
            where += (where.empty() ? "" : ".") + std::to_string(index);
            args += (args.empty() ? "" : ", ") + std::to_string(index);
        }
        // The root has an empty path, which would leave no word between two spaces, so it gets a
        // letter of its own. In Lua the empty argument list already means the root.
        if (where.empty())
            where = "r";
        const std::string h = "at ( " + args + " )";
        const size_t children = node->aChildren.size();
        // Append holds two of the nine numbers, 0 and 1, and 8 falls to the default, so append is
        // drawn twice as often as any other case.
        switch (Pick(9))
        {
        case 0:
        case 1:
        {
            std::string name = Name();
            // Half of the appended elements come without a text and can take children later.
            std::string value = Pick(2) ? Value() : "";
            // The call is made even when the element has a text, so the refusal is tested too.
            // Only the shape, and likewise the Python model, leaves the child out.
            if (!node->bValued)
                node->aChildren.push_back(XMLShape{!value.empty(), 0, {}});
            return {"append " + where + " " + name + " " + Field(value),
                    "xml.appendElementChild ( " + h + ", '" + name + "', " + Lua(value) + " )"};
        }
        case 2:
        {
            // The range runs to children + 1, so up to two positions past the last child are
            // tried. Those inserts must change nothing.
            size_t n = Pick(children + 2);
            std::string name = Name();
            // Position 0 puts the new element first, and any other n puts it after child n: with
            // a, b, c and n = 1 the result is a, b, new, c. An element without children takes no
            // insert at all, since even 0 is then out of range.
            if (n < children && !node->bValued)
                node->aChildren.insert(node->aChildren.begin() + (n == 0 ? 0 : n + 1), XMLShape{});
            return {"insert " + where + " " + std::to_string(n) + " " + name,
                    "xml.insertElementChildAt ( " + h + ", " + std::to_string(n) + ", '" + name + "', nil )"};
        }
        case 3:
        {
            // One position past the last child can come up, and the call must then remove nothing.
            size_t n = Pick(children + 1);
            if (n < children)
                node->aChildren.erase(node->aChildren.begin() + n);
            return {"removeAt " + where + " " + std::to_string(n),
                    "xml.removeElementChildAt ( " + h + ", " + std::to_string(n) + " )"};
        }
        case 4:
        {
            // This form needs a real child to pass as a handle, and Pick may not be called with 0.
            if (children == 0)
                return {"nothing", ""};
            size_t n = Pick(children);
            node->aChildren.erase(node->aChildren.begin() + n);
            // The model line is the same as for removal by position, since both must have the same
            // effect. Only the Lua call differs, handing over the child itself.
            return {"removeAt " + where + " " + std::to_string(n),
                    "xml.removeElementChild ( " + h + ", xml.getElementChildAt ( " + h + ", " + std::to_string(n) +
                        " ) )"};
        }
        case 5:
        {
            // A new number each time keeps attribute names unique in the whole document. The model
            // stores attributes in a dictionary, where setting a name already there would replace
            // its value instead of adding an entry.
            std::string name = "a" + std::to_string(++iAttributeNames);
            std::string value = Value();
            ++node->iAttributes;
            return {"attr " + where + " " + name + " " + Field(value),
                    "xml.appendElementAttribute ( " + h + ", '" + name + "', '" + value + "' )"};
        }
        case 6:
        {
            // As with children, one position past the last attribute can come up and must remove
            // nothing.
            size_t n = Pick(node->iAttributes + 1);
            if (n < node->iAttributes)
                --node->iAttributes;
            return {"removeAttrAt " + where + " " + std::to_string(n),
                    "xml.removeElementAttributeAt ( " + h + ", " + std::to_string(n) + " )"};
        }
        case 7:
        {
            // Without attributes there is nothing to change, so the element is renamed instead.
            // The shape keeps no names and needs no update for it.
            if (node->iAttributes == 0)
            {
                std::string name = Name();
                return {"setName " + where + " " + name, "xml.setElementName ( " + h + ", '" + name + "' )"};
            }
            size_t n = Pick(node->iAttributes);
            std::string name = "a" + std::to_string(++iAttributeNames);
            std::string value = Value();
            // This expression goes into the call twice and fetches the attribute by position each
            // time, so the second fetch still finds it after the rename.
            const std::string attribute = "xml.getElementAttributeAt ( " + h + ", " + std::to_string(n) + " )";
            return {"setAttr " + where + " " + std::to_string(n) + " " + name + " " + Field(value),
                    "xml.setAttributeName ( " + attribute + ", '" + name + "' ) xml.setAttributeValue ( " +
                        attribute + ", '" + value + "' )"};
        }
        default:
        {
            // Values go to leaves only: an element holds either a text or children.
            if (children != 0)
                return {"nothing", ""};
            // One draw in three gives no text. That clears the element's value and lets it take
            // children again.
            std::string value = Pick(3) ? Value() : "";
            node->bValued = !value.empty();
            return {"setValue " + where + " " + Field(value),
                    "xml.setElementValue ( " + h + ", " + Lua(value) + " )"};
        }
        }
    }

private:
    // Gives 0 to count - 1, both included. The count must be at least 1, as 0 - 1 wraps to the
    // largest size_t.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(oRandom); }
    // The names hold no spaces, so each stays one word of a model line. The few choices make
    // siblings of equal name common.
    std::string Name()
    {
        static const char* const kNames[] = {"item", "list", "Box", "n1", "e"};
        // The 5 has to follow the length of kNames, as does the 4 in Value that of its own table.
        return kNames[Pick(5)];
    }
    // The texts must hold no underscore, no quote and no space at either end, and none may be a
    // lone '-'. Field could not be undone otherwise, Lua would build a broken literal, and the
    // model's comparison strips outer blanks.
    std::string Value()
    {
        static const char* const kValues[] = {"v", "12", "two words", "a b c 3"};
        return kValues[Pick(4)];
    }
    // Values travel to Python with spaces as '_' and nothing as '-'.
    static std::string Field(std::string value)
    {
        if (value.empty())
            return "-";
        for (char& c : value)
            if (c == ' ')
                c = '_';
        return value;
    }
    // The text is quoted without escaping, which is enough for the entries of kValues.
    static std::string Lua(const std::string& value) { return value.empty() ? "nil" : "'" + value + "'"; }

    std::mt19937 oRandom;
    // Starts as a bare element without text, attributes or children, so the document must be
    // emptied before a new maker's first edit.
    XMLShape oRoot;
    // Counts up only, so the name of a removed attribute is not used again.
    size_t iAttributeNames = 0;
};

// Reads runs that end in a line of '=', each with its edits, a line of '-' and the document the
// package wrote. The [:-1] drops the empty piece after the last separator. Attributes are compared
// as an ordered list, so setAttr rebuilds the dictionary: a new key set in place would move to the
// end. Texts are stripped before comparing, because line breaks between elements in the written
// document also count as text. Each run prints one line, 'same' or both shapes.
const char kElementTreeModel[] = R"PY(
import sys
import xml.etree.ElementTree as ET

def text(field):
    return None if field == '-' else field.replace('_', ' ')

def at(root, where):
    node = root
    if where != 'r':
        for index in where.split('.'):
            node = node[int(index)]
    return node

def shape(node):
    return (node.tag, (node.text or '').strip(), list(node.attrib.items()), [shape(c) for c in node])

for run in open(sys.argv[1]).read().split('=====\n')[:-1]:
    edits, output = run.split('-----\n')
    root = ET.Element('xml')
    for line in edits.splitlines():
        word = line.split(' ')
        if word[0] == 'append':
            node = at(root, word[1])
            if not node.text:
                child = ET.SubElement(node, word[2])
                child.text = text(word[3])
        elif word[0] == 'insert':
            node, n = at(root, word[1]), int(word[2])
            if n < len(node) and not node.text:
                node.insert(0 if n == 0 else n + 1, ET.Element(word[3]))
        elif word[0] == 'removeAt':
            node, n = at(root, word[1]), int(word[2])
            if n < len(node):
                del node[n]
        elif word[0] == 'attr':
            at(root, word[1]).set(word[2], text(word[3]))
        elif word[0] == 'removeAttrAt':
            node, n = at(root, word[1]), int(word[2])
            items = list(node.attrib.items())
            if n < len(items):
                del items[n]
                node.attrib.clear()
                node.attrib.update(items)
        elif word[0] == 'setAttr':
            node, n = at(root, word[1]), int(word[2])
            items = list(node.attrib.items())
            items[n] = (word[3], text(word[4]))
            node.attrib.clear()
            node.attrib.update(items)
        elif word[0] == 'setName':
            at(root, word[1]).tag = word[2]
        elif word[0] == 'setValue':
            at(root, word[1]).text = text(word[2])
    parsed = ET.fromstring(output)
    print('same' if shape(parsed) == shape(root) else 'differs: %r\n  model %r' % (shape(parsed), shape(root)))
)PY";

TEST_F(XMLPackage, EditsThroughTheRowsMatchAnElementTreeModel)
{
    std::string runs;
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        // Brings the document back to a lone root named xml, which is also what the Python model
        // and a new maker start from.
        ASSERT_EQ(Run("xml.empty ( x ) result = 1"), "1");
        XMLEditMaker maker(seed);
        std::string lines;
        for (int step = 0; step < 40; ++step)
        {
            XMLEdit edit = maker.Next();
            if (edit.sCall.empty())
                continue;
            // The closing "result = 1" is reached only if the edit raises no Lua error. What the
            // edit itself returns is not looked at here; the table of defined results covers that.
            ASSERT_EQ(Run(edit.sCall + " result = 1"), "1") << edit.sCall;
            lines += edit.sLine + "\n";
        }
        // With no arguments, at gives the root, so this is the whole document.
        const std::string output = Eval("xml.toString ( at ( ) )");
        const std::string path = oFolder.WriteFile("doc" + std::to_string(seed) + ".xml", output);
        // xmllint judges whether the text is well formed independently of the engine's parser and
        // of Python's. Each seed has its own file, so documents do not overwrite each other.
        EXPECT_TRUE(RunCommand("xmllint --noout '" + path + "' 2>&1").has_value()) << output;
        // The line feed before the separator makes sure it starts on a line of its own, whatever
        // the output ends with.
        runs += lines + "-----\n" + output + "\n=====\n";
    }
    oFolder.WriteFile("runs.txt", runs);
    std::optional<std::string> verdict = RunPython(oFolder, kElementTreeModel, {oFolder.Join("runs.txt")});
    ASSERT_TRUE(verdict.has_value());
    std::string expected;
    // One verdict line for each seed, so this 12 must change together with the one in the seed
    // loop.
    for (int i = 0; i < 12; ++i)
        expected += "same\n";
    EXPECT_EQ(*verdict, expected);
}

// Most chunks join several answers into one string, so a single comparison also shows which of
// them is off.
TEST_F(XMLPackage, RowsGiveTheirDefinedResults)
{
    struct Case
    {
        const char* sChunk; // runs, then its "result" is compared
        const char* sResult;
    };
    // The cases share one document and run in order. The second expects the root name xml left by
    // the first, because its own text fails to parse and must leave the tree alone. Among the
    // longer results, "n4n" shows the new element at position 2 after an insert at 1, four
    // children in all, and the returned handle naming the new element. In "1bnilnila" the fourth
    // answer is nil because a search for 'A' must not find 'a'.
    const Case cases[] = {
        {"xml.empty ( x ) local r = xml.getRootElement ( x ) "
         "result = xml.getElementName ( r ) .. xml.getElementChildCount ( r ) .. xml.toString ( r )",
         "xml0\r\n<xml/>"},
        {"result = tostring ( xml.createFromString ( x, '<a><b>' ) ) .. xml.getElementName ( at ( ) )", "falsexml"},
        {"xml.createFromString ( x, '<keep/>' ) "
         "result = tostring ( xml.createFromString ( x, '' ) ) .. xml.getElementName ( at ( ) )",
         "falsekeep"},
        {"xml.createFromString ( x, '<r><a/><b/><c/></r>' ) "
         "local e = xml.insertElementChildAt ( at ( ), 1, 'n', nil ) "
         "result = xml.getElementName ( at ( 2 ) ) .. xml.getElementChildCount ( at ( ) ) .. "
         "xml.getElementName ( e )",
         "n4n"},
        {"xml.createFromString ( x, '<r><a/></r>' ) "
         "result = xml.getElementName ( xml.insertElementChildAt ( at ( ), 0, 'n', 'v' ) ) .. "
         "xml.getElementName ( at ( 0 ) ) .. xml.getElementValue ( at ( 0 ) )",
         "nnv"},
        {"xml.createFromString ( x, '<r/>' ) "
         "result = tostring ( xml.insertElementChildAt ( at ( ), 0, 'n', nil ) ) .. "
         "xml.getElementChildCount ( at ( ) )",
         "nil0"},
        {"xml.createFromString ( x, '<r><a/></r>' ) "
         "result = tostring ( xml.insertElementChildAt ( at ( ), 1, 'n', nil ) )",
         "nil"},
        {"xml.createFromString ( x, '<r>text</r>' ) "
         "result = tostring ( xml.appendElementChild ( at ( ), 'c', nil ) ) .. xml.getElementChildCount ( at ( ) )",
         "nil0"},
        {"xml.createFromString ( x, '<r/>' ) result = tostring ( xml.getElementParent ( at ( ) ) )", "nil"},
        {"xml.createFromString ( x, '<r><a/></r>' ) "
         "result = xml.getElementName ( xml.getElementParent ( at ( 0 ) ) )",
         "r"},
        {"xml.createFromString ( x, '<r><a/><b/><a k=\"1\"/></r>' ) "
         "local a = xml.getElementFirstChildWithName ( at ( ), 'a' ) "
         "local a2 = xml.getElementNextSiblingWithName ( a, 'a' ) "
         "result = xml.getAttributeValue ( xml.getElementAttributeWithName ( a2, 'k' ) ) .. "
         "xml.getElementName ( xml.getElementNextSibling ( a ) ) .. "
         "tostring ( xml.getElementNextSibling ( a2 ) ) .. "
         "tostring ( xml.getElementFirstChildWithName ( at ( ), 'A' ) ) .. "
         "xml.getElementName ( xml.getElementFirstChild ( at ( ) ) )",
         "1bnilnila"},
        {"xml.createFromString ( x, '<r p=\"1\" q=\"2\"/>' ) local r = at ( ) "
         "xml.removeElementAttribute ( r, xml.getElementAttributeAt ( r, 0 ) ) "
         "result = xml.getElementAttributeCount ( r ) .. xml.getAttributeName ( xml.getElementAttributeAt ( r, 0 ) ) "
         ".. tostring ( xml.getElementAttributeAt ( r, 1 ) )",
         "1qnil"},
        // Every getter makes a new handle.
        {"xml.createFromString ( x, '<r/>' ) result = tostring ( at ( ) == at ( ) )", "false"},
        // Unknown handles.
        {"result = tostring ( xml.getRootElement ( nil ) ) .. tostring ( xml.getElementName ( 3 ) ) .. "
         "xml.getElementChildCount ( nil ) .. '[' .. xml.toString ( nil ) .. ']' .. "
         "tostring ( xml.createFromString ( nil, '<a/>' ) ) .. tostring ( xml.send ( nil, 'u' ) ) .. "
         "tostring ( xml.receive ( nil, 'u' ) ) .. xml.getSendStatus ( nil ) .. xml.getReceiveStatus ( nil )",
         "nilnil0[]falsefalsefalse-1-1"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Run(test.sChunk), test.sResult) << test.sChunk;
}

TEST_F(XMLPackage, HandlesOfRemovedOrReplacedNodesAreUnknown)
{
    // The handles are kept in Lua globals, as the later chunks of this test use them again.
    // Removing a must also make its child b and its attribute k unknown, while c stays known
    // although it moves from position 1 to 0. The appended d then brings the count back to 2.
    ASSERT_EQ(Run("xml.createFromString ( x, '<r><a k=\"1\"><b/></a><c/></r>' ) "
                  "root = at ( ) a = at ( 0 ) b = at ( 0, 0 ) c = at ( 1 ) "
                  "k = xml.getElementAttributeAt ( a, 0 ) "
                  "xml.removeElementChildAt ( root, 0 ) "
                  "result = tostring ( xml.getElementName ( a ) ) .. tostring ( xml.getElementName ( b ) ) .. "
                  "tostring ( xml.getAttributeName ( k ) ) .. xml.getElementName ( c ) .. "
                  "xml.getElementName ( xml.appendElementChild ( root, 'd', nil ) ) .. "
                  "xml.getElementChildCount ( root )"),
              "nilnilnilcd2");
    // Removing through a removed handle does nothing, nor does a foreign child.
    EXPECT_EQ(Run("xml.removeElementChild ( root, a ) xml.removeElementChild ( a, c ) "
                  "result = xml.getElementChildCount ( root )"),
              "2");
    // A removed attribute's handle.
    EXPECT_EQ(Run("local k2 = xml.appendElementAttribute ( c, 'q', '2' ) xml.removeElementAttributeAt ( c, 0 ) "
                  "result = tostring ( xml.getAttributeValue ( k2 ) ) .. xml.getElementAttributeCount ( c )"),
              "nil0");
    // Replacing the tree, by the rows or by the value's owner, forgets every handle.
    EXPECT_EQ(Run("xml.empty ( x ) result = tostring ( xml.getElementName ( root ) ) .. "
                  "tostring ( xml.getElementName ( c ) ) .. xml.getElementName ( at ( ) )"),
              "nilnilxml");
    // The earlier root is already unknown, so a new handle is needed: with the old one, a nil
    // after the copy would prove nothing.
    EXPECT_EQ(Run("root = at ( ) result = 1"), "1");
    XMLObject other;
    ASSERT_TRUE(other.CreateFromString("<other/>"));
    // Replaces the tree from the C++ side, without any call of the package.
    oXML.Copy(other);
    EXPECT_EQ(Eval("tostring ( xml.getElementName ( root ) ) .. xml.getElementName ( at ( ) )"), "nilother");
    // A text that does not parse keeps the earlier tree's handles.
    EXPECT_EQ(Run("root = at ( ) xml.createFromString ( x, '' ) result = xml.getElementName ( root )"), "other");
}

TEST_F(XMLPackage, HandleRecordsGoWithTheirHandles)
{
    ASSERT_EQ(Run("xml.createFromString ( x, '<r/>' ) result = 1"), "1");
    // Records of the stacks of earlier games are left alone.
    const size_t before = AIScriptXMLHandles::GetRecordCount();
    for (int call = 0; call < 20; ++call)
    {
        // Ends the handles of the previous round. The global x has to be bound again before the
        // next chunk uses it.
        pStack->Reset();
        SetHandle("x", AIStack::kHandleKindXML, &oXML);
        ASSERT_EQ(Run("for i = 1, 200 do xml.getRootElement ( x ) end result = 1"), "1");
    }
    // Records of handles from earlier calls were freed: without that there would be
    // 4,000 more.
    EXPECT_LT(AIScriptXMLHandles::GetRecordCount(), 2 * before + 500u);
}

class XMLTransfers : public XMLPackage
{
protected:
    // The cache name of the object's transfers.
    std::string CacheName(const XMLObject& object) const
    {
        char name[64];
        // The serial is written in lower-case hexadecimal without padding, so a serial of 26 gives
        // "temp/1a.xml". Sixteen digits at most fit well within the buffer.
        std::snprintf(name, sizeof(name), "temp/%llx.xml", static_cast<unsigned long long>(object.GetSerial()));
        return name;
    }
};

// No fake cache is made here, so both transfers must fail and both statuses stay at -1.
TEST_F(XMLTransfers, WithoutHostTheKernelsAnswers)
{
    LogLines log;
    EXPECT_EQ(Eval("tostring ( xml.send ( x, 'http://h/u' ) ) .. tostring ( xml.receive ( x, 'http://h/d' ) ) .. "
                   "xml.getSendStatus ( x ) .. xml.getReceiveStatus ( x )"),
              "falsefalse-1-1");
    // Four calls were made but only two warnings are expected, so polling a status without a cache
    // does not fill the log.
    EXPECT_EQ(log.Count('w', 0, "Cache system not available..."), 2u);
}

// Follows one download through its states as a script polling it would see them: -1 before any
// request, a fraction while it runs, 1 when complete, -3 when the file does not parse and -2 when
// the host reports that.
TEST_F(XMLTransfers, ReceiveFetchesIntoTheObjectsFileAndParsesItWhenComplete)
{
    FakeDownloadCache host(oKernel);
    const std::string name = CacheName(oXML);
    EXPECT_EQ(Eval("xml.getSendStatus ( x )"), "-1");
    EXPECT_EQ(Eval("xml.receive ( x, 'http://h/d', 'q=1' )"), "true");
    ASSERT_EQ(host.GetCreated(), std::vector<std::string>{name});
    // The file is created empty as part of the request, before any data arrives.
    EXPECT_EQ(host.ReadFile(name), "");
    ASSERT_EQ(host.GetFetches().size(), 1u);
    EXPECT_EQ(host.GetFetches()[0].sName, name);
    EXPECT_EQ(host.GetFetches()[0].sURI, "http://h/d");
    EXPECT_EQ(host.GetFetches()[0].sExtra, "q=1");
    EXPECT_FALSE(host.GetFetches()[0].bStreamed);
    // A GET: no body.
    EXPECT_EQ(Eval("xml.receive ( x, 'http://h/g' )"), "true");
    EXPECT_EQ(host.GetFetches().back().sExtra, "");

    host.SetStatus(name, 0.5f);
    // The file already holds a well-formed document at half progress. It must still not be opened,
    // as the open count of 0 shows.
    host.WriteFile(name, "<got><a/></got>");
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x )"), "0.5");
    EXPECT_EQ(host.GetOpenCount(), 0);
    host.SetStatus(name, 1.0f);
    // Asking for the status is what loads the document: the name and count read after it in the
    // same expression already come from the new tree.
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x ) .. xml.getElementName ( at ( ) ) .. "
                   "xml.getElementChildCount ( at ( ) )"),
              "1got1");
    // Changes the script made go at the next complete status: the file is read again.
    ASSERT_EQ(Run("xml.setElementName ( at ( ), 'mine' ) result = 1"), "1");
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x ) .. xml.getElementName ( at ( ) )"), "1got");
    EXPECT_EQ(host.GetOpenCount(), 2);

    // A malformed download.
    host.WriteFile(name, "<got><a></got>");
    // The capture starts only now, and it stays in place for the empty file further down.
    LogLines log;
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x )"), "-3");
    size_t parseWarnings = 0;
    // Each comparison adds 0 or 1. rfind with position 0 tests whether the text starts with the
    // prefix, and the last condition demands that the parser gave a reason of its own.
    for (const LogLines::Line& line : log.Get())
        parseWarnings += line.cLevel == 'w' && line.iCategory == 102 &&
                         line.sText.rfind("Parse XML failed : ", 0) == 0 &&
                         line.sText != "Parse XML failed : unknown error";
    EXPECT_EQ(parseWarnings, 1u);
    // An empty file records no parse error.
    host.WriteFile(name, "");
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x )"), "-3");
    EXPECT_EQ(log.Count('w', 102, "Parse XML failed : unknown error"), 1u);
    host.SetStatus(name, -2.0f);
    EXPECT_EQ(Eval("xml.getReceiveStatus ( x )"), "-2");
}

// The document is sent as a file: the object is dumped under its cache name, and that name goes to
// the host together with the address.
TEST_F(XMLTransfers, SendDumpsTheDocumentIntoTheObjectsFile)
{
    FakeDownloadCache host(oKernel);
    const std::string name = CacheName(oXML);
    ASSERT_TRUE(oXML.CreateFromString("<doc><a k=\"v\"/></doc>"));
    EXPECT_EQ(Eval("xml.send ( x, 'http://h/up' )"), "true");
    String dumped;
    ASSERT_TRUE(oXML.DumpToString(dumped));
    // Compared with a dump made directly from the object, so the test does not depend on how the
    // dump is laid out.
    EXPECT_EQ(host.ReadFile(name), dumped.GetBuffer());
    ASSERT_EQ(host.GetSent().size(), 1u);
    EXPECT_EQ(host.GetSent()[0], std::make_pair(name, std::string("http://h/up")));
    // Sending has a status of its own in the fake, apart from the one set for downloads.
    host.SetSendStatus(name, 0.25f);
    EXPECT_EQ(Eval("xml.getSendStatus ( x )"), "0.25");
    // A document whose last parse failed refuses to dump: nothing is sent.
    EXPECT_EQ(Eval("xml.createFromString ( x, '<a><b></a>' )"), "false");
    // The failed parse alone blocks the dump, so a script has to load a valid text before it can
    // send again. The count below still shows just the first upload.
    EXPECT_EQ(Eval("xml.send ( x, 'http://h/up' )"), "false");
    EXPECT_EQ(host.GetSent().size(), 1u);
}

TEST_F(XMLTransfers, EveryValueHasAFileOfItsOwn)
{
    FakeDownloadCache host(oKernel);
    // Held by pointer so that its life can end in the middle of the test.
    auto first = std::make_unique<XMLObject>();
    XMLObject second;
    EXPECT_NE(CacheName(*first), CacheName(second));
    SetHandle("first", AIStack::kHandleKindXML, first.get());
    ASSERT_EQ(Eval("xml.receive ( first, 'http://h/one' )"), "true");
    // Taken while the object is alive, as the name is built from its serial.
    const std::string firstName = CacheName(*first);
    host.WriteFile(firstName, "<one/>");
    host.SetStatus(firstName, 1.0f);
    // A value made where the first one died does not see its download.
    first.reset();
    // The allocator may hand out the same address again. The name comes from the serial and not
    // from the address, so the finished download must stay out of reach either way.
    auto later = std::make_unique<XMLObject>();
    SetHandle("later", AIStack::kHandleKindXML, later.get());
    EXPECT_NE(CacheName(*later), firstName);
    EXPECT_EQ(Eval("xml.getReceiveStatus ( later )"), "-1");
    // A status that found the old file would have parsed it into this object.
    EXPECT_TRUE(later->IsEmpty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
