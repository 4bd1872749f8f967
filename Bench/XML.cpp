// The XML reader and writer against pugixml, on generated documents of 1 MB and 20 MB
// shaped like the engine's own (nested elements with a few attributes, short text
// values, entity references, comments). Parsing counts building and freeing the tree on
// both sides; dumping writes an indented text.
//
// Both sides are measured in a steady state: each benchmark parses once before it is
// timed, and the C library's allocator is told to keep freed memory rather than hand it
// back to the system (and to serve large blocks from the heap too). Otherwise every
// iteration of either parser could pay for faulting in fresh pages, by an amount that
// depends on what ran before it in this process rather than on the parser.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
const size_t kSizes[] = {1 << 20, 20 << 20};

std::string GenerateDocument(size_t size)
{
    std::string text = "<?xml version=\"1.0\"?>\n<game name=\"bench\" version=\"8\">\n";
    uint32_t x = 2463534242u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto number = [&text](uint32_t value) { text.append(std::to_string(value)); };
    while (text.size() < size)
    {
        uint32_t r = next();
        text.append("  <scene id=\"");
        number(r % 10000);
        text.append("\" title=\"Level ");
        number(r % 97);
        text.append(" &amp; more\">\n    <!-- objects of the scene -->\n");
        for (uint32_t i = 0, n = 4 + r % 8; i < n; ++i)
        {
            uint32_t s = next();
            text.append("    <object name=\"crate");
            number(s % 997);
            text.append("\" mass=\"");
            number(s % 1000);
            text.append(s & 1 ? ".5\" static=\"true\">\n" : ".5\" static=\"false\">\n");
            text.append("      <position>");
            number(s % 100);
            text.append(" ");
            number((s >> 8) % 100);
            text.append(" ");
            number((s >> 16) % 100);
            text.append("</position>\n      <script>if a &lt; b then go() end</script>\n      <tag/>\n    </object>\n");
        }
        text.append("  </scene>\n");
    }
    text.append("</game>\n");
    return text;
}

// pugixml keeps the nodes the engine's reader keeps: by default it would skip the
// comments and the XML declaration, building a smaller tree than the engine does.
constexpr unsigned kPugiOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration | pugi::parse_pi;

const std::string& Document(size_t size)
{
    static std::vector<std::pair<size_t, std::string>> documents;
    for (const auto& [documentSize, text] : documents)
        if (documentSize == size)
            return text;
    documents.emplace_back(size, GenerateDocument(size));
    return documents.back().second;
}

// pugixml's allocations, counted through its allocator hooks: each block carries its
// size in front of it, since pugixml gives blocks back without one.
size_t gPugiBytesHeld = 0;
constexpr size_t kPugiHeader = 16;

