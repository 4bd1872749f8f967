#pragma once

// ContentTool's writer of scenes: each object of the description made with its
// attributes and controllers (shape, light, camera, body, sounds, AI), then the scene
// file written by the engine. The resources the objects name must be in the factory.
#include "ContentSources.h"

namespace Quarrion::ContentTool
{

// False, reported, when an object or the file cannot be made.
bool ContentWriteScene(const SceneSource& source);

} // namespace Quarrion::ContentTool
