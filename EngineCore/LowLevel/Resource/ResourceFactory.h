#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Resource;

// The kernel's factory of resources. Loading by type and name does not exist yet;
// the factory keeps the list of pending resources (loads that finish later, on
// another thread) which the kernel flushes every drawn frame and at shut-down, and
// reports its content to the log.
class ResourceFactory
{
public:
    ResourceFactory();
    // Releases the resources still pending.
    ~ResourceFactory();
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // Lists a resource whose load finishes later, with one reference; nothing when it
    // is listed already.
    void AddPendingResource(Resource* resource);
    // Takes a resource off the pending list and releases the list's reference; nothing
    // when it is not listed.
    void RemovePendingResource(Resource* resource);
    // Asks every pending resource to finish; those that did leave the list (and lose
    // its reference). Returns how many are still pending.
    uint32_t FlushPendingResources();
    uint32_t GetPendingResourceCount() const { return aPendingResources.GetCount(); }
    Resource* GetPendingResourceAt(uint32_t index) const { return aPendingResources[index]; }

    // Writes the factory's content to the log (category 0).
    void DumpContent();

private:
    Array<Resource*> aPendingResources;
};

} // namespace Quarrion::EngineCore
