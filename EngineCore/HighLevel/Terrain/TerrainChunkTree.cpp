#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

namespace
{
// The terrain quality asked for by the first game of the kernel's factory; 0 without one.
uint32_t GetRequestedQuality()
{
    GameFactory* factory = Kernel::GetInstance()->GetGameFactory();
    if (!factory || factory->GetGameCount() == 0 || !factory->GetGameAt(0))
        return 0;
    return factory->GetGameAt(0)->GetOption(Game::kOptionTerrainsQuality);
}
} // namespace

void TerrainChunkTree::Update(Object* /*camera*/)
{
    uint32_t quality = GetRequestedQuality();
    if (quality != iVisualQuality)
        ApplyVisualQuality(quality);
}

void TerrainChunkTree::ApplyVisualQuality(uint32_t quality)
{
    // The tree has no nodes to rebuild yet: it records the quality it now draws at.
    iVisualQuality = quality;
    KernelTrace::Record("TerrainChunkTree::ApplyVisualQuality", this);
}

} // namespace Quarrion::EngineCore
