/*
 * Checks the part of an object that holds particle emitters and polygon trails. SetUp runs a
 * Python script that writes one record file per case, so loading is tested against bytes the
 * engine did not produce itself. Read loads such a file into a new object, and the tests compare
 * the instances, and the bytes saved from them, with what the script wrote. Emitters and trails
 * refer to their resources by name, so the fixture creates "Smoke" and "Blade" beforehand and
 * leaves "Gone" out.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ObjectTestSupport.h"

#include <fstream>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// An independent writer of the sfx part of object records: a one-byte emitter count
// and emitter records, then (from version 25) a trail count and trail records, each
// record a section of its own.
const char* const kSfxPartWriter = R"PY(

def emitter(name, t, q=(0, 0, 0, 1)):
    return section(b'\x01' + text(name) + struct.pack('<3f', *t) + struct.pack('<4f', *q))

def trail(name, a0, a1):
    return section(b'\x01' + text(name) + struct.pack('<3f', *a0) + struct.pack('<3f', *a1))

def sfx(version, emitters, trails=()):
    out = struct.pack('<B', len(emitters)) + b''.join(emitters)
    if version >= 25:
        out += struct.pack('<B', len(trails)) + b''.join(trails)
    return section(out)

cases = {
    'v24': sfx(24, [emitter('Smoke', (1, 2, 3))]),
    'v25_empty': sfx(25, []),
    'v40_missing': sfx(40, [emitter('Smoke', (1, 0, 0)), emitter('Gone', (2, 0, 0)),
                            emitter('Smoke', (3, 0, 0), (0, 0.6, 0, 0.8))],
                       [trail('Gone', (0, 0, 0), (0, 0, -1)), trail('Blade', (0, 1, 0), (0, 2, 0))]),
    'v40': sfx(40, [emitter('Smoke', (1, 0, 0)), emitter('Smoke', (3, 0, 0), (0, 0.6, 0, 0.8))],
               [trail('Blade', (0, 1, 0), (0, 2, 0))]),
}
for name, data in cases.items():
    with open(os.path.join(folder, name + '.part'), 'wb') as f:
        f.write(data)
print('ok')
)PY";

class ObjectSfx : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // The record files have to exist before a test calls Read.
        ASSERT_TRUE(RunRecordWriter(kSfxPartWriter));
        ResourceFactory* factory = oKernel.GetResourceFactory();
        pSmoke = static_cast<GFXParticleSystem*>(
            factory->CreatePersistantResource(Resource::kTypeParticleSystem, String("Smoke")));
        pBlade =
            static_cast<GFXPolygonTrail*>(factory->CreatePersistantResource(Resource::kTypePolygonTrail, String("Blade")));
        ASSERT_NE(pSmoke, nullptr);
        ASSERT_NE(pBlade, nullptr);
    }
    void TearDown() override
    {
        // The fixture's own references go last, after the base has torn down. The null checks
        // matter because GoogleTest runs TearDown even when an ASSERT has ended SetUp early.
        ObjectFixture::TearDown();
        if (pSmoke)
            pSmoke->Release();
        if (pBlade)
            pBlade->Release();
    }
    // Loads one case into a new object, which stays available to the test. The cursor check makes
    // sure the record is consumed to its last byte, also when instances in it are discarded.
    ObjectSfxAttributes* Read(const std::string& name, uint8_t version)
    {
        File file;
        EXPECT_TRUE(OpenForLoad(file, name + ".part"));
        ObjectSfxAttributes* sfx = Make(Object::kTypeSfx)->GetSfxAttributes();
        EXPECT_TRUE(sfx->Load(file, version)) << name;
        EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize()) << name;
        return sfx;
    }

    GFXParticleSystem* pSmoke = nullptr;
    GFXPolygonTrail* pBlade = nullptr;
};

TEST_F(ObjectSfx, RecordsWithMissingResourcesLoseOnlyThoseInstances)
{
    ObjectSfxAttributes* sfx = Read("v40_missing", 40);
    // The record holds Smoke, Gone and Smoke. The middle one is dropped and the rest move up, so
    // index 1 is the third stored emitter, at x = 3.
    ASSERT_EQ(sfx->GetParticleEmitterCount(), 2u);
    EXPECT_EQ(sfx->GetParticleEmitterAt(0)->GetTranslation(), Vector3(1, 0, 0));
    EXPECT_EQ(sfx->GetParticleEmitterAt(1)->GetTranslation(), Vector3(3, 0, 0));
    EXPECT_FLOAT_EQ(sfx->GetParticleEmitterAt(1)->GetRotation().y, 0.6f);
    EXPECT_EQ(sfx->GetParticleEmitterAt(1)->GetParticleSystem(), pSmoke);
    // Emitters point at the transform of their owner, so they follow the object when it moves.
    EXPECT_EQ(sfx->GetParticleEmitterAt(1)->GetTransform(), &sfx->GetOwner()->GetTransform());
    ASSERT_EQ(sfx->GetPolygonTrailCount(), 1u);
    EXPECT_EQ(sfx->GetPolygonTrailAt(0)->GetAnchor1(), Vector3(0, 2, 0));
    // The "v40" case is the same record written without the missing entries, so saving must not
    // leave a trace of them.
    EXPECT_EQ(Saved(sfx), ReadBytes("v40.part"));
}

TEST_F(ObjectSfx, TrailsAreStoredFromVersion25)
{
    ObjectSfxAttributes* old = Read("v24", 24);
    ASSERT_EQ(old->GetParticleEmitterCount(), 1u);
    EXPECT_EQ(old->GetPolygonTrailCount(), 0u);
    // Saved in the current form, which always has both counts.
    EXPECT_EQ(Saved(old).size(), ReadBytes("v24.part").size() + 1);
    ObjectSfxAttributes* empty = Read("v25_empty", 25);
    // A section size of 2 in four bytes, lowest first, then the emitter count and the trail count,
    // both 0.
    EXPECT_EQ(Saved(empty), std::string("\x02\x00\x00\x00\x00\x00", 6));
}

TEST_F(ObjectSfx, BoxCopyAndReferencesFollowTheInstances)
{
    Object* object = Make(Object::kTypeSfx);
    ObjectSfxAttributes* sfx = object->GetSfxAttributes();
    Box box(Vector3(7, 7, 7), Vector3(7, 7, 7));
    // Without instances there is no box, and the one passed in keeps its old values.
    EXPECT_FALSE(sfx->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(7, 7, 7));

    object->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kParentSpace);
    object->GetTransform().SetScale(Vector3(2, 2, 2));
    object->Update(true);
    GFXParticleSystemInstance* emitter = sfx->CreateParticleEmitter(pSmoke);
    ASSERT_NE(emitter, nullptr);
    emitter->SetTranslation(Vector3(1, 1, 1));
    ASSERT_TRUE(sfx->ComputeBoundingBox(box));
    // An emitter counts as a point: 10 + 2 * 1 = 12 in x and 2 * 1 = 2 in y and z, so both corners
    // are the same.
    EXPECT_EQ(box.min, Vector3(12, 2, 2));
    EXPECT_EQ(box.max, Vector3(12, 2, 2));
    GFXPolygonTrailInstance* trail = sfx->CreatePolygonTrail(pBlade);
    trail->SetAnchors(Vector3(0, -1, 0), Vector3(0, 0, 3));
    ASSERT_TRUE(sfx->ComputeBoundingBox(box));
    // The anchors land at (10, -2, 0) and (10, 0, 6). Joined with the emitter at (12, 2, 2), they
    // give these corners.
    EXPECT_EQ(box.min, Vector3(10, -2, 0));
    EXPECT_EQ(box.max, Vector3(12, 2, 6));

    Array<ResourceRef> references;
    EXPECT_TRUE(sfx->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The trail's resource is already in the list, so nothing is added. Asking for modified
    // resources below adds nothing either, which leaves one entry for each of the two resources.
    EXPECT_FALSE(sfx->SearchReferencedResources(Resource::kTypePolygonTrail, references, false, false));
    EXPECT_FALSE(sfx->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    EXPECT_EQ(references.GetCount(), 2u);

    // Copies take the moved placement, not a stored one.
    emitter->SetTranslation(Vector3(5, 0, 0));
    Object* copy = Make(Object::kTypeSfx);
    ASSERT_TRUE(copy->Copy(*object, false));
    ObjectSfxAttributes* copied = copy->GetSfxAttributes();
    ASSERT_EQ(copied->GetParticleEmitterCount(), 1u);
    EXPECT_EQ(copied->GetParticleEmitterAt(0)->GetTranslation(), Vector3(5, 0, 0));
    // The copied emitter must hang on the copy's transform. If it kept the source's, it would move
    // with the wrong object.
    EXPECT_EQ(copied->GetParticleEmitterAt(0)->GetTransform(), &copy->GetTransform());
    ASSERT_EQ(copied->GetPolygonTrailCount(), 1u);
    EXPECT_EQ(copied->GetPolygonTrailAt(0)->GetAnchor1(), Vector3(0, 0, 3));
    // One reference each for the fixture, the source's emitter and the copied emitter.
    EXPECT_EQ(pSmoke->GetRefCount(), 3u);

    // An index past the end is ignored.
    sfx->DestroyParticleEmitterAt(5);
    EXPECT_EQ(sfx->GetParticleEmitterCount(), 1u);
    sfx->DestroyParticleEmitterAt(0);
    EXPECT_EQ(sfx->GetParticleEmitterCount(), 0u);
    // Destroying the emitter gives back its reference, which leaves those of the fixture and the
    // copy.
    EXPECT_EQ(pSmoke->GetRefCount(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
