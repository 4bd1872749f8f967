// The initial environment of players: the variables every default player starts with,
// and their section of the game file (a u32 count, then per variable its name and its
// value record, in the table's order).
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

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

AIVariable* Game::SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value)
{
    if (!hPlayerInitialEnvironment.Get(name) && !hPlayerInitialEnvironment.AddEmpty(name))
        return nullptr;
    AIVariable* variable = hPlayerInitialEnvironment.Get(name);
    *variable = value;
    return variable;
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
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        file >> name;
        AIVariable scratch;
        AIVariable* variable = hPlayerInitialEnvironment.Get(name);
        if (!variable && hPlayerInitialEnvironment.AddEmpty(name))
            variable = hPlayerInitialEnvironment.Get(name);
        // A name the table refuses still has its value read, so the next name is
        // found where it stands.
        AIVariable* target = variable ? variable : &scratch;
        if (!target->Load(file))
        {
            Log::WarningF(kLogCategoryLoadSave, "Initial environment variable '%s' cannot be read : the rest is not read",
                          name.GetBuffer());
            break;
        }
    }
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

} // namespace Quarrion::EngineCore
