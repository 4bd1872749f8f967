// The network configuration, player environments and player files. With an
// environment server, environments travel over HTTP and their replies come back
// through the XML reply handler; without one each environment is a ".zqs" file in the
// game's saves folder, read and written at once.
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Game/PlayerEnvironmentFile.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/AddressScheme.h"
#include "Platform/PathSafety.h"

namespace Quarrion::ClientCore
{

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::GamePlayer;
using EngineCore::Log;
using EngineCore::String;
namespace FileUtils = EngineCore::FileUtils;

namespace
{
constexpr const char* kEnvironmentExtension = ".zqs";
// Room reserved in a POST body per environment variable, and for the rest.
constexpr uint32_t kPostBytesPerVariable = 100;
constexpr uint32_t kPostBytesBase = 50;

// True (with nothing logged) when the name can be appended to the saves folder.
bool IsSafeName(const String& name, const char* what)
{
    // An empty name is refused too: appended to the folder it would give a bare ".zqs" for an
    // environment, or the folder itself for a player file. The second argument only names the kind
    // of file in the warning.
    if (!name.IsEmpty() && Platform::IsSafeRelativePath(name.GetBuffer()))
        return true;
    Log::WarningF(kLogCategoryLoading, "Refused %s name '%s': it would leave the saves folder", what,
                  name.GetBuffer());
    return false;
}

// A form field's text for a variable: a string as it is, a boolean as "true" or
// "false", a number as String writes floats, anything else empty.
String ToFieldValue(const AIVariable& value)
{
    // The form-field save in PostEnvironment is the one user of this text. A variable of another
    // type still gets its field there, with no text in it.
    switch (value.GetType())
    {
    case AIVariable::kTypeString: return value.GetStringValue();
    case AIVariable::kTypeBoolean: return String(value.GetBooleanValue() ? "true" : "false");
    case AIVariable::kTypeNumber: return String(value.GetNumberValue());
    default: return String();
    }
}

// Turns an entry without an address into null, so callers test one pointer instead of the entry
// and its address.
ServerInfos* HasAddress(ServerInfos* server)
{
    return server && !server->sAddress.IsEmpty() ? server : nullptr;
}

String ToDecimal(uint32_t value)
{
    String text;
    text.Format("%u", value);
    return text;
}
}

// What true means depends on the branch: a file has been read and handled before the return, while
// for a fetched address the request was only accepted and the document reaches the XML callback
// later.
bool GameManager::GetEnvironnementConfig(const String& address)
{
    if (address.IsEmpty())
        return false;
    // Only an address of the file scheme (any case) is read from disk: an http address
    // that merely holds "file:/" in its path or query is fetched.
    if (Platform::HasScheme(address.GetBuffer(), "file"))
    {
        String path = address;
        // Works on a copy because the address is const; from here on the path, not the address, is
        // what the warnings show.
        FileUtils::ConvertToValidFileName(path);
        Buffer contents;
        if (!FileUtils::LoadFileBuffer(FileUtils::kPoolDefault, path, contents))
        {
            Log::WarningF(kLogCategoryLoading, "Cannot read the network configuration '%s'", path.GetBuffer());
            return false;
        }
        uint32_t size = contents.GetDataSize();
        // An empty file is handed on as an empty text of size 0 rather than through the buffer's
        // data pointer.
        const char* data = size ? reinterpret_cast<const char*>(contents.GetData()) : "";
        uint32_t result = ProcessXML(data, size, size, true, nullptr, nullptr, pNetworkManager);
        // Both tests are needed: a document can be processed without leaving anything in the
        // pending reply, and that counts as a failure here because there would be nothing to
        // apply.
        if (result != kProcessXMLHandled || oPendingReply.IsEmpty())
        {
            Log::WarningF(kLogCategoryLoading, "The network configuration '%s' holds nothing to apply",
                          path.GetBuffer());
            return false;
        }
        return true;
    }
    if (!pNetworkManager || !pNetworkManager->GetHTTPConnectionManager())
        return false;
    HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
    return http.SendGetMessage(pNetworkManager->BuildValidUrl(address, String()), String(),
                               MessageBuilder::GetXMLCallback(), nullptr, pNetworkManager);
}

// An empty result stands for both a missing saves folder and a refused name, and callers must
// check for it before any file access. With the folder "saves" and the environment "Default" the
// result is "saves/Default.zqs".
String GameManager::GetEnvironmentFilePath(const String& environment) const
{
    if (sSavesFolder.IsEmpty() || !IsSafeName(environment, "environment"))
        return String();
    String path = sSavesFolder;
    path += "/";
    path += environment;
    path += kEnvironmentExtension;
    return path;
}

// Null covers a missing network manager, missing infos, a missing entry and an entry with an empty
// address, so a non-null result has an address that can be posted to.
ServerInfos* GameManager::GetConfiguredEnvironmentServer() const
{
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    return HasAddress(infos ? infos->GetEnvironnmentServer() : nullptr);
}

// Unlike GetConfiguredEnvironmentServer this also counts an entry whose address is still empty.
// GetGamePlayerEnvironment relies on that difference to tell "server not known yet" from "no
// server at all".
bool GameManager::HasEnvironmentServerEntry() const
{
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    return infos && infos->GetEnvironnmentServer() != nullptr;
}

ServerInfos* GameManager::GetConfiguredDataServer() const
{
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    return HasAddress(infos ? infos->GetDataServer() : nullptr);
}

bool GameManager::EnsureSavesFolder()
{
    // Creation is tried again on each call until it succeeds once; after that the flag alone
    // answers and the disk is not looked at. The callers in this file ignore the result, since the
    // read or write that follows fails and is logged by itself.
    if (!bSavesFolderCreated && !sSavesFolder.IsEmpty())
        bSavesFolderCreated = FileUtils::CreateDirectory(sSavesFolder);
    return bSavesFolderCreated;
}

// The loop goes on after a match because the selection test, not plain equality, decides which
// names are meant. Variables the player does not hold are not created, and the player must not be
// null.
void GameManager::SetVariableStatus(GamePlayer* player, const String& variable, uint16_t status)
{
    auto& variables = player->GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
        if (MessageBuilder::IsVariableSelected(*variables.GetKeyAt(i), variable))
            variables.GetAt(i)->SetStatus(status);
}

// Closes a local load: whatever is still marked as loading was not delivered and becomes "not
// found". It must run after the loaded values were set to ready. A null variable means no filter
// by name.
void GameManager::MarkUnloadedVariables(GamePlayer* player, const String* variable)
{
    auto& variables = player->GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
        if (variables.GetAt(i)->GetStatus() == kStatusLoading &&
            (!variable || MessageBuilder::IsVariableSelected(*variables.GetKeyAt(i), *variable)))
            variables.GetAt(i)->SetStatus(kStatusNotFound);
}

// Tries the current location first, so a file saved there wins over an older copy. Saves go only
// to the current location, which means the old folders are read but not written. lastPath holds
// the last path tried, so that on failure the caller's warning can name it.
bool GameManager::ReadEnvironmentFile(const String& environment, const String& currentPath, Buffer& bytes,
                                      String& lastPath)
{
    auto tryPath = [&](const String& path) {
        lastPath = path;
        return FileUtils::LoadFileBuffer(FileUtils::kPoolDefault, path, bytes);
    };
    if (tryPath(currentPath))
        return true;
    // Where older releases kept the file: under the key's folder, then under the
    // user's folder inside it.
    const String legacyRoot = SystemInfo::GetWorkDirectory() + String(".save/");
    // Starts with the slash so that it can be appended to any folder. With work directory "W/",
    // key file name "K" and environment "Default", the first old path is "W/.save/K0/Default.zqs".
    const String fileName = String("/") + environment + String(kEnvironmentExtension);
    const String keyFolder = legacyRoot + sKeyFileName + String("0");
    if (tryPath(keyFolder + fileName))
        return true;
    String userFolder;
    // The user's folder is the ID in hexadecimal: user 26 gives "/1a", and so
    // "W/.save/K0/1a/Default.zqs" in the example above.
    userFolder.Format("/%x", iLocalUserID);
    if (tryPath(keyFolder + userFolder + fileName))
        return true;
    // Without a network manager, or with client type 0, the search ends with the key's and the
    // user's own folders; the wider search could pick up a file of another key.
    if (!pNetworkManager || pNetworkManager->GetClientType() == 0)
        return false;

    // Any folder of the older releases: the most recently written file wins.
    EngineCore::Array<String> folders;
    // Only folders directly under the old root are examined; a file one level deeper, in a user's
    // folder, is found by the previous step alone.
    FileUtils::FindDirectories(legacyRoot, folders);
    String newest;
    FileUtils::FileTime newestTime;
    for (const String& folder : folders)
    {
        String path = legacyRoot + folder + fileName;
        FileUtils::FileTime time;
        if (!FileUtils::GetFileLastWriteTime(path, time))
            continue;
        // The empty test comes first because newestTime means nothing until a file has been found.
        // The comparison is strict, so of two files with the same time the one listed first is
        // kept.
        if (newest.IsEmpty() || FileUtils::CompareFileTime(time, newestTime) > 0)
        {
            newest = path;
            newestTime = time;
        }
    }
    // When no folder holds the file, nothing more is read and lastPath keeps the path in the
    // user's folder.
    return !newest.IsEmpty() && tryPath(newest);
}

// Fills the shared hPreBuiltEnvironment, not a player: the caller copies what it wants from there
// straight afterwards, before another load changes the table. False covers a refused name, a file
// not found and a file that cannot be decoded.
bool GameManager::LoadPlayerEnvironmentFromFile(const String& environment)
{
    EnsureSavesFolder();
    const String path = GetEnvironmentFilePath(environment);
    if (path.IsEmpty())
        return false;
    Buffer bytes;
    String lastPath;
    if (!ReadEnvironmentFile(environment, path, bytes, lastPath))
    {
        Log::WarningF(kLogCategoryLoading, "failed loading local GamePlayerEnvironment %s.", lastPath.GetBuffer());
        return false;
    }
    if (!PlayerEnvironmentFile::Read(bytes.GetData(), bytes.GetDataSize(), hPreBuiltEnvironment))
    {
        Log::WarningF(kLogCategoryLoading, "corrupted local GamePlayerEnvironment %s.", path.GetBuffer());
        return false;
    }
    return true;
}

// Takes variables already encoded by EncodeVariables; Compose turns them into the file's form.
bool GameManager::SavePreBuildPlayerEnvironmentToFile(const String& environment, const Buffer& data)
{
    const String path = GetEnvironmentFilePath(environment);
    if (path.IsEmpty())
        return false;
    EnsureSavesFolder();
    Buffer file;
    // The file on disk is touched only once Compose has succeeded, so a failure there leaves the
    // previous save as it was.
    if (!PlayerEnvironmentFile::Compose(data, file) || !FileUtils::ReplaceFileBuffer(path, file))
    {
        Log::WarningF(kLogCategoryLoading, "failed Writing local GamePlayerEnvironment %s.", path.GetBuffer());
        return false;
    }
    return true;
}

// Sends all variables when the variable is null, otherwise those it selects. Fields gather in the
// connection manager until they are sent or cleared, so a path that gives up after adding some has
// to clear them.
bool GameManager::PostEnvironment(GamePlayer* player, const String& environment, const String* variable)
{
    if (!pNetworkManager || !pNetworkManager->GetHTTPConnectionManager())
        return false;
    HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
    // Method 0 sends one XML document in a single field and method 1 sends one field per variable.
    // Any other value sends nothing and still reports success.
    if (iEnvironmentMethod == 0)
    {
        Buffer document;
        bool built = variable ? MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(player, environment,
                                                                                          *variable, &document)
                              : MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player, environment, &document);
        if (!built)
        {
            Log::Warning(kLogCategoryLoading, "fail to build XML Player Environment");
            return false;
        }
        http.AddPostValue(String("stm"), document);
    }
    else if (iEnvironmentMethod == 1)
    {
        const auto& variables = player->GetEnvironmentVariables();
        // The last argument is the room to reserve, reckoned from the player's full variable count
        // even when a single one is sent: 10 variables give 100 * 10 + 50 = 1050 bytes.
        http.AddPostValue(String("SAVE_ENVNAME"), environment,
                          kPostBytesPerVariable * variables.GetCount() + kPostBytesBase);
        http.AddPostValue(String("SAVE_PLAYER"), ToDecimal(player->GetID()));
        for (uint32_t i = 0; i < variables.GetCount(); ++i)
            if (!variable || MessageBuilder::IsVariableSelected(*variables.GetKeyAt(i), *variable))
                http.AddPostValue(*variables.GetKeyAt(i), ToFieldValue(*variables.GetAt(i)));
    }
    else
        return true;
    const ServerInfos* server = GetConfiguredEnvironmentServer();
    if (!server)
    {
        // The fields are already queued at this point; left there, they would travel with the next
        // POST.
        http.ClearPostBuffer();
        return false;
    }
    // No callback is given, so the reply does not come back through the XML handler, and the
    // result tells only whether the request was accepted.
    return http.SendPostMessage(server->sAddress, server->sSessionCookie, nullptr, nullptr, nullptr);
}

