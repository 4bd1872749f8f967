/*
 * Keeps one bit per sector in an allocated array whose length is asked from the allocator, so no
 * separate count is stored. Until Create succeeds, writes do nothing and reads answer visible.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

bool SceneSectorPVS::Create(uint32_t sectorCount)
{
    Destroy();
    if (sectorCount < kMinSectorCount)
        return false;
    uint32_t byteCount = sectorCount / 8 + (sectorCount % 8 ? 1 : 0);
    if (!Memory::AllocArray(pBits, byteCount, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    // Everything starts visible, spare bits included: 10 sectors take 2 bytes, of which 6 bits go
    // unused.
    std::memset(pBits, 0xFF, byteCount);
    return true;
}

void SceneSectorPVS::Destroy()
{
    if (pBits)
        Memory::FreeArray(pBits, false);
}

uint32_t SceneSectorPVS::GetByteCount() const
{
    return pBits ? Memory::GetArrayCount(pBits) : 0;
}

void SceneSectorPVS::SetSectorVisible(uint32_t sector, bool visible)
{
    // Without a set the byte count is 0, so this test also covers a null pBits.
    if (sector / 8 >= GetByteCount())
        return;
    uint8_t mask = static_cast<uint8_t>(1u << (sector % 8));
    if (visible)
        pBits[sector / 8] |= mask;
    else
        pBits[sector / 8] &= static_cast<uint8_t>(~mask);
}

bool SceneSectorPVS::IsSectorVisible(uint32_t sector) const
{
    if (sector / 8 >= GetByteCount())
        return true;
    return (pBits[sector / 8] & (1u << (sector % 8))) != 0;
}

} // namespace Quarrion::EngineCore
