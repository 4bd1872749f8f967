// Parent chains still alive when the kernel shuts down, and the active camera of a
// scene that is emptied: no object may read a parent destroyed before it, and no
// reference may be lost.
#include "SceneTestSupport.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

struct ChainCase
{
    const char* pCase;
    uint32_t iDepth;    // objects in the chain, the root first
    bool bLeavesFirst;  // the deepest object is made first, so it takes the lowest pool slot
    bool bLinkOnly;     // the objects below the root are held by their parent links alone
    bool bInScene;      // the chain is a member of the scene
};

constexpr ChainCase kChainCases[] = {
    {"parent then child", 2, false, false, false},
    {"child then parent", 2, true, false, false},
    {"grandparent chain, root first", 3, false, false, false},
    {"grandparent chain, leaf first", 3, true, false, false},
    {"linked-only chain, root first", 3, false, true, false},
    {"linked-only chain, leaf first", 3, true, true, false},
    {"scene chain, root first", 3, false, false, true},
    {"scene chain, leaf first", 3, true, false, true},
};

class SceneTeardown : public SceneFixture
{
protected:
    // A chain of groups, each the parent of the next (placed away from it, so that
    // every box depends on the parents' transforms), root first.
    std::vector<Object*> MakeChain(const ChainCase& c)
    {
        std::vector<Object*> chain(c.iDepth, nullptr);
        for (uint32_t n = 0; n < c.iDepth; ++n)
        {
            uint32_t index = c.bLeavesFirst ? c.iDepth - 1 - n : n;
            chain[index] = c.bInScene ? Create(Object::kTypeGroup) : MakeLoose(Object::kTypeGroup);
            if (!chain[index])
                return {};
            if (c.bInScene)
                chain[index]->AddRef();
            chain[index]->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kParentSpace);
        }
        for (uint32_t i = 0; i + 1 < c.iDepth; ++i)
            EXPECT_TRUE(chain[i]->GetGroupAttributes()->AddSubObject(chain[i + 1], false));
        if (c.bLinkOnly)
            for (uint32_t i = 1; i < c.iDepth; ++i)
                chain[i]->Release();
        return chain;
    }
};

TEST_F(SceneTeardown, KernelShutdownDestroysLinkedChainsWithoutReadingADestroyedParent)
{
    // The chains keep their references (as a game that still holds them would) when the
    // object factory goes; the factory destroys its objects in slot order.
    for (const ChainCase& c : kChainCases)
    {
        std::vector<Object*> chain = MakeChain(c);
        ASSERT_EQ(chain.size(), c.iDepth) << c.pCase;
        EXPECT_EQ(chain.back()->GetParent(), chain[c.iDepth - 2]) << c.pCase;
    }
    // The scene gives its members back first: it would not outlive the factory.
    pScene->RemoveAllObjects();
    uint32_t used = oKernel.GetObjectFactory()->GetUsedCount();
    EXPECT_GE(used, 2u + 2u + 3u + 3u + 3u + 3u + 3u + 3u);
    pScene->Release();
    pScene = nullptr;
    oKernel.Shutdown();
    EXPECT_EQ(oKernel.GetObjectFactory(), nullptr);
}

TEST_F(SceneTeardown, EmptyingTheSceneGivesUpTheActiveCameraReference)
{
    Object* camera = Create(Object::kTypeCamera);
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    pScene->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 3u);
    ASSERT_TRUE(pScene->RemoveAllObjects());
    EXPECT_EQ(pScene->GetActiveCamera(), nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);
    EXPECT_EQ(camera->GetScene(), nullptr);
    camera->Release();
}

TEST_F(SceneTeardown, ClearingTheSceneReleasesTheActiveCameraOnce)
{
    Object* camera = Create(Object::kTypeCamera);
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    pScene->SetActiveCamera(camera);
    ASSERT_TRUE(pScene->Clear());
    EXPECT_EQ(pScene->GetActiveCamera(), nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);
    camera->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
