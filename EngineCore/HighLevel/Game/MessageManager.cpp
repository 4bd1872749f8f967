/*
 * Delivers messages to AI instances as packed byte records. Arguments are pushed into a shared
 * buffer first; sending or posting then frames them with a target and model name and empties that
 * buffer. Sent records enter the message queue, while posted ones wait in a second queue sorted by
 * remaining delay until an update moves the expired ones over. Buffers of ready-made records are
 * checked record by record before joining the message queue. A flush walks that queue, offers each
 * record to an optional callback, and otherwise finds the receiver and calls its handler or state
 * or sets its variable.
 */
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kSizeFieldSize = sizeof(uint16_t);
constexpr uint32_t kDelaySize = sizeof(float);
constexpr uint32_t kObjectReferenceSize = MessageManager::kObjectReferenceSize;
// Bytes after the size field besides the target, the model name and the arguments:
// type, model name length, argument count.
constexpr uint32_t kRecordFixedSize = 1 + sizeof(uint32_t) + 1;
constexpr uint32_t kInitialMessageQueueSize = 512;
constexpr uint32_t kInitialPendingQueueSize = 256;
constexpr uint32_t kInitialArgumentBufferSize = 128;
constexpr uint32_t kNoScene = 0xFFFFFFFF;

// Types 0 to 15 address an object, and types with bit 0x10 a user; whatever is neither is handled
// as addressed to a scene. These tests only sort by range, so records are passed through
// IsKnownType before they enter a queue.
bool IsObjectType(uint8_t type)
{
    return type <= 15;
}
bool IsUserType(uint8_t type)
{
    return (type & 0x10) != 0;
}
bool IsKnownType(uint8_t type)
{
    switch (type)
    {
    case MessageManager::kAIMessageTypeObjectEvent:
    case MessageManager::kAIMessageTypeObjectState:
    case MessageManager::kAIMessageTypeObjectVariable:
    case MessageManager::kAIMessageTypeUserEvent:
    case MessageManager::kAIMessageTypeUserState:
    case MessageManager::kAIMessageTypeUserVariable:
    case MessageManager::kAIMessageTypeSceneEvent:
        return true;
    default:
        return false;
    }
}
bool IsEventType(uint8_t type)
{
    return type == MessageManager::kAIMessageTypeObjectEvent || type == MessageManager::kAIMessageTypeUserEvent ||
           type == MessageManager::kAIMessageTypeSceneEvent;
}
bool IsVariableType(uint8_t type)
{
    return type == MessageManager::kAIMessageTypeObjectVariable || type == MessageManager::kAIMessageTypeUserVariable;
}
// An object target is a scene ID and an object ID, 8 bytes; a user or scene target is a single ID,
// 4 bytes.
uint32_t TargetSize(uint8_t type)
{
    return IsObjectType(type) ? 2 * sizeof(uint32_t) : sizeof(uint32_t);
}

// Payload bytes of the fixed-size tags; texts (tag 9) carry their own length.
constexpr uint8_t kArgumentPayloadSizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 0, kObjectReferenceSize};
constexpr uint8_t kLastArgumentTag = MessageManager::kArgumentObject;

// A text as records carry it: its length counts the NUL, which ends it, and there is
// no other NUL in it, so it reads the same as a C text.
bool IsWellFormedText(const uint8_t* bytes, uint32_t length)
{
    // The length is tested first because length - 1 would wrap at 0. The text "Go" passes with
    // length 3; with length 4 and a second NUL it fails, as memchr finds the earlier one.
    return length >= 1 && bytes[length - 1] == 0 && std::memchr(bytes, 0, length - 1) == nullptr;
}

// Reads records that are not ours yet (a const buffer handed in from outside): every
// read checks the bytes it has, as the queue's own reads do.
class RecordChecker
{
public:
    // The bytes are not copied, so they must stay in place while the checker is used. iOffset
    // never passes iSize, which keeps the unsigned subtractions below from wrapping.
    RecordChecker(const uint8_t* data, uint32_t size)
        : pData(data)
        , iSize(size)
    {
    }

