#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/DropLog.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class AIVariable;
class GamePlayer;
class Buffer;
class CommandBuffer;
class Game;
class String;
class XMLNode;
}

namespace Quarrion::ClientCore
{

class GameManager;
class NetworkManager;
class ZQBINConnectionManager;
class ZQBINRequest;

// The builders and readers of what the client exchanges with servers: ZQBIN frames
// made of AI message records, and the XML of player environments. Static members
// only, main thread. Of the network's readers only what a local network configuration
// needs is here yet (ProcessXML below).
class MessageBuilder
{
public:
    // System messages of the ZQBIN protocol.
    enum ServerCommandCode : uint32_t
    {
        kServerCommandJoinSession = 1,
        kServerCommandUserLeft = 2,
        kServerCommandHello = 4,
        kServerCommandUserScene = 16,
        kServerCommandUserLeftScene = 32,
        kServerCommandSoundDiffusionList = 64,
        kServerCommandPing = 256,
        kServerCommandPingReply = 512,
        kServerCommandDrop = 1024,
    };

    // The fields ParseHTTPMessage reads from a reply header.
    enum HTTPField : uint32_t
    {
        kHTTPFieldStatusOK = 1,
        kHTTPFieldSetCookie = 2,
        kHTTPFieldContentLength = 4,
        kHTTPFieldLastModified = 16,
        kHTTPFieldETag = 32,
        kHTTPFieldChunked = 64,
        kHTTPFieldTransferEncoding = 128,
    };

    // Bytes of a frame's header: magic, kind, payload length, user, target.
    static constexpr uint32_t kFrameHeaderSize = 17;
    // The result of the processing functions when no user was learnt.
    static constexpr uint32_t kNoUser = 0xFFFFFFFFu;

    // What a system message is built from: the game's state as the main thread sees
    // it, or the copy the connection thread works with.
    struct FrameState
    {
        bool bHosting = false;
        uint32_t iGameID = 0;
        uint32_t iLocalUserID = 0;
        // The current scene of the current game (0 without).
        uint32_t iLocalSceneID = 0;
        // The scene the users table records for the user the message is about.
        uint32_t iUserSceneID = 0;
        uint32_t iUserCount = 0;
        // The kernel's current server's current session name ("" without).
        EngineCore::String sSessionName;
        // The current player's sound diffusion list, when there is a current player.
        bool bHasCurrentPlayer = false;
        EngineCore::Array<uint32_t> aDiffusionList;
    };

    // The frame magic: "QMN3" in the player, "QMS3" when the kernel runs in editing
    // mode; set by the network manager's Init.
    static const char* GetMagicNumber();
    static void SetMagicNumber(bool editorMode);
    // Appends a frame header.
    static bool AddFrameHeader(EngineCore::Buffer* out, uint8_t kind, uint32_t payloadLength, uint32_t user,
                               uint32_t target);
    // Appends the source's bytes from its cursor to the destination; false for a null
    // source.
    static bool GetBINCommand(EngineCore::CommandBuffer* source, EngineCore::CommandBuffer* destination);
    // Appends the system message (or messages) of the code about user to out. False,
    // nothing written, without game manager, network manager or its ZQBIN connection
    // manager; a code without a frame writes nothing and is true.
    static bool BuildServerMessage_BIN(GameManager* gameManager, uint32_t user, ServerCommandCode code,
                                       EngineCore::Buffer* out);
    // The same from a captured state; restartPing tells that a ping about the local
    // user was built (its answer is timed from now).
    static bool BuildServerMessage_BIN(const FrameState& state, uint32_t user, ServerCommandCode code,
                                       EngineCore::Buffer* out, bool& restartPing);
    // The state of the game manager for a message about user; false without game
    // manager, network manager or ZQBIN connection manager.
    static bool CaptureFrameState(GameManager* gameManager, uint32_t user, FrameState& state);
    // Hands the AI records to the current game's message manager and empties them;
    // nothing without network manager, game manager or game.
    // Bad records are counted in drops, the log of the connection they came on (named
    // source), when given.
    static void ProcessAIMessages(EngineCore::CommandBuffer* records, NetworkManager* networkManager,
                                  EngineCore::DropLog* drops = nullptr, const char* source = nullptr);
    // Relays (host) and plays the voice frames, consumed in place; the user field of
    // the last frame looked at, kNoUser when none.
    static uint32_t ProcessStream(EngineCore::Buffer* frames, NetworkManager* networkManager);
    // Handles the system frames from the cursor, consumed in place; the user id a
    // hello gave, else kNoUser. arrivedOn is the connection the frames came on: the
    // host's answers go back on it, and a host binds its sender to it.
    static uint32_t ProcessSystem(EngineCore::CommandBuffer* frames, NetworkManager* networkManager,
                                  ZQBINRequest* arrivedOn = nullptr);

