#include "EngineCore/EditionLevel/EditionData.h"

namespace Quarrion::EngineCore
{

bool EditionData::Load(const String&)
{
    return false;
}

bool EditionData::Save(const String&)
{
    return false;
}

} // namespace Quarrion::EngineCore
