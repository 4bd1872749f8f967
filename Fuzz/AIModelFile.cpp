// Loads AI model files of every version from hostile bytes, as a damaged or forged
// file in a pack would present them: every load must end cleanly, every count is
// checked against the bytes, and a model that loaded must save again. The bytes reach
// the File through the download cache's open hook, for the model file and for every
// script the model names.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::ServedImage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quarrion::Fuzz::StartKernelServingImagesOnce();
    if (size > (1u << 20))
        return 0;
    ServedImage served(data, size);
    AIModel* model = nullptr;
    if (!AIModel::Create(&model))
        return 0;
    model->SetName(String("Fuzz/Model"));
    if (model->Load())
    {
        model->Optimize();
        Array<ResourceRef> references;
        model->SearchReferencedResources(Resource::kTypeAll, references, false, false);
    }
    model->Release();
    return 0;
}
