// The scene package's settings: background, sky box, lighting, fog and post effects as
// the scene stores them, and the ocean with its settings.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "ScenePackageRows.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Drives a scene's settings through Lua and checks the result twice: as text read back by the
// script getters and as values held by the C++ scene. A table of steps goes through Follow, which
// runs a statement and then compares the printed answer of an expression. Steps share one scene,
// so a step sees what earlier steps left behind, and reordering a table changes its answers. Some
// tables run in slices so that the C++ state can be checked between them. SetUp registers the
// named textures that the scripts look up, and TearDown takes them back in reverse.
struct SettingStep
{
    // Never null, since Follow reads its first character. An empty string marks a step that only
    // reads, as for defaults.
    const char* sStatement;
    const char* sExpression;
    // Compared as exact text. Several values are joined by one space, and numbers print with 14
    // significant digits, so the float nearest 0.1 appears as 0.10000000149012.
    const char* sAnswer;
};

class ScenePackageSettings : public ScenePackage
{
protected:
    void SetUp() override
    {
        ScenePackage::SetUp();
        // The order matters: tests reach Sky as aTextures[0] and Foam as aTextures[1].
        for (const char* name : {"Sky", "Foam"})
        {
            auto* texture = new GFXTexture();
            texture->SetName(String(name));
            texture->AddFlags(Resource::kFlagPersistant);
            // Registration under its name lets a script find the texture by 'Sky' or 'Foam'.
            // TearDown has to undo it.
            oKernel.GetResourceFactory()->AddPersistantResource(texture);
            aTextures.push_back(texture);
        }
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so pArena may still be null here.
    void TearDown() override
    {
        // The scene lets go of its textures before they go.
        if (pArena)
            pArena->Clear();
        for (GFXTexture* texture : aTextures)
        {
            // Unregistering comes before giving up the test's own reference, and both come before
            // the base teardown because they still need the kernel's resource factory.
            oKernel.GetResourceFactory()->RemovePersistantResource(texture);
            texture->Release();
        }
        ScenePackage::TearDown();
    }
    // Takes a pointer and a count rather than a whole array, so a caller can run part of a table,
    // as in Follow(steps + 2, 2). A wrong answer does not stop the run; the steps after it still
    // execute on the same scene.
    void Follow(const SettingStep* steps, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (steps[i].sStatement[0] != '\0')
                Do(steps[i].sStatement);
            EXPECT_EQ(Values(steps[i].sExpression), steps[i].sAnswer)
                << steps[i].sStatement << " / " << steps[i].sExpression;
        }
    }

    // Holds the reference each texture got from new until TearDown releases it.
    std::vector<GFXTexture*> aTextures;
};

// Each channel is clamped to 0..1, scaled to a byte with the fraction dropped, and read back as a
// float. For 0.5 that is 127.5, stored as 127 (0x7F). Reading gives 127 times the float nearest
// 1/255, hence 0.49803924560547; dividing 127 by 255 directly would print 0.49803921580315.
TEST_F(ScenePackageSettings, ColoursArePackedAndReadBackByteByByte)
{
    const SettingStep steps[] = {
        {"scene.setBackgroundColor ( s, 0.5, 0.5, 0.5 )", "scene.getBackgroundColor ( s )",
         "0.49803924560547 0.49803924560547 0.49803924560547"},
        {"scene.setFogColor ( s, 2, -1, 1 )", "scene.getFogColor ( s )", "1 0 1"},
        {"scene.setSkyBoxColor ( s, 0, 1, 200 )", "scene.getSkyBoxColor ( s )", "0 1 0"},
        {"scene.setAmbientColor ( s, 1, 0, 0 )", "scene.getAmbientColor ( s )", "1 0 0"},
        {"scene.setShadowAmbientColor ( s, 0, 0, 1 )", "scene.getShadowAmbientColor ( s )", "0 0 1"},
    };
    Follow(steps, std::size(steps));
    // Red sits in the highest byte and alpha in the lowest. The script rows pass no alpha, and the
    // stored byte is FF.
    EXPECT_EQ(pArena->GetBackgroundColor().GetRGBA(), 0x7F7F7FFFu);
    EXPECT_EQ(pArena->GetFogColor().GetRGBA(), 0xFF00FFFFu);
    EXPECT_EQ(pArena->GetSkyBoxColor().GetRGBA(), 0x00FF00FFu);
    EXPECT_EQ(pArena->GetAmbientColor().GetRGBA(), 0xFF0000FFu);
    EXPECT_EQ(pArena->GetShadowAmbientColor().GetRGBA(), 0x0000FFFFu);
}

