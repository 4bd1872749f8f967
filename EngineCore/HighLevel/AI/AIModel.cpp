#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/LowLevel/Core/File.h"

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

bool AIModel::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryAI, __FILE__, __LINE__) AIModel();
    return resource != nullptr;
}

bool AIModel::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    file.Close();
    return true;
}

} // namespace Quarrion::EngineCore
