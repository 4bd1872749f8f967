/*
 * Lets Lua scripts read and change camera objects, project points and test them against the view.
 * A script call arrives with the object handle as argument 1, which is resolved to the camera's
 * attributes; when that fails, setters do nothing and the other functions push a neutral result.
 * Plain settings go straight to or from those attributes. The projection and frustum functions
 * first rebuild the camera's matrices from the graphics device's viewport rotation and render
 * target, so that their answers fit the display at the time of the call. The table near the end
 * binds script names to the functions.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Camera.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Degrees at the script boundary, radians in the engine (single precision factors).
constexpr float kCameraDegreesToRadians = 0.017453292f;
// The two factors are rounded separately, so a round trip may differ in the last digits: 90 goes
// in as about 1.5708 and comes out as about 90.
constexpr float kCameraRadiansToDegrees = 57.29578f;
// Narrower viewports than this share of the target give no usable aspect.
constexpr float kCameraViewportWidthMin = 0.001f;

// Gives null both for a handle that yields no object and for an object that is not a camera, so
// callers have one test to make before they touch the camera.
ObjectCameraAttributes* CameraAt(lua_State* L, int index)
{
    // The cast depends on the kind asked for: with another handle kind the pointer would not be an
    // Object.
    const auto* object = static_cast<const Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
    // The type is a set of bits, so the camera bit is masked out rather than compared. It is
    // tested before the attributes are fetched, which keeps other objects away from
    // GetCameraAttributes.
    return object && (object->GetType() & Object::kTypeCamera) ? object->GetCameraAttributes() : nullptr;
}

// 0 or less, and what is not a number, give 0; above 1 gives 1.
float CameraUnitAt(lua_State* L, int index)
{
    // Examples: -2 gives 0, 0.25 stays 0.25, 1.5 gives 1.
    const float value = Helper::ReadFloat(L, index);
    // Written as a negated comparison because a NaN fails every ordered comparison: here it ends
    // up as 0. With value <= 0 it would slip past this test and the last line would turn it into
    // 1.
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// Below 0, and what is not a number, give 0.
float CameraNonNegativeAt(lua_State* L, int index)
{
    // Same guard against NaN as above, but without an upper bound, since this is used for
    // distances and not for shares.
    const float value = Helper::ReadFloat(L, index);
    return value > 0.0f ? value : 0.0f;
}

// Without a device the view counts as unturned. Callers pass the value to ComputeMatrices and use
// it again to turn projected points, so both must come from this one source to agree.
int16_t CameraViewportRotation()
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device ? device->GetViewportRotation() : 0;
}

// Rebuilds the camera's matrices and frustum for the current display: aspect 1 for a
// camera that renders into a map, else the height over the width of the view on the
// current render target. Without a usable target the matrices stay as last built.
void EnsureCameraIsUpToDate(ObjectCameraAttributes& camera)
{
    const int16_t rotation = CameraViewportRotation();
    // This case comes first because it needs neither a device nor a render target: a camera with a
    // render map gets its matrices even when the checks below would give up.
    if (camera.GetRenderMap())
    {
        camera.ComputeMatrices(1.0f, rotation);
        return;
    }
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXRenderTarget* target = nullptr;
    // The order matters, as each test guards the pointer used by the next one. The target is
    // filled in by the call itself, so both its result and the pointer are checked.
    if (!device || !device->GetRenderTarget(&target) || !target || !target->GetContext())
        return;
    const float width = target->GetContext()->GetWidth();
    const float height = target->GetContext()->GetHeight();
    const float* viewport = target->GetViewport();
    // Width and viewport[2] form the divisor below, so neither may be zero; a zero height would
    // give an aspect of 0.
    if (width == 0.0f || height == 0.0f || viewport[2] < kCameraViewportWidthMin)
        return;
    // viewport[2] and viewport[3] act as shares of the target's width and height. An 800 by 600
    // target with shares 0.5 and 1 gives 600 * 1 / (0.5 * 800) = 1.5; with the full view it is
    // 0.75.
    camera.ComputeMatrices(height * viewport[3] / (viewport[2] * width), rotation);
}

// Reads three arguments in a row: first = 2 takes arguments 2, 3 and 4.
Vector3 CameraPointAt(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// The return value is the number of results for Lua: two from the first pushes plus what the last
// one reports. Scripts receive the values in the order pushed, so x must go first.
int PushCameraPoint(lua_State* L, const Vector3& p)
{
    Helper::PushNumber(L, p.x);
    Helper::PushNumber(L, p.y);
    return 2 + Helper::PushNumber(L, p.z);
}

// Angles are converted but not limited here: 60 reaches the camera as about 1.0472.
int AIScriptAPI_Camera_setFieldOfView(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetFieldOfView(Helper::ReadFloat(L, 2) * kCameraDegreesToRadians);
    return 0;
}

// Converts back to degrees. A handle that is not a camera gives 0.
int AIScriptAPI_Camera_getFieldOfView(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetFieldOfView() * kCameraRadiansToDegrees : 0.0f);
}

// The distance goes to the camera as read, unlike the blur factors, which are limited on the way
// in.
int AIScriptAPI_Camera_setMinViewDistance(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetMinViewDistance(Helper::ReadFloat(L, 2));
    return 0;
}

// Pushes 0 when there is no camera, so that the script still receives one number.
int AIScriptAPI_Camera_getMinViewDistance(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetMinViewDistance() : 0.0f);
}

// Handled like the minimum: the number is passed on unchanged, and the minimum is not looked at.
int AIScriptAPI_Camera_setMaxViewDistance(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetMaxViewDistance(Helper::ReadFloat(L, 2));
    return 0;
}

// The fallback is 0 here too, which a script cannot tell from a stored 0.
int AIScriptAPI_Camera_getMaxViewDistance(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetMaxViewDistance() : 0.0f);
}

// Takes a point through the view projection matrix and then undoes the turn of the display, so
// that scripts get coordinates for an unturned view. Without a camera the result is three zeros.
int AIScriptAPI_Camera_projectPoint(lua_State* L)
{
    ObjectCameraAttributes* camera = CameraAt(L, 1);
    if (!camera)
        return PushCameraPoint(L, Vector3());
    const Vector3 point = CameraPointAt(L, 2);
    // Has to run before the matrix is fetched, or the point would be projected with the matrices
    // of an earlier display size or rotation.
    EnsureCameraIsUpToDate(*camera);
    const Vector3 p = camera->GetViewProjectionMatrix().TransformVector44(point);
    // The projection turned with the viewport: turn the result back.
    switch (CameraViewportRotation())
    {
    // Quarter turns swap x and y and flip one sign; z is left alone. At 90 a projected (0.2, 0.5)
    // is returned as (-0.5, 0.2), at -90 as (0.5, -0.2).
    case 90: return PushCameraPoint(L, Vector3(-p.y, p.x, p.z));
    case 180: return PushCameraPoint(L, Vector3(-p.x, -p.y, p.z));
    case -90: return PushCameraPoint(L, Vector3(p.y, -p.x, p.z));
    default: return PushCameraPoint(L, p);
    }
}

// The way back from projectPoint: the steps are the same but in reverse order, first the turn and
// then the inverse matrix.
int AIScriptAPI_Camera_unprojectPoint(lua_State* L)
{
    ObjectCameraAttributes* camera = CameraAt(L, 1);
    if (!camera)
        return PushCameraPoint(L, Vector3());
    Vector3 p = CameraPointAt(L, 2);
    // The inverse matrix must belong to the same display state as the rotation read below.
    EnsureCameraIsUpToDate(*camera);
    // Each case undoes the case of the same number in projectPoint: at 90 the point (-0.5, 0.2)
    // becomes (0.2, 0.5) again. Change the two switches together, or projecting and unprojecting
    // no longer cancel out.
    switch (CameraViewportRotation())
    {
    case -90: p = Vector3(-p.y, p.x, p.z); break;
    case 90: p = Vector3(p.y, -p.x, p.z); break;
    case 180: p = Vector3(-p.x, -p.y, p.z); break;
    default: break;
    }
    return PushCameraPoint(L, camera->GetInverseViewProjectionMatrix().TransformVector44(p));
}

// The point must lie on the inner side of six planes; the first plane that rejects it ends the
// test. Without a camera the answer is false.
int AIScriptAPI_Camera_isPointInFrustum(lua_State* L)
{
    ObjectCameraAttributes* camera = CameraAt(L, 1);
    if (!camera)
        return Helper::PushBoolean(L, false);
    const Vector3 point = CameraPointAt(L, 2);
    // The planes are rebuilt along with the matrices, so this precedes the loop.
    EnsureCameraIsUpToDate(*camera);
    for (uint32_t i = 0; i < 6; ++i)
    {
        const Plane& plane = camera->GetFrustum().GetPlane(i);
        const float side = plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
        // Zero or more means inside, so a point on a plane counts as in view: with plane (1, 0, 0,
        // 5), x = -5 gives 0 and passes, x = -6 gives -1 and fails. The negated form also rejects
        // NaN coordinates.
        if (!(side >= 0.0f))
            return Helper::PushBoolean(L, false);
    }
    return Helper::PushBoolean(L, true);
}

// Arguments 2 to 4 are the centre and argument 5 the radius. The decision is left to the frustum's
// own sphere test instead of a plane loop as for points.
int AIScriptAPI_Camera_isSphereInFrustum(lua_State* L)
{
    ObjectCameraAttributes* camera = CameraAt(L, 1);
    if (!camera)
        return Helper::PushBoolean(L, false);
    const Sphere sphere(CameraPointAt(L, 2), Helper::ReadFloat(L, 5));
    // As for points, the frustum has to be rebuilt before it is tested.
    EnsureCameraIsUpToDate(*camera);
    return Helper::PushBoolean(L, camera->GetFrustum().IntersectFast(sphere));
}

int AIScriptAPI_Camera_setAspectRatioScale(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetAspectRatioScale(Helper::ReadFloat(L, 2));
    return 0;
}

// The fallback is 1 and not 0, because for a scale 1 is the value that changes nothing.
int AIScriptAPI_Camera_getAspectRatioScale(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetAspectRatioScale() : 1.0f);
}

// The factor is held to the range 0 to 1 before it reaches the camera: 1.5 is passed on as 1.
int AIScriptAPI_Camera_setMotionBlurFactor(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetMotionBlurFactor(CameraUnitAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getMotionBlurFactor(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetMotionBlurFactor() : 0.0f);
}

// Uses the same 0 to 1 limit as the motion blur factor, but sets a value of its own.
int AIScriptAPI_Camera_setVelocityBlurFactor(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetVelocityBlurFactor(CameraUnitAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getVelocityBlurFactor(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetVelocityBlurFactor() : 0.0f);
}

// Limited to 0 to 1, whereas the focus range that goes with it has no upper limit.
int AIScriptAPI_Camera_setDepthBlurFactor(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDepthBlurFactor(CameraUnitAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDepthBlurFactor(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDepthBlurFactor() : 0.0f);
}

// The camera takes both ends of the range in one call, so the current maximum is read back and
// handed over unchanged. With a range of 5 to 50, setting 10 passes (10, 50).
int AIScriptAPI_Camera_setDepthBlurFocusRangeMin(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDepthBlurFocusRange(CameraNonNegativeAt(L, 2), camera->GetDepthBlurFocusRangeMax());
    return 0;
}

int AIScriptAPI_Camera_getDepthBlurFocusRangeMin(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDepthBlurFocusRangeMin() : 0.0f);
}

// Mirror of the function above: the current minimum is kept and the new maximum put beside it. A
// script that changes both ends makes two calls.
int AIScriptAPI_Camera_setDepthBlurFocusRangeMax(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDepthBlurFocusRange(camera->GetDepthBlurFocusRangeMin(), CameraNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDepthBlurFocusRangeMax(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDepthBlurFocusRangeMax() : 0.0f);
}

int AIScriptAPI_Camera_setDistortionFactor(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDistortionFactor(CameraUnitAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDistortionFactor(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDistortionFactor() : 0.0f);
}

// Limited to 0 to 1 like the distortion factor; frequency and tiling below are passed on as read.
int AIScriptAPI_Camera_setDistortionAmplitude(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDistortionAmplitude(CameraUnitAt(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDistortionAmplitude(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDistortionAmplitude() : 0.0f);
}

// No limit is applied here, so negative and large numbers reach the camera as given.
int AIScriptAPI_Camera_setDistortionFrequency(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDistortionFrequency(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDistortionFrequency(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDistortionFrequency() : 0.0f);
}

int AIScriptAPI_Camera_setDistortionTiling(lua_State* L)
{
    if (ObjectCameraAttributes* camera = CameraAt(L, 1))
        camera->SetDistortionTiling(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Camera_getDistortionTiling(lua_State* L)
{
    const ObjectCameraAttributes* camera = CameraAt(L, 1);
    return Helper::PushNumber(L, camera ? camera->GetDistortionTiling() : 0.0f);
}
} // namespace

// Defined outside the unnamed namespace, so other source files can refer to it, while the
// functions above are reached through the table.
AIScriptAPI_Camera oAIScriptAPI_Camera;

// Each table ends with a row of zeros. The rows carry no descriptions.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Camera::_aTheFunctions[] = {
    {"setFieldOfView", AIScriptAPI_Camera_setFieldOfView, "", "hObject, nAngle", "", 0},
    {"getFieldOfView", AIScriptAPI_Camera_getFieldOfView, "nAngle", "hObject", "", 0},
    {"setMinViewDistance", AIScriptAPI_Camera_setMinViewDistance, "", "hObject, nDistance", "", 0},
    {"getMinViewDistance", AIScriptAPI_Camera_getMinViewDistance, "nDistance", "hObject", "", 0},
    {"setMaxViewDistance", AIScriptAPI_Camera_setMaxViewDistance, "", "hObject, nDistance", "", 0},
    {"getMaxViewDistance", AIScriptAPI_Camera_getMaxViewDistance, "nDistance", "hObject", "", 0},
    {"projectPoint", AIScriptAPI_Camera_projectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"unprojectPoint", AIScriptAPI_Camera_unprojectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"isPointInFrustum", AIScriptAPI_Camera_isPointInFrustum, "bInFrustum", "hObject, x, y, z", "", 0},
    {"isSphereInFrustum", AIScriptAPI_Camera_isSphereInFrustum, "bInFrustum", "hObject, x, y, z, nRadius", "", 0},
    {"setAspectRatioScale", AIScriptAPI_Camera_setAspectRatioScale, "", "hObject, nValue", "", 0},
    {"getAspectRatioScale", AIScriptAPI_Camera_getAspectRatioScale, "nValue", "hObject", "", 0},
    {"setMotionBlurFactor", AIScriptAPI_Camera_setMotionBlurFactor, "", "hObject, nValue", "", 0},
    {"getMotionBlurFactor", AIScriptAPI_Camera_getMotionBlurFactor, "nValue", "hObject", "", 0},
    {"setVelocityBlurFactor", AIScriptAPI_Camera_setVelocityBlurFactor, "", "hObject, nValue", "", 0},
    {"getVelocityBlurFactor", AIScriptAPI_Camera_getVelocityBlurFactor, "nValue", "hObject", "", 0},
    {"setDepthBlurFactor", AIScriptAPI_Camera_setDepthBlurFactor, "", "hObject, nValue", "", 0},
    {"getDepthBlurFactor", AIScriptAPI_Camera_getDepthBlurFactor, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMin", AIScriptAPI_Camera_setDepthBlurFocusRangeMin, "", "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMin", AIScriptAPI_Camera_getDepthBlurFocusRangeMin, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMax", AIScriptAPI_Camera_setDepthBlurFocusRangeMax, "", "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMax", AIScriptAPI_Camera_getDepthBlurFocusRangeMax, "nValue", "hObject", "", 0},
    {"setDistortionFactor", AIScriptAPI_Camera_setDistortionFactor, "", "hObject, nValue", "", 0},
    {"getDistortionFactor", AIScriptAPI_Camera_getDistortionFactor, "nValue", "hObject", "", 0},
    {"setDistortionAmplitude", AIScriptAPI_Camera_setDistortionAmplitude, "", "hObject, nValue", "", 0},
    {"getDistortionAmplitude", AIScriptAPI_Camera_getDistortionAmplitude, "nValue", "hObject", "", 0},
    {"setDistortionFrequency", AIScriptAPI_Camera_setDistortionFrequency, "", "hObject, nValue", "", 0},
    {"getDistortionFrequency", AIScriptAPI_Camera_getDistortionFrequency, "nValue", "hObject", "", 0},
    {"setDistortionTiling", AIScriptAPI_Camera_setDistortionTiling, "", "hObject, nValue", "", 0},
    {"getDistortionTiling", AIScriptAPI_Camera_getDistortionTiling, "nValue", "hObject", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// There are no camera constants; the end row is still needed, as a reader that walks to the row of
// zeros would otherwise run past the array.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Camera::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The end row is left out of the count: 31 rows give 30. The size follows the table, so a new row
// needs no change here as long as the row of zeros stays last.
uint32_t AIScriptAPI_Camera::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// One row minus the end row gives 0.
uint32_t AIScriptAPI_Camera::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
