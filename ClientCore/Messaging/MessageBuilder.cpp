/*
 * Turns messages into bytes or XML and back: AI message records and captured voice become binary
 * frames, player environments are written as XML and read from it, and a network configuration is
 * parsed and applied. ProcessXML waits until the configuration is whole, decodes it, logs it with
 * its session values masked, parses it and applies the network element before the users. Servers
 * are gathered first and merged into their sorted tables in one pass by ApplySortedRuns. Voice
 * frames pass through a process-wide scratch buffer, whose memory FreeProcessBuffers gives back.
 */
#include "ClientCore/Messaging/MessageBuilder.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace Quarrion::ClientCore
{

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::MessageManager;
using EngineCore::String;
using EngineCore::XMLNode;

namespace
{
// A record's size field and type byte, then its u32 target.
constexpr uint32_t kRecordHeadSize = 3;
constexpr uint32_t kRecordTargetOffset = 3;

// The value of the first of the attributes that is present and not empty; null when
// none is.
const String* FindAttribute(const XMLNode* node, std::initializer_list<const char*> names)
{
    // The order of the names is the order of preference: with u and url both present u wins, but
    // an empty u lets url be used.
    for (const char* name : names)
    {
        const EngineCore::XMLAttr* attribute = node->GetAttr(name);
        if (attribute && !attribute->value.IsEmpty())
            return &attribute->value;
    }
    return nullptr;
}

// The first child element with one of the names, tried in order.
XMLNode* FindChildElement(XMLNode* node, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (XMLNode* child = node->FirstChildElement(name))
            return child;
    return nullptr;
}

bool IsElementNamed(const XMLNode* node, std::initializer_list<const char*> names)
{
    // The type is tested first, so a text or comment node is refused whatever its name holds.
    if (node->GetType() != XMLNode::kElement)
        return false;
    for (const char* name : names)
        if (node->name == name)
            return true;
    return false;
}

bool IsSameTextIgnoringCase(const String& text, const char* other)
{
    return text.Compare(String(other), false) == 0;
}

// A user ID text: "INVALID" (any case), and the largest u32, stand for no user; a
// number past 32 bits is refused with a warning (it would otherwise wrap to another
// user, 4294967296 to user 0) and stands for no user as well.
bool ReadUserID(const String& text, uint32_t& id)
{
    if (IsSameTextIgnoringCase(text, "INVALID"))
        return false;
    // strtoull sets errno on a range error and leaves it alone on success, so a value left by an
    // earlier call would refuse a good ID.
    errno = 0;
    const unsigned long long value = std::strtoull(text.GetBuffer(), nullptr, 10);
    // ERANGE catches numbers past 64 bits. The comparison catches those between 32 and 64 bits,
    // such as 4294967296, which strtoull reads without complaint.
    if (errno == ERANGE || value > 0xFFFFFFFFull)
    {
        Log::WarningF(kLogCategoryNetworkConfiguration, "Malformed network configuration (User id %s out of range).",
                      text.GetBuffer());
        return false;
    }
    id = static_cast<uint32_t>(value);
    return id != 0xFFFFFFFF;
}

// The configuration as the log shows it: the values of the session attributes ("s",
// "session", "ids"), which let anyone who reads them into a server's sessions, become
// "****". One pass over the text: a configuration may list many thousands of servers.
std::string MaskSessionValues(const String& text)
{
    const char* in = text.GetBuffer();
    const size_t size = text.GetLength();
    auto isSpace = [&](size_t at) { return std::isspace(static_cast<unsigned char>(in[at])) != 0; };
    auto skipSpaces = [&](size_t at) {
        while (at < size && isSpace(at))
            ++at;
        return at;
    };
    std::string out;
    out.reserve(size);
    size_t copied = 0;
    // A quote character found missing once is missing for the rest of the text.
    bool unclosed[2] = {false, false};
    // Starts at 1 because a name counts only with a space before it; otherwise the last letter of
    // a name such as urls would be taken for the attribute s.
    for (size_t at = 1; at < size; ++at)
    {
        if (!isSpace(at - 1))
            continue;
        size_t cursor = std::string::npos;
        // The longer names come first: s would match the start of session, find no equals sign
        // behind it, and the break would leave that value unmasked.
        for (const char* name : {"session", "ids", "s"})
        {
            const size_t length = std::strlen(name);
            if (size - at > length && std::memcmp(in + at, name, length) == 0)
            {
                // XML allows spaces on both sides of the equals sign, so both are skipped before
                // the quote is looked for.
                const size_t equals = skipSpaces(at + length);
                if (equals < size && in[equals] == '=')
                    cursor = skipSpaces(equals + 1);
                break;
            }
        }
        // When no name matched, cursor is still npos, which the size test covers as well.
        if (cursor >= size || (in[cursor] != '"' && in[cursor] != '\''))
            continue;
        const int quote = in[cursor] == '"' ? 0 : 1;
        const void* close = unclosed[quote] ? nullptr : std::memchr(in + cursor + 1, in[cursor], size - cursor - 1);
        if (!close)
        {
            // Without this note, each later attribute opening with the same quote would search to
            // the end of the text again, making the pass quadratic on a long text.
            unclosed[quote] = true;
            continue;
        }
        // Copies from the last stop through the opening quote. The value is left out and copying
        // resumes at its closing quote, so s="abc" becomes s="****" and the length of the value
        // does not show either.
        out.append(in + copied, cursor + 1 - copied);
        out += "****";
        copied = static_cast<size_t>(static_cast<const char*>(close) - in);
        at = copied;
    }
    out.append(in + copied, size - copied);
    return out;
}

// What a configuration document is applied to.
struct ConfigurationTarget
{
    GameManager& gameManager;
    NetworkManager& networkManager;
    NetworkInfos& infos;
};

// Game servers are keyed by the CRC of their name, sessions by that of their text and HTTP servers
// by that of their address. An empty text gives 0, which the server IDs use for no server or a
// local one.
uint32_t TextID(const String& text)
{
    return text.IsEmpty() ? 0 : EngineCore::Crc32::Compute(text);
}

String AttributeOrEmpty(const XMLNode* node, std::initializer_list<const char*> names)
{
    const String* value = FindAttribute(node, names);
    return value ? *value : String();
}

// Adds runs of items to a sorted table in one pass. The items are sorted by key, then
// by document order (their iKey and iOrder); apply(value, first, end) is called once
// per run of equal keys, on the table's entry of that key, created when missing.
// Inserting new keys one by one would move the later entries at every insertion; here
// the new slots are opened at the end and the entries merged in from the back, each
// moved at most once. False, with the table unchanged, when it cannot grow.
template <typename V, typename Item, typename Apply>
bool ApplySortedRuns(EngineCore::IntegerHashTable<V>& table, const Item* items, uint32_t count, Apply apply)
{
    // Finds where the run of equal keys just before end starts; end must be above 0. For the keys
    // 3, 3, 5 an end of 3 gives 2, and an end of 2 gives 0.
    auto runStart = [&](uint32_t end) {
        uint32_t start = end - 1;
        while (start > 0 && items[start - 1].iKey == items[end - 1].iKey)
            --start;
        return start;
    };
    // Counts one slot for each run whose key the table lacks, however many items the run has, so
    // the table grows once and by the exact number.
    uint32_t missing = 0;
    for (uint32_t end = count; end > 0; end = runStart(end))
        missing += table.Get(items[end - 1].iKey) ? 0 : 1;
    auto& keys = table.GetKeys();
    auto& values = table.GetValues();
    const uint32_t old = keys.GetCount();
    constexpr uint32_t kInvalid = EngineCore::Array<uint32_t>::kInvalidIndex;
    if (missing > 0)
    {
        if (keys.AddEmpty(missing, true) == kInvalid)
            return false;
        if (values.AddEmpty(missing, true) == kInvalid)
        {
            // Keys and values are parallel arrays: the new key slots are taken back so that both
            // keep the same length.
            keys.RemoveAt(old, missing);
            return false;
        }
    }
    // Old entries [0, next) are still in place; slots [placed, old + missing) are final.
    uint32_t next = old;
    // placed - next is the number of new keys still to be placed. With old keys 2, 5 and items 3,
    // 5, 7, two slots are added: 7 goes to slot 3, the old 5 moves to slot 2, 3 goes to slot 1 and
    // 2 stays in slot 0. Entries move, so a pointer to one taken before the call may no longer
    // point at it afterwards.
    uint32_t placed = old + missing;
    for (uint32_t end = count; end > 0;)
    {
        const uint32_t start = runStart(end);
        const uint32_t key = items[start].iKey;
        // Old entries with larger keys go behind this run first. Working from the back, a slot is
        // overwritten only after the old entry in it has moved on.
        while (next > 0 && keys[next - 1] > key)
        {
            --next;
            --placed;
            if (placed != next)
            {
                keys[placed] = keys[next];
                values[placed] = values[next];
            }
        }
        --placed;
        // A key already in the table brings its entry along, and apply updates it, so what apply
        // does not touch is kept. A new key starts from a fresh value, since the slot may still
        // hold what is left of an entry moved away.
        if (next > 0 && keys[next - 1] == key)
        {
            --next;
            if (placed != next)
                values[placed] = values[next];
        }
        else
            values[placed] = V();
        keys[placed] = key;
        apply(values[placed], items + start, items + end);
        end = start;
    }
    // With the last run placed, next equals placed, so the old entries below are already where
    // they belong.
    return true;
}

template <typename Item>
void SortByKeyThenOrder(EngineCore::Array<Item>& items)
{
    // std::sort may reorder items of equal keys, so iOrder breaks the ties; ApplyServer relies on
    // the latest listing being last in its run.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.iKey != b.iKey ? a.iKey < b.iKey : a.iOrder < b.iOrder;
    });
}

