/*
 * Implements a tagged value that owns its storage: conversion between types, deep copy, object
 * lookup, comparison and the binary record form. Type changes go through SetType, which frees the
 * old storage and allocates the new, so the pointer in the union matches the type tag. Assignment
 * and SetTableValue build a complete temporary first, then move its storage in with TakeValueOf.
 * Save and Load walk nested tables recursively, one File section per item, and a failed load
 * leaves nil.
 */
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstring>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
// An ID such as 0x80000005 has this bit set and marks a runtime object; InvalidateObjectReferences
// matches such an ID whatever scene the reference names.
constexpr uint32_t kRuntimeObjectBit = 0x80000000u;

// The pointer starts null and callers must test the result, because a value whose allocation
// failed keeps its type with a null pointer.
template <typename T>
T* NewOwned()
{
    T* object = nullptr;
    Memory::Alloc(object, true, __FILE__, __LINE__, kMemoryCategoryAI);
    return object;
}

// Takes the pointer by reference so that it is null afterwards, and a second call does nothing.
template <typename T>
void DeleteOwned(T*& object)
{
    if (object)
        Memory::Free(object, true);
    object = nullptr;
}

// Writes a u32 in the file's little-endian form at offset of the image.
void PatchU32(File& file, uint32_t offset, uint32_t value)
{
    // Splitting by shifts gives the same bytes on any host: 0x01020304 becomes 04 03 02 01.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    file.GetStream().WriteDataAt(4, bytes, offset);
}
} // namespace

AIVariable& AIVariable::operator=(const AIVariable& other)
{
    if (&other == this)
        return *this;
    // other may live inside this value (an item of its table or hash table): the copy
    // is made whole before the old value is released.
    AIVariable copy;
    copy.CopyValueOf(other);
    // Both are read before TakeValueOf, which may free the table that holds other.
    const uint8_t spare = other.iSpare;
    const uint16_t status = other.iStatus;
    TakeValueOf(copy);
    iSpare = spare;
    iStatus = status;
    return *this;
}

// Moves by copying the pointer, not the contents. The source must not live inside this value,
// since the first step frees everything this value owns; the callers here pass a local.
void AIVariable::TakeValueOf(AIVariable& source)
{
    SetType(kTypeNil);
    eType = source.eType;
    switch (eType)
    {
    case kTypeNumber:
        fNumber = source.fNumber;
        break;
    case kTypeBoolean:
        bBoolean = source.bBoolean;
        break;
    case kTypeString:
        sString = source.sString;
        break;
    case kTypeTable:
        pTable = source.pTable;
        break;
    case kTypeObject:
        oObject = source.oObject;
        break;
    case kTypeHashtable:
        pHashTable = source.pHashTable;
        break;
    case kTypeXML:
        pXML = source.pXML;
        break;
    default:
        break;
    }
    // The storage now belongs to this value: the source forgets it without freeing.
    source.eType = kTypeNil;
    // With its type already nil, the source's destructor finds nothing to release, so the storage
    // now shared by pointer is freed once, by this value.
    source.oObject = {0, 0};
    source.pTable = nullptr;
    source.sString.Empty();
}

// SetType runs first and creates empty storage for the new type, which the cases then fill. A
// table, hash table or XML value is filled only if that allocation succeeded.
void AIVariable::CopyValueOf(const AIVariable& other)
{
    SetType(other.eType);
    switch (eType)
    {
    case kTypeNumber:
        fNumber = other.fNumber;
        break;
    case kTypeBoolean:
        bBoolean = other.bBoolean;
        break;
    case kTypeString:
        SetStringValue(other.sString);
        break;
    case kTypeTable:
        CopyTableItems(other.pTable);
        break;
    case kTypeObject:
        // Goes through the live object, so the copy takes the scene the object is in now. Without
        // a current game the lookup gives null and the copy becomes the empty reference.
        SetObjectValue(other.GetObjectValue());
        break;
    case kTypeHashtable:
        if (pHashTable && other.pHashTable)
            pHashTable->Copy(*other.pHashTable);
        break;
    case kTypeXML:
        if (pXML && other.pXML)
            pXML->Copy(*other.pXML);
        break;
    default:
        break;
    }
}

// Works in two halves: release by the old type, then allocate by the new one. The early return for
// an unchanged type is what lets the setters reuse existing storage.
void AIVariable::SetType(Type type)
{
    if (type == eType)
        return;
    switch (eType)
    {
    case kTypeString:
        sString.Empty();
        break;
    case kTypeTable:
        DeleteOwned(pTable);
        break;
    case kTypeHashtable:
        DeleteOwned(pHashTable);
        break;
    case kTypeXML:
        DeleteOwned(pXML);
        break;
    default:
        break;
    }
    // The union still holds bits of the old type here. Zeroing them makes the new value start as
    // 0, false or no object, and leaves no stale pointer behind if an allocation fails.
    oObject = {0, 0};
    pTable = nullptr;
    eType = type;
    switch (eType)
    {
    case kTypeTable:
        pTable = NewOwned<Table>();
        break;
    case kTypeHashtable:
        pHashTable = NewOwned<HashTable>();
        break;
    case kTypeXML:
        pXML = NewOwned<XMLObject>();
        if (pXML)
            pXML->GetDocument()->AppendChild("xml", nullptr);
        break;
    default:
        break;
    }
}

