/*
 * Checks the reflector part of an object: its default pass settings, the plane and box it derives
 * from the object's transform, and the record that stores it. Each test starts with a fresh
 * reflector object. Records pass through real files: Save returns the written section with its
 * size in front, and Load feeds saved or hand-made content back as a chosen version. Render maps
 * are found by name, so a test registers them before it loads a record that names them. Missing
 * maps, reference counts, copying and the resource search are covered as well.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ObjectTestSupport.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{
class ObjectReflector : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pObject = Make(Object::kTypeReflector);
        ASSERT_NE(pObject, nullptr);
        pReflector = pObject->GetReflectorAttributes();
        ASSERT_NE(pReflector, nullptr);
    }
    // Returns the record as it lies on disk, including the four size bytes in front. A test that
    // passes the result on to Load strips them first, because Load adds its own.
    std::string Save(ObjectReflectorAttributes& reflector)
    {
        // The counter is shared with Load, so a test that saves and loads several times gets a new
        // file name each time.
        std::string path = oFolder.Join("saved" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(reflector.Save(file));
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    // Reads a record part (section size added in front) as a record of that version.
    void Load(ObjectReflectorAttributes& reflector, const std::string& content, uint8_t version, bool withSize = true)
    {
        std::string bytes;
        if (withSize)
        {
            // The size covers the content alone and not its own four bytes.
            uint32_t size = static_cast<uint32_t>(content.size());
            bytes.assign(reinterpret_cast<const char*>(&size), 4);
        }
        bytes += content;
        std::string name = "part" + std::to_string(iFiles++);
        oFolder.WriteFile(name, bytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
        EXPECT_TRUE(reflector.Load(file, version));
        // The cursor has to stop exactly at the end of the file. A field read with the wrong
        // width, or one left unread, fails here even if the loaded values look right.
        EXPECT_EQ(file.GetCursor(), bytes.size());
    }

    Object* pObject = nullptr;
    ObjectReflectorAttributes* pReflector = nullptr;
    int iFiles = 0;
};
} // namespace

TEST_F(ObjectReflector, StartsWithTheDefaultPassSettings)
{
    EXPECT_EQ(pReflector->iReflectorFlags, 0u);
    EXPECT_EQ(pReflector->fReflectionClipDistance, 1000.0f);
    EXPECT_EQ(pReflector->fRefractionClipDistance, 1000.0f);
    EXPECT_EQ(pReflector->oReflectionClearColor, GFXColor(0x000000FF));
    EXPECT_EQ(pReflector->oRefractionFogColor, GFXColor(0x000000FF));
    EXPECT_EQ(pReflector->fRefractionFogDensity, 0.0f);
    EXPECT_EQ(pReflector->GetReflectionRenderMap(), nullptr);
    EXPECT_EQ(pReflector->GetRefractionRenderMap(), nullptr);
}

TEST_F(ObjectReflector, PlaneFacesAlongTheNegativeZAxis)
{
    // Z turned straight down by a quarter turn about X.
    const float s = std::sin(0.78539816f);
    // A quaternion holds the sine and cosine of half the angle, so a quarter turn uses pi / 4 and
    // both values are about 0.7071.
    const float c = std::cos(0.78539816f);
    pObject->GetTransform().SetTranslation(Vector3(0.0f, 5.0f, 0.0f), Transform::kParentSpace);
    Quaternion down(-s, 0.0f, 0.0f, c);
    pObject->GetTransform().SetRotation(down, Transform::kParentSpace);
    // Pins the direction of the turn first, since the plane checks below rely on Z pointing down
    // and not up.
    ASSERT_NEAR(pObject->GetTransform().GetZAxis(Transform::kParentSpace).y, -1.0f, 1e-6f);
    Plane plane = pReflector->GetPlane();
    EXPECT_NEAR(plane.a, 0.0f, 1e-6);
    // The normal is the reversed Z axis, (0, 1, 0). With P = (0, 5, 0), d = -(n . P) = -5.
    EXPECT_NEAR(plane.b, 1.0f, 1e-6);
    EXPECT_NEAR(plane.c, 0.0f, 1e-6);
    EXPECT_NEAR(plane.d, -5.0f, 1e-5);

    // Under a parent moved by (1, 2, 3): the global placement counts.
    Object* parent = Make();
    parent->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kParentSpace);
    // The object keeps its local translation (0, 5, 0) under the new parent, which puts it at (1,
    // 7, 3) globally.
    pObject->SetParent(parent, false);
    pObject->GetTransform().SetRotation(Quaternion(), Transform::kParentSpace);
    plane = pReflector->GetPlane();
    EXPECT_NEAR(plane.c, -1.0f, 1e-6);
    // n = (0, 0, -1), P = (1, 7, 3): d = -(n . P) = 3.
    EXPECT_NEAR(plane.d, 3.0f, 1e-5);
    pObject->SetParent(nullptr, false);
}

TEST_F(ObjectReflector, BoxCoversTheScaledRectangleScaledAgain)
{
    pObject->GetTransform().SetTranslation(Vector3(10.0f, 1.0f, -2.0f), Transform::kParentSpace);
    pObject->GetTransform().SetScale(Vector3(2.0f, 3.0f, 1.0f));
    pObject->GetTransform().Update();
    Box box;
    // The scale counts twice: the half extents are 2 * 2 = 4 in x and 3 * 3 = 9 in y. Around (10,
    // 1) this gives 10 - 4 = 6 to 14 and 1 - 9 = -8 to 10. The rectangle is flat, so both z values
    // stay at -2.
    ASSERT_TRUE(pReflector->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(6.0f, -8.0f, -2.0f));
    EXPECT_EQ(box.max, Vector3(14.0f, 10.0f, -2.0f));
}

TEST_F(ObjectReflector, RecordRoundTripsWithItsMaps)
{
    GFXRenderMap* reflection = Register<GFXRenderMap>("Water/Reflection");
    // Carries the import prefix in front of its name, so the saved name has to differ from the
    // registered one.
    GFXRenderMap* refraction = Register<GFXRenderMap>("@@ImPOrT@@Water/Refraction");
    pReflector->SetReflectionRenderMap(reflection);
    pReflector->SetRefractionRenderMap(refraction);
    pReflector->iReflectorFlags = 3;
    pReflector->fReflectionClipDistance = 250.0f;
    pReflector->fRefractionClipDistance = 80.0f;
    pReflector->oReflectionClearColor = GFXColor(0x10203040);
    pReflector->oRefractionClearColor = GFXColor(0x50607080);
    pReflector->oReflectionFogColor = GFXColor(0x90A0B0C0);
    pReflector->oRefractionFogColor = GFXColor(0xD0E0F0FF);
    pReflector->fReflectionFogDensity = 0.25f;
    pReflector->fRefractionFogDensity = 0.5f;
    pReflector->fReflectionFogHeight = 4.0f;
    pReflector->fRefractionFogHeight = -4.0f;
    std::string bytes = Save(*pReflector);
    // The imported map is written under its plain name.
    EXPECT_EQ(bytes.find("@@ImPOrT@@"), std::string::npos);
    EXPECT_NE(bytes.find("Water/Refraction"), std::string::npos);

    // The plain name is what loading finds.
    GFXRenderMap* plain = Register<GFXRenderMap>("Water/Refraction");
    Object* other = Make(Object::kTypeReflector);
    ObjectReflectorAttributes* loaded = other->GetReflectorAttributes();
    // The saved bytes begin with the section size, which is cut off here because Load writes it
    // again.
    Load(*loaded, bytes.substr(4), 40);
    EXPECT_EQ(loaded->GetReflectionRenderMap(), reflection);
    // The name in the record leads to the plain map and not to the prefixed one that was set when
    // saving.
    EXPECT_EQ(loaded->GetRefractionRenderMap(), plain);
    EXPECT_EQ(loaded->iReflectorFlags, 3u);
    EXPECT_EQ(loaded->fRefractionClipDistance, 80.0f);
    EXPECT_EQ(loaded->oRefractionFogColor, GFXColor(0xD0E0F0FF));
    EXPECT_EQ(loaded->fRefractionFogHeight, -4.0f);
    pReflector->SetRefractionRenderMap(plain);
    // Comparing the two saved records also covers the fields that are not checked one by one
    // above, such as the clear colours and fog densities.
    EXPECT_EQ(Save(*loaded), Save(*pReflector));
}

TEST_F(ObjectReflector, OlderRecordsKeepWhatTheyLack)
{
    GFXRenderMap* reflection = Register<GFXRenderMap>("Reflection");
    GFXRenderMap* refraction = Register<GFXRenderMap>("Refraction");
    // Values set before loading show whether an old record leaves the fields it does not store
    // alone or resets them.
    pReflector->oReflectionClearColor = GFXColor(0x11111111);
    pReflector->fReflectionFogHeight = 7.0f;
    // Version 27: the reflection clip distance and map name only.
    Load(*pReflector, Floats({300.0f}) + Text("Reflection"), 27);
    EXPECT_EQ(pReflector->fReflectionClipDistance, 300.0f);
    // The record has a single distance, which is used for both passes.
    EXPECT_EQ(pReflector->fRefractionClipDistance, 300.0f);
    EXPECT_EQ(pReflector->GetReflectionRenderMap(), reflection);
    EXPECT_EQ(pReflector->GetRefractionRenderMap(), nullptr);
    EXPECT_EQ(pReflector->oReflectionClearColor, GFXColor(0x11111111));
    // Version 30: the refraction map name too, still no colours or densities.
    Load(*pReflector, Floats({120.0f}) + Text("") + Text("Refraction"), 30);
    EXPECT_EQ(pReflector->fRefractionClipDistance, 120.0f);
    // The map found by the version 27 record is still set after the second load.
    EXPECT_EQ(pReflector->GetReflectionRenderMap(), reflection);
    EXPECT_EQ(pReflector->GetRefractionRenderMap(), refraction);
    EXPECT_EQ(pReflector->oReflectionClearColor, GFXColor(0x11111111));
    EXPECT_EQ(pReflector->fReflectionFogHeight, 7.0f);
}

TEST_F(ObjectReflector, MissingMapIsWarnedAboutAndTheRecordReadToItsEnd)
{
    Quarrion::Tests::LogCapture log;
    // In order: two clip distances, sixteen bytes for the four colours, two fog densities, the two
    // map names, four bytes of flags and two fog heights. The flags and heights come after the
    // names, so they come out right only if reading goes on past the name that is not found.
    std::string content = Floats({1, 2}) + std::string(16, '\x01') + Floats({0.5f, 0.75f}) + Text("Lost") + Text("") +
                          std::string(4, '\x02') + Floats({1.0f, 2.0f});
    Load(*pReflector, content, 34);
    EXPECT_EQ(pReflector->GetReflectionRenderMap(), nullptr);
    // Four bytes of 0x02 read as one 32-bit value.
    EXPECT_EQ(pReflector->iReflectorFlags, 0x02020202u);
    EXPECT_EQ(pReflector->fRefractionFogHeight, 2.0f);
    bool warned = false;
    for (const auto& entry : log.Warnings())
        warned = warned || (entry.iCategory == 3 && entry.sText == "Could not load render map : 'Lost'");
    EXPECT_TRUE(warned);
}

TEST_F(ObjectReflector, MapsAreCountedCopiedAndSearchedOnce)
{
    GFXRenderMap* map = Register<GFXRenderMap>("Mirror");
    // The map may already be referenced elsewhere, so the counts below are checked relative to
    // this one.
    const uint32_t before = map->GetRefCount();
    pReflector->SetReflectionRenderMap(map);
    pReflector->SetReflectionRenderMap(map);
    // Setting the same map a second time must not add a second reference.
    EXPECT_EQ(map->GetRefCount(), before + 1);

    Object* other = Make(Object::kTypeReflector);
    ObjectReflectorAttributes* copy = other->GetReflectorAttributes();
    copy->iReflectorFlags = 2;
    copy->fReflectionFogHeight = 9.0f;
    pReflector->iReflectorFlags = 1;
    pReflector->fReflectionFogDensity = 0.125f;
    // Copying takes over the map and the fog density, but leaves the flags and the fog height of
    // the target: 2 and 9 stay, although the source has flags of 1.
    ASSERT_TRUE(copy->Copy(*pObject));
    EXPECT_EQ(copy->GetReflectionRenderMap(), map);
    EXPECT_EQ(map->GetRefCount(), before + 2);
    EXPECT_EQ(copy->fReflectionFogDensity, 0.125f);
    EXPECT_EQ(copy->iReflectorFlags, 2u);
    EXPECT_EQ(copy->fReflectionFogHeight, 9.0f);

    Array<ResourceRef> references;
    EXPECT_FALSE(pReflector->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_EQ(references.GetCount(), 0u);
    EXPECT_TRUE(pReflector->SearchReferencedResources(Resource::kTypeRenderMap, references, false, false));
    // The search returns whether it added something. The map is already in the list from the call
    // before, so this call adds nothing and returns false.
    EXPECT_FALSE(pReflector->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeRenderMap);
    // Only modified maps when asked so.
    Array<ResourceRef> modified;
    EXPECT_FALSE(pReflector->SearchReferencedResources(Resource::kTypeAll, modified, true, false));

    pReflector->SetReflectionRenderMap(nullptr);
    copy->SetReflectionRenderMap(nullptr);
    // With both holders cleared, the count is back where it started, so neither setting nor
    // copying leaked a reference.
    EXPECT_EQ(map->GetRefCount(), before);
}

} // namespace Quarrion::EngineCore::Tests
