// The reader's trees, stop offsets and error codes, compared with those the earlier
// reader gave: on the fuzz corpus under every combination of settings, and on generated
// documents (well formed and broken) that use every construct the reader knows. The
// digests were taken from the earlier reader's results on the same texts.
#include "Tests/EngineCore/HighLevel/XML/XMLParseDigest.h"

#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Quarrion::EngineCore;
using namespace Quarrion::EngineCore::Testing;

namespace
{
constexpr uint64_t kParseDigestStart = 0xCBF29CE484222325ull;

struct XMLCorpusDigest
{
    const char* file;
    uint64_t digest;
};

const XMLCorpusDigest kXMLCorpusDigests[] = {
    {"comment-escape.xml", 0x06225C9012669BC5ull},
    {"comment-open.xml", 0x393529C179C473A5ull},
    {"deep.xml", 0x81C06236D458BA25ull},
    {"doctype.xml", 0x721D158CA5B10145ull},
    {"edit-attribute.xml", 0x36E55DED94A05F05ull},
    {"edit.xml", 0x36E55DED94A05F05ull},
    {"entities.xml", 0x04FD7FA6F20C4E45ull},
    {"error2.xml", 0x6E2743725858F8A5ull},
    {"error3.xml", 0x49E87C970016A065ull},
    {"error4.xml", 0xC2DCE130DFB493A5ull},
    {"escape.xml", 0x9B6BAF2D06078225ull},
    {"mismatch.xml", 0x0488A193B6B6CD15ull},
    {"pi-inside.xml", 0x6E7B4CAFBBCD2D85ull},
    {"pi-open.xml", 0xD55A1A258E7828C5ull},
    {"prolog.xml", 0x1ECFAE011D534445ull},
    {"trim.xml", 0xF85B0EF42C57D305ull},
};

// Documents 0 to 95 of GenerateXMLDocument, each read with settings 0, 3, 6, 9, 12, 15.
const uint64_t kXMLGeneratedDigests[] = {
    0x6F6C23B346775F8Bull, 0x05B6504921323F45ull, 0x94BC2B8ABD801E2Cull,
    0x99BCBB4D6821E634ull, 0x67C8669C5DCDF44Full, 0xE05EAC7D4B732C65ull,
    0x35F7A15DC9CE7153ull, 0xE064D3C7EB357FD5ull, 0x8D8706408B88E8E6ull,
    0x0A7C19418D700909ull, 0x191416587739C215ull, 0xD4C01078BD32600Cull,
    0x0505425EA19A1D69ull, 0x544A65AD05694D21ull, 0x80213B0700ACBA6Cull,
    0xFFC338052A62DC98ull, 0xEC9AE81328FC20E6ull, 0xFB465B9B70BF61B5ull,
    0x4D404E6355BB7F97ull, 0xF4872A6AD86D89E6ull, 0x88FB3787B646BCE8ull,
    0x7501F3BC038D1BE5ull, 0x05AC3CFBBBB9E68Cull, 0xCDD0CF4B8A977056ull,
    0xCD47F1338939CC05ull, 0xCB26D6F2B05333C6ull, 0x229579FC0C06ACB1ull,
    0x80B4908E85E6B98Eull, 0xA95D4080FF535EF6ull, 0xBDFB3C66483C3B21ull,
    0x69334BF7305334EAull, 0x411C4AE343314781ull, 0xDC1BE857170A46DAull,
    0xD375465AF924D2FDull, 0x821267825BC98877ull, 0xC991DAA2CA31F50Eull,
    0x9F6A440A21692236ull, 0xB645290E47FA5689ull, 0xBC11B1CEFCA33D18ull,
    0xA8FA79B12ACA5A3Cull, 0xFA73E0DCD3E7EC52ull, 0x1FFFB71CAE6E2E33ull,
    0x281EAC7F884B19F8ull, 0xBDCA9842B261A832ull, 0x788F5113035B36E6ull,
    0x821CB081476E8E81ull, 0x9AD819E1C8F2E628ull, 0xC81DE1696BF22CF7ull,
    0x73D53D1E3FD0C4F8ull, 0x77C6CCA1DE36A68Dull, 0xB4BFBD5ED64425B9ull,
    0xF0343B322A319145ull, 0xA23569AF111F0A1Cull, 0x33C744B2CF0508A7ull,
    0x523E78BE27E37782ull, 0xA68549436983F585ull, 0x68EEAFDD9A934B82ull,
    0x0C069752E7D6A8CDull, 0x86316E024A889376ull, 0xFBA3C6B4B2EEC865ull,
    0x616AE9909A4C449Cull, 0xC95E7B9D4E711325ull, 0x4FE6B64CF9FF14AAull,
    0x8AC609A3D6EBC706ull, 0xA55D3352D4F1ED80ull, 0x7FC709ECDB3144F5ull,
    0x5262609FC13D6129ull, 0xE14B206D33AC3519ull, 0x6812482EB3C1B112ull,
    0xE98DE92FDA65F41Eull, 0xCF9549A3655A555Cull, 0x4391E078D45DF95Bull,
    0xB7C5C6C7C3BAB8C2ull, 0x8839447F2DA99B21ull, 0xC70D590124FC9187ull,
    0x8070628B31CFFCBDull, 0x41F250FB003F09B1ull, 0xF9BAC99A1235EBF6ull,
    0x832AA770E817FB9Aull, 0x0DE10C66571376E8ull, 0x701B3222355CB94Cull,
    0x7D9985B55417B1EEull, 0x5C9ACB469BB59C37ull, 0x614F11225ED6F921ull,
    0x32D8179746D767B4ull, 0x84F112590E61B7B9ull, 0x562DB98B41CE502Full,
    0x7FC709ECDB3144F5ull, 0xFAAF90DFCD489EF7ull, 0x0931BDA46D2E4E89ull,
    0xA167F400BF5E2A4Dull, 0x0DFB9E5449245F4Dull, 0xF09D921B47D787CAull,
    0xEC66B48628A5CB7Eull, 0x2DECE1557BE9B4B8ull, 0x05AC3CFBBBB9E68Cull,
};
}