    // Checks the record at the offset; on success moves past it.
    bool CheckRecord(const char*& problem)
    {
        uint16_t size;
        if (!Read(size, iSize))
            return Problem(problem, "truncated size field");
        // Once the size fits, the record's end lies inside the buffer and all later reads are held
        // to that end, so a wrong length cannot reach into the next record. A size of 0 passes
        // here and fails at the type byte.
        if (size > iSize - iOffset)
            return Problem(problem, "record runs past the end of the buffer");
        uint32_t end = iOffset + size;
        uint8_t type;
        if (!Read(type, end) || !IsKnownType(type))
            return Problem(problem, "unknown message type");
        if (!Skip(TargetSize(type), end))
            return Problem(problem, "truncated target");
        uint32_t nameLength;
        if (!ReadText(end, nameLength))
            return Problem(problem, "bad AI model name");
        uint8_t count;
        // The name counts as the first argument, so 0 is refused, and a variable setting needs its
        // value as a second one.
        if (!Read(count, end) || count == 0 || (IsVariableType(type) && count < 2))
            return Problem(problem, "bad argument count");
        uint8_t tag;
        if (!Read(tag, end) || tag != MessageManager::kArgumentString || !ReadText(end, nameLength) ||
            nameLength - 1 > MessageManager::kMaxNameLength)
            return Problem(problem, "bad handler, state or variable name");
        // Starts at 1 because the name was argument 0. The tag is range-checked before it indexes
        // kArgumentPayloadSizes.
        for (uint32_t i = 1; i < count; ++i)
        {
            if (!Read(tag, end) || tag > kLastArgumentTag)
                return Problem(problem, "unknown argument tag");
            uint32_t length;
            if (tag == MessageManager::kArgumentString ? !ReadText(end, length)
                                                       : !Skip(kArgumentPayloadSizes[tag], end))
                return Problem(problem, "truncated or malformed argument");
        }
        // Leftover bytes make the record bad too: with a count of 2 and three encoded arguments,
        // the third one is caught here.
        if (iOffset != end)
            return Problem(problem, "size field does not match the content");
        return true;
    }

    uint32_t GetOffset() const { return iOffset; }
    bool IsAtEnd() const { return iOffset >= iSize; }

    // After a bad record that began at start: moves to the next record, which its size
    // field names when that field and the record fit in the buffer; otherwise nothing
    // after start can be framed and the checker moves to the end.
    void SkipRecord(uint32_t start)
    {
        iOffset = start;
        uint16_t size;
        // Each call makes progress, which lets the loop in SendAIMessageBuffer end: even a size
        // field of 0 moves the offset 2 bytes on, and a single remaining byte sends it to the end.
        if (Read(size, iSize) && size <= iSize - iOffset)
            iOffset += size;
        else
            iOffset = iSize;
    }

private:
    template <typename T>
    bool Read(T& value, uint32_t end)
    {
        if (sizeof(T) > end - iOffset)
            return false;
        std::memcpy(&value, pData + iOffset, sizeof(T));
        iOffset += sizeof(T);
        return true;
    }
    bool Skip(uint32_t n, uint32_t end)
    {
        if (n > end - iOffset)
            return false;
        iOffset += n;
        return true;
    }
    bool ReadText(uint32_t end, uint32_t& length)
    {
        // The length is compared with the bytes left rather than added to iOffset, since a length
        // such as 0xFFFFFFFF would wrap the sum to a small number. Only a length that fits is
        // handed on to IsWellFormedText.
        if (!Read(length, end) || length > end - iOffset || !IsWellFormedText(pData + iOffset, length))
            return false;
        iOffset += length;
        return true;
    }
    static bool Problem(const char*& problem, const char* text)
    {
        problem = text;
        return false;
    }

    const uint8_t* pData;
    uint32_t iSize;
    uint32_t iOffset = 0;
};

// Grows a queue's storage geometrically so that bursts of small records do not
// reallocate at every append; Buffer itself grows by half its capacity, this by doubling.
bool MakeRoom(CommandBuffer& queue, uint32_t extra)
{
    // Summed in 64 bits so it cannot wrap. With a capacity of 512, a need of 530 bytes reserves
    // 1024, while a need of 2000 reserves exactly 2000.
    uint64_t needed = uint64_t(queue.GetDataSize()) + extra;
    uint32_t capacity = queue.GetBuffer().GetCapacity();
    if (needed <= capacity)
        return true;
    uint64_t grown = uint64_t(capacity) * 2;
    if (grown < needed)
        grown = needed;
    // Near the limit doubling overshoots, so the exact need is tried instead. False therefore
    // means the need itself is above kMaxCapacity or Reserve failed.
    if (grown > Buffer::kMaxCapacity)
        grown = needed;
    return needed <= Buffer::kMaxCapacity && queue.Reserve(static_cast<uint32_t>(grown));
}

// Copied with memcpy because records have arbitrary lengths, so a delay can start at an unaligned
// offset.
float ReadDelay(const Buffer& buffer, uint32_t offset)
{
    float delay;
    std::memcpy(&delay, buffer.GetData() + offset, sizeof(delay));
    return delay;
}

