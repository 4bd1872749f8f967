// Reads object records from hostile bytes in an editor kernel, where every object
// reads its edition section (flags, name, shape settings) instead of passing over it;
// the record is written again and read back, as the player-mode target does.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzObjectRecord.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages(Kernel::kModeEditor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quarrion::Fuzz::RoundTripObjectRecord(data, size);
    return 0;
}