// True means the request was accepted, not that values have arrived: those come with the reply,
// through the XML callback. The server is checked before any field is added, so the early return
// has nothing to clear.
bool GameManager::PostEnvironmentLoad(GamePlayer* player, const String& environment, const String* variable)
{
    const ServerInfos* server = GetConfiguredEnvironmentServer();
    if (!server || !pNetworkManager || !pNetworkManager->GetHTTPConnectionManager())
        return false;
    HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
    http.AddPostValue(String("ENVNAME"), environment);
    http.AddPostValue(String("PLAYER"), ToDecimal(player->GetID()));
    if (variable)
        http.AddPostValue(String("VAR"), *variable);
    return http.SendPostMessage(server->sAddress, server->sSessionCookie, MessageBuilder::GetXMLCallback(), nullptr,
                                pNetworkManager);
}

bool GameManager::SendGamePlayerEnvironment(GamePlayer* player, const String& environment)
{
    // Comes before the choice between server and file, because that choice depends on the network
    // infos.
    if (pNetworkManager)
        pNetworkManager->UpdateNetworkInfos();
    if (!player)
        return false;
    if (IsEnvironmentServerConfigured())
        return PostEnvironment(player, environment, nullptr);
    Buffer data;
    return PlayerEnvironmentFile::EncodeVariables(player->GetEnvironmentVariables(), data) &&
           SavePreBuildPlayerEnvironmentToFile(environment, data);
}