// Script numbers are floats, so 32-bit integers beyond 2^24 can be rounded: 16777217 becomes
// 16777216. A failed read leaves the value as it was.
template <typename T>
void DecodeNumber(CommandBuffer& queue, AIVariable& value)
{
    T number;
    if (queue.Read(number))
        value.SetNumberValue(static_cast<float>(number));
}

// The first instance of the model (by script name) decides: it is the receiver when
// it is enabled, and later instances of the same model are not considered.
AIInstance* FindEnabledInstance(const AIController* controller, const String& model)
{
    if (!controller)
        return nullptr;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (instance->GetModel() && instance->GetModel()->GetLuaName().IsSameText(model))
            return instance->IsEnabled() ? instance : nullptr;
    }
    return nullptr;
}

// The size field does not count its own 2 bytes: a record at offset 0 with size 33 is followed by
// the next one at offset 35.
uint16_t ReadSizeField(const Buffer& buffer, uint32_t offset)
{
    uint16_t size;
    std::memcpy(&size, buffer.GetData() + offset, sizeof(size));
    return size;
}
} // namespace

// These are starting capacities only; MakeRoom enlarges the two queues later as records arrive.
MessageManager::MessageManager()
{
    oMessageQueue.Reserve(kInitialMessageQueueSize);
    oPendingMessageQueue.Reserve(kInitialPendingQueueSize);
    oArgumentBuffer.Reserve(kInitialArgumentBufferSize);
}

// The count travels as one byte in the record, hence the limit. An argument over it is dropped,
// while those pushed before stay.
bool MessageManager::CanPushArgument()
{
    if (iArgumentCount < kMaxArgumentCount)
        return true;
    Log::Warning(kLogCategoryScripting, "Too many message arguments (max 255)");
    return false;
}

// Tag and payload go in with one AddData call, and the count rises only when it succeeds, so count
// and bytes stay in step.
void MessageManager::PushMessageArgument(bool value)
{
    if (!CanPushArgument())
        return;
    uint8_t bytes[] = {kArgumentBoolean, static_cast<uint8_t>(value ? 1 : 0)};
    if (oArgumentBuffer.GetBuffer().AddData(sizeof(bytes), bytes))
        ++iArgumentCount;
}

void MessageManager::PushMessageArgument(float value)
{
    if (!CanPushArgument())
        return;
    uint8_t bytes[1 + sizeof(float)] = {kArgumentFloat};
    std::memcpy(bytes + 1, &value, sizeof(value));
    if (oArgumentBuffer.GetBuffer().AddData(sizeof(bytes), bytes))
        ++iArgumentCount;
}

// The object is stored as its scene ID and object ID, not as a pointer, so a queued record never
// points at a deleted object. Null is stored as two zeros, the same pair InvalidateRecord writes
// for an object that is gone.
void MessageManager::PushMessageArgument(const Object* object)
{
    if (!CanPushArgument())
        return;
    uint32_t identity[2] = {object ? object->GetSceneID() : 0, object ? object->GetID() : 0};
    uint8_t bytes[1 + kObjectReferenceSize] = {kArgumentObject};
    std::memcpy(bytes + 1, identity, sizeof(identity));
    if (oArgumentBuffer.GetBuffer().AddData(sizeof(bytes), bytes))
        ++iArgumentCount;
}

void MessageManager::PushMessageArgument(const char* text)
{
    if (!CanPushArgument())
        return;
    // Tag and text are two separate writes. If the second fails, the buffer is cut back to this
    // size; a tag left alone would shift the reading of every argument after it.
    uint32_t size = oArgumentBuffer.GetDataSize();
    if (oArgumentBuffer.Write<uint8_t>(kArgumentString) && oArgumentBuffer.Write_string(text))
        ++iArgumentCount;
    else
        oArgumentBuffer.GetBuffer().SetDataSize(size);
}

// Sending and posting call this on success and on refusal alike, so arguments of a refused message
// never end up in the next one.
void MessageManager::ConsumeArguments()
{
    oArgumentBuffer.Empty();
    iArgumentCount = 0;
}

