#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;
class Scene;

// A walk over the objects of a scene by type mask. A mask of exactly one kind bit
// walks that kind's fast-access table (in address-key order); 0x7FFFFFFF walks every
// object in ascending ID order; 0 the objects without type bits; any other mask the
// objects sharing a bit with it, in ID order. The iterator holds no reference: the
// scene must not gain or lose objects of the walked table during a walk. No
// allocation.
class SceneObjectIterator
{
public:
    explicit SceneObjectIterator(const Scene* scene);

    // Starts a walk; the first object, or null.
    Object* GetFirstObject(uint32_t mask);
    // The next object of the walk, or null at its end. Inline: scene searches call it
    // once per object, and a walk over every object takes each one without a type test.
    Object* GetNextObject()
    {
        while (iPosition < pObjects->GetCount())
        {
            Object* object = (*pObjects)[iPosition];
            ++iPosition;
            if (bAnyType || HasWalkedType(*object))
                return object;
        }
        return nullptr;
    }

private:
    bool HasWalkedType(const Object& object) const;

    const Scene* pScene;
    uint32_t iPosition = 0;
    uint32_t iTypeMask = 0;
    bool bAnyType = false;
    // The walked table's objects: one kind's fast-access table, or the scene's objects.
    const Array<Object*>* pObjects;
};

} // namespace Quarrion::EngineCore
