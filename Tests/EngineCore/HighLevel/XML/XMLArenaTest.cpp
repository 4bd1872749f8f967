// The reader builds its nodes, attributes and texts in shared blocks; these tests hold
// it to the tree's ownership rules: every node stays detachable and destroyable on its
// own, also after its document is gone and on other threads, and every block is freed.
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;

namespace
{
// A document of count <item> elements, each with two attributes, a text and a child.
std::string Items(int count)
{
    std::string text = "<?xml version=\"1.0\"?><list>";
    for (int i = 0; i < count; ++i)
        text += "<item id=\"" + std::to_string(i) + "\" kind='a &amp; b'><!-- c --><n>" + std::to_string(i) +
                "</n></item>";
    return text + "</list>";
}

// The allocator's blocks and the String buffers in use (the pools' slots are not
// allocator blocks of their own).
uint32_t StringBuffersInUse()
{
    const StringManager& strings = StringManager::GetInstance();
    return strings.GetPooledBuffersInUse();
}

struct AllocationSnapshot
{
    uint32_t blocks = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    uint32_t strings = StringBuffersInUse();
    bool Same() const
    {
        return Memory::GetAllocCount() == blocks && Memory::GetAllocSize() == bytes && StringBuffersInUse() == strings;
    }
};
}

TEST(XMLArena, DetachedNodesOutliveTheirDocument)
{
    AllocationSnapshot start;
    // Enough items to fill several blocks.
    const std::string text = Items(3000);
    XMLNode* kept = nullptr;
    XMLNode* last = nullptr;
    {
        XMLDoc doc;
        ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
        XMLNode* list = doc.RootElement();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetChildCount(), 3000u);
        kept = list->DetachChild(list->GetChild(0u));
        last = list->DetachChild(list->LastChild());
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(last, nullptr);
    }
    // The document is gone; the blocks of the two nodes stay.
    EXPECT_FALSE(start.Same());
    EXPECT_EQ(Describe(kept), "item{id=0,kind=a & b}[!--' c ' n='0']");
    EXPECT_EQ(Describe(last), "item{id=2999,kind=a & b}[!--' c ' n='2999']");
    XMLNode::DestroyNode(kept);
    XMLNode::DestroyNode(last);
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, ParsedTextsAndAttributesCanBeEditedAndRemoved)
{
    AllocationSnapshot start;
    {
        XMLDoc doc;
        ASSERT_NE(doc.Parse("<a x=\"1\" y=\"2\"><b/>text</a>", nullptr), nullptr);
        XMLNode* a = doc.RootElement();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Describe(a), "a{x=1,y=2}='text'[b]");
        a->value.Empty(); // a node with a value refuses children
        ASSERT_NE(a->AppendChild("c", "3"), nullptr);
        a->value = "a much longer text than before";
        a->name += "bc";
        a->SetAttribute("x", "changed");
        XMLAttr* y = a->DetachAttr(a->GetAttr("y"));
        ASSERT_NE(y, nullptr);
        EXPECT_TRUE(a->RemoveChildAt(0));
        EXPECT_EQ(Describe(a), "abc{x=changed}='a much longer text than before'[c='3']");
        EXPECT_STREQ(y->value.GetBuffer(), "2");
        XMLNode::DestroyAttr(y);
        // A copy of a parsed tree is an ordinary tree.
        XMLDoc copy;
        copy.Copy(&doc);
        EXPECT_EQ(Describe(&copy), Describe(&doc));
    }
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, NodesOfOneParseAreDestroyedOnSeveralThreadsAtOnce)
{
    AllocationSnapshot start;
    const std::string text = Items(4000);
    {
        std::vector<XMLNode*> parts[4];
        {
            XMLDoc doc;
            ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
            XMLNode* list = doc.RootElement();
            ASSERT_NE(list, nullptr);
            // Interleaved, so that every thread gives back pieces of every block.
            for (unsigned i = 0; list->GetChildCount(); ++i)
                parts[i % 4].push_back(list->DetachChild(list->FirstChild()));
        }
        std::vector<std::thread> threads;
        for (auto& part : parts)
            threads.emplace_back([&part]() {
                for (XMLNode* node : part)
                    XMLNode::DestroyNode(node);
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, LargeTextsAndRepeatedParsesKeepTheirContent)
{
    AllocationSnapshot start;
    {
        // A value far larger than a block goes to its own buffer.
        const std::string big(200000, 'v');
        const std::string text = "<a name=\"" + big + "\">" + big + "<b>x</b></a>";
        XMLDoc doc;
        ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
        XMLNode* a = doc.RootElement();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a->value.GetBuffer()), big);
        EXPECT_EQ(std::string(a->Attribute("name")), big);
        // A second parse into the same document appends beside the first tree.
        ASSERT_NE(doc.Parse("<c>y</c>", nullptr), nullptr);
        ASSERT_EQ(doc.GetChildCount(), 2u);
        EXPECT_EQ(Describe(doc.GetChild(1u)), "c='y'");
        doc.Empty();
        ASSERT_NE(doc.Parse("<d/>", nullptr), nullptr);
        EXPECT_EQ(Describe(&doc), "d");
        // The readers called on their own, with the document, still build its nodes.
        XMLNode* node = XMLNode::CreateNode(nullptr, nullptr);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->Load("<e f='1'>z</e>", &doc, &doc.parseInfo), nullptr);
        EXPECT_EQ(Describe(node), "e{f=1}='z'");
        XMLNode::DestroyNode(node);
    }
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, AnEmptiedDocumentLetsGoOfTheBlocksOfItsParses)
{
    AllocationSnapshot start;
    const std::string text = Items(3000); // several blocks
    {
        XMLDoc doc;
        ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
        ASSERT_GT(Memory::GetAllocCount(), start.blocks + 2);
        doc.Empty();
        // Only the block holding the document node's own list (its storage stays) is left.
        EXPECT_EQ(Memory::GetAllocCount(), start.blocks + 1);
        ASSERT_NE(doc.Parse("<a/>", nullptr), nullptr);
        EXPECT_EQ(Describe(&doc), "a");
    }
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, FailedParsesGiveEverythingBack)
{
    AllocationSnapshot start;
    for (const char* text : {"<a><b x='1'>", "<a><b></c></a>", "<a x=\"1></a>", "<!-- open <a>", "<a>text"})
    {
        XMLDoc doc;
        EXPECT_EQ(doc.Parse(text, nullptr), nullptr) << text;
    }
    EXPECT_TRUE(start.Same());
}

