#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Resource;
class String;

// For the graphics resources whose files the engine cannot read or write yet: logs the
// warning "<Kind> '<name>' cannot be read : <kind> files are not supported yet" (or
// "written" when reading is false) in the Load/Save category and answers false.
bool GFXRefuseResourceFile(const Resource& resource, const char* kind, const char* kindInText, bool reading);

// The resource of type named by a name read from a record: the kernel's factory is asked
// for the current pack name followed by storedName. Carries a new reference; null for
// an empty name, without a kernel or when the factory has none.
Resource* GFXGetPackResource(uint32_t type, const String& storedName);

// The name a record stores for resource: its name without a leading import mark; empty
// for none.
String GFXGetRecordName(const Resource* resource);

// The head of an effect instance's record (inside its File section): a format byte (1
// written, not looked at when read) and the record name of its resource. The reader
// answers the resource of that name as GFXGetPackResource does.
void GFXSaveInstanceRecordHead(File& file, const Resource* resource);
Resource* GFXLoadInstanceRecordHead(File& file, uint32_t type);

} // namespace Quarrion::EngineCore
