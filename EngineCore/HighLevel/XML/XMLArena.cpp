#include "EngineCore/HighLevel/XML/XMLArena.h"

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

void* XMLArena::TakeFromNextBlock(uint32_t size, ArenaBlock** block)
{
    if (size > kMaxPieceSize || !NextBlock())
        return nullptr;
    void* piece = pBlock->Take(size, kPieceAlignment);
    *block = pBlock;
    return piece;
}

} // namespace Quarrion::EngineCore
