#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A behaviour script resource. The script runtime does not exist in the engine yet:
// a script is a named resource with no code.
class Script : public Resource
{
public:
    Script()
        : Resource(kTypeScript)
    {
    }

    // Nothing to read or write until the script runtime exists.
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

protected:
    ~Script() override = default;
};

} // namespace Quarrion::EngineCore
