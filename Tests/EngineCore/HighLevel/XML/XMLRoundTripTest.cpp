// Dumps of generated trees read back by our own reader, by xmllint and by Python's
// xml.etree: the writer and the reader agree, and what we write is XML others read the
// same way.
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Describe;
using Quarrion::EngineCore::Testing::ToStd;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;

namespace
{
// Random trees that stress the writer: values full of entity characters, backslashes,
// "--", "-->" and "]]>", spaces at the ends, non-ASCII bytes (UTF-8).
class TreeGenerator
{
public:
    explicit TreeGenerator(uint32_t seed) : oRandom(seed) {}

    void Fill(XMLDoc& doc)
    {
        for (int i = Below(3); i > 0; --i)
            Add(&doc, XMLNode::kProcessingInstruction);
        for (int i = Below(2); i > 0; --i)
            Add(&doc, XMLNode::kComment);
        if (Below(2))
        {
            XMLNode* doctype = Add(&doc, XMLNode::kDocType);
            doctype->value = " root";
        }
        XMLNode* root = doc.AppendChild("root", nullptr);
        FillElement(root, 0);
        for (int i = Below(3); i > 0; --i)
            Add(&doc, Below(2) ? XMLNode::kComment : XMLNode::kProcessingInstruction);
    }

private:
    int Below(int n) { return static_cast<int>(oRandom() % static_cast<uint32_t>(n)); }

    std::string Name()
    {
        static const char kFirst[] = "abcdefghijklmnopqrstuvwxyz_";
        static const char kRest[] = "abcdefghijklmnopqrstuvwxyz0123456789_.-";
        std::string name(1, kFirst[Below(sizeof kFirst - 1)]);
        for (int i = Below(6); i > 0; --i)
            name += kRest[Below(sizeof kRest - 1)];
        return name;
    }

    // A text in the form the reader gives back: no tab, CR or LF, not blank.
    std::string Text()
    {
        static const char* const kPieces[] = {"a", "b", "Z", "9", " ", "  ", "<", ">", "&", "&amp;", "\"", "'", "\\",
                                              "\\\\", "-", "--", "-->", "]", "]]>", "?", "\xC3\xA9", "=", "/"};
        std::string text;
        do
        {
            text.clear();
            for (int i = 1 + Below(8); i > 0; --i)
                text += kPieces[Below(sizeof kPieces / sizeof kPieces[0])];
        } while (text.find_first_not_of(' ') == std::string::npos);
        return text;
    }

    XMLNode* Add(XMLNode* parent, uint32_t type)
    {
        const char* names[] = {"", "", "", "#COMMENT", "#CDATA", "#DOCTYPE"};
        std::string name = type == XMLNode::kProcessingInstruction ? "pi" + Name() : std::string(names[type]);
        XMLNode* node = XMLNode::CreateNode(name.c_str(), nullptr);
        node->SetType(type);
        if (type == XMLNode::kComment || type == XMLNode::kCDATA)
            node->value = Text().c_str();
        if (type == XMLNode::kProcessingInstruction)
            for (int i = Below(3); i > 0; --i)
                node->SetAttribute(("p" + Name()).c_str(), "v1.0");
        EXPECT_EQ(parent->AppendChild(node), node);
        return node;
    }

    void FillElement(XMLNode* element, int depth)
    {
        for (int i = Below(4); i > 0; --i)
            element->SetAttribute(Name().c_str(), Below(5) ? Text().c_str() : "");
        int children = depth < 5 ? Below(5) : 0;
        for (int i = 0; i < children; ++i)
        {
            int kind = Below(6);
            if (kind == 0)
                Add(element, XMLNode::kComment);
            else if (kind == 1)
                Add(element, XMLNode::kCDATA);
            else
                FillElement(element->AppendChild(Name().c_str(), nullptr), depth + 1);
        }
        // A value after the children, as the reader allows.
        if (Below(3) == 0)
            element->value = Text().c_str();
    }