    // The reply handler of XML documents from servers and configuration files.
    static HTTPResponseCallback GetXMLCallback();
    // Reads a whole configuration document as ProcessXML does; true when it was handled.
    static bool RunXML(const EngineCore::String& text, void* networkManager);
    // The local user's ID, as a configuration or the host gives it: the next ID after
    // it, the saves folder made again and both standing connections speaking for it.
    static void TakeLocalUserID(GameManager& gameManager, ZQBINConnectionManager* connections, uint32_t id);

    // Looks at the AI message record at the queue's cursor (the cursor stays): true for
    // a user event to another user than user (user becomes its target) and for an
    // event to every user of a scene (user becomes the scene ID); false for anything
    // else, or when fewer than 4 bytes follow the cursor.
    static bool IsDistantAIMetaMessage(EngineCore::CommandBuffer* records, uint32_t& user);
    // Reads the user event at the queue's cursor (the cursor stays): name becomes the
    // AI model name followed by the handler name (its first argument, a string),
    // argumentCount the record's argument count (the handler name included), position
    // the offset of the first argument after the handler name and recordEnd the offset
    // after the record. False for any other record, or one whose fields do not fit in
    // it or in the queue.
    static bool GetEventName(EngineCore::CommandBuffer* records, EngineCore::String& name, uint32_t& argumentCount,
                             uint32_t& position, uint32_t& recordEnd);
    // Appends to out the ZQBIN frame carrying the record at the cursor ('M' for a user
    // event, 'B' for a scene event) from sender to target. A user event's cursor moves
    // past the record and the result is true (it is taken away from local delivery); a
    // scene event's cursor stays and the result is false. No records: true; no out:
    // the record is skipped. A record that does not fit in the queue is skipped whole
    // (false, logged).
    static bool BuildAIMessage_BIN(EngineCore::CommandBuffer* records, uint32_t sender, uint32_t target,
                                   EngineCore::Buffer* out);

    // Replaces out (which may be data itself) with the voice frame ('N') carrying
    // data from sender to target; format is the channel count << 16 | the frequency.
    // Empty data: true, out untouched.
    static bool BuildAudioStream_BIN(const EngineCore::Buffer* data, uint32_t sender, uint32_t target, uint32_t format,
                                     EngineCore::Buffer* out);

    // Appends a VE element holding every environment variable of the player (or, in
    // the Variable form, those matching variableName: a wildcard pattern when it has
    // a '*', else the exact name) as V elements. Names and string values are written
    // with the XML special characters escaped. False when player or out is null.
    static bool BuildGamePlayerEnvironmentSave_XML(const EngineCore::GamePlayer* player,
                                                   const EngineCore::String& environmentName, EngineCore::Buffer* out);
    static bool BuildGamePlayerEnvironmentVariableSave_XML(const EngineCore::GamePlayer* player,
                                                           const EngineCore::String& environmentName,
                                                           const EngineCore::String& variableName,
                                                           EngineCore::Buffer* out);
    // Appends the variable as a V element: its type, its name (escaped) when there is
    // one, its value (a number as FormatNumber writes it, a string escaped, "true" or
    // "false", a table as one nameless V element per item; nothing for the other
    // types).
    static void AiVariableValueToXML(EngineCore::Buffer* out, const EngineCore::String* name,
                                     const EngineCore::AIVariable& value);
    // A number's text: "%f" when it reads back (strtod to f32) as the same float, else
    // "%.9g".
    static EngineCore::String FormatNumber(float value);
    // True when the variable name is selected by name: a wildcard pattern when it
    // holds a '*' (case-sensitive, the whole name), else the exact name.
    static bool IsVariableSelected(const EngineCore::String& variable, const EngineCore::String& name);

    // Loads an environment element (attributes "i"/"userId": the user ID, "n"/"name":
    // the environment name) into the environment of that player of the game: every
    // child variable element read with XMLToAiVariableValue, stored with status 0; an
    // element without children stores the nil variable "__Dummy__". False without
    // element or game, without a user ID or for a user without player.
    static bool GamePlayerEnvironmentLoad(const EngineCore::XMLNode* element, EngineCore::Game* game);
    // Sets the variable from a variable element ("V" or "Var"; type "t"/"type": "1" or
    // "NUMBER", "2" or "STRING", "3" or "BOOLEAN"; the value is the element's text) and
    // returns its name ("n"/"name"), null when it has none. Null, the variable
    // unchanged, for anything that is not such an element; a variable element of
    // another type leaves the variable unchanged but still gives its name.
    static const EngineCore::String* XMLToAiVariableValue(EngineCore::AIVariable* variable,
                                                          const EngineCore::XMLNode* element);

