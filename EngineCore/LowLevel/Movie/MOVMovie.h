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

protected:
    ~MOVMovie() override = default;
};

} // namespace Quarrion::EngineCore
