#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;
class ObjectModel;

// The kernel's factory of scene objects. It creates objects and lists the live ones
// without a reference of its own: an object leaves the list when it is destroyed.
// Object models do not exist in the engine yet, so every object it creates is empty.
class ObjectFactory
{
public:
    ObjectFactory();
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // A new object with reference count 1 and the given ID; null when memory runs out.
    Object* CreateObject(ObjectModel* model, uint32_t id);
    // Takes a destroyed object off the list; false when it is not listed.
    bool RemoveObject(Object* object);
    uint32_t GetObjectCount() const { return aObjects.GetCount(); }

    // Writes the live objects to the log (category 0).
    void DumpContent();

private:
    Array<Object*> aObjects;
};

} // namespace Quarrion::EngineCore
