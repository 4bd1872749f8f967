#pragma once

namespace Quarrion::EngineCore
{

class Resource;

// For the graphics resources whose files the engine cannot read or write yet: logs the
// warning "<Kind> '<name>' cannot be read : <kind> files are not supported yet" (or
// "written" when reading is false) in the Load/Save category and answers false.
bool GFXRefuseResourceFile(const Resource& resource, const char* kind, const char* kindInText, bool reading);

} // namespace Quarrion::EngineCore
