#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A custom cursor resource (type 15, "Cursors/", extension "cur"). It carries no data:
// loading always fails and saving writes an empty file. The cursor the player sees
// comes from the HUD tree's cursor shapes, not from these resources.
class HUDCursor : public Resource
{
public:
    HUDCursor();

    // The resource factory's maker of this type; false, with an error, when no memory
    // is left.
    static bool Create(HUDCursor** cursor);
    static bool Create(Resource*& resource);

    // False: there is nothing to read.
    bool Load() override;
    bool Reload() override;
    // Writes an empty file under the work folder's Resources/Cursors/; false, with a
    // warning, when the name leaves the work folder or the file cannot be written.
    bool Save() override;
    // Animated cursor files are not read: false.
    bool CreateFromFileANI(const String& path);

protected:
    ~HUDCursor() override = default;
};

} // namespace Quarrion::EngineCore
