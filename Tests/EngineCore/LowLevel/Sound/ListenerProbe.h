#pragma once

// The OpenAL listener as the current context holds it: what the sound device last
// placed there.
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <AL/al.h>

namespace Quarrion::EngineCore::Tests
{

struct ListenerProbe
{
    Vector3 vPosition;
    Vector3 vAt;
    Vector3 vUp;

    static ListenerProbe Read()
    {
        ListenerProbe probe;
        alGetListener3f(AL_POSITION, &probe.vPosition.x, &probe.vPosition.y, &probe.vPosition.z);
        ALfloat orientation[6] = {};
        alGetListenerfv(AL_ORIENTATION, orientation);
        probe.vAt = Vector3(orientation[0], orientation[1], orientation[2]);
        probe.vUp = Vector3(orientation[3], orientation[4], orientation[5]);
        return probe;
    }

    // Places the listener somewhere no frame would put it.
    static void Scramble()
    {
        alListener3f(AL_POSITION, 9.0f, 9.0f, 9.0f);
        const ALfloat orientation[6] = {0.0f, 0.0f, 9.0f, 9.0f, 0.0f, 0.0f};
        alListenerfv(AL_ORIENTATION, orientation);
    }
};

} // namespace Quarrion::EngineCore::Tests
