// Game::CombineRuntimeObjectGroup over a group of 1,000 generated boxes placed and
// turned apart, against a plain GLM loop that moves the same vertices (positions as
// points, normals as directions), copies their texture coordinates and appends them and
// the offset indices to std::vectors. The engine side also makes and destroys the new
// runtime object and its mesh on each round.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Fuzz/Support/FuzzGame.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{

constexpr int kBoxes = 1000;

// The shared input of both benchmarks: one group of boxes that all use a single mesh. Neither
// timed loop changes the group or its boxes, so every iteration merges the same geometry.
struct Setting
{
    Game* pGame = nullptr;
    Object* pGroup = nullptr;
    GFXMesh* pBox = nullptr;

    Setting()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModePlayer);
        pGame = Quarrion::Fuzz::GetEmptyGame("Bench");
        kernel->SetCurrentGame(pGame);
        pBox = new GFXMesh();
        // The box is generated once and given to each shape below. The reference can therefore
        // read its vertices and indices from this one mesh and needs only the transforms of the
        // members.
        GFXMeshGenerator::GetInstance()->GenerateBox(pBox->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        pGroup = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        pGroup->CreateAttributes(Object::kTypeGroup);
        for (int i = 0; i < kBoxes; ++i)
        {
            Object* box = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
            box->CreateAttributes(Object::kTypeShape);
            box->GetShapeAttributes()->CreateMeshInstance(pBox);
            // The box joins the group before it is placed, as the translation and rotation that
            // follow are given in parent space.
            pGroup->GetGroupAttributes()->AddSubObject(box, true);
            // Spreads the boxes over a 10 x 10 x 10 grid, with the units of i as x, the tens as y
            // and the hundreds as z. Box 345 lands at (5, 4, 3).
            box->GetTransform().SetTranslation(Vector3(float(i % 10), float(i / 10 % 10), float(i / 100)),
                                               Transform::kParentSpace);
            // The quaternion holds the sine and cosine of this value, so it is half the turn about
            // the y axis: box 100 has 1 radian here and is turned by 2. Sine and cosine of one
            // angle also keep the quaternion at unit length.
            const float angle = 0.01f * static_cast<float>(i);
            box->GetTransform().SetRotation(Quaternion(0.0f, std::sin(angle), 0.0f, std::cos(angle)),
                                            Transform::kParentSpace);
            box->Update(true);
        }
        // Comes after every box has been placed and updated. The reference loop reads the global
        // matrices of the group and its members, so the set-up finishes its updates before any
        // timing starts.
        pGroup->Update(true);
    }
};

Setting& GetSetting()
{
    static Setting setting;
    return setting;
}

void BM_CombineRuntimeObjectGroup(benchmark::State& state)
{
    Setting& setting = GetSetting();
    for (auto _ : state)
    {
        Object* merged = setting.pGame->CombineRuntimeObjectGroup(setting.pGroup, Game::kNextRuntimeObjectID);
        // A null result ends the benchmark with an error, since neither the ID lookup nor the
        // destruction below could go ahead without an object.
        if (!merged)
        {
            state.SkipWithError("the group did not merge");
            return;
        }
        benchmark::DoNotOptimize(merged);
        // Destroys the merged object within the same iteration, so the game doesn't gain one more
        // object per round. The cost of this is part of the measured time.
        setting.pGame->DestroyRuntimeObject(merged->GetID(), false, false);
    }
}
BENCHMARK(BM_CombineRuntimeObjectGroup)->Unit(benchmark::kMillisecond);

struct PlainVertex
{
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
};

void BM_GLMAppendLoop(benchmark::State& state)
{
    Setting& setting = GetSetting();
    // The mesh pointers are fetched once, outside the timing, which leaves only the work on
    // vertices and indices in the reference loop.
    const GFXMeshSubset* subset = setting.pBox->GetSubset(0);
    const GFXVertexBuffer* vb = subset->GetVB();
    const GFXIndexBuffer* ib = subset->GetIB();
    const ObjectGroupAttributes* members = setting.pGroup->GetGroupAttributes();
    for (auto _ : state)
    {
        // Both vectors start empty in each iteration, so their growth is timed. This is the
        // counterpart of the new mesh the engine side makes each round.
        std::vector<PlainVertex> vertices;
        std::vector<uint16_t> indices;
        // Multiplying by the group's inverse takes a member's global placement back into the
        // group's own space, so the merged vertices don't depend on where the group stands.
        const glm::mat4 groupInverse = glm::make_mat4(setting.pGroup->GetTransform().GetGlobalInverseMatrix().m);
        for (uint32_t m = 0; m < members->GetSubObjectCount(); ++m)
        {
            const glm::mat4 placement =
                groupInverse * glm::make_mat4(members->GetSubObjectAt(m)->GetTransform().GetGlobalMatrix().m);
            // Keeps only the upper 3x3 part, which drops the translation: normals turn but don't
            // move. This is enough because the boxes are rotated and never scaled.
            const glm::mat3 turn(placement);
            // The number of vertices already appended, which shifts this box's indices to its own
            // vertices. With 24 vertices a box, the third box would start at 48. Indices are
            // 16-bit, so all boxes together must stay within 65,536 vertices, which allows 65 for
            // each of the 1,000.
            const uint16_t base = static_cast<uint16_t>(vertices.size());
            for (uint32_t v = 0; v < vb->GetVertexCount(); ++v)
            {
                // Steps through the interleaved buffer by its stride. The attributes are copied
                // out by byte offset with memcpy, which asks nothing of their alignment.
                const uint8_t* vertex = vb->GetData() + static_cast<size_t>(v) * vb->GetStride();
                glm::vec3 position, normal;
                glm::vec2 uv;
                std::memcpy(&position, vertex + vb->GetPositionOffset(), sizeof(position));
                std::memcpy(&normal, vertex + vb->GetNormalOffset(), sizeof(normal));
                std::memcpy(&uv, vertex + vb->GetTexCoord0Offset(), sizeof(uv));
                // The 1 in w makes the translation apply to the position, while the normal goes
                // through the 3x3 matrix alone.
                vertices.push_back({glm::vec3(placement * glm::vec4(position, 1.0f)), turn * normal, uv});
            }
            // Reads the index data as 16-bit values, so the box mesh must have a 16-bit index
            // buffer.
            const auto* source = reinterpret_cast<const uint16_t*>(ib->GetData());
            for (uint32_t i = 0; i < ib->GetIndexCount(); ++i)
                indices.push_back(static_cast<uint16_t>(source[i] + base));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_GLMAppendLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the benchmarks run, as the malloc settings only affect what is allocated
    // and freed from then on. Both sides free large blocks every iteration.
    QuarrionBench::KeepFreedMemory();
    return QuarrionBench::RunComparisons(argc, argv, {{"BM_CombineRuntimeObjectGroup", "BM_GLMAppendLoop"}});
}
