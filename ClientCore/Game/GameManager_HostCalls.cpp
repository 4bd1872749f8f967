// The host's calls into the game's interface and its hooks on the local user's
// events. Neither reaches a game yet: each call is refused with a log line.
#include "ClientCore/Game/GameManager.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;

namespace
{
constexpr int kLogCategoryApplication = 113;
}

bool GameManager::CallHUDAction(const char* action, uint16_t, const char**)
{
    Log::WarningF(kLogCategoryApplication, "Cannot call HUD action '%s': no game takes host calls yet", action);
    return false;
}

bool GameManager::InstallCurrentUserEventHook(const char* aiModel, const char* handler, EventHook, void*)
{
    Log::WarningF(kLogCategoryApplication, "Cannot hook '%s.%s': no game reports events yet", aiModel, handler);
    return false;
}

void GameManager::RemoveCurrentUserEventHook(const char*, const char*)
{
}

} // namespace Quarrion::ClientCore
