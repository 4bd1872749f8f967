/*
 * Creates, saves, loads and copies an object's editor settings, with the shape settings in a block
 * owned through pShapeEditionData. Save writes the version, flags, name and shape block in that
 * order, and Load reads them in the same order, skipping what an older version does not hold. Load
 * leaves the tool constraints and the layer as they were, since the file does not carry them.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"

#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kObjectEditionFormat = 3;
constexpr uint8_t kObjectEditionFirstFormatWithName = 2;
constexpr uint8_t kObjectEditionFirstFormatWithShape = 3;
constexpr uint32_t kObjectEditionCopyClearedFlags = 0x7;
} // namespace

ObjectEditionData::ObjectEditionData() : sName("Unknown")
{
    Memory::Alloc(pShapeEditionData, true, __FILE__, __LINE__, kMemoryCategoryDefault);
}

ObjectEditionData::~ObjectEditionData()
{
    Memory::Free(pShapeEditionData, true);
}

bool ObjectEditionData::Save(File& file) const
{
    file << kObjectEditionFormat << iFlags << sName;
    if (pShapeEditionData)
        pShapeEditionData->Save(file);
    else
    {
        // The block of empty settings, so that the version still tells the truth.
        ObjectShapeEditionData empty;
        empty.Save(file);
    }
    return true;
}

bool ObjectEditionData::Load(File& file)
{
    uint8_t version = 0;
    file >> version >> iFlags;
    if (version >= kObjectEditionFirstFormatWithName)
    {
        // A name cut short by the section's end leaves the name as it was.
        String name;
        file >> name;
        if (!file.IsDamaged())
            sName = name;
    }
    // The shape block's own result is not needed, because it reads from the same file and the
    // final damage check covers it.
    if (version >= kObjectEditionFirstFormatWithShape && !file.IsDamaged() && pShapeEditionData)
        pShapeEditionData->Load(file);
    return !file.IsDamaged();
}

bool ObjectEditionData::Copy(const ObjectEditionData& other)
{
    iToolConstraints = other.iToolConstraints;
    iFlags = other.iFlags;
    iLayer = other.iLayer;
    sName = other.sName;
    if (pShapeEditionData && other.pShapeEditionData)
        pShapeEditionData->Copy(*other.pShapeEditionData);
    // Flags 0x203 become 0x200 here, so the uniform scale bit survives the copy.
    iFlags &= ~kObjectEditionCopyClearedFlags;
    return true;
}

} // namespace Quarrion::EngineCore
