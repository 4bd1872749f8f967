/*
 * Appends a package to the ordered set; a pointer already there, or a failed append, gives false.
 */
#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"

namespace Quarrion::EngineCore
{

bool ScriptAPI::RegisterPackage(ScriptAPIPackage* package)
{
    for (ScriptAPIPackage* registered : aPackages)
        if (registered == package)
            return false;
    return aPackages.Add(package) != Array<ScriptAPIPackage*>::kInvalidIndex;
}

} // namespace Quarrion::EngineCore
