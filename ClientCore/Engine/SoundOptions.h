#pragma once

#include <cstdint>

namespace Quarrion::ClientCore
{

// The volumes of music and sounds, in percent (100 full; a negative level is a muted
// one that remembers its value).
class SoundOptions
{
public:
    int32_t iMusicLevel = 100;
    int32_t iSoundLevel = 100;
};

} // namespace Quarrion::ClientCore