TEST(XMLParserPreviousTrees, CorpusReadsAsBefore)
{
    for (const XMLCorpusDigest& entry : kXMLCorpusDigests)
    {
        SCOPED_TRACE(entry.file);
        std::ifstream file(std::string(QUARRION_SOURCE_DIR) + "/Fuzz/Corpus/XMLParser/" + entry.file, std::ios::binary);
        ASSERT_TRUE(file.good());
        const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(data.empty());
        // As the fuzz target reads it: the first byte is its settings, the text runs to
        // the first NUL after it.
        const std::string text = data.substr(1).c_str();
        uint64_t digest = kParseDigestStart;
        for (uint8_t flags = 0; flags < 16; ++flags)
            digest = DigestParse(digest, text, flags);
        EXPECT_EQ(digest, entry.digest);
    }
}

TEST(XMLParserPreviousTrees, GeneratedDocumentsReadAsBefore)
{
    for (uint32_t seed = 0; seed < std::size(kXMLGeneratedDigests); ++seed)
    {
        const std::string text = GenerateXMLDocument(seed);
        SCOPED_TRACE(text);
        uint64_t digest = kParseDigestStart;
        for (uint8_t flags = 0; flags < 16; flags += 3)
            digest = DigestParse(digest, text, flags);
        EXPECT_EQ(digest, kXMLGeneratedDigests[seed]) << "document " << seed;
    }
}

// The generated documents reach every kind of node and every error the reader records,
// so that the digests above cover them.
TEST(XMLParserPreviousTrees, GeneratedDocumentsReachEveryConstruct)
{
    bool errors[6] = {};
    bool kinds[7] = {};
    bool succeeded = false;
    for (uint32_t seed = 0; seed < std::size(kXMLGeneratedDigests); ++seed)
    {
        XMLDoc doc;
        const std::string text = GenerateXMLDocument(seed);
        if (doc.Parse(text.c_str(), nullptr))
        {
            succeeded = true;
            const std::string tree = Describe(&doc);
            kinds[XMLNode::kProcessingInstruction] |= tree.find('?') != std::string::npos;
            kinds[XMLNode::kComment] |= tree.find("!--") != std::string::npos;
            kinds[XMLNode::kCDATA] |= tree.find("![") != std::string::npos;
            kinds[XMLNode::kDocType] |= tree.find("!D") != std::string::npos;
        }
        const int32_t code = doc.parseInfo.errorCode;
        if (code >= 0 && code < 6)
            errors[code] = true;
    }
    EXPECT_TRUE(succeeded);
    for (uint32_t kind : {XMLNode::kProcessingInstruction, XMLNode::kComment, XMLNode::kCDATA, XMLNode::kDocType})
        EXPECT_TRUE(kinds[kind]) << "node type " << kind;
    for (int32_t code : {ParseInfo::kNotClosed, ParseInfo::kMismatchedClose})
        EXPECT_TRUE(errors[code]) << "error " << code;
}

// The reader builds a document's tree in its arena, cutting a start tag's node with its
// name and an attribute with its name and value in one step; read without a document it
// takes every node and text from the allocator, one by one. Both must give the same tree,
// also across many arena blocks, for texts too long for a block's piece and under each
// setting that changes values.
TEST(XMLParserPreviousTrees, ArenaTreeMatchesTreeReadWithoutDocument)
{
    std::string text = "<root a=\"1\">";
    const std::string longText(9000, 'v');
    for (uint32_t i = 0; i < 3000; ++i)
    {
        const std::string n = std::to_string(i);
        text += "\n  <item" + n + " id=\"" + n + "\" title='T &amp; " + n + "' blank=\" \t\" empty=\"\" raw=x" + n +
                (i % 500 == 7 ? " long=\"" + longText + "\"" : "") + ">";
        text += i % 3 ? "text &lt;" + n + "&gt; \\< end" : "  ";
        text += "<child" + n + "/><!-- c" + n + " --></item" + n + " >";
    }
    text += "<" + std::string(9000, 'n') + " k=\"v\"/></root>";
    for (uint8_t flags : {0, 1, 2})
    {
        SCOPED_TRACE(static_cast<int>(flags));
        XMLDoc doc;
        doc.parseInfo.trimValues = (flags & 1) != 0;
        doc.parseInfo.resolveEntities = (flags & 2) == 0;
        ASSERT_NE(doc.Parse(text.c_str(), nullptr), nullptr);
        ASSERT_NE(doc.RootElement(), nullptr);

        ParseInfo info;
        info.trimValues = doc.parseInfo.trimValues;
        info.resolveEntities = doc.parseInfo.resolveEntities;
        XMLNode node;
        ASSERT_NE(node.Load(text.c_str(), nullptr, &info), nullptr);
        EXPECT_EQ(doc.RootElement()->GetChildCount(), 3001u);
        EXPECT_TRUE(Describe(doc.RootElement()) == Describe(&node));
    }
}