// Out-of-range input shows which values have limits: a level of 3 becomes 2, a contrast of 150
// becomes 100 and -5 becomes -1, and a bloom intensity of 5 becomes 3. Fog density, shadow
// distances and screen sizes come back as given, even when negative.
TEST_F(ScenePackageSettings, PostEffectsAreClampedByTheSceneAndTheRestKept)
{
    // The steps with an empty statement read defaults, so each must stay ahead of the step that
    // changes the same setting. The text 'x' where a number is expected counts as 0.
    const SettingStep steps[] = {
        {"", "scene.getColorLevels ( s )", "1 1 1 0"},
        {"scene.setColorLevels ( s, 3, 1.5, -1, 0.5 )", "scene.getColorLevels ( s )", "2 1.5 0 0.5"},
        {"scene.setColorSaturation ( s, 0.25, 2, -1, 7 )", "scene.getColorSaturation ( s )", "0.25 1 0 1"},
        {"scene.setMonochromeFilter ( s, 0.5, 0.75, 1, -2 )", "scene.getMonochromeFilter ( s )", "0.5 0.75 1 0"},
        {"scene.setColorContrast ( s, 150 )", "scene.getColorContrast ( s )", "100"},
        {"scene.setColorContrast ( s, -5 )", "scene.getColorContrast ( s )", "-1"},
        {"scene.setBloomIntensity ( s, 5 )", "scene.getBloomIntensity ( s )", "3"},
        {"scene.setBloomThreshold ( s, 5 )", "scene.getBloomThreshold ( s )", "1"},
        {"scene.setBloomColoring ( s, 0.25 )", "scene.getBloomColoring ( s )", "0.25"},
        {"scene.setBloomMotionBlurFactor ( s, 2 )", "scene.getBloomMotionBlurFactor ( s )", "1"},
        {"scene.setBloomMotionBlurFactor ( s, 'x' )", "scene.getBloomMotionBlurFactor ( s )", "0"},
        {"scene.setFogDensity ( s, -1 )", "scene.getFogDensity ( s )", "-1"},
        {"", "scene.getDynamicShadowsFadeDistance ( s ), scene.getDynamicShadowsMaxDistance ( s )", "900 1000"},
        {"scene.setDynamicShadowsFadeDistance ( s, -4 ) scene.setDynamicShadowsMaxDistance ( s, 1e6 )",
         "scene.getDynamicShadowsFadeDistance ( s ), scene.getDynamicShadowsMaxDistance ( s )", "-4 1000000"},
        {"scene.setPerPixelLightingMinScreenSize ( s, -0.5 )", "scene.getPerPixelLightingMinScreenSize ( s )",
         "-0.5"},
        {"scene.setNormalMappingMinScreenSize ( s, 0.25 )", "scene.getNormalMappingMinScreenSize ( s )", "0.25"},
        {"scene.setNormalMappingFadeScreenSize ( s, 2 )", "scene.getNormalMappingFadeScreenSize ( s )", "2"},
        {"scene.setSpecularLightingMinScreenSize ( s, 3 )", "scene.getSpecularLightingMinScreenSize ( s )", "3"},
        {"scene.setSpecularLightingFadeScreenSize ( s, 4 )", "scene.getSpecularLightingFadeScreenSize ( s )", "4"},
        // Numbers travel as 32-bit floats.
        {"scene.setFogDensity ( s, 0.1 )", "scene.getFogDensity ( s )", "0.10000000149012"},
    };
    Follow(steps, std::size(steps));
}

