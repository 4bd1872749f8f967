// Reads animation clip files from hostile bytes, as a damaged or forged file in a pack,
// the download cache or below the work path would present them. A loaded clip is then
// used as the controller uses it: every track of every channel evaluated at times
// inside and outside its key-frame range, and edited (scaled, optimised, rotations
// made continuous). Every read must end with a clean true or false; the sanitizers
// catch any read outside the bytes, and the allocation checks any count that drives a
// loop or a reservation past them.
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    AnimClip* clip = nullptr;
    if (!AnimClip::Create(&clip))
        return 0;
    clip->SetName(String("Fuzz"));
    clip->Load();
    const float times[] = {-1.0f, static_cast<float>(clip->GetFirstKeyFrame()),
                           0.5f * static_cast<float>(clip->GetFirstKeyFrame() + clip->GetLastKeyFrame()),
                           static_cast<float>(clip->GetLastKeyFrame()) + 1.0f};
    for (uint32_t i = 0; i < clip->GetChannelCount(); ++i)
    {
        AnimChannel* channel = clip->GetChannelAt(i);
        for (uint32_t type = AnimTrack::kTypeTranslation; type <= AnimTrack::kTypeScale; ++type)
        {
            AnimTrack* track = channel->GetTrack(static_cast<AnimTrack::Type>(type));
            if (!track)
                continue;
            for (float time : times)
            {
                Vector3 v;
                Quaternion q;
                float f;
                track->GetCurve().Evaluate(time, v);
                track->GetCurve().Evaluate(time, q);
                track->GetCurve().Evaluate(time, f);
            }
            track->GetCurve().MakeRotationsContinuous();
        }
    }
    clip->Scale(2.0f);
    clip->Optimize();
    clip->ComputeSystemMemoryUsed();
    clip->Release();
    return 0;
}
