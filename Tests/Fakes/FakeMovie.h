#pragma once

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <set>
#include <string>

namespace Quarrion::EngineCore::Tests
{

// A movie resource that "loads" every name except those listed as missing, whose
// start can be made to fail and whose playback progress a test moves by hand.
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

    bool Load() override { return GetScript().aMissing.count(GetName().GetBuffer()) == 0; }
    void SetPlaybackProgress(float progress) { fPlaybackProgress = progress; }

protected:
    ~FakeMovie() override { --GetScript().iAlive; }
};

} // namespace Quarrion::EngineCore::Tests