TEST_F(ScenePackageSettings, BackgroundTextureAndItsSampling)
{
    GFXTexture* sky = aTextures[0];
    // The expression "1" with the answer "1" always matches. These steps only run their
    // statements; the checks are the C++ getters below.
    const SettingStep steps[] = {
        {"scene.setBackgroundTexture ( s, 'Sky' )", "1", "1"},
        // A name no texture has keeps the texture; an empty one removes it.
        {"scene.setBackgroundTexture ( s, 'Nowhere' )", "1", "1"},
        {"scene.setBackgroundTextureUVOffset ( s, 0.5, -2 ) scene.setBackgroundTextureUVScale ( s, 3, 4 )", "1",
         "1"},
        {"scene.setBackgroundTextureAddressingMode ( s, scene.kAddressingModeRepeat, 257 ) "
         "scene.setBackgroundTextureFilteringMode ( s, -2 )",
         "1", "1"},
    };
    Follow(steps, 2);
    // Checked after the 'Nowhere' step, so it proves that the unknown name left Sky in place.
    EXPECT_EQ(pArena->GetBackgroundTexture(), sky);
    Follow(steps + 2, 2);
    EXPECT_EQ(pArena->GetBackgroundTexture(), sky);
    EXPECT_EQ(pArena->GetBackgroundTextureUVOffset(), Vector2(0.5f, -2.0f));
    EXPECT_EQ(pArena->GetBackgroundTextureUVScale(), Vector2(3.0f, 4.0f));
    // Modes are kept as a byte. Repeat is 0, and 257 leaves 1 once 256 is taken off.
    EXPECT_EQ(pArena->GetBackgroundTextureWrapU(), 0);
    EXPECT_EQ(pArena->GetBackgroundTextureWrapV(), 1);
    // -2 wraps to 256 - 2 = 254 in a byte.
    EXPECT_EQ(pArena->GetBackgroundTextureFilteringMode(), 254);
    // Read just before the removal, so the test depends only on the scene dropping one reference
    // and not on how many others exist.
    const uint32_t references = sky->GetRefCount();
    Do("scene.setBackgroundTexture ( s, '' )");
    EXPECT_EQ(pArena->GetBackgroundTexture(), nullptr);
    EXPECT_EQ(sky->GetRefCount(), references - 1);
}

TEST_F(ScenePackageSettings, SkyBoxFacesFollowTheScriptsNames)
{
    GFXTexture* sky = aTextures[0];
    // Pairs each script face with its cube axis: front is negative Z, right is positive X. The
    // last entry shows that the face number is cut to a byte, so 256 means 0, the front.
    const struct
    {
        const char* sFace;
        Scene::SkyBoxFace eFace;
    } faces[] = {
        {"scene.kSkyBoxFaceFront", Scene::kSkyBoxNegativeZ}, {"scene.kSkyBoxFaceRight", Scene::kSkyBoxPositiveX},
        {"scene.kSkyBoxFaceBack", Scene::kSkyBoxPositiveZ},  {"scene.kSkyBoxFaceLeft", Scene::kSkyBoxNegativeX},
        {"scene.kSkyBoxFaceTop", Scene::kSkyBoxPositiveY},   {"scene.kSkyBoxFaceBottom", Scene::kSkyBoxNegativeY},
        {"256", Scene::kSkyBoxNegativeZ},
    };
    for (const auto& face : faces)
    {
        Do(std::string("scene.setSkyBoxFaceMap ( s, ") + face.sFace + ", 'Sky' )");
        // Looks at every face, not just the one set, so a texture landing on a wrong face is
        // caught. This relies on each pass leaving its face empty.
        for (uint32_t other = 0; other < Scene::kSkyBoxFaceCount; ++other)
            EXPECT_EQ(pArena->GetSkyBoxTexture(Scene::SkyBoxFace(other)), other == face.eFace ? sky : nullptr)
                << face.sFace << " " << other;
        // A name no texture has clears the face, like an empty one.
        Do(std::string("scene.setSkyBoxFaceMap ( s, ") + face.sFace + ", 'Nowhere' )");
        EXPECT_EQ(pArena->GetSkyBoxTexture(face.eFace), nullptr) << face.sFace;
        // Sets the texture again because 'Nowhere' has already cleared the face; otherwise the
        // empty name would have nothing to remove.
        Do(std::string("scene.setSkyBoxFaceMap ( s, ") + face.sFace + ", 'Sky' )");
        Do(std::string("scene.setSkyBoxFaceMap ( s, ") + face.sFace + ", '' )");
        EXPECT_EQ(pArena->GetSkyBoxTexture(face.eFace), nullptr) << face.sFace;
    }
    // Face 6 names none.
    Do("scene.setSkyBoxFaceMap ( s, 6, 'Sky' )");
    // The loop above left the faces empty, so any texture found here would come from the call with
    // face 6.
    for (uint32_t face = 0; face < Scene::kSkyBoxFaceCount; ++face)
        EXPECT_EQ(pArena->GetSkyBoxTexture(Scene::SkyBoxFace(face)), nullptr) << face;
}

