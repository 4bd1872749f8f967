// Opens and decodes movies from hostile bytes, as a damaged or forged ".ogg" movie would
// present them: the bytes are served as the movie's file, streamed in memory through
// the download cache's hook. The movie is held under its mutex and its buffering steps
// are driven over a clock that runs through the whole clip; every open must end with a
// clean true or false, and an opened movie must have a power-of-two texture holding its
// picture.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fuzz/Support/FuzzDevice.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    // A movie opens only with a texture for its frames, hence a device.
    Quarrion::Fuzz::OpenOffscreenDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    Resource* resource = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeMovie, String("Fuzz"));
    if (!resource)
        return 0;
    auto* movie = static_cast<MOVMovie*>(resource);
    movie->Lock();
    if (movie->IsStreamOpen())
    {
        const uint32_t width = movie->GetVideoWidth(), height = movie->GetVideoHeight();
        Check(width > 0 && height > 0 && movie->GetFrameBuffer() != nullptr);
        // Late frames, early frames and the end of the clip, at most 64 steps.
        for (int step = 0; step < 64 && !movie->IsPaused(); ++step)
        {
            movie->SetPlaybackClock(float(step) * 0.25f);
            movie->BufferAndDecodeAudio();
            movie->BufferFrame();
            movie->DecodeFrame();
            movie->LockDecodedAudioBuffer();
            if (movie->IsDecodedAudioBufferReady())
                movie->ClearDecodedAudioBuffer();
            movie->UnlockDecodedAudioBuffer();
            const float progress = movie->GetPlaybackProgress();
            Check(progress >= 0.0f && progress <= 1.0f);
        }
    }
    movie->Unlock();
    movie->Pause();
    if (GFXTexture* texture = movie->GetTexture())
        Check(texture->GetWidth() >= movie->GetVideoWidth() && (texture->GetWidth() & (texture->GetWidth() - 1)) == 0);
    movie->Stop();
    movie->GetTexture();
    movie->Release();
    return 0;
}
