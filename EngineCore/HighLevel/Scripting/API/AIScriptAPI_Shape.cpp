/*
 * Lets Lua scripts read and change an object's shape: its mesh materials and their overrides, base
 * map movies, skeleton joints and curves. A row function takes its arguments from the Lua stack,
 * turns the object handle in argument 1 into the object, its shape attributes, mesh instance or
 * pose, calls the engine there, and returns the number of values it pushed. The resolvers pass
 * null on, so a wrong handle makes a setter do nothing and a getter push a fallback. The two
 * tables at the end bind script names to these functions and to constants, and the package object
 * hands out their sizes. State lives in the engine objects, so nothing is kept here between two
 * calls.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using MeshInstance = GFXMeshInstance;
using SkinJoint = GFXSkinningData::Joint;

// Single precision factors: a stored byte back to 0..1, degrees to radians and back.
constexpr float kShapeByteToUnit = 0.003921569f;
constexpr float kShapeDegreesToRadians = 0.017453292f;
constexpr float kShapeRadiansToDegrees = 57.29578f;
// Black with alpha 255 in the 0xRRGGBBAA layout. ShapeAddColor takes just the upper three bytes of
// it, so each channel of an empty slot starts from 0.
constexpr uint32_t kShapeEmptySlotColor = 0x000000FFu;

// --- Arguments and results -------------------------------------------------------

// A channel, factor or opacity given 0..1 as a byte: 0 for what is not above 0 (NaN
// included), 255 from 1 on, else the product with 255 cut toward zero.
uint32_t ShapeUnitByteAt(lua_State* L, int index)
{
    const float value = Helper::ReadFloat(L, index);
    // Written as a negated test because NaN fails every comparison. With value <= 0.0f instead, a
    // NaN would pass both tests and reach the cast below, which is undefined for it.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<uint32_t>(value * 255.0f);
}

// Four arguments from first on, each as a unit byte, packed 0xRRGGBBAA.
GFXColor ShapeUnitColorAt(lua_State* L, int first)
{
    // The bytes are unsigned 32 bit values, so a red of 255 can be shifted by 24 without
    // overflowing a signed int. Arguments 1, 0.5, 0, 1 become the bytes 255, 127, 0, 255 and so
    // 0xFF7F00FF.
    return GFXColor(ShapeUnitByteAt(L, first) << 24 | ShapeUnitByteAt(L, first + 1) << 16 |
                    ShapeUnitByteAt(L, first + 2) << 8 | ShapeUnitByteAt(L, first + 3));
}

// Masks its argument, so callers can pass a packed colour that is merely shifted. For 0xFF7F00FF
// shifted right by 16 the value is 0xFF7F, the mask leaves 0x7F, and the result is 127 / 255,
// about 0.498.
float ShapeByteToUnit(uint32_t byte)
{
    return float(byte & 0xFFu) * kShapeByteToUnit;
}

// A factor clamped to 0..1, NaN giving 0.
float ShapeFactorAt(lua_State* L, int index)
{
    const float value = Helper::ReadFloat(L, index);
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// Takes the components from three arguments in a row, first to first + 2. The caller has to leave
// that gap before its next argument, as the joint overrides do with the vector at 3 and the space
// at 6.
Vector3 ShapeVectorAt(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// Three angles in degrees, turned by SetAngles of the negated radians.
Quaternion ShapeAnglesAt(lua_State* L, int first)
{
    Quaternion rotation;
    // The negation and the change of unit are undone in
    // AIScriptAPI_shape_getSkeletonJointRotation. A change of sign or unit has to be made in both,
    // or a script would no longer read back the rotation it has set.
    rotation.SetAngles(-Helper::ReadFloat(L, first) * kShapeDegreesToRadians,
                       -Helper::ReadFloat(L, first + 1) * kShapeDegreesToRadians,
                       -Helper::ReadFloat(L, first + 2) * kShapeDegreesToRadians);
    return rotation;
}

// Returns 3, the number of values pushed, because a Lua C function has to return how many results
// it leaves on the stack. The last PushNumber adds its own count, which the getters with a single
// result also return directly.
int PushShapeVector(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    return 2 + Helper::PushNumber(L, v.z);
}

// Stands in for a vector when a joint is missing. The script still gets the expected number of
// results, and nil can't be mistaken for a joint that really lies at the origin.
int PushShapeNils(lua_State* L, int count)
{
    for (int i = 0; i < count; ++i)
        Helper::PushNil(L);
    return count;
}

// Stands in for the results of a missing curve. Unlike the joint getters, the colour and
// evaluation rows of curves answer with numbers in that case, so a script can calculate with them
// without a test.
int PushShapeZeros(lua_State* L, int count)
{
    for (int i = 0; i < count; ++i)
        Helper::PushNumber(L, 0.0f);
    return count;
}

// --- The object, its shape and its mesh instance ------------------------------------

Object* ShapeObjectAt(lua_State* L, int index)
{
    auto* object = static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
    // The type is a set of bits, so an object may have other attributes beside the shape. An
    // object without the shape bit is treated like a missing handle. AIScriptAPI_shape_addCurve
    // can't use this function, since it has to accept an object that has no shape yet.
    return object && (object->GetType() & Object::kTypeShape) ? object : nullptr;
}

// First of three resolvers that build on each other: shape attributes, then mesh instance, then
// mesh. Each one tests the pointer it got and passes null on, so a caller needs to test just the
// last result.
ObjectShapeAttributes* ShapeAt(lua_State* L, int index)
{
    const Object* object = ShapeObjectAt(L, index);
    return object ? object->GetShapeAttributes() : nullptr;
}

MeshInstance* ShapeMeshInstanceAt(lua_State* L, int index)
{
    const ObjectShapeAttributes* shape = ShapeAt(L, index);
    return shape ? shape->GetMeshInstance() : nullptr;
}

// The mesh is reached through the instance. Rows that change something work on the instance, while
// the rows that only report facts such as names and counts stop at the mesh.
GFXMesh* ShapeMeshAt(lua_State* L, int index)
{
    const MeshInstance* instance = ShapeMeshInstanceAt(L, index);
    return instance ? instance->GetMesh() : nullptr;
}

// The subset count of the instance's mesh, for the rows that act on every subset: 0
// without instance or mesh.
uint32_t ShapeSubsetCountOf(const MeshInstance* instance)
{
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    return mesh ? mesh->GetSubsetCount() : 0;
}

// --- Materials and colour overrides ---------------------------------------------------

using ShapeColorSetter = void (MeshInstance::*)(uint32_t, GFXColor);
using ShapeMaterialColor = GFXColor (GFXMaterial::*)() const;
using ShapePairSetter = void (MeshInstance::*)(uint32_t, float, float);

// Expects the subset index in argument 2 and the colour in 3 to 6. What the function table calls
// nFactor is the fourth component, so the factor travels to the setter as the alpha byte: a factor
// of 1 is alpha 255, a factor of 0 is alpha 0.
int ShapeOverrideSubsetColor(lua_State* L, ShapeColorSetter setter)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        (instance->*setter)(Helper::ReadUnsigned(L, 2), ShapeUnitColorAt(L, 3));
    return 0;
}

// Same as ShapeOverrideSubsetColor but for every subset of the mesh. There is no index argument,
// so the colour starts one place earlier, at 2.
int ShapeOverrideMeshColor(lua_State* L, ShapeColorSetter setter)
{
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    // The count is 0 when the instance is null, and that alone keeps the loop below from using a
    // null pointer. A loop bound from another source would need its own test.
    const uint32_t count = ShapeSubsetCountOf(instance);
    const GFXColor color = ShapeUnitColorAt(L, 2);
    for (uint32_t i = 0; i < count; ++i)
        (instance->*setter)(i, color);
    return 0;
}

// Passes a value and a factor as two separate floats, where the colour rows pack the factor into a
// byte. clampFactor limits the factor to 0..1 and is set for the effect intensity; for opacity and
// opacity threshold both numbers go to the setter as the script gave them.
int ShapeOverrideSubsetPair(lua_State* L, ShapePairSetter setter, bool clampFactor)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        (instance->*setter)(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3),
                            clampFactor ? ShapeFactorAt(L, 4) : Helper::ReadFloat(L, 4));
    return 0;
}

// The slot's material colour plus the unit bytes of arguments first to first + 2, each
// channel saturated, as a full override (alpha 255). An empty slot counts as black.
void ShapeAddColor(MeshInstance& instance, uint32_t subset, lua_State* L, int first, ShapeMaterialColor read,
                   ShapeColorSetter setter)
{
    // The base is the colour stored in the material, not an override set earlier. Repeated calls
    // therefore don't add up: adding 0.1 twice gives the same result as adding it once.
    const GFXMaterial* material = instance.GetMaterial(subset);
    const uint32_t base = material ? (material->*read)().GetRGBA() : kShapeEmptySlotColor;
    // Starts with the alpha byte already at 255, so the sum replaces the material colour in full.
    // The loop fills in the other three bytes.
    uint32_t sum = 0xFFu;
    for (int channel = 0; channel < 3; ++channel)
    {
        // Gives the shifts 24, 16 and 8 for red, green and blue. Alpha at shift 0 is left out on
        // purpose, as it holds the factor of the override and not a part of the colour.
        const int shift = 24 - 8 * channel;
        // The sum is taken in 32 bits and limited afterwards, so a channel can't carry into its
        // neighbour. A material channel of 64 plus an argument of 0.5 gives 64 + 127 = 191; with
        // an argument of 1 it is 64 + 255 = 319, which is stored as 255.
        const uint32_t value = ((base >> shift) & 0xFFu) + ShapeUnitByteAt(L, first + channel);
        sum |= (value < 255u ? value : 255u) << shift;
    }
    (instance.*setter)(subset, GFXColor(sum));
}

// The setter has to belong to the same property as the reader, for example GetAmbient with
// SetOverriddenAmbient. Nothing here checks the pairing; the callers near the end of the namespace
// choose it.
int ShapeAddSubsetColor(lua_State* L, ShapeMaterialColor read, ShapeColorSetter setter)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        ShapeAddColor(*instance, Helper::ReadUnsigned(L, 2), L, 3, read, setter);
    return 0;
}

// Each subset starts from its own material colour, so one call can leave different override
// colours on different subsets. That is why the sum is worked out inside the loop and not once
// before it, as the plain override does.
int ShapeAddMeshColor(lua_State* L, ShapeMaterialColor read, ShapeColorSetter setter)
{
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const uint32_t count = ShapeSubsetCountOf(instance);
    for (uint32_t i = 0; i < count; ++i)
        ShapeAddColor(*instance, i, L, 2, read, setter);
    return 0;
}

int AIScriptAPI_shape_setMeshOpacity(lua_State* L)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        instance->SetOpacity(static_cast<uint8_t>(ShapeUnitByteAt(L, 2)));
    return 0;
}

int AIScriptAPI_shape_getMeshOpacity(lua_State* L)
{
    // The opacity is stored as a byte, so a script may not read back exactly what it has set. An
    // opacity of 0.5 is stored as 127 and read as about 0.498. Without a mesh instance the result
    // is 0, the same as for a fully transparent mesh.
    const MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    return Helper::PushNumber(L, instance ? ShapeByteToUnit(instance->GetOpacity()) : 0.0f);
}

int AIScriptAPI_shape_getMeshSubsetCount(lua_State* L)
{
    const GFXMesh* mesh = ShapeMeshAt(L, 1);
    return Helper::PushUnsigned(L, mesh ? mesh->GetSubsetCount() : 0);
}

int AIScriptAPI_shape_setMeshSubsetMaterial(lua_State* L)
{
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    if (!instance)
        return 0;
    const uint32_t subset = Helper::ReadUnsigned(L, 2);
    const char* name = Helper::ReadString(L, 3);
    // An empty name is a request to clear the slot and is handled before any lookup. The first
    // character is read without a null test, so this row and the others with a name count on
    // ReadString giving back a string in every case.
    if (name[0] == '\0')
    {
        instance->SetMaterial(subset, nullptr);
        return 0;
    }
    Helper::FetchedResource material(Resource::kTypeMaterial, name);
    // A name that yields no material leaves the slot as it was. A misspelt name therefore keeps
    // the current material, while an empty one removes it.
    if (material.Get())
        instance->SetMaterial(subset, static_cast<GFXMaterial*>(material.Get()));
    return 0;
}

// Without a material, null is handed to PushString, where getMeshName and getSkeletonName hand
// over an empty string. Keep the two forms apart unless PushString is known to treat them alike.
int AIScriptAPI_shape_getMeshSubsetMaterialName(lua_State* L)
{
    const MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const GFXMaterial* material = instance ? instance->GetMaterial(Helper::ReadUnsigned(L, 2)) : nullptr;
    return Helper::PushString(L, material ? material->GetName().GetBuffer() : nullptr);
}

int AIScriptAPI_shape_setMeshMaterial(lua_State* L)
{
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    // A count of 0 covers a missing instance as well as a missing or empty mesh. Leaving here
    // means that no material is fetched when there is no subset to receive it.
    const uint32_t count = ShapeSubsetCountOf(instance);
    if (count == 0)
        return 0;
    const char* name = Helper::ReadString(L, 2);
    if (name[0] == '\0')
    {
        for (uint32_t i = 0; i < count; ++i)
            instance->SetMaterial(i, nullptr);
        return 0;
    }
    // The material is fetched once and then set on every subset. If the name yields none, all
    // subsets keep what they have, so a failed call doesn't leave the mesh half changed.
    Helper::FetchedResource material(Resource::kTypeMaterial, name);
    if (material.Get())
        for (uint32_t i = 0; i < count; ++i)
            instance->SetMaterial(i, static_cast<GFXMaterial*>(material.Get()));
    return 0;
}

int AIScriptAPI_shape_compareMeshSubsetMaterial(lua_State* L)
{
    const MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const GFXMaterial* material = instance ? instance->GetMaterial(Helper::ReadUnsigned(L, 2)) : nullptr;
    // An empty slot is equal to nothing, not even to an empty name, so a script can't use this row
    // to test for a slot without material.
    if (!material)
        return Helper::PushBoolean(L, false);
    // The bytes as given: no namespace is put in front of them.
    size_t length = 0;
    // In Lua lua_isstring is also true for numbers, and lua_tolstring then turns the stack value
    // itself into a string. An argument of another type is compared as an empty name of length 0.
    const char* name = lua_isstring(L, 3) ? lua_tolstring(L, 3, &length) : "";
    const String& own = material->GetName();
    // The lengths are compared first, so memcmp runs just when both names have the same number of
    // bytes. The comparison is exact, which makes upper and lower case differ.
    return Helper::PushBoolean(L, own.GetLength() == length && std::memcmp(own.GetBuffer(), name, length) == 0);
}

int AIScriptAPI_shape_enableMeshFrustumCulling(lua_State* L)
{
    // The boolean is not read: every call prepares the culled index buffers.
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const uint32_t count = ShapeSubsetCountOf(instance);
    for (uint32_t i = 0; i < count; ++i)
        instance->CreateRuntimeDynamicIB(i);
    return 0;
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialEmissive(lua_State* L)
{
    return ShapeOverrideSubsetColor(L, &MeshInstance::SetOverriddenEmissive);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialAmbient(lua_State* L)
{
    return ShapeOverrideSubsetColor(L, &MeshInstance::SetOverriddenAmbient);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialDiffuse(lua_State* L)
{
    return ShapeOverrideSubsetColor(L, &MeshInstance::SetOverriddenDiffuse);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialSpecular(lua_State* L)
{
    return ShapeOverrideSubsetColor(L, &MeshInstance::SetOverriddenSpecular);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity(lua_State* L)
{
    // Neither the opacity nor its factor is clamped here, unlike the factor of the effect
    // intensity. A script that passes 1.5 hands 1.5 to the setter.
    return ShapeOverrideSubsetPair(L, &MeshInstance::SetOverriddenOpacity, false);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold(lua_State* L)
{
    // The argument that the table calls nOpacity is the threshold here and goes to the setter of
    // the alpha reference. It is a different override from the opacity one above, and both can be
    // set on a subset.
    return ShapeOverrideSubsetPair(L, &MeshInstance::SetOverriddenAlphaRef, false);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity(lua_State* L)
{
    // The one row of this kind that clamps the factor: 1.7 becomes 1, and a negative factor or NaN
    // becomes 0. The intensity itself is passed on as given.
    return ShapeOverrideSubsetPair(L, &MeshInstance::SetOverriddenEffectIntensity, true);
}

int AIScriptAPI_shape_overrideMeshMaterialEmissive(lua_State* L)
{
    return ShapeOverrideMeshColor(L, &MeshInstance::SetOverriddenEmissive);
}

int AIScriptAPI_shape_overrideMeshMaterialAmbient(lua_State* L)
{
    return ShapeOverrideMeshColor(L, &MeshInstance::SetOverriddenAmbient);
}

int AIScriptAPI_shape_overrideMeshMaterialDiffuse(lua_State* L)
{
    return ShapeOverrideMeshColor(L, &MeshInstance::SetOverriddenDiffuse);
}

int AIScriptAPI_shape_overrideMeshMaterialSpecular(lua_State* L)
{
    return ShapeOverrideMeshColor(L, &MeshInstance::SetOverriddenSpecular);
}

// --- Map overrides and UV transforms ---------------------------------------------------

// The resource type of a map kind 1 to 5 (GFXMaterial::TextureMapType), else unknown.
Resource::Type ShapeMapResourceType(uint8_t kind)
{
    // ShapeSetMap has to know each kind listed here. A kind added in this place alone would be
    // fetched with its own class and then end in the default case there, which casts it to a
    // texture.
    switch (kind)
    {
    case GFXMaterial::kMapTypeTexture: return Resource::kTypeTexture;
    case GFXMaterial::kMapTypeTextureClip: return Resource::kTypeTextureClip;
    case GFXMaterial::kMapTypeRenderMap: return Resource::kTypeRenderMap;
    case GFXMaterial::kMapTypeMovie: return Resource::kTypeMovie;
    case GFXMaterial::kMapTypePixelMap: return Resource::kTypePixelMap;
    default: return Resource::kTypeUnknown;
    }
}

// Sets map (of the kind's class; null clears) as the subset's base or effect map
// override, through the instance's overload for that class.
template <typename Map>
void ShapeSetMapAs(MeshInstance& instance, uint32_t subset, bool baseMap, Resource* map)
{
    // The casts choose the overload of the setter. They are needed for a null map too, because a
    // bare nullptr would fit several pointer overloads equally well and would not compile.
    if (baseMap)
        instance.SetOverriddenBaseMap(subset, static_cast<Map*>(map));
    else
        instance.SetOverriddenEffectMap(subset, static_cast<Map*>(map));
}

// The kind has to tell the true class of map, since static_cast checks nothing at run time.
// ShapeOverrideMap keeps this rule by fetching the resource with the type that belongs to the same
// kind. Null goes with any kind.
void ShapeSetMap(MeshInstance& instance, uint32_t subset, bool baseMap, Resource* map, uint8_t kind)
{
    switch (kind)
    {
    case GFXMaterial::kMapTypeTextureClip: ShapeSetMapAs<GFXTextureClip>(instance, subset, baseMap, map); break;
    case GFXMaterial::kMapTypeRenderMap: ShapeSetMapAs<GFXRenderMap>(instance, subset, baseMap, map); break;
    case GFXMaterial::kMapTypeMovie: ShapeSetMapAs<MOVMovie>(instance, subset, baseMap, map); break;
    case GFXMaterial::kMapTypePixelMap: ShapeSetMapAs<GFXPixelMap>(instance, subset, baseMap, map); break;
    default: ShapeSetMapAs<GFXTexture>(instance, subset, baseMap, map); break;
    }
}

// The map override rows: the handle, for one subset its index, the map's name, then
// its kind, which is read only when the call has exactly that many arguments (else a
// texture). An empty name clears the map; an unknown kind or name keeps it.
int ShapeOverrideMap(lua_State* L, bool oneSubset, bool baseMap)
{
    const int nameIndex = oneSubset ? 3 : 2;
    const char* name = Helper::ReadString(L, nameIndex);
    // A call for one subset has its name at 3, so a kind is read when there are exactly 4
    // arguments; for the whole mesh it is exactly 3. With extra arguments the kind is ignored and
    // a texture assumed. The number is cut to 8 bits, so one read as 257 counts as 1.
    const uint8_t kind = lua_gettop(L) == nameIndex + 1 ? static_cast<uint8_t>(Helper::ReadSigned(L, nameIndex + 1))
                                                        : uint8_t(GFXMaterial::kMapTypeTexture);
    MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const uint32_t first = oneSubset ? Helper::ReadUnsigned(L, 2) : 0;
    // The subsets to change are first up to, but not including, end. One subset with index 5 gives
    // 5 to 6, a whole mesh with three subsets gives 0 to 3, and the loops below serve both cases.
    const uint32_t end = oneSubset ? first + 1 : ShapeSubsetCountOf(instance);
    // end <= first catches a mesh without subsets, where both are 0. It also catches the largest
    // 32 bit index, where first + 1 wraps round to 0.
    if (!instance || end <= first)
        return 0;
    // Tested before the kind is checked, so an empty name clears the map even when the call names
    // an unknown kind. The texture overload merely carries the null.
    if (name[0] == '\0')
    {
        for (uint32_t i = first; i < end; ++i)
            ShapeSetMap(*instance, i, baseMap, nullptr, GFXMaterial::kMapTypeTexture);
        return 0;
    }
    const Resource::Type type = ShapeMapResourceType(kind);
    if (type == Resource::kTypeUnknown)
        return 0;
    // One fetch serves all subsets in the range. The type makes sure that the resource has the
    // class which ShapeSetMap casts it to.
    Helper::FetchedResource map(type, name);
    if (map.Get())
        for (uint32_t i = first; i < end; ++i)
            ShapeSetMap(*instance, i, baseMap, map.Get(), kind);
    return 0;
}

// In script names EffectMap0 stands for the base map and EffectMap1 for the effect map. The two
// flags in these four rows say first whether one subset is meant, then whether it is the base map.
int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap0(lua_State* L)
{
    return ShapeOverrideMap(L, true, true);
}

int AIScriptAPI_shape_overrideMeshMaterialEffectMap0(lua_State* L)
{
    return ShapeOverrideMap(L, false, true);
}

int AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap1(lua_State* L)
{
    return ShapeOverrideMap(L, true, false);
}

int AIScriptAPI_shape_overrideMeshMaterialEffectMap1(lua_State* L)
{
    return ShapeOverrideMap(L, false, false);
}

using ShapeUVSetter = void (MeshInstance::*)(uint32_t, const Vector2&);
using ShapeUVRotationSetter = void (MeshInstance::*)(uint32_t, const Vector3&);

int ShapeSetUV(lua_State* L, ShapeUVSetter setter)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        (instance->*setter)(Helper::ReadUnsigned(L, 2), Vector2(Helper::ReadFloat(L, 3), Helper::ReadFloat(L, 4)));
    return 0;
}

// Packs the centre of the rotation into x and y and the angle into z. The angle is turned from
// degrees to radians but not negated, unlike the joint angles in ShapeAnglesAt: 90 degrees arrive
// as about 1.5708.
int ShapeSetUVRotation(lua_State* L, ShapeUVRotationSetter setter)
{
    if (MeshInstance* instance = ShapeMeshInstanceAt(L, 1))
        (instance->*setter)(Helper::ReadUnsigned(L, 2), Vector3(Helper::ReadFloat(L, 3), Helper::ReadFloat(L, 4),
                                                                Helper::ReadFloat(L, 5) * kShapeDegreesToRadians));
    return 0;
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* L)
{
    return ShapeSetUV(L, &MeshInstance::SetAdditionalBaseMapUVOffset);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* L)
{
    return ShapeSetUV(L, &MeshInstance::SetAdditionalBaseMapUVScale);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* L)
{
    return ShapeSetUVRotation(L, &MeshInstance::SetAdditionalBaseMapUVRotation);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* L)
{
    return ShapeSetUV(L, &MeshInstance::SetAdditionalEffectMapUVOffset);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* L)
{
    return ShapeSetUV(L, &MeshInstance::SetAdditionalEffectMapUVScale);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* L)
{
    return ShapeSetUVRotation(L, &MeshInstance::SetAdditionalEffectMapUVRotation);
}

// --- Base map movies -------------------------------------------------------------------

// The movie of the subset's base map: none for an empty slot; the override's movie when
// the subset's override record holds one as base map; else the material's own base map
// movie, if any.
MOVMovie* ShapeSubsetMovieAt(lua_State* L)
{
    const MeshInstance* instance = ShapeMeshInstanceAt(L, 1);
    const uint32_t subset = Helper::ReadUnsigned(L, 2);
    const GFXMaterial* material = instance ? instance->GetMaterial(subset) : nullptr;
    // The material is required even when the movie comes from an override. A subset with an empty
    // slot reports no movie, whatever its override record holds.
    if (!material)
        return nullptr;
    // The record is asked for when the instance is flagged as having overrides, and it is still
    // tested for null after that, since the flag speaks for the whole instance and not for this
    // subset.
    const MeshInstance::MaterialOverride* record =
        (instance->GetStateFlags() & MeshInstance::kStateFlagHasOverrides) ? instance->GetOverride(subset) : nullptr;
    // The kind tells which class the map pointer has, so the cast is valid just after this test.
    // An override of another kind, such as a texture, doesn't end the search: the material's own
    // movie below is still returned.
    if (record && record->eBaseMapKind == GFXMaterial::kMapTypeMovie)
        return static_cast<MOVMovie*>(record->pBaseMap);
    if (material->GetMapType(GFXMaterial::kMapBase) == GFXMaterial::kMapTypeMovie)
        return static_cast<MOVMovie*>(material->GetMap(GFXMaterial::kMapBase));
    return nullptr;
}

int AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie(lua_State* L)
{
    if (MOVMovie* movie = ShapeSubsetMovieAt(L))
        movie->Play();
    return 0;
}

int AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie(lua_State* L)
{
    if (MOVMovie* movie = ShapeSubsetMovieAt(L))
        movie->Pause();
    return 0;
}

int AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie(lua_State* L)
{
    if (MOVMovie* movie = ShapeSubsetMovieAt(L))
        movie->Stop();
    return 0;
}

int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* L)
{
    const MOVMovie* movie = ShapeSubsetMovieAt(L);
    // A result of -1 means that the subset has no movie, which a script can tell apart from a
    // movie whose progress is 0. The playback progress and the cursor use the same mark.
    return Helper::PushNumber(L, movie ? movie->GetBufferringProgress() : -1.0f);
}

int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* L)
{
    const MOVMovie* movie = ShapeSubsetMovieAt(L);
    return Helper::PushNumber(L, movie ? movie->GetPlaybackProgress() : -1.0f);
}

int AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* L)
{
    const MOVMovie* movie = ShapeSubsetMovieAt(L);
    // The cursor is a time in seconds, not a share of the movie's length as a progress would be.
    return Helper::PushNumber(L, movie ? movie->GetPlaybackCursorInSeconds() : -1.0f);
}

int AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* L)
{
    MOVMovie* movie = ShapeSubsetMovieAt(L);
    if (!movie)
        return 0;
    // A negative tolerance switches the colour key off. The negated test sends NaN the same way.
    // Argument 6 is read as a plain float first, because its sign has to be seen before it is
    // turned into a colour component.
    if (!(Helper::ReadFloat(L, 6) >= 0.0f))
    {
        movie->DisableTransparentColorKey();
        return 0;
    }
    const uint32_t red = Helper::ReadColorComponent(L, 3);
    const uint32_t green = Helper::ReadColorComponent(L, 4);
    const uint32_t blue = Helper::ReadColorComponent(L, 5);
    const uint32_t tolerance = Helper::ReadColorComponent(L, 6);
    // The tolerance travels in the lowest byte, where other colours have their alpha. The four
    // components are held as 32 bit unsigned values, so shifting red by 24 can't overflow a signed
    // int.
    movie->EnableTransparentColorKey(GFXColor(red << 24 | green << 16 | blue << 8 | tolerance));
    return 0;
}

// --- Mesh facts ----------------------------------------------------------------------------

int AIScriptAPI_shape_getMeshName(lua_State* L)
{
    const GFXMesh* mesh = ShapeMeshAt(L, 1);
    return Helper::PushString(L, mesh ? mesh->GetName().GetBuffer() : "");
}

int AIScriptAPI_shape_getMeshTriangleCount(lua_State* L)
{
    // A third of the indices, or of the vertices without index buffer, whatever the
    // primitive type.
    const GFXMesh* mesh = ShapeMeshAt(L, 1);
    uint32_t count = 0;
    // The test of mesh is part of the loop condition, so without a mesh the loop doesn't run and
    // the count stays 0.
    for (uint32_t i = 0; mesh && i < mesh->GetSubsetCount(); ++i)
    {
        // The division is made for each subset and drops the remainder each time: two subsets with
        // 10 and 11 indices count as 3 + 3 = 6. A triangle strip with 12 indices counts as 4,
        // although it draws 10 triangles.
        const GFXMeshSubset* subset = mesh->GetSubset(i);
        if (const GFXIndexBuffer* ib = subset->GetIB())
            count += ib->GetIndexCount() / 3;
        else if (const GFXVertexBuffer* vb = subset->GetVB())
            count += vb->GetVertexCount() / 3;
    }
    return Helper::PushUnsigned(L, count);
}

int AIScriptAPI_shape_getMeshVertexCount(lua_State* L)
{
    const GFXMesh* mesh = ShapeMeshAt(L, 1);
    uint32_t count = 0;
    // Vertex buffers are simply added up over the subsets. If two subsets return the same buffer,
    // its vertices are counted twice. A subset without a vertex buffer adds nothing.
    for (uint32_t i = 0; mesh && i < mesh->GetSubsetCount(); ++i)
        if (const GFXVertexBuffer* vb = mesh->GetSubset(i)->GetVB())
            count += vb->GetVertexCount();
    return Helper::PushUnsigned(L, count);
}

// --- Skeleton joints --------------------------------------------------------------------

GFXSkinningData* ShapeSkinningAt(lua_State* L, int index)
{
    // The pose is taken from the instance, not from the mesh, so joints are moved for this object.
    // AIScriptAPI_shape_getSkeletonName reads the skeleton from the mesh and doesn't need a pose.
    const MeshInstance* instance = ShapeMeshInstanceAt(L, index);
    return instance ? instance->GetSkinningData() : nullptr;
}

// The object at argument 1, its pose and the position of the joint named by argument
// 2 (by the CRC-32 of the name, the position taken as 8 bits); false when any is
// missing.
struct ShapeJoint
{
    Object* pObject = nullptr;
    GFXSkinningData* pSkinning = nullptr;
    // Position in the pose and in the skeleton alike. It is meaningful only after Find has
    // returned true.
    uint32_t iIndex = 0;

    // Has to succeed before Lock or Unlock is called, as both use the pointers set here without a
    // test. After a false result some members may be set and others not.
    bool Find(lua_State* L)
    {
        pObject = ShapeObjectAt(L, 1);
        pSkinning = ShapeSkinningAt(L, 1);
        const GFXSkeleton* skeleton = pSkinning ? pSkinning->GetSkeleton() : nullptr;
        if (!skeleton)
            return false;
        const uint32_t found = skeleton->FindJointIndex(Crc32::Compute(Helper::ReadString(L, 2)));
        iIndex = found & 0xFFu;
        // The sentinel for a missing joint is compared with the uncut position, since the cut one
        // could look like a real joint. The second test is against the pose, because it is the
        // pose that gets indexed under the lock.
        return found != GFXSkeleton::kNoJoint && iIndex < pSkinning->GetJointCount();
    }
    // Opens the pose for writing and gives back the record of the joint. Each call needs one
    // Unlock after the last change, and the reference should not be used beyond it.
    SkinJoint& Lock()
    {
        pSkinning->Lock(GFXSkinningData::kLockModeWrite);
        return pSkinning->GetJointAt(iIndex);
    }
    // Recomputes the pose; the object's box follows at its next update.
    void Unlock()
    {
        pSkinning->Unlock();
        // The pose may have moved the mesh out of its old box, so the bounds are marked as
        // outdated. The status bits are combined with the existing ones, which must be kept.
        pObject->SetStatus(pObject->GetStatus() | Object::kStatusBoundingVolumesOutOfDate);
    }
};

// A rotation of the space as a rotation in the object's local space: through the
// parent (global space, when its rotation is inherited), then the inverse of the
// object's own rotation.
Quaternion ShapeRotationToLocal(const Object& object, Quaternion rotation, uint32_t space)
{
    // A space other than global or parent is taken as the object's local space, where nothing
    // needs to be converted.
    if (space != Transform::kGlobalSpace && space != Transform::kParentSpace)
        return rotation;
    const Transform& transform = object.GetTransform();
    const uint32_t flags = transform.GetFlags();
    // Brings a global rotation into the parent's space. It is skipped when the object has no
    // parent or doesn't inherit its rotation, because the parent's rotation then has no part in
    // the object's own. A rotation given in parent space starts at the next step.
    if (space == Transform::kGlobalSpace && (flags & Transform::kHasParent) && (flags & Transform::kInheritRotation))
        transform.GetParent()->GlobalToLocal(rotation);
    // For a unit quaternion the conjugate is the inverse, so this takes the object's own rotation
    // away. It has to come after the parent step, as it expects a rotation in parent space.
    if (flags & Transform::kHasRotation)
        rotation = rotation * transform.GetRotation(Transform::kParentSpace).GetConjugate();
    return rotation;
}

// Undoes ShapeRotationToLocal with the steps in reverse order: first the object's own rotation is
// put on, then the parent's. With own rotation q, a parent space rotation r is stored as r *
// conjugate(q) and comes back as r * conjugate(q) * q = r. A change in one function needs its
// mirror in the other.
Quaternion ShapeRotationFromLocal(const Object& object, Quaternion rotation, uint32_t space)
{
    if (space != Transform::kGlobalSpace && space != Transform::kParentSpace)
        return rotation;
    const Transform& transform = object.GetTransform();
    const uint32_t flags = transform.GetFlags();
    if (flags & Transform::kHasRotation)
        rotation = rotation * transform.GetRotation(Transform::kParentSpace);
    if (space == Transform::kGlobalSpace && (flags & Transform::kHasParent) && (flags & Transform::kInheritRotation))
        transform.GetParent()->LocalToGlobal(rotation);
    return rotation;
}

int AIScriptAPI_shape_getSkeletonName(lua_State* L)
{
    const GFXMesh* mesh = ShapeMeshAt(L, 1);
    const GFXSkeleton* skeleton = mesh ? mesh->GetSkeleton() : nullptr;
    return Helper::PushString(L, skeleton ? skeleton->GetName().GetBuffer() : "");
}

int AIScriptAPI_shape_getSkeletonJointCount(lua_State* L)
{
    const GFXSkinningData* skinning = ShapeSkinningAt(L, 1);
    // Cut to 8 bits like the joint positions in ShapeJoint, so both use the same range.
    return Helper::PushUnsigned(L, skinning ? skinning->GetJointCount() & 0xFFu : 0);
}

int AIScriptAPI_shape_getSkeletonJointNameAt(lua_State* L)
{
    const GFXSkinningData* skinning = ShapeSkinningAt(L, 1);
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    // The index is cut to 8 bits before the range test, so -1 becomes 255 and is refused by a
    // skeleton with fewer joints than that. Positions start at 0.
    const uint32_t index = static_cast<uint8_t>(Helper::ReadSigned(L, 2));
    if (!skeleton || index >= skeleton->GetJointCount())
        return Helper::PushString(L, "");
    return Helper::PushString(L, skeleton->GetJointAt(index).sName.GetBuffer());
}

int AIScriptAPI_shape_overrideSkeletonJointTranslation(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    SkinJoint& record = joint.Lock();
    // The target is converted to the object's local space once, with the transform as it is at
    // this call. If the object moves later, the stored position moves along with it, so a script
    // that wants a joint to stay at a global point has to set it again.
    record.vTranslationOverride = Helper::PointToLocal(joint.pObject->GetTransform(), ShapeVectorAt(L, 3), Helper::ReadUnsigned(L, 6));
    record.fTranslationOverrideFactor = ShapeFactorAt(L, 7);
    joint.Unlock();
    return 0;
}

int AIScriptAPI_shape_overrideSkeletonJointRotation(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    SkinJoint& record = joint.Lock();
    // The angles become a quaternion first and are then converted from the space in argument 6.
    // Like the translation, the result is fixed relative to the object from then on.
    record.qRotationOverride = ShapeRotationToLocal(*joint.pObject, ShapeAnglesAt(L, 3), Helper::ReadUnsigned(L, 6));
    record.fRotationOverrideFactor = ShapeFactorAt(L, 7);
    joint.Unlock();
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointCustomScale(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    // One scale for each axis, stored as given, with no space and no factor. The uniform scale row
    // below writes the same field, so whichever of the two is called last wins.
    joint.Lock().vCustomScale = ShapeVectorAt(L, 3);
    joint.Unlock();
    return 0;
}

// The joint's absolute placement, copied under a read lock; false without the joint.
bool ShapeReadJoint(lua_State* L, ShapeJoint& joint, Vector3& translation, Quaternion& rotation)
{
    if (!joint.Find(L))
        return false;
    // A read lock is enough, as nothing is changed. The lock is released through the pose itself
    // and not through ShapeJoint::Unlock, which would mark the object's bounds as outdated after a
    // mere read.
    joint.pSkinning->Lock(GFXSkinningData::kLockModeRead);
    const SkinJoint& record = joint.pSkinning->GetJointAt(joint.iIndex);
    // Both values are copied out while the lock is held, so the callers can convert them to
    // another space after it is released.
    translation = record.vAbsoluteTranslation;
    rotation = record.qAbsoluteRotation;
    joint.pSkinning->Unlock();
    return true;
}

int AIScriptAPI_shape_getSkeletonJointTranslation(lua_State* L)
{
    ShapeJoint joint;
    Vector3 translation;
    Quaternion rotation;
    if (!ShapeReadJoint(L, joint, translation, rotation))
        return PushShapeNils(L, 3);
    // The stored translation is relative to the object, so it goes from local space to the one in
    // argument 3. This is the way back from the conversion in overrideSkeletonJointTranslation.
    return PushShapeVector(L, Helper::PointFromLocal(joint.pObject->GetTransform(), translation, Helper::ReadUnsigned(L, 3)));
}

// The joint's rotation in the space of argument 3, or false.
bool ShapeJointRotationAt(lua_State* L, Quaternion& rotation)
{
    ShapeJoint joint;
    Vector3 translation;
    if (!ShapeReadJoint(L, joint, translation, rotation))
        return false;
    // The rotation goes in as the joint's placement relative to the object and is replaced by the
    // one in the requested space. The rotation and axis getters share this step, so they agree
    // about spaces.
    rotation = ShapeRotationFromLocal(*joint.pObject, rotation, Helper::ReadUnsigned(L, 3));
    return true;
}

int AIScriptAPI_shape_getSkeletonJointRotation(lua_State* L)
{
    Quaternion q;
    if (!ShapeJointRotationAt(L, q))
        return PushShapeNils(L, 3);
    Vector3 angles;
    // Reverses ShapeAnglesAt: an angle of 30 degrees goes in as about -0.5236 radians and comes
    // out as 30. A rotation can be written with more than one set of three angles, so a script may
    // get other numbers than it set for the same rotation.
    q.GetAngles(angles);
    return PushShapeVector(L, Vector3(-angles.x * kShapeRadiansToDegrees, -angles.y * kShapeRadiansToDegrees,
                                      -angles.z * kShapeRadiansToDegrees));
}

int AIScriptAPI_shape_getSkeletonJointXAxis(lua_State* L)
{
    Quaternion q;
    if (!ShapeJointRotationAt(L, q))
        return PushShapeNils(L, 3);
    // The first row of the usual rotation matrix of q, which is the X axis turned by the conjugate
    // of q; this fits the negated angles used for joints. A quaternion with z = w = 0.7071 and x =
    // y = 0 gives (0, -1, 0). The length is 1 as long as q is a unit quaternion.
    return PushShapeVector(L, Vector3(q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z, 2.0f * (q.x * q.y - q.w * q.z),
                                      2.0f * (q.x * q.z + q.w * q.y)));
}

int AIScriptAPI_shape_getSkeletonJointYAxis(lua_State* L)
{
    Quaternion q;
    if (!ShapeJointRotationAt(L, q))
        return PushShapeNils(L, 3);
    // The second row of the same matrix. The quaternion with z = w = 0.7071 gives (1, 0, 0). The
    // signs of the w terms have to match those in the X and Z rows, or the three axes would no
    // longer stand at right angles.
    return PushShapeVector(L, Vector3(2.0f * (q.x * q.y + q.w * q.z), q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z,
                                      2.0f * (q.y * q.z - q.w * q.x)));
}

int AIScriptAPI_shape_getSkeletonJointZAxis(lua_State* L)
{
    Quaternion q;
    if (!ShapeJointRotationAt(L, q))
        return PushShapeNils(L, 3);
    // The third row of the matrix. For z = w = 0.7071 it is (0, 0, 1), as a turn about Z leaves
    // that axis in place.
    return PushShapeVector(L, Vector3(2.0f * (q.x * q.z - q.w * q.y), 2.0f * (q.y * q.z + q.w * q.x),
                                      q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z));
}

int AIScriptAPI_shape_getSkeletonJointParentJointName(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return Helper::PushString(L, "");
    // Not tested for null, because Find returns true only when there is a skeleton.
    const GFXSkeleton* skeleton = joint.pSkinning->GetSkeleton();
    // The parent is stored as a key and not as a position, so it goes through the same lookup as a
    // name's checksum. A joint whose key isn't found, as with a root, gives an empty name.
    const uint32_t parent = skeleton->FindJointIndex(skeleton->GetJointAt(joint.iIndex).iParentKey);
    return Helper::PushString(L, parent != GFXSkeleton::kNoJoint ? skeleton->GetJointAt(parent).sName.GetBuffer() : "");
}

int AIScriptAPI_shape_addSkeletonCloneModifier(lua_State* L)
{
    GFXSkinningData* follower = ShapeSkinningAt(L, 1);
    GFXSkinningData* master = ShapeSkinningAt(L, 2);
    // The link is made on the master, which takes the follower into its list of controlled
    // instances. The order of the arguments matters: the first object follows the second. Nothing
    // happens unless both have a pose.
    if (follower && master)
        master->AddControlledInstance(follower);
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    // Written as given, with no change of space and no factor, and into a field of its own. It
    // doesn't touch the override set by overrideSkeletonJointTranslation.
    joint.Lock().vRuntimeTranslation = ShapeVectorAt(L, 3);
    joint.Unlock();
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(lua_State* L)
{
    // Stored for scripts that read it back; the pose computation does not use it.
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    joint.Lock().qRuntimeRotation = ShapeAnglesAt(L, 3);
    joint.Unlock();
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(lua_State* L)
{
    ShapeJoint joint;
    if (!joint.Find(L))
        return 0;
    const float scale = Helper::ReadFloat(L, 3);
    // Puts the one number on all three axes of the custom scale, so 2 is stored as (2, 2, 2) and
    // replaces any separate axis scales set before.
    joint.Lock().vCustomScale = Vector3(scale, scale, scale);
    joint.Unlock();
    return 0;
}

// --- Curves ------------------------------------------------------------------------------

// Curve argument 2 of the shape at argument 1 when it exists, with its owner; null
// otherwise. withFlag: only once the shape has had curves.
GFXCurve* ShapeCurveAt(lua_State* L, bool withFlag, Object** owner = nullptr)
{
    Object* object = ShapeObjectAt(L, 1);
    ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    // A shape can exist without curves, for example one that has just a mesh. The flag is asked
    // for by removeCurvePoint and evaluateCurve; the other callers rely on the count below.
    if (!shape || (withFlag && !(shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves)))
        return nullptr;
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (index >= shape->GetCurveCount())
        return nullptr;
    // The owner is written on success alone, so callers start with a null pointer and use it only
    // once they have a curve.
    if (owner)
        *owner = object;
    // Points into the shape's own curves, so it is meant for use within the call and should not be
    // kept.
    return &shape->GetCurveAt(index);
}

// Replaces point index of the curve, keeping the order of the others: the curve is
// refilled, so that its bounds are those of the points it now has.
bool ShapeReplaceCurvePoint(Curve3& curve, uint32_t index, const Vector3& point)
{
    // The points are gathered in a copy first. If the copy runs out of room, the function returns
    // false before the curve is touched, so a failure loses no points.
    Array<Vector3> points;
    for (uint32_t i = 0; i < curve.GetPointCount(); ++i)
        if (points.Add(i == index ? point : curve.GetPointAt(i)) == Array<Vector3>::kInvalidIndex)
            return false;
    // Emptying and refilling costs time in proportion to the number of points. For points a, b, c
    // and index 1, the curve ends up as a, p, c, where p is the new point.
    curve.RemoveAllPoints();
    for (uint32_t i = 0; i < points.GetCount(); ++i)
        curve.AddPoint(points[i]);
    return true;
}

int AIScriptAPI_shape_addCurve(lua_State* L)
{
    // Resolves the handle directly instead of through ShapeObjectAt, which would refuse an object
    // without a shape. Such an object gets its shape attributes here, so this row can turn any
    // object into one with curves.
    Object* object = static_cast<Object*>(Helper::GetHandle(L, 1, AIStack::kHandleKindObject));
    if (!object)
        return Helper::PushNil(L);
    if (!(object->GetType() & Object::kTypeShape))
        object->CreateAttributes(Object::kTypeShape);
    // Read after the attributes may have been created, and tested again in case there are none.
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    GFXCurve* curve = shape ? shape->AddCurve() : nullptr;
    if (!curve)
        return Helper::PushNil(L);
    curve->SetType(static_cast<Curve3::Type>(Helper::ReadUnsigned(L, 2) & 0xFFu));
    // Returns the index of the new curve, although the table calls the result bOK. The first curve
    // gives 0, which Lua counts as true, and nil means failure, so a plain truth test in a script
    // works too.
    return Helper::PushUnsigned(L, shape->GetCurveCount() - 1);
}

int AIScriptAPI_shape_removeCurve(lua_State* L)
{
    ObjectShapeAttributes* shape = ShapeAt(L, 1);
    if (shape && (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        shape->RemoveCurveAt(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_shape_getCurveCount(lua_State* L)
{
    const ObjectShapeAttributes* shape = ShapeAt(L, 1);
    return Helper::PushUnsigned(L, shape ? shape->GetCurveCount() : 0);
}

int AIScriptAPI_shape_addCurvePoint(lua_State* L)
{
    Object* object = nullptr;
    if (GFXCurve* curve = ShapeCurveAt(L, false, &object))
    {
        curve->AddPoint(ShapeVectorAt(L, 3));
        // A change of points changes the extent of the curve, so the three rows that add, remove
        // or set a point update the object afterwards. The colour rows don't, as colours leave the
        // geometry alone.
        object->Update(true);
    }
    return 0;
}

int AIScriptAPI_shape_removeCurvePoint(lua_State* L)
{
    Object* object = nullptr;
    if (GFXCurve* curve = ShapeCurveAt(L, true, &object))
    {
        curve->RemovePointAt(Helper::ReadUnsigned(L, 3));
        object->Update(true);
    }
    return 0;
}

int AIScriptAPI_shape_getCurvePointCount(lua_State* L)
{
    const GFXCurve* curve = ShapeCurveAt(L, false);
    return Helper::PushUnsigned(L, curve ? curve->GetPointCount() : 0);
}

int AIScriptAPI_shape_getCurvePoint(lua_State* L)
{
    const GFXCurve* curve = ShapeCurveAt(L, false);
    const uint32_t point = Helper::ReadUnsigned(L, 3);
    // A missing curve or point gives the default vector rather than nils, so three numbers come
    // back in each case. A script that needs to know whether the point exists has to ask
    // getCurvePointCount first.
    return PushShapeVector(L, curve && point < curve->GetPointCount() ? curve->GetPointAt(point) : Vector3());
}

int AIScriptAPI_shape_setCurvePoint(lua_State* L)
{
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurveAt(L, false, &object);
    const uint32_t point = Helper::ReadUnsigned(L, 3);
    // The index is checked before the points are copied, and the object is updated just when the
    // replacement succeeded. An index equal to the count is refused, so this row can't append a
    // point.
    if (curve && point < curve->GetPointCount() && ShapeReplaceCurvePoint(*curve, point, ShapeVectorAt(L, 4)))
        object->Update(true);
    return 0;
}

// Red, green and blue of arguments 3 to 5 (colour components), the alpha kept.
GFXColor ShapeCurveColor(lua_State* L, GFXColor current)
{
    // Each component is widened to 32 unsigned bits before the shift. With a current colour of
    // 0x11223380 and the components 255, 0 and 16, the result is 0xFF001080: the alpha 0x80 is
    // kept.
    return GFXColor(uint32_t(Helper::ReadColorComponent(L, 3)) << 24 | uint32_t(Helper::ReadColorComponent(L, 4)) << 16 |
                    uint32_t(Helper::ReadColorComponent(L, 5)) << 8 | (current.GetRGBA() & 0xFFu));
}

// The alpha of argument 3 (a colour component), red, green and blue kept.
GFXColor ShapeCurveOpacity(lua_State* L, GFXColor current)
{
    // The counterpart of ShapeCurveColor: 0xFF001080 with a component of 64 becomes 0xFF001040.
    // Colour and opacity can therefore be set in either order without undoing each other.
    return GFXColor((current.GetRGBA() & 0xFFFFFF00u) | Helper::ReadColorComponent(L, 3));
}

// Pushes red, green and blue as 0..1 and leaves out the alpha. A script can still get the opacity
// at the ends of a curve from evaluateCurve, with a factor of 0 for the start and 1 for the end.
int PushShapeCurveColor(lua_State* L, const GFXCurve* curve, bool start)
{
    if (!curve)
        return PushShapeZeros(L, 3);
    const uint32_t rgba = (start ? curve->GetStartColor() : curve->GetEndColor()).GetRGBA();
    return PushShapeVector(L, Vector3(ShapeByteToUnit(rgba >> 24), ShapeByteToUnit(rgba >> 16), ShapeByteToUnit(rgba >> 8)));
}

int AIScriptAPI_shape_setCurveStartColor(lua_State* L)
{
    if (GFXCurve* curve = ShapeCurveAt(L, false))
        curve->SetStartColor(ShapeCurveColor(L, curve->GetStartColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveEndColor(lua_State* L)
{
    if (GFXCurve* curve = ShapeCurveAt(L, false))
        curve->SetEndColor(ShapeCurveColor(L, curve->GetEndColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveStartOpacity(lua_State* L)
{
    if (GFXCurve* curve = ShapeCurveAt(L, false))
        curve->SetStartColor(ShapeCurveOpacity(L, curve->GetStartColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveEndOpacity(lua_State* L)
{
    if (GFXCurve* curve = ShapeCurveAt(L, false))
        curve->SetEndColor(ShapeCurveOpacity(L, curve->GetEndColor()));
    return 0;
}

int AIScriptAPI_shape_getCurveStartColor(lua_State* L)
{
    return PushShapeCurveColor(L, ShapeCurveAt(L, false), true);
}

int AIScriptAPI_shape_getCurveEndColor(lua_State* L)
{
    return PushShapeCurveColor(L, ShapeCurveAt(L, false), false);
}

int AIScriptAPI_shape_evaluateCurve(lua_State* L)
{
    const GFXCurve* curve = ShapeCurveAt(L, true);
    if (!curve)
        return PushShapeZeros(L, 7);
    // Clamped to 0..1, so a factor outside the curve gives one of its ends. The same t serves the
    // position and the colour.
    const float t = ShapeFactorAt(L, 3);
    PushShapeVector(L, curve->Evaluate(t));
    const uint32_t start = curve->GetStartColor().GetRGBA();
    const uint32_t end = curve->GetEndColor().GetRGBA();
    // Runs through red, green, blue and alpha at shifts 24, 16, 8 and 0. The counter has to be
    // signed: the loop ends when it reaches -8, which an unsigned one could not do.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const float s = ShapeByteToUnit(start >> shift);
        const float e = ShapeByteToUnit(end >> shift);
        // Blends evenly from start to end. With a start byte of 0, an end byte of 255 and t = 0.25
        // the result is 0.25. The colour follows t itself, not the distance covered along the
        // curve.
        Helper::PushNumber(L, s + (e - s) * t);
    }
    // Three numbers for the position and four for the colour. The zeros pushed for a missing curve
    // have to match this number.
    return 7;
}

// --- Added colours -------------------------------------------------------------------------

int AIScriptAPI_shape_setMeshSubsetAdditionalEmissive(lua_State* L)
{
    // These six rows use the override setters, so an added colour takes the place of an override
    // set earlier for the same property, and a later override replaces the added colour in turn.
    return ShapeAddSubsetColor(L, &GFXMaterial::GetEmissive, &MeshInstance::SetOverriddenEmissive);
}

int AIScriptAPI_shape_setMeshSubsetAdditionalAmbient(lua_State* L)
{
    return ShapeAddSubsetColor(L, &GFXMaterial::GetAmbient, &MeshInstance::SetOverriddenAmbient);
}

int AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse(lua_State* L)
{
    return ShapeAddSubsetColor(L, &GFXMaterial::GetDiffuse, &MeshInstance::SetOverriddenDiffuse);
}

int AIScriptAPI_shape_setMeshAdditionalEmissive(lua_State* L)
{
    return ShapeAddMeshColor(L, &GFXMaterial::GetEmissive, &MeshInstance::SetOverriddenEmissive);
}

int AIScriptAPI_shape_setMeshAdditionalAmbient(lua_State* L)
{
    return ShapeAddMeshColor(L, &GFXMaterial::GetAmbient, &MeshInstance::SetOverriddenAmbient);
}

int AIScriptAPI_shape_setMeshAdditionalDiffuse(lua_State* L)
{
    return ShapeAddMeshColor(L, &GFXMaterial::GetDiffuse, &MeshInstance::SetOverriddenDiffuse);
}
} // namespace

// Defined outside the unnamed namespace, so other source files can link to the object, while the
// row functions above stay private and are reached through the table.
AIScriptAPI_Shape oAIScriptAPI_Shape;

constexpr uint32_t kShapeHidden = ScriptAPIPackage::kFunctionFlagHidden;

// Each table ends with a row of zeros. Rows 19 and 21 keep their documented texts,
// though their third argument is the map's name and the fourth its kind. Row 70 is an
// older name of row 44.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Shape::_aTheFunctions[] = {
    {"setMeshOpacity", AIScriptAPI_shape_setMeshOpacity, "", "hObject, nOpacity", "", 0},
    {"getMeshOpacity", AIScriptAPI_shape_getMeshOpacity, "nOpacity", "hObject", "", 0},
    {"getMeshSubsetCount", AIScriptAPI_shape_getMeshSubsetCount, "nCount", "hObject", "", 0},
    {"setMeshSubsetMaterial", AIScriptAPI_shape_setMeshSubsetMaterial, "", "hObject, nSubsetIndex, sMaterialName", "",
     0},
    {"getMeshSubsetMaterialName", AIScriptAPI_shape_getMeshSubsetMaterialName, "sMaterialName",
     "hObject, nSubsetIndex", "", 0},
    {"setMeshMaterial", AIScriptAPI_shape_setMeshMaterial, "", "hObject, sMaterialName", "", 0},
    {"compareMeshSubsetMaterial", AIScriptAPI_shape_compareMeshSubsetMaterial, "bEqual",
     "hObject, nSubsetIndex, sMaterialName", "", 0},
    {"enableMeshFrustumCulling", AIScriptAPI_shape_enableMeshFrustumCulling, "", "hObject, bEnable", "", kShapeHidden},
    {"overrideMeshSubsetMaterialEmissive", AIScriptAPI_shape_overrideMeshSubsetMaterialEmissive, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialAmbient", AIScriptAPI_shape_overrideMeshSubsetMaterialAmbient, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialDiffuse", AIScriptAPI_shape_overrideMeshSubsetMaterialDiffuse, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialSpecular", AIScriptAPI_shape_overrideMeshSubsetMaterialSpecular, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialOpacity", AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity, "",
     "hObject, nSubsetIndex, nOpacity, nFactor", "", 0},
    {"overrideMeshSubsetMaterialOpacityThreshold", AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold, "",
     "hObject, nSubsetIndex, nOpacity, nFactor", "", 0},
    {"overrideMeshSubsetMaterialEffectIntensity", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity, "",
     "hObject, nSubsetIndex, nIntensity, nFactor", "", 0},
    {"overrideMeshMaterialEmissive", AIScriptAPI_shape_overrideMeshMaterialEmissive, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialAmbient", AIScriptAPI_shape_overrideMeshMaterialAmbient, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialDiffuse", AIScriptAPI_shape_overrideMeshMaterialDiffuse, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialSpecular", AIScriptAPI_shape_overrideMeshMaterialSpecular, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialEffectMap0", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap0, "",
     "hObject, nSubsetIndex, kMapName, sMapType", "", 0},
    {"overrideMeshMaterialEffectMap0", AIScriptAPI_shape_overrideMeshMaterialEffectMap0, "",
     "hObject, sMapName, kMapType", "", 0},
    {"overrideMeshSubsetMaterialEffectMap1", AIScriptAPI_shape_overrideMeshSubsetMaterialEffectMap1, "",
     "hObject, nSubsetIndex, kMapName, sMapType", "", 0},
    {"overrideMeshMaterialEffectMap1", AIScriptAPI_shape_overrideMeshMaterialEffectMap1, "",
     "hObject, sMapName, kMapType", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVOffset",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVScale",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVRotation",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, "",
     "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVOffset",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVScale",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVRotation",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation, "",
     "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle", "", 0},
    {"playMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"pauseMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"stopMeshSubsetMaterialEffectMap0Movie", AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress, "nProgress", "hObject, nSubsetIndex", "",
     0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackProgress",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, "nProgress", "hObject, nSubsetIndex", "",
     0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackCursor",
     AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, "nCursor", "hObject, nSubsetIndex", "", 0},
    {"setMeshSubsetMaterialEffectMap0MovieTransparentColor",
     AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance", "", 0},
    {"getMeshName", AIScriptAPI_shape_getMeshName, "sName", "hObject", "", 0},
    {"getMeshTriangleCount", AIScriptAPI_shape_getMeshTriangleCount, "nCount", "hObject", "", 0},
    {"getMeshVertexCount", AIScriptAPI_shape_getMeshVertexCount, "nCount", "hObject", "", 0},
    {"getSkeletonName", AIScriptAPI_shape_getSkeletonName, "sName", "hObject", "", 0},
    {"getSkeletonJointCount", AIScriptAPI_shape_getSkeletonJointCount, "nCount", "hObject", "", 0},
    {"getSkeletonJointNameAt", AIScriptAPI_shape_getSkeletonJointNameAt, "sName", "hObject, iJointIndex", "", 0},
    {"overrideSkeletonJointTranslation", AIScriptAPI_shape_overrideSkeletonJointTranslation, "",
     "hObject, sJointName, tx, ty, tz, kSpace, nFactor", "", 0},
    {"overrideSkeletonJointRotation", AIScriptAPI_shape_overrideSkeletonJointRotation, "",
     "hObject, sJointName, rx, ry, rz, kSpace, nFactor", "", 0},
    {"setSkeletonJointCustomScale", AIScriptAPI_shape_setSkeletonJointCustomScale, "",
     "hObject, sJointName, sx, sy, sz", "", 0},
    {"getSkeletonJointTranslation", AIScriptAPI_shape_getSkeletonJointTranslation, "x, y, z",
     "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointRotation", AIScriptAPI_shape_getSkeletonJointRotation, "x, y, z", "hObject, sJointName, kSpace",
     "", 0},
    {"getSkeletonJointXAxis", AIScriptAPI_shape_getSkeletonJointXAxis, "x, y, z", "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointYAxis", AIScriptAPI_shape_getSkeletonJointYAxis, "x, y, z", "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointZAxis", AIScriptAPI_shape_getSkeletonJointZAxis, "x, y, z", "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointParentJointName", AIScriptAPI_shape_getSkeletonJointParentJointName, "sParent",
     "hObject, sJointName", "", 0},
    {"addSkeletonCloneModifier", AIScriptAPI_shape_addSkeletonCloneModifier, "", "hObject, hMasterObject",
     "Call this function to link the transformations of the skeleton attached to the object with the ones of the "
     "specified master object.",
     0},
    {"addCurve", AIScriptAPI_shape_addCurve, "bOK", "hObject, kCurveType", "", 0},
    {"removeCurve", AIScriptAPI_shape_removeCurve, "", "hObject, nCurveIndex", "", 0},
    {"getCurveCount", AIScriptAPI_shape_getCurveCount, "nCount", "hObject", "", 0},
    {"addCurvePoint", AIScriptAPI_shape_addCurvePoint, "", "hObject, nCurveIndex, x, y, z", "", 0},
    {"removeCurvePoint", AIScriptAPI_shape_removeCurvePoint, "", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"getCurvePointCount", AIScriptAPI_shape_getCurvePointCount, "nCount", "hObject, nCurveIndex", "", 0},
    {"getCurvePoint", AIScriptAPI_shape_getCurvePoint, "x, y, z", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"setCurvePoint", AIScriptAPI_shape_setCurvePoint, "", "hObject, nCurveIndex, nPointIndex, x, y, z", "", 0},
    {"setCurveStartColor", AIScriptAPI_shape_setCurveStartColor, "", "hObject, nCurveIndex, nRed, nGreen, nBlue", "",
     0},
    {"setCurveEndColor", AIScriptAPI_shape_setCurveEndColor, "", "hObject, nCurveIndex, nRed, nGreen, nBlue", "", 0},
    {"setCurveStartOpacity", AIScriptAPI_shape_setCurveStartOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"setCurveEndOpacity", AIScriptAPI_shape_setCurveEndOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"getCurveStartColor", AIScriptAPI_shape_getCurveStartColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"getCurveEndColor", AIScriptAPI_shape_getCurveEndColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"evaluateCurve", AIScriptAPI_shape_evaluateCurve, "x, y, z, r, g, b, a", "hObject, nCurveIndex, nFactor", "", 0},
    {"setSkeletonJointTranslation", AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD, "",
     "hObject, sJointName, tx, ty, tz", "", kShapeHidden},
    {"setSkeletonJointRotation", AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD, "",
     "hObject, sJointName, rx, ry, rz", "", kShapeHidden},
    {"setSkeletonJointUniformScale", AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD, "",
     "hObject, sJointName, nScale", "", kShapeHidden},
    {"setSkeletonJointScale", AIScriptAPI_shape_setSkeletonJointCustomScale, "", "hObject, sJointName, sx, sy, sz", "",
     kShapeHidden},
    {"setMeshSubsetAdditionalEmissive", AIScriptAPI_shape_setMeshSubsetAdditionalEmissive, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", kShapeHidden},
    {"setMeshSubsetAdditionalAmbient", AIScriptAPI_shape_setMeshSubsetAdditionalAmbient, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", kShapeHidden},
    {"setMeshSubsetAdditionalDiffuse", AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", kShapeHidden},
    {"setMeshAdditionalEmissive", AIScriptAPI_shape_setMeshAdditionalEmissive, "", "hObject, nRed, nGreen, nBlue", "",
     kShapeHidden},
    {"setMeshAdditionalAmbient", AIScriptAPI_shape_setMeshAdditionalAmbient, "", "hObject, nRed, nGreen, nBlue", "",
     kShapeHidden},
    {"setMeshAdditionalDiffuse", AIScriptAPI_shape_setMeshAdditionalDiffuse, "", "hObject, nRed, nGreen, nBlue", "",
     kShapeHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The values come from the enumerators, so script constants follow them when they change, and
// small whole numbers are exact as float. The curve types are what addCurve expects in argument 2,
// the map types what the map override rows take as their last argument.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Shape::_aTheConstants[] = {
    {"kCurveTypePolyLine", kConstantTypeNumber, float(Curve3::kCurveTypePolyLine), nullptr, 0},
    {"kCurveTypeBSpline", kConstantTypeNumber, float(Curve3::kCurveTypeBSpline), nullptr, 0},
    {"kCurveTypeBezier", kConstantTypeNumber, float(Curve3::kCurveTypeBezier), nullptr, 0},
    {"kCurveTypeCatmullRom", kConstantTypeNumber, float(Curve3::kCurveTypeCatmullRom), nullptr, 0},
    {"kMapTypeTexture", kConstantTypeNumber, float(GFXMaterial::kMapTypeTexture), nullptr, 0},
    {"kMapTypeTextureClip", kConstantTypeNumber, float(GFXMaterial::kMapTypeTextureClip), nullptr, 0},
    {"kMapTypeRenderMap", kConstantTypeNumber, float(GFXMaterial::kMapTypeRenderMap), nullptr, 0},
    {"kMapTypePixelMap", kConstantTypeNumber, float(GFXMaterial::kMapTypePixelMap), nullptr, 0},
    {"kMapTypeMovie", kConstantTypeNumber, float(GFXMaterial::kMapTypeMovie), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Shape::GetFunctionsCount() const
{
    // Worked out from the size of the table, less the closing row of zeros, so a new row is
    // counted without further change. With 78 rows in the table the result is 77. Removing the
    // closing row would hide the last function.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Shape::GetConstantsCount() const
{
    // Same rule as for the functions: 10 rows less the closing one give 9 constants.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
