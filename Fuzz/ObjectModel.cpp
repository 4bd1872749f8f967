// Reads model files from hostile bytes, as a damaged or forged file in a pack, the
// download cache or below the work path would present them: the model factory loads
// a model by name (the default object's record, and every model that record names,
// read the same bytes), and the model is dropped again. Every read must end with a
// clean result; the sanitizers catch any read outside the bytes.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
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
    ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
    if (ObjectModel* model = factory->GetObjectModel(String("Fuzz/Model")))
        model->Release();
    return 0;
}