bool GameManager::SendGamePlayerEnvironmentVariable(GamePlayer* player, const String& environment,
                                                    const String& variable)
{
    if (pNetworkManager)
        pNetworkManager->UpdateNetworkInfos();
    if (!player)
        return false;
    SetVariableStatus(player, variable, kStatusSaving);
    if (IsEnvironmentServerConfigured())
        return PostEnvironment(player, environment, &variable);
    // Checked before the shared table is emptied, so a refused name leaves its contents alone.
    if (GetEnvironmentFilePath(environment).IsEmpty())
        return false;

    // The file's other variables are kept: it is read, changed and written whole.
    hPreBuiltEnvironment.RemoveAll(false);
    // The result is ignored on purpose of a first save: with no file yet the table stays empty and
    // the new file holds just the selected variables.
    LoadPlayerEnvironmentFromFile(environment);
    auto& variables = player->GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& name = *variables.GetKeyAt(i);
        if (!MessageBuilder::IsVariableSelected(name, variable))
            continue;
        const AIVariable& value = *variables.GetAt(i);
        // Set covers a name the file already had, Add a new one. If the file holds a and b and the
        // player saves b, a is written back unchanged beside the new b.
        if (!hPreBuiltEnvironment.Set(name, value))
            hPreBuiltEnvironment.Add(name, value);
        variables.GetAt(i)->SetStatus(kStatusReady);
    }
    Buffer data;
    return PlayerEnvironmentFile::EncodeVariables(hPreBuiltEnvironment, data) &&
           SavePreBuildPlayerEnvironmentToFile(environment, data);
}