// Checks the message and works out its size without touching a queue or the pushed arguments, so a
// refusal leaves only the arguments for the caller to consume. The target is cast according to the
// type, so the pointer must match it: Object for object types, GamePlayer for user types, Scene
// otherwise.
bool MessageManager::PrepareRecord(const void* target, const char* model, AIMessageType type, uint32_t& size,
                                   uint32_t (&targetWords)[2], uint32_t& targetSize)
{
    if (!model)
        model = "";
    if (!IsKnownType(type) || !target)
    {
        Log::WarningF(kLogCategoryScripting, "AI message to '%s' refused : invalid message type %u or no target", model,
                      static_cast<unsigned>(type));
        return false;
    }
    // The first argument names the handler, state or variable, and a variable setting
    // carries its value after it.
    const uint8_t* arguments = oArgumentBuffer.GetData();
    // Stays 0 when nothing was pushed or the first argument is not a text, so a single test below
    // refuses both. Otherwise it is the text's stored length, which includes the NUL.
    uint32_t nameSize = 0;
    if (iArgumentCount >= 1 && arguments[0] == kArgumentString)
        std::memcpy(&nameSize, arguments + 1, sizeof(nameSize));
    if (nameSize == 0 || (IsVariableType(type) && iArgumentCount < 2))
    {
        Log::WarningF(kLogCategoryScripting, "AI message to '%s' refused : its first argument must be the name", model);
        return false;
    }
    if (nameSize - 1 > kMaxNameLength)
    {
        Log::WarningF(kLogCategoryScripting, "AI message to '%s' refused : name longer than %u characters", model,
                      kMaxNameLength);
        return false;
    }
    targetSize = TargetSize(type);
    if (IsObjectType(type))
    {
        const Object* object = static_cast<const Object*>(target);
        targetWords[0] = object->GetSceneID();
        targetWords[1] = object->GetID();
    }
    else if (IsUserType(type))
        targetWords[0] = static_cast<const GamePlayer*>(target)->GetID();
    else
        targetWords[0] = static_cast<const Scene*>(target)->GetID();
    // For an object event to model "Door" with the name "onOpen" and a boolean: target 8, model 4
    // + 1, fixed part 6, arguments 12 + 2, which makes 33. The 2-byte size field comes on top in
    // the queue.
    uint64_t total = uint64_t(targetSize) + std::strlen(model) + 1 + kRecordFixedSize + oArgumentBuffer.GetDataSize();
    if (total > kMaxRecordSize)
    {
        Log::WarningF(kLogCategoryScripting,
                      "AI message to '%s' refused : record of %llu bytes is larger than %u bytes", model,
                      static_cast<unsigned long long>(total), kMaxRecordSize);
        return false;
    }
    size = static_cast<uint32_t>(total);
    return true;
}

// Writes without any bounds check: the buffer must already hold kSizeFieldSize + size bytes from
// the offset on, with size as PrepareRecord computed it for the same model and arguments. The
// order is size, type, target, model length, model, argument count, arguments, and the readers
// depend on it.
void MessageManager::WriteRecord(Buffer& buffer, uint32_t offset, uint32_t size, AIMessageType type,
                                 const uint32_t (&targetWords)[2], uint32_t targetSize, const char* model)
{
    uint8_t* out = buffer.GetData() + offset;
    uint16_t sizeField = static_cast<uint16_t>(size);
    uint32_t modelSize = static_cast<uint32_t>(std::strlen(model) + 1);
    std::memcpy(out, &sizeField, sizeof(sizeField));
    out += sizeof(sizeField);
    *out++ = type;
    std::memcpy(out, targetWords, targetSize);
    out += targetSize;
    std::memcpy(out, &modelSize, sizeof(modelSize));
    out += sizeof(modelSize);
    std::memcpy(out, model, modelSize);
    out += modelSize;
    *out++ = iArgumentCount;
    std::memcpy(out, oArgumentBuffer.GetData(), oArgumentBuffer.GetDataSize());
}

bool MessageManager::SendAIMessage(const void* target, const char* model, AIMessageType type)
{
    // No model name is the empty one, for the size and for the record alike.
    if (!model)
        model = "";
    uint32_t size;
    uint32_t targetWords[2] = {0, 0};
    uint32_t targetSize;
    bool queued = PrepareRecord(target, model, type, size, targetWords, targetSize) &&
                  MakeRoom(oMessageQueue, kSizeFieldSize + size);
    if (queued)
    {
        Buffer& queue = oMessageQueue.GetBuffer();
        uint32_t offset = queue.GetDataSize();
        // The data size is raised before writing because WriteRecord fills bytes that must already
        // belong to the queue. MakeRoom has reserved them.
        queue.SetDataSize(offset + kSizeFieldSize + size);
        WriteRecord(queue, offset, size, type, targetWords, targetSize, model);
    }
    ConsumeArguments();
    return queued;
}

