// Reads HUD template files (".hud") from hostile bytes, as a damaged or forged file
// would present them, then instantiates what was read into a tree. The bytes are
// served as every file opened, so each resource a record names reads the same bytes
// (and fails cleanly). Every input must end within its time limit with a template whose
// names are unique and never empty, whatever the file's counts promise.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Fuzz/Support/FuzzImage.h"

#include <chrono>
#include <cstdint>

using namespace Quarrion::EngineCore;

namespace
{
// The most one input may take, sanitizers included.
constexpr auto kHUDTemplateFileTimeLimit = std::chrono::seconds(10);

template <typename T>
void CheckHUDTemplateNames(const StringHashTable<T*>& table)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        Quarrion::Fuzz::Check(!table.GetKeyAt(i)->IsEmpty() && *table.GetAt(i) != nullptr);
        if (i > 0)
            Quarrion::Fuzz::Check(table.GetKeyAt(i - 1)->CompareFast(*table.GetKeyAt(i)) < 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Up to 4 MB: room for nesting and repeated names thousands deep.
    if (size > (1u << 22))
        return 0;
    const auto start = std::chrono::steady_clock::now();
    Quarrion::Fuzz::ServedImage served(data, size);
    HUDTemplate* hudTemplate = nullptr;
    if (!HUDTemplate::Create(&hudTemplate))
        return 0;
    hudTemplate->SetName(String("Fuzz"));
    hudTemplate->Load();
    CheckHUDTemplateNames(hudTemplate->GetElements());
    CheckHUDTemplateNames(hudTemplate->GetActions());
    CheckHUDTemplateNames(hudTemplate->GetTimers());
    for (uint32_t i = 0; i < hudTemplate->GetActions().GetCount(); ++i)
    {
        const HUDTemplate::ActionDesc& action = **hudTemplate->GetActions().GetAt(i);
        for (uint32_t c = 0; c < action.aCommands.GetCount(); ++c)
            Quarrion::Fuzz::Check(!action.aCommands[c].IsEmpty());
    }
    Array<ResourceRef> references;
    hudTemplate->SearchReferencedResources(Resource::kTypeAll, references, false, false);

    HUDTree* tree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    Quarrion::Fuzz::Check(tree->InstanciateTemplate(hudTemplate, "fuzz"));
    tree->RunOneFrame(0.05f);
    Quarrion::Fuzz::Check(tree->CheckValidity());
    tree->DestroyTemplateInstance("fuzz");
    Quarrion::Fuzz::Check(tree->aElements.GetCount() == 0 && tree->aActions.GetCount() == 0 &&
                          tree->aTimers.GetCount() == 0);
    tree->Release();
    hudTemplate->Release();
    Quarrion::Fuzz::Check(std::chrono::steady_clock::now() - start < kHUDTemplateFileTimeLimit);
    return 0;
}
