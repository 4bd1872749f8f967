/*
 * Checks Transform's conversions, cached matrices, parent chain and space-relative setters against
 * hand-worked numbers, a GLM matrix product and the transform's own global matrix. The usual cycle
 * is that setters change the parent-space parts, Update rebuilds the cached matrices after
 * bringing stale ancestors up to date, and the results are then compared, mostly within a
 * tolerance. Place writes the four parts of one transform, Hierarchy builds random forests with
 * it, and ChainProduct gives the expected matrix for nodes that have no shear and inherit
 * everything. SetFlags replaces the whole flag word, so the tests call it before SetParent or pass
 * it bits read back from GetFlags.
 */
#include "EngineCore/LowLevel/Core/Transform.h"

#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
const float kPi = std::numbers::pi_v<float>;
const uint32_t kAllInheritance = Transform::kInheritTranslation | Transform::kInheritRotation | Transform::kInheritScale |
                                 Transform::kInheritTranslationRotation | Transform::kInheritTranslationScale;

// Takes the vector by value because the conversion works in place. The first switch turns
// translation on and the last one shear; with all four on, the vector is treated as a point.
Vector3 Point(const Transform& t, Vector3 v)
{
    t.LocalToGlobal(v, true, true, true, true);
    return v;
}

// The way back from Point, with the same four switches on.
Vector3 Local(const Transform& t, Vector3 v)
{
    t.GlobalToLocal(v, true, true, true, true);
    return v;
}

// Leaves the cached matrices stale, so callers need an Update before they read them. Leaving out
// the shear argument resets any earlier shear to zero.
void Place(Transform& t, const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
           const Vector3& shear = Vector3())
{
    t.SetTranslation(translation, Transform::kParentSpace);
    t.SetRotation(rotation, Transform::kParentSpace);
    t.SetScale(scale);
    t.SetShear(shear);
}

// A random forest: each node's parent is an earlier node or none.
struct Hierarchy
{
    // Children point at their parents by raw pointer, so the nodes are held through unique_ptr:
    // their addresses stay put while the vector grows.
    std::vector<std::unique_ptr<Transform>> aNodes;

    // Uneven scale and shear can be switched off for tests whose reference or tolerance cannot
    // cope with them.
    Hierarchy(Random& random, int count, bool uniformScale, bool shear, uint32_t inheritance = kAllInheritance)
    {
        for (int i = 0; i < count; ++i)
        {
            auto node = std::make_unique<Transform>();
            // The dirty bit has to be passed along, because SetFlags would otherwise clear it; it
            // also has to come before SetParent, which records kHasParent in the same word.
            node->SetFlags(inheritance | Transform::kDirty);
            const float s = random.Uniform(0.5f, 2.0f);
            const Vector3 scale = uniformScale ? Vector3(s, s, s) : Vector3(s, random.Uniform(0.5f, 2), random.Uniform(0.5f, 2));
            Place(*node, random.InCube(5), random.UnitQuaternion(), scale,
                  shear ? Vector3(random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f)) : Vector3());
            // The first node is a root and about four in five of the others get a parent. The
            // index stays below i (for i = 10 at most 9.99, cut to 9), so no cycle can arise and
            // parents come before their children.
            if (i > 0 && random.Uniform(0, 1) < 0.8f)
                node->SetParent(aNodes[size_t(random.Uniform(0, 0.999f) * i)].get(), false);
            aNodes.push_back(std::move(node));
        }
    }
    // Creation order puts each parent ahead of its children.
    void UpdateAll()
    {
        for (auto& node : aNodes)
            node->Update();
    }
};

// The independent reference: GLM's product of the local matrices down the chain.
glm::mat4 ChainProduct(const Transform& t)
{
    // Scale acts first, then rotation, then translation. Shear and the inheritance bits are left
    // out, so the result is a valid reference only for nodes without shear that have all five bits
    // set.
    const Quaternion q = t.GetRotation(Transform::kParentSpace);
    const glm::mat4 local = glm::translate(glm::mat4(1.0f), ToGlm(t.GetTranslation())) * EngineRotationInGlm(q) *
                            glm::scale(glm::mat4(1.0f), ToGlm(t.GetScale()));
    // Recurses to the root, which ends up leftmost in the product and so acts last on a point.
    return t.GetParent() ? ChainProduct(*t.GetParent()) * local : local;
}
} // namespace

