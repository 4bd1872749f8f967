#include "EngineCore/HighLevel/XML/XMLArena.h"

#include <new>

namespace Quarrion::EngineCore
{

static_assert(sizeof(ArenaBlock*) + 8 <= XMLArena::kMaxPieceSize, "a block has room for its record");

bool XMLArena::NextBlock()
{
    Seal();
    ArenaBlock* block = ArenaBlock::Create(kBlockCapacity, kMemoryCategoryDefault);
    if (!block)
        return false;
    // The record is the block's first piece, tagged like a text so that the empty text
    // in it finds its block the way every other text does. Its own count is the arena's
    // hold on the block.
    char* piece = static_cast<char*>(block->Take(kTagSize + sizeof(BlockRecord), kPieceAlignment));
    std::memcpy(piece, &block, kTagSize);
    BlockRecord* record = ::new (piece + kTagSize) BlockRecord;
    record->pNext = pNewest;
    pNewest = block;
    pBlock = block;
    return true;
}

void XMLArena::Seal()
{
    if (pBlock)
        pBlock->Seal();
    pBlock = nullptr;
}

void XMLArena::RecordBlocks()
{
    for (ArenaBlock* block = pNewest; block; block = RecordOf(block)->pNext)
    {
        BlockRecord* record = RecordOf(block);
        if (record->iRecordedLive != kNotRecorded)
            break; // this one and the older ones were recorded by an earlier call
        record->iRecordedLive = block->GetLiveCount();
    }
}

bool XMLArena::IsUntouched() const
{
    if (bRefused || pBlock)
        return false;
    for (const ArenaBlock* block = pNewest; block; block = RecordOf(block)->pNext)
    {
        const BlockRecord* record = RecordOf(block);
        if (record->iEdited.load(std::memory_order_relaxed) || record->iRecordedLive != block->GetLiveCount())
            return false;
    }
    return true;
}

void XMLArena::ReleaseBlocks()
{
    Seal();
    for (ArenaBlock* block = pNewest; block;)
    {
        ArenaBlock* next = RecordOf(block)->pNext;
        block->Release(1);
        block = next;
    }
    pNewest = nullptr;
    bRefused = false;
    aNodesWithOwnRuns.RemoveAll(true);
}

void XMLArena::DiscardBlocks()
{
    Seal();
    for (ArenaBlock* block = pNewest; block;)
    {
        ArenaBlock* next = RecordOf(block)->pNext;
        block->Discard();
        block = next;
    }
    pNewest = nullptr;
    bRefused = false;
    aNodesWithOwnRuns.RemoveAll(true);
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
    {
        bRefused = true;
        return nullptr;
    }
    void* piece = pBlock->Take(size, kPieceAlignment);
    *block = pBlock;
    return piece;
}

} // namespace Quarrion::EngineCore
