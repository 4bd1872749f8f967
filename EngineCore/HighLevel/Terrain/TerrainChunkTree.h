#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;

// The level-of-detail tree of a terrain's chunks. Terrain geometry, node textures and
// their refinement come with the terrain subsystem, which does not exist in the engine
// yet: for now the tree only follows the terrain quality option of the first game of
// the kernel's game factory, so that a change of that option reaches it on the next
// update, as it will reach the real tree's visual-quality handling.
class TerrainChunkTree
{
public:
    // The quality before any update: differs from every option value, so the first
    // update always applies the game's setting.
    static constexpr uint32_t kNoQualitySeen = 0xFFFFFFFF;

    TerrainChunkTree() = default;
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    // One update for the camera: reads the terrain quality option of the first game
    // (0 without a game) and applies it when it differs from the last value seen.
    void Update(Object* camera);
    // The terrain quality the tree last applied; kNoQualitySeen before the first update.
    uint32_t GetVisualQuality() const { return iVisualQuality; }
    // Recomputes the sectors of the tree's nodes; the tree has no nodes yet.
    void UpdateNodesSectors() {}

private:
    void ApplyVisualQuality(uint32_t quality);

    uint32_t iVisualQuality = kNoQualitySeen;
};

} // namespace Quarrion::EngineCore
