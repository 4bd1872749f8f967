#pragma once

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <set>
#include <string>

namespace Quarrion::EngineCore::Tests
{

// A movie resource with a stream for every name except those listed as missing (and
// for every external file that passes the movie's checks), whose playback progress a
// test moves by hand.
// Installed as the factory's movie class, it serves the movie player's OpenMovie and
// OpenExternalMovie. Counts the movies alive.
class FakeMovie : public MOVMovie
{
public:
    struct Script
    {
        std::set<std::string> aMissing;
        int iAlive = 0;
    };

    static Script& GetScript()
    {
        static Script script;
        return script;
    }

    static bool Create(Resource*& resource)
    {
        resource = new FakeMovie();
        return resource != nullptr;
    }
    static void InstallOn(ResourceFactory& factory)
    {
        GetScript() = Script();
        factory.SetCreateFunction(kTypeMovie, &Create);
    }

    FakeMovie() { ++GetScript().iAlive; }

    bool Load() override
    {
        bHasStream = GetScript().aMissing.count(GetName().GetBuffer()) == 0;
        return bHasStream;
    }
    void SetPlaybackProgress(float progress) { fPlaybackProgress = progress; }

protected:
    ~FakeMovie() override { --GetScript().iAlive; }
    // Every file that passes the movie's checks opens.
    bool OpenStream(const String&) override { return true; }
};

} // namespace Quarrion::EngineCore::Tests
