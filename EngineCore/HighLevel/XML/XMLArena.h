#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

class XMLNode;

// Where the reader takes the nodes, attributes and texts of one parse: pieces of shared
// blocks rather than one allocator block each. A block lives until its last piece is
// destroyed and the arena has let it go, so every node stays detachable and destroyable
// on its own, also after the document is gone. Pieces too large for a block, and any
// piece when the allocator refuses a new block, are left to the caller's usual
// allocation (the calls give null, and the arena remembers it).
//
// The arena keeps every block it made until ReleaseBlocks, DiscardBlocks or its
// destruction. Each block starts with a record: an empty text that the empty texts and
// lists of its pieces share (each holder counted as a piece, so that giving it back or
// replacing it shows in the block's count like any other piece), the link to the
// arena's other blocks, the live count recorded when a parse ended and an edited mark.
// An owner whose tree holds only pieces of its arena can then tell, from the blocks
// alone, that nothing was given back, replaced or taken out since (IsUntouched), and
// free the blocks without visiting the pieces (DiscardBlocks).
class XMLArena
{
public:
    // Room for pieces in each block.
    static constexpr uint32_t kBlockCapacity = 64 * 1024 - 64;
    // Pieces above this go to the allocator: a large text would waste most of a block.
    static constexpr uint32_t kMaxPieceSize = kBlockCapacity / 8;

    XMLArena() = default;
    ~XMLArena() { ReleaseBlocks(); }
    XMLArena(const XMLArena&) = delete;
    XMLArena& operator=(const XMLArena&) = delete;

    // Alignment of every piece: enough for the tree's objects (pointers and 32-bit
    // fields), and tighter than a block's default so that short texts waste less.
    static constexpr uint32_t kPieceAlignment = 8;

    // size bytes aligned to kPieceAlignment, and the block they belong to (to give them
    // back with ArenaBlock::Release); null when the piece is too large or no block can be
    // had.
    [[gnu::always_inline]] void* Take(uint32_t size, ArenaBlock** block)
    {
        // The arena holds the current block's whole room as one piece and cuts it itself,
        // counting the pieces until the block is sealed.
        const uint32_t rounded = (size + kPieceAlignment - 1) & ~(kPieceAlignment - 1);
        if (rounded < size || rounded > static_cast<uint32_t>(pLimit - pCursor))
            return TakeFromNextBlock(size, block);
        char* piece = pCursor;
        pCursor += rounded;
        ++iTaken;
        *block = pBlock;
        // Pieces are handed out in address order and written at once: asking for the
        // memory a little ahead hides most of the wait for it (a hint, never a fault).
        __builtin_prefetch(static_cast<char*>(piece) + kPrefetchDistance, 1);
        return piece;
    }
    // size bytes (8-aligned) with the address of their block stored right in front of
    // them (see BlockOfTagged), for pieces that find their way back on their own: texts
    // and lists. Null when the piece is too large or no block can be had.
    [[gnu::always_inline]] void* TakeTagged(uint32_t size)
    {
        ArenaBlock* block;
        char* piece = static_cast<char*>(Take(size + kTagSize, &block));
        if (!piece)
            return nullptr;
        std::memcpy(piece, &block, kTagSize);
        return piece + kTagSize;
    }
    // TakeTagged for the run of a list. A run too large for a piece is not a refusal:
    // the reader notes the node whose list goes to the allocator (NoteOwnRun).
    void* TakeRun(uint32_t size)
    {
        return size <= kMaxPieceSize - kTagSize ? TakeTagged(size) : nullptr;
    }
    // Notes a node from the reader whose attribute or child list has moved to a run of the
    // allocator, for the owner that frees the blocks whole: it frees that run first.
    // A node destroyed later leaves its lists without a run, so a note never frees twice.
    void NoteOwnRun(XMLNode* node) { aNodesWithOwnRuns.Add(node); }
    const Array<XMLNode*>& GetNodesWithOwnRuns() const { return aNodesWithOwnRuns; }