TEST(Transform, NewTransformIsDirtyWithEveryInheritanceBit)
{
    Transform t;
    // The five bits of 0x1F0000 are the inheritance bits and 0x2 is the dirty bit, which is the
    // one that Update clears below. No presence bit is set, as the new transform is the identity.
    EXPECT_EQ(t.GetFlags(), 0x1F0002u);
    EXPECT_FALSE(t.IsUpToDate());
    EXPECT_EQ(t.GetParent(), nullptr);
    EXPECT_TRUE(t.Update());
    EXPECT_EQ(t.GetFlags(), 0x1F0000u);
    EXPECT_EQ(t.GetGlobalMatrix(), Matrix44());
    EXPECT_EQ(t.GetGlobalInverseMatrix(), Matrix44());
}

TEST(Transform, RootConversions)
{
    Transform root;
    Place(root, Vector3(1, 2, 3), Quaternion(), Vector3(2, 2, 2));
    root.Update();
    // Worked by hand: (1, 0, 0) scaled by 2 is (2, 0, 0), and adding (1, 2, 3) gives (3, 2, 3).
    EXPECT_EQ(Point(root, Vector3(1, 0, 0)), Vector3(3, 2, 3));
    EXPECT_EQ(Local(root, Vector3(3, 2, 3)), Vector3(1, 0, 0));
    // The origin maps to the translation whatever the rotation, scale and shear.
    Place(root, Vector3(1, 2, 3), Quaternion().SetAxisAngle(Vector3(1, 1, 0), 0.7f), Vector3(2, 3, 4), Vector3(0.3f, 0.1f, 0.2f));
    root.Update();
    Vector3 origin;
    root.LocalToParent(origin, true, true, true, true);
    EXPECT_EQ(origin, Vector3(1, 2, 3));
}

TEST(Transform, PositionOnlyInheritance)
{
    Transform parent;
    parent.SetTranslation(Vector3(10, 0, 0), Transform::kParentSpace);
    parent.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 0, 1), 1.0f), Transform::kParentSpace);
    Transform child;
    // Only translation and rotation are inherited, so the child's offset is added as it stands: 10
    // + 1 = 11. Turned by the parent's 1 radian, x would be about 10.54 instead.
    child.SetFlags(Transform::kInheritTranslation | Transform::kInheritRotation | Transform::kDirty);
    child.SetParent(&parent, false);
    child.SetTranslation(Vector3(1, 0, 0), Transform::kParentSpace);
    parent.Update();
    child.Update();
    // The position is not turned by the parent (no kInheritTranslationRotation).
    EXPECT_EQ(child.ComputeGlobalTranslation(), Vector3(11, 0, 0));
    EXPECT_EQ(Point(child, Vector3()), Vector3(11, 0, 0));
    EXPECT_EQ(Local(child, Vector3(11, 0, 0)), Vector3());
}

TEST(Transform, UpdateRefreshesTheHasBits)
{
    Transform t;
    // Neither part should count as present: (0, 0, 0, -1) is the identity rotation with its sign
    // flipped, and a scale of 1.0005 is close enough to 1.
    Place(t, Vector3(), Quaternion(0, 0, 0, -1), Vector3(1.0005f, 1, 1));
    t.Update();
    EXPECT_EQ(t.GetFlags() & 0x3Fu, 0u); // no translation, rotation, scale or shear
    EXPECT_FLOAT_EQ(t.GetGlobalMatrix().m[0], 1.0005f); // the matrix builder still scales
    EXPECT_EQ(t.GetGlobalMatrix().m[5], 1.0f);
    EXPECT_EQ(t.GetGlobalMatrix().m[1], 0.0f);

    // Here all four bits, 0x3C together, must be raised. Translation and shear count even at
    // 1e-30, while scale has a tolerance that lies between the 0.0005 ignored above and the 0.002
    // used here.
    Place(t, Vector3(0, 0, 1e-30f), Quaternion(0, 0, 0.1f, 1), Vector3(1, 1, 1.002f), Vector3(0, 1e-30f, 0));
    t.Update();
    EXPECT_EQ(t.GetFlags() & 0x3Fu, 0x3Cu);
    // The stored quaternion (0, 0, 0.1, 1) had a squared length of 1.01; Update writes the unit
    // version back into the transform.
    EXPECT_NEAR(t.GetRotation(Transform::kParentSpace).GetSquaredLength(), 1.0f, 1e-6f); // normalised
}

TEST(Transform, ZeroRotationBecomesTheIdentity)
{
    Transform t;
    // A zero quaternion has no length to divide by, so plain normalising would fill the matrix
    // with NaN.
    Place(t, Vector3(1, 2, 3), Quaternion(0, 0, 0, 0), Vector3(2, 2, 2));
    EXPECT_TRUE(t.Update());
    EXPECT_EQ(t.GetRotation(Transform::kParentSpace), Quaternion());
    EXPECT_EQ(t.GetFlags() & Transform::kHasRotation, 0u);
    for (float element : t.GetGlobalMatrix().m)
        EXPECT_FALSE(std::isnan(element));
    // Scale and translation still apply after the rotation has been replaced: 2 + 1, 0 + 2 and 0 +
    // 3.
    EXPECT_EQ(Point(t, Vector3(1, 0, 0)), Vector3(3, 2, 3));
}