// A game server element of the document, or one of its sessions; the texts are the
// document's attribute values, valid while the document is applied.
struct ListedServer
{
    uint32_t iKey;
    uint32_t iOrder;
    const String* pAddress;
    const String* pName;
    const String* pSession;
};
struct ListedSession
{
    uint32_t iKey;
    uint32_t iOrder;
    const String* pName;
};

// Gives a reference and not a copy, so that a list can keep the address of the text. An absent or
// empty attribute gives one shared empty string, which outlives any list.
const String& AttributeTextOrEmpty(const XMLNode* node, std::initializer_list<const char*> names)
{
    static const String kEmpty;
    const String* value = FindAttribute(node, names);
    return value ? *value : kEmpty;
}

// The game servers of a document, gathered in document order and applied at once:
// each name keeps one entry with the host, port, name and session of its last listing,
// and every session any of its listings named.
class GameServerList
{
public:
    void Add(const XMLNode* element)
    {
        const String& address = AttributeTextOrEmpty(element, {"u", "url"});
        if (address.IsEmpty())
            return;
        // An empty name has the key 0, so unnamed servers share a single entry.
        const String& name = AttributeTextOrEmpty(element, {"n", "name"});
        aServers.Add({TextID(name), aServers.GetCount(), &address, &name,
                      &AttributeTextOrEmpty(element, {"s", "session", "ids"})});
    }