// The player's variables are dropped before the source is chosen, so nothing of the previous
// environment mixes with the new one; if the load then fails, the player is left without them.
// With a server, true means only that the request went out.
bool GameManager::GetGamePlayerEnvironment(GamePlayer* player, const String& environment)
{
    if (pNetworkManager)
        pNetworkManager->UpdateNetworkInfos();
    if (!player)
        return false;
    player->RemoveAllEnvironmentVariables();
    if (IsEnvironmentServerConfigured())
        return PostEnvironmentLoad(player, environment, nullptr);
    // The environments belong to a server whose address is not known yet: no local
    // file stands in for them, and the load is left at that.
    if (HasEnvironmentServerEntry())
        return true;
    bool read = LoadPlayerEnvironmentFromFile(environment);
    if (read)
    {
        // The name is set only after a successful read, so a failed load does not make the player
        // claim this environment.
        player->SetEnvironmentName(environment);
        for (uint32_t i = 0; i < hPreBuiltEnvironment.GetCount(); ++i)
            if (AIVariable* stored =
                    player->SetEnvironmentVariable(*hPreBuiltEnvironment.GetKeyAt(i), *hPreBuiltEnvironment.GetAt(i)))
                stored->SetStatus(kStatusReady);
        // An environment that exists is never empty.
        if (hPreBuiltEnvironment.GetCount() == 0)
            player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
    }
    MarkUnloadedVariables(player, nullptr);
    return read;
}

