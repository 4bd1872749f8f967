/*
 * Each test parses a short text through the fixture, queries or edits the resulting nodes, and
 * compares them with expected pointers or with the one-line form that Describe gives, such as
 * a{x=1}[b c]. The documents own the parsed nodes and live until the test ends, so raw node
 * pointers can be held across later calls to Parse. Nodes made with CreateNode or taken out with
 * DetachChild belong to the test until an insert accepts them. After edits, ExpectLinked walks the
 * tree to check the parent and index links, which Describe does not show.
 */
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;
using Quarrion::EngineCore::Testing::ToStd;

namespace
{
// A parsed document to query.
class XMLNodeTest : public testing::Test
{
protected:
    // The document element of text, in a document of its own that the test keeps.
    XMLNode* Parse(const char* text)
    {
        // A new document for each call keeps the nodes of earlier calls alive, so one test can
        // hold trees from several texts. A failed parse is reported with its text but does not
        // stop the test here.
        aDocs.push_back(std::make_unique<XMLDoc>());
        EXPECT_NE(aDocs.back()->Parse(text, nullptr), nullptr) << text;
        return aDocs.back()->RootElement();
    }

    // Every child knows its parent and its position.
    static void ExpectLinked(const XMLNode* node)
    {
        // Recurses through the children, so a wrong link at any depth below node is reported. The
        // links of node itself are not checked.
        for (unsigned i = 0; i < node->GetChildCount(); ++i)
        {
            EXPECT_EQ(node->GetChild(i)->Parent(), node);
            EXPECT_EQ(node->GetChild(i)->GetSiblingIndex(), i);
            ExpectLinked(node->GetChild(i));
        }
    }