    // HTTP/1.0 requests are built in two steps: the extra header lines (content type,
    // connection, length and cookie, each ending in "\n" when lfOnly is set, "\r\n"
    // otherwise), then the message: request line, Host and User-Agent lines, the extra
    // lines, the empty line and the body. headers is replaced; body is appended to.
    static void PrepareHTTPHeader_Get(const EngineCore::String& cookie, bool lfOnly, EngineCore::String* headers);
    // The form POST's lines; data is appended to body, and the result is the append's.
    static bool PrepareHTTPHeader_Post(const EngineCore::String& cookie, const EngineCore::Buffer& data, bool lfOnly,
                                       EngineCore::String* headers, EngineCore::Buffer* body);
    // The multipart upload of data as the file fileName: its body appended to body,
    // the lines giving the size of body after the append.
    static bool PrepareHTTPHeader_FilePost(const EngineCore::String& cookie, const EngineCore::Buffer& data,
                                           const EngineCore::String& fileName, bool lfOnly,
                                           EngineCore::String* headers, EngineCore::Buffer* body);
    // Appends the GET (or POST with its body) of url to out; false only for a null out.
    // The path is the url from its first "/" at position 8 or later (the whole url when
    // there is none).
    static bool BuildHTTPMessage_Get(const EngineCore::String& url, const EngineCore::String& host,
                                     const EngineCore::String& headers, EngineCore::Buffer* out);
    static bool BuildHTTPMessage_Post(const EngineCore::String& url, const EngineCore::String& host,
                                      const EngineCore::String& headers, const EngineCore::Buffer& body,
                                      EngineCore::Buffer* out);
    // Cuts a reply after its header's first "\r\n\r\n" (else its first "\n\n"): header
    // takes the header with its empty line, unless it already holds exactly that many
    // characters, and body the bytes after it. False, nothing changed, while the
    // header has not ended.
    static bool SplitHTTPMessage(const EngineCore::Buffer& reply, EngineCore::String* header,
                                 EngineCore::Buffer* body);
    // Reads a field of a reply header into out: a bool for kHTTPFieldStatusOK (the
    // status line's code is 200) and kHTTPFieldChunked, a uint64_t for
    // kHTTPFieldContentLength, a String for the others (kHTTPFieldTransferEncoding is
    // the "Transfer-Encoding" field). A Content-Length that is not an unsigned decimal
    // of at most 64 bits reads as kInvalidContentLength, which no receiver takes, so a
    // malformed length fails its reply rather than passing for no length. A field is
    // found at the start of a line, its name in any case; its value runs from the ":"
    // to the first "\r", "\n" or ";", trimmed of spaces, double quotes and semicolons.
    // False, out unchanged, for a missing field, a value without an end, an empty
    // header or a null out.
    static bool ParseHTTPMessage(const EngineCore::String& header, HTTPField field, void* out);
    // The text of a reply header field exactly as it follows its ":" (a leading blank
    // included) to the end of its line, without the line's "\r": what the download
    // cache stores and compares as a validator. The field is found as ParseHTTPMessage
    // finds it, the whole name at the start of a line in any case, so a name inside
    // another ("X-Stored-Content-Length") is never taken for it. False when no line
    // carries the field or its line has no end.
    static bool FindHTTPField(const EngineCore::String& header, const char* name, EngineCore::String& text);
    static constexpr uint64_t kInvalidContentLength = UINT64_MAX;

    // The shared scratch buffers of the network's message processing, whose storage
    // the client frees when it closes a game.
    static EngineCore::CommandBuffer& GetProcessCommandBuffer();
    static EngineCore::Buffer& GetProcessBuffer();
    static void FreeProcessBuffers();
};

// The largest network configuration or player environment reply ProcessXML takes.
constexpr uint32_t kMaxConfigurationBytes = 4u << 20;

// Results of ProcessXML.
constexpr uint32_t kProcessXMLHandled = 0;
constexpr uint32_t kProcessXMLWaitForMore = static_cast<uint32_t>(-16);
constexpr uint32_t kProcessXMLFailed = static_cast<uint32_t>(-2);

// The reply handler for network configurations and player environments (an
// HTTPResponseCallback; user2 is the network manager). A complete reply is URL-decoded,
// logged and parsed into the game manager's pending reply document (replacing what it
// held); then the local user and the other users of its users element ("U" or "Users":
// "L"/"Local" and "A"/"Add" with "idu"/"userId") join the game manager, and its
// environment server ("ES", "EnvServer" or "I" in the network element "N" or
// "Network") becomes the kernel's environment address with its method. The game
// servers and the authentication and data servers wait for the network to be built.
// Results: kProcessXMLHandled (also for null data); kProcessXMLWaitForMore for an
// incomplete reply; kProcessXMLFailed without a game manager, for a failed request
// (length -2) or for a reply larger than kMaxConfigurationBytes (logged); length for
// a text that is not a well-formed document (logged).
uint32_t ProcessXML(const char* data, uint32_t length, uint32_t total, bool finished, const char* header,
                    void* user1, void* user2);

} // namespace Quarrion::ClientCore
