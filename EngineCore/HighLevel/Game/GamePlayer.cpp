#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

GamePlayer::GamePlayer()
    : pHUDTree(new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree())
{
    if (Memory::Alloc(pAIController, true, __FILE__, __LINE__, kMemoryCategoryAI))
        pAIController->SetOwnerPlayer(this);
}

GamePlayer::~GamePlayer()
{
    if (pHUDTree)
        pHUDTree->Release();
    iID = 0xFFFFFFFF;
    pGame = nullptr;
    SetActiveCamera(nullptr);
    SetMainCamera(nullptr);
    Memory::Free(pAIController, true);
}

namespace
{
// The counted setters of the player's cameras: an object that is not a camera counts
// as null.
bool ReplaceCamera(Object*& field, Object* camera)
{
    if (camera == field)
        return false;
    if (field)
        field->Release();
    field = camera && (camera->GetType() & Object::kTypeCamera) ? camera : nullptr;
    if (field)
        field->AddRef();
    return field != nullptr;
}
} // namespace

void GamePlayer::SetMainCamera(Object* camera)
{
    if (ReplaceCamera(pMainCamera, camera))
        pMainCamera->SetFlags(pMainCamera->GetFlags() | Object::kFlagTemporary);
}

void GamePlayer::SetActiveCamera(Object* camera)
{
    if (ReplaceCamera(pActiveCamera, camera))
        pActiveCamera->SetStatus(pActiveCamera->GetStatus() | Object::kStatusActive);
}

void GamePlayer::SetupCamera()
{
    KernelTrace::Record("GamePlayer::SetupCamera", this);
}

} // namespace Quarrion::EngineCore
