// The options block of the game file: one File section of 13 option values.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

namespace
{
// The option codes the file stores, in file order.
constexpr uint32_t kStoredOptionCodes[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
constexpr uint8_t kFirstOptionsVersion = 12;
} // namespace

void Game::LoadOptionsData(File& file, uint8_t version)
{
    if (version < kFirstOptionsVersion)
        return;
    // A damaged section is recorded all the same: it is always ended.
    if (file.BeginReadSection())
    {
        for (uint32_t code : kStoredOptionCodes)
        {
            uint32_t value = 0;
            file >> value;
            SetOption(code, value, true);
        }
    }
    file.EndReadSection();
}

void Game::SaveOptionsData(File& file)
{
    if (!file.BeginWriteSection())
        return;
    for (uint32_t code : kStoredOptionCodes)
        file << GetOption(code);
    file.EndWriteSection();
}

} // namespace Quarrion::EngineCore