TEST(Transform, ShearFollowsTheMatrixAndIsUndone)
{
    Transform t;
    // The first shear component adds y to x, so (0, 1, 0) becomes (1, 1, 0). Only the shear switch
    // is on in the calls below, which keeps the other parts out of the result.
    Place(t, Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(1, 0, 0));
    t.Update();
    Vector3 v(0, 1, 0);
    t.LocalToParent(v, false, false, false, true);
    EXPECT_EQ(v, Vector3(1, 1, 0));
    v = Vector3(1, 1, 0);
    t.ParentToLocal(v, false, false, false, true);
    EXPECT_EQ(v, Vector3(0, 1, 0));
    // Without the shear flag nothing is undone.
    v = Vector3(1, 1, 0);
    t.ParentToLocal(v, false, false, false, false);
    EXPECT_EQ(v, Vector3(1, 1, 0));

    // With xy and yz both set the composed entry (0, 2) is xz + xy yz, as in the matrix.
    Place(t, Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(2, 0, 3));
    t.Update();
    v = Vector3(0, 0, 1);
    t.LocalToParent(v, false, false, false, true);
    EXPECT_EQ(v, t.GetGlobalMatrix().TransformVector33(Vector3(0, 0, 1)));
    // With xy = 2, xz = 0 and yz = 3, the unit Z vector gets x = 0 + 2 * 3 = 6 and y = 3.
    EXPECT_EQ(v, Vector3(6, 3, 1));
}

TEST(Transform, PresenceQueries)
{
    Transform root;
    root.Update();
    // The global-space query answers true even for an identity root, so it does not tell whether
    // there is any offset; the parent-space query does.
    EXPECT_TRUE(root.HasTranslation(Transform::kGlobalSpace));
    EXPECT_FALSE(root.HasTranslation(Transform::kParentSpace));
    EXPECT_FALSE(root.HasTranslation(Transform::kLocalSpace));
    EXPECT_TRUE(root.HasRotation(Transform::kGlobalSpace));
    Transform child;
    child.SetParent(&root, false);
    child.Update();
    EXPECT_TRUE(child.HasTranslation(Transform::kGlobalSpace));
    child.SetTranslation(Vector3(1, 0, 0), Transform::kParentSpace);
    // The setter raises the presence bit itself, with no Update in between.
    EXPECT_TRUE(child.HasTranslation(Transform::kParentSpace));
    EXPECT_FALSE(child.HasTranslation(static_cast<Transform::Space>(7))); // acts as local space
}

