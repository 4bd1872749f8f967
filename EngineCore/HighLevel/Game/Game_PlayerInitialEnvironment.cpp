// Player environments: the initial environment, the variables every default player
// starts with, and its section of the game file (a u32 count, then per variable its
// name and its value record, in the table's order); the current player's environment,
// which the host saves and loads through its callbacks; the environment server's
// address and method.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kFirstPlayerInitialEnvironmentVersion = 9;
} // namespace

const AIVariable* Game::GetPlayerInitialEnvironmentVariable(const String& name) const
{
    return hPlayerInitialEnvironment.Get(name);
}

AIVariable* Game::GetPlayerInitialEnvironmentVariable(const String& name)
{
    return hPlayerInitialEnvironment.Get(name);
}

AIVariable* Game::AddPlayerInitialEnvironmentVariable(const String& name)
{
    if (AIVariable* variable = hPlayerInitialEnvironment.Get(name))
        return variable;
    return hPlayerInitialEnvironment.AddEmpty(name) ? hPlayerInitialEnvironment.Get(name) : nullptr;
}

AIVariable* Game::SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value)
{
    AIVariable* variable = AddPlayerInitialEnvironmentVariable(name);
    if (variable)
        *variable = value;
    return variable;
}

void Game::RemovePlayerInitialEnvironmentVariable(const String& name)
{
    hPlayerInitialEnvironment.Remove(name);
}

void Game::RemovePlayerInitialEnvironmentVariableAt(uint32_t index)
{
    hPlayerInitialEnvironment.RemoveAt(index);
}

void Game::RemoveAllPlayerInitialEnvironmentVariables()
{
    hPlayerInitialEnvironment.RemoveAll(false);
}

void Game::AffectPlayerInitialEnvironment(GamePlayer* player) const
{
    if (!player)
        return;
    StringHashTable<AIVariable>& variables = player->GetEnvironmentVariables();
    variables.RemoveAll(false);
    // A table that cannot grow is left empty.
    variables.Copy(hPlayerInitialEnvironment);
}

bool Game::LoadPlayerInitialEnvironment(File& file, uint8_t version)
{
    if (version < kFirstPlayerInitialEnvironmentVersion)
        return true;
    // A damaged section is always ended.
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return true;
    }
    uint32_t count = 0;
    file >> count;
    // A name's count and a type byte at least per variable.
    if (!CheckCount(file, count, 5, "initial environment variables"))
        count = 0;
    // Names the table does not hold yet are gathered and put in at once: inserting each
    // at its sorted place would move the table's tail once per name, which a file
    // listing its names in descending order makes quadratic. A name the table holds, or
    // one read before, has its value overwritten: the file merges into the environment.
    SortedTableBatch<StringHashTable<AIVariable>, String, AIVariable> read(hPlayerInitialEnvironment);
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        file >> name;
        AIVariable* variable = hPlayerInitialEnvironment.Get(name);
        if (!variable)
            variable = read.Find(name);
        if (!variable)
            variable = read.Add(name);
        if (!variable->Load(file))
        {
            Log::WarningF(kLogCategoryLoadSave, "Initial environment variable '%s' cannot be read : the rest is not read",
                          name.GetBuffer());
            break;
        }
    }
    if (!read.MoveInto(hPlayerInitialEnvironment))
        Log::Warning(kLogCategoryLoadSave, "Not enough memory to keep every initial environment variable");
    file.EndReadSection();
    return true;
}

bool Game::SavePlayerInitialEnvironment(File& file)
{
    if (!file.BeginWriteSection())
        return true;
    file << hPlayerInitialEnvironment.GetCount();
    for (uint32_t i = 0; i < hPlayerInitialEnvironment.GetCount(); ++i)
    {
        file << *hPlayerInitialEnvironment.GetKeyAt(i);
        hPlayerInitialEnvironment.GetAt(i)->Save(file);
    }
    file.EndWriteSection();
    return true;
}

bool Game::SaveCurrentPlayerEnvironment()
{
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    const auto& callback = oPlayerEnvironmentSaveCallback;
    return player && callback.pFunction &&
           callback.pFunction(player, player->GetEnvironmentName(), callback.pUserData);
}

bool Game::LoadCurrentPlayerEnvironment(const String& name)
{
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    if (!player)
        return false;
    player->SetEnvironmentName(name);
    const auto& callback = oPlayerEnvironmentLoadCallback;
    return callback.pFunction && callback.pFunction(player, player->GetEnvironmentName(), callback.pUserData);
}

bool Game::SaveCurrentPlayerEnvironmentVariable(const String& variableName)
{
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    const auto& callback = oPlayerEnvironmentVariableSaveCallback;
    return player && callback.pFunction &&
           callback.pFunction(player, player->GetEnvironmentName(), variableName, callback.pUserData);
}

bool Game::LoadCurrentPlayerEnvironmentVariable(const String& variableName)
{
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    const auto& callback = oPlayerEnvironmentVariableLoadCallback;
    return player && callback.pFunction &&
           callback.pFunction(player, player->GetEnvironmentName(), variableName, callback.pUserData);
}

bool Game::SetCurrentPlayerEnvironmentURL(const String& url)
{
    if (Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos())
        infos->sEnvironmentURL = url;
    return true;
}

const String& Game::GetCurrentPlayerEnvironmentURL() const
{
    static const String kNone;
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->sEnvironmentURL : kNone;
}

bool Game::SetCurrentPlayerEnvironmentMethod(uint8_t method)
{
    if (Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos())
        infos->eEnvironmentMethod = method;
    return true;
}

uint8_t Game::GetCurrentPlayerEnvironmentMethod() const
{
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->eEnvironmentMethod : 0;
}

} // namespace Quarrion::EngineCore
