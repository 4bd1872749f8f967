#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstddef>
#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXRenderMap;
class Object;
class ObjectModel;
struct Box;
struct ResourceRef;

// Base of the ten attribute kinds that give an object its behaviour (camera, group,
// light, sfx, shape, sensor, occluder, collider, reflector, projector). An object owns
// at most one attribute of each kind, creates and destroys it, and passes its
// life-cycle notifications to it through the hooks below, always in type-bit order.
// Attributes are not reference counted and never shared; they hold no reference on
// their owner, which is set once, right after creation, before OnObjectChanged.
class ObjectAttributes
{
public:
    ObjectAttributes() = default;
    virtual ~ObjectAttributes() = default;
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;

    // This kind's part of the object record; version is the record's version byte.
    virtual bool Load(File& file, uint8_t version) = 0;
    virtual bool Save(File& file) = 0;
    // Makes this attribute equal to the same kind's attribute of source, which has it.
    virtual bool Copy(const Object& source);
    // Appends the resources of the type (0x7FFFFFFF: any) this attribute refers to and
    // the list lacks; true when it appended anything.
    virtual bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                           bool skipModels) const;
    // Appends the object models reachable from this attribute; true when it did.
    virtual bool SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const;
    virtual void OnObjectModelChanged() {}
    virtual void OnObjectParentChanged() {}
    virtual void OnObjectSceneWillChange() {}
    virtual void OnObjectSceneChanged() {}
    virtual void OnObjectUpdate() {}
    virtual void OnObjectReinit() {}
    virtual void OnObjectRunOneFrame(float /*frameTime*/) {}
    virtual void OnObjectChanged() {}
    // Writes the attribute's global axis-aligned box; false when it has none.
    virtual bool ComputeBoundingBox(Box& box) const = 0;

    Object* GetOwner() const { return pOwner; }
    // Called once by the owning object when it creates the attribute.
    void SetOwner(Object* owner) { pOwner = owner; }

    // Attributes live in blocks from Memory: new with a category, delete through the
    // virtual destructor, which passes the size of the most derived kind back.
    static void* operator new(std::size_t size, uint8_t category, const char* sourceFile, uint32_t line) noexcept
    {
        return Memory::OptimizedMalloc(static_cast<uint32_t>(size), category, sourceFile, line);
    }
    static void operator delete(void* block, std::size_t size)
    {
        Memory::OptimizedFree(block, static_cast<uint32_t>(size));
    }
    static void operator delete(void* block, uint8_t, const char*, uint32_t)
    {
        Memory::OptimizedFree(block, 0);
    }

    // Grows box to contain other, axis by axis.
    static void ExpandBox(Box& box, const Box& other);
    // True when all six values of box are 0 (the "no box" of the attribute kinds).
    static bool IsAllZero(const Box& box);
    // The axis-aligned bounds of the eight corners of the local box of owner's space,
    // each taken to global space with translation, rotation, scale and shear.
    static Box ComputeGlobalBounds(const Object& owner, const Box& local);
    // Reads a render map name from the record (leaving room for trailingBytes after it)
    // and answers the render map of that name in the kernel's current pack, with a new
    // reference. Null for an empty name, and, with the warning "Could not load render
    // map : '<name>'", when it cannot be found.
    static GFXRenderMap* LoadRenderMap(File& file, uint32_t trailingBytes);

private:
    Object* pOwner = nullptr;
};

} // namespace Quarrion::EngineCore