TEST(XMLArena, TreesMixingParsedAndBuiltPartsGiveEverythingBack)
{
    AllocationSnapshot start;
    const std::string text = Items(2000); // several blocks: some texts and lists lie in another block than their node
    {
        XMLDoc other;
        ASSERT_NE(other.Parse("<z k='1'><y/></z>", nullptr), nullptr);
        XMLNode* moved = other.RootElement()->DetachChild(other.RootElement()->FirstChild());
        ASSERT_NE(moved, nullptr);
        {
            XMLDoc doc;
            ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
            XMLNode* list = doc.RootElement();
            ASSERT_NE(list, nullptr);
            for (unsigned i = 0; i < list->GetChildCount(); i += 97)
            {
                XMLNode* item = list->GetChild(i);
                item->SetAttribute("extra", "built"); // an attribute of its own
                item->name = "renamed";               // a text of its own
                item->GetAttr(0u)->value += "0";      // an attribute text of its own
                XMLNode* n = item->GetChild("n");
                ASSERT_NE(n, nullptr);
                n->value.Empty();
                ASSERT_NE(n->AppendChild("built", "v"), nullptr); // a child of its own, and a list grown on the allocator
            }
            ASSERT_NE(list->InsertBeforeChild(list->GetChild(5u), moved), nullptr); // a node of another parse
            EXPECT_EQ(Describe(list->GetChild(5u)), "y");
            EXPECT_EQ(Describe(list->GetChild(0u)), "renamed{id=00,kind=a & b,extra=built}[!--' c ' n[built='v']]");
        }
        // The other document's blocks still hold its root element.
        EXPECT_FALSE(start.Same());
    }
    EXPECT_TRUE(start.Same());
}

