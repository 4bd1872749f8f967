#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// An AI model (a script class). The script runtime does not exist in the engine yet:
// a model is a named resource with no variables, states or handlers.
class AIModel : public Resource
{
public:
    AIModel()
        : Resource(kTypeAIModel)
    {
    }

    // Nothing to read or write until the script runtime exists.
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

protected:
    ~AIModel() override = default;
};

} // namespace Quarrion::EngineCore