    // The block of a piece from TakeTagged.
    static ArenaBlock* BlockOfTagged(const void* piece)
    {
        ArenaBlock* block;
        std::memcpy(&block, static_cast<const char*>(piece) - kTagSize, kTagSize);
        return block;
    }
    // Makes *out the length bytes at text, in a piece of the arena when one can be had,
    // else in a StringManager buffer. A length of 0, or a text that starts with NUL, leaves
    // *out empty (as String::AddData does; an empty text stays as it is).
    [[gnu::always_inline]] void SetText(String* out, const char* text, uint32_t length)
    {
        if (length == 0 || !*text)
        {
            Clear(out);
            return;
        }
        // The usual case, a short text and room in the current block, is cut right here;
        // the arena's fields are read once, as the copy below may write anywhere for the
        // compiler.
        char* const cursor = pCursor;
        ArenaBlock* const block = pBlock;
        const uint32_t size = TextPieceSize(length);
        if (length >= kMaxPieceSize || size > static_cast<uint32_t>(pLimit - cursor))
        {
            SetTextElsewhere(out, text, length);
            return;
        }
        pCursor = cursor + size;
        ++iTaken;
        // The String's old buffer, mostly the shared empty text of a new node's block.
        Drop(out);
        // The String takes the piece before the copy fills it: nothing written through
        // the copy can then make the compiler read the String's fields again. Known to be
        // neither empty nor to start with NUL: no need to read the copy back.
        out->AdoptArenaText(cursor + kTagSize, length + 1);
        CutText(cursor, block, text, length);
    }
    // Makes *out the text that write puts into a piece of the arena of room bytes and a
    // NUL: write(buffer) writes at most room bytes and returns how many it wrote. As
    // with SetText, a text of no length or one that starts with NUL leaves *out empty.
    // False, with nothing taken or written, when no piece of the current block can be
    // had for room (the caller then writes the text elsewhere).
    template <typename Write>
    [[gnu::always_inline]] bool SetWrittenText(String* out, uint32_t room, Write write)
    {
        char* const cursor = pCursor;
        ArenaBlock* const block = pBlock;
        const uint32_t size = TextPieceSize(room);
        if (room >= kMaxPieceSize || size > static_cast<uint32_t>(pLimit - cursor))
            return false;
        pCursor = cursor + size;
        ++iTaken;
        Drop(out);
        std::memcpy(cursor, &block, kTagSize);
        char* const buffer = cursor + kTagSize;
        const uint32_t length = write(buffer);
        if (length == 0 || !*buffer)
        {
            GiveBack(block);
            return true;
        }
        buffer[length] = '\0';
        out->AdoptArenaText(buffer, length + 1);
        return true;
    }
    // An object of size bytes and, right behind it in the same block, one or two texts
    // cut as SetText cuts them: the length bytes at text copied and terminated, each in a
    // tagged piece of its own (*buffer receives its start). Every piece counts on its own
    // and goes back like any other; a secondLength of 0 cuts no second text. Null, with
    // nothing taken, when a length is 0 or they do not all fit the current block: the
    // caller then takes them one by one.
    [[gnu::always_inline]] void* TakeWithTexts(uint32_t size, ArenaBlock** block, const char* text, uint32_t length,
                                               char** buffer, const char* secondText = nullptr,
                                               uint32_t secondLength = 0, char** secondBuffer = nullptr)
    {
        if (length == 0 || length >= kMaxPieceSize || secondLength >= kMaxPieceSize)
            return nullptr;
        const uint32_t objectSize = (size + kPieceAlignment - 1) & ~(kPieceAlignment - 1);
        const uint32_t textSize = TextPieceSize(length);
        const uint32_t secondSize = secondLength ? TextPieceSize(secondLength) : 0;
        char* const cursor = pCursor;
        if (uint64_t(objectSize) + textSize + secondSize > static_cast<uint64_t>(pLimit - cursor))
            return nullptr;
        pCursor = cursor + objectSize + textSize + secondSize;
        iTaken += secondLength ? 3 : 2;
        *block = pBlock;
        __builtin_prefetch(cursor + kPrefetchDistance, 1);
        *buffer = CutText(cursor + objectSize, pBlock, text, length);
        if (secondLength)
            *secondBuffer = CutText(cursor + objectSize + textSize, pBlock, secondText, secondLength);
        return cursor;
    }
    // Room for a text of up to length bytes and its NUL, for AdoptText; null when the
    // text is too large for a piece or no block can be had.
    char* TakeText(uint32_t length)
    {
        // The String finds the block in front of its buffer, as TakeArenaText lays it out.
        if (length < kMaxPieceSize)
            return static_cast<char*>(TakeTagged(length + 1));
        bRefused = true;
        return nullptr;
    }
    // Makes *out the length bytes written to buffer, from TakeText. As with SetText, a
    // length of 0 or a text that starts with NUL leaves *out empty (the piece goes back).
    void AdoptText(String* out, char* buffer, uint32_t length)
    {
        if (length == 0 || !*buffer)
        {
            GiveBack(BlockOfTagged(buffer));
            Clear(out);
            return;
        }
        Drop(out);
        buffer[length] = '\0';
        out->AdoptArenaText(buffer, length + 1);
    }
    // Empties *out unless it is empty already (a shared empty text stays).
    [[gnu::always_inline]] void Clear(String* out)
    {
        if (!out->IsEmpty())
            Drop(out);
    }
    // Empties *out, giving its buffer back: a piece of the current block without an
    // atomic operation.
    [[gnu::always_inline]] void Drop(String* out)
    {
        if (const char* piece = out->GetArenaText())
        {
            GiveBack(BlockOfTagged(piece));
            out->ForgetArenaText();
        }
        else
            out->Empty();
    }
    // Gives back one piece of block, one of this arena's.
    [[gnu::always_inline]] void GiveBack(ArenaBlock* block)
    {
        if (block == pBlock)
            --iTaken;
        else
            block->Release(1);
    }
    // Gives up the current block: no further piece is cut from it.
    void Seal();