void AIVariable::SetNumberValue(float value)
{
    SetType(kTypeNumber);
    fNumber = value;
}

void AIVariable::SetBooleanValue(bool value)
{
    SetType(kTypeBoolean);
    bBoolean = value ? 1 : 0;
}

void AIVariable::SetStringValue(const String& value)
{
    SetType(kTypeString);
    if (value.GetSize() < 2)
        sString.Empty();
    else
        sString = value;
}

// The text must not point into this value's own string, which is emptied before the characters are
// added.
void AIVariable::SetStringValue(const char* text, uint32_t length)
{
    SetType(kTypeString);
    sString.Empty();
    if (length > 0)
        sString.AddData(length, text);
}

// Expects the value to be a table already. The items must not be this value's own table or lie
// inside it, because the old items are removed before the new ones are read; SetTableValue guards
// against both.
void AIVariable::CopyTableItems(const Table* items)
{
    if (!pTable)
        return;
    pTable->RemoveAll(false);
    if (!items)
        return;
    // Grow takes the number of extra places, not the new total: with capacity 4 and 10 items it is
    // asked for 6.
    if (pTable->GetCapacity() < items->GetCount())
        pTable->Grow(items->GetCount() - pTable->GetCapacity());
    for (const AIVariable& item : *items)
        pTable->Add(item);
}

void AIVariable::SetTableValue(const Table* items)
{
    // Setting a table to itself would only copy it onto itself, so it is left alone.
    if (eType == kTypeTable && items == pTable)
        return;
    // items may belong to this value (a table nested in its own table): the new table
    // is filled before the old one goes.
    AIVariable copy;
    copy.SetType(kTypeTable);
    copy.CopyTableItems(items);
    TakeValueOf(copy);
}

void AIVariable::SetObjectValue(uint32_t sceneID, uint32_t objectID)
{
    SetType(kTypeObject);
    oObject = {sceneID, objectID};
}

void AIVariable::SetObjectValue(const Object* object)
{
    if (!object)
    {
        SetObjectValue(0, 0);
        return;
    }
    // An object in no scene is stored under scene ID 0, the form that GetObjectValue passes on to
    // the game's lookup.
    const Scene* scene = object->GetScene();
    SetObjectValue(scene ? scene->GetID() : 0, object->GetID());
}

Object* AIVariable::GetObjectValue() const
{
    if (eType != kTypeObject || oObject.iObjectID == 0)
        return nullptr;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetObject(oObject.iObjectID, oObject.iSceneID) : nullptr;
}

// Recurses through nested containers and clears matching references in place; items stay where
// they are, so counts and indexes do not change. For an object without the runtime bit, call it
// while the object still has its scene, or nothing matches.
void AIVariable::InvalidateObjectReferences(const Object* object)
{
    if (!object)
        return;
    switch (eType)
    {
    case kTypeObject:
    {
        if (oObject.iObjectID != object->GetID())
            return;
        const Scene* scene = object->GetScene();
        bool runtime = (oObject.iObjectID & kRuntimeObjectBit) != 0;
        // For example, a reference to scene 2, object 5 is kept when object 5 of scene 3 is
        // passed, since such IDs are told apart by their scene.
        if (runtime || (scene && scene->GetID() == oObject.iSceneID))
            oObject = {0, 0};
        return;
    }
    case kTypeTable:
        if (pTable)
            for (AIVariable& item : *pTable)
                item.InvalidateObjectReferences(object);
        return;
    case kTypeHashtable:
        if (pHashTable)
            for (uint32_t i = 0; i < pHashTable->GetCount(); ++i)
                pHashTable->GetAt(i)->InvalidateObjectReferences(object);
        return;
    default:
        return;
    }
}

bool AIVariable::Save(File& file) const
{
    file << static_cast<unsigned char>(eType);
    switch (eType)
    {
    case kTypeNumber:
        file << fNumber;
        break;
    case kTypeString:
        file << sString;
        break;
    case kTypeBoolean:
        file << static_cast<unsigned char>(bBoolean);
        break;
    case kTypeTable:
    {
        // Remembered before the count is written, so that the count can be patched once the items
        // are done.
        const uint32_t countOffset = file.GetCursor();
        const uint32_t count = pTable ? pTable->GetCount() : 0;
        file << count;
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!file.BeginWriteSection())
                continue;
            (*pTable)[i].Save(file);
            file.EndWriteSection();
            ++written;
        }
        // The count must tell the reader what is really there.
        if (written != count)
            PatchU32(file, countOffset, written);
        break;
    }
    case kTypeXML:
    {
        String text;
        if (pXML)
            pXML->DumpToString(text);
        file << text;
        break;
    }
    default:
        break;
    }
    return true;
}

bool AIVariable::Load(File& file)
{
    return LoadAtDepth(file, 0);
}

