/*
 * Builds runtime shapes, puts them in a group, merges the group with CombineRuntimeObjectGroup and
 * inspects the single shape that comes back. Some tests look at vertex counts, indices, normals
 * and materials, while others draw the members and the merged shape with the same camera and
 * compare the two images. Group order matters throughout, because the merged subsets and indices
 * are expected in the order in which the members were added. Test meshes are recorded in one list
 * that the fixture releases at the end.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "MessageTestSupport.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Groups of runtime shapes in the running game of the message fixture, merged.
class CombineRuntimeGroup : public MessageFixture
{
protected:
    void TearDown() override
    {
        // Gives back the reference each mesh was created with, before the base fixture takes the
        // game down.
        for (GFXMesh* mesh : aMeshes)
            mesh->Release();
        MessageFixture::TearDown();
    }

    // A mesh of one generated box subset (indexed), or of one unindexed subset of count
    // vertices when count is given.
    GFXMesh* NewMesh(uint32_t count = 0)
    {
        auto* mesh = new GFXMesh();
        // Recorded at once, so the mesh is still released when a later expectation fails.
        aMeshes.push_back(mesh);
        GFXMeshSubset* subset = mesh->CreateSubset();
        if (count == 0)
        {
            EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
            return mesh;
        }
        GFXVertexBuffer* vb = nullptr;
        // Nothing writes the vertices, so this form suits tests that look at counts, materials and
        // colour buffers but not at positions.
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, count, &vb));
        subset->SetVB(vb);
        // Drops the creator's reference. The subset goes on using the buffer through its own.
        vb->Release();
        return mesh;
    }
    // A runtime shape of the mesh.
    Object* NewShape(GFXMesh* mesh)
    {
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(object, nullptr);
        object->CreateAttributes(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        return object;
    }
    // Adds the members in the order given. Tests depend on that order when they match merged
    // subsets or index ranges to members.
    Object* NewGroup(std::initializer_list<Object*> members)
    {
        Object* group = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        group->CreateAttributes(Object::kTypeGroup);
        for (Object* member : members)
            EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(member, true));
        return group;
    }
    static GFXMesh* MergedMesh(const Object* object)
    {
        // Has no null checks, so callers first assert that the merge returned an object.
        return object->GetShapeAttributes()->GetMeshInstance()->GetMesh();
    }

    // Holds one reference per entry. Free helper functions receive this list as a parameter so
    // that their meshes are released with the rest.
    std::vector<GFXMesh*> aMeshes;
};

TEST_F(CombineRuntimeGroup, GroupsThatDoNotQualifyGiveNullAndNothingChanges)
{
    const struct
    {
        const char* pCase;
        // Makes one change to a group that would otherwise merge, so a null result can be put down
        // to that change. It gets the group and its first member; the second member is left as
        // built.
        std::function<void(Object* group, Object* member)> fSpoil;
    } rows[] = {
        {"group with a light", [](Object* group, Object*) { group->CreateAttributes(Object::kTypeLight); }},
        {"member with an AI", [](Object*, Object* member) { member->CreateAIController(); }},
        {"skinned mesh",
         [](Object*, Object* member) {
             GFXSkeleton* skeleton = nullptr;
             GFXSkeleton::Create(&skeleton);
             // The skeleton goes on the mesh itself, which is why the loop builds new meshes for
             // each row instead of sharing one.
             member->GetShapeAttributes()->GetMeshInstance()->GetMesh()->SetSkeleton(skeleton);
             skeleton->Release();
         }},
        {"curves", [](Object*, Object* member) { member->GetShapeAttributes()->AddCurve(); }},
        {"lightmap",
         [](Object*, Object* member) {
             auto* texture = new GFXTexture();
             member->GetShapeAttributes()->GetMeshInstance()->SetLightMapTexture(texture);
             texture->Release();
         }},
        {"overrides",
         [](Object*, Object* member) {
             member->GetShapeAttributes()->GetMeshInstance()->SetOverriddenOpacity(0, 0.5f, 1.0f);
         }},
        {"not a runtime object",
         [this](Object* group, Object*) {
             // Made by the object factory with a fixed ID rather than by the game. It joins two
             // members that do qualify, so a single outsider is enough to refuse the whole group.
             Object* scene = oKernel.GetObjectFactory()->CreateObject(Object::kTypeShape, 7);
             scene->GetShapeAttributes()->CreateMeshInstance(NewMesh());
             group->GetGroupAttributes()->AddSubObject(scene, true);
             scene->Release();
         }},
        {"no member", [](Object* group, Object*) { group->GetGroupAttributes()->RemoveAllSubObjects(true); }},
    };
    for (const auto& row : rows)
    {
        Object* member = NewShape(NewMesh());
        Object* group = NewGroup({member, NewShape(NewMesh())});
        row.fSpoil(group, member);
        // Both numbers are taken after the row's change, so whatever that change creates is not
        // blamed on the merge. Comparing the next ID as well shows that a refused merge does not
        // use one up.
        const uint32_t count = pGame->GetRuntimeObjectCount();
        const uint32_t next = pGame->GetNextValidRuntimeObjectID();
        EXPECT_EQ(pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID), nullptr) << row.pCase;
        EXPECT_EQ(pGame->GetRuntimeObjectCount(), count) << row.pCase;
        EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), next) << row.pCase;
    }
}

TEST_F(CombineRuntimeGroup, SubsetsHoldAtMost65534VerticesAndSplitByMaterialAndColours)
{
    const struct
    {
        uint32_t iVertices;
        uint32_t iSecondVertices;
        bool bOtherMaterial;
        bool bColours;
        // The expected vertex count of each merged subset, in order. 32767 + 32767 = 65534 just
        // fits in one subset, while 32767 + 32768 = 65535 is one too many and leaves the two
        // members apart. The rows of 30 vertices are far below the limit, so there the split can
        // come only from the material or the colours.
        std::vector<uint32_t> aSubsetVertices;
    } rows[] = {
        {40000, 40000, false, false, {40000, 40000}},
        {30000, 30000, false, false, {60000}},
        {32767, 32767, false, false, {65534}},
        {32767, 32768, false, false, {32767, 32768}},
        {30, 30, true, false, {30, 30}},
        {30, 30, false, true, {30, 30}},
    };
    auto* material = new GFXMaterial();
    // Nothing is set on either material, so the two differ only in being separate objects. The
    // split is expected to go by identity, not by equal settings.
    auto* other = new GFXMaterial();
    for (const auto& row : rows)
    {
        Object* first = NewShape(NewMesh(row.iVertices));
        Object* second = NewShape(NewMesh(row.iSecondVertices));
        first->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, material);
        second->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, row.bOtherMaterial ? other : material);
        if (row.bColours)
        {
            // Only the second member gets colours, with one entry for each of its vertices. A
            // subset shared with the first member would have vertices without a colour.
            GFXVertexBuffer* colours = nullptr;
            ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, 0, row.iSecondVertices, &colours));
            second->GetShapeAttributes()->GetMeshInstance()->SetColorVB(0, colours);
            colours->Release();
        }
        Object* merged = pGame->CombineRuntimeObjectGroup(NewGroup({first, second}), Game::kNextRuntimeObjectID);
        ASSERT_NE(merged, nullptr);
        // Looking the object up by its ID shows that the merge registered it with the game and did
        // not merely return it.
        EXPECT_EQ(pGame->GetObject(merged->GetID(), 0), merged);
        EXPECT_EQ(merged->GetType(), uint32_t(Object::kTypeShape));
        const GFXMesh* mesh = MergedMesh(merged);
        std::vector<uint32_t> counts;
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
            counts.push_back(mesh->GetSubset(i)->GetVB()->GetVertexCount());
        EXPECT_EQ(counts, row.aSubsetVertices) << row.iVertices << " + " << row.iSecondVertices;
        const GFXMeshInstance* instance = merged->GetShapeAttributes()->GetMeshInstance();
        EXPECT_EQ(instance->GetMaterial(0), material);
        if (row.bColours)
        {
            // The colours must follow the member they came from: subset 0 holds the first member
            // and has none, subset 1 holds the second with its full count.
            EXPECT_EQ(instance->GetColorVB(0), nullptr);
            ASSERT_NE(instance->GetColorVB(1), nullptr);
            EXPECT_EQ(instance->GetColorVB(1)->GetVertexCount(), row.iSecondVertices);
        }
    }
    material->Release();
    other->Release();
}

TEST_F(CombineRuntimeGroup, AMemberWhoseVerticesCannotBeReadMakesNoObject)
{
    Object* first = NewShape(NewMesh());
    GFXMesh* held = NewMesh();
    Object* group = NewGroup({first, NewShape(held)});
    GFXVertexBuffer* vb = held->GetSubset(0)->GetVB();
    // Holding this lock makes the merge's own attempt to read the vertices fail. The buffer
    // belongs to the second member while the first stays readable, so a merge that gave up halfway
    // would have something to leave behind, which the object count would show.
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
    const uint32_t count = pGame->GetRuntimeObjectCount();
    EXPECT_EQ(pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID), nullptr);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), count);
    // Once the buffer is free the same group merges.
    vb->Unlock();
    EXPECT_NE(pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID), nullptr);
    // Exactly one object is added, and the group and its members still count.
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), count + 1);
}

// The positions of the subset's triangles' corners, in index order.
std::vector<Vector3> TriangleCorners(const GFXMeshSubset* subset)
{
    const GFXVertexBuffer* vb = subset->GetVB();
    const GFXIndexBuffer* ib = subset->GetIB();
    std::vector<Vector3> corners;
    for (uint32_t i = 0; i < ib->GetIndexCount(); ++i)
    {
        // Starts at zero because the copy below fills just two bytes when the indices are 16-bit.
        // On a little-endian host those are the low bytes, so 05 00 reads as 5 with the upper half
        // still clear.
        uint32_t index = 0;
        std::memcpy(&index, ib->GetData() + i * ib->GetIndexSize(), ib->GetIndexSize());
        Vector3 p;
        // Stride and offset come from the buffer, so the same code reads any vertex layout that
        // stores the position as three floats.
        std::memcpy(&p, vb->GetData() + index * vb->GetStride() + vb->GetPositionOffset(), sizeof(p));
        corners.push_back(p);
    }
    return corners;
}

// Six times the enclosed volume of the triangles from first (in corners), positive
// when they face outwards.
double VolumeOf(const std::vector<Vector3>& corners, size_t first, size_t count, const Vector3& centre)
{
    // Each triangle forms a tetrahedron with the centre, and the triple product is six times its
    // signed volume. For a unit box, a triangle of area 0.5 at distance 0.5 gives 0.5, and twelve
    // of them give 6. A triangle wound the other way subtracts its share instead, so wrong winding
    // shows in the sum.
    double volume = 0.0;
    // Stops before an incomplete last triangle, so the corner reads stay within the range given.
    for (size_t i = first; i + 2 < first + count; i += 3)
        volume += (corners[i] - centre).Dot((corners[i + 1] - centre).Cross(corners[i + 2] - centre));
    return volume;
}

TEST_F(CombineRuntimeGroup, MirroredMembersKeepTheirWindingAndScaledOnesUnitNormals)
{
    Object* plain = NewShape(NewMesh());
    Object* mirrored = NewShape(NewMesh());
    Object* scaled = NewShape(NewMesh());
    Object* group = NewGroup({plain, mirrored, scaled});
    // Moves the whole group. The merged vertices are expected in the group's frame, so this 5 must
    // turn up in the new object's transform and not in the corners measured below.
    group->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kParentSpace);
    mirrored->GetTransform().SetTranslation(Vector3(3, 0, 0), Transform::kParentSpace);
    // A negative scale on one axis turns the faces inside out. Unless the merge reverses the
    // winding, this box would measure -6 instead of 6.
    mirrored->GetTransform().SetScale(Vector3(-1, 1, 1));
    scaled->GetTransform().SetTranslation(Vector3(0, 10, 0), Transform::kParentSpace);
    // The factors multiply to 3 * 0.5 * 2 = 3, hence the expected 6 * 3 = 18. Being uneven, they
    // would also leave normals longer or shorter than one if the merge did not normalize them
    // again.
    scaled->GetTransform().SetScale(Vector3(3, 0.5f, 2));
    const GFXMeshSubset* box = plain->GetShapeAttributes()->GetMeshInstance()->GetMesh()->GetSubset(0);
    const uint32_t boxVertices = box->GetVB()->GetVertexCount();
    const uint32_t boxIndices = box->GetIB()->GetIndexCount();

    Object* merged = pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    ASSERT_NE(merged, nullptr);
    const GFXMeshSubset* subset = MergedMesh(merged)->GetSubset(0);
    ASSERT_EQ(MergedMesh(merged)->GetSubsetCount(), 1u);
    // Three boxes in one subset means three equal runs of indices, which lets the volume checks
    // pick out a member by its offset: 0, boxIndices and 2 * boxIndices.
    ASSERT_EQ(subset->GetIB()->GetIndexCount(), 3 * boxIndices);
    const std::vector<Vector3> corners = TriangleCorners(subset);
    // In the group's frame: the plain box at the origin, the mirrored one at x = 3, the
    // scaled one at (0, 10, 0), each facing outwards.
    EXPECT_NEAR(VolumeOf(corners, 0, boxIndices, Vector3(0, 0, 0)), 6.0, 1e-4);
    EXPECT_NEAR(VolumeOf(corners, boxIndices, boxIndices, Vector3(3, 0, 0)), 6.0, 1e-4);
    EXPECT_NEAR(VolumeOf(corners, 2 * boxIndices, boxIndices, Vector3(0, 10, 0)), 6.0 * 3, 1e-3);
    // The second member's indices start after the first member's vertices.
    uint16_t firstOfSecond = 0;
    // Two bytes are enough for either index size, since the low half comes first on a
    // little-endian host and these indices are small.
    std::memcpy(&firstOfSecond, subset->GetIB()->GetData() + boxIndices * subset->GetIB()->GetIndexSize(), 2);
    EXPECT_GE(firstOfSecond, boxVertices);
    const GFXVertexBuffer* vb = subset->GetVB();
    for (uint32_t i = 0; i < vb->GetVertexCount(); ++i)
    {
        Vector3 normal;
        std::memcpy(&normal, vb->GetData() + i * vb->GetStride() + vb->GetNormalOffset(), sizeof(normal));
        EXPECT_NEAR(normal.GetLength(), 1.0f, 1e-5f) << i;
    }
    // The new object stands where the group does.
    EXPECT_EQ(merged->GetTransform().GetTranslation().x, 5.0f);
    // Elements 12 to 14 of the matrix hold the translation, so this is the x position again, now
    // as it reaches drawing.
    EXPECT_EQ(merged->GetTransform().GetGlobalMatrix().m[12], 5.0f);
    // The group and its members are left as they were.
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 3u);
}

// Draws every subset of each object's mesh with its global matrix as the model matrix,
// white on black, and reads the image back.
Quarrion::Tests::RGBAImage DrawObjects(GFXDevice& device, std::initializer_list<const Object*> objects)
{
    auto* material = new GFXMaterial();
    // White comes from the emissive colour alone, and the other terms are black with full alpha,
    // since alpha is the low byte. The image then shows coverage and does not vary with lights or
    // normals.
    material->SetEmissive(GFXColor(0xFFFFFFFF));
    material->SetAmbient(GFXColor(0x000000FF));
    material->SetDiffuse(GFXColor(0x000000FF));
    material->SetSpecular(GFXColor(0x000000FF));
    Matrix44 view;
    view.m[14] = -6.0f; // the camera 6 units back along +z
    Matrix44 projection;
    // 0.3 * 0.75 = 0.225 follows from 48 / 64 = 0.75. Callers must open the device at 64 x 48 for
    // this and for the read-back below to fit.
    projection.CreatePersp(0.3f * 0.75f, 0.3f, 0.1f, 50.0f); // the 64 x 48 target's aspect
    EXPECT_TRUE(device.BeginScene(true));
    device.Clear(true, true, true, GFXColor(0x000000FF));
    EXPECT_TRUE(device.SetViewMatrix(&view, nullptr));
    EXPECT_TRUE(device.SetProjMatrix(&projection));
    for (const Object* object : objects)
    {
        const GFXMesh* mesh = object->GetShapeAttributes()->GetMeshInstance()->GetMesh();
        // Members bring their own matrices, while the merged object brings the group's, with the
        // member transforms already worked into its vertices. Equal images therefore mean that the
        // two routes place the geometry alike.
        EXPECT_TRUE(device.SetModelMatrix(&object->GetTransform().GetGlobalMatrix(), nullptr));
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
        {
            EXPECT_TRUE(device.SetVertexSource(mesh->GetSubset(i)->GetVB()));
            EXPECT_TRUE(device.SetIndexSource(mesh->GetSubset(i)->GetIB()));
            EXPECT_TRUE(device.SetMaterial(material));
            device.ResetMaterialOverrides();
            device.SetPrimitiveType(mesh->GetSubset(i)->GetPrimitiveType());
            EXPECT_TRUE(device.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        }
    }
    // Read while the scene is still open, before EndScene can do anything with the frame.
    auto image = Quarrion::Tests::ReadPixels(0, 0, 64, 48);
    device.EndScene();
    material->Release();
    return image;
}

// The lit pixels of the members' image in its left and right halves, and the pixels
// lit in one image and not in the other.
struct ImageComparison
{
    size_t iLitLeft = 0;
    size_t iLitRight = 0;
    size_t iDiffering = 0;
};
ImageComparison CompareImages(const Quarrion::Tests::RGBAImage& members, const Quarrion::Tests::RGBAImage& combined)
{
    ImageComparison comparison;
    // The bounds are fixed, so both images must be at least 64 x 48.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // The top byte of a pixel is red. With white drawn on black, one channel with a
            // threshold in the middle is enough to tell lit from unlit.
            const bool lit = (members.At(x, y) >> 24) > 128;
            (x < 32 ? comparison.iLitLeft : comparison.iLitRight) += lit;
            // Adds one when exactly one of the two images is lit at this pixel.
            comparison.iDiffering += lit != ((combined.At(x, y) >> 24) > 128);
        }
    return comparison;
}

TEST_F(CombineRuntimeGroup, AMergedGroupAtTheOriginDrawsItsMembersImage)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device, 64, 48));
    // Quads facing the camera: a face turned away would be culled.
    auto* quad = new GFXMesh();
    aMeshes.push_back(quad);
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateQuad(quad));
    // Both shapes use the same mesh and differ only in their transforms, so the merge has to write
    // two separate copies of the vertices.
    Object* left = NewShape(quad);
    Object* right = NewShape(quad);
    Object* group = NewGroup({left, right});
    left->GetTransform().SetTranslation(Vector3(-1.5f, 0.5f, 0), Transform::kParentSpace);
    right->GetTransform().SetTranslation(Vector3(1.2f, -0.4f, 0), Transform::kParentSpace);
    // Mirrored and turned: the quad stays visible only when the winding was put back.
    right->GetTransform().SetScale(Vector3(-1.0f, 1.5f, 1.0f));
    // The values are the sine and cosine of 15 degrees, which makes a turn of 30 degrees about y.
    // That leaves the quad facing the camera enough to be seen.
    right->GetTransform().SetRotation(Quaternion(0.0f, 0.2588190f, 0.0f, 0.9659258f), Transform::kParentSpace);
    // Done after the last transform change and before drawing, because DrawObjects takes the
    // global matrices as it finds them.
    group->Update(true);
    left->Update(true);
    right->Update(true);
    const auto members = DrawObjects(device, {left, right});
    Object* merged = pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    ASSERT_NE(merged, nullptr);
    const auto combined = DrawObjects(device, {merged});
    // Both quads show; pre-moved vertices may round an edge pixel the other way.
    const ImageComparison comparison = CompareImages(members, combined);
    // Two black images would also agree, so each half must first show that its quad was drawn.
    EXPECT_GT(comparison.iLitLeft, 30u);
    EXPECT_GT(comparison.iLitRight, 30u);
    EXPECT_LE(comparison.iDiffering, 8u);
    device.Shutdown();
}

// A mesh of one subset of the primitive type over the corners (at z = 0, normals along
// +z), in that order: unindexed, or through indices of indexSize bytes into the corners
// stored backwards.
GFXMesh* NewPrimitiveMesh(std::vector<GFXMesh*>& meshes, uint32_t type, const std::vector<Vector3>& corners,
                          uint8_t indexSize = 0)
{
    auto* mesh = new GFXMesh();
    meshes.push_back(mesh);
    GFXMeshSubset* subset = mesh->CreateSubset();
    subset->SetPrimitiveType(type);
    const auto count = static_cast<uint32_t>(corners.size());
    GFXVertexBuffer* vb = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, count, &vb));
    const Vector3 normal(0, 0, 1);
    EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    for (uint32_t i = 0; i < count; ++i)
    {
        // With indices, the corners are stored back to front: of six, corner 0 goes to vertex 5
        // and corner 5 to vertex 0. Code that ignored the indices would then join the vertices in
        // the wrong order.
        const uint32_t stored = indexSize ? count - 1 - i : i;
        uint8_t* vertex = vb->GetLockedData() + stored * vb->GetStride();
        // Only position and normal are written. The texture coordinates of this format stay unset,
        // which does not matter to the tests that use these meshes.
        std::memcpy(vertex + vb->GetPositionOffset(), &corners[i], sizeof(Vector3));
        std::memcpy(vertex + vb->GetNormalOffset(), &normal, sizeof(Vector3));
    }
    vb->Unlock();
    subset->SetVB(vb);
    vb->Release();
    if (indexSize == 0)
        return mesh;
    GFXIndexBuffer* ib = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(indexSize, 0, count, &ib));
    EXPECT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    for (uint32_t i = 0; i < count; ++i)
    {
        // Undoes the reversed storage: for six corners the indices run 5, 4, 3, 2, 1, 0, so the
        // primitive is drawn from the same corners in the same order as the unindexed form.
        const uint32_t index = count - 1 - i;
        // The copy takes indexSize bytes from a variable of that width, so 16-bit indices need
        // their own. The index size must be 2 or 4 here, and a 16-bit index must fit.
        const uint16_t narrow = static_cast<uint16_t>(index);
        std::memcpy(ib->GetLockedData() + i * indexSize, indexSize == 2 ? static_cast<const void*>(&narrow) : &index,
                    indexSize);
    }
    ib->Unlock();
    subset->SetIB(ib);
    ib->Release();
    return mesh;
}

// A unit square facing +z as a strip of four unindexed vertices.
GFXMesh* NewStripSquare(std::vector<GFXMesh*>& meshes)
{
    // Seen from +z, the first triangle 0, 1, 2 runs counter-clockwise. A strip turns every second
    // triangle round, so the other half is taken as 2, 1, 3 and faces the same way.
    return NewPrimitiveMesh(meshes, GFXMeshSubset::kPrimitiveTypeTriangleStrip,
                            {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
}

TEST_F(CombineRuntimeGroup, StripMembersStayInSubsetsOfTheirOwn)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device, 64, 48));
    auto* quad = new GFXMesh();
    aMeshes.push_back(quad);
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateQuad(quad));
    Object* left = NewShape(NewStripSquare(aMeshes));
    Object* right = NewShape(NewStripSquare(aMeshes));
    Object* middle = NewShape(quad);
    // The two strips come first and would otherwise match, so this shows that even strips are not
    // joined to each other. Run together, their vertices would form extra triangles across the gap
    // between the squares.
    Object* group = NewGroup({left, right, middle});
    left->GetTransform().SetTranslation(Vector3(-1.6f, 0.4f, 0), Transform::kParentSpace);
    right->GetTransform().SetTranslation(Vector3(1.4f, -0.3f, 0), Transform::kParentSpace);
    middle->GetTransform().SetTranslation(Vector3(0, -1.0f, 0), Transform::kParentSpace);
    middle->GetTransform().SetScale(Vector3(0.5f, 0.5f, 1));
    group->Update(true);
    const auto members = DrawObjects(device, {left, right, middle});
    Object* merged = pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    ASSERT_NE(merged, nullptr);
    const GFXMesh* mesh = MergedMesh(merged);
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
        types.push_back(mesh->GetSubset(i)->GetPrimitiveType());
    // The order follows the group, and the quad keeps its own type as a triangle list instead of
    // being turned into a strip.
    EXPECT_EQ(types, (std::vector<uint32_t>{GFXMeshSubset::kPrimitiveTypeTriangleStrip,
                                            GFXMeshSubset::kPrimitiveTypeTriangleStrip,
                                            GFXMeshSubset::kPrimitiveTypeTriangleList}));
    const auto combined = DrawObjects(device, {merged});
    const ImageComparison comparison = CompareImages(members, combined);
    // The middle quad straddles the border between the halves, so the lit pixels are checked as
    // one sum.
    EXPECT_GT(comparison.iLitLeft + comparison.iLitRight, 100u);
    EXPECT_LE(comparison.iDiffering, 8u);
    device.Shutdown();
}

// Gives the member's mesh instance a colour for each vertex that names the member and
// the vertex: tag + the vertex's place in its buffer, in the red, green and blue bytes.
void GiveTaggedColours(Object* member, uint32_t tag)
{
    GFXMeshInstance* instance = member->GetShapeAttributes()->GetMeshInstance();
    // Reads subset 0 alone, so it fits meshes with a single subset, such as those from
    // NewPrimitiveMesh.
    const uint32_t count = instance->GetMesh()->GetSubset(0)->GetVB()->GetVertexCount();
    GFXVertexBuffer* colours = nullptr;
    // A failed assertion here leaves this helper but not the test that called it, which carries on
    // without the colours and stops at its own check of the colour buffer.
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, 0, count, &colours));
    ASSERT_TRUE(colours->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    for (uint32_t i = 0; i < count; ++i)
    {
        // The low byte is full alpha and the number sits above it. Tag 0x100 and vertex 3 give
        // 0x103, stored as 0x000103FF.
        const uint32_t colour = (tag + i) << 8 | 0xFF;
        std::memcpy(colours->GetLockedData() + i * colours->GetStride() + colours->GetColorOffset(), &colour, 4);
    }
    colours->Unlock();
    instance->SetColorVB(0, colours);
    colours->Release();
}

TEST_F(CombineRuntimeGroup, MirroredMembersOfEveryPrimitiveTypeDrawAsThemselves)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device, 64, 48));
    // Every face turns its front to the camera, so a face turned the wrong way is culled,
    // and no outline is convex, so corners joined the wrong way draw elsewhere.
    const struct
    {
        const char* pCase;
        uint32_t iType;
        // Strips appear with five and six corners because reading a strip backwards turns its
        // faces over only when the count is odd. With five, the last triangle 2, 3, 4 comes out as
        // 4, 3, 2, which is reversed. With six, the last triangle is drawn as 4, 3, 5, and the
        // backward 5, 4, 3 is that same cycle, so its facing does not change.
        std::vector<Vector3> aCorners;
    } shapes[] = {
        {"triangle list",
         GFXMeshSubset::kPrimitiveTypeTriangleList,
         {{-1.0f, -0.9f, 0}, {0.1f, -0.7f, 0}, {-0.6f, 0.4f, 0}, {0.2f, -0.2f, 0}, {0.9f, 0.3f, 0}, {0.0f, 1.2f, 0}}},
        {"strip of odd length",
         GFXMeshSubset::kPrimitiveTypeTriangleStrip,
         {{-1.0f, 0.8f, 0}, {-0.9f, -0.8f, 0}, {-0.2f, 1.0f, 0}, {0.1f, -0.6f, 0}, {0.9f, 0.5f, 0}}},
        {"strip of even length",
         GFXMeshSubset::kPrimitiveTypeTriangleStrip,
         {{-1.0f, 0.8f, 0}, {-0.9f, -0.8f, 0}, {-0.2f, 1.0f, 0}, {0.1f, -0.6f, 0}, {0.9f, 0.5f, 0}, {1.0f, -0.9f, 0}}},
        {"fan",
         GFXMeshSubset::kPrimitiveTypeTriangleFan,
         {{-0.3f, -0.2f, 0}, {0.3f, -1.0f, 0}, {0.9f, 0.0f, 0}, {0.05f, 0.15f, 0}, {-0.6f, 1.1f, 0}, {-1.1f, -0.4f, 0}}},
        {"quad list",
         GFXMeshSubset::kPrimitiveTypeQuadList,
         {{-1.0f, -0.9f, 0},
          {0.0f, -0.8f, 0},
          {0.1f, 0.1f, 0},
          {-0.9f, 0.2f, 0},
          {0.1f, 0.3f, 0},
          {0.9f, 0.4f, 0},
          {0.8f, 1.3f, 0},
          {-0.1f, 1.1f, 0}}},
        {"line list",
         GFXMeshSubset::kPrimitiveTypeLineList,
         {{-1.0f, -0.9f, 0}, {0.9f, -0.3f, 0}, {-0.8f, 1.2f, 0}, {0.2f, -0.5f, 0}, {0.3f, 1.0f, 0}, {1.0f, 0.1f, 0}}},
        {"line strip",
         GFXMeshSubset::kPrimitiveTypeLineStrip,
         {{-1.0f, -0.8f, 0}, {0.8f, -0.6f, 0}, {-0.7f, 0.3f, 0}, {0.9f, 1.0f, 0}, {-0.2f, 1.3f, 0}}},
    };
    // Larger than any vertex number used here: the longest shape has eight corners, so plain
    // members use 0 to 7 and mirrored ones 0x100 to 0x107.
    constexpr uint32_t kMirroredTag = 0x100;
    // Size 0 means unindexed. Seven shapes in three forms make 21 groups, and each pass builds new
    // meshes and objects so that no colours carry over.
    for (const auto& shape : shapes)
        for (const uint8_t indexSize : {0, 2, 4})
        {
            const std::string row = std::string(shape.pCase) + ", index size " + std::to_string(indexSize);
            Object* plain = NewShape(NewPrimitiveMesh(aMeshes, shape.iType, shape.aCorners, indexSize));
            Object* mirrored = NewShape(NewPrimitiveMesh(aMeshes, shape.iType, shape.aCorners, indexSize));
            GiveTaggedColours(plain, 0);
            GiveTaggedColours(mirrored, kMirroredTag);
            // The group itself is not moved, so its frame is the world frame. Both the image
            // comparison and the position check below rely on this.
            Object* group = NewGroup({plain, mirrored});
            plain->GetTransform().SetTranslation(Vector3(-1.25f, 0.1f, 0), Transform::kParentSpace);
            mirrored->GetTransform().SetTranslation(Vector3(1.3f, -0.15f, 0), Transform::kParentSpace);
            mirrored->GetTransform().SetScale(Vector3(-1.0f, 1.0f, 1.0f));
            group->Update(true);
            const auto members = DrawObjects(device, {plain, mirrored});
            Object* merged = pGame->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
            ASSERT_NE(merged, nullptr) << row;
            const auto combined = DrawObjects(device, {merged});
            // The plain member on the left, the mirrored one on the right.
            const ImageComparison comparison = CompareImages(members, combined);
            EXPECT_GT(comparison.iLitLeft, 30u) << row;
            EXPECT_GT(comparison.iLitRight, 30u) << row;
            EXPECT_LE(comparison.iDiffering, 8u) << row;

            // Each vertex of the merged mesh keeps its colour: the colour names the
            // member's vertex whose place in the group it stands at.
            const GFXMesh* mesh = MergedMesh(merged);
            const GFXMeshInstance* instance = merged->GetShapeAttributes()->GetMeshInstance();
            // Covers whatever number of subsets the merge produced, since lists may share one
            // while strips stay apart.
            for (uint32_t k = 0; k < mesh->GetSubsetCount(); ++k)
            {
                const GFXVertexBuffer* vb = mesh->GetSubset(k)->GetVB();
                const GFXVertexBuffer* colours = instance->GetColorVB(k);
                ASSERT_NE(colours, nullptr) << row;
                for (uint32_t i = 0; i < vb->GetVertexCount(); ++i)
                {
                    uint32_t colour = 0;
                    std::memcpy(&colour, colours->GetData() + i * colours->GetStride() + colours->GetColorOffset(), 4);
                    // Shifting by eight drops the alpha byte. 0x000103FF becomes 0x103, which is
                    // at least 0x100, so it names vertex 3 of the mirrored member.
                    const bool fromMirrored = (colour >> 8) >= kMirroredTag;
                    const uint32_t stored = (colour >> 8) - (fromMirrored ? kMirroredTag : 0);
                    // Must stop the test rather than just record a failure, because the number is
                    // used next to step into the source buffer.
                    ASSERT_LT(stored, shape.aCorners.size()) << row;
                    const Object* member = fromMirrored ? mirrored : plain;
                    const GFXMesh* own = member->GetShapeAttributes()->GetMeshInstance()->GetMesh();
                    const GFXVertexBuffer* source = own->GetSubset(0)->GetVB();
                    const uint8_t* from = source->GetData() + stored * source->GetStride();
                    Vector3 expected, actual;
                    std::memcpy(&expected, from + source->GetPositionOffset(), sizeof(expected));
                    // The member's global matrix gives the place the vertex should have. The first
                    // triangle corner (-1, -0.9, 0) of the mirrored member, for example, becomes
                    // (1 + 1.3, -0.9 - 0.15, 0) = (2.3, -1.05, 0). Since the colour picks the
                    // source vertex, the check holds whatever order the merge stores vertices in,
                    // but fails if positions are reordered without their colours.
                    expected = member->GetTransform().GetGlobalMatrix().TransformVector34(expected);
                    std::memcpy(&actual, vb->GetData() + i * vb->GetStride() + vb->GetPositionOffset(), sizeof(actual));
                    EXPECT_NEAR((actual - expected).GetLength(), 0.0f, 1e-5f) << row << ", vertex " << i;
                }
            }
        }
    device.Shutdown();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
