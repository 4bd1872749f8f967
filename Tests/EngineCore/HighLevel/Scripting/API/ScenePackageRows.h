/*
 * Gives the scene package's tests the table they expect and the helpers they share. The fixture
 * waits for its base to load the arena and then hands that scene to scripts. From there data goes
 * both ways: Values sends a call into Lua and brings its results back as one string, while
 * ObjectOf turns a handle left in a Lua global into the C++ object. Handles are short-lived, so a
 * test that has run frames calls MakeSceneHandle before it uses "s" again.
 */
#pragma once

// The scene package's rows as scripts are documented with them, in table order, and the
// fixture its tests share: the loaded scene "Arena" under the handle "s".
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Scene.h"
#include "ScenePackageFixture.h"
#include "ScriptPackageRows.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{

// A row holds a function's name, its result names and its argument names, the lists being
// separated by commas; an empty result list means that nothing is returned. Being inline, the
// table is one object however many test files include it. The last row, launchRay, sets a fourth
// field that the others leave at its default. Its first result is listed as true, yet a miss
// returns false followed by zeros, and it gives the hit distance last, where the
// getFirstHitCollider functions give it second.
inline const ScriptPackageRow kScenePackageRows[] = {
    {"getName", "sName", "hScene"},
    {"getUserCount", "nCount", "hScene"},
    {"getUserAt", "hUser", "hScene, nIndex"},
    {"sendEventToAllUsers", "", "hScene, sAIModel, sEvent, ..."},
    {"getTaggedObjectCount", "nCount", "hScene"},
    {"getTaggedObjectAt", "hObject", "hScene, nIndex"},
    {"getTaggedObjectTagAt", "sTag", "hScene, nIndex"},
    {"getTaggedObject", "hObject", "hScene, sTag"},
    {"getObjectTag", "sTag", "hScene, hObject"},
    {"setRuntimeObjectTag", "bOK", "hScene, hObject, sTag"},
    {"createRuntimeObject", "hObject", "hScene, sModel"},
    {"destroyRuntimeObject", "", "hScene, hObject"},
    {"combineRuntimeObjectsGroup", "hObject", "hScene, hGroupObject"},
    {"setBackgroundColor", "", "hScene, r, g, b"},
    {"getBackgroundColor", "r, g, b", "hScene"},
    {"setBackgroundTexture", "", "hScene, sTexture"},
    {"setBackgroundTextureUVOffset", "", "hScene, nOffsetU, nOffsetV"},
    {"setBackgroundTextureUVScale", "", "hScene, nScaleU, nScaleV"},
    {"setBackgroundTextureAddressingMode", "", "hScene, kAddressingModeU, kAddressingModeV"},
    {"setBackgroundTextureFilteringMode", "", "hScene, kFilteringMode"},
    {"setSkyBoxColor", "", "hScene, r, g, b"},
    {"getSkyBoxColor", "r, g, b", "hScene"},
    {"setSkyBoxFaceMap", "", "hScene, kFace, sMapName"},
    {"setAmbientColor", "", "hScene, r, g, b"},
    {"getAmbientColor", "r, g, b", "hScene"},
    {"setShadowAmbientColor", "", "hScene, r, g, b"},
    {"getShadowAmbientColor", "r, g, b", "hScene"},
    {"setFogDensity", "", "hScene, nDensity"},
    {"getFogDensity", "nDensity", "hScene"},
    {"setFogColor", "", "hScene, r, g, b"},
    {"getFogColor", "r, g, b", "hScene"},
    {"createOcean", "bOK", "hScene, nGridSize, nUnitSize, nWavesTiling"},
    {"destroyOcean", "", "hScene"},
    {"setOceanWavesAmplitude", "", "hScene, nAmplitude"},
    {"getOceanWavesAmplitude", "nAmplitude", "hScene"},
    {"setOceanWavesMeanHeight", "", "hScene, nHeight"},
    {"getOceanWavesMeanHeight", "nHeight", "hScene"},
    {"setOceanWavesFrequency", "", "hScene, nFrequency"},
    {"getOceanWavesFrequency", "nFrequency", "hScene"},
    {"setOceanUnderwaterFogDensity", "", "hScene, nDensity"},
    {"getOceanUnderwaterFogDensity", "nDensity", "hScene"},
    {"setOceanUnderwaterFogColor", "", "hScene, r, g, b"},
    {"getOceanUnderwaterFogColor", "r, g, b", "hScene"},
    {"setOceanSurfaceColor", "", "hScene, r, g, b"},
    {"getOceanSurfaceColor", "r, g, b", "hScene"},
    {"setOceanSurfaceColorFactor", "", "hScene, nFactor"},
    {"getOceanSurfaceColorFactor", "nFactor", "hScene"},
    {"setOceanSurfaceColorMaxDistance", "", "hScene, nDistance"},
    {"getOceanSurfaceColorMaxDistance", "nDistance", "hScene"},
    {"getOceanHeight", "nHeight", "hScene, x, z"},
    {"getOceanNormal", "i, j, k", "hScene, x, z"},
    {"setOceanFoamMap", "", "hScene, sMapName"},
    {"setOceanFoamMapTiling", "", "hScene, nValue"},
    {"getOceanFoamMapTiling", "nValue", "hScene"},
    {"setOceanNormalMapTiling", "", "hScene, nValue"},
    {"getOceanNormalMapTiling", "nValue", "hScene"},
    {"setOceanReflectionNoiseScale", "", "hScene, nScale"},
    {"getOceanReflectionNoiseScale", "nScale", "hScene"},
    {"setOceanRefractionNoiseScale", "", "hScene, nScale"},
    {"getOceanRefractionNoiseScale", "nScale", "hScene"},
    {"setOceanFresnelPower", "", "hScene, nPower"},
    {"getOceanFresnelPower", "nPower", "hScene"},
    {"setOceanFresnelBias", "", "hScene, nBias"},
    {"getOceanFresnelBias", "nBias", "hScene"},
    {"setOceanReflectorBias", "", "hScene, nBias"},
    {"getOceanReflectorBias", "nBias", "hScene"},
    {"setColorLevels", "", "hScene, r, g, b, nFactor"},
    {"getColorLevels", "r, g, b, nFactor", "hScene"},
    {"setColorSaturation", "", "hScene, r, g, b, nFactor"},
    {"getColorSaturation", "r, g, b, nFactor", "hScene"},
    {"setColorContrast", "", "hScene, nContrast"},
    {"getColorContrast", "nContrast", "hScene"},
    {"setMonochromeFilter", "", "hScene, r, g, b, nFactor"},
    {"getMonochromeFilter", "r, g, b, nFactor", "hScene"},
    {"setBloomIntensity", "", "hScene, nIntensity"},
    {"getBloomIntensity", "nIntensity", "hScene"},
    {"setBloomThreshold", "", "hScene, nThreshold"},
    {"getBloomThreshold", "nThreshold", "hScene"},
    {"setBloomColoring", "", "hScene, nColoring"},
    {"getBloomColoring", "nColoring", "hScene"},
    {"setBloomMotionBlurFactor", "", "hScene, nFactor"},
    {"getBloomMotionBlurFactor", "nFactor", "hScene"},
    {"getObjectCount", "nCount", "hScene"},
    {"getObjectAt", "hObject", "hScene, nIndex"},
    {"getFirstHitCollider", "hHitObject, nHitDist, nHitSurfaceID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
    {"getFirstHitColliderEx", "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
    {"getFirstHitColliderWithID", "hHitObject, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID"},
    {"getFirstHitColliderWithIDEx", "hHitObject, nHitDist, x, y, z, i, j, k", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID"},
    {"getFirstHitSensor", "hHitObject, nHitDist, nHitSensorID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
    {"getFirstHitSensorWithID", "hHitObject, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSensorID"},
    {"getFirstHitSensorWithIDInRange", "hHitObject, nHitDist, nHitSensorID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID"},
    {"getFirstHitTerrainChunk", "nHitChunk, nHitDist, nHitSurfaceID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
    {"getTerrainHeight", "nHeight", "hScene, x, z"},
    {"getTerrainNormal", "i, j, k", "hScene, x, z"},
    {"getTerrainStatus", "nStatus", "hScene"},
    {"setTerrainTextureFilteringMode", "", "hScene, kFilteringMode"},
    {"setTerrainLODSwitchThreshold", "", "hScene, nThreshold"},
    {"setTerrainVegetationLayerMaxVisibleInstances", "", "hScene, nLayer, nCount"},
    {"setTerrainVegetationLayerVisible", "", "hScene, nLayer, bVisible"},
    {"setTerrainVegetationLayerTextureFilteringMode", "", "hScene, nLayer, kFilteringMode"},
    {"getTerrainVegetationLayerCount", "nCount", "hScene"},
    {"setDynamicsTimeStep", "", "hScene, nTimeStep"},
    {"getDynamicsTimeStep", "nTimeStep", "hScene"},
    {"setDynamicsIterationsPerStep", "", "hScene, nIterations"},
    {"getDynamicsIterationsPerStep", "nIterations", "hScene"},
    {"setPaused", "", "hScene, bPaused"},
    {"setPerPixelLightingMinScreenSize", "", "hScene, nSize"},
    {"getPerPixelLightingMinScreenSize", "nSize", "hScene"},
    {"setNormalMappingMinScreenSize", "", "hScene, nSize"},
    {"getNormalMappingMinScreenSize", "nSize", "hScene"},
    {"setNormalMappingFadeScreenSize", "", "hScene, nSize"},
    {"getNormalMappingFadeScreenSize", "nSize", "hScene"},
    {"setSpecularLightingMinScreenSize", "", "hScene, nSize"},
    {"getSpecularLightingMinScreenSize", "nSize", "hScene"},
    {"setSpecularLightingFadeScreenSize", "", "hScene, nSize"},
    {"getSpecularLightingFadeScreenSize", "nSize", "hScene"},
    {"setDynamicShadowsFadeDistance", "", "hScene, nDistance"},
    {"getDynamicShadowsFadeDistance", "nDistance", "hScene"},
    {"setDynamicShadowsMaxDistance", "", "hScene, nDistance"},
    {"getDynamicShadowsMaxDistance", "nDistance", "hScene"},
    {"launchRay", "true, x, y, z, i, j, k, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", 1},
};

// Values here hides the base fixture's function of the same name. Neither is virtual, so the class
// a test derives from decides which one it gets, and just this one evens out negative zeros.
class ScenePackage : public ScenePackageFixture
{
protected:
    void SetUp() override
    {
        ScenePackageFixture::SetUp();
        // Has to follow the base SetUp, which is what fills pArena.
        MakeSceneHandle();
    }
    // The results of the call joined with spaces ("nil" for nil), numbers plus 0 so that
    // a negative zero reads "0".
    std::string Values(const std::string& call)
    {
        // The count comes from select ( '#', ... ) because the length of a Lua table with nils in
        // it is not dependable; a miss such as "nil 0 0" would be at risk. The call's text is
        // pasted between the brackets of pack, so it may be a list of several calls, of which all
        // but the last are cut to one result. Adding 0 to -0 gives 0, so a normal computed as (-0,
        // 1, -0) reads "0 1 0". Other types, booleans among them, skip the addition, which would
        // raise an error on them.
        return Run("local function pack ( ... ) return select ( '#', ... ), { ... } end "
                   "local n, t = pack ( " + call + " ) local s = '' "
                   "for i = 1, n do local v = t [ i ] if type ( v ) == 'number' then v = v + 0 end "
                   "if i > 1 then s = s .. ' ' end s = s .. tostring ( v ) end result = s");
    }
    // The handle table empties with every call into an AI instance: "s" is made again.
    void MakeSceneHandle() { SetHandle("s", AIStack::kHandleKindScene, pArena); }
    // The object behind the object handle held by the global name, or null.
    Object* ObjectOf(const char* global)
    {
        // Works on the live Lua state and the current handle table, so it has to be called before
        // the next call into an AI instance. After that, the ID kept in the global no longer
        // stands for the object it was made for.
        lua_State* L = pStack->GetLuaState();
        lua_getglobal(L, global);
        // A handle reaches Lua as a pointer-like value whose address bits are the handle's ID, not
        // the address of an object, so the result is cut to 32 bits and must not be dereferenced.
        // For a global that is nil, lua_topointer returns null and the ID is 0.
        const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, -1)));
        // Leaves the Lua stack as it was found; the ID has already been read, so the value is no
        // longer needed.
        lua_pop(L, 1);
        const AIStack::Handle* handle = pStack->GetHandle(id);
        // The kind is checked before the cast because the stored pointer does not carry its type:
        // asked for "s", whose handle is of the scene kind, the function returns null and does not
        // pass a Scene off as an Object. An ID with no handle gives null too.
        return handle && handle->iKind == AIStack::kHandleKindObject ? static_cast<Object*>(handle->pPointer)
                                                                      : nullptr;
    }
};

} // namespace Quarrion::EngineCore::Tests
