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
    // The arena takes the whole room as the block's one piece and counts what it cuts
    // from it (Seal hands the count over).
    pCursor = static_cast<char*>(block->Take(kBlockCapacity, kPieceAlignment));
    pLimit = pCursor + kBlockCapacity;
    pBlock = block;
    // The record is the first piece, tagged like a text so that the empty text in it
    // finds its block the way every other text does. Its own count is the arena's hold
    // on the block.
    char* piece = pCursor;
    pCursor += (kTagSize + sizeof(BlockRecord) + kPieceAlignment - 1) & ~(kPieceAlignment - 1);
    iTaken = 1;
    std::memcpy(piece, &block, kTagSize);
    BlockRecord* record = ::new (piece + kTagSize) BlockRecord;
    record->pNext = pNewest;
    pNewest = block;
    return true;
}

void XMLArena::Seal()
{
    if (pBlock)
    {
        // The block counted its room as one piece; the arena hands over the pieces it cut
        // (never fewer than the record).
        pBlock->CountShared(iTaken - 1);
        pBlock->Seal();
    }
    pBlock = nullptr;
    pCursor = pLimit = nullptr;
    iTaken = 0;
}

void XMLArena::SetTextElsewhere(String* out, const char* text, uint32_t length)
{
    char* buffer = TakeText(length);
    if (!buffer)
    {
        Drop(out);
        out->AddData(length, text);
        return;
    }
    CopyText(buffer, text, length);
    AdoptText(out, buffer, length);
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
    return Take(size, block);
}

} // namespace Quarrion::EngineCore
