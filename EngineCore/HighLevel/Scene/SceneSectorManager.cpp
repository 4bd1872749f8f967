#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Quarrion::EngineCore
{

void SceneSectorManager::UpdateObject(Object* object, const Box* /*box*/)
{
    if (object)
        object->SetSector(kNoSector);
}

} // namespace Quarrion::EngineCore
