#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class ScriptAPIPackage;
class String;

// An ordered set of script packages: the order in which every Lua stack opens them.
// The set does not own its packages (they are static objects).
class ScriptAPI
{
public:
    ScriptAPI() = default;
    virtual ~ScriptAPI() = default;
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    // Appends the package; false, nothing added, when it is already in the set.
    bool RegisterPackage(ScriptAPIPackage* package);
    uint32_t GetPackageCount() const { return aPackages.GetCount(); }
    ScriptAPIPackage* GetPackageAt(uint32_t index) const { return aPackages[index]; }

    // Writes no documentation in this system. True.
    bool BuildHTMLDocumentation(const String&, const String&) const { return true; }

private:
    Array<ScriptAPIPackage*> aPackages;
};

} // namespace Quarrion::EngineCore