// Puts the delay in front of an ordinary record and keeps the pending queue sorted by ascending
// delay, which UpdateAIPendingMessages relies on to stop early.
bool MessageManager::PostAIMessage(const void* target, const char* model, AIMessageType type, float delay)
{
    if (!model)
        model = "";
    if (std::isnan(delay))
    {
        // A NaN delay would never fall below 0 and would hold back every record
        // posted after it.
        Log::WarningF(kLogCategoryScripting, "AI message to '%s' refused : invalid delay", model ? model : "");
        ConsumeArguments();
        return false;
    }
    uint32_t size;
    uint32_t targetWords[2] = {0, 0};
    uint32_t targetSize;
    if (!PrepareRecord(target, model, type, size, targetWords, targetSize))
    {
        ConsumeArguments();
        return false;
    }
    // Behind every record whose delay is not greater: equal delays keep their order.
    Buffer& pending = oPendingMessageQueue.GetBuffer();
    uint32_t offset = 0;
    // Stored delays are the time still left, as each update lowers them, so they compare directly
    // with the new one. Posting 1 into 0.5, 1, 2 stops at the 2 and lands after the existing 1.
    while (offset < pending.GetDataSize() && !(ReadDelay(pending, offset) > delay))
        offset += kDelaySize + kSizeFieldSize + ReadSizeField(pending, offset + kDelaySize);
    uint32_t gap = kDelaySize + kSizeFieldSize + size;
    // The hole is opened only once there is room. If either step fails nothing is written, and the
    // records already posted keep their order.
    bool queued = MakeRoom(oPendingMessageQueue, gap) && pending.InsertHoleAt(gap, offset);
    if (queued)
    {
        std::memcpy(pending.GetData() + offset, &delay, sizeof(delay));
        WriteRecord(pending, offset + kDelaySize, size, type, targetWords, targetSize, model);
    }
    ConsumeArguments();
    return queued;
}

// Reports drops that were counted but not yet logged, and stays silent when there are none.
void MessageManager::LogDroppedRest(DropLog& drops, const char* source)
{
    if (const uint64_t rest = drops.TakeRest())
        Log::WarningF(kLogCategoryScripting, "Received AI messages dropped%s%s : %llu more (%llu in all)",
                      source ? " from " : "", source ? source : "", static_cast<unsigned long long>(rest),
                      static_cast<unsigned long long>(drops.GetTotal()));
}

// The type parameter is ignored because each record carries its own. Returns true only when every
// record was accepted, which includes an empty buffer; null records or a lack of room give false
// before anything is queued.
bool MessageManager::SendAIMessageBuffer(AIMessageType /*type*/, const CommandBuffer* records, DropLog* drops,
                                         const char* source)
{
    if (!records)
        return false;
    const uint8_t* data = records->GetData();
    uint32_t size = records->GetDataSize();
    // Room for every record at once: the good ones are then copied without growing.
    if (!MakeRoom(oMessageQueue, size))
        return false;
    Buffer& queue = oMessageQueue.GetBuffer();
    RecordChecker checker(data, size);
    bool all = true;
    while (!checker.IsAtEnd())
    {
        uint32_t offset = checker.GetOffset();
        const char* problem = nullptr;
        if (checker.CheckRecord(problem))
        {
            // Copied as it stands, size field included, since the layout is already that of the
            // queue. The accepted records are at most the whole buffer, so the room made above is
            // enough.
            queue.AddData(checker.GetOffset() - offset, data + offset);
            continue;
        }
        // One bad record costs only itself: the buffer may hold the messages of many
        // senders, and one sender's bad record must not silence the others. The log
        // tells the first in full and then counts.
        DropLog& log = drops ? *drops : oDroppedRecords;
        if (log.Add())
            Log::WarningF(kLogCategoryScripting,
                          "Received AI message dropped%s%s : %s (record at offset %u of %u bytes); more are counted",
                          source ? " from " : "", source ? source : "", problem, offset, size);
        all = false;
        checker.SkipRecord(offset);
    }
    DropLog& log = drops ? *drops : oDroppedRecords;
    uint64_t count = 0;
    // Asked after every buffer, even one without bad records, so a summary that has come due does
    // not wait for the next drop.
    if (log.TakeSummary(count))
        Log::WarningF(kLogCategoryScripting,
                      "Received AI messages dropped%s%s : %llu more in the last %g seconds (%llu in all)",
                      source ? " from " : "", source ? source : "", static_cast<unsigned long long>(count),
                      static_cast<double>(DropLog::kIntervalSeconds), static_cast<unsigned long long>(log.GetTotal()));
    return all;
}

