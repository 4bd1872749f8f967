#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"

namespace Quarrion::EngineCore
{

// The engine's set of script packages: the 33 packages, registered in the fixed order
// in which every game's Lua stack opens them (alphabetical by class name, except that
// "camera" comes before "cache"). The kernel owns the one instance.
class AIScriptAPI : public ScriptAPI
{
public:
    AIScriptAPI();
    ~AIScriptAPI() override;
};

} // namespace Quarrion::EngineCore
