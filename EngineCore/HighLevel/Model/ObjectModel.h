#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// An object model: the template from which objects are created. Reference counted.
// Model files and the model's default object come with the scene subsystem, which
// does not exist in the engine yet: a model is its name.
class ObjectModel : public RefCounter
{
public:
    ObjectModel() = default;

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }

protected:
    ~ObjectModel() override = default;

private:
    String sName;
};

} // namespace Quarrion::EngineCore
