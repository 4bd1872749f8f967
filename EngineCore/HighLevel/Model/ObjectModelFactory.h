#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class ObjectModel;

// The kernel's factory of object models. It lists the models in memory in creation
// order without holding references (a model leaves the list when its count reaches
// zero) and reads a model file (work path + folder part of the name + "Models/" + base
// name + ".mdo") the first time a name is asked for. It does not release models when
// it is destroyed. Main thread only.
class ObjectModelFactory
{
public:
    ObjectModelFactory();
    ~ObjectModelFactory();
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    // The model of exactly that name with a new reference for the caller, read from
    // its file when not listed; null for an empty name and, with the warning "Cannot
    // load object model '%s'", when there is no such file.
    ObjectModel* GetObjectModel(const String& name);
    // Reads the model file of that name into a new listed model (one reference for the
    // caller, whether or not the file's content could be read); null without a file.
    ObjectModel* LoadObjectModel(const String& name);
    // A new listed, ready model with its one reference and a default object of the type
    // bits; null when memory runs out.
    ObjectModel* CreateObjectModel(uint32_t type);
    // A new listed model made a copy of source (name included); null when it cannot be
    // made.
    ObjectModel* CloneObjectModel(const ObjectModel& source);
    // The listed model of exactly that name, without a new reference, or null.
    ObjectModel* SearchObjectModel(const String& name) const;
    void AddObjectModel(ObjectModel* model);
    // Takes the first entry equal to the model off the list (no release).
    void RemoveObjectModel(ObjectModel* model);
    uint32_t GetObjectModelCount() const { return aModels.GetCount(); }

    const String& GetDirectory() const { return sDirectory; }
    // Writes the listed models to the log (category 0).
    void DumpContent();

private:
    Array<ObjectModel*> aModels;
    String sDirectory;
};

} // namespace Quarrion::EngineCore
