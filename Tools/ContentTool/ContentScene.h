#pragma once

// ContentTool's writer of scenes: each object of the description made with its
// attributes and controllers (shape, light, camera, body, sounds, AI) and the scene's
// terrain, then the scene file written by the engine. The resources the objects name must be in the factory.
#include "ContentSources.h"

#include <filesystem>

namespace Quarrion::ContentTool
{

// False, reported, when an object, the terrain or the file cannot be made. The
// terrain's baked textures are written below the work path.
bool ContentWriteScene(const SceneSource& source, const std::filesystem::path& work);

} // namespace Quarrion::ContentTool