    void Apply(NetworkInfos& infos)
    {
        // Sorting has to come first: ApplySortedRuns recognises equal keys by comparing
        // neighbours.
        SortByKeyThenOrder(aServers);
        const bool applied = ApplySortedRuns(infos.hGameServers, aServers.GetItems(), aServers.GetCount(),
                                             [&](ServerInfos& server, const ListedServer* first,
                                                 const ListedServer* end) { ApplyServer(server, first, end); });
        if (!applied)
            Log::WarningF(kLogCategoryNetworkConfiguration, "Network configuration : %u game servers not stored (out of memory).",
                          aServers.GetCount());
    }

private:
    void ApplyServer(ServerInfos& server, const ListedServer* first, const ListedServer* end)
    {
        // The run is in document order, so its last item is the latest listing of this name.
        const ListedServer& last = end[-1];
        int port = 0;
        NetworkManager::BuildHostName(*last.pAddress, server.sAddress, port);
        server.iPort = port;
        server.sName = *last.pName;
        server.sSessionCookie = *last.pSession;
        server.iID = last.iKey;
        // The list is reused from one server to the next and would otherwise carry over the
        // sessions of the previous one.
        aSessions.RemoveAll(false);
        // Sessions come from the whole run: a name listed with session a and then with b gets both
        // in hSessions, while sSessionCookie holds b. Sessions stored by an earlier document stay.
        for (const ListedServer* listed = first; listed != end; ++listed)
            if (!listed->pSession->IsEmpty())
                aSessions.Add({TextID(*listed->pSession), listed->iOrder, listed->pSession});
        SortByKeyThenOrder(aSessions);
        ApplySortedRuns(server.hSessions, aSessions.GetItems(), aSessions.GetCount(),
                        [](SessionInfos& session, const ListedSession*, const ListedSession* last) {
                            session.sName = *last[-1].pName;
                        });
    }

    EngineCore::Array<ListedServer> aServers;
    EngineCore::Array<ListedSession> aSessions;
};

void SetServerAddress(ServerInfos* server, const String& address, const String& session)
{
    if (!server)
        return;
    server->sAddress = address;
    server->sSessionCookie = session;
}

void ApplyEnvironmentServer(const XMLNode* element, ConfigurationTarget& target)
{
    const String address = AttributeOrEmpty(element, {"u", "url"});
    if (address.IsEmpty())
    {
        Log::Warning(kLogCategoryNetworkConfiguration,
                     "Malformed network configuration (Environnement Server address missing).");
        return;
    }
    const String* method = FindAttribute(element, {"m", "method"});
    const bool post = method && IsSameTextIgnoringCase(*method, "POST");
    // Set before the test for LOCAL, so a local environment takes the method too. A missing method
    // gives 0, as does any text but POST.
    target.gameManager.SetEnvironmentMethod(post ? 1 : 0);
    NetworkInfos& infos = target.infos;
    if (IsSameTextIgnoringCase(address, "LOCAL"))
    {
        // ID 0 stands for a local environment; the data server and the kernel's network settings
        // are left as they were.
        infos.iEnvironmentServerID = 0;
        return;
    }
    infos.iEnvironmentServerID = TextID(address);
    // While no data server is set, the environment server doubles as one; a data server element
    // further on still replaces it.
    if (infos.iDataServerID == 0)
        infos.iDataServerID = infos.iEnvironmentServerID;
    // The lookup takes no key and goes by iEnvironmentServerID, so the ID has to be stored before
    // this call.
    ServerInfos* server = infos.GetEnvironnmentServer();
    if (!server)
        return;
    SetServerAddress(server, address, AttributeOrEmpty(element, {"s", "session", "ids"}));
    if (Kernel::NetworkInfos* kernelInfos = Kernel::GetInstance()->GetNetworkInfos())
    {
        kernelInfos->sEnvironmentURL = address;
        kernelInfos->eEnvironmentMethod = post ? 1 : 0;
    }
}