// A document whose tree is still what the reader built frees its blocks whole; every
// other way a piece can be filled, replaced, taken out or added to must send it through
// the full teardown. Each case edits a parsed tree in one such way (optionally keeping
// something past the document's end) and checks the result and that everything is given
// back exactly once.
TEST(XMLArena, EveryEditAfterAParseIsGivenBackWithTheDocument)
{
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 600; ++i) // more children than a list run in a block can hold
            text += "<i/>";
        return text;
    }();
    struct Case
    {
        std::string text;
        // Edits the document; may return work to run after the document is gone.
        std::function<std::function<void()>(XMLDoc&)> edit;
        std::string described; // the document after the edit
    };
    const Case cases[] = {
        {"<a><b/></a>", [](XMLDoc&) { return std::function<void()>(); }, "a[b]"},
        {"<a><b/></a>",
         [](XMLDoc& doc) {
             doc.RootElement()->GetChild(0u)->value = "filled"; // an empty value of the reader's
             return std::function<void()>();
         },
         "a[b='filled']"},
        {"<a x=''/>",
         [](XMLDoc& doc) {
             doc.RootElement()->GetAttr(0u)->value = "v"; // an empty attribute value
             doc.RootElement()->GetAttr(0u)->name += "y";
             return std::function<void()>();
         },
         "a{xy=v}"},
        {"<a><b/></a>",
         [](XMLDoc& doc) {
             doc.RootElement()->GetChild(0u)->AppendChild("c", nullptr); // a list with no run
             doc.RootElement()->GetChild(0u)->AppendAttr("k", "1");
             return std::function<void()>();
         },
         "a[b{k=1}[c]]"},
        {"<a><b/></a>",
         [](XMLDoc& doc) {
             doc.RootElement()->name = "z"; // same size: rewritten in its own piece
             doc.RootElement()->GetChild(0u)->name.Empty();
             doc.RootElement()->GetChild(0u)->name = "bb";
             return std::function<void()>();
         },
         "z[bb]"},
        {"<a><b x='1'>t</b><c/></a>",
         [](XMLDoc& doc) {
             XMLNode* b = doc.RootElement()->DetachChild(doc.RootElement()->GetChild(0u));
             String copy = doc.RootElement()->GetChild(0u)->name; // a copy has a buffer of its own
             return std::function<void()>([b, copy]() {
                 EXPECT_EQ(Describe(b), "b{x=1}='t'");
                 EXPECT_STREQ(copy.GetBuffer(), "c");
                 XMLNode::DestroyNode(b);
             });
         },
         "a[c]"},
        {"<a><b x='1'/></a>",
         [](XMLDoc& doc) {
             XMLAttr* x = doc.RootElement()->GetChild(0u)->DetachAttr(doc.RootElement()->GetChild(0u)->GetAttr(0u));
             return std::function<void()>([x]() {
                 EXPECT_STREQ(x->value.GetBuffer(), "1");
                 XMLNode::DestroyAttr(x);
             });
         },
         "a[b]"},
        {"<a>" + many + "</a>", [](XMLDoc&) { return std::function<void()>(); }, ""},
        // b's list outgrows a block's piece, then b is refused (a holds a value) and
        // destroyed while the parse goes on.
        {"<a>text<b>" + many + "</b><c/></a>", [](XMLDoc&) { return std::function<void()>(); }, "a='text'"},
        {"<a>" + many + "</a>",
         [](XMLDoc& doc) {
             doc.RootElement()->RemoveChildAt(0);
             return std::function<void()>();
         },
         ""},
        {"<a>" + std::string(20000, 'x') + "</a>", // a text too large for a piece
         [](XMLDoc&) { return std::function<void()>(); }, "a='" + std::string(20000, 'x') + "'"},
        {"<a/>",
         [](XMLDoc& doc) {
             // A second parse beside the first, then an emptied document parsed again.
             EXPECT_NE(doc.Parse("<b><c/></b>", nullptr), nullptr);
             EXPECT_EQ(Describe(&doc), "a b[c]");
             doc.Empty();
             EXPECT_NE(doc.Parse("<d e='f'/>", nullptr), nullptr);
             return std::function<void()>();
         },
         "d{e=f}"},
        {"<a><b/></a>",
         [](XMLDoc& doc) {
             XMLDoc other;
             EXPECT_NE(other.Parse("<p><q/></p>", nullptr), nullptr);
             XMLNode* q = other.RootElement()->DetachChild(other.RootElement()->GetChild(0u));
             doc.RootElement()->GetChild(0u)->AppendChild(q); // a node of another document's blocks
             return std::function<void()>();
         },
         "a[b[q]]"},
        {"<a><b/></a>",
         [](XMLDoc& doc) {
             // The readers called on their own put what they read in the tree.
             XMLNode* b = doc.RootElement()->GetChild(0u);
             EXPECT_NE(b->LoadAttributes(" y='2'>", &doc, &doc.parseInfo), nullptr);
             EXPECT_NE(doc.RootElement()->GetChild(0u)->LoadComment("<!--n-->", &doc, &doc.parseInfo), nullptr);
             return std::function<void()>();
         },
         "a[b{y=2} !--'n']"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.text.substr(0, 40));
        AllocationSnapshot start;
        std::function<void()> after;
        {
            XMLDoc doc;
            ASSERT_NE(doc.Parse(test.text.c_str(), nullptr), nullptr);
            after = test.edit(doc);
            if (!test.described.empty())
            {
                EXPECT_EQ(Describe(&doc), test.described);
            }
        }
        if (after)
            after();
        after = nullptr;
        EXPECT_TRUE(start.Same());
    }
}
