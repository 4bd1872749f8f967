/*
 * Lets Lua scripts control the projector attributes of an object: colour, opacity, field of view,
 * clip distances and the projected map. Each function resolves the object handle at argument 1 to
 * its projector attributes, then reads or changes them, converting between script units and stored
 * ones. Without a projector, setters do nothing and getters give 0. Colour and opacity share one
 * packed 0xRRGGBBAA value, so changing one has to preserve the other. The movie functions work
 * only while the projected map is a movie, which setMap arranges.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Projector.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using Projector = ObjectProjectorAttributes;

// A colour byte read back as 0..1 (1/255 in single precision).
constexpr float kProjectorByteToUnit = 0.003921569f;
// Scripts use degrees while the attributes hold radians: 90 degrees is stored as about 1.5708.
constexpr float kProjectorDegreesToRadians = 0.017453292f;
// The inverse of the factor above, rounded to single precision, so an angle read back may differ
// slightly from the one set.
constexpr float kProjectorRadiansToDegrees = 57.29578f;

// Gives null both for a bad handle and for an object that is not a projector, so callers need a
// single test.
Projector* ProjectorAt(lua_State* L, int index)
{
    const auto* object = static_cast<const Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
    // The object type is a set of bits, so the projector bit is tested with a mask; an equality
    // test would miss objects that carry other bits as well.
    return object && (object->GetType() & Object::kTypeProjector) ? object->GetProjectorAttributes() : nullptr;
}

// The movie the projector projects, or null.
MOVMovie* ProjectorMovieAt(lua_State* L)
{
    // The map kind must be tested before the cast below, because GetMap serves all kinds and
    // static_cast would accept a texture as a movie.
    const Projector* projector = ProjectorAt(L, 1);
    if (!projector || projector->GetMapType() != Projector::kMapTypeMovie)
        return nullptr;
    return static_cast<MOVMovie*>(projector->GetMap());
}

// Takes three components from 0 to 1 and leaves the opacity as it was.
int AIScriptAPI_projector_setColor(lua_State* L)
{
    Projector* projector = ProjectorAt(L, 1);
    if (!projector)
        return 0;
    const uint32_t red = Helper::ReadColorComponent(L, 2);
    const uint32_t green = Helper::ReadColorComponent(L, 3);
    const uint32_t blue = Helper::ReadColorComponent(L, 4);
    // Alpha is the low byte of the packed colour. It is fetched first because SetColor replaces
    // all four channels at once.
    const uint32_t alpha = projector->GetColor().GetRGBA() & 0xFFu;
    // Relies on each component being within 0 to 255; a larger one would spill into its neighbour.
    // Red 255, green 128, blue 0 with an alpha of 64 give 0xFF800040.
    projector->SetColor(GFXColor(red << 24 | green << 16 | blue << 8 | alpha));
    return 0;
}

// Without a projector the colour is taken as 0, so a script receives black and cannot tell it from
// a projector set to black.
int AIScriptAPI_projector_getColor(lua_State* L)
{
    const Projector* projector = ProjectorAt(L, 1);
    const uint32_t rgba = projector ? projector->GetColor().GetRGBA() : 0;
    Helper::PushNumber(L, float(rgba >> 24) * kProjectorByteToUnit);
    Helper::PushNumber(L, float((rgba >> 16) & 0xFF) * kProjectorByteToUnit);
    // The two values pushed before are counted by the 2; alpha is left to getOpacity. A byte of
    // 128 reads back as about 0.502, so values set by a script return rounded to steps of 1/255.
    return 2 + Helper::PushNumber(L, float((rgba >> 8) & 0xFF) * kProjectorByteToUnit);
}

int AIScriptAPI_projector_setOpacity(lua_State* L)
{
    if (Projector* projector = ProjectorAt(L, 1))
    {
        const uint32_t alpha = Helper::ReadColorComponent(L, 2);
        // The mask clears only the alpha byte, which keeps red, green and blue: 0xFF800040 with a
        // new alpha of 255 becomes 0xFF8000FF.
        projector->SetColor(GFXColor((projector->GetColor().GetRGBA() & 0xFFFFFF00u) | alpha));
    }
    return 0;
}

// The counterpart of setOpacity; 0 stands for a fully transparent projection as well as for no
// projector.
int AIScriptAPI_projector_getOpacity(lua_State* L)
{
    const Projector* projector = ProjectorAt(L, 1);
    const uint32_t rgba = projector ? projector->GetColor().GetRGBA() : 0;
    return Helper::PushNumber(L, float(rgba & 0xFF) * kProjectorByteToUnit);
}

// The angle is converted but not limited here, so zero, negative or very wide angles reach the
// attributes.
int AIScriptAPI_projector_setFieldOfView(lua_State* L)
{
    if (Projector* projector = ProjectorAt(L, 1))
        projector->SetPerspFov(Helper::ReadFloat(L, 2) * kProjectorDegreesToRadians);
    return 0;
}

// Converts the stored radians back to degrees, so both functions speak the same unit to scripts.
int AIScriptAPI_projector_getFieldOfView(lua_State* L)
{
    const Projector* projector = ProjectorAt(L, 1);
    return Helper::PushNumber(L, projector ? projector->GetPerspFov() * kProjectorRadiansToDegrees : 0.0f);
}

// The distance is passed on without conversion and is not compared with the far distance here, so
// the order in which a script sets the two does not matter to these functions.
int AIScriptAPI_projector_setMinClipDistance(lua_State* L)
{
    if (Projector* projector = ProjectorAt(L, 1))
        projector->SetClipMin(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_projector_getMinClipDistance(lua_State* L)
{
    const Projector* projector = ProjectorAt(L, 1);
    return Helper::PushNumber(L, projector ? projector->GetClipMin() : 0.0f);
}

int AIScriptAPI_projector_setMaxClipDistance(lua_State* L)
{
    if (Projector* projector = ProjectorAt(L, 1))
        projector->SetClipMax(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_projector_getMaxClipDistance(lua_State* L)
{
    const Projector* projector = ProjectorAt(L, 1);
    return Helper::PushNumber(L, projector ? projector->GetClipMax() : 0.0f);
}

// Argument 2 is the map name and argument 3 its kind. Nothing is returned, so a script is not told
// when the map was not found.
int AIScriptAPI_projector_setMap(lua_State* L)
{
    Projector* projector = ProjectorAt(L, 1);
    if (!projector)
        return 0;
    const char* name = Helper::ReadString(L, 2);
    // An empty name removes the current map. It is handled before the kind is read, so the kind
    // may be omitted in that case.
    if (name[0] == '\0')
    {
        projector->SetMapAsUnknown();
        return 0;
    }
    // The kind by the low 8 bits; unknown kinds, and maps not found, keep the map.
    switch (static_cast<uint8_t>(Helper::ReadSigned(L, 3)))
    {
    // The braces around each case are needed: C++ does not allow a jump to a later case past the
    // initialisation of a local such as map.
    case Projector::kMapTypeTexture:
    {
        // The resource type requested, the cast and the setter must name the same kind, since
        // static_cast does not check it. The same holds for the cases below.
        Helper::FetchedResource map(Resource::kTypeTexture, name);
        // Testing before the call is what keeps the current map when the name cannot be found;
        // passing null on would replace it.
        if (map.Get())
            projector->SetMapAsTexture(static_cast<GFXTexture*>(map.Get()));
        break;
    }
    case Projector::kMapTypeTextureClip:
    {
        Helper::FetchedResource map(Resource::kTypeTextureClip, name);
        if (map.Get())
            projector->SetMapAsTextureClip(static_cast<GFXTextureClip*>(map.Get()));
        break;
    }
    case Projector::kMapTypeRenderMap:
    {
        Helper::FetchedResource map(Resource::kTypeRenderMap, name);
        if (map.Get())
            projector->SetMapAsRenderMap(static_cast<GFXRenderMap*>(map.Get()));
        break;
    }
    // The one kind that ProjectorMovieAt accepts, so play, pause and stop have an effect only
    // after this case has set a map.
    case Projector::kMapTypeMovie:
    {
        Helper::FetchedResource map(Resource::kTypeMovie, name);
        if (map.Get())
            projector->SetMapAsMovie(static_cast<MOVMovie*>(map.Get()));
        break;
    }
    // Projects a map of the kind that the pixel map functions draw into, found here by name and
    // not by handle.
    case Projector::kMapTypePixelMap:
    {
        Helper::FetchedResource map(Resource::kTypePixelMap, name);
        if (map.Get())
            projector->SetMapAsPixelMap(static_cast<GFXPixelMap*>(map.Get()));
        break;
    }
    default: break;
    }
    return 0;
}

// Acts on the movie itself, not on a state of the projector. With another kind of map, or none,
// nothing happens.
int AIScriptAPI_projector_playMapMovie(lua_State* L)
{
    if (MOVMovie* movie = ProjectorMovieAt(L))
        movie->Play();
    return 0;
}

int AIScriptAPI_projector_pauseMapMovie(lua_State* L)
{
    if (MOVMovie* movie = ProjectorMovieAt(L))
        movie->Pause();
    return 0;
}

int AIScriptAPI_projector_stopMapMovie(lua_State* L)
{
    if (MOVMovie* movie = ProjectorMovieAt(L))
        movie->Stop();
    return 0;
}
} // namespace

// The one instance defined here; the functions above are private to this file and are reached
// through its tables.
AIScriptAPI_Projector oAIScriptAPI_Projector;

// Each table ends with a row of zeros. setMap takes the map's name second and its kind
// third, whatever the prefixes of its arguments text say.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Projector::_aTheFunctions[] = {
    {"setColor", AIScriptAPI_projector_setColor, "", "hObject, nRed, nGreen, nBlue",
     "Sets the colour the projector projects, each component from 0 to 1", 0},
    {"getColor", AIScriptAPI_projector_getColor, "r, g, b", "hObject",
     "The colour the projector projects, each component from 0 to 1", 0},
    {"setOpacity", AIScriptAPI_projector_setOpacity, "", "hObject, nOpacity",
     "Sets the opacity of the projection, from 0 to 1", 0},
    {"getOpacity", AIScriptAPI_projector_getOpacity, "nOpacity", "hObject", "The opacity of the projection", 0},
    {"setFieldOfView", AIScriptAPI_projector_setFieldOfView, "", "hObject, nAngle",
     "Sets the field of view of the projector, in degrees", 0},
    {"getFieldOfView", AIScriptAPI_projector_getFieldOfView, "nAngle", "hObject",
     "The field of view of the projector, in degrees", 0},
    {"setMinClipDistance", AIScriptAPI_projector_setMinClipDistance, "", "hObject, nDistance",
     "Sets the near clip distance of the projector", 0},
    {"getMinClipDistance", AIScriptAPI_projector_getMinClipDistance, "nDistance", "hObject",
     "The near clip distance of the projector", 0},
    {"setMaxClipDistance", AIScriptAPI_projector_setMaxClipDistance, "", "hObject, nDistance",
     "Sets the far clip distance of the projector", 0},
    {"getMaxClipDistance", AIScriptAPI_projector_getMaxClipDistance, "nDistance", "hObject",
     "The far clip distance of the projector", 0},
    {"setMap", AIScriptAPI_projector_setMap, "", "hObject, kMapName, sMapType",
     "Sets the map the projector projects, by its name and kind", 0},
    {"playMapMovie", AIScriptAPI_projector_playMapMovie, "", "hObject", "Plays the projected movie", 0},
    {"pauseMapMovie", AIScriptAPI_projector_pauseMapMovie, "", "hObject", "Pauses the projected movie", 0},
    {"stopMapMovie", AIScriptAPI_projector_stopMapMovie, "", "hObject", "Stops the projected movie", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// These are the kinds setMap compares with its third argument. It looks at the low 8 bits only, so
// the values must differ within one byte.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Projector::_aTheConstants[] = {
    {"kMapTypeTexture", kConstantTypeNumber, float(Projector::kMapTypeTexture), nullptr, 0},
    {"kMapTypeTextureClip", kConstantTypeNumber, float(Projector::kMapTypeTextureClip), nullptr, 0},
    {"kMapTypeRenderMap", kConstantTypeNumber, float(Projector::kMapTypeRenderMap), nullptr, 0},
    {"kMapTypePixelMap", kConstantTypeNumber, float(Projector::kMapTypePixelMap), nullptr, 0},
    {"kMapTypeMovie", kConstantTypeNumber, float(Projector::kMapTypeMovie), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// One less than the number of rows, for the closing row of zeros: 15 rows give 14 functions.
// sizeof needs the complete table, so this has to stay below its definition.
uint32_t AIScriptAPI_Projector::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// Here 6 rows give 5 constants, one for each kind setMap handles; a new kind needs both a row and
// a case there.
uint32_t AIScriptAPI_Projector::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
