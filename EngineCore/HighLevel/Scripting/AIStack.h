#pragma once

namespace Quarrion::EngineCore
{

class AIScriptAPI;

// The Lua stack of one game: the Lua state in which the game's AI models run, with
// the script packages of the kernel's script API opened in it.
//
// The script runtime does not exist in the engine yet: the stack remembers the API it
// was given and opens no Lua state.
class AIStack
{
public:
    AIStack() = default;
    ~AIStack() = default;
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    // Remembers the script API and opens its packages. True.
    bool LoadAPI(AIScriptAPI* api);
    AIScriptAPI* GetAPI() const { return pAPI; }
    // Unregisters every AI model and opens a new Lua state with the script API loaded
    // again. True.
    bool Reinit();
    // A full garbage collection when forced or when the Lua memory pools are nearly
    // full; there is no Lua state yet, so nothing to collect.
    void CallGC(bool force);

private:
    AIScriptAPI* pAPI = nullptr;
};

} // namespace Quarrion::EngineCore
