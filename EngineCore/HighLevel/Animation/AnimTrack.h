#pragma once

#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One curve with a role inside an animation channel: translation and scale tracks are
// expected to hold Vector3 keys, rotation tracks Quaternion keys. Nothing checks the
// fit; a track whose keys do not fit simply fails to evaluate.
class AnimTrack
{
public:
    enum Type : uint32_t
    {
        kTypeTranslation = 1,
        kTypeRotation = 2,
        kTypeScale = 3,
    };

    AnimCurve& GetCurve() { return oCurve; }
    const AnimCurve& GetCurve() const { return oCurve; }

    // The curve section of the track's curve; version is the clip file's.
    bool Load(File& file, unsigned char version) { return oCurve.Load(file, version); }
    bool Save(File& file) { return oCurve.Save(file); }

private:
    AnimCurve oCurve;
};

} // namespace Quarrion::EngineCore
