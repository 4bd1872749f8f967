// Reads navigation sections from hostile bytes, as a damaged or forged scene file
// would present them, then runs the queries and the path search a navigation
// controller would run on what was loaded. A loaded grid must hold only links, lookup
// entries and cluster entries inside its node array; the sanitizers catch any read
// outside the bytes or the arrays.
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cmath>
#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    File file;
    if (!file.OpenForLoad("Fuzz.nav", true, "", false, nullptr, false))
        return 0;
    SceneNavigationManager grid;
    grid.Load(file);
    Quarrion::Fuzz::Check(grid.CheckIntegrity(false));
    const uint32_t count = grid.GetNodeCount();
    for (uint32_t i = 0; i < grid.GetLookupTable().GetCount(); ++i)
        Quarrion::Fuzz::Check(grid.GetLookupTable()[i].iFirstNode + uint64_t(grid.GetLookupTable()[i].iNodeCount) <= count);
    // Loaded positions are finite; a NaN query finds no node.
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3& position = grid.GetNodeAt(i).vPosition;
        Quarrion::Fuzz::Check(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
    }
    Quarrion::Fuzz::Check(grid.FindNearestNode(Vector3(0, 0, std::nanf(""))) == SceneNavigationManager::kInvalidIndex);
    const Vector3 points[] = {Vector3(), Vector3(-1e6f, 0, 1e6f), Vector3(3.5f, 1.0f, -2.25f)};
    for (const Vector3& point : points)
    {
        const uint32_t nearest = grid.FindNearestNode(point);
        Quarrion::Fuzz::Check(nearest == SceneNavigationManager::kInvalidIndex || nearest < count);
        Vector3 result;
        grid.FindNearestPoint(point, result);
        for (uint32_t cluster = 0; cluster <= grid.GetClusterCount() && cluster < 4; ++cluster)
            grid.FindNearestNodeInCluster(point, cluster);
    }
    Array<uint32_t> path;
    for (uint32_t i = 0; count != 0 && i < 8; ++i)
        grid.FindPath(i % count, (i * 7919u) % count, path);
    for (uint32_t node : path)
        Quarrion::Fuzz::Check(node < count);
    if (count != 0)
        grid.GetNodeNormalVector(count - 1);
    grid.FindRandomNodeInCluster(0);
    grid.Remesh();
    Quarrion::Fuzz::Check(grid.CheckIntegrity(false));
    return 0;
}