// Lowers every delay first, then moves the expired records to the message queue, where
// FlushAIMessages delivers them. With 0.5 elapsed, delays of 0.25, 0.5 and 1 become -0.25, 0 and
// 0.5, and only the first moves, as a delay must fall below 0.
bool MessageManager::UpdateAIPendingMessages(float elapsedTime)
{
    Buffer& pending = oPendingMessageQueue.GetBuffer();
    uint32_t end = pending.GetDataSize();
    for (uint32_t offset = 0; offset < end;)
    {
        float delay = ReadDelay(pending, offset) - elapsedTime;
        std::memcpy(pending.GetData() + offset, &delay, sizeof(delay));
        offset += kDelaySize + kSizeFieldSize + ReadSizeField(pending, offset + kDelaySize);
    }
    uint32_t taken = 0;
    // Ascending order lets the loop stop at the first record not yet due. The delay is left
    // behind, so what is appended has the form of a sent record.
    while (taken < end && ReadDelay(pending, taken) < 0.0f)
    {
        uint32_t recordSize = kSizeFieldSize + ReadSizeField(pending, taken + kDelaySize);
        if (!MakeRoom(oMessageQueue, recordSize) ||
            !oMessageQueue.GetBuffer().AddData(recordSize, pending.GetData() + taken + kDelaySize))
            break; // out of memory: the rest stays posted for a later frame
        taken += kDelaySize + recordSize;
    }
    // Removes just the records that were moved. Any that could not be moved keep their negative
    // delays at the front and are tried first at the next update.
    pending.RemoveLeft(taken);
    return true;
}

// Delivers the records in queue order, including those handlers append on the way, up to a limit
// that keeps handlers messaging each other from holding the loop forever.
bool MessageManager::FlushAIMessages()
{
    CommandBuffer& queue = oMessageQueue;
    uint32_t startSize = queue.GetDataSize();
    uint32_t lateCount = 0;
    queue.SetCursor(0);
    // Offsets only: handlers may append to the queue, which can move its storage. The
    // walk goes on from the queue's cursor, which a handler that resets or flushes the
    // queue itself brings back to 0.
    while (!queue.IsAtEnd())
    {
        uint32_t recordStart = queue.GetCursor();
        // Records from startSize on were appended during this flush. The one exactly at startSize
        // is not counted, so with a limit of 3 it runs, the next two run with counts 1 and 2, and
        // the one after stops the flush: three late records in all.
        if (recordStart > startSize && ++lateCount >= kMaxLateMessagesPerFlush)
        {
            // Drops everything already handled, so the next flush starts with the first delayed
            // record.
            queue.GetBuffer().RemoveLeft(recordStart);
            queue.SetCursor(0);
            Log::Warning(kLogCategoryScripting,
                         "New messages limit per frame reached, delaying some messages to next frame");
            return true;
        }
        uint32_t recordEnd = recordStart + kSizeFieldSize + ReadSizeField(queue.GetBuffer(), recordStart);
        if (pAIMessageFlushCallback)
        {
            bool taken = pAIMessageFlushCallback(&queue, pAIMessageFlushCallbackUserData);
            // The callback may have moved the cursor while reading. A record it took is passed
            // over; one it declined is read again from its start by DeliverRecord.
            queue.SetCursor(taken ? recordEnd : recordStart);
            if (taken)
                continue;
        }
        DeliverRecord(recordEnd);
    }
    queue.Empty();
    return true;
}

// Expects the cursor at the record's size field. The cursor is set to recordEnd on every path, and
// before any script runs: setting it afterwards would undo the reset to 0 made by a handler that
// empties the queue.
void MessageManager::DeliverRecord(uint32_t recordEnd)
{
    CommandBuffer& queue = oMessageQueue;
    queue.Skip(kSizeFieldSize);
    uint8_t type = 0;
    queue.Read(type);
    AIInstance* receiver = FindReceiver(type);
    uint8_t count = 0;
    uint8_t tag = 0;
    const char* name = nullptr;
    uint32_t nameSize = 0;
    // FindReceiver has read past the target and model name, so the argument count comes next.
    // Without a receiver, or with a name too long for aNameBuffer, the record is skipped silently.
    if (!receiver || !queue.Read(count) || !queue.Read(tag) || !queue.Read_string(name, nameSize) ||
        nameSize > sizeof(aNameBuffer))
    {
        queue.SetCursor(recordEnd);
        return;
    }
    if (IsVariableType(type))
    {
        uint32_t index = 0;
        // GetModel cannot be null here, as FindEnabledInstance only returns instances that have a
        // model. A variable the model does not know is ignored.
        bool known = receiver->GetModel()->GetVariableIndex(String(name), index);
        DecodeArgument(aArgumentValues[0]);
        queue.SetCursor(recordEnd);
        AIVariable* variable = known ? receiver->GetVariableAt(index) : nullptr;
        if (variable)
            *variable = aArgumentValues[0];
        return;
    }
    // The name lies in the queue's storage, which moves when a handler sends a message and the
    // queue grows, so the call gets a copy.
    std::memcpy(aNameBuffer, name, nameSize);
    if (IsEventType(type))
    {
        // The count includes the name: a count of 3 decodes two values into slots 0 and 1, and the
        // handler is told 2.
        for (uint32_t i = 0; i + 1 < count; ++i)
            DecodeArgument(aArgumentValues[i]);
        queue.SetCursor(recordEnd);
        receiver->CallHandler(aNameBuffer, static_cast<uint8_t>(count - 1), aArgumentValues);
    }
    else
    {
        // A state change passes no arguments; any that follow the name are skipped with the
        // record.
        queue.SetCursor(recordEnd);
        receiver->CallState(aNameBuffer, 0, nullptr);
    }
}