void ApplyAuthenticationServer(const XMLNode* element, NetworkInfos& infos)
{
    const String address = AttributeOrEmpty(element, {"u", "url"});
    if (address.IsEmpty())
    {
        Log::Warning(kLogCategoryNetworkConfiguration,
                     "Malformed network configuration (Authenticate Server address missing).");
        return;
    }
    // LOCAL has no special meaning here: it is hashed and stored like any other address, and
    // AddHTTPServerEntries treats it the same way.
    infos.iAuthenticationServerID = TextID(address);
    SetServerAddress(infos.GetAuthenticateServer(), address, AttributeOrEmpty(element, {"s", "session", "ids"}));
}

void ApplyDataServer(const XMLNode* element, NetworkInfos& infos)
{
    const String address = AttributeOrEmpty(element, {"u", "url"});
    if (address.IsEmpty())
    {
        Log::Warning(kLogCategoryNetworkConfiguration, "Malformed network configuration (Data Server address missing).");
        return;
    }
    if (IsSameTextIgnoringCase(address, "LOCAL"))
    {
        // As with the environment, 0 means local; an environment server element that comes later
        // in the document then puts its own ID here.
        infos.iDataServerID = 0;
        return;
    }
    infos.iDataServerID = TextID(address);
    SetServerAddress(infos.GetDataServer(), address, AttributeOrEmpty(element, {"s", "session", "ids"}));
}

// The HTTP server entries that the environment, authentication and data server
// elements of a network element will ask for, created at once before those elements
// are applied in document order: each element then finds its entry instead of
// inserting it, which would move the later entries of the table every time.
struct ListedHTTPServer
{
    uint32_t iKey;
    uint32_t iOrder;
};

void AddHTTPServerEntries(const XMLNode* network, NetworkInfos& infos)
{
    EngineCore::Array<ListedHTTPServer> listed;
    for (uint32_t i = 0; i < network->GetChildCount(); ++i)
    {
        const XMLNode* child = network->GetChild(i);
        // local marks the elements for which the address LOCAL means no server. The names and
        // tests here must match those of ApplyNetwork and the functions it calls, or entries are
        // made that no element uses, or an element has to insert its own after all.
        const bool local = IsElementNamed(child, {"ES", "EnvServer", "I"}) || IsElementNamed(child, {"DS", "DataServer"});
        if (!local && !IsElementNamed(child, {"AS", "AuthServer"}))
            continue;
        const String& address = AttributeTextOrEmpty(child, {"u", "url"});
        if (address.IsEmpty() || (local && IsSameTextIgnoringCase(address, "LOCAL")))
            continue;
        // 0 is the ID for no server, so a text whose CRC happens to be 0 gets no entry here.
        if (const uint32_t key = TextID(address); key != 0)
            listed.Add({key, listed.GetCount()});
    }
    if (listed.GetCount() == 0)
        return;
    SortByKeyThenOrder(listed);
    // Without the memory for them, each element adds its own entry as it is applied.
    ApplySortedRuns(infos.hHTTPServers, listed.GetItems(), listed.GetCount(),
                    [](ServerInfos& server, const ListedHTTPServer* first, const ListedHTTPServer*) {
                        // Just the ID is set; the address and session follow when the element
                        // itself is applied. An entry that was already in the table keeps its old
                        // ones until then.
                        server.iID = first->iKey;
                    });
}

void ApplyNetwork(XMLNode* network, ConfigurationTarget& target)
{
    AddHTTPServerEntries(network, target.infos);
    // Game servers touch nothing the other elements read: they are gathered and stored
    // once the element is read.
    GameServerList servers;
    for (uint32_t i = 0; i < network->GetChildCount(); ++i)
    {
        const XMLNode* child = network->GetChild(i);
        if (IsElementNamed(child, {"SS", "KVXServer", "S"}))
            servers.Add(child);
        else if (IsElementNamed(child, {"ES", "EnvServer", "I"}))
            ApplyEnvironmentServer(child, target);
        else if (IsElementNamed(child, {"AS", "AuthServer"}))
            ApplyAuthenticationServer(child, target.infos);
        else if (IsElementNamed(child, {"DS", "DataServer"}))
            ApplyDataServer(child, target.infos);
    }
    servers.Apply(target.infos);
}

