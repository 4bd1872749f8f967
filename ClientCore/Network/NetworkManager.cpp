#include "ClientCore/Network/NetworkManager.h"

namespace Quarrion::ClientCore
{

bool NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    if (!kernel)
        return false;
    pKernel = kernel;
    pGameManager = gameManager;
    return true;
}

} // namespace Quarrion::ClientCore
