#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;
class ObjectModel;

// The kernel's factory of scene objects. It keeps a pool of 4096 ready-made objects so
// that making an object during a game costs no allocation: every slot is on the free
// list or on the used list (both doubly linked, newest first), slots are handed out
// last in first out, and an object given back is destroyed and constructed afresh in
// its slot at once. When the pool is exhausted, objects come from the heap; those are
// on neither list and not counted. The factory also numbers an object and its group
// sub-objects when asked. Main thread only.
//
// A second release of a pooled object is refused with a logged error; in builds with
// AddressSanitizer the objects of free slots are poisoned, so that any use of an object
// after its release (its second Release first of all) is reported where it happens.
class ObjectFactory
{
public:
    static constexpr uint32_t kPoolCapacity = 4096;

    ObjectFactory();
    // Destroys the pool objects, used or free, and frees the pool; heap objects are
    // not touched.
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // A new object with the attributes of the type bits and reference count 1; a
    // non-zero ID is given to it and its sub-objects. Null when no object could be had.
    Object* CreateObject(uint32_t type, uint32_t id);
    // A copy of the model's default object linked to the model (a dummy without a
    // model or default object); the ID is given before the copy.
    Object* CreateObject(ObjectModel* model, uint32_t id);
    // A copy of source, model link included; null for a null source.
    Object* CreateObject(Object* source, uint32_t id);
    // Destroys the object and gives its storage back; true. False, logged, for a pooled
    // object that is already free. Called by Object::Release.
    bool RemoveObject(Object* object);
    // Gives the object firstID and its group sub-objects, depth first, the following
    // IDs; returns the ID after the last one given.
    uint32_t RecursivelyAssignID(Object* object, uint32_t firstID);

    // Slots in use (heap objects not counted) and the pool size (0 without a pool).
    uint32_t GetUsedCount() const { return iUsedCount; }
    uint32_t GetCapacity() const { return iCapacity; }

    // Writes the live pool objects, newest first, to the log (category 0).
    void DumpContent();

private:
    struct Slot;
    // The pool's slot of an object, or null for a heap object.
    Slot* FindSlot(Object* object) const;
    Object* TakeObject();
    // Cuts the parent links of the used pool objects before they are destroyed.
    void DetachUsedObjects();

    Slot* pPool = nullptr;
    Slot* pUsedHead = nullptr;
    Slot* pFreeHead = nullptr;
    uint32_t iCapacity = 0;
    uint32_t iUsedCount = 0;
};

} // namespace Quarrion::EngineCore
