#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A music (resource type 13, "Musics/<name>.mus"): an Ogg Vorbis file kept whole in
// memory for the life of the music and played as a stream by the sound device, which
// reads the bytes while it plays. The music owns its stream and its bytes.
class SNDMusic : public Resource
{
public:
    SNDMusic()
        : Resource(kTypeMusic)
    {
    }

    // An empty music with one reference for the caller; false, logged, when memory runs
    // out.
    static bool Create(SNDMusic** music);
    // The resource factory's create function of type 13.
    static bool Create(Resource*& resource);

    // The device's stream handle (1 to 8); 0 when no stream is open.
    uint32_t GetStreamHandle() const { return iStreamHandle; }
    // Seconds, from the stream at load.
    float GetLength() const { return fLength; }
    // The playback position of the stream in seconds; 0 with no stream.
    float GetCursor() const;

    // Fails when the sound device is not initialised, the file cannot be read or it is
    // not Ogg Vorbis (or every stream slot is taken).
    bool Load() override;
    bool Reload() override;
    // Music files are never written: clears the modified flag. True.
    bool Save() override;
    uint32_t ComputeSystemMemoryUsed() const override
    {
        return Resource::ComputeSystemMemoryUsed() + oFileBytes.GetDataSize();
    }

protected:
    ~SNDMusic() override;

private:
    Buffer oFileBytes;
    uint32_t iStreamHandle = 0;
    float fLength = 0.0f;
};

} // namespace Quarrion::EngineCore