TEST(Transform, AxesFollowTheRotationBit)
{
    Transform t;
    t.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 0, 1), kPi / 2), Transform::kParentSpace);
    // A quarter turn about Z takes the X axis to -Y, where the usual right-handed turn would give
    // +Y. Expected axes elsewhere in these tests follow this direction too.
    EXPECT_TRUE(VectorsNear(t.GetXAxis(Transform::kParentSpace), Vector3(0, -1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(t.GetYAxis(Transform::kGlobalSpace), Vector3(1, 0, 0), 1e-6f));
    EXPECT_EQ(t.GetZAxis(Transform::kLocalSpace), Vector3(0, 0, 1));
    // A stale rotation without its bit does not count.
    t.SetFlags(t.GetFlags() & ~uint32_t(Transform::kHasRotation));
    EXPECT_EQ(t.GetYAxis(Transform::kParentSpace), Vector3(0, 1, 0));
}

TEST(Transform, SpheresAndRays)
{
    Transform t;
    Place(t, Vector3(1, 0, 0), Quaternion(), Vector3(1, 3, 2));
    t.Update();
    Sphere sphere(Vector3(), 1.0f);
    t.LocalToGlobal(sphere);
    EXPECT_EQ(sphere.center, Vector3(1, 0, 0));
    // The global conversion takes the largest scale factor, here 3 out of (1, 3, 2).
    EXPECT_FLOAT_EQ(sphere.radius, 3.0f);
    sphere = Sphere(Vector3(), 1.0f);
    t.LocalToParent(sphere);
    // The parent conversion uses the root mean square of the factors instead: (1 + 9 + 4) / 3 = 14
    // / 3 under the root.
    EXPECT_NEAR(sphere.radius, std::sqrt(14.0f / 3.0f), 1e-5f);
    t.GlobalToLocal(sphere);
    EXPECT_EQ(sphere.center, Vector3());
    // Going back multiplies by the root mean square of the inverse factors 1, 1/3 and 1/2. That is
    // not the reciprocal of the forward factor, so the radius does not return to 1 when the scale
    // is uneven.
    EXPECT_NEAR(sphere.radius, std::sqrt((14.0f / 3.0f) * (1 + 1.0f / 9 + 1.0f / 4) / 3), 1e-5f);
    sphere = Sphere(Vector3(4, 5, 6), 7.0f);
    t.ParentToLocal(sphere);
    EXPECT_EQ(sphere.center, Vector3(4, 5, 6));
    EXPECT_EQ(sphere.radius, 7.0f);

    // A mirrored transform keeps the radius positive.
    Place(t, Vector3(), Quaternion(), Vector3(-2, 1, 1));
    t.Update();
    sphere = Sphere(Vector3(), 1.0f);
    t.LocalToGlobal(sphere);
    EXPECT_EQ(sphere.radius, 2.0f);

    Ray3 ray(Vector3(1, 2, 3), Vector3(4, 5, 6));
    t.LocalToGlobal(ray);
    t.GlobalToLocal(ray);
    t.LocalToParent(ray);
    t.ParentToLocal(ray);
    EXPECT_EQ(ray.origin, Vector3(1, 2, 3));
    EXPECT_EQ(ray.end, Vector3(4, 5, 6));
}

TEST(TransformHierarchy, GlobalMatrixIsTheProductDownTheChain)
{
    Random random(61);
    // Uneven scale is allowed but shear is not, because ChainProduct leaves shear out.
    Hierarchy hierarchy(random, 40, false, false);
    hierarchy.UpdateAll();
    for (auto& node : hierarchy.aNodes)
    {
        EXPECT_TRUE(node->IsUpToDate());
        EXPECT_TRUE(MatricesNear(node->GetGlobalMatrix(), FromGlm(ChainProduct(*node)), 2e-3f));
        // The inverse is cached separately, so it is checked against the matrix it should undo.
        EXPECT_TRUE(MatricesNear(node->GetGlobalInverseMatrix() * node->GetGlobalMatrix(), Matrix44(), 1e-3f));
    }
}

TEST(TransformHierarchy, UpdatingALeafUpdatesItsStaleAncestorsFirst)
{
    Random random(62);
    Transform a, b, c;
    b.SetParent(&a, false);
    c.SetParent(&b, false);
    Place(a, random.InCube(3), random.UnitQuaternion(), Vector3(2, 2, 2));
    Place(b, random.InCube(3), random.UnitQuaternion(), Vector3(1, 1, 1));
    Place(c, random.InCube(3), random.UnitQuaternion(), Vector3(1, 1, 1));
    // Only the leaf is updated; a and b must be brought up to date by this one call, from the root
    // down.
    c.Update();
    EXPECT_TRUE(a.IsUpToDate());
    EXPECT_TRUE(b.IsUpToDate());
    EXPECT_TRUE(MatricesNear(c.GetGlobalMatrix(), FromGlm(ChainProduct(c)), 1e-4f));
    // Moving the root is seen by the leaf through IsUpToDate.
    a.Translate(Vector3(1, 0, 0), Transform::kParentSpace);
    EXPECT_FALSE(c.IsUpToDate());
    // Moving a does not mark b as dirty. Staleness is found by looking up the chain, so reading
    // kDirty on one node is not enough to know that its matrix is current.
    EXPECT_TRUE((b.GetFlags() & Transform::kDirty) == 0);
    c.Update();
    EXPECT_TRUE(MatricesNear(c.GetGlobalMatrix(), FromGlm(ChainProduct(c)), 1e-4f));
}

TEST(TransformHierarchy, AChildIsStaleAfterItsParentWasUpdatedFirst)
{
    Transform parent, child;
    child.SetParent(&parent, false);
    child.SetTranslation(Vector3(1, 0, 0), Transform::kParentSpace);
    child.Update();
    EXPECT_TRUE(child.IsUpToDate());
    parent.SetTranslation(Vector3(5, 0, 0), Transform::kParentSpace);
    parent.Update(); // the parent's owner comes first this frame
    EXPECT_TRUE(parent.IsUpToDate());
    // The parent is clean again by now, so its dirty bit cannot give the change away; the child
    // has to notice that the parent was updated after the child's own last Update.
    EXPECT_FALSE(child.IsUpToDate());
    child.Update();
    EXPECT_TRUE(child.IsUpToDate());
    EXPECT_EQ(child.GetGlobalMatrix().GetColumn3(3), Vector3(6, 0, 0));
    // Re-parenting marks the child dirty in any case.
    Transform other;
    other.Update();
    child.SetParent(&other, false);
    EXPECT_FALSE(child.IsUpToDate());
}

TEST(TransformHierarchy, GlobalToLocalUndoesLocalToGlobal)
{
    Random random(63);
    Hierarchy hierarchy(random, 40, false, false);
    hierarchy.UpdateAll();
    for (auto& node : hierarchy.aNodes)
    {
        for (int i = 0; i < 5; ++i)
        {
            const Vector3 v = random.InCube(4);
            EXPECT_TRUE(VectorsNear(Local(*node, Point(*node, v)), v, 1e-3f));
            // Converting step by step must agree with the cached matrix as well, so that two
            // errors that cancel out in the round trip are still seen.
            EXPECT_TRUE(VectorsNear(Point(*node, v), node->GetGlobalMatrix().TransformVector34(v), 1e-2f));
            Vector3 direction = v;
            // With translation switched off the vector is converted as a direction, which scale
            // and shear still change.
            node->LocalToGlobal(direction, false, true, true, true);
            node->GlobalToLocal(direction, false, true, true, true);
            EXPECT_TRUE(VectorsNear(direction, v, 1e-3f));
        }
        Quaternion q = random.UnitQuaternion();
        const Quaternion original = q;
        node->LocalToGlobal(q);
        node->GlobalToLocal(q);
        EXPECT_TRUE(RotationsNear(q, original, 1e-4f));
    }
}

TEST(TransformHierarchy, SetParentKeepingTheGlobalPlacement)
{
    Random random(64);
    // Scale is uniform and there is no shear, so a node's world placement can be expressed under
    // any other node with one translation, rotation and scale factor. Uneven scale under a turned
    // parent would in general need shear too.
    Hierarchy hierarchy(random, 30, true, false);
    hierarchy.UpdateAll();
    for (int i = 0; i < 60; ++i)
    {
        Transform& node = *hierarchy.aNodes[size_t(random.Uniform(0, 0.999f) * 30)];
        // About one move in five detaches the node. The random choice may also hit the node
        // itself, one of its descendants or its present parent.
        Transform* newParent = random.Uniform(0, 1) < 0.2f ? nullptr : hierarchy.aNodes[size_t(random.Uniform(0, 0.999f) * 30)].get();
        // The matrix to be kept is read right after this, so it must be current first.
        node.Update();
        const Matrix44 before = node.GetGlobalMatrix();
        if (!node.SetParent(newParent, true))
            continue; // would make a cycle
        node.Update();
        EXPECT_EQ(node.GetParent(), newParent);
        EXPECT_TRUE(MatricesNear(node.GetGlobalMatrix(), before, 2e-3f)) << "move " << i;
    }
}

TEST(TransformHierarchy, SetParentWithoutKeepingMovesTheWorldPlacement)
{
    Transform parent, child;
    parent.SetTranslation(Vector3(5, 0, 0), Transform::kParentSpace);
    child.SetTranslation(Vector3(1, 0, 0), Transform::kParentSpace);
    parent.Update();
    child.Update();
    EXPECT_TRUE(child.SetParent(&parent, false));
    // The local translation stays 1, so the world position moves from 1 to 5 + 1 = 6.
    EXPECT_EQ(child.GetTranslation(), Vector3(1, 0, 0));
    EXPECT_EQ(child.GetFlags() & Transform::kHasParent, Transform::kHasParent);
    child.Update();
    EXPECT_EQ(child.GetGlobalMatrix().GetColumn3(3), Vector3(6, 0, 0));
    // The current parent again: nothing happens, not even the dirty bit.
    EXPECT_TRUE(child.SetParent(&parent, true));
    EXPECT_TRUE(child.IsUpToDate());
    EXPECT_TRUE(child.SetParent(nullptr, false));
    EXPECT_EQ(child.GetFlags() & Transform::kHasParent, 0u);
}

TEST(TransformHierarchy, SetParentRefusesCycles)
{
    Transform a, b, c;
    b.SetParent(&a, false);
    c.SetParent(&b, false);
    a.Update();
    // The counter is static because the callback is a lambda without captures, which cannot reach
    // an ordinary local variable.
    static int warnings = 0;
    Quarrion::EngineCore::Log::SetWarningCallback([](int, const char*) { ++warnings; });
    // The three refused moves are a node under itself, a root under its grandchild and a node
    // under its own child. Each must log one warning and leave parents and cached state as they
    // were.
    EXPECT_FALSE(a.SetParent(&a, true));
    EXPECT_FALSE(a.SetParent(&c, false));
    EXPECT_FALSE(b.SetParent(&c, true));
    // Without this the counting callback would stay installed for later tests.
    Quarrion::EngineCore::Log::SetWarningCallback(nullptr);
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), &a);
    EXPECT_TRUE(a.IsUpToDate());
    c.Update(); // terminates: the chain has no loop
    EXPECT_TRUE(c.IsUpToDate());
}

