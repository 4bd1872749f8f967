// The editor pass's walk over the selection, every frame: 10,000 selected objects
// visited with GetFirstSelectedObject / GetNextSelectedObject (every kind, then the
// shapes of a mixed selection), against a plain loop over a std::vector of the same
// objects applying the same type mask and roots-only test.
#include "Bench/Compare.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"

#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Both the selection and the reference vector hold this many objects, and it is also the item
// count reported per iteration.
constexpr int kObjects = 10000;

// The scene, its edition manager and a vector of the same object pointers in creation order, so
// both walks run over the same objects.
struct Selection
{
    Scene* pScene = nullptr;
    SceneEditionManager* pManager = nullptr;
    std::vector<Object*> aObjects;

    Selection()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeEditor);
        pScene = kernel->GetSceneFactory()->CreateTemporaryScene();
        pManager = pScene->GetEditionManager();
        pManager->SetGroupMode(SceneEditionManager::kGroupModeSingleObjects);
        // Indices 0, 4, 8 and so on become shapes, so 2,500 of the 10,000 objects pass the shape
        // mask and the other 7,500 are lights.
        for (int i = 0; i < kObjects; ++i)
        {
            // A mixed selection: one object in four is a shape.
            Object* object = pScene->CreateObject(i % 4 == 0 ? Object::kTypeShape : Object::kTypeLight);
            // The call toggles, so it must run exactly once per new object; a second call would
            // take the object out of the selection again.
            pManager->ToggleObjectSelection(object);
            aObjects.push_back(object);
        }
    }
};

Selection& GetSelection()
{
    // Built on the first call. The benchmarks call this before their timing loop, so the setup is
    // not measured.
    static Selection selection;
    return selection;
}

// The filter the reference applies to each object, with the roots-only test first and then the
// type mask.
bool Matches(const Object* object, uint32_t mask, bool rootsOnly)
{
    if (rootsOnly && (object->GetFlags() & Object::kFlagHasParent))
        return false;
    if (mask == Object::kTypeAny)
        return true;
    // A mask of 0 needs its own case: ANDing with 0 gives 0 for any type, so the bit test could
    // not match the objects whose type is 0.
    return mask == 0 ? object->GetType() == 0 : (object->GetType() & mask) != 0;
}

// The mask is a template argument, so each instantiation is a plain function that can be
// registered without captured state.
template <uint32_t kMask>
void Ours(benchmark::State& state)
{
    SceneEditionManager& manager = *GetSelection().pManager;
    for (auto _ : state)
    {
        uint32_t visited = 0;
        // Each step passes the current object back in, so the manager has to find the successor
        // from that object and the same two filters.
        for (Object* o = manager.GetFirstSelectedObject(kMask, true); o; o = manager.GetNextSelectedObject(o, kMask, true))
            ++visited;
        benchmark::DoNotOptimize(visited);
    }
    // Counts the objects in the selection, not those visited: the shapes variant also reports
    // 10,000 items per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kObjects);
}

template <uint32_t kMask>
void Reference(benchmark::State& state)
{
    const std::vector<Object*>& objects = GetSelection().aObjects;
    for (auto _ : state)
    {
        uint32_t visited = 0;
        for (const Object* o : objects)
            if (Matches(o, kMask, true))
                ++visited;
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kObjects);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("SceneEditionManager selection walk, any kind x10000", Ours<Object::kTypeAny>);
    benchmark::RegisterBenchmark("std::vector loop, any kind x10000", Reference<Object::kTypeAny>);
    benchmark::RegisterBenchmark("SceneEditionManager selection walk, shapes x10000", Ours<Object::kTypeShape>);
    benchmark::RegisterBenchmark("std::vector loop, shapes x10000", Reference<Object::kTypeShape>);
    return QuarrionBench::RunComparisons(
        argc, argv,
        {{"SceneEditionManager selection walk, any kind x10000", "std::vector loop, any kind x10000"},
         {"SceneEditionManager selection walk, shapes x10000", "std::vector loop, shapes x10000"}});
}
