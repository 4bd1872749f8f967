#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

template <typename T, unsigned char category>
class Array;
template <typename V, unsigned char category>
class StringHashTable;
class File;
class Object;
class XMLObject;

// The typed value of the script runtime: the variables of AI models and instances,
// the arguments of AI messages and script calls, the environment variables of players
// and the items of script tables and hash tables. Eight types: nil, number, string,
// boolean, table (an array of values), object, hash table (name to value) and xml.
//
// Guarantees:
// - A value owns its string, table, hash table or XML object; assignment copies them
//   deeply, so two values never share one.
// - An object value is the object's identity (the ID of its scene, 0 when it is in
//   no scene, and its own ID), never its address: it is looked up in the current game
//   each time it is used, so a destroyed object simply stops resolving.
// - The value stays valid when its bytes are moved, as the engine's containers do.
// - A table, hash table or XML value whose storage could not be allocated holds a
//   null pointer; every operation here treats it as empty.
//
// The record form (object records, AI model files, game files): the type byte, then a
// number as f32, a string as a String, a boolean as one byte, a table as a u32 item
// count and one File section per item, an XML value as its document text in a String;
// nil, object and hash table values store nothing more.
class AIVariable
{
public:
    enum Type : uint8_t
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeTable = 4,
        kTypeObject = 5,
        kTypeHashtable = 6,
        kTypeXML = 7,
    };

    using Table = Array<AIVariable, kMemoryCategoryAI>;
    using HashTable = StringHashTable<AIVariable, kMemoryCategoryAI>;

    // Records nest tables at most this deep; a deeper one is refused when read.
    static constexpr uint32_t kMaxRecordDepth = 64;

    AIVariable() { oObject = {0, 0}; }
    AIVariable(const AIVariable& other)
        : AIVariable()
    {
        *this = other;
    }
    // Deep copy: type, spare byte, status and value are copied, then the old value is
    // released (so other may be an item of this value). An object value is
    // re-resolved: a copy of a reference to a vanished object is the empty object
    // reference.
    AIVariable& operator=(const AIVariable& other);
    ~AIVariable() { SetType(kTypeNil); }

    Type GetType() const { return eType; }
    // Changing to the type the value already has keeps the value; any other change
    // releases the old value and makes an empty one (0, "", false, an empty table or
    // hash table, no object, an XML document holding one element "xml").
    void SetType(Type type);

    // The byte beside the type: no meaning of its own, kept by assignment.
    uint8_t GetSpareByte() const { return iSpare; }
    void SetSpareByte(uint8_t value) { iSpare = value; }
    // In a player's environment variables, the environment status (0 ready, 1 requested
    // but not found, 2 loading, 3 saving); kept by assignment, no other meaning.
    uint16_t GetStatus() const { return iStatus; }
    void SetStatus(uint16_t status) { iStatus = status; }

    float GetNumberValue() const { return eType == kTypeNumber ? fNumber : 0.0f; }
    void SetNumberValue(float value);
    bool GetBooleanValue() const { return eType == kTypeBoolean && bBoolean != 0; }
    void SetBooleanValue(bool value);
    const String& GetStringValue() const { return sString; }
    // Makes the value a string holding a copy of the text; a String of size 0 or 1 is
    // stored as the empty string, which has no buffer.
    void SetStringValue(const String& value);
    // Stores length characters of text (no NUL among them).
    void SetStringValue(const char* text, uint32_t length);

    // The items of a table value, or null for another type (or a failed allocation).
    Table* GetTableValue() const { return eType == kTypeTable ? pTable : nullptr; }
    // Makes the value a table holding copies of the given items, which may be items of
    // this value. Null items make an empty table.
    void SetTableValue(const Table* items);
    HashTable* GetHashTableValue() const { return eType == kTypeHashtable ? pHashTable : nullptr; }
    XMLObject* GetXMLValue() const { return eType == kTypeXML ? pXML : nullptr; }

    uint32_t GetObjectSceneID() const { return eType == kTypeObject ? oObject.iSceneID : 0; }
    uint32_t GetObjectID() const { return eType == kTypeObject ? oObject.iObjectID : 0; }
    // An object value: the ID of the object's scene (0 for none) and its own ID; 0 and
    // 0 is the empty object reference.
    void SetObjectValue(uint32_t sceneID, uint32_t objectID);
    // An object value naming object (its scene's ID and its ID); the empty reference
    // for null.
    void SetObjectValue(const Object* object);
    // The object of an object value, looked up in the kernel's current game (in the
    // named scene, or among the runtime objects for scene ID 0); null without a current
    // game, for object ID 0, for another type, or when the object is gone.
    Object* GetObjectValue() const;
    // Forgets every reference to object, also inside tables and hash tables: a
    // reference matches on the ID alone for a runtime object (ID with bit 31 set), and
    // on the ID and the object's scene's ID otherwise. Nothing for null.
    void InvalidateObjectReferences(const Object* object);

    // Writes the record. True; a table item whose section cannot be begun is left out
    // and the count written is the number of items actually written.
    bool Save(File& file) const;
    // Reads a record (a value of the type read keeps nothing of its old content but
    // the type's storage). False, with a logged error, for an unknown type, a table
    // count that its bytes cannot hold, tables nested deeper than kMaxRecordDepth or a
    // record that runs past its bytes; the value is then nil.
    bool Load(File& file);
    // Same type and same value (strings byte for byte, objects by their IDs, tables item
    // by item, hash tables name and value by name, XML by their text).
    bool IsEqual(const AIVariable& other) const;

private:
    struct ObjectRef
    {
        uint32_t iSceneID;
        uint32_t iObjectID;
    };

    bool LoadAtDepth(File& file, uint32_t depth);
    // Makes this value (nil or fresh) a deep copy of other's type and value.
    void CopyValueOf(const AIVariable& other);
    // Releases this value and takes source's type and storage; source becomes nil.
    void TakeValueOf(AIVariable& source);
    void CopyTableItems(const Table* items);

    Type eType = kTypeNil;
    uint8_t iSpare = 0;
    uint16_t iStatus = 0;
    union
    {
        float fNumber;
        uint8_t bBoolean;
        ObjectRef oObject;
        Table* pTable;
        HashTable* pHashTable;
        XMLObject* pXML;
    };
    String sString;
};

} // namespace Quarrion::EngineCore
