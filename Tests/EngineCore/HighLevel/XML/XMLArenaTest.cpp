// The reader builds its nodes, attributes and texts in shared blocks; these tests hold
// it to the tree's ownership rules: every node stays detachable and destroyable on its
// own, also after its document is gone and on other threads, and every block is freed.
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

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

struct AllocationSnapshot
{
    uint32_t blocks = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    bool Same() const { return Memory::GetAllocCount() == blocks && Memory::GetAllocSize() == bytes; }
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