void ApplyLocalUser(const XMLNode* user, ConfigurationTarget& target)
{
    NetworkInfos& infos = target.infos;
    const String* text = FindAttribute(user, {"idu", "userId"});
    if (!text)
    {
        Log::Warning(kLogCategoryNetworkConfiguration, "Malformed network configuration (User id missing).");
        return;
    }
    uint32_t id = 0;
    // Clearing a pending status here matters later on: ProcessXML turns a status that is still
    // pending at its end into authenticated.
    if (!ReadUserID(*text, id))
    {
        // No user: a pending authentication has failed.
        if (infos.iNetworkStatus == NetworkInfos::kStatusPending)
            infos.iNetworkStatus = NetworkInfos::kStatusNone;
        return;
    }
    // The network element has been applied by now, so servers from the same document count. With
    // no authentication pending, a user ID alone is not enough: at least one server must be known.
    const bool knowsServers = infos.hGameServers.GetCount() > 0 || infos.hHTTPServers.GetCount() > 0;
    if (infos.iNetworkStatus == NetworkInfos::kStatusPending ||
        (infos.iNetworkStatus == NetworkInfos::kStatusNone && knowsServers))
        infos.iNetworkStatus = NetworkInfos::kStatusAuthenticated;
    Log::MessageF(kLogCategoryLoading, "Local User : %i", static_cast<int>(id));
    GameManager& gameManager = target.gameManager;
    MessageBuilder::TakeLocalUserID(gameManager, target.networkManager.GetZQBINConnectionManager(), id);
    if (Game* game = gameManager.GetGame())
        game->SetDefaultPlayerID(id);
    gameManager.AddNewGameUser(id, 0);
}

void ApplyOtherUser(const XMLNode* user, GameManager& gameManager)
{
    const String* text = FindAttribute(user, {"idu", "userId"});
    if (!text)
    {
        Log::Warning(kLogCategoryNetworkConfiguration,
                     "Malformed network configuration (additionnal User id missing).");
        return;
    }
    uint32_t id = 0;
    // An ID that stands for no user is passed over without touching the network status, unlike for
    // the local user.
    if (ReadUserID(*text, id))
        gameManager.AddNewGameUser(id, 0);
}

void ApplyUsers(XMLNode* users, ConfigurationTarget& target)
{
    for (uint32_t i = 0; i < users->GetChildCount(); ++i)
    {
        const XMLNode* child = users->GetChild(i);
        if (IsElementNamed(child, {"L", "Local"}))
            ApplyLocalUser(child, target);
        else if (IsElementNamed(child, {"A", "Add"}))
            ApplyOtherUser(child, target.gameManager);
    }
}
}

// Gives the ID to the manager and to the two requests that send in the user's name, the buffer and
// the stream. Without connections just the manager is updated, and a request that does not exist
// is passed over.
void MessageBuilder::TakeLocalUserID(GameManager& gameManager, ZQBINConnectionManager* connections, uint32_t id)
{
    gameManager.SetLocalUserID(id);
    gameManager.SetNextUserID(id + 5);
    gameManager.ResetSaveFolder();
    if (!connections)
        return;
    if (ZQBINRequest* buffer = connections->GetBufferRequest())
        buffer->SetUserID(id);
    if (ZQBINRequest* stream = connections->GetStreamRequest())
        stream->SetUserID(id);
}

// Hands the text over as one finished reply whose length is also the announced total. An empty
// text makes ProcessXML ask for more, which counts as false here.
bool MessageBuilder::RunXML(const String& text, void* networkManager)
{
    const uint32_t length = text.GetLength();
    return ProcessXML(text.GetBuffer(), length, length, true, nullptr, nullptr, networkManager) == kProcessXMLHandled;
}

HTTPResponseCallback MessageBuilder::GetXMLCallback()
{
    return &ProcessXML;
}

// Looks at the record under the cursor without consuming it. user goes in as the ID to compare
// with and, when the result is true, comes out as the record's target: with user 7, a user event
// for 9 gives true and sets 9, while one for 7 gives false and changes nothing. A scene event
// gives true whatever its target.
bool MessageBuilder::IsDistantAIMetaMessage(CommandBuffer* records, uint32_t& user)
{
    // Seven bytes are needed: 2 of size, 1 of type and 4 of target.
    if (!records || !records->CanRead(kRecordTargetOffset + sizeof(uint32_t)))
        return false;
    const uint8_t* record = records->GetData() + records->GetCursor();
    uint8_t type = record[2];
    uint32_t target = 0;
    // The target starts 3 bytes into the record and may be unaligned, so it is copied out instead
    // of read through a u32 pointer.
    std::memcpy(&target, record + kRecordTargetOffset, sizeof(target));
    if (type == MessageManager::kAIMessageTypeSceneEvent ||
        (type == MessageManager::kAIMessageTypeUserEvent && target != user))
    {
        user = target;
        return true;
    }
    return false;
}

