/*
 * Gives graphics resources a shared refusal for files that cannot be read or written, and a common
 * way for records to refer to a resource by name. Saving stores the name without a pack; loading
 * puts the current pack name in front and asks the kernel's factory. The two record head functions
 * must keep the same field order.
 */
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

bool GFXRefuseResourceFile(const Resource& resource, const char* kind, const char* kindInText, bool reading)
{
    Log::WarningF(kLogCategoryLoadSave, "%s '%s' cannot be %s : %s files are not supported yet", kind,
                  resource.GetName().GetBuffer(), reading ? "read" : "written", kindInText);
    return false;
}

Resource* GFXGetPackResource(uint32_t type, const String& storedName)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (!factory || storedName.IsEmpty())
        return nullptr;
    return factory->GetResource(static_cast<Resource::Type>(type), kernel->GetPackName() + storedName);
}

String GFXGetRecordName(const Resource* resource)
{
    return resource ? resource->GetNameForSave() : String();
}

void GFXSaveInstanceRecordHead(File& file, const Resource* resource)
{
    // The cast selects the one-byte form that the reader extracts into its uint8_t; a bare 1 is an
    // int.
    file << static_cast<uint8_t>(1) << GFXGetRecordName(resource);
}

Resource* GFXLoadInstanceRecordHead(File& file, uint32_t type)
{
    uint8_t format = 0;
    file >> format;
    String name;
    file.GetSecureString(name, file.GetBytesLeftInSection());
    return GFXGetPackResource(type, name);
}

} // namespace Quarrion::EngineCore
