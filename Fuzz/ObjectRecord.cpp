// Reads object records from hostile bytes, as a damaged or forged scene, model or
// group part would present them: an object reads the record (its attributes, their
// nested records and the models it names, which read the same bytes as model files),
// writes it again and reads what it wrote. Every read must end with a clean true or
// false; the sanitizers catch any read outside the bytes, and the allocation checks
// any count that drives a loop or a reservation past them. Two AI models are held in
// memory, as a loaded game holds its models, so that the AI part of a record naming
// them reaches the instances' reads: "Brains/Guard" with a number, a string, a table
// and an XML variable, "Brains/Scout" with one of no type.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzObjectRecord.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

namespace
{
AIModel* NewPersistentModel(const char* name)
{
    AIModel* model = nullptr;
    AIModel::Create(&model);
    Quarrion::Fuzz::Check(model != nullptr);
    model->SetName(String(name));
    Kernel::GetInstance()->GetResourceFactory()->AddPersistantResource(model);
    return model;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    AIModel* guard = NewPersistentModel("Brains/Guard");
    const struct
    {
        const char* pName;
        AIVariable::Type eType;
    } variables[] = {{"speed", AIVariable::kTypeNumber},
                     {"name", AIVariable::kTypeString},
                     {"path", AIVariable::kTypeTable},
                     {"notes", AIVariable::kTypeXML}};
    for (const auto& variable : variables)
    {
        guard->GetVariables().AddEmpty(String(variable.pName));
        guard->GetVariables().Get(String(variable.pName))->oValue.SetType(variable.eType);
    }
    AIModel* scout = NewPersistentModel("Brains/Scout");
    scout->GetVariables().AddEmpty(String("range"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quarrion::Fuzz::RoundTripObjectRecord(data, size);
    return 0;
}
