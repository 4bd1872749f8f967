#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

bool ZQBINRequest::SendStream(const EngineCore::Buffer&)
{
    EngineCore::Log::Warning(EngineCore::kLogCategoryNetwork, "Cannot send a voice frame: no server connection");
    return false;
}

} // namespace Quarrion::ClientCore
