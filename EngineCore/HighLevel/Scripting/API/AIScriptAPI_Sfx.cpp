/*
 * Lets scripts control the particle emitters and polygon trails of an object. Argument 1 is the
 * object handle and argument 2, where needed, the zero-based index of the emitter or trail; lookup
 * helpers turn them into an instance or null, and on null a call does nothing. Positions,
 * rotations and trail anchors are converted into the object's local space before they reach the
 * instance, and scale, rate and life time factors are clamped. The tables at the end bind script
 * names to functions, some of them to the same one.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sfx.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Pi divided by 180, so 90 degrees become about 1.5708 radians.
constexpr float kSfxDegreesToRadians = 0.017453292f;
// The shortest life a factor may give particles.
constexpr float kSfxLifeTimeFactorMin = 0.0001f;

// Unlike a plain handle lookup, this also gives null for an object that lacks the effects type
// bit, so a non-null result can be asked for its effects attribute.
Object* SfxObjectAt(lua_State* L, int index)
{
    Object* object = static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
    return object && (object->GetType() & Object::kTypeSfx) ? object : nullptr;
}

ObjectSfxAttributes* SfxAt(lua_State* L, int index)
{
    const Object* object = SfxObjectAt(L, index);
    return object ? object->GetSfxAttributes() : nullptr;
}

// The emitter of the object at argument 1 whose index is argument 2, or null.
GFXParticleSystemInstance* SfxEmitterAt(lua_State* L)
{
    const ObjectSfxAttributes* sfx = SfxAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    // The attribute is tested before the count and the count before the access, so a bad handle
    // and an index out of range both end as null. With 2 emitters, index 2 is refused.
    return sfx && index < sfx->GetParticleEmitterCount() ? sfx->GetParticleEmitterAt(index) : nullptr;
}

// The same lookup as SfxEmitterAt but against the trail count: emitters and trails are numbered
// separately, each from 0.
GFXPolygonTrailInstance* SfxTrailAt(lua_State* L)
{
    const ObjectSfxAttributes* sfx = SfxAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    return sfx && index < sfx->GetPolygonTrailCount() ? sfx->GetPolygonTrailAt(index) : nullptr;
}

// Arguments 3 to 5 as a point of the space given by argument 6, in the object's local
// space (translation, rotation, scale and shear undone).
Vector3 SfxLocalPointAt(lua_State* L, const Object& object, bool withSpace)
{
    Vector3 point(Helper::ReadFloat(L, 3), Helper::ReadFloat(L, 4), Helper::ReadFloat(L, 5));
    // Argument 6 is not read when withSpace is false; the point then counts as local, which is
    // what the hidden position function needs.
    const uint32_t space = withSpace ? Helper::ReadUnsigned(L, 6) : uint32_t(Transform::kLocalSpace);
    return Helper::PointToLocal(object.GetTransform(), point, space);
}

// Arguments 3 to 5 as angles in degrees of the space given by argument 6, as a
// rotation relative to the object.
Quaternion SfxLocalRotationAt(lua_State* L, const Object& object, bool withSpace)
{
    Quaternion rotation;
    // The angles are negated as well as converted, so an argument of 90 is passed on as about
    // -1.5708. Code that compares or reads back these rotations has to allow for the sign.
    rotation.SetAngles(-Helper::ReadFloat(L, 3) * kSfxDegreesToRadians, -Helper::ReadFloat(L, 4) * kSfxDegreesToRadians,
                       -Helper::ReadFloat(L, 5) * kSfxDegreesToRadians);
    const uint32_t space = withSpace ? Helper::ReadUnsigned(L, 6) : uint32_t(Transform::kLocalSpace);
    // Local space, and any value that is neither global nor parent, needs no conversion: the
    // rotation is already relative to the object.
    if (space != Transform::kGlobalSpace && space != Transform::kParentSpace)
        return rotation;
    const Transform& transform = object.GetTransform();
    const uint32_t flags = transform.GetFlags();
    // A global rotation is first brought into the parent's space. Without a parent, or when the
    // parent's rotation is not inherited, global and parent space agree in rotation and the step
    // is skipped.
    if (space == Transform::kGlobalSpace && (flags & Transform::kHasParent) && (flags & Transform::kInheritRotation))
        transform.GetParent()->GlobalToLocal(rotation);
    // From here the rotation is in parent space whichever space it came from, and the object's own
    // rotation is still to be taken out. The parent step must come first, because the own rotation
    // is itself expressed in parent space.
    if (flags & Transform::kHasRotation)
    {
        const Quaternion own = transform.GetRotation(Transform::kParentSpace);
        // Negating only w gives the conjugate with all its signs flipped, which for a unit
        // quaternion is the same rotation as the inverse. For a quarter turn about z, (0, 0,
        // 0.7071, 0.7071) becomes (0, 0, 0.7071, -0.7071), a quarter turn the other way.
        rotation = rotation * Quaternion(own.x, own.y, own.z, -own.w);
    }
    return rotation;
}

int AIScriptAPI_sfx_getParticleEmitterCount(lua_State* L)
{
    const ObjectSfxAttributes* sfx = SfxAt(L, 1);
    // An object without effects reports 0, so a script's loop over the emitters simply does not
    // run.
    return Helper::PushNumber(L, sfx ? float(sfx->GetParticleEmitterCount()) : 0.0f);
}

// Also serves the hidden name playParticleEmitterAt, so a change here affects both script names.
int AIScriptAPI_sfx_startParticleEmitterAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
        emitter->Play();
    return 0;
}

int AIScriptAPI_sfx_startAllParticleEmitters(lua_State* L)
{
    // A const attribute is enough, because the calls act on the emitter instances it hands out and
    // not on the attribute itself.
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i)
            sfx->GetParticleEmitterAt(i)->Play();
    return 0;
}

int AIScriptAPI_sfx_stopParticleEmitterAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
        emitter->Stop();
    return 0;
}

int AIScriptAPI_sfx_stopAllParticleEmitters(lua_State* L)
{
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i)
            sfx->GetParticleEmitterAt(i)->Stop();
    return 0;
}

int AIScriptAPI_sfx_pauseParticleEmitterAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
        emitter->Pause();
    return 0;
}

int AIScriptAPI_sfx_pauseAllParticleEmitters(lua_State* L)
{
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i)
            sfx->GetParticleEmitterAt(i)->Pause();
    return 0;
}

// Shared by the visible translation function, which reads a space from argument 6, and the hidden
// position function, which takes the point as local.
int SfxSetEmitterTranslation(lua_State* L, bool withSpace)
{
    // The object is looked up again and dereferenced without a test: a non-null emitter proves
    // that argument 1 names an object with effects.
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
        emitter->SetTranslation(SfxLocalPointAt(L, *SfxObjectAt(L, 1), withSpace));
    return 0;
}

// The rotation counterpart of SfxSetEmitterTranslation, with the same use of withSpace and the
// same reason why the object cannot be null.
int SfxSetEmitterRotation(lua_State* L, bool withSpace)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
        emitter->SetRotation(SfxLocalRotationAt(L, *SfxObjectAt(L, 1), withSpace));
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterTranslationAt(lua_State* L)
{
    return SfxSetEmitterTranslation(L, true);
}

int AIScriptAPI_sfx_setParticleEmitterRotationAt(lua_State* L)
{
    return SfxSetEmitterRotation(L, true);
}

int AIScriptAPI_sfx_setParticleEmitterUniformScaleAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
    {
        const float scale = Helper::ReadFloat(L, 3);
        // Negative scales become 0. The comparison is also false for a value that is not a number,
        // so that ends as 0 too.
        emitter->SetSizeScale(scale > 0.0f ? scale : 0.0f);
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterGenerationRateAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
    {
        const float rate = Helper::ReadFloat(L, 3);
        // The rate is held within 0 to 1: 1.5 becomes 1, 0.25 stays and -2 becomes 0. It can
        // therefore lower the emitter's generation but not raise it above its full rate.
        emitter->SetGenerationRateFactor(rate > 0.0f ? (rate < 1.0f ? rate : 1.0f) : 0.0f);
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt(lua_State* L)
{
    if (GFXParticleSystemInstance* emitter = SfxEmitterAt(L))
    {
        const float factor = Helper::ReadFloat(L, 3);
        // There is a lower limit but no upper one: 3 stays 3, while 0 and negative values become
        // 0.0001. The factor handed on is thus always above zero.
        emitter->SetLifeTimeFactor(factor > kSfxLifeTimeFactorMin ? factor : kSfxLifeTimeFactorMin);
    }
    return 0;
}

int AIScriptAPI_sfx_getTrailCount(lua_State* L)
{
    const ObjectSfxAttributes* sfx = SfxAt(L, 1);
    return Helper::PushNumber(L, sfx ? float(sfx->GetPolygonTrailCount()) : 0.0f);
}

// Sets one end of a trail for both anchor functions; first chooses anchor 0, otherwise anchor 1 is
// set.
int SfxSetTrailAnchor(lua_State* L, bool first)
{
    if (GFXPolygonTrailInstance* trail = SfxTrailAt(L))
    {
        const Vector3 point = SfxLocalPointAt(L, *SfxObjectAt(L, 1), true);
        // SetAnchors takes both ends at once, so the one that is not being moved is read back from
        // the trail and passed in again.
        trail->SetAnchors(first ? point : trail->GetAnchor0(), first ? trail->GetAnchor1() : point);
    }
    return 0;
}

int AIScriptAPI_sfx_setTrailAnchor0At(lua_State* L)
{
    return SfxSetTrailAnchor(L, true);
}

int AIScriptAPI_sfx_setTrailAnchor1At(lua_State* L)
{
    return SfxSetTrailAnchor(L, false);
}

int AIScriptAPI_sfx_startTrailAt(lua_State* L)
{
    if (GFXPolygonTrailInstance* trail = SfxTrailAt(L))
        trail->Play();
    return 0;
}

int AIScriptAPI_sfx_pauseTrailAt(lua_State* L)
{
    if (GFXPolygonTrailInstance* trail = SfxTrailAt(L))
        trail->Pause();
    return 0;
}

int AIScriptAPI_sfx_stopTrailAt(lua_State* L)
{
    if (GFXPolygonTrailInstance* trail = SfxTrailAt(L))
        trail->Stop();
    return 0;
}

int AIScriptAPI_sfx_startAllTrails(lua_State* L)
{
    // Null covers both a bad handle and an object without effects; an object with effects but no
    // trails passes the test and the loop does nothing.
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i)
            sfx->GetPolygonTrailAt(i)->Play();
    return 0;
}

int AIScriptAPI_sfx_pauseAllTrails(lua_State* L)
{
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i)
            sfx->GetPolygonTrailAt(i)->Pause();
    return 0;
}

int AIScriptAPI_sfx_stopAllTrails(lua_State* L)
{
    if (const ObjectSfxAttributes* sfx = SfxAt(L, 1))
        for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i)
            sfx->GetPolygonTrailAt(i)->Stop();
    return 0;
}

// The local-space form without a space argument: passing false keeps argument 6 from being read,
// so older calls with five arguments keep working as local ones.
int AIScriptAPI_sfx_setParticleEmitterPositionAt(lua_State* L)
{
    return SfxSetEmitterTranslation(L, false);
}

int AIScriptAPI_sfx_setParticleEmitterOrientationAt(lua_State* L)
{
    return SfxSetEmitterRotation(L, false);
}
} // namespace

AIScriptAPI_Sfx oAIScriptAPI_Sfx;

// Each table ends with a row of zeros. The last three rows are hidden: the local-space
// forms of rows 7 and 8, and an older name of row 1.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Sfx::_aTheFunctions[] = {
    {"getParticleEmitterCount", AIScriptAPI_sfx_getParticleEmitterCount, "nCount", "hObject",
     "The number of particle emitters of the object", 0},
    {"startParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex",
     "Starts a particle emitter", 0},
    {"startAllParticleEmitters", AIScriptAPI_sfx_startAllParticleEmitters, "", "hObject",
     "Starts every particle emitter", 0},
    {"stopParticleEmitterAt", AIScriptAPI_sfx_stopParticleEmitterAt, "", "hObject, nIndex",
     "Stops a particle emitter", 0},
    {"stopAllParticleEmitters", AIScriptAPI_sfx_stopAllParticleEmitters, "", "hObject",
     "Stops every particle emitter", 0},
    {"pauseParticleEmitterAt", AIScriptAPI_sfx_pauseParticleEmitterAt, "", "hObject, nIndex",
     "Pauses a particle emitter", 0},
    {"pauseAllParticleEmitters", AIScriptAPI_sfx_pauseAllParticleEmitters, "", "hObject",
     "Pauses every particle emitter", 0},
    {"setParticleEmitterTranslationAt", AIScriptAPI_sfx_setParticleEmitterTranslationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "Places a particle emitter relative to the object", 0},
    {"setParticleEmitterRotationAt", AIScriptAPI_sfx_setParticleEmitterRotationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "Turns a particle emitter relative to the object", 0},
    {"setParticleEmitterUniformScaleAt", AIScriptAPI_sfx_setParticleEmitterUniformScaleAt, "",
     "hObject, nIndex, nScale", "Scales a particle emitter", 0},
    {"setParticleEmitterGenerationRateAt", AIScriptAPI_sfx_setParticleEmitterGenerationRateAt, "",
     "hObject, nIndex, nRate", "Sets the share of its particles a particle emitter gives birth to", 0},
    {"setParticleEmitterLifeTimeFactorAt", AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt, "",
     "hObject, nIndex, nFactor", "Sets the factor of the life time of a particle emitter's particles", 0},
    {"getTrailCount", AIScriptAPI_sfx_getTrailCount, "nCount", "hObject", "The number of trails of the object", 0},
    {"setTrailAnchor0At", AIScriptAPI_sfx_setTrailAnchor0At, "", "hObject, nIndex, x, y, z, kSpace",
     "Places the first anchor of a trail", 0},
    {"setTrailAnchor1At", AIScriptAPI_sfx_setTrailAnchor1At, "", "hObject, nIndex, x, y, z, kSpace",
     "Places the second anchor of a trail", 0},
    {"startTrailAt", AIScriptAPI_sfx_startTrailAt, "", "hObject, nIndex", "Starts a trail", 0},
    {"pauseTrailAt", AIScriptAPI_sfx_pauseTrailAt, "", "hObject, nIndex", "Pauses a trail", 0},
    {"stopTrailAt", AIScriptAPI_sfx_stopTrailAt, "", "hObject, nIndex", "Stops a trail", 0},
    {"startAllTrails", AIScriptAPI_sfx_startAllTrails, "", "hObject", "Starts every trail", 0},
    {"pauseAllTrails", AIScriptAPI_sfx_pauseAllTrails, "", "hObject", "Pauses every trail", 0},
    {"stopAllTrails", AIScriptAPI_sfx_stopAllTrails, "", "hObject", "Stops every trail", 0},
    {"setParticleEmitterPositionAt", AIScriptAPI_sfx_setParticleEmitterPositionAt, "", "hObject, nIndex, x, y, z",
     "", kFunctionFlagHidden},
    {"setParticleEmitterOrientationAt", AIScriptAPI_sfx_setParticleEmitterOrientationAt, "",
     "hObject, nIndex, x, y, z", "", kFunctionFlagHidden},
    {"playParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// This package offers no constants. The closing row is the table's sole entry and also keeps the
// array from being empty, which standard C++ does not allow.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Sfx::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The hidden rows are counted too; only the closing row is left out, so 25 rows give 24 functions.
uint32_t AIScriptAPI_Sfx::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// One row minus the closing one gives 0, so a loop bounded by this count never reads the null
// name.
uint32_t AIScriptAPI_Sfx::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
