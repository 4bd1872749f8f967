#pragma once

// ContentTool's terrains: the terrain, heights, layer and grass statements of a
// scene, and the terrain built from them with the engine's terrain classes (its data
// block is written with the scene file). The material layer is baked into one texture
// per node of the terrain's chunk tree, the form in which the player draws a terrain.
#include "ContentSources.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace Quarrion::EngineCore
{
class Scene;
} // namespace Quarrion::EngineCore

namespace Quarrion::ContentTool
{

bool ContentIsTerrainStatement(const std::string& keyword);
// Reads one of the terrain statements into the last scene of the pack; false,
// reported, when it is wrong.
bool ContentReadTerrainStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                                 PackSource& pack);
// False, reported at the terrain's statement, when a scene's terrain lacks its heights.
bool ContentFinishTerrain(const SceneSource& scene);
// Gives the scene its terrain, the baked textures written below the work path; false,
// reported, when a part of it cannot be made.
bool ContentBuildTerrain(EngineCore::Scene& scene, const TerrainSource& source, const std::filesystem::path& work);

} // namespace Quarrion::ContentTool
