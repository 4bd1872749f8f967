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

#include <cctype>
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

// A user ID text: "INVALID" (any case), and the largest u32, stand for no user.
bool ReadUserID(const String& text, uint32_t& id)
{
    if (IsSameTextIgnoringCase(text, "INVALID"))
        return false;
    id = static_cast<uint32_t>(std::strtoul(text.GetBuffer(), nullptr, 10));
    return id != 0xFFFFFFFF;
}

// The configuration as the log shows it: the values of the session attributes ("s",
// "session", "ids"), which let anyone who reads them into a server's sessions, become
// "****".
std::string MaskSessionValues(const String& text)
{
    std::string out(text.GetBuffer(), text.GetLength());
    for (const char* name : {"s", "session", "ids"})
    {
        const std::string key = name;
        size_t at = 0;
        while ((at = out.find(key, at)) != std::string::npos)
        {
            size_t cursor = at + key.size();
            const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(out[at - 1]));
            while (cursor < out.size() && std::isspace(static_cast<unsigned char>(out[cursor])))
                ++cursor;
            if (!starts || cursor >= out.size() || out[cursor] != '=')
            {
                at += key.size();
                continue;
            }
            ++cursor;
            while (cursor < out.size() && std::isspace(static_cast<unsigned char>(out[cursor])))
                ++cursor;
            if (cursor >= out.size() || (out[cursor] != '"' && out[cursor] != '\''))
            {
                at = cursor;
                continue;
            }
            const size_t close = out.find(out[cursor], cursor + 1);
            if (close == std::string::npos)
                break;
            out.replace(cursor + 1, close - cursor - 1, "****");
            at = cursor + 6;
        }
    }
    return out;
}

// What a configuration document is applied to.
struct ConfigurationTarget
{
    GameManager& gameManager;
    NetworkManager& networkManager;
    NetworkInfos& infos;
};

uint32_t TextID(const String& text)
{
    return text.IsEmpty() ? 0 : EngineCore::Crc32::Compute(text);
}

String AttributeOrEmpty(const XMLNode* node, std::initializer_list<const char*> names)
{
    const String* value = FindAttribute(node, names);
    return value ? *value : String();
}

void ApplyGameServer(const XMLNode* element, NetworkInfos& infos)
{
    const String address = AttributeOrEmpty(element, {"u", "url"});
    if (address.IsEmpty())
        return;
    const String name = AttributeOrEmpty(element, {"n", "name"});
    const String session = AttributeOrEmpty(element, {"s", "session", "ids"});
    const uint32_t key = TextID(name);
    if (!infos.hGameServers.Get(key) && !infos.hGameServers.AddEmpty(key))
        return;
    ServerInfos* server = infos.hGameServers.Get(key);
    int port = 0;
    NetworkManager::BuildHostName(address, server->sAddress, port);
    server->iPort = port;
    server->sName = name;
    server->sSessionCookie = session;
    server->iID = key;
    if (session.IsEmpty())
        return;
    const uint32_t sessionKey = TextID(session);
    if (!server->hSessions.Get(sessionKey) && !server->hSessions.AddEmpty(sessionKey))
        return;
    server->hSessions.Get(sessionKey)->sName = session;
}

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
    target.gameManager.SetEnvironmentMethod(post ? 1 : 0);
    NetworkInfos& infos = target.infos;
    if (IsSameTextIgnoringCase(address, "LOCAL"))
    {
        infos.iEnvironmentServerID = 0;
        return;
    }
    infos.iEnvironmentServerID = TextID(address);
    if (infos.iDataServerID == 0)
        infos.iDataServerID = infos.iEnvironmentServerID;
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
        infos.iDataServerID = 0;
        return;
    }
    infos.iDataServerID = TextID(address);
    SetServerAddress(infos.GetDataServer(), address, AttributeOrEmpty(element, {"s", "session", "ids"}));
}

