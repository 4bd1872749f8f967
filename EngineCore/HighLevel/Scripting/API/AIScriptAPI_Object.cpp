#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

Object* ReadObject(lua_State* L, int index)
{
    return static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
}

Vector3 ReadVector(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// Any space value other than global and parent acts as local space.
Transform::Space ReadSpace(lua_State* L, int index)
{
    uint32_t space = Helper::ReadUnsigned(L, index);
    return space <= Transform::kLocalSpace ? static_cast<Transform::Space>(space) : Transform::kLocalSpace;
}

int PushVector(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    Helper::PushNumber(L, v.z);
    return 3;
}

int AIScriptAPI_Object_getTranslation(lua_State* L)
{
    Object* object = ReadObject(L, 1);
    if (!object)
        return PushVector(L, Vector3());
    const Transform& transform = object->GetTransform();
    switch (ReadSpace(L, 2))
    {
    case Transform::kGlobalSpace:
        // Through the parents only when the position follows them.
        if (transform.GetParent() && (transform.GetFlags() & Transform::kInheritTranslation))
            return PushVector(L, transform.ComputeGlobalTranslation());
        return PushVector(L, transform.GetTranslation());
    case Transform::kParentSpace:
        return PushVector(L, transform.GetTranslation());
    default:
        return PushVector(L, Vector3());
    }
}

int AIScriptAPI_Object_setTranslation(lua_State* L)
{
    if (Object* object = ReadObject(L, 1))
        object->GetTransform().SetTranslation(ReadVector(L, 2), ReadSpace(L, 5));
    return 0;
}

int AIScriptAPI_Object_translate(lua_State* L)
{
    if (Object* object = ReadObject(L, 1))
        object->GetTransform().Translate(ReadVector(L, 2), ReadSpace(L, 5));
    return 0;
}
} // namespace

AIScriptAPI_Object oAIScriptAPI_Object;

// The rows in registration order; rows of this package that other parts of the script
// interface bring are not listed yet.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Object::_aTheFunctions[] = {
    {"getTranslation", AIScriptAPI_Object_getTranslation, "nX, nY, nZ", "hObject, kSpace",
     "The object's translation in a space", 0},
    {"setTranslation", AIScriptAPI_Object_setTranslation, "", "hObject, nX, nY, nZ, kSpace",
     "Places the object in a space", 0},
    {"translate", AIScriptAPI_Object_translate, "", "hObject, nX, nY, nZ, kSpace", "Moves the object in a space",
     0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Object::_aTheConstants[] = {
    {"kGlobalSpace", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kParentSpace", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kLocalSpace", kConstantTypeNumber, 2.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Object::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Object::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