// Depth counts the tables around this value, 0 for the outermost. Failure at any level travels up
// through loaded, so one bad item makes the whole outer value nil.
bool AIVariable::LoadAtDepth(File& file, uint32_t depth)
{
    unsigned char type = 0;
    file >> type;
    if (type > kTypeXML || file.IsDamaged())
    {
        SetType(kTypeNil);
        if (type > kTypeXML)
            Log::ErrorF(kLogCategoryLoadSave, "Script value of unknown type %u : the record cannot be read", type);
        return false;
    }
    SetType(static_cast<Type>(type));
    bool loaded = true;
    switch (eType)
    {
    case kTypeNumber:
        file >> fNumber;
        break;
    case kTypeString:
    {
        String text;
        file >> text;
        SetStringValue(text);
        break;
    }
    case kTypeBoolean:
    {
        unsigned char value = 0;
        file >> value;
        bBoolean = value != 0 ? 1 : 0;
        break;
    }
    case kTypeTable:
    {
        uint32_t count = 0;
        // With 23 bytes left, at most 4 items can fit, so a count of 5 is refused before any
        // memory is reserved for it.
        file >> count;
        // Every item is a File section of at least its 4-byte size and a type byte.
        if (count > file.GetBytesLeftInSection() / 5)
        {
            Log::ErrorF(kLogCategoryLoadSave, "Script table of %u items does not fit its record", count);
            loaded = false;
            break;
        }
        // Limits the recursion, and with it the stack used by a nested record. A table at depth 63
        // is accepted only when it is empty, as its items would be at depth 64.
        if (count > 0 && depth + 1 >= kMaxRecordDepth)
        {
            Log::ErrorF(kLogCategoryLoadSave, "Script tables nested deeper than %u levels are refused", kMaxRecordDepth);
            loaded = false;
            break;
        }
        if (!pTable)
            break;
        // SetType keeps the old items when the value was already a table, so they are removed
        // here.
        pTable->RemoveAll(false);
        if (pTable->GetCapacity() < count)
            pTable->Grow(count - pTable->GetCapacity());
        for (uint32_t i = 0; i < count && loaded; ++i)
        {
            if (!file.BeginReadSection())
            {
                // The section is ended even though it could not be begun, keeping the calls
                // paired.
                file.EndReadSection();
                loaded = false;
                break;
            }
            AIVariable item;
            loaded = item.LoadAtDepth(file, depth + 1);
            // Ended before the result is looked at, so the file leaves the item's section on
            // failure too.
            file.EndReadSection();
            if (loaded)
                pTable->Add(item);
        }
        break;
    }
    case kTypeXML:
    {
        String text;
        file >> text;
        // Text that does not parse is only a warning: loaded stays true and the rest of the record
        // is still read.
        if (pXML && !text.IsEmpty() && !pXML->CreateFromString(text.GetBuffer()))
            Log::WarningF(kLogCategoryLoadSave, "Script XML value could not be parsed : it is left empty");
        break;
    }
    default:
        break;
    }
    // Checked once after the reads, so a value filled from a truncated record is dropped instead
    // of kept half read.
    if (file.IsDamaged())
    {
        Log::Error(kLogCategoryLoadSave, "Script value record runs past the end of its data");
        loaded = false;
    }
    if (!loaded)
        SetType(kTypeNil);
    return loaded;
}

bool AIVariable::IsEqual(const AIVariable& other) const
{
    if (eType != other.eType)
        return false;
    switch (eType)
    {
    case kTypeNumber:
        // Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals another with the
        // same bits.
        return std::memcmp(&fNumber, &other.fNumber, sizeof(fNumber)) == 0;
    case kTypeString:
        return sString.IsSameText(other.sString);
    case kTypeBoolean:
        return bBoolean == other.bBoolean;
    case kTypeObject:
        // Compares the stored IDs without a lookup, so references to an object that is gone can
        // still be equal.
        return oObject.iSceneID == other.oObject.iSceneID && oObject.iObjectID == other.oObject.iObjectID;
    case kTypeTable:
    {
        uint32_t count = pTable ? pTable->GetCount() : 0;
        if (count != (other.pTable ? other.pTable->GetCount() : 0))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!(*pTable)[i].IsEqual((*other.pTable)[i]))
                return false;
        return true;
    }
    case kTypeHashtable:
    {
        uint32_t count = pHashTable ? pHashTable->GetCount() : 0;
        if (count != (other.pHashTable ? other.pHashTable->GetCount() : 0))
            return false;
        // Entries are paired by position, so equal tables must list the same names in the same
        // order. The count check above keeps i valid in both.
        for (uint32_t i = 0; i < count; ++i)
            if (pHashTable->GetKeyAt(i)->CompareFast(*other.pHashTable->GetKeyAt(i)) != 0 ||
                !pHashTable->GetAt(i)->IsEqual(*other.pHashTable->GetAt(i)))
                return false;
        return true;
    }
    case kTypeXML:
    {
        String a;
        String b;
        if (pXML)
            pXML->DumpToString(a);
        if (other.pXML)
            other.pXML->DumpToString(b);
        return a.CompareFast(b) == 0;
    }
    default:
        return true;
    }
}

} // namespace Quarrion::EngineCore
