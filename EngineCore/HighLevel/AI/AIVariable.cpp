#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Quarrion::EngineCore
{

AIVariable& AIVariable::operator=(const AIVariable& other)
{
    if (&other == this)
        return *this;
    SetType(kTypeNil);
    eType = other.eType;
    oObject = other.oObject;
    if (eType == kTypeString)
        sString = other.sString;
    return *this;
}

void AIVariable::SetType(Type type)
{
    if (type == eType)
        return;
    sString.Empty();
    oObject = {0, 0};
    eType = type;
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
    if (value.IsEmpty())
        sString.Empty();
    else
        sString = value;
}

void AIVariable::SetStringValue(const char* text, uint32_t length)
{
    SetType(kTypeString);
    sString.Empty();
    if (length > 0)
        sString.AddData(length, text);
}

void AIVariable::SetObjectValue(uint32_t sceneID, uint32_t objectID)
{
    SetType(kTypeObject);
    oObject = {sceneID, objectID};
}

Object* AIVariable::GetObjectValue() const
{
    if (eType != kTypeObject || oObject.iObjectID == 0)
        return nullptr;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetObject(oObject.iObjectID, oObject.iSceneID) : nullptr;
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
        // A table holds no items yet.
        file << 0u;
        break;
    case kTypeXML:
        // Nor an XML value a document.
        file << String();
        break;
    default:
        break;
    }
    return true;
}

bool AIVariable::Load(File& file)
{
    unsigned char type = 0;
    file >> type;
    if (type > kTypeXML)
    {
        // The record's length is unknown: nothing after it can be trusted.
        SetType(kTypeNil);
        return false;
    }
    SetType(static_cast<Type>(type));
    switch (eType)
    {
    case kTypeNumber:
        file >> fNumber;
        return true;
    case kTypeString:
    {
        String text;
        file >> text;
        SetStringValue(text);
        return true;
    }
    case kTypeBoolean:
    {
        unsigned char value = 0;
        file >> value;
        bBoolean = value != 0 ? 1 : 0;
        return true;
    }
    case kTypeTable:
    {
        uint32_t count = 0;
        file >> count;
        // Every item is a File section of at least its 4-byte size.
        if (count > file.GetBytesLeftInSection() / 4)
        {
            Log::WarningF(kLogCategoryLoadSave, "Script table of %u items does not fit its record", count);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            file.BeginReadSection();
            file.EndReadSection();
        }
        return count == 0;
    }
    case kTypeXML:
    {
        String text;
        file >> text;
        return text.IsEmpty();
    }
    default:
        return true;
    }
}

bool AIVariable::IsEqual(const AIVariable& other) const
{
    if (eType != other.eType)
        return false;
    switch (eType)
    {
    case kTypeNumber:
        return std::memcmp(&fNumber, &other.fNumber, sizeof(fNumber)) == 0;
    case kTypeString:
        return sString.IsSameText(other.sString);
    case kTypeBoolean:
        return bBoolean == other.bBoolean;
    case kTypeObject:
        return oObject.iSceneID == other.oObject.iSceneID && oObject.iObjectID == other.oObject.iObjectID;
    default:
        return true;
    }
}

} // namespace Quarrion::EngineCore