void ApplyNetwork(XMLNode* network, ConfigurationTarget& target)
{
    for (uint32_t i = 0; i < network->GetChildCount(); ++i)
    {
        const XMLNode* child = network->GetChild(i);
        if (IsElementNamed(child, {"SS", "KVXServer", "S"}))
            ApplyGameServer(child, target.infos);
        else if (IsElementNamed(child, {"ES", "EnvServer", "I"}))
            ApplyEnvironmentServer(child, target);
        else if (IsElementNamed(child, {"AS", "AuthServer"}))
            ApplyAuthenticationServer(child, target.infos);
        else if (IsElementNamed(child, {"DS", "DataServer"}))
            ApplyDataServer(child, target.infos);
    }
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
    if (!ReadUserID(*text, id))
    {
        // No user: a pending authentication has failed.
        if (infos.iNetworkStatus == NetworkInfos::kStatusPending)
            infos.iNetworkStatus = NetworkInfos::kStatusNone;
        return;
    }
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

bool MessageBuilder::RunXML(const String& text, void* networkManager)
{
    const uint32_t length = text.GetLength();
    return ProcessXML(text.GetBuffer(), length, length, true, nullptr, nullptr, networkManager) == kProcessXMLHandled;
}

HTTPResponseCallback MessageBuilder::GetXMLCallback()
{
    return &ProcessXML;
}

bool MessageBuilder::IsDistantAIMetaMessage(CommandBuffer* records, uint32_t& user)
{
    if (!records || !records->CanRead(kRecordTargetOffset + sizeof(uint32_t)))
        return false;
    const uint8_t* record = records->GetData() + records->GetCursor();
    uint8_t type = record[2];
    uint32_t target = 0;
    std::memcpy(&target, record + kRecordTargetOffset, sizeof(target));
    if (type == MessageManager::kAIMessageTypeSceneEvent ||
        (type == MessageManager::kAIMessageTypeUserEvent && target != user))
    {
        user = target;
        return true;
    }
    return false;
}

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
    bool ok = records->Read(size) && records->Read(type) && type == MessageManager::kAIMessageTypeUserEvent &&
              records->CanRead(size - 1u) && records->Read(user) && records->Read_string(model, modelLength) &&
              records->Read(count) && count >= 1 && records->Read(tag) && tag == MessageManager::kArgumentString &&
              records->Read_string(handler, handlerLength);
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
        out->AddData(recordSize, records->GetData() + cursor);
    }
    if (out && type == MessageManager::kAIMessageTypeSceneEvent)
        return false;
    records->SetCursor(cursor + recordSize);
    return true;
}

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

bool MessageBuilder::BuildAudioStream_BIN(const Buffer* data, uint32_t sender, uint32_t target, uint32_t format,
                                          Buffer* out)
{
    if (!data || data->GetDataSize() == 0)
        return true;
    if (!out)
        return false;
    Buffer& copy = GetProcessBuffer();
    copy = *data;
    out->SetDataSize(0);
    const uint32_t length = copy.GetDataSize();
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

bool BuildEnvironmentXML(const GamePlayer* player, const String& environmentName, const String* variableName,
                         Buffer* out)
{
    if (!player || !out)
        return false;
    const auto& variables = player->GetEnvironmentVariables();
    out->Reserve(out->GetDataSize() + 100 * variables.GetCount());
    String head;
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
    if (static_cast<float>(std::strtod(text.GetBuffer(), nullptr)) != value)
        text.Format("%.9g", static_cast<double>(value));
    return text;
}

bool MessageBuilder::IsVariableSelected(const String& variable, const String& name)
{
    if (name.FindFirst("*") != String::kNone)
        return variable.Match(name.GetBuffer(), 0, true);
    return variable.IsSameText(name);
}

bool MessageBuilder::BuildGamePlayerEnvironmentSave_XML(const GamePlayer* player, const String& environmentName,
                                                        Buffer* out)
{
    return BuildEnvironmentXML(player, environmentName, nullptr, out);
}

bool MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(const GamePlayer* player,
                                                                const String& environmentName,
                                                                const String& variableName, Buffer* out)
{
    return BuildEnvironmentXML(player, environmentName, &variableName, out);
}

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
    if (element->GetChildCount() == 0)
        player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
    return true;
}

CommandBuffer& MessageBuilder::GetProcessCommandBuffer()
{
    static CommandBuffer buffer;
    return buffer;
}

Buffer& MessageBuilder::GetProcessBuffer()
{
    static Buffer buffer;
    return buffer;
}

void MessageBuilder::FreeProcessBuffers()
{
    GetProcessCommandBuffer().Empty();
    GetProcessCommandBuffer().GetBuffer().Realloc(0);
    GetProcessBuffer().SetDataSize(0);
    GetProcessBuffer().Realloc(0);
}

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
    text.URLDecode();
    Log::Message(kLogCategoryLoading, "Network Environement");
    Log::Message(kLogCategoryLoading, MaskSessionValues(text).c_str());

    EngineCore::XMLObject& document = gameManager->GetPendingReply();
    document.Empty();
    if (!document.CreateFromString(text.GetBuffer()))
    {
        EngineCore::XMLDoc* doc = document.GetDocument();
        Log::WarningF(kLogCategoryLoading, "incomplete XML : %s", doc->parseInfo.errorText.GetBuffer());
        document.Empty();
        doc->ClearError();
        return length;
    }
    XMLNode* root = document.GetDocument()->RootElement();
    if (!root)
        return kProcessXMLHandled;
    ConfigurationTarget target{*gameManager, *networkManager, *infos};
    if (XMLNode* network = FindChildElement(root, {"N", "Network"}))
        ApplyNetwork(network, target);
    if (XMLNode* users = FindChildElement(root, {"U", "Users"}))
        ApplyUsers(users, target);
    if (infos->iNetworkStatus == NetworkInfos::kStatusPending)
        infos->iNetworkStatus = NetworkInfos::kStatusAuthenticated;
    return kProcessXMLHandled;
}

} // namespace Quarrion::ClientCore
