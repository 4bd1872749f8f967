/*
 * Turns movie names into movie objects through the kernel's resource factory, which builds them
 * with the callback the constructor sets, so both open methods depend on that registration.
 */
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
bool CreateMovieResource(Resource*& resource)
{
    // Create needs a MOVMovie**, which cannot refer to the caller's Resource*, hence this local
    // and the conversion after it.
    MOVMovie* movie = nullptr;
    bool created = MOVMovie::Create(&movie);
    resource = movie;
    return created;
}
} // namespace

MOVPlayer::MOVPlayer()
{
    // Without a factory at this point nothing is registered, and the open methods do not retry it.
    if (ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory())
        factory->SetCreateFunction(Resource::kTypeMovie, &CreateMovieResource);
}

MOVMovie* MOVPlayer::OpenMovie(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!factory)
        return nullptr;
    // No separator is inserted: "a/" and "b" give "a/b".
    String fullName = kernel->GetPackName();
    fullName += name;
    return static_cast<MOVMovie*>(factory->GetResource(Resource::kTypeMovie, fullName));
}

MOVMovie* MOVPlayer::OpenExternalMovie(const String& name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    auto* movie = factory ? static_cast<MOVMovie*>(factory->CreateTemporaryResource(Resource::kTypeMovie)) : nullptr;
    if (!movie)
        return nullptr;
    if (movie->LoadExternal(name))
        return movie;
    // Gives back the temporary's reference, since the caller gets only null.
    movie->Release();
    return nullptr;
}

} // namespace Quarrion::EngineCore