    // Holding the documents by pointer keeps their addresses stable when the vector grows, which
    // matters because top-level nodes point back to their document as parent.
    std::vector<std::unique_ptr<XMLDoc>> aDocs;
};

TEST_F(XMLNodeTest, IndexQueriesOutOfRangeFindNothing)
{
    XMLNode* a = Parse("<a x=\"1\"><b/><c/><d/></a>");
    EXPECT_EQ(a->GetChild(5u), nullptr);
    EXPECT_EQ(a->GetAttr(1u), nullptr);
    // Removing at an index past the end returns true although nothing is removed; the Describe
    // below shows that the three children and the attribute are still there.
    EXPECT_TRUE(a->RemoveChildAt(5));
    EXPECT_TRUE(a->RemoveAttrAt(1));
    EXPECT_EQ(Describe(a), "a{x=1}[b c d]");
    EXPECT_EQ(ToStd(a->FirstChild()->name), "b");
    EXPECT_EQ(ToStd(a->LastChild()->name), "d");
    EXPECT_EQ(a->GetChilds().GetCount(), 3u);
    EXPECT_EQ(a->GetChild(0u)->FirstChild(), nullptr);
}

TEST_F(XMLNodeTest, AttributeOfNullIsTheOwnValue)
{
    // A null name asks for the node's own value, which is an empty string when the node has none.
    // A named attribute that is missing gives null instead, so callers can tell it from one that
    // is present but empty, like b here.
    XMLNode* a = Parse("<r><v>x</v><e b=\"\"/></r>");
    EXPECT_STREQ(a->GetChild(0u)->Attribute(nullptr), "x");
    XMLNode* e = a->GetChild(1u);
    EXPECT_STREQ(e->Attribute(nullptr), "");
    EXPECT_STREQ(e->Attribute("b"), "");
    EXPECT_EQ(e->Attribute("c"), nullptr);
    EXPECT_EQ(a->Attribute("b"), nullptr);
}

TEST_F(XMLNodeTest, AttributeConvertsNumbers)
{
    XMLNode* a = Parse("<a n=\"12abc\" f=\"2.5\"/>");
    int i = -1;
    // Conversion takes the leading digits, so 12abc gives 12, while the returned text stays whole.
    EXPECT_STREQ(a->Attribute("n", &i), "12abc");
    EXPECT_EQ(i, 12);
    // A missing attribute still writes the output: i goes from 12 to 0 instead of keeping its
    // earlier value.
    EXPECT_EQ(a->Attribute("missing", &i), nullptr);
    EXPECT_EQ(i, 0);
    float f = 0;
    a->Attribute("f", &f);
    EXPECT_FLOAT_EQ(f, 2.5f);
    a->Attribute("missing", &f);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(XMLNodeTest, NullQueryMatchesOnlyUnnamedNodes)
{
    XMLNode* a = Parse("<a><b/></a>");
    // Null means different things to the two queries: GetChild looks for a child without a name
    // and finds none yet, while FirstChildElement accepts any element and returns b.
    EXPECT_EQ(a->GetChild(nullptr), nullptr);
    EXPECT_EQ(a->FirstChildElement(nullptr), a->GetChild(0u));
    EXPECT_EQ(a->GetChildCount(""), 0);
    XMLNode* unnamed = a->AppendChild(nullptr, nullptr);
    EXPECT_EQ(a->GetChild(nullptr), unnamed);
    EXPECT_EQ(a->GetChild(""), unnamed);
    // The whole name is compared, so bb does not match the child b.
    EXPECT_EQ(a->GetChild("bb"), nullptr);
    EXPECT_EQ(a->GetChild("b"), a->GetChild(0u));
}

TEST_F(XMLNodeTest, FindSearchesDepthFirst)
{
    XMLNode* a = Parse("<a><b><c/></b><c/></a>");
    // The c inside b comes before the c that is a direct child, because b's subtree is searched
    // before b's sibling. The starting node is no candidate, so searching a for its own name finds
    // nothing.
    EXPECT_EQ(a->Find("c"), a->GetChild(0u)->GetChild(0u));
    EXPECT_EQ(a->Find("a"), nullptr);
    // Given a node instead of a name, Find returns its index among the direct children, or -1 when
    // it is not one of them.
    EXPECT_EQ(a->Find(a->GetChild(1u)), 1);
    EXPECT_EQ(a->Find(a), -1);
    // All descendants count, without the starting node: b, c and d make 3.
    EXPECT_EQ(Parse("<a><b><c/></b><d/></a>")->GetSubChildCount(), 3);
}

TEST_F(XMLNodeTest, ChildQueriesByName)
{
    XMLNode* a = Parse("<a><i v=\"1\">x</i><j/><i v=\"2\"/></a>");
    EXPECT_EQ(a->GetChildCount("i"), 2);
    Array<XMLNode*> items = a->GetChilds("i");
    ASSERT_EQ(items.GetCount(), 2u);
    EXPECT_EQ(items[1], a->GetChild(2u));
    EXPECT_STREQ(a->GetChildValue("i"), "x");
    // An existing child without text gives an empty string, whereas a missing child gives null.
    EXPECT_STREQ(a->GetChildValue("j"), "");
    EXPECT_EQ(a->GetChildValue("k"), nullptr);
    EXPECT_STREQ(a->GetChildAttrValue("i", "v"), "1");
    EXPECT_EQ(a->GetChildAttrValue("j", "v"), nullptr);
    EXPECT_EQ(a->GetChildAttr("k", "v"), nullptr);
    EXPECT_EQ(ToStd(a->GetChildText("i", &optDefault)), "x");
    EXPECT_EQ(a->GetChildText("k", &optDefault).GetSize(), 0u);
    EXPECT_EQ(a->GetChild(0u)->NextSiblingElement("i"), a->GetChild(2u));
    EXPECT_EQ(a->GetChild(2u)->NextSiblingElement(nullptr), nullptr);
    // The parent of the document element is the document, which has no parent of its own and so no
    // siblings to search.
    EXPECT_EQ(a->Parent()->NextSiblingElement(nullptr), nullptr);
}

TEST_F(XMLNodeTest, AttributeEdits)
{
    XMLNode* a = Parse("<a/>");
    a->SetAttribute("x", 1.5f);
    EXPECT_STREQ(a->Attribute("x"), "1.500000");
    // Setting a name that exists replaces its value, so x stays a single attribute, as the count
    // of 1 below confirms.
    a->SetAttribute("x", -3);
    EXPECT_STREQ(a->Attribute("x"), "-3");
    // The cast selects the text overload; a null text is stored as an empty value.
    a->SetAttribute("y", static_cast<const char*>(nullptr));
    EXPECT_EQ(Describe(a), "a{x=-3,y=}");
    Array<XMLAttr*> xs = a->GetAttrs("x");
    EXPECT_EQ(xs.GetCount(), 1u);

    XMLAttr* z = a->AppendAttr("z", "1");
    // An attribute from CreateAttr belongs to the test until AppendAttr accepts it. The refused
    // RemoveAttr and DetachAttr leave it alive, so it can still be appended, and RemoveAttr then
    // succeeds. The detached z comes back to the test, which has to destroy it.
    XMLAttr* stranger = XMLNode::CreateAttr("s", nullptr);
    EXPECT_TRUE(stranger->value.IsEmpty());
    EXPECT_FALSE(a->RemoveAttr(stranger));
    EXPECT_EQ(a->DetachAttr(stranger), nullptr);
    EXPECT_EQ(a->DetachAttr(z), z);
    EXPECT_EQ(a->AppendAttr(stranger), stranger);
    EXPECT_TRUE(a->RemoveAttr(stranger));
    EXPECT_EQ(Describe(a), "a{x=-3,y=}");
    XMLNode::DestroyAttr(z);

    XMLAttr empty;
    EXPECT_TRUE(empty.IsEmpty());
    empty.name = "n";
    EXPECT_FALSE(empty.IsEmpty());
    empty.Empty();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(XMLNodeTest, NodeWithValueRefusesChildren)
{
    XMLNode* v = Parse("<v>x</v>");
    EXPECT_EQ(v->AppendChild("c", nullptr), nullptr);
    // One node is offered to every insert in turn, which works only because a refusal neither
    // links nor destroys it. It remains the test's to destroy at the end.
    XMLNode* node = XMLNode::CreateNode("c", "1");
    EXPECT_EQ(v->AppendChild(node), nullptr);
    EXPECT_EQ(v->InsertEndChild(node), nullptr);
    EXPECT_EQ(v->InsertAfterChild(nullptr, node), nullptr);
    EXPECT_EQ(v->InsertBeforeChild(nullptr, node), nullptr);
    EXPECT_EQ(v->AppendChildBranch(node), nullptr);
    EXPECT_EQ(v->GetChildCount(), 0u);
    EXPECT_EQ(node->Parent(), nullptr);
    EXPECT_EQ(v->AppendChild(static_cast<XMLNode*>(nullptr)), nullptr);
    XMLNode::DestroyNode(node);
}

TEST_F(XMLNodeTest, EditsKeepSiblingIndexes)
{
    XMLNode* a = Parse("<a><A/><B/><C/></a>");
    XMLNode* b = a->GetChild(1u);
    XMLNode* c = a->GetChild(2u);
    EXPECT_TRUE(a->RemoveChildAt(0));
    // With A gone the order is B C, so B must lead to C and C to nothing.
    EXPECT_EQ(b->NextSiblingElement(nullptr), c);
    EXPECT_EQ(c->NextSiblingElement(nullptr), nullptr);

    XMLNode* d = a->InsertBeforeChild(b, XMLNode::CreateNode("D", nullptr));
    EXPECT_EQ(d->NextSiblingElement(nullptr), b);
    EXPECT_EQ(b->NextSiblingElement(nullptr), c);

    XMLNode* stranger = XMLNode::CreateNode("X", nullptr);
    // A reference node that is not a child makes InsertAfterChild put the new node first, giving N
    // D B C. InsertBeforeChild and ReplaceChild refuse such a reference and return null.
    XMLNode* n = a->InsertAfterChild(stranger, XMLNode::CreateNode("N", nullptr));
    EXPECT_EQ(a->GetChild(0u), n);
    EXPECT_EQ(a->InsertBeforeChild(stranger, stranger), nullptr);
    EXPECT_EQ(a->ReplaceChild(stranger, stranger), nullptr);
    EXPECT_EQ(a->InsertAfterChild(b, static_cast<XMLNode*>(nullptr)), nullptr);
    EXPECT_EQ(a->InsertBeforeChild(b, static_cast<XMLNode*>(nullptr)), nullptr);
    EXPECT_FALSE(a->RemoveChild(stranger));
    EXPECT_EQ(a->DetachChild(stranger), nullptr);
    // Reading the name shows that none of the refused calls destroyed the stranger.
    EXPECT_EQ(ToStd(stranger->name), "X");
    XMLNode::DestroyNode(stranger);
    EXPECT_EQ(Describe(a), "a[N D B C]");
    ExpectLinked(a);

    XMLNode* r = a->ReplaceChild(b, XMLNode::CreateNode("R", nullptr));
    EXPECT_EQ(a->GetChild(2u), r);
    // Replacing with null removes the child: N D R C becomes N R C.
    EXPECT_EQ(a->ReplaceChild(d, nullptr), nullptr);
    EXPECT_EQ(Describe(a), "a[N R C]");
    ExpectLinked(a);

    XMLNode* detached = a->DetachChild(n);
    EXPECT_EQ(detached, n);
    EXPECT_EQ(n->Parent(), nullptr);
    // With a null child to replace, the node is appended: R C becomes R C N, and removing R leaves
    // C N.
    EXPECT_EQ(a->ReplaceChild(nullptr, n), n);
    EXPECT_TRUE(a->RemoveChild(r));
    EXPECT_EQ(Describe(a), "a[C N]");
    ExpectLinked(a);
}

TEST_F(XMLNodeTest, RandomEditsMatchAModel)
{
    XMLNode* root = Parse("<r/>");
    std::vector<XMLNode*> model;
    // The fixed seed makes each run repeat the same edits, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 600; ++step)
    {
        int choice = static_cast<int>(random() % 6);
        size_t count = model.size();
        size_t at = count ? random() % count : 0;
        std::string label = std::to_string(step);
        // An empty list has no position to edit, so any choice turns into an append. Choices 0 to
        // 2 add a node, 4 keeps the count, and 3 and 5 remove one, so the list tends to grow.
        if (choice == 0 || count == 0)
        {
            model.push_back(root->AppendChild(label.c_str(), nullptr));
        }
        else if (choice == 1)
        {
            XMLNode* node = root->InsertBeforeChild(model[at], XMLNode::CreateNode(label.c_str(), nullptr));
            model.insert(model.begin() + static_cast<long>(at), node);
        }
        else if (choice == 2)
        {
            XMLNode* node = root->InsertAfterChild(model[at], XMLNode::CreateNode(label.c_str(), nullptr));
            model.insert(model.begin() + static_cast<long>(at) + 1, node);
        }
        else if (choice == 3)
        {
            EXPECT_TRUE(root->RemoveChild(model[at]));
            model.erase(model.begin() + static_cast<long>(at));
        }
        else if (choice == 4)
        {
            model[at] = root->ReplaceChild(model[at], XMLNode::CreateNode(label.c_str(), nullptr));
        }
        else
        {
            XMLNode::DestroyNode(root->DetachChild(model[at]));
            model.erase(model.begin() + static_cast<long>(at));
        }
        // Stops at the first step where the counts differ, before a stale pointer in the model is
        // used by later edits.
        ASSERT_EQ(root->GetChildCount(), model.size());
    }
    for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(root->GetChild(static_cast<unsigned>(i)), model[i]);
    ExpectLinked(root);
}

TEST_F(XMLNodeTest, CopyOfNodeWithValueAndChildrenKeepsBoth)
{
    // The reader builds such a node: the text came after the child.
    XMLNode* a = Parse("<a k=\"1\"><b><c/></b>y</a>");
    ASSERT_EQ(Describe(a), "a{k=1}='y'[b[c]]");
    XMLNode copy;
    // A node with a value refuses AppendChild, yet a copy has to carry both the value and the
    // children.
    copy.CopyBranch(a);
    EXPECT_EQ(Describe(&copy), "a{k=1}='y'[b[c]]");
    ExpectLinked(&copy);
    EXPECT_EQ(copy.Parent(), nullptr);

    XMLNode* holder = Parse("<h/>");
    // Passing a reference inserts a copy, so a stays in its own document and the returned node is
    // a different one.
    XMLNode* inserted = holder->InsertEndChild(*a);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(Describe(holder), "h[a{k=1}='y'[b[c]]]");
    EXPECT_NE(inserted, a);
    ExpectLinked(holder);
}

TEST_F(XMLNodeTest, CopyDropsWhiteSpaceValuesAndKeepsType)
{
    XMLNode* c = XMLNode::CreateNode("#COMMENT", " \t\r\n ");
    c->SetType(XMLNode::kComment);
    // The copy starts with a name and an attribute of its own to show that CopyNode replaces them
    // instead of merging.
    XMLNode copy("old");
    copy.AppendAttr("old", "1");
    copy.CopyNode(c);
    EXPECT_EQ(copy.GetType(), static_cast<uint32_t>(XMLNode::kComment));
    EXPECT_TRUE(copy.value.IsEmpty());
    EXPECT_EQ(copy.GetAttrCount(), 0u);
    EXPECT_EQ(ToStd(copy.name), "#COMMENT");
    XMLNode::DestroyNode(c);
}

TEST_F(XMLNodeTest, CopyingInsertsDestroyRefusedCopies)
{
    XMLNode* a = Parse("<a><b/><c/></a>");
    XMLNode* b = a->GetChild(0u);
    XMLNode source("s");
    source.AppendChild("t", "1");
    // Source lives on the stack, so only copies of it can enter the tree. The children go from b c
    // to s b c, then s b s c, then s b s c s.
    XMLNode* before = a->InsertBeforeChild(b, source);
    XMLNode* after = a->InsertAfterChild(b, source);
    XMLNode* appended = a->AppendChildBranch(&source);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(Describe(a), "a[s[t='1'] b s[t='1'] c s[t='1']]");
    XMLNode* replaced = a->ReplaceChild(b, source);
    EXPECT_EQ(a->GetChild(1u), replaced);
    // Source is not a child of a, so there is no place for the copy. The null result leaves the
    // caller no copy to free.
    EXPECT_EQ(a->ReplaceChild(&source, source), nullptr);
    EXPECT_EQ(a->InsertBeforeChild(&source, source), nullptr);
    ExpectLinked(a);

    XMLNode* v = Parse("<v>x</v>");
    EXPECT_EQ(v->InsertEndChild(source), nullptr);
    EXPECT_EQ(v->InsertAfterChild(nullptr, source), nullptr);
    EXPECT_EQ(v->AppendChildBranch(nullptr), nullptr);
}

TEST_F(XMLNodeTest, CloseKeepsNameAndValue)
{
    XMLNode* a = Parse("<a x=\"1\"><b/></a>");
    // Close drops children and attributes but does not unlink the node from its document.
    a->Close();
    EXPECT_EQ(a->GetChildCount(), 0u);
    EXPECT_EQ(a->GetAttrCount(), 0u);
    EXPECT_EQ(ToStd(a->name), "a");
    EXPECT_EQ(a->Parent(), aDocs.back().get());
}
}