// Reads the head of a user event and puts the cursor back, whether it succeeds or not. name
// becomes the model text followed directly by the handler text, and position is just past the
// handler. The handler is itself the first argument and is included in argumentCount, so
// argumentCount - 1 arguments follow position. On failure the outputs keep their values.
bool MessageBuilder::GetEventName(CommandBuffer* records, String& name, uint32_t& argumentCount, uint32_t& position,
                                  uint32_t& recordEnd)
{
    if (!records)
        return false;
    const uint32_t start = records->GetCursor();
    uint16_t size = 0;
    uint8_t type = 0;
    uint32_t user = 0;
    const char* model = nullptr;
    uint32_t modelLength = 0;
    uint8_t count = 0;
    uint8_t tag = 0;
    const char* handler = nullptr;
    uint32_t handlerLength = 0;
    // size counts the bytes after the size field. The type byte has been read by then, so size - 1
    // more must be there; a size of 0 wraps and asks for 4294967295 bytes. The order of the tests
    // is the order of the fields.
    bool ok = records->Read(size) && records->Read(type) && type == MessageManager::kAIMessageTypeUserEvent &&
              records->CanRead(size - 1u) && records->Read(user) && records->Read_string(model, modelLength) &&
              records->Read(count) && count >= 1 && records->Read(tag) && tag == MessageManager::kArgumentString &&
              records->Read_string(handler, handlerLength);
    // A record at 100 with a size of 20 ends at 122. The reads above know nothing of this end, so
    // the cursor is compared with it afterwards: texts that run on into the next record are
    // refused.
    const uint32_t end = start + sizeof(size) + size;
    if (ok && records->GetCursor() <= end)
    {
        name = String();
        // Stored lengths count the NUL (0 for an empty text).
        name.AddData(modelLength ? modelLength - 1 : 0, model);
        name.AddData(handlerLength ? handlerLength - 1 : 0, handler);
        argumentCount = count;
        position = records->GetCursor();
        recordEnd = end;
    }
    else
        ok = false;
    records->SetCursor(start);
    return ok;
}

// Frames the record under the cursor into out and steps over it; without out the record is just
// skipped. A scene event written to out gives false and leaves the cursor in place, so a second
// call would meet the same record again. False is also the answer for a record that is cut short,
// and true for null records.
bool MessageBuilder::BuildAIMessage_BIN(CommandBuffer* records, uint32_t sender, uint32_t target, Buffer* out)
{
    if (!records)
        return true;
    if (!records->CanRead(kRecordHeadSize))
        return false;
    const uint32_t cursor = records->GetCursor();
    uint16_t size = 0;
    std::memcpy(&size, records->GetData() + cursor, sizeof(size));
    const uint8_t type = records->GetData()[cursor + 2];
    // The size field does not count itself: a size of 20 makes a record of 22 bytes.
    const uint32_t recordSize = uint32_t{size} + sizeof(size);
    if (!records->CanRead(recordSize))
    {
        Log::Warning(kLogCategoryLoading, "AI message record runs past the end of its queue");
        return false;
    }
    if (out)
    {
        const uint8_t kind = type == MessageManager::kAIMessageTypeSceneEvent ? 'B' : 'M';
        AddFrameHeader(out, kind, recordSize, sender, target);
        // The record goes out with its own size field, so the payload keeps the layout it had in
        // the queue.
        out->AddData(recordSize, records->GetData() + cursor);
    }
    if (out && type == MessageManager::kAIMessageTypeSceneEvent)
        return false;
    records->SetCursor(cursor + recordSize);
    return true;
}

// Returns the name, which belongs to the element and lives as long as it does, or null when the
// element is not a variable or has no name. An unknown or absent type leaves variable as the
// caller made it; GamePlayerEnvironmentLoad recognises that case by the nil type.
const String* MessageBuilder::XMLToAiVariableValue(AIVariable* variable, const XMLNode* element)
{
    if (!variable || !element || !IsElementNamed(element, {"V", "Var"}))
        return nullptr;
    const String* type = FindAttribute(element, {"t", "type"});
    const String& text = element->value;
    if (type && (*type == "1" || *type == "NUMBER"))
        variable->SetNumberValue(static_cast<float>(std::strtod(text.GetBuffer(), nullptr)));
    else if (type && (*type == "2" || *type == "STRING"))
        variable->SetStringValue(text);
    else if (type && (*type == "3" || *type == "BOOLEAN"))
        variable->SetBooleanValue(text == "1" || text == "true");
    return FindAttribute(element, {"n", "name"});
}

// out may be the same buffer as data, as it is for the local player's voice, but it must not be
// the process buffer, which holds the copy in between. Without data the result is true and out
// stays as it was, so true does not prove that a frame was written.
bool MessageBuilder::BuildAudioStream_BIN(const Buffer* data, uint32_t sender, uint32_t target, uint32_t format,
                                          Buffer* out)
{
    if (!data || data->GetDataSize() == 0)
        return true;
    if (!out)
        return false;
    Buffer& copy = GetProcessBuffer();
    // Copied first, because emptying out also empties data when the two are one buffer.
    copy = *data;
    out->SetDataSize(0);
    const uint32_t length = copy.GetDataSize();
    // The payload is the length, the format and the samples: 960 bytes of voice make 4 + 4 + 960 =
    // 968.
    const bool built = AddFrameHeader(out, 'N', length + 8, sender, target) && out->AddData(sizeof(length), &length) &&
                       out->AddData(sizeof(format), &format) && out->AddData(length, copy.GetData());
    copy.SetDataSize(0);
    return built;
}