void* PugiAllocate(size_t size)
{
    char* block = static_cast<char*>(std::malloc(size + kPugiHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    gPugiBytesHeld += size;
    return block + kPugiHeader;
}

void PugiDeallocate(void* pointer)
{
    if (!pointer)
        return;
    char* block = static_cast<char*>(pointer) - kPugiHeader;
    size_t size;
    std::memcpy(&size, block, sizeof(size));
    gPugiBytesHeld -= size;
    std::free(block);
}

// The bytes each parser holds for the parsed document, from the engine allocator's
// counter and from pugixml's hooks (pugixml's include its own copy of the text, which
// its tree points into; the engine's tree keeps its own texts).
void PrintBytesHeld()
{
    std::printf("\n%-12s %16s %16s %s\n", "document", "engine bytes", "pugixml bytes", "engine / pugixml");
    for (size_t size : kSizes)
    {
        const std::string& text = Document(size);
        const uint32_t before = Memory::GetAllocSize();
        size_t ours = 0;
        {
            XMLDoc doc;
            doc.Parse(text.c_str(), nullptr);
            ours = Memory::GetAllocSize() - before;
        }
        const size_t pugiBefore = gPugiBytesHeld;
        size_t theirs = 0;
        {
            pugi::xml_document doc;
            doc.load_buffer(text.data(), text.size(), kPugiOptions);
            theirs = gPugiBytesHeld - pugiBefore;
        }
        std::printf("%-12s %16zu %16zu %.3f\n", (std::to_string(size >> 20) + " MB").c_str(), ours, theirs,
                    theirs ? double(ours) / double(theirs) : 0.0);
    }
}

struct StringWriter : pugi::xml_writer
{
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};

// The tree as lines, depth first in document order: "E name" opens an element and "/"
// closes it (a declaration or processing instruction the same with "P"), "A name=value"
// is an attribute, "T text" an element's text, "C text" a comment, "D text" a CDATA
// section, "! text" a document type declaration. An element's text comes after its
// attributes: the engine keeps it as the element's value, pugixml as character data
// children, which are joined for the comparison.
struct TreeLines
{
    std::string sLines;
    size_t iElements = 0;
    size_t iAttributes = 0;
    size_t iTexts = 0;
    size_t iComments = 0;

    void Add(char kind, const char* text, size_t length)
    {
        sLines.push_back(kind);
        sLines.push_back(' ');
        sLines.append(text, length);
        sLines.push_back('\n');
    }
    void Attribute(const char* name, const char* value)
    {
        ++iAttributes;
        sLines.append("A ").append(name).append(1, '=').append(value).append(1, '\n');
    }
    void Text(const std::string& text)
    {
        if (text.empty())
            return;
        ++iTexts;
        Add('T', text.data(), text.size());
    }
    bool operator==(const TreeLines& other) const { return sLines == other.sLines; }
};

void Flatten(const XMLNode& node, TreeLines& tree)
{
    const auto children = [&] {
        for (unsigned i = 0; i < node.GetChildCount(); ++i)
            Flatten(*node.GetChild(i), tree);
    };
    const auto attributes = [&] {
        for (unsigned i = 0; i < node.GetAttrCount(); ++i)
            tree.Attribute(node.GetAttr(i)->name.GetBuffer(), node.GetAttr(i)->value.GetBuffer());
    };
    const std::string value(node.value.GetBuffer(), node.value.GetLength());
    switch (node.GetType())
    {
    case XMLNode::kElement:
    case XMLNode::kProcessingInstruction:
        tree.iElements += node.GetType() == XMLNode::kElement;
        tree.Add(node.GetType() == XMLNode::kElement ? 'E' : 'P', node.name.GetBuffer(), node.name.GetLength());
        attributes();
        tree.Text(value);
        children();
        tree.sLines.append("/\n");
        break;
    case XMLNode::kComment:
        ++tree.iComments;
        tree.Add('C', value.data(), value.size());
        break;
    case XMLNode::kCDATA: tree.Add('D', value.data(), value.size()); break;
    case XMLNode::kDocType: tree.Add('!', value.data(), value.size()); break;
    default: children(); break;
    }
}

void Flatten(const pugi::xml_node& node, TreeLines& tree)
{
    switch (node.type())
    {
    case pugi::node_element:
    case pugi::node_declaration:
    case pugi::node_pi:
    {
        tree.iElements += node.type() == pugi::node_element;
        tree.Add(node.type() == pugi::node_element ? 'E' : 'P', node.name(), std::strlen(node.name()));
        for (const pugi::xml_attribute& attribute : node.attributes())
            tree.Attribute(attribute.name(), attribute.value());
        std::string text = node.type() == pugi::node_pi ? node.value() : "";
        for (const pugi::xml_node& child : node.children())
            if (child.type() == pugi::node_pcdata)
                text += child.value();
        tree.Text(text);
        for (const pugi::xml_node& child : node.children())
            if (child.type() != pugi::node_pcdata)
                Flatten(child, tree);
        tree.sLines.append("/\n");
        break;
    }
    case pugi::node_comment:
        ++tree.iComments;
        tree.Add('C', node.value(), std::strlen(node.value()));
        break;
    case pugi::node_cdata: tree.Add('D', node.value(), std::strlen(node.value())); break;
    case pugi::node_doctype: tree.Add('!', node.value(), std::strlen(node.value())); break;
    default:
        for (const pugi::xml_node& child : node.children())
            Flatten(child, tree);
        break;
    }
}

TreeLines OursRead(const std::string& text, bool& parsed)
{
    XMLDoc doc;
    parsed = doc.Parse(text.c_str(), nullptr) != nullptr;
    TreeLines tree;
    Flatten(doc, tree);
    return tree;
}

TreeLines PugiRead(const std::string& text, bool& parsed)
{
    pugi::xml_document doc;
    parsed = static_cast<bool>(doc.load_buffer(text.data(), text.size(), kPugiOptions));
    TreeLines tree;
    Flatten(doc, tree);
    return tree;
}

// The first line where two trees differ, for the report.
std::string FirstDifference(const TreeLines& ours, const TreeLines& theirs)
{
    size_t at = 0;
    while (at < ours.sLines.size() && at < theirs.sLines.size() && ours.sLines[at] == theirs.sLines[at])
        ++at;
    const auto line = [at](const std::string& lines) {
        const size_t start = lines.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
        return lines.substr(from, lines.find('\n', from) - from);
    };
    return std::string(1, '\'').append(line(ours.sLines)).append("' against '").append(line(theirs.sLines)).append(1, '\'');
}

// Checks once, before timing, that both readers build the same tree of the document
// (elements, attributes, texts and comments, in order) and that each side's dump reads
// back, by either reader, to that tree: a side that did less of the work would look
// faster.
bool SidesAgree(size_t size)
{
    const std::string& text = Document(size);
    const std::string name = std::to_string(size >> 20) + " MB";
    bool oursParsed = false;
    bool pugiParsed = false;
    const TreeLines ours = OursRead(text, oursParsed);
    const TreeLines theirs = PugiRead(text, pugiParsed);
    if (!oursParsed || !pugiParsed || !(ours == theirs))
    {
        std::fprintf(stderr, "%s: the two readers build different trees: %s\n", name.c_str(),
                     FirstDifference(ours, theirs).c_str());
        return false;
    }

    XMLDoc oursDoc;
    oursDoc.Parse(text.c_str(), nullptr);
    const String oursDump = oursDoc.GetXML(&optDefault);
    pugi::xml_document pugiDoc;
    pugiDoc.load_buffer(text.data(), text.size(), kPugiOptions);
    StringWriter pugiDump;
    pugiDoc.save(pugiDump, "\t", pugi::format_default, pugi::encoding_utf8);
    const struct
    {
        const char* pDump;
        std::string sText;
    } dumps[] = {{"the engine's dump", std::string(oursDump.GetBuffer(), oursDump.GetLength())},
                 {"pugixml's dump", pugiDump.text}};
    for (const auto& dump : dumps)
        for (bool byOurs : {true, false})
        {
            bool parsed = false;
            const TreeLines back = byOurs ? OursRead(dump.sText, parsed) : PugiRead(dump.sText, parsed);
            if (!parsed || !(back == ours))
            {
                std::fprintf(stderr, "%s: %s does not read back by %s to the document's tree: %s\n", name.c_str(),
                             dump.pDump, byOurs ? "the engine" : "pugixml", FirstDifference(back, ours).c_str());
                return false;
            }
        }
    std::printf("%s: both readers build the same %zu elements, %zu attributes, %zu texts and %zu comments; each "
                "dump reads back to them\n",
                name.c_str(), ours.iElements, ours.iAttributes, ours.iTexts, ours.iComments);
    return true;
}

void OursParse(benchmark::State& state, size_t size)
{
    const std::string& text = Document(size);
    {
        XMLDoc warmUp;
        warmUp.Parse(text.c_str(), nullptr);
    }
    for (auto _ : state)
    {
        XMLDoc doc;
        if (!doc.Parse(text.c_str(), nullptr))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PugiParse(benchmark::State& state, size_t size)
{
    const std::string& text = Document(size);
    {
        pugi::xml_document warmUp;
        warmUp.load_buffer(text.data(), text.size(), kPugiOptions);
    }
    for (auto _ : state)
    {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(), kPugiOptions))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void OursDump(benchmark::State& state, size_t size)
{
    const std::string& text = Document(size);
    XMLDoc doc;
    doc.Parse(text.c_str(), nullptr);
    size_t written = 0;
    for (auto _ : state)
    {
        String dump = doc.GetXML(&optDefault);
        written = dump.GetLength();
        benchmark::DoNotOptimize(dump.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void PugiDump(benchmark::State& state, size_t size)
{
    const std::string& text = Document(size);
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), kPugiOptions);
    size_t written = 0;
    for (auto _ : state)
    {
        StringWriter writer;
        doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
        written = writer.text.size();
        benchmark::DoNotOptimize(writer.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
}

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    pugi::set_memory_management_functions(PugiAllocate, PugiDeallocate);
    std::vector<QuarrionBench::Comparison> comparisons;
    for (size_t size : kSizes)
        if (!SidesAgree(size))
            return 1;
    for (size_t size : kSizes)
    {
        std::string suffix = std::to_string(size >> 20);
        suffix.insert(0, 1, '/');
        suffix.append("MB");
        benchmark::RegisterBenchmark(("XML parse" + suffix).c_str(), OursParse, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pugixml parse" + suffix).c_str(), PugiParse, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("XML dump" + suffix).c_str(), OursDump, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pugixml dump" + suffix).c_str(), PugiDump, size)->Unit(benchmark::kMillisecond);
        comparisons.push_back({"XML parse" + suffix, "pugixml parse" + suffix});
        comparisons.push_back({"XML dump" + suffix, "pugixml dump" + suffix});
    }
    const int result = QuarrionBench::RunComparisons(argc, argv, comparisons);
    PrintBytesHeld();
    return result;
}
