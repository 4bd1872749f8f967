#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A font (resource type 4), and the process-wide start and stop of the font tables.
//
// This is the least form of the resource until fonts are built: a font is a name the
// graphics device can hold as its default font; font files are not read or written
// (Load, Reload and Save answer false with a warning), and this build keeps no font
// tables, so Init and Shutdown do nothing.
class GFXFont : public Resource
{
public:
    GFXFont()
        : Resource(kTypeFont)
    {
    }

    static bool Init();
    static void Shutdown();

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXFont() override = default;
};

} // namespace Quarrion::EngineCore
