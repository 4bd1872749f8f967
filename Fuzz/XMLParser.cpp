// Feeds arbitrary text to the XML reader, as a network reply, a saved game or a pack
// file would: the first byte picks the parse settings, the rest is the text up to its
// first NUL. A document that parses is dumped and the dump parsed again; two more
// setting bits edit the first tree before that (its first element gets a value, an
// attribute), so that what the reader built is replaced or added to before the document
// goes.
// Every run must end without a crash, stay within the nesting limit, and give back every
// allocation and every String buffer.
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Quarrion::EngineCore;

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The deepest element chain under node.
uint32_t Depth(const XMLNode* node)
{
    uint32_t deepest = 0;
    for (const XMLNode* child : node->GetChilds())
    {
        uint32_t depth = Depth(child);
        if (depth > deepest)
            deepest = depth;
    }
    return deepest + (node->GetType() == XMLNode::kElement ? 1 : 0);
}

void ParseAndDump(const char* text, uint8_t flags)
{
    XMLDoc doc;
    doc.parseInfo.trimValues = (flags & 1) != 0;
    doc.parseInfo.resolveEntities = (flags & 2) == 0;
    doc.parseInfo.ignoreMismatchedClose = (flags & 4) != 0;
    doc.parseInfo.escapeChar = (flags & 8) ? '\0' : '\\';
    const char* end = doc.Parse(text, nullptr);
    Check(Depth(&doc) <= XMLDoc::kMaxDepth);
    if (!end)
    {
        Check(!doc.parseInfo.hasError || doc.parseInfo.errorCode != ParseInfo::kNoError);
        return;
    }
    if (XMLNode* root = doc.RootElement())
    {
        if (flags & 32)
            root->value = "edited";
        if (flags & 64)
            root->AppendAttr("k", "");
    }
    DisplayOptions options;
    options.newLines = (flags & 16) == 0;
    String dump = doc.GetXML(&options);
    Check(options.indent == 0);
    XMLDoc again;
    again.Parse(dump.GetBuffer(), nullptr);
}
}

// The String buffers taken from the shared pools (the pools' slots are not allocator
// blocks of their own).
static uint32_t StringBuffersInUse()
{
    const StringManager& strings = StringManager::GetInstance();
    return strings.GetPooledBuffersInUse();
}

// The shared string pools are made on first use and kept for the whole process: make
// them before any run so that they never count as a run's leftovers.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StringManager& manager = StringManager::GetInstance();
    for (uint32_t size : {StringManager::kSmallSize, StringManager::kMediumSize, StringManager::kLargeSize})
    {
        char* buffer = manager.GetBuffer(size);
        manager.ReleaseBuffer(size, buffer);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    uint32_t blocks = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    uint32_t strings = StringBuffersInUse();
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    ParseAndDump(text.c_str(), data[0]);
    Check(Memory::GetAllocCount() == blocks && Memory::GetAllocSize() == bytes);
    Check(StringBuffersInUse() == strings);
    return 0;
}
