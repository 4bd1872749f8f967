/*
 * Finds models by exact name in a plain list and turns a missing name into a file read. A request
 * goes through the search, then the load, which makes a listed model first and fills it from the
 * file second; that file can ask for further models on the way, so these calls nest. Listing is
 * uncounted, and the model's destructor takes its own entry off the list.
 */
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// A model file names other models, which load while it loads; files may not chain
// deeper than this, so that names that grow with each level cannot exhaust the stack.
constexpr uint32_t kMaxModelLoadNesting = 32;
// Loads now in progress, shared by the whole program; raised and lowered around the one call that
// can nest.
uint32_t iModelLoadNesting = 0;

} // namespace

ObjectModelFactory::ObjectModelFactory()
    : sDirectory("Models/")
{
    KernelTrace::Record("ObjectModelFactory::ObjectModelFactory", this);
}

ObjectModelFactory::~ObjectModelFactory()
{
    aModels.RemoveAll(true);
    KernelTrace::Record("ObjectModelFactory::~ObjectModelFactory", this);
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name)
{
    if (name.IsEmpty())
        return nullptr;
    // A model is listed under its name before its file is read, so a file that leads back to its
    // own name finds the model here and does not read itself again. The search lends its pointer,
    // hence the added reference.
    if (ObjectModel* model = SearchObjectModel(name))
    {
        model->AddRef();
        return model;
    }
    ObjectModel* model = LoadObjectModel(name);
    if (!model)
        Log::WarningF(kLogCategoryNone, "Cannot load object model '%s'", name.GetBuffer());
    return model;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String& name)
{
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryNone, "Trying to load a model with an empty name");
        return nullptr;
    }
    String relative = Resource::PlaceInDirectory(name, sDirectory, String(".mdo"));
    String path;
    if (!Resource::BuildWorkPath(relative, "model", name, kLogCategoryNone, path))
        return nullptr;
    // The outermost load sees 0, so 32 loads can be in progress and the next one is refused before
    // its file is opened.
    if (iModelLoadNesting >= kMaxModelLoadNesting)
    {
        Log::WarningF(kLogCategoryNone, "Model '%s' not loaded : model files chain deeper than %u", name.GetBuffer(),
                      kMaxModelLoadNesting);
        return nullptr;
    }
    File file;
    // Opened before the model is made, so that a missing file leaves no entry in the list.
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
        return nullptr;
    ObjectModel* model = CreateObjectModel(0);
    if (model)
    {
        model->SetName(name);
        ++iModelLoadNesting;
        if (model->Load(file))
            model->SetReady(true);
        --iModelLoadNesting;
    }
    file.Close();
    return model;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(uint32_t type)
{
    ObjectModel* model = new (kMemoryCategoryDefault, __FILE__, __LINE__) ObjectModel();
    if (!model)
    {
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    model->CreateDefaultObject(type);
    AddObjectModel(model);
    model->SetReady(true);
    return model;
}

ObjectModel* ObjectModelFactory::CloneObjectModel(const ObjectModel& source)
{
    // Type 0 is enough, as the copy of the default object creates the kinds that the source has.
    // The name is copied too, and a later search by it gives whichever model was listed first.
    ObjectModel* model = CreateObjectModel(0);
    if (model)
        model->Copy(source);
    return model;
}

ObjectModel* ObjectModelFactory::SearchObjectModel(const String& name) const
{
    for (ObjectModel* model : aModels)
        if (model->GetName().IsSameText(name))
            return model;
    return nullptr;
}

void ObjectModelFactory::AddObjectModel(ObjectModel* model)
{
    aModels.Add(model);
}

void ObjectModelFactory::RemoveObjectModel(ObjectModel* model)
{
    // A model that is not listed is passed over in silence.
    for (uint32_t i = 0; i < aModels.GetCount(); ++i)
    {
        if (aModels[i] == model)
        {
            aModels.RemoveAt(i, 1);
            return;
        }
    }
}

void ObjectModelFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "==============================");
    Log::Message(kLogCategoryNone, "Dumping Object Model Factory :");
    Log::Message(kLogCategoryNone, "==============================");
    for (ObjectModel* model : aModels)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)",
                      model->GetName().IsEmpty() ? "Unknown" : model->GetName().GetBuffer(),
                      static_cast<int>(model->GetRefCount()));
    Log::Message(kLogCategoryNone, "==============================");
}

} // namespace Quarrion::EngineCore
