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

bool TablesEqual(const StringHashTable<AIVariable>& a, const StringHashTable<AIVariable>& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (uint32_t i = 0; i < a.GetCount(); ++i)
    {
        const String& nameA = *a.GetKeyAt(i);
        const String& nameB = *b.GetKeyAt(i);
        if (nameA.Compare(nameB, true) != 0 || nameA.GetLength() != nameB.GetLength() ||
            !a.GetAt(i)->IsEqual(*b.GetAt(i)))
            return false;
    }
    return true;
}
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
    // The section can be kept byte for byte only when it is the whole table.
    bool wholeTable = hPlayerInitialEnvironment.GetCount() == 0;
    bPlayerInitialEnvironmentVerbatim = false;
    oPlayerInitialEnvironmentSection.SetDataSize(0);
    hPlayerInitialEnvironmentAsLoaded.RemoveAll(true);
    // A damaged section is recorded all the same: it is always ended.
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return true;
    }
    const uint32_t start = file.GetCursor();
    const uint32_t size = file.GetCurrentSectionSize();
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
        if (target->Load(file))
            continue;
        if (target->GetType() == AIVariable::kTypeNil)
        {
            Log::WarningF(kLogCategoryLoadSave,
                          "Initial environment variable '%s' has an unknown type : the rest is not read",
                          name.GetBuffer());
            break;
        }
        Log::WarningF(kLogCategoryLoadSave,
                      "Initial environment variable '%s' holds a value that cannot be used yet : it is kept as stored",
                      name.GetBuffer());
    }
    file.EndReadSection();
    if (wholeTable && !file.IsDamaged() && oPlayerInitialEnvironmentSection.AddData(size, file.GetStream().GetData() + start) &&
        hPlayerInitialEnvironmentAsLoaded.Copy(hPlayerInitialEnvironment))
        bPlayerInitialEnvironmentVerbatim = true;
    return true;
}

bool Game::SavePlayerInitialEnvironment(File& file)
{
    if (!file.BeginWriteSection())
        return true;
    if (bPlayerInitialEnvironmentVerbatim && TablesEqual(hPlayerInitialEnvironment, hPlayerInitialEnvironmentAsLoaded))
    {
        file.WriteBuffer(oPlayerInitialEnvironmentSection.GetData(), 1, oPlayerInitialEnvironmentSection.GetDataSize());
    }
    else
    {
        file << hPlayerInitialEnvironment.GetCount();
        for (uint32_t i = 0; i < hPlayerInitialEnvironment.GetCount(); ++i)
        {
            file << *hPlayerInitialEnvironment.GetKeyAt(i);
            hPlayerInitialEnvironment.GetAt(i)->Save(file);
        }
    }
    file.EndWriteSection();
    return true;
}

} // namespace Quarrion::EngineCore
