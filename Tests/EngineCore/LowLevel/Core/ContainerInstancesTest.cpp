// The memory category of each owner's containers, as the owners declare them: every
// block an instance allocates carries its category, and a table's key and value arrays
// carry the table's.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainLayerChunks.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The category is part of the container's type, so the compiler deduces it from the type of the
// pointer. The pointer's value is never used, which is why Category() can pass null.
template <typename T, unsigned char category>
constexpr int CategoryOf(const Array<T, category>*)
{
    // Widening to int leaves room for the -1 of TableCategory(), which no unsigned char can equal.
    return category;
}

// Any table, through its base.
template <typename K, typename V, unsigned char category>
constexpr int CategoryOf(const HashTable<K, V, category>*)
{
    // A pointer to a class derived from HashTable is accepted as well: the compiler deduces K, V
    // and the category from the base class and converts the pointer to it.
    return category;
}

// Takes the type just as decltype gives it, whether from a data member or from the call of a
// getter.
template <typename Container>
constexpr int Category()
{
    // A getter that returns a reference makes Container a reference type, and a pointer to a
    // reference can't be formed. So the reference and any const are stripped first.
    return CategoryOf(static_cast<const std::remove_cvref_t<Container>*>(nullptr));
}

// A table's own category, which its key and value arrays must share.
template <typename Table>
constexpr int TableCategory()
{
    using Keys = decltype(std::declval<Table&>().GetKeys());
    using Values = decltype(std::declval<Table&>().GetValues());
    // All three categories must agree before one is reported. If, say, the values array differed
    // from its table, the result would be -1, which equals no category, and the table's row would
    // fail.
    return Category<Keys>() == Category<Table>() && Category<Values>() == Category<Table>() ? Category<Table>() : -1;
}

// One container to check; a row holds only constants and a label, so no engine object stands
// behind it.
struct Row
{
    // Printed when the row fails, as the two numbers alone would not tell which container is
    // meant. It points to a string literal, which lives as long as the program.
    const char* pOwner;
    // Deduced from the declared type, or -1 if a table and its arrays disagree.
    int iFound;
    // Written out by hand, so that a changed declaration shows up as a difference.
    int iListed;
};

// No owner is ever constructed here. Inside decltype a data member can be named without an object,
// and std::declval stands in for one where a getter's return type is wanted. A renamed member
// therefore stops the build, while a changed category fails the test when it runs.
TEST(ContainerInstances, EachOwnersContainersCarryTheirCategory)
{
    using Tree = HUDTree;
    // Hash tables go through TableCategory() and plain arrays through Category(). A new row for a
    // table needs the former: Category() would compile for it too, but would skip the comparison
    // with the key and value arrays.
    const Row rows[] = {
        // Interface, scene, dynamics and sound data.
        {"HUDTree components", TableCategory<decltype(Tree::aElements)>(), kMemoryCategoryDefault},
        {"HUDTree actions", TableCategory<decltype(Tree::aActions)>(), kMemoryCategoryDefault},
        {"HUDTree timers", TableCategory<decltype(Tree::aTimers)>(), kMemoryCategoryDefault},
        {"HUDTree components by tag", TableCategory<decltype(Tree::aTaggedElements)>(), kMemoryCategoryDefault},
        {"HUDTree actions by tag", TableCategory<decltype(Tree::aTaggedActions)>(), kMemoryCategoryDefault},
        {"HUDTree timers by tag", TableCategory<decltype(Tree::aTaggedTimers)>(), kMemoryCategoryDefault},
        {"HUDTree offscreen outputs", TableCategory<decltype(Tree::aOffscreenOutputs)>(), kMemoryCategoryDefault},
        {"HUDTree component lists", Category<decltype(Tree::aTopLevelElements)>(), kMemoryCategoryDefault},
        {"HUDTree modal components", Category<decltype(Tree::aModalElements)>(), kMemoryCategoryDefault},
        {"HUDTree action lists", Category<decltype(Tree::aRunningActions)>(), kMemoryCategoryDefault},
        {"HUDTree timer list", Category<decltype(Tree::aTimerWorkList)>(), kMemoryCategoryDefault},
        {"HUDTree sound channels", Category<decltype(Tree::aSoundChannels)>(), kMemoryCategoryDefault},
        {"HUDTree input-event mappings", Category<decltype(Tree::aInputEventMappings)>(), kMemoryCategoryDefault},
        {"HUDTemplate components", TableCategory<decltype(std::declval<HUDTemplate&>().GetElements())>(),
         kMemoryCategoryDefault},
        {"HUDTemplate actions", TableCategory<decltype(std::declval<HUDTemplate&>().GetActions())>(),
         kMemoryCategoryDefault},
        {"HUDTemplate timers", TableCategory<decltype(std::declval<HUDTemplate&>().GetTimers())>(),
         kMemoryCategoryDefault},
        {"Scene objects by identifier", TableCategory<decltype(std::declval<Scene&>().GetObjects())>(),
         kMemoryCategoryDefault},
        {"Scene object lists", Category<decltype(std::declval<Scene&>().GetSensorList())>(), kMemoryCategoryDefault},
        {"SceneDynamicsManager static mesh vertices", Category<decltype(SceneDynamicsManager::ODEStaticGeom::aVertices)>(),
         kMemoryCategoryDynamics},
        {"SceneDynamicsManager static mesh indices", Category<decltype(SceneDynamicsManager::ODEStaticGeom::aIndices)>(),
         kMemoryCategoryDynamics},
        {"SoundBank sounds", TableCategory<decltype(std::declval<SoundBank&>().GetSounds())>(), kMemoryCategorySounds},
        // Terrain, pixel-map and culling data.
        {"TerrainChunk vegetation records", TableCategory<decltype(std::declval<TerrainChunk&>().GetVegetationInfos())>(),
         kMemoryCategoryTerrain},
        {"TerrainChunk material records", TableCategory<decltype(std::declval<TerrainChunk&>().GetMaterialInfos())>(),
         kMemoryCategoryTerrain},
        {"TerrainChunk vegetation anchors", Category<decltype(TerrainChunk::VegetationInfos::aAnchors)>(),
         kMemoryCategoryTerrain},
        {"Terrain layer mask maps", TableCategory<decltype(std::declval<TerrainLayerChunks&>().GetMasks())>(),
         kMemoryCategoryTerrain},
        {"Terrain layer chunk list", Category<decltype(std::declval<TerrainLayerChunks&>().GetList())>(),
         kMemoryCategoryTerrain},
        {"TerrainChunkTree shared textures", TableCategory<decltype(std::declval<TerrainChunkTree&>().GetTextureTable())>(),
         kMemoryCategoryDefault},
        {"GFXPixelMap brush colours", Category<decltype(GFXPixelMap::Brush::aPixels)>(), kMemoryCategoryDefault},
        {"GFXCullingTree triangle index lists", Category<decltype(GFXCullingTree::Node::aTriangles)>(),
         kMemoryCategoryDefault},
    };
    // The check is not fatal, so one run lists all the rows that differ instead of stopping at the
    // first.
    for (const Row& row : rows)
        EXPECT_EQ(row.iFound, row.iListed) << row.pOwner;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
