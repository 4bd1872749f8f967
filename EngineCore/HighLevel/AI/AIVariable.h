#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;

// A typed script value: nil, number, string, boolean, table, object, hash table or
// XML. The default value is nil. A copy owns its own string; an object value is the
// object's identity (the ID of its scene, 0 when it is in no scene, and its own ID),
// never its address, so it stays harmless after the object is gone and it resolves
// through the current game. The value stays valid when its bytes are moved, as the
// engine's containers do.
//
// Tables, hash tables and XML values belong to the script runtime, which does not
// exist in the engine yet: a value of those types is an empty one.
//
// The record form (files: initial environments of players, later object records and
// AI model files): the type byte, then a number as f32, a string as a String, a
// boolean as one byte, a table as a u32 item count and one File section per item, an
// XML value as its document text in a String; nil, object and hash table values
// store nothing more.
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

    AIVariable() = default;
    AIVariable(const AIVariable& other) { *this = other; }
    // Deep copy: type and value.
    AIVariable& operator=(const AIVariable& other);
    ~AIVariable() { SetType(kTypeNil); }

    Type GetType() const { return eType; }
    // Changing to the type the value already has keeps the value; any other change
    // frees the old value and makes an empty one (0, "", false, no object).
    void SetType(Type type);

    float GetNumberValue() const { return fNumber; }
    void SetNumberValue(float value);
    bool GetBooleanValue() const { return bBoolean != 0; }
    void SetBooleanValue(bool value);
    const String& GetStringValue() const { return sString; }
    // A String holding only its NUL is stored as the empty string.
    void SetStringValue(const String& value);
    // Stores length characters of text (no NUL among them).
    void SetStringValue(const char* text, uint32_t length);

    uint32_t GetObjectSceneID() const { return oObject.iSceneID; }
    uint32_t GetObjectID() const { return oObject.iObjectID; }
    // An object value: the ID of the object's scene (0 for none) and its own ID; 0 and
    // 0 is the empty object reference.
    void SetObjectValue(uint32_t sceneID, uint32_t objectID);
    // The object of an object value, looked up in the kernel's current game; null
    // without a current game, for object ID 0, or when the object is gone.
    Object* GetObjectValue() const;

    // Writes the record. True.
    bool Save(File& file) const;
    // Reads a record. False when the record held content that this value cannot keep
    // yet (table items, XML text): that content is read past and dropped; false too,
    // with the value nil, for an unknown type, whose record length is unknown. A table's
    // item count is refused when the bytes left cannot hold that many sections.
    bool Load(File& file);
    // Same type and same value (strings byte for byte, objects by their IDs).
    bool IsEqual(const AIVariable& other) const;

private:
    struct ObjectRef
    {
        uint32_t iSceneID;
        uint32_t iObjectID;
    };

    Type eType = kTypeNil;
    union
    {
        float fNumber;
        uint8_t bBoolean;
        ObjectRef oObject = {0, 0};
    };
    String sString;
};

} // namespace Quarrion::EngineCore
