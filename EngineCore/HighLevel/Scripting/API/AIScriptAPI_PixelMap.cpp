/*
 * Lets Lua scripts draw into pixel maps that are loaded already. A script looks a map up by name,
 * gets a handle and passes it first to the other functions; each of these turns it back into a
 * GFXPixelMap, converts the remaining Lua values and forwards to the map, which holds the pixels,
 * brushes, pen and fill settings. Drawing belongs between lock and unlock. A bad handle raises no
 * error here: actions do nothing, and queries give nil, false or 0. The two tables at the end
 * publish the functions and mode constants.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_PixelMap.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

extern "C" {
#include <lua.h>
}

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// The pixel map of the handle at argument 1, or null.
GFXPixelMap* PixelMapArgument(lua_State* L)
{
    // The cast itself checks nothing, so the kind asked for here has to match the one
    // getResourceHandle pushes. Callers must test the result for null.
    return static_cast<GFXPixelMap*>(Helper::GetHandle(L, 1, AIStack::kHandleKindPixelMap));
}

// A pixel coordinate: a number above 0 truncated, its low 16 bits; 0 for anything
// else (0, negative numbers, what is not a number, infinities).
uint16_t ReadPixelCoordinate(lua_State* L, int index)
{
    // lua_tonumber also converts numeric strings, so "12" reads as 12; a missing argument reads as
    // 0.
    const lua_Number value = lua_tonumber(L, index);
    // Written as !(value > 0) so that NaN is caught too, since comparisons with NaN are false.
    // Infinity has to be stopped here because fmod would turn it into NaN, which has no defined
    // integer conversion.
    if (!(value > 0) || !std::isfinite(value))
        return 0;
    // The remainder is taken before the cast because converting a floating value that does not fit
    // in 16 bits is undefined. For example 70000.5 truncates to 70000 and becomes 4464.
    return static_cast<uint16_t>(std::fmod(std::trunc(value), 65536.0));
}

// A colour channel or a mode: the signed conversion's low byte.
uint8_t ReadLowByte(lua_State* L, int index)
{
    // Values wrap and are not clamped: 300 gives 44, 256 gives 0 and -1 gives 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(Helper::ReadSigned(L, index)) & 0xFF);
}

// Four channels r, g, b, a from index on, packed 0xRRGGBBAA.
uint32_t ReadPackedColor(lua_State* L, int index)
{
    // The first three bytes are widened before shifting; a plain uint8_t would be promoted to int,
    // and a red of 128 or more would reach the sign bit. Channels 255, 128, 0, 64 give 0xFF800040.
    return uint32_t{ReadLowByte(L, index)} << 24 | uint32_t{ReadLowByte(L, index + 1)} << 16 |
           uint32_t{ReadLowByte(L, index + 2)} << 8 | ReadLowByte(L, index + 3);
}

// The brush named by argument 2 of the map at argument 1, or null.
const GFXPixelMap::Brush* BrushArgument(lua_State* L)
{
    // A null result does not tell a bad handle from an unknown brush name, so the brush getters
    // answer nil for both.
    const GFXPixelMap* map = PixelMapArgument(L);
    return map ? map->GetBrush(String(Helper::ReadString(L, 2))) : nullptr;
}

// Argument 1 is a name here, not a handle. This is where a script obtains the handle that the
// other functions expect.
int AIScriptAPI_PixelMap_getResourceHandle(lua_State* L)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // Searching by the pixel map type is what makes the downcast below valid. A missing factory
    // and a name not found both leave null, which the cast keeps as null.
    Resource* found =
        factory ? factory->SearchResource(Resource::kTypePixelMap, String(Helper::ReadString(L, 1))) : nullptr;
    return Helper::PushHandle(L, AIStack::kHandleKindPixelMap, static_cast<GFXPixelMap*>(found));
}

// Nil for a bad handle lets a script tell it from a real size.
int AIScriptAPI_PixelMap_getWidth(lua_State* L)
{
    const GFXPixelMap* map = PixelMapArgument(L);
    return map ? Helper::PushUnsigned(L, map->GetWidth()) : Helper::PushNil(L);
}

int AIScriptAPI_PixelMap_getHeight(lua_State* L)
{
    const GFXPixelMap* map = PixelMapArgument(L);
    return map ? Helper::PushUnsigned(L, map->GetHeight()) : Helper::PushNil(L);
}

// False covers both a bad handle and a lock the map refused, so a script should test the result
// before it draws.
int AIScriptAPI_PixelMap_lock(lua_State* L)
{
    GFXPixelMap* map = PixelMapArgument(L);
    return Helper::PushBoolean(L, map && map->Lock());
}

// Returns no result, so a script gets no sign that the handle was bad.
int AIScriptAPI_PixelMap_unlock(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->Unlock();
    return 0;
}

// Coordinates are converted before the map checks its bounds. Negative ones have become 0 by then,
// so (-3, 5) addresses pixel (0, 5) and does not count as outside. The channels are arguments 4 to
// 7.
int AIScriptAPI_PixelMap_setPixel(lua_State* L)
{
    // Outside the map (or unlocked) the map writes nothing.
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetPixel(ReadPixelCoordinate(L, 2), ReadPixelCoordinate(L, 3), ReadPackedColor(L, 4));
    return 0;
}

// Pushes four values on both paths, so a script can unpack r, g, b, a without counting them.
int AIScriptAPI_PixelMap_getPixel(lua_State* L)
{
    const GFXPixelMap* map = PixelMapArgument(L);
    uint32_t color = 0;
    // Outside the map, as for an unknown handle: four nils.
    const bool read = map && map->GetPixel(ReadPixelCoordinate(L, 2), ReadPixelCoordinate(L, 3), color);
    // Goes from the top byte down, which puts red first and alpha last: 0x11223344 is returned as
    // 17, 34, 51, 68.
    for (int shift = 24; shift >= 0; shift -= 8)
        read ? Helper::PushUnsigned(L, (color >> shift) & 0xFF) : Helper::PushNil(L);
    return 4;
}

// The texture name is argument 3 and the brush name argument 2.
int AIScriptAPI_PixelMap_createBrushFromTexture(lua_State* L)
{
    GFXPixelMap* map = PixelMapArgument(L);
    const char* texture = Helper::ReadString(L, 3);
    // An empty texture name gives false without asking the map; the brush name is passed on
    // unchecked.
    return Helper::PushBoolean(
        L, map && *texture && map->CreateBrushFromTexture(String(Helper::ReadString(L, 2)), String(texture)));
}

// The corners x1, y1, x2, y2 go to the map in the order given; they are neither sorted nor checked
// against its size here.
int AIScriptAPI_PixelMap_createBrushFromRectangle(lua_State* L)
{
    GFXPixelMap* map = PixelMapArgument(L);
    return Helper::PushBoolean(
        L, map && map->CreateBrushFromRectangle(String(Helper::ReadString(L, 2)), ReadPixelCoordinate(L, 3),
                                                ReadPixelCoordinate(L, 4), ReadPixelCoordinate(L, 5),
                                                ReadPixelCoordinate(L, 6)));
}

int AIScriptAPI_PixelMap_destroyBrush(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->DestroyBrush(String(Helper::ReadString(L, 2)));
    return 0;
}

// Answers 0 for a bad handle, unlike the size getters, so 0 may also mean a valid map without
// brushes.
int AIScriptAPI_PixelMap_getBrushCount(lua_State* L)
{
    const GFXPixelMap* map = PixelMapArgument(L);
    return Helper::PushUnsigned(L, map ? map->GetBrushCount() : 0);
}

int AIScriptAPI_PixelMap_getBrushOrigin(lua_State* L)
{
    const GFXPixelMap::Brush* brush = BrushArgument(L);
    // Two nils keep the number of results at two. The push helpers return how many values they
    // pushed, and the sum is the result count Lua needs.
    if (!brush)
        return Helper::PushNil(L) + Helper::PushNil(L);
    return Helper::PushUnsigned(L, brush->iOriginX) + Helper::PushUnsigned(L, brush->iOriginY);
}

// The origin is unsigned: a negative offset is stored as 0, so the origin cannot be placed left of
// or above the brush.
int AIScriptAPI_PixelMap_setBrushOrigin(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetBrushOrigin(String(Helper::ReadString(L, 2)), ReadPixelCoordinate(L, 3), ReadPixelCoordinate(L, 4));
    return 0;
}

int AIScriptAPI_PixelMap_getBrushWidth(lua_State* L)
{
    const GFXPixelMap::Brush* brush = BrushArgument(L);
    return brush ? Helper::PushUnsigned(L, brush->iWidth) : Helper::PushNil(L);
}

int AIScriptAPI_PixelMap_getBrushHeight(lua_State* L)
{
    const GFXPixelMap::Brush* brush = BrushArgument(L);
    return brush ? Helper::PushUnsigned(L, brush->iHeight) : Helper::PushNil(L);
}

// The channels start at argument 2 here, not at 4 as in setPixel, because no coordinates come
// before them.
int AIScriptAPI_PixelMap_setPenColor(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetPenColor(GFXColor(ReadPackedColor(L, 2)));
    return 0;
}

int AIScriptAPI_PixelMap_setPenBrush(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetPenBrush(String(Helper::ReadString(L, 2)));
    return 0;
}

// Only the low byte reaches the map, so 257 acts as mode 1. Whether the mode is a known one is not
// checked here.
int AIScriptAPI_PixelMap_setPenMode(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetPenMode(ReadLowByte(L, 2));
    return 0;
}

int AIScriptAPI_PixelMap_setFillColor(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetFillColor(GFXColor(ReadPackedColor(L, 2)));
    return 0;
}

int AIScriptAPI_PixelMap_setFillBrush(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetFillBrush(String(Helper::ReadString(L, 2)));
    return 0;
}

int AIScriptAPI_PixelMap_setFillMode(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetFillMode(ReadLowByte(L, 2));
    return 0;
}

// Uses the same low-byte conversion as the pen and fill modes; scripts are meant to pass a
// kBlendMode constant.
int AIScriptAPI_PixelMap_setBlendMode(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->SetBlendMode(ReadLowByte(L, 2));
    return 0;
}

int AIScriptAPI_PixelMap_drawPoint(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->DrawPoint(ReadPixelCoordinate(L, 2), ReadPixelCoordinate(L, 3));
    return 0;
}

// End points are converted one coordinate at a time, so a line that starts off the map changes its
// slope: from (-10, 0) to (10, 10) it is drawn from (0, 0).
int AIScriptAPI_PixelMap_drawLine(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->DrawLine(ReadPixelCoordinate(L, 2), ReadPixelCoordinate(L, 3), ReadPixelCoordinate(L, 4),
                      ReadPixelCoordinate(L, 5));
    return 0;
}

// Takes two corners, not a corner and a size. Fill and outline come from the settings stored in
// the map by earlier calls.
int AIScriptAPI_PixelMap_drawRectangle(lua_State* L)
{
    if (GFXPixelMap* map = PixelMapArgument(L))
        map->DrawRectangle(ReadPixelCoordinate(L, 2), ReadPixelCoordinate(L, 3), ReadPixelCoordinate(L, 4),
                           ReadPixelCoordinate(L, 5));
    return 0;
}

int AIScriptAPI_PixelMap_saveToTexture(lua_State* L)
{
    GFXPixelMap* map = PixelMapArgument(L);
    // Sizes of 0: the image has the map's own size.
    return Helper::PushBoolean(L, map && map->SaveToTexture(String(Helper::ReadString(L, 2)), 0, 0));
}
} // namespace

// The functions above have internal linkage, so other source files reach them through the tables
// of this class.
AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_PixelMap::_aTheFunctions[] = {
    {"getWidth", AIScriptAPI_PixelMap_getWidth, "nWidth", "hPixelMap", "The width of the pixel map", 0},
    {"getHeight", AIScriptAPI_PixelMap_getHeight, "nHeight", "hPixelMap", "The height of the pixel map", 0},
    {"lock", AIScriptAPI_PixelMap_lock, "bOK", "hPixelMap", "Opens the pixel map for drawing", 0},
    {"unlock", AIScriptAPI_PixelMap_unlock, "", "hPixelMap",
     "Closes the pixel map; its texture then shows what was drawn", 0},
    {"setPixel", AIScriptAPI_PixelMap_setPixel, "", "hPixelMap, x, y, r, g, b, a",
     "Writes a pixel of a locked pixel map as it is, without blending", 0},
    {"getPixel", AIScriptAPI_PixelMap_getPixel, "r, g, b, a", "hPixelMap, x, y",
     "The channels of a pixel, from 0 to 255", 0},
    {"createBrushFromTexture", AIScriptAPI_PixelMap_createBrushFromTexture, "bOK", "hPixelMap, sBrush, sTexture",
     "Makes a brush from the image of a texture", 0},
    {"createBrushFromRectangle", AIScriptAPI_PixelMap_createBrushFromRectangle, "bOK",
     "hPixelMap, sBrush, x1, y1, x2, y2", "Makes a brush from a rectangle of the pixel map", 0},
    {"destroyBrush", AIScriptAPI_PixelMap_destroyBrush, "", "hPixelMap, sBrush", "Removes a brush", 0},
    {"getBrushCount", AIScriptAPI_PixelMap_getBrushCount, "nCount", "hPixelMap", "The number of brushes", 0},
    {"getBrushOrigin", AIScriptAPI_PixelMap_getBrushOrigin, "x, y", "hPixelMap, sBrush",
     "The brush pixel placed on the point drawn", 0},
    {"setBrushOrigin", AIScriptAPI_PixelMap_setBrushOrigin, "", "hPixelMap, sBrush, x, y",
     "Chooses the brush pixel placed on the point drawn", 0},
    {"getBrushWidth", AIScriptAPI_PixelMap_getBrushWidth, "nWidth", "hPixelMap, sBrush", "The width of a brush", 0},
    {"getBrushHeight", AIScriptAPI_PixelMap_getBrushHeight, "nHeight", "hPixelMap, sBrush", "The height of a brush",
     0},
    {"setPenColor", AIScriptAPI_PixelMap_setPenColor, "", "hPixelMap, r, g, b, a", "Sets the colour of the pen", 0},
    {"setPenBrush", AIScriptAPI_PixelMap_setPenBrush, "", "hPixelMap, sBrush", "Sets the brush of the pen", 0},
    {"setPenMode", AIScriptAPI_PixelMap_setPenMode, "", "hPixelMap, kPenMode", "Sets how the pen draws", 0},
    {"setFillColor", AIScriptAPI_PixelMap_setFillColor, "", "hPixelMap, r, g, b, a",
     "Sets the colour that fills rectangles", 0},
    {"setFillBrush", AIScriptAPI_PixelMap_setFillBrush, "", "hPixelMap, r, g, b, a",
     "Sets the brush that fills rectangles", 0},
    {"setFillMode", AIScriptAPI_PixelMap_setFillMode, "", "hPixelMap, kFillMode", "Sets how rectangles are filled",
     0},
    {"setBlendMode", AIScriptAPI_PixelMap_setBlendMode, "", "hPixelMap, kBlendMode",
     "Sets how drawn pixels combine with the pixels there", 0},
    {"drawPoint", AIScriptAPI_PixelMap_drawPoint, "", "hPixelMap, x, y", "Draws a point with the pen", 0},
    {"drawLine", AIScriptAPI_PixelMap_drawLine, "", "hPixelMap, x1, y1, x2, y2", "Draws a line with the pen", 0},
    {"drawRectangle", AIScriptAPI_PixelMap_drawRectangle, "", "hPixelMap, x1, y1, x2, y2",
     "Fills a rectangle, then outlines it with the pen", 0},
    {"saveToTexture", AIScriptAPI_PixelMap_saveToTexture, "bOK", "hPixelMap, sName",
     "Saves the pixel map as a TGA or JPEG image that textures can use", 0},
    {"getResourceHandle", AIScriptAPI_PixelMap_getResourceHandle, "hPixelMap", "sName",
     "A handle on a pixel map that is loaded already", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The values are taken from the GFXPixelMap enumerators, so scripts follow when those change. They
// are stored as float and come back through ReadLowByte, so a mode has to fit in one byte.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_PixelMap::_aTheConstants[] = {
    {"kPenModeNone", kConstantTypeNumber, float(GFXPixelMap::kPenModeNone), nullptr, 0},
    {"kPenModeSolid", kConstantTypeNumber, float(GFXPixelMap::kPenModeSolid), nullptr, 0},
    {"kPenModeBrush", kConstantTypeNumber, float(GFXPixelMap::kPenModeBrush), nullptr, 0},
    {"kFillModeNone", kConstantTypeNumber, float(GFXPixelMap::kFillModeNone), nullptr, 0},
    {"kFillModeSolid", kConstantTypeNumber, float(GFXPixelMap::kFillModeSolid), nullptr, 0},
    {"kFillModeBrush", kConstantTypeNumber, float(GFXPixelMap::kFillModeBrush), nullptr, 0},
    {"kBlendModeDecal", kConstantTypeNumber, float(GFXPixelMap::kBlendModeDecal), nullptr, 0},
    {"kBlendModeReplace", kConstantTypeNumber, float(GFXPixelMap::kBlendModeReplace), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Leaves out the closing row of zeros: 27 rows give 26 functions. The count follows the table when
// rows are added, but without the closing row the last function would be lost.
uint32_t AIScriptAPI_PixelMap::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// Same rule as for the functions: 9 rows give 8 constants.
uint32_t AIScriptAPI_PixelMap::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
