// Reads terrain data blocks from hostile bytes, as a damaged or forged scene file's
// terrain section would present them: the first byte is the block's version, the tree
// record included. Every read ends in a clean load; the loaded tree must only name
// nodes that exist, and the queries the scripts and the particles ask must
// stay inside the chunk array, and one frame's update seen from a camera above the
// terrain must end. The bytes reach the File through the download cache's open hook.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServedFile served(data, size, "Fuzz/TerrainBlock");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    Terrain terrain;
    Check(terrain.Load(file));
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    const uint32_t nodes = tree.GetNodeCount();
    for (uint32_t root : tree.GetRoots())
        Check(root < nodes);
    for (uint32_t n = 0; n < nodes; ++n)
    {
        const TerrainChunkTree::Node& node = tree.GetNodeAt(n);
        // A built tree may name a grid cell without a chunk; a leaf over a chunk shows
        // that chunk's object.
        if (node.IsLeaf())
        {
            if (node.iChunk < terrain.GetChunkCount())
                Check(node.pObject == terrain.GetChunkAt(node.iChunk)->GetObject());
        }
        else
            for (uint32_t child : node.aChildren)
                Check(child < nodes);
    }
    // The road search samples its curves every half unit: only short roads are asked.
    float roadLength = 0.0f;
    for (uint32_t l = 0; l < terrain.GetRoadLayerCount(); ++l)
        for (const Curve3& shape : terrain.GetRoadLayerAt(l)->GetCurves())
            for (uint32_t p = 1; p < shape.GetPointCount(); ++p)
                roadLength += (shape.GetPointAt(p) - shape.GetPointAt(p - 1)).GetLength();
    const bool shortRoads = roadLength < 1e4f;
    const Box& box = terrain.GetBoundingBox();
    const Vector3 points[] = {box.min, box.max, box.GetCenter(), Vector3(1.5f, 2.0f, -3.25f)};
    for (const Vector3& point : points)
    {
        float height = 0.0f;
        Vector3 normal;
        terrain.GetHeightAndNormal(point.x, point.z, height, normal);
        uint32_t chunk = 0;
        if (terrain.GetContainingChunk(chunk, point, true))
            Check(chunk < terrain.GetChunkCount());
        if (terrain.GetNearestChunk(chunk, point))
            Check(chunk < terrain.GetChunkCount());
        uint32_t layer = 0, curve = 0;
        Vector3 closest;
        if (shortRoads && terrain.FindClosestRoad(point, layer, curve, closest, 0.5f, false))
            Check(layer < terrain.GetRoadLayerCount());
        terrain.SearchNearestActiveNodeIntersection(Ray3(point + Vector3(0, 100, 0), point), nullptr);
    }
    // The level-of-detail walks run in the frame's update: a loop in the tree would
    // never end there.
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    if (Object* camera = factory ? factory->CreateObject(Object::kTypeCamera, 0) : nullptr)
    {
        camera->GetTransform().SetTranslation(box.GetCenter() + Vector3(0, 10, 0), Transform::kGlobalSpace);
        camera->Update(true);
        camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
        terrain.Update(camera);
        camera->Release();
    }
    return 0;
}