// For every combination of the five inheritance bits, along random chains whose
// ancestors carry random bits, shear and uneven scale: points convert exactly as the
// cached matrix maps them, and the global-space setters invert that.
TEST(TransformHierarchy, EveryInheritanceCombinationAgreesWithTheMatrix)
{
    Random random(65);
    const uint32_t bits[5] = {Transform::kInheritTranslation, Transform::kInheritRotation, Transform::kInheritScale,
                              Transform::kInheritTranslationRotation, Transform::kInheritTranslationScale};
    // Five bits give 32 combinations, and each is tried on six random chains.
    for (uint32_t combination = 0; combination < 32; ++combination)
    {
        for (int trial = 0; trial < 6; ++trial)
        {
            Transform chain[3];
            for (int level = 0; level < 3; ++level)
            {
                uint32_t flags = Transform::kDirty;
                for (int b = 0; b < 5; ++b)
                {
                    // The leaf takes its bits from the combination: 5 is binary 00101 and sets
                    // translation and scale inheritance. The two ancestors draw each bit at
                    // random.
                    const bool set = level == 2 ? (combination >> b) & 1 : random.Uniform(0, 1) < 0.5f;
                    flags |= set ? bits[b] : 0u;
                }
                chain[level].SetFlags(flags);
                Place(chain[level], random.InCube(3), random.UnitQuaternion(), random.Scale(),
                      Vector3(random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f)));
                if (level > 0)
                    chain[level].SetParent(&chain[level - 1], false);
            }
            Transform& leaf = chain[2];
            leaf.Update();
            for (int i = 0; i < 4; ++i)
            {
                const Vector3 v = random.InCube(3);
                // The cached matrix serves as the reference here, since ChainProduct knows neither
                // shear nor cleared inheritance bits.
                const Vector3 mapped = leaf.GetGlobalMatrix().TransformVector34(v);
                EXPECT_TRUE(VectorsNear(Point(leaf, v), mapped, 2e-3f)) << "bits " << combination << " trial " << trial;
                EXPECT_TRUE(VectorsNear(Local(leaf, mapped), v, 2e-3f)) << "bits " << combination << " trial " << trial;
            }
            const Vector3 goal = random.InCube(5);
            // The setter must work out the parent-space translation that lands on the goal under
            // whichever bits the leaf has; column 3 of the rebuilt matrix shows where it really
            // ended up.
            leaf.SetTranslation(goal, Transform::kGlobalSpace);
            leaf.Update();
            EXPECT_TRUE(VectorsNear(leaf.GetGlobalMatrix().GetColumn3(3), goal, 2e-3f)) << "bits " << combination;
            const Vector3 step = random.InCube(2);
            // The step is measured along the world axes, so it adds directly to the goal whatever
            // the ancestors' rotation and scale.
            leaf.Translate(step, Transform::kGlobalSpace);
            leaf.Update();
            EXPECT_TRUE(VectorsNear(leaf.GetGlobalMatrix().GetColumn3(3), goal + step, 2e-3f)) << "bits " << combination;
        }
    }
}

