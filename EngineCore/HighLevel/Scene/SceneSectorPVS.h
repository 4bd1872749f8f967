#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The potentially-visible set of one sector: one bit per sector of the tree, bit j in
// byte j / 8 at position j mod 8 (least significant first), set when sector j may be
// seen from this one. A sector without a set sees every sector. Trees of 7 sectors or
// fewer carry no sets at all.
class SceneSectorPVS
{
public:
    static constexpr uint32_t kMinSectorCount = 8;

    SceneSectorPVS() = default;
    ~SceneSectorPVS() { Destroy(); }
    SceneSectorPVS(const SceneSectorPVS&) = delete;
    SceneSectorPVS& operator=(const SceneSectorPVS&) = delete;

    // Makes a set for sectorCount sectors with every bit set; false, with no set, for
    // fewer than 8 sectors or when memory runs out. Any previous set goes first.
    bool Create(uint32_t sectorCount);
    void Destroy();
    bool IsCreated() const { return pBits != nullptr; }
    // ceil(sector count / 8) for a set, 0 without one.
    uint32_t GetByteCount() const;
    uint8_t* GetBytes() { return pBits; }
    const uint8_t* GetBytes() const { return pBits; }

    // Sets or clears the bit of sector; nothing without a set or past its end.
    void SetSectorVisible(uint32_t sector, bool visible);
    // True without a set, past its end, or when the bit of sector is set.
    bool IsSectorVisible(uint32_t sector) const;

private:
    uint8_t* pBits = nullptr;
};

} // namespace Quarrion::EngineCore