// Unlike the whole load, this keeps the player's other variables and replaces only the selected
// ones. A null player stands for the game's current player.
bool GameManager::GetGamePlayerEnvironmentVariable(GamePlayer* player, const String& environment,
                                                   const String& variable)
{
    if (pNetworkManager)
        pNetworkManager->UpdateNetworkInfos();
    if (!player && pGame)
        player = pGame->GetPlayer(pGame->GetCurrentPlayerID());
    if (!player)
        return false;
    // Marks the variables the player already holds before the read. Those the file delivers become
    // ready, and the rest are turned to "not found" by the last step.
    SetVariableStatus(player, variable, kStatusLoading);
    if (IsEnvironmentServerConfigured())
        return PostEnvironmentLoad(player, environment, &variable);
    bool read = LoadPlayerEnvironmentFromFile(environment);
    if (read)
    {
        player->SetEnvironmentName(environment);
        for (uint32_t i = 0; i < hPreBuiltEnvironment.GetCount(); ++i)
        {
            const String& name = *hPreBuiltEnvironment.GetKeyAt(i);
            if (!MessageBuilder::IsVariableSelected(name, variable))
                continue;
            if (AIVariable* stored = player->SetEnvironmentVariable(name, *hPreBuiltEnvironment.GetAt(i)))
                stored->SetStatus(kStatusReady);
        }
    }
    MarkUnloadedVariables(player, &variable);
    return read;
}

bool GameManager::SaveGamePlayerFile(GamePlayer*, const String& name, const Buffer& data)
{
    // Player files go to the data server once the network knows one; until then they
    // are kept locally.
    if (const ServerInfos* server = GetConfiguredDataServer())
    {
        // The network manager needs no null test here, since a data server can only have been
        // found through it. The HTTP manager is a separate object and does need one.
        HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
        return http && http->SendBuffer(server->sAddress, server->sSessionCookie, data, name, nullptr, nullptr, nullptr);
    }
    // The name is used as given, with no extension added, so it must pass the check before it is
    // joined to the folder.
    if (sSavesFolder.IsEmpty() || !IsSafeName(name, "player file"))
        return false;
    EnsureSavesFolder();
    String path = sSavesFolder;
    path += "/";
    path += name;
    // The bytes are written as they came, without the Compose step that environment files go
    // through.
    if (!FileUtils::ReplaceFileBuffer(path, data))
    {
        Log::WarningF(kLogCategoryLoading, "failed Writing local GamePlayerFile %s.", path.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryLoading, "Write local GamePlayerFile %s.", path.GetBuffer());
    return true;
}

} // namespace Quarrion::ClientCore