TEST(TransformRotation, SettersInEachSpace)
{
    Random random(66);
    Transform parent, child;
    child.SetParent(&parent, false);
    Place(parent, random.InCube(3), random.UnitQuaternion(), Vector3(1, 1, 1));
    const Quaternion start = random.UnitQuaternion(), r = random.UnitQuaternion();
    child.SetRotation(start, Transform::kParentSpace);
    parent.Update();
    child.Update();
    const Quaternion world = child.GetRotation(Transform::kGlobalSpace);
    // In the engine's product the child's own rotation stands on the left and the parent's on the
    // right.
    EXPECT_TRUE(RotationsNear(world, start * parent.GetRotation(Transform::kParentSpace), 1e-5f));

    child.SetRotation(r, Transform::kGlobalSpace);
    child.Update();
    EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kGlobalSpace), r, 1e-5f));

    child.SetRotation(start, Transform::kParentSpace);
    child.Rotate(r, Transform::kLocalSpace);
    // A local turn goes on the left of the present rotation and a parent-space turn on the right.
    // The start rotation is set again before each case because turns accumulate.
    EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kParentSpace), r * start, 1e-6f));
    child.SetRotation(start, Transform::kParentSpace);
    child.Rotate(r, Transform::kParentSpace);
    EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kParentSpace), start * r, 1e-6f));
    child.SetRotation(start, Transform::kParentSpace);
    // Setting a rotation in local space is relative: it gives the same r * start as the local
    // Rotate above, and does not replace the rotation.
    child.SetRotation(r, Transform::kLocalSpace);
    EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kParentSpace), r * start, 1e-6f));
    EXPECT_EQ(child.GetRotation(Transform::kLocalSpace), Quaternion());
}