    // The empty text of block, one of an arena's, for texts and lists that hold nothing:
    // a String adopts it with size 1, a list as a run of no slot. Each holder is counted
    // as a piece of the current block with CountShared, so the block must be the current
    // one (a node's own block, right after it was cut).
    static char* GetEmptyTextOf(const ArenaBlock* block) { return RecordOf(block)->emptyText; }
    void CountShared(uint32_t count) { iTaken += count; }

    // Notes the live count of every block made since the last call, after Seal: the
    // state IsUntouched compares with.
    void RecordBlocks();
    // True when no piece was ever left to the allocator and every block still counts
    // what was recorded, with no edit marked in it.
    bool IsUntouched() const;
    // Marks block, one of an arena's, as holding a piece whose content was edited.
    static void MarkEdited(ArenaBlock* block) { RecordOf(block)->iEdited.store(1, std::memory_order_relaxed); }
    // Lets go of every block: each now lives as long as its pieces. The arena starts
    // afresh.
    void ReleaseBlocks();
    // Frees every block now, pieces and all: only for an owner that knows every piece
    // still counted is its own and unreachable from anywhere else. The arena starts
    // afresh.
    void DiscardBlocks();

private:
    static constexpr uint32_t kTagSize = sizeof(ArenaBlock*);
    static constexpr uint32_t kPrefetchDistance = 256;
    static constexpr uint32_t kNotRecorded = 0xFFFFFFFF;

    // The first piece of every block, right after its tag.
    struct BlockRecord
    {
        // Zero bytes: the shared empty text (and the empty run of no slot).
        char emptyText[8] = {};
        // The block the arena made before this one.
        ArenaBlock* pNext = nullptr;
        // The live count when the parse that filled the block ended.
        uint32_t iRecordedLive = kNotRecorded;
        // Set by MarkEdited, possibly from a thread that holds a detached piece.
        std::atomic<uint32_t> iEdited{0};
    };
    static BlockRecord* RecordOf(const ArenaBlock* block)
    {
        return reinterpret_cast<BlockRecord*>(static_cast<char*>(const_cast<void*>(block->GetRoomBegin())) + kTagSize);
    }

    // The room of a tagged text piece of length bytes and its NUL.
    static constexpr uint32_t TextPieceSize(uint32_t length)
    {
        return (kTagSize + length + 1 + kPieceAlignment - 1) & ~(kPieceAlignment - 1);
    }
    // Writes a tagged text piece at piece, of block: the tag, then the length bytes at
    // text and a NUL. Returns the text's buffer.
    [[gnu::always_inline]] static char* CutText(char* piece, ArenaBlock* block, const char* text, uint32_t length)
    {
        std::memcpy(piece, &block, kTagSize);
        char* buffer = piece + kTagSize;
        CopyText(buffer, text, length);
        buffer[length] = '\0';
        return buffer;
    }

    // Copies length bytes. Most texts of a document are short: they go in a few word
    // moves, without the set-up cost of a library or string-instruction copy.
    [[gnu::always_inline]] static void CopyText(char* to, const char* from, uint32_t length)
    {
        if (length > 64)
        {
            std::memcpy(to, from, length);
            return;
        }
        if (length >= 8)
        {
            uint64_t word;
            for (uint32_t i = 0; i + 8 < length; i += 8)
            {
                std::memcpy(&word, from + i, 8);
                std::memcpy(to + i, &word, 8);
            }
            std::memcpy(&word, from + length - 8, 8);
            std::memcpy(to + length - 8, &word, 8);
            return;
        }
        if (length >= 4)
        {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + length - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + length - 4, &tail, 4);
            return;
        }
        for (uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    }

    bool NextBlock();
    // SetText for a text that does not fit the current block: in the next block, or in a
    // StringManager buffer.
    void SetTextElsewhere(String* out, const char* text, uint32_t length);
    void* TakeFromNextBlock(uint32_t size, ArenaBlock** block);

    ArenaBlock* pBlock = nullptr;
    // The current block's room not cut yet, and the pieces cut from it (its record
    // included) less those given back.
    char* pCursor = nullptr;
    char* pLimit = nullptr;
    uint32_t iTaken = 0;
    // The newest block made; the others follow through their records.
    ArenaBlock* pNewest = nullptr;
    // A piece was asked for and left to the allocator.
    bool bRefused = false;
    Array<XMLNode*> aNodesWithOwnRuns;
};

// Pieces given back to their blocks in runs: consecutive pieces of one block cost one
// atomic operation together. A piece counted here is not yet given back, so its block
// stays alive until Flush (called by the destructor at the latest).
class XMLArenaRelease
{
public:
    XMLArenaRelease() = default;
    ~XMLArenaRelease()
    {
        if (pBlock)
            Flush();
    }
    XMLArenaRelease(const XMLArenaRelease&) = delete;
    XMLArenaRelease& operator=(const XMLArenaRelease&) = delete;

    // Counts one piece of block (null: nothing).
    void Add(ArenaBlock* block)
    {
        if (!block)
            return;
        if (block != pBlock)
        {
            Flush();
            pBlock = block;
        }
        ++iCount;
    }
    void Flush();

private:
    ArenaBlock* pBlock = nullptr;
    uint32_t iCount = 0;
};

} // namespace Quarrion::EngineCore
