#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Quarrion::EngineCore
{

void SceneEditionManager::SetObjectLayer(Object* object, uint16_t layer)
{
    if (ObjectEditionData* data = object ? object->GetEditionData() : nullptr)
        data->SetLayer(layer);
}

} // namespace Quarrion::EngineCore
