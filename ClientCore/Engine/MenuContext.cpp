#include "ClientCore/Engine/MenuContext.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

namespace
{
constexpr int kLogCategoryApplication = 113;
}

bool MenuContext::ShowMenuContext(void*)
{
    EngineCore::Log::Message(kLogCategoryApplication, "The context menu cannot be shown yet");
    return false;
}

} // namespace Quarrion::ClientCore
