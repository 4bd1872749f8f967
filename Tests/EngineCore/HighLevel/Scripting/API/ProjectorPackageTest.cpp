// The projector package: its rows and constants, the colour bytes, the attribute's
// bounds seen through the rows, the map chosen by name and kind, and the movie rows.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Projector.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <iterator>
#include <string>
#include <utility>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Drives the projector package from Lua chunks and checks the outcome on the C++ attribute behind
// them. The fixture makes a texture "Stone", a movie "Intro", an object with a projector under the
// handle "p" and one without under "bare". Tests change the projector through scripts, then read
// it back through scripts or through pProjector. The rows below serve twice: as the expected
// table, and as the list of functions to call on "bare".
const ScriptPackageRow kProjectorRows[] = {
    {"setColor", "", "hObject, nRed, nGreen, nBlue"},
    {"getColor", "r, g, b", "hObject"},
    {"setOpacity", "", "hObject, nOpacity"},
    {"getOpacity", "nOpacity", "hObject"},
    {"setFieldOfView", "", "hObject, nAngle"},
    {"getFieldOfView", "nAngle", "hObject"},
    {"setMinClipDistance", "", "hObject, nDistance"},
    {"getMinClipDistance", "nDistance", "hObject"},
    {"setMaxClipDistance", "", "hObject, nDistance"},
    {"getMaxClipDistance", "nDistance", "hObject"},
    {"setMap", "", "hObject, kMapName, sMapType"},
    {"playMapMovie", "", "hObject"},
    {"pauseMapMovie", "", "hObject"},
    {"stopMapMovie", "", "hObject"},
};

// In table order, not by value: the test compares names by index, so the movie kind, 4, stays
// after the pixel map's 5.
const std::pair<const char*, int> kMapTypes[] = {{"kMapTypeTexture", 1},
                                                 {"kMapTypeTextureClip", 2},
                                                 {"kMapTypeRenderMap", 3},
                                                 {"kMapTypePixelMap", 5},
                                                 {"kMapTypeMovie", 4}};

class ProjectorPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        ResourceFactory* factory = oKernel.GetResourceFactory();
        pTexture = factory->CreatePersistantResource(Resource::kTypeTexture, String("Stone"));
        pMovie = factory->CreatePersistantResource(Resource::kTypeMovie, String("Intro"));
        ASSERT_NE(pTexture, nullptr);
        ASSERT_NE(pMovie, nullptr);
        Object* object = NewObject();
        ASSERT_TRUE(object->CreateAttributes(Object::kTypeProjector));
        pProjector = object->GetProjectorAttributes();
        SetHandle("p", AIStack::kHandleKindObject, object);
        SetHandle("bare", AIStack::kHandleKindObject, NewObject());
    }
    void TearDown() override
    {
        // The fixture's own references go after the base teardown, so both resources outlive it.
        ScriptPackageFixture::TearDown();
        // A failed ASSERT in SetUp still leads here, with either pointer possibly null.
        if (pTexture)
            pTexture->Release();
        if (pMovie)
            pMovie->Release();
    }
    // The assignment follows the chunk in the same text, so a chunk must not end in a return
    // statement.
    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }
    // Text that is no number, such as "nil", makes stod throw, which fails the test.
    double Number(const std::string& expression) { return std::stod(Eval(expression)); }

    Resource* pTexture = nullptr;
    Resource* pMovie = nullptr;
    ObjectProjectorAttributes* pProjector = nullptr;
};

