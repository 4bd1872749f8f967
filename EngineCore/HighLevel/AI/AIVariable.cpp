#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"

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

} // namespace Quarrion::EngineCore
