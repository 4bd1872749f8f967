#pragma once

namespace Quarrion::EngineCore
{

// Fonts. For now only the process-wide start and stop of the font tables, which the
// kernel calls once each; this build keeps no font tables, so both do nothing.
class GFXFont
{
public:
    static bool Init();
    static void Shutdown();
};

} // namespace Quarrion::EngineCore
