/*
 * Lets scripts read and change the light of an object. Each function takes an object handle as its
 * first argument, turns it into the light attributes through one shared lookup, and works on the
 * flags, type or colour found there. A handle without a light is no error: getters return nil,
 * false or black, and setters do nothing. The tables at the end bind the functions and the type
 * constants to their script names.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Light.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"

namespace Quarrion::EngineCore
{

namespace
{
// A colour byte read back as 0..1 (1/255 in single precision).
constexpr float kLightByteToUnit = 0.003921569f;

// The light attribute of the object handle at index, or null.
ObjectLightAttributes* LightAttributesAt(lua_State* L, int index)
{
    // The cast relies on GetHandle giving back an Object for this handle kind, so the kind and the
    // cast type must change together.
    const auto* object = static_cast<const Object*>(AIScriptAPIHelper::GetHandle(L, index, AIStack::kHandleKindObject));
    return object ? object->GetLightAttributes() : nullptr;
}

// Returns nil without a light, so a script can tell that case from a light whose type is 0.
int AIScriptAPI_Light_getType(lua_State* L)
{
    const ObjectLightAttributes* light = LightAttributesAt(L, 1);
    return light ? AIScriptAPIHelper::PushUnsigned(L, light->GetType()) : AIScriptAPIHelper::PushNil(L);
}

// A missing light reads as false, the same answer as for a light without the flag.
int AIScriptAPI_Light_isDynamic(lua_State* L)
{
    const ObjectLightAttributes* light = LightAttributesAt(L, 1);
    return AIScriptAPIHelper::PushBoolean(L, light && (light->GetFlags() & ObjectLightAttributes::kFlagDynamic));
}

int AIScriptAPI_Light_isActive(lua_State* L)
{
    const ObjectLightAttributes* light = LightAttributesAt(L, 1);
    return AIScriptAPIHelper::PushBoolean(L, light && (light->GetFlags() & ObjectLightAttributes::kFlagActive));
}

int AIScriptAPI_Light_setActive(lua_State* L)
{
    if (ObjectLightAttributes* light = LightAttributesAt(L, 1))
    {
        // The flags are read, changed in one bit and written back whole, so that switching a light
        // doesn't disturb its other flags, such as the dynamic one.
        const uint32_t flags = light->GetFlags();
        light->SetFlags(AIScriptAPIHelper::ReadBoolean(L, 2) ? (flags | ObjectLightAttributes::kFlagActive)
                                                             : (flags & ~uint32_t(ObjectLightAttributes::kFlagActive)));
    }
    return 0;
}

int AIScriptAPI_Light_setColor(lua_State* L)
{
    ObjectLightAttributes* light = LightAttributesAt(L, 1);
    if (!light)
        return 0;
    // The packing below needs each component within 0 to 255; a larger one would spill into its
    // neighbour's bits.
    const uint32_t red = AIScriptAPIHelper::ReadColorComponent(L, 2);
    const uint32_t green = AIScriptAPIHelper::ReadColorComponent(L, 3);
    const uint32_t blue = AIScriptAPIHelper::ReadColorComponent(L, 4);
    // Red takes the top byte and alpha is fixed at 255: the bytes 255, 128, 0 pack to 0xFF8000FF.
    light->SetColor(GFXColor(red << 24 | green << 16 | blue << 8 | 0xFFu));
    return 0;
}

int AIScriptAPI_Light_getColor(lua_State* L)
{
    const ObjectLightAttributes* light = LightAttributesAt(L, 1);
    // Without a light the packed value is 0, so the script still gets three numbers, all 0.
    const uint32_t rgba = light ? light->GetColor().GetRGBA() : 0;
    // The top byte needs no mask, as the shift leaves nothing above it. A byte of 128 reads back
    // as about 0.502.
    AIScriptAPIHelper::PushNumber(L, float(rgba >> 24) * kLightByteToUnit);
    AIScriptAPIHelper::PushNumber(L, float((rgba >> 16) & 0xFF) * kLightByteToUnit);
    AIScriptAPIHelper::PushNumber(L, float((rgba >> 8) & 0xFF) * kLightByteToUnit);
    return 3;
}
} // namespace

AIScriptAPI_Light oAIScriptAPI_Light;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Light::_aTheFunctions[] = {
    {"getType", AIScriptAPI_Light_getType, "kType", "hObject", "The kind of the light", 0},
    {"isDynamic", AIScriptAPI_Light_isDynamic, "bYes", "hObject", "Whether the light lights at run time", 0},
    {"isActive", AIScriptAPI_Light_isActive, "bYes", "hObject", "Whether the light is on", 0},
    {"setActive", AIScriptAPI_Light_setActive, "", "hObject, bActive", "Turns the light on or off", 0},
    {"setColor", AIScriptAPI_Light_setColor, "", "hObject, nRed, nGreen, nBlue",
     "Sets the light's colour, each component from 0 to 1", 0},
    {"getColor", AIScriptAPI_Light_getColor, "r, g, b", "hObject", "The light's colour, each component from 0 to 1",
     0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Scripts compare these with the result of getType; they are stored as floats because the row's
// number field holds one.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Light::_aTheConstants[] = {
    {"kTypePoint", kConstantTypeNumber, float(ObjectLightAttributes::kLightTypePoint), nullptr, 0},
    {"kTypeDirectional", kConstantTypeNumber, float(ObjectLightAttributes::kLightTypeDirectional), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row of zeros is left out of the count.
uint32_t AIScriptAPI_Light::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Light::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
