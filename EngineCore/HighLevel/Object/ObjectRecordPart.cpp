/*
 * Carries one record section through loading, copying and saving as raw bytes, paired with the
 * record version that gives them their layout.
 */
#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

bool ObjectRecordPart::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t size = file.GetBytesLeftInSection();
    // Emptied first so that a second Load replaces the bytes instead of adding to them. A section
    // of size 0 counts as read.
    oBytes.SetDataSize(0);
    bool read = size == 0 || oBytes.AddData(size, nullptr);
    if (read && size > 0)
        file.ReadBuffer(oBytes.GetData(), 1, size);
    iVersion = version;
    file.EndReadSection();
    return read;
}

bool ObjectRecordPart::Save(File& file, const char* partName) const
{
    bool keep = oBytes.GetDataSize() > 0 && iVersion == Object::kFileVersion;
    if (oBytes.GetDataSize() > 0 && !keep)
        Log::WarningF(kLogCategoryLoadSave, "The %s part of an object record of version %d is saved empty", partName,
                      static_cast<int>(iVersion));
    file.BeginWriteSection();
    if (keep)
        file.WriteBuffer(oBytes.GetData(), 1, oBytes.GetDataSize());
    // The section is closed even when nothing was put in it, because Load enters one section here
    // whatever it holds.
    file.EndWriteSection();
    return true;
}

void ObjectRecordPart::Copy(const ObjectRecordPart& other)
{
    oBytes = other.oBytes;
    iVersion = other.iVersion;
}

} // namespace Quarrion::EngineCore