TEST(TransformRotation, GlobalRotateTurnsTheWorldOrientation)
{
    Random random(67);
    for (int i = 0; i < 50; ++i)
    {
        Transform grandparent, parent, child;
        parent.SetParent(&grandparent, false);
        child.SetParent(&parent, false);
        grandparent.SetRotation(random.UnitQuaternion(), Transform::kParentSpace);
        parent.SetRotation(random.UnitQuaternion(), Transform::kParentSpace);
        child.SetRotation(random.UnitQuaternion(), Transform::kParentSpace);
        child.Update();
        const Quaternion before = child.GetRotation(Transform::kGlobalSpace);
        const Quaternion r = random.UnitQuaternion();
        child.Rotate(r, Transform::kGlobalSpace);
        child.Update();
        // A world turn goes on the right of the whole world rotation. To get there, the child's
        // own rotation must become own * parent * r * inverse parent, where parent is the combined
        // rotation of both ancestors.
        EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kGlobalSpace), before * r, 1e-4f));
    }
    // The identity turns nothing, even under a rotated parent.
    Transform parent, child;
    child.SetParent(&parent, false);
    parent.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 0, 0), 1.0f), Transform::kParentSpace);
    child.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.5f), Transform::kParentSpace);
    const Quaternion before = child.GetRotation(Transform::kGlobalSpace);
    // With the identity as r, the parent and its inverse cancel, and the child's own rotation must
    // come out unchanged.
    child.Rotate(Quaternion(), Transform::kGlobalSpace);
    EXPECT_TRUE(RotationsNear(child.GetRotation(Transform::kGlobalSpace), before, 1e-6f));
}

TEST(TransformRotation, RotateAroundTurnsThePositionInEachSpace)
{
    Random random(68);
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(0, 0, 1), kPi / 2);
    Transform root;
    root.SetTranslation(Vector3(2, 0, 0), Transform::kParentSpace);
    // The offset from the pivot is (1, 0, 0) and turns to (0, 1, 0), which puts the position at
    // (1, 1, 0). The same quaternion turns a transform's axes the other way.
    root.RotateAround(Vector3(1, 0, 0), r, Transform::kParentSpace);
    EXPECT_TRUE(VectorsNear(root.GetTranslation(), Vector3(1, 1, 0), 1e-6f)); // the inverse turn
    // Only the position goes round the pivot; the orientation is not touched.
    EXPECT_EQ(root.GetRotation(Transform::kParentSpace), Quaternion());
    // The cast value 3 causes no further turn, so the position stays where the call above left it.
    root.RotateAround(Vector3(1, 0, 0), r, static_cast<Transform::Space>(3));
    EXPECT_TRUE(VectorsNear(root.GetTranslation(), Vector3(1, 1, 0), 1e-6f));

    // Local space: about the transform's own axes.
    Transform own;
    own.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 0, 0), kPi / 2), Transform::kParentSpace);
    own.SetTranslation(Vector3(0, 1, 0), Transform::kParentSpace);
    // After the quarter turn about X this axis lies along the parent's Y. A turn about it leaves
    // (0, 1, 0) in place, while a turn wrongly taken about the parent's Z would move it.
    const Vector3 localZ = own.GetZAxis(Transform::kParentSpace);
    own.RotateAround(Vector3(), Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.8f), Transform::kLocalSpace);
    const Vector3 expected = Quaternion().SetAxisAngle(localZ, 0.8f).TransformVector(Vector3(0, 1, 0));
    EXPECT_TRUE(VectorsNear(own.GetTranslation(), expected, 1e-5f));

    // Global space under a rotated, moved parent: the world position turns about the
    // world pivot by the same rule as at the root.
    for (int i = 0; i < 30; ++i)
    {
        Transform parent, child;
        child.SetParent(&parent, false);
        Place(parent, random.InCube(3), random.UnitQuaternion(), Vector3(1, 1, 1));
        child.SetTranslation(random.InCube(3), Transform::kParentSpace);
        const Vector3 pivot = random.InCube(2);
        const Quaternion turn = random.UnitQuaternion();
        child.Update();
        const Vector3 before = Point(child, Vector3());
        // Even for a global-space call the pivot is given in the parent's space, so it is
        // converted before the world positions are compared; the turn itself is about world axes.
        const Vector3 worldPivot = Point(parent, pivot);
        child.RotateAround(pivot, turn, Transform::kGlobalSpace);
        child.Update();
        EXPECT_TRUE(VectorsNear(Point(child, Vector3()), turn.TransformVector(before - worldPivot) + worldPivot, 1e-4f));
    }
}

