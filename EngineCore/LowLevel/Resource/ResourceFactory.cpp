#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

ResourceFactory::ResourceFactory()
{
    KernelTrace::Record("ResourceFactory::ResourceFactory", this);
}

ResourceFactory::~ResourceFactory()
{
    for (Resource* resource : aPendingResources)
        resource->Release();
    aPendingResources.RemoveAll(true);
    KernelTrace::Record("ResourceFactory::~ResourceFactory", this);
}

void ResourceFactory::AddPendingResource(Resource* resource)
{
    for (Resource* pending : aPendingResources)
        if (pending == resource)
            return;
    if (aPendingResources.Add(resource) != Array<Resource*>::kInvalidIndex)
        resource->AddRef();
}

void ResourceFactory::RemovePendingResource(Resource* resource)
{
    for (uint32_t i = 0; i < aPendingResources.GetCount(); ++i)
    {
        if (aPendingResources[i] == resource)
        {
            aPendingResources.RemoveAt(i, 1);
            resource->Release();
            return;
        }
    }
}

uint32_t ResourceFactory::FlushPendingResources()
{
    uint32_t i = 0;
    while (i < aPendingResources.GetCount())
    {
        Resource* resource = aPendingResources[i];
        if (!resource->FinishLoading())
        {
            ++i;
            continue;
        }
        aPendingResources.RemoveAt(i, 1);
        resource->Release();
    }
    return aPendingResources.GetCount();
}

void ResourceFactory::DumpContent()
{
    Log::Message(0, "==========================");
    Log::Message(0, "Dumping Resource Factory :");
    Log::Message(0, "==========================");
    Log::Message(0, "==========================");
}

} // namespace Quarrion::EngineCore
