#include "EngineCore/HighLevel/XML/XMLArena.h"

#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Quarrion::EngineCore
{

bool XMLArena::NextBlock()
{
    Seal();
    pBlock = ArenaBlock::Create(kBlockCapacity, kMemoryCategoryDefault);
    return pBlock != nullptr;
}

void XMLArena::Seal()
{
    if (pBlock)
        pBlock->Seal();
    pBlock = nullptr;
}

void XMLArenaRelease::Flush()
{
    if (pBlock)
        pBlock->Release(iCount);
    pBlock = nullptr;
    iCount = 0;
}

void* XMLArena::Take(uint32_t size, ArenaBlock** block)
{
    if (size > kMaxPieceSize)
        return nullptr;
    void* piece = pBlock ? pBlock->Take(size) : nullptr;
    if (!piece)
    {
        if (!NextBlock())
            return nullptr;
        piece = pBlock->Take(size);
    }
    *block = pBlock;
    return piece;
}

void XMLArena::SetText(String* out, const char* text, uint32_t length)
{
    out->Empty();
    if (length == 0 || !*text)
        return;
    char* buffer = nullptr;
    if (length < kMaxPieceSize)
    {
        buffer = pBlock ? String::TakeArenaText(pBlock, length + 1) : nullptr;
        if (!buffer && NextBlock())
            buffer = String::TakeArenaText(pBlock, length + 1);
    }
    if (!buffer)
    {
        out->AddData(length, text);
        return;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    out->AdoptArenaText(buffer, length + 1);
}

} // namespace Quarrion::EngineCore
