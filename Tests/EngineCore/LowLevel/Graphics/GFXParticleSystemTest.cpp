// Particle system resources: their files of every version, their setters and what they
// reference.
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;

// A particle system file body as the format lays it out, with the fields of version.
struct ParFields
{
    uint32_t iFlags = 0x21;
    uint8_t iEmitterType = 2;
    float aParams[3] = {0.25f, 3.0f, 9.0f};
    uint16_t iMaxCount = 40;
    uint8_t aBytes[11] = {10, 20, 30, 40, 50, 60, 0xF0 /* gravity -16 */, 80, 0x0A /* friction 10 */, 90, 200};
    uint32_t aColors[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    float aSizes[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    std::string sTexture;
    float fScale = 4.0f;
    uint8_t aRotation[3] = {7, 33, 44}; // reserved, rotation speed, rotation random
    uint8_t iPriority = 9;
};

std::string ParFile(uint8_t version, const ParFields& f = {})
{
    ByteWriter w;
    w.Header("TwX", version).U32(f.iFlags).U8(f.iEmitterType);
    if (version > 2)
        w.F32(f.aParams[0]).F32(f.aParams[1]).F32(f.aParams[2]);
    w.U16(f.iMaxCount);
    for (uint8_t b : f.aBytes)
        w.U8(b);
    for (uint32_t c : f.aColors)
        w.U32(c);
    for (float s : f.aSizes)
        w.F32(s);
    w.Text(f.sTexture);
    if (version > 3)
        w.F32(f.fScale);
    if (version > 4)
        w.U8(f.aRotation[0]).U8(f.aRotation[1]).U8(f.aRotation[2]);
    if (version > 5)
        w.U8(f.iPriority);
    return w.sBytes;
}

class ParticleSystems : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        std::filesystem::create_directories(oFolder.Join("Resources/Particles"));
    }
    GFXParticleSystem* Make(const std::string& name)
    {
        auto* system = static_cast<GFXParticleSystem*>(
            Keep(oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeParticleSystem)));
        system->SetName(String(name.c_str()));
        return system;
    }
    std::string Path(const std::string& name) { return "Resources/Particles/" + name + ".par"; }
};

TEST_F(ParticleSystems, NewSystemsHoldTheDefaults)
{
    GFXParticleSystem* system = Make("new");
    EXPECT_EQ(system->GetFlags(), 0x4u);
    EXPECT_EQ(system->GetPriority(), 127);
    EXPECT_EQ(system->GetMaxCount(), 128);
    EXPECT_EQ(system->GetTime1(), 85);
    EXPECT_EQ(system->GetTime2(), 170);
    EXPECT_EQ(system->GetColor(0).GetRGBA(), 0xFFFF22FFu);
    EXPECT_EQ(system->GetColor(3).GetRGBA(), 0u);
    EXPECT_FLOAT_EQ(system->GetSize(1), 1.0f);
    EXPECT_FLOAT_EQ(system->GetScale(), 1.0f);
    EXPECT_EQ(system->GetRotationSpeedRandom(), 128);
}

TEST_F(ParticleSystems, EachVersionReadsItsOwnFieldsAndKeepsTheRest)
{
    struct Case
    {
        uint8_t iVersion;
        uint8_t iEmitterType;
        uint32_t iFlags;     // as loaded
        float fParam0;       // as loaded
        float fParam1;
        float fScale;
        uint8_t iRotationSpeed;
        uint8_t iPriority;
    };
    const Case cases[] = {
        // Version 1 gains auto start; before version 3 the emitter type sets parameters.
        {1, 4, 0x21 | 0x4, -1.0f, 10.0f, 1.0f, 0, 127},
        {2, 1, 0x21, 0.3926991f, 0.0f, 1.0f, 0, 127},
        {2, 2, 0x21, -1.5707964f, 50.0f, 1.0f, 0, 127},
        {2, 3, 0x21, -1.5707964f, 7.0f, 1.0f, 0, 127},
        {2, 0, 0x21, 0.0f, 0.0f, 1.0f, 0, 127},
        {3, 2, 0x21, 0.25f, 3.0f, 1.0f, 0, 127},
        {4, 2, 0x21, 0.25f, 3.0f, 4.0f, 0, 127},
        {5, 2, 0x21, 0.25f, 3.0f, 4.0f, 33, 127},
        {6, 2, 0x21, 0.25f, 3.0f, 4.0f, 33, 9},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        ParFields fields;
        fields.iEmitterType = c.iEmitterType;
        const std::string name = "v" + std::to_string(n++);
        oFolder.WriteFile(Path(name), ParFile(c.iVersion, fields));
        GFXParticleSystem* system = Make(name);
        ASSERT_TRUE(system->Load()) << name;
        EXPECT_EQ(system->GetFlags(), c.iFlags) << name;
        EXPECT_FLOAT_EQ(system->GetEmitterParam(0), c.fParam0) << name;
        EXPECT_FLOAT_EQ(system->GetEmitterParam(1), c.fParam1) << name;
        EXPECT_FLOAT_EQ(system->GetScale(), c.fScale) << name;
        EXPECT_EQ(system->GetRotationSpeed(), c.iRotationSpeed) << name;
        EXPECT_EQ(system->GetPriority(), c.iPriority) << name;
        // The fields every version has, in file order.
        EXPECT_EQ(system->GetMaxCount(), 40) << name;
        EXPECT_EQ(system->GetInitiallyAlive(), 10);
        EXPECT_EQ(system->GetGenerationRate(), 20);
        EXPECT_EQ(system->GetInitialSpeed(), 30);
        EXPECT_EQ(system->GetInitialSpeedRandom(), 40);
        EXPECT_EQ(system->GetLifeTime(), 50);
        EXPECT_EQ(system->GetLifeTimeRandom(), 60);
        EXPECT_EQ(system->GetGravity(), -16);
        EXPECT_EQ(system->GetGravityRandom(), 80);
        EXPECT_EQ(system->GetFriction(), 10);
        EXPECT_EQ(system->GetTime1(), 90);
        EXPECT_EQ(system->GetTime2(), 200);
        EXPECT_EQ(system->GetColor(2).GetRGBA(), 0x99AABBCCu);
        EXPECT_FLOAT_EQ(system->GetSize(3), 3.5f);
        EXPECT_EQ(system->GetTexture(), nullptr);
        EXPECT_FALSE(system->HasBeenModified());
    }
}

