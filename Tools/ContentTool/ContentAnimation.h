#pragma once

// The animation part of a pack's description: skeletons, animation clips and banks,
// limbs (box meshes skinned to a skeleton) and the objects that play a bank. The
// statements are read here into the pack's sources; ContentResources writes them with
// the engine's skeleton, clip, bank and mesh writers.
#include "ContentSources.h"

#include <sstream>
#include <string>

namespace Quarrion::ContentTool
{

// Whether the keyword is one of the statements read here.
bool ContentIsAnimationStatement(const std::string& keyword);

// Reads the rest of one statement into pack; false, with the reason on stderr, when it
// is malformed or names what is not described above it.
bool ContentReadAnimationStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                                   PackSource& pack);

} // namespace Quarrion::ContentTool