// Reads the target and model name from the cursor, so it must run right after the type byte. Null
// means nobody receives the message, whether the target is gone, disabled or unreadable.
AIInstance* MessageManager::FindReceiver(uint8_t type)
{
    CommandBuffer& queue = oMessageQueue;
    uint32_t first = 0;
    uint32_t second = 0;
    const char* model = nullptr;
    uint32_t modelSize = 0;
    // Only object types have the second word. Reading it for a user or scene record would swallow
    // the length of the model name.
    if (!queue.Read(first) || (IsObjectType(type) && !queue.Read(second)) || !queue.Read_string(model, modelSize))
        return nullptr;
    String modelName(model);
    if (IsObjectType(type))
        return GetObjectAIInstance(first, second, modelName);
    if (IsUserType(type))
        return GetPlayerAIInstance(first, modelName);
    // A scene event reaches the local user while it is in that scene.
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    Scene* scene = game ? game->GetReferencedScene(first) : nullptr;
    if (!scene || !game->GetPlayer(game->GetCurrentPlayerID()) || !scene->HasPlayer(game->GetCurrentPlayerID()))
        return nullptr;
    return GetPlayerAIInstance(game->GetCurrentPlayerID(), modelName);
}

// Reads one tag and its payload, so repeated calls walk through the arguments in order. The
// integer tags and the float all end up as a number value.
void MessageManager::DecodeArgument(AIVariable& value)
{
    CommandBuffer& queue = oMessageQueue;
    uint8_t tag = kArgumentNone;
    queue.Read(tag);
    switch (tag)
    {
    case kArgumentBoolean:
    {
        uint8_t v;
        if (queue.Read(v))
            value.SetBooleanValue(v != 0);
        break;
    }
    case kArgumentInt8:
        DecodeNumber<int8_t>(queue, value);
        break;
    case kArgumentUInt8:
        DecodeNumber<uint8_t>(queue, value);
        break;
    case kArgumentInt16:
        DecodeNumber<int16_t>(queue, value);
        break;
    case kArgumentUInt16:
        DecodeNumber<uint16_t>(queue, value);
        break;
    case kArgumentInt32:
        DecodeNumber<int32_t>(queue, value);
        break;
    case kArgumentUInt32:
        DecodeNumber<uint32_t>(queue, value);
        break;
    case kArgumentFloat:
        DecodeNumber<float>(queue, value);
        break;
    case kArgumentString:
    {
        const char* text;
        uint32_t size;
        // The stored size counts the NUL and the value's length does not: "Go" is read with size 3
        // and set with length 2.
        if (queue.Read_string(text, size))
            value.SetStringValue(text, size ? size - 1 : 0);
        break;
    }
    case kArgumentObject:
    {
        uint32_t identity[2];
        if (queue.Read(identity))
            value.SetObjectValue(identity[0], identity[1]);
        break;
    }
    default:
        // Tag 0: the slot keeps its previous value.
        break;
    }
}

// Object ID 0 means no object, which is how a message whose target was invalidated gets dropped.
// Inactive objects and those without the AI controller flag receive nothing either.
AIInstance* MessageManager::GetObjectAIInstance(uint32_t sceneID, uint32_t objectID, const String& model) const
{
    if (objectID == 0)
        return nullptr;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    Object* object = game ? game->GetObject(objectID, sceneID) : nullptr;
    if (!object || !object->IsActive() || !(object->GetFlags() & Object::kFlagHasAIController))
        return nullptr;
    return FindEnabledInstance(object->GetAIController(), model);
}

AIInstance* MessageManager::GetPlayerAIInstance(uint32_t userID, const String& model) const
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    GamePlayer* player = game ? game->GetPlayer(userID) : nullptr;
    return player ? FindEnabledInstance(player->GetAIController(), model) : nullptr;
}

