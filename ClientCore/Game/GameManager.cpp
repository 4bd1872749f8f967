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

bool GameManager::AddAIMetaMessage(const char* aiModel, const char* handler, uint8_t, const KVXClient_AIVariable*)
{
    Log::WarningF(kLogCategoryApplication, "Cannot send '%s.%s': no game takes host events yet", aiModel, handler);
    return false;
}

} // namespace Quarrion::ClientCore
