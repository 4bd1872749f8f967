#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// The kernel's factory of object models. Models do not exist in the engine yet, so
// this factory is always empty; it knows the folder model files live in ("Models/")
// and reports its (empty) list to the log.
class ObjectModelFactory
{
public:
    ObjectModelFactory();
    ~ObjectModelFactory();
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    const String& GetDirectory() const { return sDirectory; }
    // Writes the loaded models to the log (category 0).
    void DumpContent();

private:
    String sDirectory;
};

} // namespace Quarrion::EngineCore