// Clears the object from sent and posted records alike. Only the posted ones have a delay in
// front, which the flag tells the walk to skip.
void MessageManager::InvalidateObjectReferences(const Object* object)
{
    if (!object)
        return;
    InvalidateObjectReferences(object, &oMessageQueue, false);
    InvalidateObjectReferences(object, &oPendingMessageQueue, true);
}

void MessageManager::InvalidateObjectReferences(const Object* object, CommandBuffer* queue, bool pending)
{
    if (!object || !queue)
        return;
    // A message target names the object's scene, or all bits set for an object in no
    // scene; an object argument names it as it was pushed, 0 for no scene.
    uint32_t targetSceneID = object->GetScene() ? object->GetSceneID() : kNoScene;
    uint32_t argumentSceneID = object->GetSceneID();
    uint32_t objectID = object->GetID();
    // The walk begins at the current cursor, so during a flush the records already delivered are
    // left alone. The cursor is put back at the end, because FlushAIMessages goes on from it.
    uint32_t cursor = queue->GetCursor();
    while (!queue->IsAtEnd())
    {
        if (pending)
            queue->Skip(kDelaySize);
        uint32_t recordStart = queue->GetCursor();
        uint16_t size = 0;
        if (!queue->Read(size))
            break;
        uint32_t recordEnd = recordStart + kSizeFieldSize + size;
        InvalidateRecord(*queue, recordEnd, targetSceneID, argumentSceneID, objectID);
        queue->SetCursor(recordEnd);
    }
    queue->SetCursor(cursor);
}

// Overwrites matching references with zeros in place. Nothing changes length, so record sizes and
// the offsets of later records stay valid.
void MessageManager::InvalidateRecord(CommandBuffer& queue, uint32_t recordEnd, uint32_t targetSceneID,
                                      uint32_t argumentSceneID, uint32_t objectID)
{
    static const uint32_t kEmptyReference[2] = {0, 0};
    uint8_t type = 0;
    if (!queue.Read(type))
        return;
    uint32_t targetOffset = queue.GetCursor();
    uint32_t target[2] = {0, 0};
    if (IsObjectType(type))
    {
        if (!queue.Read(target))
            return;
        // A zeroed target stays in the queue as a record, and GetObjectAIInstance later finds no
        // receiver for object ID 0.
        if (target[0] == targetSceneID && target[1] == objectID)
            queue.GetBuffer().WriteDataAt(sizeof(kEmptyReference), kEmptyReference, targetOffset);
    }
    else if (!queue.Skip(sizeof(uint32_t)))
        return;
    const char* text;
    uint32_t size;
    uint8_t count = 0;
    uint8_t tag = 0;
    if (!queue.Read_string(text, size) || !queue.Read(count) || !queue.Read(tag) || !queue.Read_string(text, size))
        return;
    // Events carry arguments after the name, a variable setting its value; a state
    // change nothing.
    uint32_t remaining = IsEventType(type) ? count - 1u : (IsVariableType(type) ? 1u : 0u);
    // The name has been read already, so an event with a count of 3 has two arguments left to look
    // at. The cursor test keeps the loop inside this record.
    for (uint32_t i = 0; i < remaining && queue.GetCursor() < recordEnd; ++i)
    {
        if (!queue.Read(tag) || tag > kLastArgumentTag)
            return;
        if (tag == kArgumentString)
        {
            if (!queue.Read_string(text, size))
                return;
            continue;
        }
        uint32_t payloadOffset = queue.GetCursor();
        if (tag == kArgumentObject && queue.Read(target) && target[0] == argumentSceneID && target[1] == objectID)
            queue.GetBuffer().WriteDataAt(sizeof(kEmptyReference), kEmptyReference, payloadOffset);
        // Set from the payload's start, so the cursor ends at the next tag whether or not the
        // object test above read the 8 bytes.
        queue.SetCursor(payloadOffset + kArgumentPayloadSizes[tag]);
    }
}

// Discards sent and posted messages as well as arguments pushed but not yet used. The flush
// callback stays installed.
void MessageManager::Reset()
{
    // Must come before the log is replaced, or the drops not yet reported would be lost.
    LogDroppedRest(oDroppedRecords, nullptr);
    oDroppedRecords = DropLog();
    oMessageQueue.Empty();
    oArgumentBuffer.Empty();
    oPendingMessageQueue.Empty();
    iArgumentCount = 0;
}

// The callback sees each record before normal delivery and returns true to take it over. Passing
// null restores plain delivery and drops the user data as well.
void MessageManager::SetAIMessageFlushCallback(AIMessageFlushCallback callback, void* userData)
{
    pAIMessageFlushCallback = callback;
    pAIMessageFlushCallbackUserData = callback ? userData : nullptr;
}

} // namespace Quarrion::EngineCore
