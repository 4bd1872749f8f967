#pragma once

namespace Quarrion::EngineCore
{

// The registry of the script packages that every game's script stack loads. The
// script runtime does not exist in the engine yet, so the registry holds no package.
class AIScriptAPI
{
public:
    AIScriptAPI();
    virtual ~AIScriptAPI();
    AIScriptAPI(const AIScriptAPI&) = delete;
    AIScriptAPI& operator=(const AIScriptAPI&) = delete;
};

} // namespace Quarrion::EngineCore
