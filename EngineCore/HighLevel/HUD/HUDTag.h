#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// The tag a HUD tree gave one of its components, actions or timers at creation, kept
// on the object itself: the tree's tables of tags are sorted by tag, so the object's
// own entry is then found by halving rather than by walking a table for its value.
// Only the tree writes it. The empty text is a tag like any other, so bTagged is what
// tells a tagged object from an untagged one.
struct HUDTag
{
    String sText;
    bool bTagged = false;
};

} // namespace Quarrion::EngineCore
