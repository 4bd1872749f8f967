/*
 * Tests the projector attributes of an object: the limits of the setters, the projection matrix
 * and bounding box they lead to, the map they project and their stored record. The fixture makes
 * one projector before each test. Save and Load go through files in the test folder, so a test can
 * inspect or patch the bytes in between. The record holds the settings and the name of the map,
 * while the projection is rebuilt from the settings on loading.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ObjectTestSupport.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{
class ObjectProjector : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pObject = Make(Object::kTypeProjector);
        ASSERT_NE(pObject, nullptr);
        pProjector = pObject->GetProjectorAttributes();
        ASSERT_NE(pProjector, nullptr);
    }
    std::string Save(ObjectProjectorAttributes& projector)
    {
        std::string path = oFolder.Join("saved" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(projector.Save(file));
        // The file has to be closed before it is read back, so that buffered bytes are on disk.
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    // The version is passed in because the bytes of a part do not hold it.
    void Load(ObjectProjectorAttributes& projector, const std::string& bytes, uint8_t version)
    {
        std::string name = "part" + std::to_string(iFiles++);
        oFolder.WriteFile(name, bytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
        EXPECT_TRUE(projector.Load(file, version));
    }
    void ExpectBox(const Box& box, const Vector3& min, const Vector3& max, float tolerance)
    {
        EXPECT_NEAR(box.min.x, min.x, tolerance);
        EXPECT_NEAR(box.min.y, min.y, tolerance);
        EXPECT_NEAR(box.min.z, min.z, tolerance);
        EXPECT_NEAR(box.max.x, max.x, tolerance);
        EXPECT_NEAR(box.max.y, max.y, tolerance);
        EXPECT_NEAR(box.max.z, max.z, tolerance);
    }

    Object* pObject = nullptr;
    ObjectProjectorAttributes* pProjector = nullptr;
    int iFiles = 0;
};
} // namespace

TEST_F(ObjectProjector, SettersKeepTheirLimitsAndMarkTheOwner)
{
    struct Case
    {
        char setter;
        float value;
        float stored;
    };
    using P = ObjectProjectorAttributes;
    // Setter and getter by letter: c clip min, f field of view, m clip max, a aspect, o ortho size.
    auto set = [](P& projector, char setter, float value) {
        switch (setter)
        {
        case 'c': projector.SetClipMin(value); break;
        case 'f': projector.SetPerspFov(value); break;
        case 'm': projector.SetClipMax(value); break;
        case 'a': projector.SetAspect(value); break;
        default: projector.SetOrthoSize(value); break;
        }
    };
    auto get = [](const P& projector, char setter) {
        switch (setter)
        {
        case 'c': return projector.GetClipMin();
        case 'f': return projector.GetPerspFov();
        case 'm': return projector.GetClipMax();
        case 'a': return projector.GetAspect();
        default: return projector.GetOrthoSize();
        }
    };
    // The clip minimum is kept at 0.001 or more and the field of view between 0.001 and two pi,
    // while the other three are stored as given, even a clip maximum of -3. The NAN row matters
    // because comparisons with NaN are false, so a plain test against the lower limit would let it
    // through.
    const Case cases[] = {
        {'c', 0.0f, 0.001f},
        {'c', 0.002f, 0.002f},
        {'f', 10.0f, 6.2831855f},
        {'f', -1.0f, 0.001f},
        {'f', NAN, 0.001f},
        {'f', 1.0f, 1.0f},
        {'m', -3.0f, -3.0f},
        {'a', 0.0f, 0.0f},
        {'o', 7.0f, 7.0f},
    };
    for (const Case& c : cases)
    {
        // With the status cleared, the out of date mark found below can come from this setter
        // alone.
        pObject->SetStatus(0);
        set(*pProjector, c.setter, c.value);
        EXPECT_EQ(get(*pProjector, c.setter), c.stored) << c.setter << " " << c.value;
        EXPECT_EQ(pObject->GetStatus() & Object::kStatusBoundingVolumesOutOfDate, Object::kStatusBoundingVolumesOutOfDate);
    }
}

TEST_F(ObjectProjector, OrthographicProjectionCoversItsBox)
{
    pProjector->SetOrthoSize(4.0f);
    pProjector->SetAspect(2.0f);
    pProjector->SetClipMin(1.0f);
    pProjector->SetClipMax(20.0f);
    pProjector->SetOrthographic(true);
    Matrix44 expected;
    // The ortho size is the full height and the aspect is width / height: half the height is 4 / 2
    // = 2, and half the width is 2 * 2 = 4.
    expected.CreateOrtho(Vector2(-4.0f, -2.0f), Vector2(4.0f, 2.0f), 1.0f, 20.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(pProjector->GetProjectionMatrix().m[i], expected.m[i]) << i;
    // The projector at the origin looks down its negative Z axis.
    Box box;
    ASSERT_TRUE(pProjector->ComputeBoundingBox(box));
    ExpectBox(box, Vector3(-4.0f, -2.0f, -20.0f), Vector3(4.0f, 2.0f, -1.0f), 1e-3f);

    // Moving the object moves the frustum once the object is updated.
    pObject->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), Transform::kParentSpace);
    pObject->Update(true);
    ASSERT_TRUE(pProjector->ComputeBoundingBox(box));
    // The move by 10 along X takes -4 to 6 and 4 to 14, while Y and Z stay.
    ExpectBox(box, Vector3(6.0f, -2.0f, -20.0f), Vector3(14.0f, 2.0f, -1.0f), 1e-3f);
}

TEST_F(ObjectProjector, PerspectiveBoxReachesTheFarClipAndWidensWithTheFieldOfView)
{
    pProjector->SetClipMin(0.5f);
    pProjector->SetClipMax(30.0f);
    pProjector->SetPerspFov(0.4f);
    Box narrow;
    ASSERT_TRUE(pProjector->ComputeBoundingBox(narrow));
    EXPECT_NEAR(narrow.min.z, -30.0f, 1e-2);
    EXPECT_NEAR(narrow.max.z, -0.5f, 1e-3);
    // The field of view is half of the vertical angle, so the far plane reaches up to 30 *
    // tan(0.4), about 12.68. With 0.8 it would be about 30.9.
    EXPECT_NEAR(narrow.max.y, 30.0f * std::tan(0.4f), 1e-2);
    pProjector->SetPerspFov(0.8f);
    Box wide;
    ASSERT_TRUE(pProjector->ComputeBoundingBox(wide));
    EXPECT_GT(wide.max.y, narrow.max.y);
    EXPECT_GT(wide.max.x - wide.min.x, narrow.max.x - narrow.min.x);
}

TEST_F(ObjectProjector, MapsAreCountedAndDroppedByNull)
{
    GFXTexture* texture = Register<GFXTexture>("Slide");
    // Registering may leave references of its own, so the counts are compared with this starting
    // value.
    const uint32_t before = texture->GetRefCount();
    pProjector->SetMapAsTexture(texture);
    // Setting the same texture again must not add a second reference, nor free the texture by
    // letting go of the old one first.
    pProjector->SetMapAsTexture(texture);
    EXPECT_EQ(texture->GetRefCount(), before + 1);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypeTexture);
    GFXRenderMap* renderMap = Register<GFXRenderMap>("View");
    // Setting a map of another kind has to give back the reference to the texture.
    pProjector->SetMapAsRenderMap(renderMap);
    EXPECT_EQ(texture->GetRefCount(), before);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypeRenderMap);

    // The texture type finds nothing of a render map itself.
    Array<ResourceRef> references;
    EXPECT_FALSE(pProjector->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_EQ(references.GetCount(), 0u);
    EXPECT_TRUE(pProjector->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The map is in the list from the search before, so nothing is added and the result is false.
    EXPECT_FALSE(pProjector->SearchReferencedResources(Resource::kTypeRenderMap, references, false, false));
    EXPECT_EQ(references.GetCount(), 1u);

    // A null texture also clears a map of another kind, here the render map.
    pProjector->SetMapAsTexture(nullptr);
    EXPECT_EQ(pProjector->GetMap(), nullptr);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypeNone);
}

TEST_F(ObjectProjector, RecordRoundTripsAndRebuildsTheProjection)
{
    GFXTexture* imported = Register<GFXTexture>("@@ImPOrT@@Slides/One");
    GFXTexture* plain = Register<GFXTexture>("Slides/One");
    pProjector->SetMapAsTexture(imported);
    pProjector->SetColor(GFXColor(0x11223344));
    pProjector->SetBlendMode(2);
    pProjector->SetAspect(1.5f);
    pProjector->SetPerspFov(0.9f);
    pProjector->SetClipMax(12.0f);
    std::string bytes = Save(*pProjector);
    EXPECT_EQ(bytes.find("@@ImPOrT@@"), std::string::npos);
    // Flags, five floats, colour, blend, kind, then the name.
    ASSERT_EQ(bytes.size(), 4u + 4 + 20 + 4 + 2 + 4 + 10);

    Object* other = Make(Object::kTypeProjector);
    ObjectProjectorAttributes* loaded = other->GetProjectorAttributes();
    Load(*loaded, bytes, 38);
    // The name was stored without its prefix, so the lookup finds the plain texture and not the
    // one that was set.
    EXPECT_EQ(loaded->GetMap(), plain);
    EXPECT_EQ(loaded->GetMapType(), ObjectProjectorAttributes::kMapTypeTexture);
    EXPECT_EQ(loaded->GetColor(), GFXColor(0x11223344));
    EXPECT_EQ(loaded->GetBlendMode(), 2);
    // The matrix is not part of the 48 bytes, so equal elements show that loading computed it from
    // the stored settings.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(loaded->GetProjectionMatrix().m[i], pProjector->GetProjectionMatrix().m[i]) << i;
    pProjector->SetMapAsTexture(plain);
    EXPECT_EQ(Save(*loaded), Save(*pProjector));

    // Version 37 has no record: a new attribute keeps its construction values.
    Object* old = Make(Object::kTypeProjector);
    // The same bytes are offered, but the clip maximum stays at 50 and does not become the stored
    // 12.
    Load(*old->GetProjectorAttributes(), bytes, 37);
    EXPECT_EQ(old->GetProjectorAttributes()->GetClipMax(), 50.0f);
    EXPECT_EQ(old->GetProjectorAttributes()->GetMap(), nullptr);
}

TEST_F(ObjectProjector, MapNameThatCannotBeFoundKeepsTheKind)
{
    pProjector->SetMapAsUnknown();
    // Without a map the name is empty, so the record ends right after the name's length and a name
    // can simply be appended.
    std::string bytes = Save(*pProjector);
    // Kind 5 with the name "Gone".
    bytes[4 + 4 + 20 + 4 + 1] = 5;
    uint32_t length = 4;
    // Blend is at offset 32 and kind at 33, so the length of the name starts at 34 and its
    // characters at 38.
    std::memcpy(&bytes[4 + 4 + 20 + 4 + 2], &length, 4);
    bytes += "Gone";
    // The part has grown by 4 bytes, so its size is written anew, again without counting itself:
    // 42 - 4 = 38.
    uint32_t size = static_cast<uint32_t>(bytes.size() - 4);
    std::memcpy(&bytes[0], &size, 4);
    Load(*pProjector, bytes, 40);
    EXPECT_EQ(pProjector->GetMap(), nullptr);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypePixelMap);
}

TEST_F(ObjectProjector, CopyTakesTheMapWithTheOthersKind)
{
    GFXTexture* texture = Register<GFXTexture>("Slide");
    Object* other = Make(Object::kTypeProjector);
    other->GetProjectorAttributes()->SetMapAsTexture(texture);
    other->GetProjectorAttributes()->SetOrthographic(true);
    ASSERT_TRUE(pProjector->Copy(*other));
    EXPECT_EQ(pProjector->GetMap(), texture);
    EXPECT_TRUE(pProjector->IsOrthographic());
    // Copying from a projector without a map has to drop the texture taken by the first copy.
    other->GetProjectorAttributes()->SetMapAsUnknown();
    ASSERT_TRUE(pProjector->Copy(*other));
    EXPECT_EQ(pProjector->GetMap(), nullptr);
}

} // namespace Quarrion::EngineCore::Tests