TEST(TransformRotation, TargetCases)
{
    Transform t;
    t.SetTranslation(Vector3(1, 2, 3), Transform::kParentSpace);
    const Quaternion start = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.3f);
    t.SetRotation(start, Transform::kParentSpace);
    struct Case { Vector3 target, up; float factor; const char* why; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row has one reason not to turn. NaN needs its own row because it fails every ordered
    // comparison, so a check for a factor below zero does not catch it.
    const Case unchanged[] = {{Vector3(1, 2, 3), Vector3(0, 1, 0), 1.0f, "target at the position"},
                              {Vector3(5, 2, 3), Vector3(0, 0, 0), 1.0f, "zero up"},
                              {Vector3(5, 2, 3), Vector3(0, 1, 0), -0.5f, "negative factor"},
                              {Vector3(5, 2, 3), Vector3(0, 1, 0), nan, "NaN factor"}};
    for (const Case& c : unchanged)
    {
        t.Target(c.target, c.up, c.factor, Transform::kGlobalSpace);
        // Exact equality, as a refused call must not even renormalise the rotation.
        EXPECT_EQ(t.GetRotation(Transform::kParentSpace), start) << c.why;
    }

    // Although the space is kLocalSpace, the target counts as a point in the same space as the
    // position: (4, 6, 3) - (1, 2, 3) gives the view (3, 4, 0), which is (0.6, 0.8, 0) at unit
    // length.
    t.Target(Vector3(4, 6, 3), Vector3(0, 1, 0), 1.0f, Transform::kLocalSpace);
    t.Update();
    const Vector3 view = Vector3(3, 4, 0).Normalize();
    // The transform looks along its negative Z axis.
    EXPECT_TRUE(VectorsNear(-t.GetZAxis(Transform::kGlobalSpace), view, 1e-5f));
    // Y lies in the plane of up and the view, on up's side.
    const Vector3 y = t.GetYAxis(Transform::kGlobalSpace);
    // The cross product of up and view is the normal of their plane, so a zero dot product puts Y
    // in that plane.
    EXPECT_NEAR(y.Dot(Vector3(0, 1, 0).Cross(view)), 0.0f, 1e-5f);
    EXPECT_GT(y.y, 0.0f);

    // Half way: the orientation turns half the angle between start and goal.
    const Quaternion goal = t.GetRotation(Transform::kParentSpace);
    t.SetRotation(start, Transform::kParentSpace);
    t.Target(Vector3(4, 6, 3), Vector3(0, 1, 0), 0.5f, Transform::kGlobalSpace);
    const Quaternion half = t.GetRotation(Transform::kParentSpace);
    // The arc cosine of the dot product of unit quaternions is half the angle between the
    // rotations, which serves for comparing halves. The absolute value is needed since q and -q
    // are the same rotation, and the cap at 1 below keeps rounding from turning the arc cosine
    // into NaN.
    const float whole = std::acos(std::fabs(start.Dot(goal)));
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(start.Dot(half)))), whole / 2, 1e-4f);
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(goal.Dot(half)))), whole / 2, 1e-4f);
}

TEST(TransformRotation, UniformScaleAndGlobalAxes)
{
    Transform parent, child;
    child.SetParent(&parent, false);
    parent.SetScale(Vector3(2, 2, 5));
    child.SetScale(Vector3(1, 2, 3));
    // The uniform scale of a node is the mean of its three factors: (1 + 2 + 3) / 3 = 2 for the
    // child, times (2 + 2 + 5) / 3 = 3 for the parent.
    EXPECT_FLOAT_EQ(child.GetGlobalUniformScale(), 2.0f * 3.0f);
    // Masking the present flags clears this one bit and keeps kHasParent and the others; the
    // child's own mean of 2 then stands alone.
    child.SetFlags(child.GetFlags() & ~uint32_t(Transform::kInheritScale));
    EXPECT_FLOAT_EQ(child.GetGlobalUniformScale(), 2.0f);

    parent.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 0, 1), kPi / 2), Transform::kParentSpace);
    child.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 0, 0), kPi / 2), Transform::kParentSpace);
    parent.Update();
    child.Update();
    // Axes come out of the rotations only: no scale.
    EXPECT_TRUE(VectorsNear(child.ComputeGlobalXAxis(), Vector3(0, -1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(child.ComputeGlobalYAxis(), child.GetYAxis(Transform::kGlobalSpace), 0.0f));
    // The matrix column carries the child's scale, so it is brought to unit length before it is
    // compared with the axis.
    EXPECT_TRUE(VectorsNear(child.ComputeGlobalZAxis(), child.GetGlobalMatrix().GetColumn3(2).Normalize(), 1e-5f));
}