namespace
{
void AddText(Buffer& out, const char* text)
{
    out.AddData(static_cast<uint32_t>(std::strlen(text)), text);
}

// A name or value as element text or attribute value: the characters that would end
// the text or the value early are written as references.
void AddEscapedText(Buffer& out, const String& text)
{
    // Goes byte by byte: in UTF-8 the bytes of a longer character are above 127, so they match
    // none of the cases and pass unchanged.
    for (uint32_t i = 0; i < text.GetLength(); ++i)
    {
        char c = text.GetBuffer()[i];
        switch (c)
        {
        case '<': AddText(out, "&lt;"); break;
        case '>': AddText(out, "&gt;"); break;
        case '&': AddText(out, "&amp;"); break;
        case '"': AddText(out, "&quot;"); break;
        default: out.AddData(1, &c); break;
        }
    }
}

// Appends one environment element to what out already holds. A null variableName selects every
// variable; when none is selected the element is still written, empty, and the result is true.
bool BuildEnvironmentXML(const GamePlayer* player, const String& environmentName, const String* variableName,
                         Buffer* out)
{
    if (!player || !out)
        return false;
    const auto& variables = player->GetEnvironmentVariables();
    // A guess of 100 bytes a variable, made to spare repeated growth; it sets no limit.
    out->Reserve(out->GetDataSize() + 100 * variables.GetCount());
    String head;
    // IDs above 2147483647 come out negative: 4294967290 is written as -6.
    // GamePlayerEnvironmentLoad reads that with strtoul, and cut to 32 bits it is 4294967290
    // again.
    head.Format("<VE i=\"%i\" n=\"", static_cast<int>(player->GetID()));
    AddText(*out, head.GetBuffer());
    AddEscapedText(*out, environmentName);
    AddText(*out, "\">");
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
        if (!variableName || MessageBuilder::IsVariableSelected(*variables.GetKeyAt(i), *variableName))
            MessageBuilder::AiVariableValueToXML(out, variables.GetKeyAt(i), *variables.GetAt(i));
    AddText(*out, "</VE>");
    return true;
}
}

// Appends one variable element with its type as a number, a form that XMLToAiVariableValue accepts
// for numbers, strings and booleans. A table writes its items as nested elements through the same
// method, with a null name because they have none. Nil gives an element without text.
void MessageBuilder::AiVariableValueToXML(Buffer* out, const String* name, const AIVariable& value)
{
    if (!out)
        return;
    out->Reserve(out->GetDataSize() + 100);
    String type;
    type.Format("<V t=\"%i\" ", static_cast<int>(value.GetType()));
    AddText(*out, type.GetBuffer());
    if (name && !name->IsEmpty())
    {
        AddText(*out, "n=\"");
        AddEscapedText(*out, *name);
        AddText(*out, "\" ");
    }
    AddText(*out, ">");
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber:
        AddText(*out, FormatNumber(value.GetNumberValue()).GetBuffer());
        break;
    case AIVariable::kTypeString:
        AddEscapedText(*out, value.GetStringValue());
        break;
    case AIVariable::kTypeBoolean:
        AddText(*out, value.GetBooleanValue() ? "true" : "false");
        break;
    case AIVariable::kTypeTable:
        if (const AIVariable::Table* table = value.GetTableValue())
            for (const AIVariable& item : *table)
                AiVariableValueToXML(out, nullptr, item);
        break;
    default:
        break;
    }
    AddText(*out, "</V>");
}

String MessageBuilder::FormatNumber(float value)
{
    // Six decimals where they read back as the same float; otherwise nine significant
    // digits, which always do.
    String text;
    text.Format("%f", static_cast<double>(value));
    // 0.5 stays 0.500000, but 0.0000001 prints as 0.000000, reads back as 0 and is printed again
    // with nine digits. NaN never equals itself, so it takes the second form too.
    if (static_cast<float>(std::strtod(text.GetBuffer(), nullptr)) != value)
        text.Format("%.9g", static_cast<double>(value));
    return text;
}

bool MessageBuilder::IsVariableSelected(const String& variable, const String& name)
{
    // An asterisk anywhere in the name makes the whole name a pattern; without one the two texts
    // are compared directly.
    if (name.FindFirst("*") != String::kNone)
        return variable.Match(name.GetBuffer(), 0, true);
    return variable.IsSameText(name);
}

bool MessageBuilder::BuildGamePlayerEnvironmentSave_XML(const GamePlayer* player, const String& environmentName,
                                                        Buffer* out)
{
    return BuildEnvironmentXML(player, environmentName, nullptr, out);
}

// variableName may be a pattern, so the document can hold several variables, or none.
bool MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(const GamePlayer* player,
                                                                const String& environmentName,
                                                                const String& variableName, Buffer* out)
{
    return BuildEnvironmentXML(player, environmentName, &variableName, out);
}

