#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The editor's data of a game: its list of test script commands. Every game has one,
// in both kernel modes, and reads the edition section of its game file into it, so
// that a file saved by the editor keeps that section when the player saves it again.
class File;

class GameEditionData
{
public:
    GameEditionData() = default;
    // Empties the list.
    ~GameEditionData() { aTestCommands.RemoveAll(true); }
    GameEditionData(const GameEditionData&) = delete;
    GameEditionData& operator=(const GameEditionData&) = delete;

    // Writes a byte 1, the command count as one byte, then each command as a String.
    // The count byte cannot say more than 255: further commands are left out with a
    // warning, so that the stored count always matches the commands that follow. True.
    bool Save(File& file) const;
    // Reads that form and appends the commands. False when the file ran out.
    bool Load(File& file);

    // Appends a copy of command. True.
    bool AddTestScriptCommand(const String& command);
    // Inserts a copy of command before index, or appends it when index is the count.
    // An index past the count is refused: false, nothing changes.
    bool InsertTestScriptCommandAt(uint32_t index, const String& command);
    // Removes the command at index, keeping the order of the others; nothing for an
    // index at or past the count.
    void RemoveTestScriptCommandAt(uint32_t index);
    // Empties the list and frees its storage.
    void RemoveAllTestScriptCommands() { aTestCommands.RemoveAll(true); }
    uint32_t GetTestScriptCommandCount() const { return aTestCommands.GetCount(); }

    Array<String>& GetTestCommands() { return aTestCommands; }
    const Array<String>& GetTestCommands() const { return aTestCommands; }

private:
    Array<String> aTestCommands;
};

} // namespace Quarrion::EngineCore
