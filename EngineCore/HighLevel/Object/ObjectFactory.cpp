#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUARRION_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARRION_POOL_POISONING 1
#endif
#endif
#if defined(QUARRION_POOL_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace Quarrion::EngineCore
{

struct ObjectFactory::Slot
{
    Slot* pNext;
    Slot* pPrevious;
    // On the free list: the object is a fresh one waiting to be handed out.
    bool bFree;
    Object oObject;
};

namespace
{
// Under AddressSanitizer the object of a free slot is poisoned, so that a use after
// release (a second Release included) is reported instead of reaching a fresh object.
void PoisonPooledObject(Object* object)
{
#if defined(QUARRION_POOL_POISONING)
    ASAN_POISON_MEMORY_REGION(object, sizeof(Object));
#else
    (void)object;
#endif
}

void UnpoisonPooledObject(Object* object)
{
#if defined(QUARRION_POOL_POISONING)
    ASAN_UNPOISON_MEMORY_REGION(object, sizeof(Object));
#else
    (void)object;
#endif
}
} // namespace

#if defined(QUARRION_POOL_POISONING)
// A free slot's object still owns its blocks (its edition data among them) while it is
// poisoned, so the leak check must follow the pointers it finds in poisoned memory, or
// a process that exits with the pool alive reports those blocks as leaked.
extern "C" const char* __lsan_default_options()
{
    return "use_poisoned=1";
}
#endif

ObjectFactory::ObjectFactory()
{
    KernelTrace::Record("ObjectFactory::ObjectFactory", this);
    void* block = Memory::OptimizedMalloc(static_cast<uint32_t>(sizeof(Slot) * kPoolCapacity), kMemoryCategoryDefault,
                                          __FILE__, __LINE__);
    if (!block)
    {
        Log::Warning(kLogCategoryNone, "Cannot allocate the object pool : objects come from the heap");
        return;
    }
    pPool = static_cast<Slot*>(block);
    for (uint32_t i = 0; i < kPoolCapacity; ++i)
    {
        Slot* slot = pPool + i;
        slot->pPrevious = i > 0 ? slot - 1 : nullptr;
        slot->pNext = i + 1 < kPoolCapacity ? slot + 1 : nullptr;
        slot->bFree = true;
        ::new (static_cast<void*>(&slot->oObject)) Object();
        PoisonPooledObject(&slot->oObject);
    }
    pFreeHead = pPool;
    iCapacity = kPoolCapacity;
}

ObjectFactory::~ObjectFactory()
{
    if (pPool)
    {
        DetachUsedObjects();
        for (uint32_t i = 0; i < kPoolCapacity; ++i)
        {
            UnpoisonPooledObject(&pPool[i].oObject);
            pPool[i].oObject.~Object();
        }
        Memory::OptimizedFree(pPool, static_cast<uint32_t>(sizeof(Slot) * kPoolCapacity));
    }
    pPool = pUsedHead = pFreeHead = nullptr;
    iCapacity = iUsedCount = 0;
    KernelTrace::Record("ObjectFactory::~ObjectFactory", this);
}

void ObjectFactory::DetachUsedObjects()
{
    // Objects still used at shut-down are destroyed below in slot order, which knows
    // nothing of their links: a child may go after its parent or before it. Every parent
    // link is cut first, while all of them are alive, so that no destructor reads the
    // transform or the box of an object destroyed before it, and no group hands its
    // sub-objects back to a destroyed child. Each object is held once more meanwhile,
    // so that losing its link destroys none of them here.
    for (Slot* slot = pUsedHead; slot; slot = slot->pNext)
        slot->oObject.AddRef();
    for (Slot* slot = pUsedHead; slot; slot = slot->pNext)
        if (ObjectGroupAttributes* group = slot->oObject.GetGroupAttributes())
            group->RemoveAllSubObjects(false);
    for (Slot* slot = pUsedHead; slot; slot = slot->pNext)
        if (slot->oObject.GetParent())
            slot->oObject.SetParent(nullptr, false);
}

Object* ObjectFactory::TakeObject()
{
    if (Slot* slot = pFreeHead)
    {
        pFreeHead = slot->pNext;
        if (pFreeHead)
            pFreeHead->pPrevious = nullptr;
        slot->pPrevious = nullptr;
        slot->pNext = pUsedHead;
        if (pUsedHead)
            pUsedHead->pPrevious = slot;
        pUsedHead = slot;
        slot->bFree = false;
        ++iUsedCount;
        UnpoisonPooledObject(&slot->oObject);
        return &slot->oObject;
    }
    void* block = Memory::OptimizedMalloc(static_cast<uint32_t>(sizeof(Object)), kMemoryCategoryDefault, __FILE__,
                                          __LINE__);
    return block ? ::new (block) Object() : nullptr;
}

Object* ObjectFactory::CreateObject(uint32_t type, uint32_t id)
{
    Object* object = TakeObject();
    if (!object)
        return nullptr;
    object->CreateAttributes(type);
    if (id != 0)
        RecursivelyAssignID(object, id);
    return object;
}

Object* ObjectFactory::CreateObject(ObjectModel* model, uint32_t id)
{
    Object* object = CreateObject(0u, id);
    if (object && model && model->GetDefaultObject())
        object->Copy(*model->GetDefaultObject(), true);
    return object;
}

Object* ObjectFactory::CreateObject(Object* source, uint32_t id)
{
    if (!source)
        return nullptr;
    Object* object = CreateObject(source->GetType(), id);
    if (object)
        object->Copy(*source, true);
    return object;
}

ObjectFactory::Slot* ObjectFactory::FindSlot(Object* object) const
{
    if (!pPool)
        return nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(object);
    uintptr_t first = reinterpret_cast<uintptr_t>(pPool);
    if (address < first || address >= first + sizeof(Slot) * kPoolCapacity)
        return nullptr;
    return pPool + (address - first) / sizeof(Slot);
}

bool ObjectFactory::RemoveObject(Object* object)
{
    if (!object)
        return false;
    Slot* slot = FindSlot(object);
    if (!slot)
    {
        object->~Object();
        Memory::OptimizedFree(object, static_cast<uint32_t>(sizeof(Object)));
        return true;
    }
    if (slot->bFree)
    {
        // A second release of the same object: the lists stay as they are.
        Log::Error(kLogCategoryNone, "An object of the pool was released twice");
        return false;
    }
    if (slot->pPrevious)
        slot->pPrevious->pNext = slot->pNext;
    else
        pUsedHead = slot->pNext;
    if (slot->pNext)
        slot->pNext->pPrevious = slot->pPrevious;
    slot->pPrevious = nullptr;
    slot->pNext = pFreeHead;
    if (pFreeHead)
        pFreeHead->pPrevious = slot;
    pFreeHead = slot;
    --iUsedCount;
    slot->bFree = true;
    slot->oObject.~Object();
    ::new (static_cast<void*>(&slot->oObject)) Object();
    PoisonPooledObject(&slot->oObject);
    return true;
}

uint32_t ObjectFactory::RecursivelyAssignID(Object* object, uint32_t firstID)
{
    object->SetID(firstID);
    uint32_t next = firstID + 1;
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
            next = RecursivelyAssignID(group->GetSubObjectAt(i), next);
    return next;
}

void ObjectFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Object Factory :");
    Log::Message(kLogCategoryNone, "========================");
    Log::MessageF(kLogCategoryNone, "%d Objects :", static_cast<int>(iUsedCount));
    for (Slot* slot = pUsedHead; slot; slot = slot->pNext)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", slot->oObject.GetEditionName(),
                      static_cast<int>(slot->oObject.GetRefCount()));
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace Quarrion::EngineCore