// Finds the player by the element's ID and sets the variables one by one; those the element does
// not name are not removed here. False means that the element or game is null, the ID is missing
// or no player has it, and the player's environment is then untouched.
bool MessageBuilder::GamePlayerEnvironmentLoad(const XMLNode* element, Game* game)
{
    if (!element || !game)
        return false;
    const String* idText = FindAttribute(element, {"i", "userId"});
    if (!idText)
        return false;
    GamePlayer* player = game->GetPlayer(static_cast<uint32_t>(std::strtoul(idText->GetBuffer(), nullptr, 10)));
    if (!player)
        return false;
    // A missing or empty name clears the environment name instead of keeping the old one.
    const String* name = FindAttribute(element, {"n", "name"});
    player->SetEnvironmentName(name ? *name : String());
    for (uint32_t i = 0; i < element->GetChildCount(); ++i)
    {
        AIVariable value;
        const String* variableName = XMLToAiVariableValue(&value, element->GetChild(i));
        // A value without a name has nowhere to go.
        if (value.GetType() == AIVariable::kTypeNil || !variableName)
            continue;
        if (AIVariable* stored = player->SetEnvironmentVariable(*variableName, value))
            stored->SetStatus(0);
    }
    // Goes by the number of children, not by what was stored: an element whose children were all
    // passed over gets no such variable.
    if (element->GetChildCount() == 0)
        player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
    return true;
}

CommandBuffer& MessageBuilder::GetProcessCommandBuffer()
{
    static CommandBuffer buffer;
    return buffer;
}

// One buffer for the whole process, made at first use. What it holds lasts until the next user
// takes it, so it must not be relied on across a call that uses it too, nor shared between threads
// without a lock.
Buffer& MessageBuilder::GetProcessBuffer()
{
    static Buffer buffer;
    return buffer;
}

// Gives back the memory of both buffers. The objects themselves stay, so a later call can fill
// them again.
void MessageBuilder::FreeProcessBuffers()
{
    GetProcessCommandBuffer().Empty();
    GetProcessCommandBuffer().GetBuffer().Realloc(0);
    GetProcessBuffer().SetDataSize(0);
    GetProcessBuffer().Realloc(0);
}

// Serves both as the callback of an HTTP request and, through RunXML, for a text already at hand.
// length is kProcessXMLFailed when the request failed, which is why the size test leaves that
// value out. No text is kept between calls, so the finishing call must bring the configuration
// from its first byte.
uint32_t ProcessXML(const char* data, uint32_t length, uint32_t total, bool finished, const char*, void*, void* user2)
{
    auto* networkManager = static_cast<NetworkManager*>(user2);
    GameManager* gameManager = networkManager ? networkManager->GetGameManager() : nullptr;
    NetworkInfos* infos = networkManager ? networkManager->GetNetworkInfos() : nullptr;
    // A configuration is kept whole until it ends: one larger than a configuration
    // can be is refused as soon as it announces it or its bytes pass the limit.
    const bool tooLarge = gameManager && infos && length != kProcessXMLFailed &&
                          (length > kMaxConfigurationBytes || total > kMaxConfigurationBytes);
    if (tooLarge)
        Log::WarningF(kLogCategoryLoading,
                      "The network configuration is refused: %u bytes, more than the %u a configuration may take",
                      length > total ? length : total, kMaxConfigurationBytes);
    if (!gameManager || !infos || length == kProcessXMLFailed || tooLarge)
    {
        // A pending authentication ends with its request.
        if (infos && infos->iNetworkStatus == NetworkInfos::kStatusPending)
            infos->iNetworkStatus = NetworkInfos::kStatusNone;
        return kProcessXMLFailed;
    }
    if (!finished || length == 0)
        return kProcessXMLWaitForMore;
    if (!data)
        return kProcessXMLHandled;

    String text;
    text.AddData(length, data);
    // Decoded before it is logged, too: MaskSessionValues looks for plain spaces, quotes and
    // equals signs, which an encoded text would hide from it.
    text.URLDecode();
    Log::Message(kLogCategoryLoading, "Network Environement");
    Log::Message(kLogCategoryLoading, MaskSessionValues(text).c_str());

    // The parsed document stays with the game manager. The gathered servers and sessions point at
    // its attribute texts, so it must not be emptied or parsed anew while the configuration is
    // being applied.
    EngineCore::XMLObject& document = gameManager->GetPendingReply();
    document.Empty();
    if (!document.CreateFromString(text.GetBuffer()))
    {
        EngineCore::XMLDoc* doc = document.GetDocument();
        // The error text is logged before the document is emptied and its error cleared.
        Log::WarningF(kLogCategoryLoading, "incomplete XML : %s", doc->parseInfo.errorText.GetBuffer());
        document.Empty();
        doc->ClearError();
        return length;
    }
    XMLNode* root = document.GetDocument()->RootElement();
    if (!root)
        return kProcessXMLHandled;
    ConfigurationTarget target{*gameManager, *networkManager, *infos};
    // The network comes before the users because ApplyLocalUser asks whether any server is known.
    if (XMLNode* network = FindChildElement(root, {"N", "Network"}))
        ApplyNetwork(network, target);
    if (XMLNode* users = FindChildElement(root, {"U", "Users"}))
        ApplyUsers(users, target);
    // A status still pending here was not settled by a local user: there was no such element, or
    // it had no ID. The reply itself then counts as the success of the authentication.
    if (infos->iNetworkStatus == NetworkInfos::kStatusPending)
        infos->iNetworkStatus = NetworkInfos::kStatusAuthenticated;
    return kProcessXMLHandled;
}

} // namespace Quarrion::ClientCore
