#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class AIVariable;
class Buffer;
class CommandBuffer;
class Game;
class String;
class XMLNode;
}

namespace Quarrion::ClientCore
{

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

    // Bytes of a frame's header: magic, kind, payload length, user, target.
    static constexpr uint32_t kFrameHeaderSize = 17;

    // The reply handler of XML documents from servers and configuration files.
    static HTTPResponseCallback GetXMLCallback();

    // Looks at the AI message record at the queue's cursor (the cursor stays): true for
    // a user event to another user than user (user becomes its target) and for an
    // event to every user of a scene (user becomes the scene ID); false for anything
    // else, or when fewer than 4 bytes follow the cursor.
    static bool IsDistantAIMetaMessage(EngineCore::CommandBuffer* records, uint32_t& user);
    // Appends to out the ZQBIN frame carrying the record at the cursor ('M' for a user
    // event, 'B' for a scene event) from sender to target. A user event's cursor moves
    // past the record and the result is true (it is taken away from local delivery); a
    // scene event's cursor stays and the result is false. No records: true; no out:
    // the record is skipped. A record that does not fit in the queue is skipped whole
    // (false, logged).
    static bool BuildAIMessage_BIN(EngineCore::CommandBuffer* records, uint32_t sender, uint32_t target,
                                   EngineCore::Buffer* out);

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

    // The shared scratch buffers of the network's message processing, whose storage
    // the client frees when it closes a game.
    static EngineCore::CommandBuffer& GetProcessCommandBuffer();
    static EngineCore::Buffer& GetProcessBuffer();
    static void FreeProcessBuffers();
};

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
// incomplete reply; kProcessXMLFailed without a game manager or for a failed request
// (length -2); length for a text that is not a well-formed document (logged).
uint32_t ProcessXML(const char* data, uint32_t length, uint32_t total, bool finished, const char* header,
                    void* user1, void* user2);

} // namespace Quarrion::ClientCore
