#include "EngineCore/HighLevel/AI/AIModel.h"

namespace Quarrion::EngineCore
{

void AIModel::SetName(const String& name)
{
    Resource::SetName(name);
    String folder;
    if (!name.SplitAfterLastSlash(folder, sScriptName, true))
        sScriptName = name;
}

bool AIModel::AddVariable(const String& name)
{
    return hVariables.Add(name, hVariables.GetCount());
}

const AIHandler* AIModel::GetHandler(const char* name) const
{
    return hHandlers.Get(String(name));
}

} // namespace Quarrion::EngineCore