TEST_F(ScenePackageSettings, TheOceanIsMadeFromWholeNumbersAndKeepsItsSettings)
{
    // Starts without an ocean: the surface rows answer zeros and the normal points straight up,
    // yet the wave amplitude already has its default of 2. The distance of 5 set too early is
    // lost, as the new ocean answers 1000. The colour factor passes through a byte like a colour
    // channel, so 0.5 reads back as 0.49803924560547.
    const SettingStep before[] = {
        {"", "scene.getOceanSurfaceColor ( s )", "0 0 0"},
        {"", "scene.getOceanNormal ( s, 1, 2 )", "0 1 0"},
        {"", "scene.getOceanSurfaceColorFactor ( s ), scene.getOceanSurfaceColorMaxDistance ( s )", "0 0"},
        {"", "scene.getOceanHeight ( s, 0, 0 ), scene.getOceanWavesAmplitude ( s )", "0 2"},
        // Without an ocean the surface rows change nothing.
        {"scene.setOceanSurfaceColor ( s, 0, 0, 0 ) scene.setOceanSurfaceColorFactor ( s, 0 ) "
         "scene.setOceanSurfaceColorMaxDistance ( s, 5 )",
         "scene.getOceanSurfaceColorMaxDistance ( s )", "0"},
        {"", "scene.createOcean ( s, 48, 1, 100 )", "false"},
        {"", "scene.createOcean ( s, 64, 1, 100 )", "true"},
        {"", "scene.getOceanSurfaceColorFactor ( s ), scene.getOceanSurfaceColor ( s )",
         "0.49803924560547 1 1 1"},
        {"", "scene.getOceanSurfaceColorMaxDistance ( s )", "1000"},
        {"scene.setOceanSurfaceColorFactor ( s, 0.5 )", "scene.getOceanSurfaceColorFactor ( s )",
         "0.49803924560547"},
        {"scene.setOceanSurfaceColorFactor ( s, 1.5 )", "scene.getOceanSurfaceColorFactor ( s )", "1"},
        {"scene.setOceanSurfaceColor ( s, 1, 0, 0 )", "scene.getOceanSurfaceColor ( s )", "1 0 0"},
    };
    Follow(before, std::size(before));
    // The factor is the alpha byte of the surface colour. Clamping 1.5 to 1 made it FF, and
    // setting the colour to red afterwards left it alone.
    EXPECT_EQ(pArena->GetOcean().GetOceanSurfaceColor().GetRGBA(), 0xFF0000FFu);
    Object* reflector = pArena->GetOcean().GetReflector();
    ASSERT_NE(reflector, nullptr);
    ASSERT_NE(reflector->GetReflectorAttributes(), nullptr);
    // The reflector clears to the ocean's surface colour, so the setters must reach it too.
    EXPECT_EQ(reflector->GetReflectorAttributes()->oReflectionClearColor.GetRGBA(), 0xFF0000FFu);
    EXPECT_EQ(pArena->GetOcean().GetGridSize(), 64);
    EXPECT_EQ(pArena->GetOcean().GetCellSize(), 1.0f);
    EXPECT_EQ(pArena->GetOcean().GetPatchLength(), 100.0f);

    // Continues on the ocean made above. NaN and -1 both give a factor of 0. For 0.999 the byte is
    // 254 (254.745 cut), which reads back as 0.99607849121094 and matters again in the last check
    // of this test.
    const SettingStep factors[] = {
        {"scene.setOceanSurfaceColorFactor ( s, 0 / 0 )", "scene.getOceanSurfaceColorFactor ( s )", "0"},
        {"scene.setOceanSurfaceColorFactor ( s, -1 )", "scene.getOceanSurfaceColorFactor ( s )", "0"},
        {"scene.setOceanSurfaceColorFactor ( s, 0.999 )", "scene.getOceanSurfaceColorFactor ( s )",
         "0.99607849121094"},
        {"", "scene.getOceanSurfaceColor ( s )", "1 0 0"},
        {"scene.setOceanSurfaceColorMaxDistance ( s, 5 )", "scene.getOceanSurfaceColorMaxDistance ( s )", "5"},
        {"scene.setOceanUnderwaterFogColor ( s, 0, 1, 0 ) scene.setOceanUnderwaterFogDensity ( s, 0.5 )",
         "scene.getOceanUnderwaterFogDensity ( s ), scene.getOceanUnderwaterFogColor ( s )", "0.5 0 1 0"},
        {"scene.setOceanWavesAmplitude ( s, -3 ) scene.setOceanWavesMeanHeight ( s, 4 ) "
         "scene.setOceanWavesFrequency ( s, 0.5 )",
         "scene.getOceanWavesAmplitude ( s ), scene.getOceanWavesMeanHeight ( s ), "
         "scene.getOceanWavesFrequency ( s )",
         "-3 4 0.5"},
        {"scene.setOceanFoamMapTiling ( s, 2 ) scene.setOceanNormalMapTiling ( s, 3 ) "
         "scene.setOceanReflectionNoiseScale ( s, 4 ) scene.setOceanRefractionNoiseScale ( s, 5 )",
         "scene.getOceanFoamMapTiling ( s ), scene.getOceanNormalMapTiling ( s ), "
         "scene.getOceanReflectionNoiseScale ( s ), scene.getOceanRefractionNoiseScale ( s )",
         "2 3 4 5"},
        {"scene.setOceanFresnelPower ( s, 6 ) scene.setOceanFresnelBias ( s, -7 ) "
         "scene.setOceanReflectorBias ( s, 8 )",
         "scene.getOceanFresnelPower ( s ), scene.getOceanFresnelBias ( s ), scene.getOceanReflectorBias ( s )",
         "6 -7 8"},
        // Outside the patch, the mean height and straight up.
        {"", "scene.getOceanHeight ( s, 1e6, 1e6 ), scene.getOceanNormal ( s, 1e6, 1e6 )", "4 0 1 0"},
    };
    Follow(factors, std::size(factors));
    const auto* attributes = reflector->GetReflectorAttributes();
    // The underwater fog settings are handed on to the reflector's refraction fog.
    EXPECT_EQ(attributes->oRefractionFogColor.GetRGBA(), 0x00FF00FFu);
    EXPECT_EQ(attributes->fRefractionFogDensity, 0.5f);

    // The foam map: a known texture, then a name none has removes it.
    Do("scene.setOceanFoamMap ( s, 'Foam' )");
    EXPECT_EQ(pArena->GetOcean().GetOceanFoamMap(), aTextures[1]);
    Do("scene.setOceanFoamMap ( s, 'Nowhere' )");
    EXPECT_EQ(pArena->GetOcean().GetOceanFoamMap(), nullptr);

    // A refused grid leaves no ocean, also after a good one; a grid of 65600 is 64.
    Do("scene.setOceanFoamMap ( s, 'Foam' )");
    // Sizes are cut to whole numbers before they are judged: a cell of 0.5 becomes 0 and is
    // refused, while 2.9 and 100.9 become 2 and 100. The grid keeps 16 bits, so 65600 - 65536 =
    // 64.
    const SettingStep after[] = {
        {"", "scene.createOcean ( s, 48, 1, 100 ), scene.getOceanSurfaceColor ( s )", "false 0 0 0"},
        {"", "scene.createOcean ( s, 65600, 2, 100 )", "true"},
        {"", "scene.createOcean ( s, 64, 0.5, 100 )", "false"},
        {"", "scene.createOcean ( s, 64, 2.9, 100.9 )", "true"},
        // The settings outlive the ocean.
        {"scene.destroyOcean ( s )", "scene.getOceanWavesAmplitude ( s ), scene.getOceanFresnelPower ( s )",
         "-3 6"},
        {"", "scene.getOceanWavesMeanHeight ( s ), scene.getOceanNormal ( s, 0, 0 )", "4 0 1 0"},
    };
    Follow(after, 2);
    EXPECT_EQ(pArena->GetOcean().GetGridSize(), 64);
    EXPECT_EQ(pArena->GetOcean().GetCellSize(), 2.0f);
    Follow(after + 2, 2);
    EXPECT_EQ(pArena->GetOcean().GetCellSize(), 2.0f);
    EXPECT_EQ(pArena->GetOcean().GetPatchLength(), 100.0f);
    // Foam was set before the refused grids and is still there on the ocean made after them.
    EXPECT_EQ(pArena->GetOcean().GetOceanFoamMap(), aTextures[1]);
    Follow(after + 4, 2);
    EXPECT_FALSE(pArena->GetOcean().HasOcean());
    // Unlike a refused grid followed by a new one, destroyOcean leaves no foam map to read.
    EXPECT_EQ(pArena->GetOcean().GetOceanFoamMap(), nullptr);
    // The stored colour survives, with FE being the factor byte 254 from 0.999. The script row
    // would answer 0 0 0 here, as it does whenever there is no ocean.
    EXPECT_EQ(pArena->GetOcean().GetOceanSurfaceColor().GetRGBA(), 0xFF0000FEu);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
