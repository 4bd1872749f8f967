// Compiles hostile HUD command strings: each line of the input is one command of a
// template action, next to components, a timer and a second action that the strings
// may name. The template is instantiated into a tree and the compiled action run for a
// few frames. Whatever the strings, the compiler reads nothing outside them, every
// command it writes is closed, and each input ends within its time limit.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Fuzz/Support/FuzzGame.h"
#include "Fuzz/Support/FuzzImage.h"

#include <chrono>
#include <cstdint>
#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
constexpr auto kHUDTemplateCommandsTimeLimit = std::chrono::seconds(10);
bool bHUDTemplateCommandsStarted = false;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    Game* game = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    if (game)
    {
        game->Run();
        kernel->SetCurrentGame(game);
    }
    bHUDTemplateCommandsStarted = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!bHUDTemplateCommandsStarted)
        LLVMFuzzerInitialize(nullptr, nullptr);
    // Up to 4 MB: room for nesting and repeated names thousands deep.
    if (size > (1u << 22))
        return 0;
    const auto start = std::chrono::steady_clock::now();
    HUDTemplate* hudTemplate = nullptr;
    if (!HUDTemplate::Create(&hudTemplate))
        return 0;
    for (const char* name : {"Panel", "Box"})
    {
        HUDTemplate::ElementDesc* desc = hudTemplate->CreateElement(String(name), HUDElement::kComponentTypeContainer);
        Quarrion::Fuzz::Check(desc != nullptr);
        desc->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        desc->iOpacity = 255;
    }
    hudTemplate->CreateElement(String("Ok"), HUDElement::kComponentTypeButton)->sParentName = "Panel";
    hudTemplate->CreateElement(String("List"), HUDElement::kComponentTypeList);
    hudTemplate->CreateTimer(String("Clock"))->sOnTickAction = "Other";
    hudTemplate->CreateAction(String("Other"))->aCommands.Add(String("<13><1,2>50"));
    HUDTemplate::ActionDesc* fuzzed = hudTemplate->CreateAction(String("Fuzzed"));
    // One command string per line, bytes kept as they are (NULs included).
    const char* text = reinterpret_cast<const char*>(data);
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && text[i] != '\n')
            continue;
        String command;
        if (i > begin)
            command.AddData(static_cast<unsigned int>(i - begin), text + begin);
        fuzzed->aCommands.Add(command);
        begin = i + 1;
    }
    hudTemplate->SetInitialAction(String("Fuzzed"));

    HUDTree* tree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    Quarrion::Fuzz::Check(tree->InstanciateTemplate(hudTemplate, "f"));
    HUDAction* action = tree->GetActionFromTag("f.Fuzzed");
    Quarrion::Fuzz::Check(action != nullptr && !action->IsCommandOpen());
    // Every command the compiler wrote is closed: the code ends with an end byte.
    Quarrion::Fuzz::Check(action->GetDataSize() == 0 || action->GetData()[action->GetDataSize() - 1] == 0xFF);
    // Again under the same name: the commands are appended to the same action.
    const uint32_t once = action->GetDataSize();
    Quarrion::Fuzz::Check(tree->InstanciateTemplate(hudTemplate, "f"));
    Quarrion::Fuzz::Check(action->GetDataSize() == 2 * once);
    for (int frame = 0; frame < 4; ++frame)
        tree->RunOneFrame(0.05f);
    Quarrion::Fuzz::Check(tree->CheckValidity());
    tree->Release();
    hudTemplate->Release();
    Quarrion::Fuzz::Check(std::chrono::steady_clock::now() - start < kHUDTemplateCommandsTimeLimit);
    return 0;
}
