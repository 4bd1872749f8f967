/*
 * Lets scripts read and change engine objects: hierarchy, visibility, events, transform, bounding
 * volumes and AI models. The functions turn handle arguments into objects through ObjectAt;
 * without an object, setters do nothing and getters push a fallback value or nil. Small readers
 * turn the remaining arguments into vectors, spaces, factors and quaternions, so that the engine
 * gets radians and valid enum values, and angles go back out in degrees. As Lua asks of its C
 * functions, the return value is the number of results pushed. The tables at the end bind the
 * functions to their script names and must agree with the argument positions used in the code.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

extern "C" {
#include <lua.h>
}

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Degrees at the script boundary, radians in the engine (single precision factors).
constexpr float kObjectDegreesToRadians = 0.017453292f;
constexpr float kObjectRadiansToDegrees = 57.29578f;
// Below this squared length a direction has no orientation.
constexpr float kObjectDirectionSquaredLengthMin = 1e-10f;
// Below this distance from 1 of the quaternions' dot product, blending is linear.
constexpr float kObjectSlerpLinearThreshold = 1e-6f;

// The kind asked for here is what makes the cast valid. The result can be null, so callers test it
// before they follow the pointer.
Object* ObjectAt(lua_State* L, int index)
{
    return static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
}

// A vector takes three arguments in a row. With the object at 1 and a vector at 2 to 4, the space
// comes at 5 and a factor at 6; a second vector moves both on by three.
Vector3 VectorAt(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// Any space value other than global and parent acts as local space.
Transform::Space SpaceAt(lua_State* L, int index)
{
    // The number is unsigned, so one upper bound is enough: 0 is global, 1 parent and 2 local, and
    // 7 becomes local. ConvertBetweenSpaces relies on getting nothing above 2.
    uint32_t space = Helper::ReadUnsigned(L, index);
    return space <= Transform::kLocalSpace ? static_cast<Transform::Space>(space) : Transform::kLocalSpace;
}

// A blend factor: 0 and below (and what is not a number) 0, 1 and above 1.
float FactorAt(lua_State* L, int index)
{
    float factor = Helper::ReadFloat(L, index);
    // Written as a negated comparison because each ordered comparison with NaN is false. With
    // factor <= 0 as the test, NaN would pass on to the return below and come out as 1, a full
    // blend instead of none.
    if (!(factor > 0.0f))
        return 0.0f;
    return factor < 1.0f ? factor : 1.0f;
}

// Three angles in degrees, turned by SetAngles of the negated radians.
Quaternion AnglesAt(lua_State* L, int first)
{
    const Vector3 angles = VectorAt(L, first);
    Quaternion rotation;
    // An angle of 90 goes in as about -1.5708. PushDegrees negates again on the way out, so a
    // script reads back the sign it wrote; the two must be changed together.
    rotation.SetAngles(-angles.x * kObjectDegreesToRadians, -angles.y * kObjectDegreesToRadians, -angles.z * kObjectDegreesToRadians);
    return rotation;
}

// Yaw, pitch and roll in degrees, not negated.
Quaternion YawPitchRollAt(lua_State* L, int first)
{
    const Vector3 angles = VectorAt(L, first);
    Quaternion rotation;
    // The first script argument is the yaw, the second the pitch and the third the roll, although
    // they travel as x, y and z of a vector.
    rotation.SetYawPitchRoll(angles.x * kObjectDegreesToRadians, angles.y * kObjectDegreesToRadians,
                             angles.z * kObjectDegreesToRadians);
    return rotation;
}

int PushXYZ(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    Helper::PushNumber(L, v.z);
    // Lua takes this many values from the top of its stack as results, so the number must match
    // the pushes above; x was pushed first and is the first result.
    return 3;
}

int PushXYZSame(lua_State* L, float value)
{
    return PushXYZ(L, Vector3(value, value, value));
}

// The angles that SetAngles of their negation gives back.
int PushDegrees(lua_State* L, const Quaternion& rotation)
{
    Vector3 angles;
    // Different angle triples can describe the same rotation, so the angles read here need not be
    // the ones a script set, even when the orientation is the same.
    rotation.GetAngles(angles);
    return PushXYZ(L, Vector3(-angles.x * kObjectRadiansToDegrees, -angles.y * kObjectRadiansToDegrees,
                                 -angles.z * kObjectRadiansToDegrees));
}

// The global translation: through the parents when the position follows them.
Vector3 GlobalTranslationOf(const Transform& transform)
{
    // Without a parent, or when the position does not follow the parent, the stored translation is
    // already the global one and there is no chain to go through.
    if (transform.GetParent() && (transform.GetFlags() & Transform::kInheritTranslation))
        return transform.ComputeGlobalTranslation();
    return transform.GetTranslation();
}

// A transform sits at the origin of its own local space, hence the zero vector in the default
// case. matchTranslation with kLocalSpace therefore passes on a zero vector, whatever the other
// object's position is.
Vector3 TranslationIn(const Transform& transform, Transform::Space space)
{
    switch (space)
    {
    case Transform::kGlobalSpace: return GlobalTranslationOf(transform);
    case Transform::kParentSpace: return transform.GetTranslation();
    default: return Vector3();
    }
}

// Spherical interpolation from one rotation to another, the shorter way round; not
// renormalised (the transform renormalises when it updates).
Quaternion SlerpRotations(const Quaternion& from, Quaternion to, float factor)
{
    // For unit quaternions this is the cosine of half the angle between the two rotations: 90
    // degrees apart gives cos 45, about 0.707.
    float cosine = from.Dot(to);
    // A quaternion and its negation are the same rotation, so the target may be flipped freely.
    // Two rotations about one axis at 0 and 270 degrees give about -0.707, which would lead the
    // long way round; after the flip the product is 0.707 and the blend covers only the 90 degrees
    // on the other side.
    if (cosine < 0.0f)
    {
        to = Quaternion(-to.x, -to.y, -to.z, -to.w);
        cosine = -cosine;
    }
    float weightFrom = 1.0f - factor;
    float weightTo = factor;
    // For nearly equal rotations the sine below goes to 0 and the division would fail, so the
    // linear weights set above stay. The test also keeps a product that rounding has pushed just
    // above 1 away from acos, which would return NaN for it.
    if (1.0f - cosine > kObjectSlerpLinearThreshold)
    {
        const float angle = std::acos(cosine);
        const float sine = std::sin(angle);
        // With rotations 90 degrees apart and a factor of 0.5, angle is 45 degrees and both
        // weights are sin 22.5 / sin 45, about 0.541. Their sum exceeds 1 on purpose: it keeps the
        // blended quaternion at unit length, where two weights of 0.5 would shorten it.
        weightFrom = std::sin((1.0f - factor) * angle) / sine;
        weightTo = std::sin(factor * angle) / sine;
    }
    return Quaternion(weightFrom * from.x + weightTo * to.x, weightFrom * from.y + weightTo * to.y,
                      weightFrom * from.z + weightTo * to.z, weightFrom * from.w + weightTo * to.w);
}

// Brings the transform, the group members and the bounding volumes up to date before
// they are read.
void RefreshBoundingVolumes(Object* object)
{
    const Transform& transform = object->GetTransform();
    // The object's own dirty flag and the state of its parent are tested first, as they are cheap.
    // The group members are walked only while nothing stale has been found, and the loop stops at
    // the first stale one.
    bool stale = (transform.GetFlags() & Transform::kDirty) ||
                 (transform.GetParent() && !transform.GetParent()->IsUpToDate());
    if (const ObjectGroupAttributes* group = object->GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount() && !stale; ++i)
            stale = !group->GetSubObjectAt(i)->IsUpToDate(true);
    // A stale transform needs the full update. When only the volumes are marked out of date,
    // recomputing the box is enough, and when neither holds nothing is done, so repeated queries
    // in one frame stay cheap.
    if (stale)
        object->Update(true);
    else if (object->GetStatus() & Object::kStatusBoundingVolumesOutOfDate)
        object->UpdateBoundingBox();
}

// ---------------------------------------------------------------------------------
// Identity and kind

int AIScriptAPI_Object_getHashCode(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    // 0 is the answer for a missing object.
    return Helper::PushUnsigned(L, object ? object->GetID() : 0);
}

int AIScriptAPI_Object_isEqualTo(lua_State* L)
{
    // Compares the objects behind the handles and not the handles themselves, so two different
    // handles on one object are equal. Two arguments that both give no object compare equal as
    // well.
    return Helper::PushBoolean(L, ObjectAt(L, 1) == ObjectAt(L, 2));
}

int AIScriptAPI_Object_isKindOf(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    if (!object)
        return Helper::PushBoolean(L, false);
    const uint32_t kind = Helper::ReadUnsigned(L, 2);
    // A dummy is an object without any type bit, so a mask test could not find it and it is
    // compared with 0 instead.
    if (kind == Object::kTypeDummy)
        return Helper::PushBoolean(L, object->GetType() == 0);
    // The type is a set of bits, since one object can carry several attributes: one with both
    // group and shape attributes is a kind of each. If a script adds kinds together, a single
    // shared bit is enough for true.
    return Helper::PushBoolean(L, kind == Object::kTypeAny || (object->GetType() & kind) != 0);
}

int AIScriptAPI_Object_hasController(lua_State* L)
{
    // Indexed by the kControllerType constants; 0 asks for any of them.
    static constexpr uint32_t kControllerFlags[] = {
        Object::kControllerFlags,        Object::kFlagHasAIController,  Object::kFlagHasAnimController,
        Object::kFlagHasDYNController,   Object::kFlagHasNAVController, Object::kFlagHasSoundController,
    };
    const Object* object = ObjectAt(L, 1);
    const uint32_t kind = Helper::ReadUnsigned(L, 2);
    // The bound follows the table: kinds 0 to 5 are valid and 6 answers false. A new controller
    // kind needs a row there and, in the constants table at the end, a constant whose value is the
    // index of that row.
    if (!object || kind >= sizeof(kControllerFlags) / sizeof(kControllerFlags[0]))
        return Helper::PushBoolean(L, false);
    return Helper::PushBoolean(L, (object->GetFlags() & kControllerFlags[kind]) != 0);
}

// ---------------------------------------------------------------------------------
// Hierarchy, scene and model

int AIScriptAPI_Object_getScene(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    AIStack* stack = Helper::GetCurrentAIStack();
    // The handle is made in the current AI stack, so without one there is nothing to return but
    // nil.
    if (!object || !stack)
        return Helper::PushNil(L);
    // An object outside any scene still gets a handle, whose pointer is null.
    const uint32_t id = stack->CreateTemporaryHandle(AIStack::kHandleKindScene, object->GetScene());
    if (id == AIStack::kInvalidHandle)
        return Helper::PushNil(L);
    // The light userdata carries the handle's number in place of an address, so it must not be
    // used as a pointer to the scene.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return 1;
}

int AIScriptAPI_Object_getParent(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    // The flag decides whether there is a parent; GetParent is asked only when it is set.
    if (!object || !(object->GetFlags() & Object::kFlagHasParent))
        return Helper::PushNil(L);
    return Helper::PushHandle(L, AIStack::kHandleKindObject, object->GetParent());
}

// Detaches the object from its old parent first and then attaches it to the new one, so a parent
// argument that gives no object just detaches. Children hang on the parent's group attributes,
// which are created and destroyed here as needed. The third argument, passed on to each of these
// steps, asks to keep the global transform.
int AIScriptAPI_Object_setParent(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    Object* parent = ObjectAt(L, 2);
    const bool keepGlobal = Helper::ReadBoolean(L, 3);
    if (!object)
        return 0;
    // Losing its parent link drops a reference of the object's own.
    object->AddRef();
    if (Object* oldParent = object->GetParent())
    {
        // This reference keeps the old parent alive for the count test and DestroyAttributes
        // below, whatever references the removal drops. It is given back only after the last use
        // of the parent.
        oldParent->AddRef();
        if (ObjectGroupAttributes* group = oldParent->GetGroupAttributes())
        {
            group->RemoveSubObject(object, keepGlobal);
            // A parent whose last child has left gives up its group attributes. Setting the same
            // parent again on an only child therefore destroys the group here and creates a new
            // one below, so pointers to the group must not be kept across this call.
            if (group->GetSubObjectCount() == 0)
                oldParent->DestroyAttributes(Object::kTypeGroup);
        }
        else
            object->SetParent(nullptr, keepGlobal);
        oldParent->Release();
    }
    // The object is refused as its own parent. Group attributes are created only when the parent
    // has none, thanks to the order of the two tests, and if that creation fails the object stays
    // detached, since the old link is already gone.
    if (parent && parent != object && (parent->GetGroupAttributes() || parent->CreateAttributes(Object::kTypeGroup)))
        parent->GetGroupAttributes()->AddSubObject(object, keepGlobal);
    // Balances the AddRef made before the detaching. It may be the last reference, so the object
    // must not be used after this line.
    object->Release();
    return 0;
}

int AIScriptAPI_Object_getModelName(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    // Both a missing object and an object without a model end up as the empty name.
    const ObjectModel* model = object ? object->GetModel() : nullptr;
    return Helper::PushString(L, model ? model->GetName().GetBuffer() : "");
}

// ---------------------------------------------------------------------------------
// Distance clipping, visibility, activity

int AIScriptAPI_Object_enableDistanceClipping(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
    {
        const uint32_t flags = object->GetFlags();
        // SetFlags takes the whole word, so the other flags are read first and written back
        // unchanged. Passing only the one bit would clear the rest.
        object->SetFlags(Helper::ReadBoolean(L, 2) ? (flags | Object::kFlagDistanceClipping)
                                                   : (flags & ~uint32_t(Object::kFlagDistanceClipping)));
    }
    return 0;
}

int AIScriptAPI_Object_setDistanceClippingThresholds(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->SetClippingDistances(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Object_setDistanceClippingFadeTime(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->SetClippingFadeTime(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Object_isActive(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    return Helper::PushBoolean(L, object && object->IsActive());
}

int AIScriptAPI_Object_setVisible(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
    {
        // The same change of a single bit as in enableDistanceClipping. It touches this object's
        // own flag only, while isVisible, by its description in the table, takes the parents into
        // account too, so a script may show an object and still read false.
        const uint32_t flags = object->GetFlags();
        object->SetFlags(Helper::ReadBoolean(L, 2) ? (flags | Object::kFlagVisible)
                                                   : (flags & ~uint32_t(Object::kFlagVisible)));
    }
    return 0;
}

int AIScriptAPI_Object_isVisible(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    return Helper::PushBoolean(L, object && object->IsVisible());
}

// ---------------------------------------------------------------------------------
// Events

// An object event to the named model on the object, at once or after a delay.
int SendObjectEvent(lua_State* L, bool delayed)
{
    Object* object = ObjectAt(L, 1);
    // The delay of the delayed form takes argument 2 and moves everything after it: model name at
    // 3 and event name at 4, against 2 and 3 in the immediate form. The arguments of the event
    // follow its name.
    const int modelIndex = delayed ? 3 : 2;
    const char* model = Helper::ReadStringOrNull(L, modelIndex);
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    // Without an object, a model name or a running game with a message manager, the event is
    // dropped and the script gets no error.
    if (!object || !model || !messages)
        return 0;
    // Neither message call below takes the event name or its arguments, so they have to be
    // gathered beforehand. If this fails, nothing is sent.
    if (!Helper::PushEventArguments(L, modelIndex + 1, delayed ? "" : "object.sendEvent ( ) : ", true, false))
        return 0;
    // Only this branch reads argument 2 as a number; in the immediate form the model name is
    // there.
    if (delayed)
        messages->PostAIMessage(object, model, MessageManager::kAIMessageTypeObjectEvent, Helper::ReadFloat(L, 2));
    else
        messages->SendAIMessage(object, model, MessageManager::kAIMessageTypeObjectEvent);
    return 0;
}

int AIScriptAPI_Object_sendEvent(lua_State* L)
{
    return SendObjectEvent(L, false);
}

int AIScriptAPI_Object_postEvent(lua_State* L)
{
    return SendObjectEvent(L, true);
}

// ---------------------------------------------------------------------------------
// Reading the transform

int AIScriptAPI_Object_getTranslation(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    return PushXYZ(L, object ? TranslationIn(object->GetTransform(), SpaceAt(L, 2)) : Vector3());
}

int AIScriptAPI_Object_getRotation(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    if (!object)
        return PushXYZ(L, Vector3());
    return PushDegrees(L, object->GetTransform().GetRotation(SpaceAt(L, 2)));
}

int AIScriptAPI_Object_getScale(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    // A missing object reads as scale 1, the factor that changes nothing, where positions and axes
    // fall back to 0.
    return object ? PushXYZ(L, object->GetTransform().GetScale()) : PushXYZSame(L, 1.0f);
}

int AIScriptAPI_Object_getDirection(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    if (!object)
        return PushXYZ(L, Vector3());
    // An object faces along its negative Z axis, so the axis is brought to length 1 and turned
    // round: (0, 0, 2) has the squared length 4, is multiplied by 0.5 and comes out as (0, 0, -1).
    const Vector3 axis = object->GetTransform().GetZAxis(SpaceAt(L, 2));
    const float squaredLength = axis.GetSquaredLength();
    // The limit is on the squared length, so axes shorter than about 0.00001 give (0, 0, 0)
    // instead of a division by nearly zero. The negated form catches NaN as well.
    if (!(squaredLength > kObjectDirectionSquaredLengthMin))
        return PushXYZ(L, Vector3());
    // Subtracted from zero, so that a zero component reads 0 rather than -0.
    return PushXYZ(L, Vector3() - axis * (1.0f / std::sqrt(squaredLength)));
}

int AIScriptAPI_Object_getXAxis(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    // The axis goes out just as the transform gives it; the scaling to length 1 is done only in
    // getDirection. The same holds for the Y and Z axes below.
    return PushXYZ(L, object ? object->GetTransform().GetXAxis(SpaceAt(L, 2)) : Vector3());
}

int AIScriptAPI_Object_getYAxis(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    return PushXYZ(L, object ? object->GetTransform().GetYAxis(SpaceAt(L, 2)) : Vector3());
}

int AIScriptAPI_Object_getZAxis(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    return PushXYZ(L, object ? object->GetTransform().GetZAxis(SpaceAt(L, 2)) : Vector3());
}

// ---------------------------------------------------------------------------------
// Translation

int AIScriptAPI_Object_resetTranslation(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetTranslation(Vector3(), SpaceAt(L, 2));
    return 0;
}

int AIScriptAPI_Object_matchTranslation(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    const Object* other = ObjectAt(L, 2);
    if (!object || !other)
        return 0;
    // The one space serves both for reading and for writing. With kParentSpace the numbers
    // relative to the other object's parent are copied as they are, so two objects under different
    // parents can end up in different places of the world.
    const Transform::Space space = SpaceAt(L, 3);
    object->GetTransform().SetTranslation(TranslationIn(other->GetTransform(), space), space);
    return 0;
}

int AIScriptAPI_Object_setTranslation(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetTranslation(VectorAt(L, 2), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_translate(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().Translate(VectorAt(L, 2), SpaceAt(L, 5));
    return 0;
}

// Sets the point the factor's way from start to end, in the space.
void SetBlendedTranslation(Transform& transform, const Vector3& start, const Vector3& end, float factor,
                           Transform::Space space)
{
    // Factor 0 gives the start and 1 the end: from (0, 0, 0) to (10, 0, 0) a factor of 0.25 sets
    // (2.5, 0, 0). Callers pass the factor through FactorAt, so the point does not leave the
    // segment.
    transform.SetTranslation(start + (end - start) * factor, space);
}

int AIScriptAPI_Object_translateTo(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
    {
        Transform& transform = object->GetTransform();
        // Scripts give the space before the factor and the helper takes them the other way round,
        // hence argument 6 ahead of 5.
        SetBlendedTranslation(transform, GlobalTranslationOf(transform), VectorAt(L, 2), FactorAt(L, 6),
                              SpaceAt(L, 5));
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// Rotation

int AIScriptAPI_Object_resetRotation(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetRotation(Quaternion(), SpaceAt(L, 2));
    return 0;
}

int AIScriptAPI_Object_matchRotation(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    const Object* other = ObjectAt(L, 2);
    if (!object || !other)
        return 0;
    const Transform::Space space = SpaceAt(L, 3);
    // As in matchTranslation, reading and writing use one space. With kParentSpace it is the
    // rotation relative to the parent that is copied, not the orientation in the world.
    object->GetTransform().SetRotation(other->GetTransform().GetRotation(space), space);
    return 0;
}

int AIScriptAPI_Object_setRotation(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetRotation(AnglesAt(L, 2), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_setRotationYPR(lua_State* L)
{
    // Differs from setRotation only in the reader: the angles keep their sign here, and the first
    // one is the yaw. The same three numbers therefore do not mean the same orientation in the two
    // functions.
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetRotation(YawPitchRollAt(L, 2), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_rotate(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().Rotate(AnglesAt(L, 2), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_rotateYPR(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().Rotate(YawPitchRollAt(L, 2), SpaceAt(L, 5));
    return 0;
}

// Turns the object the factor's way from its global rotation to the target.
void RotateTowards(Object* object, const Quaternion& target, float factor, Transform::Space space)
{
    Transform& transform = object->GetTransform();
    // The start is read again on each call. With kGlobalSpace and a factor of 0.1, an object 100
    // degrees from the target has 90 left after the first call and 81 after the second, so
    // repeated calls slow down as they approach.
    transform.SetRotation(SlerpRotations(transform.GetRotation(Transform::kGlobalSpace), target, factor), space);
}

int AIScriptAPI_Object_rotateTo(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        RotateTowards(object, AnglesAt(L, 2), FactorAt(L, 6), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_rotateToYPR(lua_State* L)
{
    // The same path as rotateTo, with the angles read as yaw, pitch and roll and not negated.
    if (Object* object = ObjectAt(L, 1))
        RotateTowards(object, YawPitchRollAt(L, 2), FactorAt(L, 6), SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_rotateAround(lua_State* L)
{
    // Two vectors in a row: the pivot is at 2 to 4 and the angles at 5 to 7, which puts the space
    // at 8. The angles are negated by AnglesAt, as for setRotation.
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().RotateAround(VectorAt(L, 2), AnglesAt(L, 5), SpaceAt(L, 8));
    return 0;
}

// The factor of this older row was never read.
int AIScriptAPI_Object_rotateAroundTo(lua_State* L)
{
    // The arguments are still in place on the Lua stack, so the call reads them at the same
    // positions; the factor at 9 is simply left there.
    return AIScriptAPI_Object_rotateAround(L);
}

int AIScriptAPI_Object_lookAt(lua_State* L)
{
    // The up vector is fixed to the positive Y axis; lookAtWithUp lets the script choose it. The
    // factor is passed on as it was read, without the limits of FactorAt.
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().Target(VectorAt(L, 2), Vector3(0.0f, 1.0f, 0.0f), Helper::ReadFloat(L, 6),
                                      SpaceAt(L, 5));
    return 0;
}

int AIScriptAPI_Object_lookAtWithUp(lua_State* L)
{
    // The up vector at 5 to 7 pushes the space to 8 and the factor to 9, three places further than
    // in lookAt.
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().Target(VectorAt(L, 2), VectorAt(L, 5), Helper::ReadFloat(L, 9),
                                      SpaceAt(L, 8));
    return 0;
}

// ---------------------------------------------------------------------------------
// Scale

int AIScriptAPI_Object_setUniformScale(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
    {
        const float scale = Helper::ReadFloat(L, 2);
        object->GetTransform().SetScale(Vector3(scale, scale, scale));
    }
    return 0;
}

int AIScriptAPI_Object_setScale(lua_State* L)
{
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetScale(VectorAt(L, 2));
    return 0;
}

// ---------------------------------------------------------------------------------
// Distances and bounding volumes

int AIScriptAPI_Object_getDistanceToObject(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    const Object* other = ObjectAt(L, 2);
    // The answer is nil and not 0, because 0 is a real distance between two objects at the same
    // place.
    if (!object || !other)
        return Helper::PushNil(L);
    // Both positions are global, so the distance also holds for objects under different parents.
    // From (1, 0, 0) to (4, 4, 0) the offset is (3, 4, 0) and the distance 5.
    const Vector3 offset = GlobalTranslationOf(other->GetTransform()) - GlobalTranslationOf(object->GetTransform());
    return Helper::PushNumber(L, offset.GetLength());
}

int AIScriptAPI_Object_getBoundingSphereRadius(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    if (!object)
        return Helper::PushNumber(L, 0.0f);
    // Has to come before the read, since the stored volumes may date from before the last move.
    // The refresh can update the object, which is why the pointer is not const here.
    RefreshBoundingVolumes(object);
    return Helper::PushNumber(L, object->GetBoundingSphere().radius * 0.5f);
}

int AIScriptAPI_Object_getBoundingSphereCenter(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    // FLT_MAX on each axis is far outside normal positions, so a script can recognise the missing
    // object, which (0, 0, 0) would not allow.
    if (!object)
        return PushXYZSame(L, FLT_MAX);
    RefreshBoundingVolumes(object);
    return PushXYZ(L, object->GetBoundingSphere().center);
}

int AIScriptAPI_Object_getBoundingBoxMin(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    if (!object)
        return PushXYZSame(L, FLT_MAX);
    RefreshBoundingVolumes(object);
    return PushXYZ(L, object->GetBoundingBox().min);
}

int AIScriptAPI_Object_getBoundingBoxMax(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    if (!object)
        return PushXYZSame(L, FLT_MIN);
    RefreshBoundingVolumes(object);
    return PushXYZ(L, object->GetBoundingBox().max);
}

// ---------------------------------------------------------------------------------
// AI models and variables

// The instance of the object whose model has that Lua name, or null.
AIInstance* FindInstanceByLuaName(const Object* object, const char* name)
{
    const AIController* controller = object ? object->GetAIController() : nullptr;
    if (!controller || !name)
        return nullptr;
    // The first match wins. An instance without a model is passed over, so a caller that gets an
    // instance from here can use its model without another test.
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        // This compares the Lua name. removeAIModel and getAIModelNameAt work with the full
        // resource name, so the two kinds of name must not be mixed up when these functions are
        // changed.
        if (instance->GetModel() && instance->GetModel()->GetLuaName() == name)
            return instance;
    }
    return nullptr;
}

int AIScriptAPI_Object_addAIModel(lua_State* L)
{
    Object* object = ObjectAt(L, 1);
    const char* name = Helper::ReadStringOrNull(L, 2);
    if (!object || !name)
        return Helper::PushBoolean(L, false);
    // The controller is made on first need, and before the model is fetched. A model name that
    // cannot be found therefore returns false but leaves a newly made controller on the object.
    if (!(object->GetFlags() & Object::kFlagHasAIController) && !object->CreateAIController())
        return Helper::PushBoolean(L, false);
    Helper::FetchedResource model(Resource::kTypeAIModel, name);
    // The controller is asked for again here, as it may have been created just above. The fetched
    // resource lives in a local object, so it lasts until the function returns, past the adding of
    // the instance.
    if (!model.Get() || !object->GetAIController())
        return Helper::PushBoolean(L, false);
    // A model the controller has already is not added twice; true all the same.
    object->GetAIController()->AddAIInstance(static_cast<AIModel*>(model.Get()));
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_Object_removeAIModel(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    AIController* controller = object ? object->GetAIController() : nullptr;
    size_t length = 0;
    // lua_isstring also accepts numbers, which lua_tolstring turns into strings. The length comes
    // from Lua, so a name with a zero byte in it is compared in full.
    const char* name = lua_isstring(L, 2) ? lua_tolstring(L, 2, &length) : nullptr;
    if (!controller || !name)
        return 0;
    // The full resource name, folders included, as getAIModelNameAt gives it.
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        // The lengths are compared first, so memcmp reads the same number of bytes from both
        // buffers and runs past the end of neither. It also means that a name which is only the
        // beginning of another does not match.
        if (!model || model->GetName().GetLength() != length ||
            std::memcmp(model->GetName().GetBuffer(), name, length) != 0)
            continue;
        // Removal changes the list that the loop walks through, so the loop has to end here. At
        // most one instance is removed by a call.
        controller->RemoveAIInstanceAt(i);
        break;
    }
    return 0;
}

int AIScriptAPI_Object_getAIModelCount(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    const AIController* controller = object ? object->GetAIController() : nullptr;
    return Helper::PushUnsigned(L, controller ? controller->GetAIInstanceCount() : 0);
}

int AIScriptAPI_Object_getAIModelNameAt(lua_State* L)
{
    const Object* object = ObjectAt(L, 1);
    const AIController* controller = object ? object->GetAIController() : nullptr;
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    // Indices start at 0: an object with two AI models has names at 0 and 1, and 2 gives the empty
    // string. A missing controller is ruled out before its count is read.
    if (!controller || index >= controller->GetAIInstanceCount())
        return Helper::PushString(L, "");
    const AIModel* model = controller->GetAIInstanceAt(index)->GetModel();
    return Helper::PushString(L, model ? model->GetName().GetBuffer() : "");
}

int AIScriptAPI_Object_hasAIModel(lua_State* L)
{
    // Expects the Lua name, so a name from getAIModelNameAt is found only when the model's full
    // name and Lua name are the same.
    return Helper::PushBoolean(L, FindInstanceByLuaName(ObjectAt(L, 1), Helper::ReadStringOrNull(L, 2)) != nullptr);
}

int AIScriptAPI_Object_getAIVariable(lua_State* L)
{
    AIInstance* instance = FindInstanceByLuaName(ObjectAt(L, 1), Helper::ReadStringOrNull(L, 2));
    const char* name = Helper::ReadStringOrNull(L, 3);
    uint32_t index = 0;
    // The model knows the names and the instance holds the values: the name becomes an index in
    // the model, and that index picks the variable of this one instance. GetModel needs no test,
    // because FindInstanceByLuaName returns only instances that have a model.
    if (!instance || !name || !instance->GetModel()->GetVariableIndex(String(name), index))
        return Helper::PushNil(L);
    const AIVariable* variable = instance->GetVariableAt(index);
    if (!variable)
        return Helper::PushNil(L);
    // Tables, hash tables and XML documents go out as handles on the variable's own
    // storage: changes made through them change the variable.
    switch (variable->GetType())
    {
    case AIVariable::kTypeNumber: return Helper::PushNumber(L, variable->GetNumberValue());
    case AIVariable::kTypeString:
        // Pushed with its length, so a zero byte inside the string does not cut it short. Lua
        // makes its own copy, and later changes to the variable do not reach the script's string.
        lua_pushlstring(L, variable->GetStringValue().GetBuffer(), variable->GetStringValue().GetLength());
        return 1;
    case AIVariable::kTypeBoolean: return Helper::PushBoolean(L, variable->GetBooleanValue());
    case AIVariable::kTypeTable: return Helper::PushHandle(L, AIStack::kHandleKindTable, variable->GetTableValue());
    case AIVariable::kTypeObject:
        return Helper::PushHandle(L, AIStack::kHandleKindObject, variable->GetObjectValue());
    case AIVariable::kTypeHashtable:
        return Helper::PushHandle(L, AIStack::kHandleKindHashTable, variable->GetHashTableValue());
    case AIVariable::kTypeXML: return Helper::PushHandle(L, AIStack::kHandleKindXML, variable->GetXMLValue());
    default: return Helper::PushNil(L);
    }
}

// ---------------------------------------------------------------------------------
// Conversions between spaces

// The value converted from one space to another with the parts that the flags keep.
Vector3 ConvertBetweenSpaces(const Transform& transform, Vector3 v, Transform::Space from, Transform::Space to,
                             bool translation, bool scale)
{
    // Directions turn and shear just as points do, so these two stay on for both; only translation
    // and scale depend on the caller.
    const bool rotation = true;
    const bool shear = true;
    // Packs the pair of spaces into one number, with 0 for global, 1 for parent and 2 for local:
    // parent to local is 1 * 3 + 2 = 5. As SpaceAt allows only 0 to 2, each pair has its own
    // number. The pairs of equal spaces, 0, 4 and 8, reach the default case and leave the value as
    // it is.
    switch (from * 3 + to)
    {
    case Transform::kGlobalSpace * 3 + Transform::kParentSpace:
        transform.GlobalToParent(v, translation, rotation, scale, shear);
        break;
    case Transform::kGlobalSpace * 3 + Transform::kLocalSpace:
        transform.GlobalToLocal(v, translation, rotation, scale, shear);
        break;
    case Transform::kParentSpace * 3 + Transform::kGlobalSpace:
        // The parent space of this object is the local space of its parent, so the parent does the
        // conversion. Without a parent the two spaces are the same and the value stays unchanged.
        if (const Transform* parent = transform.GetParent())
            parent->LocalToGlobal(v, translation, rotation, scale, shear);
        break;
    case Transform::kParentSpace * 3 + Transform::kLocalSpace:
        transform.ParentToLocal(v, translation, rotation, scale, shear);
        break;
    case Transform::kLocalSpace * 3 + Transform::kGlobalSpace:
        transform.LocalToGlobal(v, translation, rotation, scale, shear);
        break;
    case Transform::kLocalSpace * 3 + Transform::kParentSpace:
        transform.LocalToParent(v, translation, rotation, scale, shear);
        break;
    default: break;
    }
    // The parameter is this function's own copy, which the conversions above change in place; the
    // caller's vector is untouched.
    return v;
}

// A direction without translation and scale, or a point with everything.
int ConvertFromScript(lua_State* L, bool point)
{
    const Object* object = ObjectAt(L, 1);
    const Vector3 v = VectorAt(L, 2);
    // With no object there is nothing to convert by, so the script gets its own three numbers back
    // and not zeros.
    if (!object)
        return PushXYZ(L, v);
    // The one flag decides on translation and scale together. For an object without parent or
    // rotation, at (10, 0, 0) with scale 2, the local (1, 0, 0) becomes (12, 0, 0) in global space
    // as a point and stays (1, 0, 0) as a direction.
    return PushXYZ(L, ConvertBetweenSpaces(object->GetTransform(), v, SpaceAt(L, 5), SpaceAt(L, 6), point,
                                              point));
}

int AIScriptAPI_Object_transformVector(lua_State* L)
{
    return ConvertFromScript(L, false);
}

int AIScriptAPI_Object_transformPoint(lua_State* L)
{
    return ConvertFromScript(L, true);
}

// ---------------------------------------------------------------------------------
// Older interpolation rows: object, start (2 to 4), an ignored argument, end (6 to 8),
// space, factor.

int AIScriptAPI_Object_interpolateTranslation(lua_State* L)
{
    // The start comes from the script, where translateTo takes it from the object. The ignored
    // argument 5 shifts the end to 6, the space to 9 and the factor to 10.
    if (Object* object = ObjectAt(L, 1))
        SetBlendedTranslation(object->GetTransform(), VectorAt(L, 2), VectorAt(L, 6), FactorAt(L, 10),
                              SpaceAt(L, 9));
    return 0;
}

int AIScriptAPI_Object_interpolateRotation(lua_State* L)
{
    // Both ends are given as angles and blended the shorter way round, as in rotateTo, but the
    // object's present rotation plays no part in the result.
    if (Object* object = ObjectAt(L, 1))
        object->GetTransform().SetRotation(SlerpRotations(AnglesAt(L, 2), AnglesAt(L, 6), FactorAt(L, 10)),
                                           SpaceAt(L, 9));
    return 0;
}
} // namespace

AIScriptAPI_Object oAIScriptAPI_Object;

// The rows in registration order; each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Object::_aTheFunctions[] = {
    {"getHashCode", AIScriptAPI_Object_getHashCode, "nHashCode", "hObject", "The object's unique ID", 0},
    {"isEqualTo", AIScriptAPI_Object_isEqualTo, "bYes", "hObject, hOtherObject",
     "Whether both handles refer to the same object", 0},
    {"isKindOf", AIScriptAPI_Object_isKindOf, "bYes", "hObject, kType", "Whether the object has an attribute kind",
     0},
    {"hasController", AIScriptAPI_Object_hasController, "bYes", "hObject, kControllerType",
     "Whether the object has a controller of a kind", 0},
    {"getScene", AIScriptAPI_Object_getScene, "hScene", "hObject", "The scene the object is in", 0},
    {"getParent", AIScriptAPI_Object_getParent, "hObject", "hObject", "The object's parent, or nil", 0},
    {"setParent", AIScriptAPI_Object_setParent, "", "hObject, hParent, bKeepGlobalTransform",
     "Attaches the object to a parent, or detaches it", 0},
    {"getModelName", AIScriptAPI_Object_getModelName, "sName", "hObject", "The name of the object's model", 0},
    {"enableDistanceClipping", AIScriptAPI_Object_enableDistanceClipping, "", "hObject, bEnable",
     "Turns distance clipping on or off", 0},
    {"setDistanceClippingThresholds", AIScriptAPI_Object_setDistanceClippingThresholds, "",
     "hObject, nInDistance, nOutDistance", "Sets the distances at which the object fades in and out", 0},
    {"setDistanceClippingFadeTime", AIScriptAPI_Object_setDistanceClippingFadeTime, "", "hObject, nTime",
     "Sets the time distance clipping takes to fade, in seconds", 0},
    {"sendEvent", AIScriptAPI_Object_sendEvent, "", "hObject, sAIModelName, sEventName, ...",
     "Sends an event to an AI model of the object", 0},
    {"postEvent", AIScriptAPI_Object_postEvent, "", "hObject, nDelay, sAIModelName, sEventName, ...",
     "Sends an event to an AI model of the object after a delay", 0},
    {"getTranslation", AIScriptAPI_Object_getTranslation, "x, y, z", "hObject, kSpace",
     "The object's translation in a space", 0},
    {"getRotation", AIScriptAPI_Object_getRotation, "x, y, z", "hObject, kSpace",
     "The object's rotation angles in a space, in degrees", 0},
    {"getScale", AIScriptAPI_Object_getScale, "x, y, z", "hObject", "The object's scale", 0},
    {"getDirection", AIScriptAPI_Object_getDirection, "x, y, z", "hObject, kSpace",
     "The direction the object faces (its negative Z axis)", 0},
    {"getXAxis", AIScriptAPI_Object_getXAxis, "x, y, z", "hObject, kSpace", "The object's X axis in a space", 0},
    {"getYAxis", AIScriptAPI_Object_getYAxis, "x, y, z", "hObject, kSpace", "The object's Y axis in a space", 0},
    {"getZAxis", AIScriptAPI_Object_getZAxis, "x, y, z", "hObject, kSpace", "The object's Z axis in a space", 0},
    {"resetTranslation", AIScriptAPI_Object_resetTranslation, "", "hObject, kSpace",
     "Places the object at the origin of a space", 0},
    {"matchTranslation", AIScriptAPI_Object_matchTranslation, "", "hObject, hOtherObject, kSpace",
     "Places the object where another one is", 0},
    {"setTranslation", AIScriptAPI_Object_setTranslation, "", "hObject, nTx, nTy, nTz, kSpace",
     "Places the object in a space", 0},
    {"translate", AIScriptAPI_Object_translate, "", "hObject, nTx, nTy, nTz, kSpace", "Moves the object in a space",
     0},
    {"translateTo", AIScriptAPI_Object_translateTo, "", "hObject, nTx, nTy, nTz, kSpace, nFactor",
     "Moves the object part of the way to a position", 0},
    {"resetRotation", AIScriptAPI_Object_resetRotation, "", "hObject, kSpace",
     "Gives the object the orientation of a space", 0},
    {"matchRotation", AIScriptAPI_Object_matchRotation, "", "hObject, hOtherObject, kSpace",
     "Gives the object another one's orientation", 0},
    {"setRotation", AIScriptAPI_Object_setRotation, "", "hObject, nRx, nRy, nRz, kSpace",
     "Sets the object's rotation angles in a space, in degrees", 0},
    {"setRotationYPR", AIScriptAPI_Object_setRotationYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace",
     "Sets the object's yaw, pitch and roll in a space, in degrees", 0},
    {"rotate", AIScriptAPI_Object_rotate, "", "hObject, nRx, nRy, nRz, kSpace",
     "Turns the object by angles about the axes of a space", 0},
    {"rotateYPR", AIScriptAPI_Object_rotateYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace",
     "Turns the object by a yaw, pitch and roll in a space", 0},
    {"rotateTo", AIScriptAPI_Object_rotateTo, "", "hObject, nRx, nRy, nRz, kSpace, nFactor",
     "Turns the object part of the way to rotation angles", 0},
    {"rotateToYPR", AIScriptAPI_Object_rotateToYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace, nFactor",
     "Turns the object part of the way to a yaw, pitch and roll", 0},
    {"rotateAround", AIScriptAPI_Object_rotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace",
     "Moves the object on an arc about a pivot", 0},
    {"rotateAroundTo", AIScriptAPI_Object_rotateAroundTo, "",
     "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor", "", 1},
    {"lookAt", AIScriptAPI_Object_lookAt, "", "hObject, nPx, nPy, nPz, kSpace, nFactor",
     "Turns the object's direction towards a point", 0},
    {"lookAtWithUp", AIScriptAPI_Object_lookAtWithUp, "", "hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor",
     "Turns the object's direction towards a point with a given up vector", 0},
    {"setUniformScale", AIScriptAPI_Object_setUniformScale, "", "hObject, nScale",
     "Scales the object by one factor on every axis", 0},
    {"setScale", AIScriptAPI_Object_setScale, "", "hObject, nSx, nSy, nSz", "Sets the object's scale", 0},
    {"isActive", AIScriptAPI_Object_isActive, "bActive", "hObject", "Whether the object is active", 0},
    {"setVisible", AIScriptAPI_Object_setVisible, "", "hObject, bVisible", "Shows or hides the object", 0},
    {"isVisible", AIScriptAPI_Object_isVisible, "bVisible", "hObject",
     "Whether the object and its parents are visible", 0},
    {"getDistanceToObject", AIScriptAPI_Object_getDistanceToObject, "nDistance", "hObject, hOtherObject",
     "The distance between two objects", 0},
    {"getBoundingSphereRadius", AIScriptAPI_Object_getBoundingSphereRadius, "nRadius", "hObject",
     "The radius of the object's bounding sphere", 0},
    {"getBoundingSphereCenter", AIScriptAPI_Object_getBoundingSphereCenter, "x, y, z", "hObject",
     "The centre of the object's bounding sphere", 0},
    {"getBoundingBoxMin", AIScriptAPI_Object_getBoundingBoxMin, "x, y, z", "hObject",
     "The minimum corner of the object's bounding box", 0},
    {"getBoundingBoxMax", AIScriptAPI_Object_getBoundingBoxMax, "x, y, z", "hObject",
     "The maximum corner of the object's bounding box", 0},
    {"addAIModel", AIScriptAPI_Object_addAIModel, "bOK", "hObject, sAIModel", "Gives the object an AI model", 0},
    {"removeAIModel", AIScriptAPI_Object_removeAIModel, "", "hObject, sAIModel", "Takes an AI model from the object",
     0},
    {"getAIModelCount", AIScriptAPI_Object_getAIModelCount, "nCount", "hObject",
     "The number of AI models of the object", 0},
    {"getAIModelNameAt", AIScriptAPI_Object_getAIModelNameAt, "sName", "hObject, nIndex",
     "The name of an AI model of the object", 0},
    {"hasAIModel", AIScriptAPI_Object_hasAIModel, "bYes", "hObject, sAIModel",
     "Whether the object has an AI model", 0},
    {"getAIVariable", AIScriptAPI_Object_getAIVariable, "vValue", "hObject, sAIModel, sVariable",
     "The value of a variable of an AI model of the object", 0},
    {"transformVector", AIScriptAPI_Object_transformVector, "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace",
     "A direction converted from one space of the object to another", 0},
    {"transformPoint", AIScriptAPI_Object_transformPoint, "x, y, z", "hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace",
     "A point converted from one space of the object to another", 0},
    {"interpolateTranslation", AIScriptAPI_Object_interpolateTranslation, "", "", "", 1},
    {"interpolateRotation", AIScriptAPI_Object_interpolateRotation, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The space values must match the Transform enum, because SpaceAt casts a script's number straight
// to it. The kType values are bits that isKindOf tests as a mask, and a single bit survives the
// conversion to float exactly. The kControllerType values are no bits but indices into the table
// in hasController, so they cannot be added together.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Object::_aTheConstants[] = {
    {"kGlobalSpace", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kParentSpace", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kLocalSpace", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kTypeDummy", kConstantTypeNumber, float(Object::kTypeDummy), nullptr, 0},
    {"kTypeCamera", kConstantTypeNumber, float(Object::kTypeCamera), nullptr, 0},
    {"kTypeGroup", kConstantTypeNumber, float(Object::kTypeGroup), nullptr, 0},
    {"kTypeLight", kConstantTypeNumber, float(Object::kTypeLight), nullptr, 0},
    {"kTypeSfx", kConstantTypeNumber, float(Object::kTypeSfx), nullptr, 0},
    {"kTypeShape", kConstantTypeNumber, float(Object::kTypeShape), nullptr, 0},
    {"kTypeSensor", kConstantTypeNumber, float(Object::kTypeSensor), nullptr, 0},
    {"kTypeOccluder", kConstantTypeNumber, float(Object::kTypeOccluder), nullptr, 0},
    {"kTypeCollider", kConstantTypeNumber, float(Object::kTypeCollider), nullptr, 0},
    {"kTypeReflector", kConstantTypeNumber, float(Object::kTypeReflector), nullptr, 0},
    {"kTypeProjector", kConstantTypeNumber, float(Object::kTypeProjector), nullptr, 0},
    {"kControllerTypeAny", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kControllerTypeAI", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kControllerTypeAnimation", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kControllerTypeDynamics", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kControllerTypeNavigation", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kControllerTypeSound", kConstantTypeNumber, 5.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Object::GetFunctionsCount() const
{
    // The closing row is left out, so a new function needs only its row in the table.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Object::GetConstantsCount() const
{
    // Three spaces, eleven types and six controller kinds make 20 constants; with the closing row
    // the array has 21 elements.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
