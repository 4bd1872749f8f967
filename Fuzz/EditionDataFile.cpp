// Reads edition files (".edf") from hostile bytes, as a damaged or forged file beside
// a resource would present them: the entry count and every array count must never
// drive more reads or a larger reservation than the file holds. What was read is
// written again and read back: the second read must succeed and find the same entries.
#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzScratch.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages(Kernel::kModeEditor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    EditionData data1;
    {
        Quarrion::Fuzz::ServedImage served(data, size);
        data1.Load(String("Fuzz.edf"));
    }
    Check(data1.GetEntryCount() <= size / 9);
    // The image Save would write, read back from memory; closing the file writes it
    // to the scratch folder.
    File written;
    if (!data1.OpenForSaveAndSaveHeader(String(Quarrion::Fuzz::ScratchPath("written.edf").c_str()), written, 1))
        return 0;
    data1.SaveEntries(written);
    Buffer& image = written.GetStream();
    EditionData data2;
    Quarrion::Fuzz::ServedImage again(image.GetData(), image.GetDataSize());
    Check(data2.Load(String("Again.edf")));
    Check(data2.GetEntryCount() == data1.GetEntryCount());
    return 0;
}