TEST_F(ParticleSystems, SavingWritesVersionSixAndReadsBackTheSame)
{
    // A one-pixel TGA for the texture the file names.
    oFolder.WriteFile("Resources/Textures/spark.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\1\2\3", 21));
    ParFields fields;
    fields.sTexture = "spark";
    oFolder.WriteFile(Path("full"), ParFile(6, fields));
    GFXParticleSystem* system = Make("full");
    ASSERT_TRUE(system->Load());
    ASSERT_NE(system->GetTexture(), nullptr);
    ASSERT_TRUE(system->Save());
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join(Path("full"))), ParFile(6, fields));

    // A version 3 file keeps the current scale, rotation bytes and priority, and saves
    // them in version 6.
    oFolder.WriteFile(Path("old"), ParFile(3, fields));
    GFXParticleSystem* old = Make("old");
    old->SetParticleScale(2.0f)->SetParticleRotationSpeed(1.0f)->SetPriority(3);
    ASSERT_TRUE(old->Load());
    ASSERT_TRUE(old->Save());
    ParFields expected = fields;
    expected.fScale = 2.0f;
    expected.aRotation[0] = 0;
    expected.aRotation[1] = 255;
    expected.aRotation[2] = 128;
    expected.iPriority = 3;
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join(Path("old"))), ParFile(6, expected));

    Array<ResourceRef> references;
    EXPECT_FALSE(system->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_TRUE(system->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_FALSE(system->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeTexture);
}

TEST_F(ParticleSystems, MissingTexturesAndShortFilesAreReported)
{
    ParFields fields;
    fields.sTexture = "gone";
    oFolder.WriteFile(Path("missing"), ParFile(6, fields));
    GFXParticleSystem* system = Make("missing");
    Quarrion::Tests::LogCapture log;
    ASSERT_TRUE(system->Load());
    EXPECT_EQ(system->GetTexture(), nullptr);
    EXPECT_EQ(system->GetMaxCount(), 40);
    bool warned = false;
    for (const auto& warning : log.Warnings())
        warned = warned || warning.sText == "Could not load texture";
    EXPECT_TRUE(warned);

    // A file that ends inside the definition changes nothing.
    const std::string whole = ParFile(6);
    oFolder.WriteFile(Path("short"), whole.substr(0, whole.size() - 3));
    GFXParticleSystem* cut = Make("short");
    EXPECT_FALSE(cut->Load());
    EXPECT_EQ(cut->GetMaxCount(), 128);
    EXPECT_EQ(cut->GetFlags(), 0x4u);
    oFolder.WriteFile(Path("bad"), "not a particle system");
    EXPECT_FALSE(Make("bad")->Load());
}

TEST_F(ParticleSystems, SettersConvertFractions)
{
    GFXParticleSystem* system = Make("set");
    const std::pair<float, int> gravity[] = {{-1.0f, -127}, {-5.0f, -127}, {0.5f, 63}, {1.0f, 127},
                                             {3.0f, 127}, {-0.5f, -63}, {0.0f, 0}};
    for (const auto& [x, stored] : gravity)
    {
        system->SetParticleGravity(x)->SetParticleFriction(x);
        EXPECT_EQ(system->GetGravity(), stored) << x;
        EXPECT_EQ(system->GetFriction(), stored) << x;
    }
    const std::pair<float, int> fractions[] = {{1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0}, {0.5f, 127}};
    for (const auto& [x, stored] : fractions)
    {
        system->SetParticleTime1(x)->SetParticleInitialyAlive(x)->SetParticleRotationSpeedRandom(x);
        EXPECT_EQ(system->GetTime1(), stored) << x;
        EXPECT_EQ(system->GetInitiallyAlive(), stored) << x;
        EXPECT_EQ(system->GetRotationSpeedRandom(), stored) << x;
    }
    const std::pair<float, float> scales[] = {{0.5f, 1.0f}, {100.0f, 32.0f}, {3.0f, 3.0f}, {1.0f, 1.0f}};
    for (const auto& [x, stored] : scales)
        EXPECT_FLOAT_EQ(system->SetParticleScale(x)->GetScale(), stored) << x;
    system->SetEmitterParam(2, 5.0f)->SetEmitterParam(3, 7.0f);
    EXPECT_FLOAT_EQ(system->GetEmitterParam(2), 5.0f);
    EXPECT_FLOAT_EQ(system->GetEmitterParam(3), 0.0f);
    system->SetSystemUseCollisionsWithTerrain(true)->SetSystemUseAutoStart(false)->SetSystemGenerateIsosurface(true);
    EXPECT_EQ(system->GetFlags(), 0x88u);
    // The setters leave the resource unmodified.
    EXPECT_FALSE(system->HasBeenModified());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
