/*
 * Keeps an ordered list of test script commands and moves it to and from a file. Save and Load
 * must agree on the order of format byte, count byte and strings. Load appends to the commands
 * already held, so a caller that wants only the file's commands empties the list first.
 */
#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kGameEditionFormat = 1;
constexpr uint32_t kGameEditionMaxCommandCount = 255;
} // namespace

bool GameEditionData::Save(File& file) const
{
    uint32_t count = aTestCommands.GetCount();
    if (count > kGameEditionMaxCommandCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Game edition data : only the first %u of %u test commands are saved",
                      kGameEditionMaxCommandCount, count);
        // Clamping has to come before the cast: 300 as a byte would be 44, while 300 commands
        // would follow it.
        count = kGameEditionMaxCommandCount;
    }
    file << kGameEditionFormat << static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i)
        file << aTestCommands[i];
    return true;
}

bool GameEditionData::AddTestScriptCommand(const String& command)
{
    aTestCommands.Add(command);
    return true;
}

bool GameEditionData::InsertTestScriptCommandAt(uint32_t index, const String& command)
{
    if (index > aTestCommands.GetCount())
        return false;
    aTestCommands.InsertAt(index, command);
    return true;
}

void GameEditionData::RemoveTestScriptCommandAt(uint32_t index)
{
    if (index < aTestCommands.GetCount())
        aTestCommands.RemoveAt(index, 1);
}

bool GameEditionData::Load(File& file)
{
    uint8_t format = 0;
    uint8_t count = 0;
    file >> format >> count;
    // A count byte larger than the commands present ends the loop after the first failed read.
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String command;
        file >> command;
        aTestCommands.Add(command);
    }
    return !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