    std::mt19937 oRandom;
};

// The tree as text, with what the writer may change folded away: spaces in comments
// (it separates hyphens) and the splitting of CDATA sections.
std::string Semantic(const XMLNode* node)
{
    std::string text;
    std::string cdata;
    auto flush = [&]() {
        if (!cdata.empty())
            text += "![" + cdata + "] ";
        cdata.clear();
    };
    if (node->GetType() == XMLNode::kElement)
    {
        text += ToStd(node->name) + "{";
        for (unsigned i = 0; i < node->GetAttrCount(); ++i)
            text += ToStd(node->GetAttr(i)->name) + "=" + ToStd(node->GetAttr(i)->value) + ";";
        text += "}='" + ToStd(node->value) + "'[";
    }
    for (unsigned i = 0; i < node->GetChildCount(); ++i)
    {
        const XMLNode* child = node->GetChild(i);
        switch (child->GetType())
        {
        case XMLNode::kCDATA:
            cdata += ToStd(child->value);
            break;
        case XMLNode::kComment:
        {
            flush();
            std::string comment = ToStd(child->value);
            std::erase(comment, ' ');
            text += "!--" + comment + " ";
            break;
        }
        case XMLNode::kElement:
            flush();
            text += Semantic(child) + " ";
            break;
        default:
            flush();
            text += Describe(child) + " ";
            break;
        }
    }
    flush();
    if (node->GetType() == XMLNode::kElement)
        text += "]";
    return text;
}

std::string Dump(const XMLNode& node)
{
    return ToStd(node.GetXML(&optDefault));
}

// Runs a command line and gives what it printed, followed by "exit N" with its exit
// status, so that a failure shows the tool's own words.
std::string RunWithStatus(const std::string& command)
{
    std::optional<std::string> output = RunCommand(command + " 2>&1; echo exit $?");
    return output ? *output : std::string("could not run");
}

constexpr int kTreeCount = 60;

TEST(XMLRoundTrip, ParseDumpParseIsAFixpoint)
{
    for (uint32_t seed = 1; seed <= kTreeCount; ++seed)
    {
        XMLDoc generated;
        TreeGenerator(seed).Fill(generated);
        std::string first = Dump(generated);

        XMLDoc read;
        ASSERT_NE(read.Parse(first.c_str(), nullptr), nullptr) << "seed " << seed << "\n" << first;
        EXPECT_FALSE(read.parseInfo.hasError);
        EXPECT_EQ(Semantic(&read), Semantic(&generated)) << "seed " << seed << "\n" << first;

        std::string second = Dump(read);
        XMLDoc again;
        ASSERT_NE(again.Parse(second.c_str(), nullptr), nullptr) << "seed " << seed;
        EXPECT_EQ(Describe(&again), Describe(&read)) << "seed " << seed;
        EXPECT_EQ(Dump(again), second) << "seed " << seed;
    }
}

TEST(XMLRoundTrip, DumpsAreWellFormedForXmllint)
{
    TemporaryFolder folder;
    std::string files;
    for (uint32_t seed = 1; seed <= kTreeCount; ++seed)
    {
        XMLDoc generated;
        TreeGenerator(seed).Fill(generated);
        files += " " + folder.WriteFile("tree" + std::to_string(seed) + ".xml", Dump(generated));
    }
    EXPECT_EQ(RunWithStatus("xmllint --noout" + files), "exit 0\n");
}

// Python's reader sees each element's tag, attributes and character data (CDATA and
// text, with tabs and line breaks left out); comments and processing instructions are
// not part of its tree. Every string is written in hexadecimal UTF-8.
const char kPythonReader[] = R"PY(
import sys
import xml.etree.ElementTree as ET

def hx(s):
    return s.encode('utf-8').hex()

def walk(e, out):
    out.append('E ' + hx(e.tag))
    for k in sorted(e.attrib):
        out.append('A ' + hx(k) + ' ' + hx(e.attrib[k]))
    data = (e.text or '') + ''.join(c.tail or '' for c in e)
    out.append('T ' + hx(data.replace('\n', '').replace('\t', '')))
    for c in e:
        walk(c, out)
    out.append('/')

for path in sys.argv[1:]:
    out = []
    walk(ET.parse(path).getroot(), out)
    print('\n'.join(out))
    print('=')
)PY";

std::string Hex(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text)
        hex += {kDigits[c >> 4], kDigits[c & 15]};
    return hex;
}

// Our tree as the Python reader above describes it: attribute values as a standard
// reader normalises them (the tab after a value that ends in a backslash becomes a
// space), CDATA sections joined with the value.
void PythonView(const XMLNode* element, std::ostringstream& out)
{
    out << "E " << Hex(ToStd(element->name)) << "\n";
    std::vector<std::pair<std::string, std::string>> attributes;
    for (unsigned i = 0; i < element->GetAttrCount(); ++i)
    {
        std::string value = ToStd(element->GetAttr(i)->value);
        size_t escapes = value.size() - value.find_last_not_of('\\') - 1;
        if (value.find_last_not_of('\\') == std::string::npos)
            escapes = value.size();
        if (escapes % 2 == 1)
            value += ' ';
        attributes.emplace_back(ToStd(element->GetAttr(i)->name), value);
    }
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes)
        out << "A " << Hex(name) << " " << Hex(value) << "\n";
    std::string data;
    for (unsigned i = 0; i < element->GetChildCount(); ++i)
        if (element->GetChild(i)->GetType() == XMLNode::kCDATA)
            data += ToStd(element->GetChild(i)->value);
    data += ToStd(element->value);
    out << "T " << Hex(data) << "\n";
    for (unsigned i = 0; i < element->GetChildCount(); ++i)
        if (element->GetChild(i)->GetType() == XMLNode::kElement)
            PythonView(element->GetChild(i), out);
    out << "/\n";
}

TEST(XMLRoundTrip, PythonReadsTheSameStructure)
{
    TemporaryFolder folder;
    std::vector<std::string> files;
    std::ostringstream expected;
    for (uint32_t seed = 1; seed <= kTreeCount; ++seed)
    {
        XMLDoc generated;
        TreeGenerator(seed).Fill(generated);
        std::string dump = Dump(generated);
        files.push_back(folder.WriteFile("tree" + std::to_string(seed) + ".xml", dump));
        XMLDoc read;
        ASSERT_NE(read.Parse(dump.c_str(), nullptr), nullptr);
        PythonView(read.RootElement(), expected);
        expected << "=\n";
    }
    std::optional<std::string> output = RunPython(folder, kPythonReader, files);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, expected.str());
}
}