TEST_F(ProjectorPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    ExpectPackageRows(oAIScriptAPI_Projector, kProjectorRows, std::size(kProjectorRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    // Fatal, because the loop below indexes the package's constants by this count.
    ASSERT_EQ(oAIScriptAPI_Projector.GetConstantsCount(), std::size(kMapTypes));
    for (size_t i = 0; i < std::size(kMapTypes); ++i)
    {
        EXPECT_STREQ(oAIScriptAPI_Projector.GetConstantAt(uint32_t(i))->pName, kMapTypes[i].first);
        EXPECT_EQ(Eval(std::string("projector.") + kMapTypes[i].first), std::to_string(kMapTypes[i].second));
    }
}

TEST_F(ProjectorPackage, ColourOpacityAndLensFollowTheAttribute)
{
    Do("projector.setOpacity ( p, 0.25 ) projector.setColor ( p, 1, 0.5, 2 )");
    // Bytes run red, green, blue, alpha: 1 gives FF, 0.5 x 255 = 127.5 is cut to 7F, 2 is clamped
    // to FF, and 0.25 x 255 = 63.75 is cut to 3F. The opacity set first survives the colour.
    EXPECT_EQ(pProjector->GetColor().GetRGBA(), 0xFF7FFF3Fu);
    // Copied to globals, since locals end with their chunk and each Eval below runs another.
    Do("local r, g, b = projector.getColor ( p ) red, green, blue = r, g, b");
    EXPECT_EQ(Eval("red"), "1");
    EXPECT_NEAR(Number("green"), 0.498, 1e-3);
    EXPECT_EQ(Eval("blue"), "1");
    // The byte read back: 63 / 255 = 0.247, not the 0.25 that was set.
    EXPECT_NEAR(Number("projector.getOpacity ( p )"), 0.247, 1e-3);
    Do("projector.setOpacity ( p, 1 )");
    EXPECT_EQ(pProjector->GetColor().GetRGBA(), 0xFF7FFFFFu);

    Do("projector.setFieldOfView ( p, 90 )");
    EXPECT_NEAR(Number("projector.getFieldOfView ( p )"), 90.0, 1e-3);
    Do("projector.setFieldOfView ( p, 400 )");
    EXPECT_NEAR(Number("projector.getFieldOfView ( p )"), 360.0, 1e-3);
    // A near distance of 0 is raised to the lower bound 0.001.
    Do("projector.setMinClipDistance ( p, 0 ) projector.setMaxClipDistance ( p, 75 )");
    EXPECT_NEAR(Number("projector.getMinClipDistance ( p )"), 0.001, 1e-7);
    EXPECT_EQ(Eval("projector.getMaxClipDistance ( p )"), "75");

    // Objects without the attribute.
    EXPECT_EQ(Run("local r, g, b = projector.getColor ( bare ) result = r .. g .. b"), "000");
    // Without the attribute a function still returns as many values as its row lists: three for
    // getColor, one for other getters, none for setters. The spare arguments let one call shape
    // serve every row.
    for (const ScriptPackageRow& row : kProjectorRows)
        EXPECT_EQ(Run(std::string("result = select ( '#', projector.") + row.sName + " ( bare, 'Stone', 1, 1 ) )"),
                  row.sResults[0] ? (row.sName == std::string("getColor") ? "3" : "1") : "0")
            << row.sName;
}

TEST_F(ProjectorPackage, MapsByNameAndKindAndTheMovieRows)
{
    // A missing kind reads 0 and changes nothing.
    Do("projector.setMap ( p, 'Stone' )");
    EXPECT_EQ(pProjector->GetMap(), nullptr);
    Do("projector.setMap ( p, 'Stone', projector.kMapTypeTexture )");
    EXPECT_EQ(pProjector->GetMap(), pTexture);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypeTexture);
    // Unknown names and kinds keep the map; movie rows on a texture do nothing.
    Do("projector.setMap ( p, 'Nowhere', 1 ) projector.setMap ( p, 'Stone', 9 ) projector.setMap ( p, 'Intro', 1 ) "
       "projector.playMapMovie ( p ) projector.stopMapMovie ( p )");
    // Three refusals in a row: a name with no resource, a kind outside the table, and a movie's
    // name given with the texture kind.
    EXPECT_EQ(pProjector->GetMap(), pTexture);
    auto* movie = static_cast<MOVMovie*>(pMovie);
    EXPECT_FALSE(movie->IsStopPending());
    // The kind by its low 8 bits.
    Do("projector.setMap ( p, 'Intro', 260 )");
    ASSERT_EQ(pProjector->GetMap(), pMovie);
    Do("projector.playMapMovie ( p )");
    EXPECT_FALSE(movie->IsPaused());
    Do("projector.pauseMapMovie ( p )");
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_FALSE(movie->IsStopPending());
    Do("projector.playMapMovie ( p ) projector.stopMapMovie ( p )");
    EXPECT_TRUE(movie->IsPaused());
    // Stopping pauses the movie and also marks a stop as pending, which tells it apart from the
    // plain pause above.
    EXPECT_TRUE(movie->IsStopPending());
    // The empty name removes the map.
    Do("projector.setMap ( p, '', 1 )");
    EXPECT_EQ(pProjector->GetMap(), nullptr);
    EXPECT_EQ(pProjector->GetMapType(), ObjectProjectorAttributes::kMapTypeNone);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
