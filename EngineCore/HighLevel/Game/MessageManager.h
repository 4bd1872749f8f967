#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/DropLog.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIInstance;
class Object;
class String;

// The AI messages of one game: events for AI handlers, state changes and variable
// settings, addressed to the instance of a named AI model on an object, on a user, or
// on the local user while it is in a given scene. A sender pushes the arguments (the
// handler, state or variable name first), then sends the message at once or posts it
// with a delay; each game frame ages the posted messages and flushes the immediate
// queue, which calls the handlers. A host may install a flush callback that sees every
// record first (to relay it to remote users) and may append records that came from
// elsewhere with SendAIMessageBuffer.
//
// Record layout, host byte order, back to back: u16 size of what follows; u8 type;
// the target (object: u32 scene ID, 0 for none, then u32 object ID; user: u32 user ID;
// scene: u32 scene ID); u32 model name length with its NUL, the model's script name
// and its NUL; u8 argument count (1 to 255); the tagged arguments. A posted record is
// preceded by its remaining delay as an f32. An object argument (tag 10) is the
// object's identity, u32 scene ID then u32 object ID, never its address: records may
// leave the process, and an object that disappears leaves nothing dangling.
//
// Guarantees:
// - Every queued record is whole and well formed: a record whose bytes after its size
//   field would pass 65535, a name longer than 254 characters, or a message without
//   its name argument is refused with a warning and queues nothing. Records from
//   outside are checked one by one (sizes, types, tags, text lengths and
//   terminators); a malformed one is dropped, the others are queued. The first record
//   dropped from a source is logged in full, the others as one count per interval.
// - Equal delays keep their posting order.
// - A flush handles every record present when it starts and at most 64 records added
//   while it runs; the rest wait, in order, for the next flush.
// - Handlers may send, post and invalidate while a flush runs: the flush works with
//   offsets and copies names and values out of the queue before each call.
// Main thread only.
class MessageManager
{
public:
    enum AIMessageType : uint8_t
    {
        kAIMessageTypeObjectEvent = 1,
        kAIMessageTypeObjectState = 2,
        kAIMessageTypeObjectVariable = 4,
        kAIMessageTypeUserEvent = 17,
        kAIMessageTypeUserState = 18,
        kAIMessageTypeUserVariable = 20,
        kAIMessageTypeSceneEvent = 34,
    };

    enum ArgumentTag : uint8_t
    {
        kArgumentNone = 0,
        kArgumentBoolean = 1,
        kArgumentInt8 = 2,
        kArgumentUInt8 = 3,
        kArgumentInt16 = 4,
        kArgumentUInt16 = 5,
        kArgumentInt32 = 6,
        kArgumentUInt32 = 7,
        kArgumentFloat = 8,
        kArgumentString = 9,
        kArgumentObject = 10,
    };

    // An object argument's value: its scene ID and object ID.
    static constexpr uint32_t kObjectReferenceSize = 2 * sizeof(uint32_t);
    static constexpr uint32_t kMaxArgumentCount = 255;
    static constexpr uint32_t kMaxRecordSize = 65535;
    static constexpr uint32_t kMaxNameLength = 254;
    // Records added during a flush that the same flush still handles.
    static constexpr uint32_t kMaxLateMessagesPerFlush = 64;

    // Sees a record before it is delivered, the queue's cursor on its first byte.
    // Returning true takes the record (it is not delivered here); false leaves it to
    // local delivery.
    using AIMessageFlushCallback = bool (*)(CommandBuffer* queue, void* userData);

    MessageManager();
    ~MessageManager() = default;
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Appends one argument for the next message (tag 1, 8, 10 or 9). A 256th argument
    // is dropped with a warning. A null object is the empty reference (0, 0); a null
    // text is pushed as the empty text.
    void PushMessageArgument(bool value);
    void PushMessageArgument(float value);
    void PushMessageArgument(const Object* object);
    void PushMessageArgument(const char* text);
    uint8_t GetArgumentCount() const { return iArgumentCount; }

