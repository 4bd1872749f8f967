#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A movie resource whose current frame is a texture. Movie decoding does not exist in
// the engine yet: a movie has no stream, and stopping it only asks for the stop.
class MOVMovie : public Resource
{
public:
    MOVMovie()
        : Resource(kTypeMovie)
    {
    }

    // Asks the movie to stop.
    void Stop();

    // Nothing to read or write until movie decoding exists.
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

protected:
    ~MOVMovie() override = default;
};

} // namespace Quarrion::EngineCore
