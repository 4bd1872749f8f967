// Reads arbitrary bytes as a HUD action's code, with every argument reader and the
// argument-kind peek from every offset: whatever the bytes, each read stays inside the
// code, moves the cursor forward (or leaves it at the end) and hands out strings that
// end inside the code. The action's tree holds a component, an action and a timer, and
// the running game's current user has a main object, so pointer arguments in the
// input resolve or not; the slots hold a value of each kind for the run-time values.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fuzz/Support/FuzzGame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
HUDTree* pTree = nullptr;
HUDAction* pAction = nullptr;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckInside(const void* pointer, uint32_t start)
{
    const auto* text = static_cast<const uint8_t*>(pointer);
    const uint8_t* data = pAction->GetData();
    uint32_t size = pAction->GetDataSize();
    Check(text >= data + start && text < data + size);
    Check(std::memchr(text, 0, size_t(data + size - text)) != nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    Game* game = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    game->Run();
    kernel->SetCurrentGame(game);
    GamePlayer* player = game->GetPlayer(game->GetCurrentPlayerID());
    Object* body = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    player->SetMainObject(body);
    pTree = player->GetHUDTree();
    pTree->CreateElement(HUDElement::kComponentTypeLabel, "label");
    pTree->CreateTimer("timer");
    pAction = pTree->CreateAction("action");
    pAction->AddCallArgumentBoolean(true);
    pAction->AddCallArgumentNumber(2.0f);
    pAction->AddCallArgumentString("text");
    pAction->GetRegister(0).Set(HUDAction::kArgumentTypeString, "unterminated", 4);
    pAction->GetRegister(1).Set(HUDAction::kArgumentTypePointer, "12345678", 8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pAction)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 16))
        return 0;
    pAction->Empty();
    pAction->GetBuffer().AddData(uint32_t(size), data);
    for (uint32_t start = 0; start <= size; ++start)
        for (int reader = 0; reader < 5; ++reader)
        {
            pAction->SetCursor(start);
            switch (reader)
            {
            case 0:
                pAction->CommandRead_Number();
                break;
            case 1:
                pAction->CommandRead_Boolean();
                break;
            case 2:
            {
                const char* text = pAction->CommandRead_String();
                const char* code = reinterpret_cast<const char*>(pAction->GetData());
                // Run-time strings live in the slots, the others in the code.
                if (text && (text < code || text >= code + size))
                    Check(std::strlen(text) < 16);
                else if (text)
                    CheckInside(text, start);
                break;
            }
            case 3:
            {
                HUDAction::Pointer pointer = pAction->CommandRead_Pointer();
                if (const char* text = pointer.GetCharacters())
                    CheckInside(text, start);
                break;
            }
            default:
            {
                HUDAction::ArgumentKind kind = pAction->PeekCommandArgumentKind();
                Check(pAction->GetCursor() == start);
                Check(kind <= HUDAction::kArgumentKindPointer || kind == HUDAction::kArgumentKindEnd);
                break;
            }
            }
            uint32_t cursor = pAction->GetCursor();
            Check(reader == 4 || cursor > start || cursor >= size);
            Check(cursor <= size || start >= size);
        }
    return 0;
}