    // Queues a record for the next flush. The target is an Object for types up to 15,
    // a GamePlayer for user types and a Scene for type 34; model is the AI model's
    // script name. The pushed arguments are consumed whatever the result; false (with
    // a warning) when the record is refused.
    bool SendAIMessage(const void* target, const char* model, AIMessageType type);
    // The same, to be delivered once delay seconds have passed.
    bool PostAIMessage(const void* target, const char* model, AIMessageType type, float delay);
    // Appends whole records built elsewhere (the network), each checked on its own: a
    // malformed record is dropped and the others are queued in order (a size field that
    // runs past the buffer drops everything from there, as nothing after it can be
    // framed). The drops are counted in drops, the source's own log (the manager's when
    // null): its first is logged in full, naming source when given, the rest as one
    // count per interval, so that a peer sending nothing but bad records keeps the log
    // small. False when any record was dropped or nothing could be queued; the type is
    // not used.
    bool SendAIMessageBuffer(AIMessageType type, const CommandBuffer* records, DropLog* drops = nullptr,
                             const char* source = nullptr);
    // Logs the drops of the source not logged yet (the source goes).
    static void LogDroppedRest(DropLog& drops, const char* source);

    // Ages the posted records by elapsedTime and moves those whose delay went below 0
    // to the end of the immediate queue, in order. True.
    bool UpdateAIPendingMessages(float elapsedTime);
    // Delivers the immediate queue (see the class comment). True.
    bool FlushAIMessages();

    // The enabled instance of the model (by script name) on the object or user of the
    // kernel's current game; null when there is none.
    AIInstance* GetObjectAIInstance(uint32_t sceneID, uint32_t objectID, const String& model) const;
    AIInstance* GetPlayerAIInstance(uint32_t userID, const String& model) const;

    // Makes the queued and posted records forget an object that is about to disappear:
    // messages to it find no receiver and object arguments that name it arrive as the
    // empty reference. Nothing for null.
    void InvalidateObjectReferences(const Object* object);
    // The same for one queue, from its cursor to its end (records before the cursor
    // are delivered already); pending tells that it holds posted records.
    void InvalidateObjectReferences(const Object* object, CommandBuffer* queue, bool pending);

    // Empties both queues and the pushed arguments; the storage stays.
    void Reset();

    void SetAIMessageFlushCallback(AIMessageFlushCallback callback, void* userData);

    // For hosts and tests: the queues as they stand.
    const CommandBuffer& GetMessageQueue() const { return oMessageQueue; }
    const CommandBuffer& GetPendingMessageQueue() const { return oPendingMessageQueue; }

private:
    bool CanPushArgument();
    // Checks the pushed arguments and the target for a record of that type and gives
    // the record's size field and target bytes; false (warned) when it is refused.
    bool PrepareRecord(const void* target, const char* model, AIMessageType type, uint32_t& size,
                       uint32_t (&targetWords)[2], uint32_t& targetSize);
    // Writes a record at offset of buffer, whose bytes there are reserved.
    void WriteRecord(Buffer& buffer, uint32_t offset, uint32_t size, AIMessageType type,
                     const uint32_t (&targetWords)[2], uint32_t targetSize, const char* model);
    void ConsumeArguments();
    // Delivers the record that starts at the immediate queue's cursor and leaves the
    // cursor where the flush goes on.
    void DeliverRecord(uint32_t recordEnd);
    AIInstance* FindReceiver(uint8_t type);
    void DecodeArgument(AIVariable& value);
    void InvalidateRecord(CommandBuffer& queue, uint32_t recordEnd, uint32_t targetSceneID,
                          uint32_t argumentSceneID, uint32_t objectID);

    CommandBuffer oMessageQueue;
    CommandBuffer oPendingMessageQueue;
    CommandBuffer oArgumentBuffer;
    AIVariable aArgumentValues[kMaxArgumentCount];
    char aNameBuffer[kMaxNameLength + 1] = {};
    uint8_t iArgumentCount = 0;
    AIMessageFlushCallback pAIMessageFlushCallback = nullptr;
    void* pAIMessageFlushCallbackUserData = nullptr;
    // The drops of callers that keep no log of their own.
    DropLog oDroppedRecords;
};

} // namespace Quarrion::EngineCore
