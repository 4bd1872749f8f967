// The pixelmap package as scripts see it: its rows and constants, drawing into a 64 x
// 64 map through the rows, handles that do not resolve (unknown, of another kind, or
// on a map that is gone), and maps saved as images through the fake cache host and
// read back by Pillow.
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "Fakes/FakeCacheHost.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/TemporaryFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using namespace Quarrion::Tests::Images;

// Each row gives a function's name, its results and its arguments as text; an empty result string
// means the call returns nothing. The first test compares this list with the package's own table,
// so a changed signature has to be changed here too.
const ScriptPackageRow kPixelMapRows[] = {
    {"getWidth", "nWidth", "hPixelMap"},
    {"getHeight", "nHeight", "hPixelMap"},
    {"lock", "bOK", "hPixelMap"},
    {"unlock", "", "hPixelMap"},
    {"setPixel", "", "hPixelMap, x, y, r, g, b, a"},
    {"getPixel", "r, g, b, a", "hPixelMap, x, y"},
    {"createBrushFromTexture", "bOK", "hPixelMap, sBrush, sTexture"},
    {"createBrushFromRectangle", "bOK", "hPixelMap, sBrush, x1, y1, x2, y2"},
    {"destroyBrush", "", "hPixelMap, sBrush"},
    {"getBrushCount", "nCount", "hPixelMap"},
    {"getBrushOrigin", "x, y", "hPixelMap, sBrush"},
    {"setBrushOrigin", "", "hPixelMap, sBrush, x, y"},
    {"getBrushWidth", "nWidth", "hPixelMap, sBrush"},
    {"getBrushHeight", "nHeight", "hPixelMap, sBrush"},
    {"setPenColor", "", "hPixelMap, r, g, b, a"},
    {"setPenBrush", "", "hPixelMap, sBrush"},
    {"setPenMode", "", "hPixelMap, kPenMode"},
    {"setFillColor", "", "hPixelMap, r, g, b, a"},
    {"setFillBrush", "", "hPixelMap, r, g, b, a"},
    {"setFillMode", "", "hPixelMap, kFillMode"},
    {"setBlendMode", "", "hPixelMap, kBlendMode"},
    {"drawPoint", "", "hPixelMap, x, y"},
    {"drawLine", "", "hPixelMap, x1, y1, x2, y2"},
    {"drawRectangle", "", "hPixelMap, x1, y1, x2, y2"},
    {"saveToTexture", "bOK", "hPixelMap, sName"},
    {"getResourceHandle", "hPixelMap", "sName"},
};

// The kernel's device on the test window (maps need textures), a work folder of the
// test's own and 64 x 64 maps made by the resource factory.
class PixelMapPackage : public ScriptPackageFixture
{
protected:
    // The script chunks below spell the size out as text: 63 is the last valid coordinate, 64 the
    // first one outside, and "64x64" the expected size. Changing this value means changing those
    // strings.
    static constexpr uint16_t kSide = 64;

    // The device has to be running before a test makes a map. A failed ASSERT leaves SetUp at
    // once, so the work path and folder are then not set up.
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        ASSERT_TRUE(StartDevice());
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        std::filesystem::create_directories(oFolder.Join("Resources/PixelMaps"));
    }
    // Order matters: the maps go back while the base fixture is still up, and the kernel stops
    // pointing at the temporary folder before oFolder is destroyed along with the fixture.
    void TearDown() override
    {
        for (GFXPixelMap* map : aMaps)
            map->Release();
        ScriptPackageFixture::TearDown();
        oKernel.SetWorkPath(String());
    }

    // A new transparent black map, unlocked, under the global handle "h".
    GFXPixelMap* NewMap(const char* handleName = "h")
    {
        // The cast rests on the type asked for, kTypePixelMap. A null result stays null through
        // it, so the check below still works.
        auto* map = static_cast<GFXPixelMap*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
        // EXPECT and a plain return, because ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_NE(map, nullptr);
        if (!map)
            return nullptr;
        // Recorded before anything else can fail, so TearDown releases the map in every case. The
        // fixture owns this reference; tests must not release the pointer they get.
        aMaps.push_back(map);
        EXPECT_TRUE(map->Resize(kSide, kSide));
        // Tests start from an unlocked map and lock it themselves. The "unlocked point" case
        // depends on this.
        map->Unlock();
        // Calling again with the same name rebinds the global to the new map; the earlier map
        // stays alive in aMaps until TearDown.
        SetHandle(handleName, AIStack::kHandleKindPixelMap, map);
        return map;
    }

    // The pixels of the map read through pixelmap.getPixel, R, G, B, A, row 0 first.
    Pixels ReadThroughScript(const char* handleName)
    {
        // Calls the function through the Lua C API, pixel by pixel, giving 64 x 64 x 4 = 16384
        // bytes. A nil result would be stored as 0, so the handle must resolve for the bytes to
        // mean anything.
        lua_State* L = pStack->GetLuaState();
        Pixels pixels;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                lua_getglobal(L, "pixelmap");
                lua_getfield(L, -1, "getPixel");
                lua_getglobal(L, handleName);
                lua_pushnumber(L, x);
                lua_pushnumber(L, y);
                // Three arguments in, four results out. The call leaves the pixelmap table below
                // the results, so r, g, b and a sit at -4 to -1.
                lua_call(L, 3, 4);
                for (int i = -4; i < 0; ++i)
                    pixels.push_back(static_cast<unsigned char>(lua_tonumber(L, i)));
                // Empties the whole stack, table included, so it doesn't grow over 4096 calls. The
                // caller must have nothing of its own on this stack.
                lua_settop(L, 0);
            }
        return pixels;
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    // One reference per map made by NewMap, given back in TearDown.
    std::vector<GFXPixelMap*> aMaps;
};

// The pixel (x, y) as script text "r,g,b,a".
std::string PixelText(const char* x, const char* y)
{
    // The text goes at the end of a chunk and leaves its answer in the global "result", which Run
    // hands back. tostring turns a missing pixel into "nil", where joining a nil would raise an
    // error.
    return std::string("local r, g, b, a = pixelmap.getPixel ( h, ") + x + ", " + y +
           " ) result = tostring ( r ) .. ',' .. tostring ( g ) .. ',' .. tostring ( b ) .. ',' .. tostring ( a )";
}

TEST_F(PixelMapPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    ExpectPackageRows(oAIScriptAPI_PixelMap, kPixelMapRows, std::size(kPixelMapRows), true,
                      [this](const std::string& e) { return Eval(e); });
    const char* const constants[] = {"kPenModeNone",  "kPenModeSolid",  "kPenModeBrush",   "kFillModeNone",
                                     "kFillModeSolid", "kFillModeBrush", "kBlendModeDecal", "kBlendModeReplace"};
    // Values in the same order as the names above: pen modes 0 to 2, fill modes 0 to 2, blend
    // modes 0 and 1.
    const int values[] = {0, 1, 2, 0, 1, 2, 0, 1};
    // Stops the test on a count mismatch, so the loop can't index past the package's constants.
    ASSERT_EQ(oAIScriptAPI_PixelMap.GetConstantsCount(), std::size(constants));
    for (size_t i = 0; i < std::size(constants); ++i)
    {
        EXPECT_STREQ(oAIScriptAPI_PixelMap.GetConstantAt(uint32_t(i))->pName, constants[i]);
        EXPECT_EQ(Eval(std::string("pixelmap.") + constants[i]), std::to_string(values[i])) << constants[i];
    }
}

TEST_F(PixelMapPackage, RowsDrawAsTheMapDoesWithTheirOwnConversions)
{
    // The chunk must set "result"; sResult is that value as text.
    struct Case
    {
        const char* sName;
        std::string sChunk;
        const char* sResult;
    };
    // A white pen at alpha 128 tells blending from plain writing. Over opaque black, a decal line
    // gives 255 * 128 / 255 = 128 per colour and keeps the map's alpha 255; a solid point stores
    // 255,255,255,128 unchanged.
    const std::string white = "pixelmap.setPenColor ( h, 255, 255, 255, 128 ) ";
    // Also locks the map, so chunks that begin with it can draw straight away.
    const std::string black = "pixelmap.lock ( h ) pixelmap.setPixel ( h, 5, 5, 0, 0, 0, 255 ) ";
    // Drawing limits coordinates to the map (1000 lands on 63, -3 on 0) after dropping the
    // fraction and keeping the low 16 bits: 65540.7 becomes 65540 - 65536 = 4. Channels keep their
    // low byte, so 266 gives 10 and -1 gives 255. Reading doesn't limit: x = 64 yields four nils.
    // A brush rectangle includes both corners, so 0,0 to 3,2 is 4 x 3 and its origin stops at 3,2.
    const Case cases[] = {
        {"unlocked point", "pixelmap.drawPoint ( h, 3, 4 ) " + PixelText("3", "4"), "0,0,0,0"},
        {"locked point", "pixelmap.lock ( h ) pixelmap.drawPoint ( h, 3, 4 ) " + PixelText("3", "4"),
         "255,255,255,255"},
        {"decal line", black + white + "pixelmap.drawLine ( h, 5, 5, 5, 5 ) " + PixelText("5", "5"),
         "128,128,128,255"},
        {"solid point", black + white + "pixelmap.drawPoint ( h, 5, 5 ) " + PixelText("5", "5"), "255,255,255,128"},
        {"pixel ignores blending, read unlocked",
         "pixelmap.lock ( h ) pixelmap.setBlendMode ( h, 7 ) pixelmap.setPixel ( h, 1, 1, 10, 20, 30, 40 ) "
         "pixelmap.unlock ( h ) " +
             PixelText("1", "1"),
         "10,20,30,40"},
        {"point past the edge", "pixelmap.lock ( h ) pixelmap.drawPoint ( h, 1000, 5 ) " + PixelText("63", "5"),
         "255,255,255,255"},
        {"negative coordinate", "pixelmap.lock ( h ) pixelmap.setPixel ( h, -3, 2, 1, 2, 3, 4 ) " + PixelText("0", "2"),
         "1,2,3,4"},
        {"low 16 bits", "pixelmap.lock ( h ) pixelmap.setPixel ( h, 65540.7, 2, 1, 2, 3, 4 ) " + PixelText("4", "2"),
         "1,2,3,4"},
        {"channel low bytes",
         "pixelmap.lock ( h ) pixelmap.setPenColor ( h, 266, -1, 2.9, 511 ) pixelmap.drawPoint ( h, 0, 0 ) " +
             PixelText("0", "0"),
         "10,255,2,255"},
        {"blend mode 7 blocks lines",
         "pixelmap.lock ( h ) pixelmap.setBlendMode ( h, 7 ) pixelmap.drawLine ( h, 0, 0, 9, 0 ) " +
             PixelText("4", "0"),
         "0,0,0,0"},
        {"blend mode 7 keeps solid points",
         "pixelmap.lock ( h ) pixelmap.setBlendMode ( h, 7 ) pixelmap.drawPoint ( h, 9, 9 ) " + PixelText("9", "9"),
         "255,255,255,255"},
        {"outside the map", PixelText("64", "0"), "nil,nil,nil,nil"},
        {"four results outside", "result = select ( '#', pixelmap.getPixel ( h, 0, 64 ) )", "4"},
        {"origin limited to the brush",
         "pixelmap.createBrushFromRectangle ( h, 'b', 0, 0, 3, 2 ) pixelmap.setBrushOrigin ( h, 'b', 100, 100 ) "
         "local x, y = pixelmap.getBrushOrigin ( h, 'b' ) result = x .. ',' .. y .. ',' .. "
         "pixelmap.getBrushWidth ( h, 'b' ) .. ',' .. pixelmap.getBrushHeight ( h, 'b' )",
         "3,2,4,3"},
        {"unknown brush",
         "local x, y = pixelmap.getBrushOrigin ( h, 'none' ) result = tostring ( x ) .. tostring ( y ) .. "
         "tostring ( pixelmap.getBrushWidth ( h, 'none' ) )",
         "nilnilnil"},
        {"no texture name",
         "pixelmap.createBrushFromRectangle ( h, 'b', 0, 0, 1, 1 ) "
         "result = tostring ( pixelmap.createBrushFromTexture ( h, 'b', '' ) ) .. pixelmap.getBrushCount ( h ) .. "
         "pixelmap.getBrushWidth ( h, 'b' )",
         "false12"},
        {"brush stamp", "pixelmap.lock ( h ) pixelmap.setPixel ( h, 5, 5, 10, 20, 30, 255 ) "
                        "pixelmap.createBrushFromRectangle ( h, 'dot', 5, 5, 5, 5 ) "
                                "pixelmap.setPenMode ( h, pixelmap.kPenModeBrush ) pixelmap.setPenBrush ( h, 'dot' ) "
                                "pixelmap.drawPoint ( h, 20, 21 ) " +
                                    PixelText("20", "21"),
         "10,20,30,0"},
        {"size", "result = pixelmap.getWidth ( h ) .. 'x' .. pixelmap.getHeight ( h )", "64x64"},
    };
    for (const Case& test : cases)
    {
        // A fresh map per case rebinds "h", so the lock, pen, modes and brushes set by one chunk
        // don't carry into the next.
        NewMap();
        EXPECT_EQ(Run(test.sChunk), test.sResult) << test.sName;
    }
}

TEST_F(PixelMapPackage, RectanglesDrawTheSameInEitherCornerOrder)
{
    GFXPixelMap* first = NewMap("a");
    GFXPixelMap* second = NewMap("b");
    ASSERT_TRUE(first && second);
    // No pen colour is set, so the outline comes out in the default opaque white.
    Run("for _, m in ipairs { a, b } do pixelmap.lock ( m ) pixelmap.setFillMode ( m, pixelmap.kFillModeSolid ) "
        "pixelmap.setFillColor ( m, 10, 200, 30, 255 ) end "
        "pixelmap.drawRectangle ( a, 10, 10, 2, 2 ) pixelmap.drawRectangle ( b, 2, 2, 10, 10 )");
    // Byte equality over the whole map lets the checks below look at the first map alone.
    EXPECT_EQ(std::memcmp(first->GetPixels(), second->GetPixels(), size_t(kSide) * kSide * 4), 0);
    // The fill inside, the white outline on the edges, nothing outside; decal blending
    // keeps the map's transparent alpha.
    const std::pair<std::pair<uint16_t, uint16_t>, uint32_t> expected[] = {
        {{6, 6}, 0x0AC81E00u}, {{2, 10}, 0xFFFFFF00u}, {{10, 6}, 0xFFFFFF00u}, {{11, 6}, 0u}};
    for (const auto& [point, color] : expected)
    {
        // Starts at 1, which is none of the expected colours, so a GetPixel that succeeds without
        // writing would fail the comparison. Pixels are packed with red in the top byte: 10, 200,
        // 30, 0 is 0x0AC81E00.
        uint32_t pixel = 1;
        ASSERT_TRUE(first->GetPixel(point.first, point.second, pixel));
        EXPECT_EQ(pixel, color) << point.first << "," << point.second;
    }
}

TEST_F(PixelMapPackage, BrushNamesAreStoredAsGivenAndTheFillBrushComesFromTheSecondArgument)
{
    GFXPixelMap* map = NewMap();
    ASSERT_NE(map, nullptr);
    // Neither brush exists, and both names are still accepted. The numbers after 'tiles' have no
    // effect on the fill colour.
    Run("pixelmap.setPenBrush ( h, 'nowhere' ) pixelmap.setFillBrush ( h, 'tiles', 1, 2, 3 ) "
        "pixelmap.setPenMode ( h, 258 ) pixelmap.setFillMode ( h, 2 ) pixelmap.setBlendMode ( h, 3 )");
    EXPECT_STREQ(map->GetPenBrush().GetBuffer(), "nowhere");
    EXPECT_STREQ(map->GetFillBrush().GetBuffer(), "tiles");
    // Selecting a brush by name doesn't create it.
    EXPECT_EQ(map->GetBrushCount(), 0u);
    // The mode keeps its low byte: 258 - 256 = 2.
    EXPECT_EQ(map->GetPenMode(), 2u);
    EXPECT_EQ(map->GetFillMode(), 2u);
    // Stored as given, although the package's blend constants stop at 1.
    EXPECT_EQ(map->GetBlendMode(), 3u);
    EXPECT_EQ(map->GetPenColor().GetRGBA(), 0xFFFFFFFFu) << "setFillBrush touches no colour";
    EXPECT_EQ(map->GetFillColor().GetRGBA(), 0xFFFFFFFFu);
}

TEST_F(PixelMapPackage, HandlesThatDoNotResolveGetNeutralResults)
{
    GFXPixelMap* map = NewMap();
    ASSERT_NE(map, nullptr);
    Object* object = NewObject();
    // A live handle of the wrong kind: it has a record, but for an object, so the kind has to be
    // checked as well as the record.
    SetHandle("hObject", AIStack::kHandleKindObject, object);
    // A value shaped like a handle with no record behind it. The number is just a pointer value
    // here and the test doesn't dereference it.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // These are pasted into the script text as they stand: two globals, the literal nil and a
    // plain number.
    for (const char* bad : {"nil", "hObject", "noRecord", "3"})
    {
        const std::string b = bad;
        struct Answer
        {
            std::string sExpression;
            const char* sResult;
        };
        // The number of results stays the same for a bad handle, so scripts that unpack them keep
        // working: getPixel still gives four values and getBrushOrigin two. In "4nil" the 4 is
        // that count and nil the first value. Yes-or-no calls answer false, and getBrushCount
        // gives 0, not nil.
        const Answer answers[] = {
            {"tostring ( pixelmap.getWidth ( " + b + " ) ) .. tostring ( pixelmap.getHeight ( " + b + " ) )",
             "nilnil"},
            {"tostring ( pixelmap.lock ( " + b + " ) )", "false"},
            {"select ( '#', pixelmap.getPixel ( " + b + ", 0, 0 ) ) .. tostring ( pixelmap.getPixel ( " + b +
                 ", 0, 0 ) )",
             "4nil"},
            {"tostring ( pixelmap.createBrushFromRectangle ( " + b + ", 'b', 0, 0, 1, 1 ) )", "false"},
            {"tostring ( pixelmap.createBrushFromTexture ( " + b + ", 'b', 'Tex' ) )", "false"},
            {"pixelmap.getBrushCount ( " + b + " )", "0"},
            {"select ( '#', pixelmap.getBrushOrigin ( " + b + ", 'b' ) )", "2"},
            {"tostring ( pixelmap.saveToTexture ( " + b + ", 'shot' ) )", "false"},
            {"select ( '#', pixelmap.drawPoint ( " + b + ", 1, 1 ) )", "0"},
        };
        for (const Answer& answer : answers)
            EXPECT_EQ(Eval(answer.sExpression), answer.sResult) << answer.sExpression;
    }
    // Nothing reached the map.
    EXPECT_FALSE(map->IsLocked());
    EXPECT_EQ(map->GetBrushCount(), 0u);
}

TEST_F(PixelMapPackage, ResourceHandlesFindLoadedMapsOnlyAndNeverLoadOne)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    // A map saved to its file, then unloaded: the file is there but the map is not.
    auto* disk = static_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("Disk")));
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(disk->Resize(8, 4));
    ASSERT_TRUE(disk->Save());
    disk->Release();
    // Confirms the release really unloaded the map; otherwise the nil expected below would prove
    // nothing.
    ASSERT_EQ(factory->SearchResource(Resource::kTypePixelMap, String("Disk")), nullptr);

    EXPECT_EQ(Eval("pixelmap.getResourceHandle ( 'Disk' )"), "nil");
    EXPECT_EQ(factory->SearchResource(Resource::kTypePixelMap, String("Disk")), nullptr) << "not loaded";

    // Loaded, the same name gives a handle on it.
    Resource* loaded = factory->GetResource(Resource::kTypePixelMap, String("Disk"));
    // GetResource, unlike the script call, brings the map back from its file, and the 8x4 below
    // shows the saved size survived.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Run("local h = pixelmap.getResourceHandle ( 'Disk' ) result = pixelmap.getWidth ( h ) .. 'x' .. "
                  "pixelmap.getHeight ( h )"),
              "8x4");
    loaded->Release();
}

TEST_F(PixelMapPackage, AHandleOnAReleasedMapNoLongerResolves)
{
    // A component's map taken by handle, then the component given another map: the
    // old one is released and destroyed while the script still holds its handle.
    ResourceFactory* factory = oKernel.GetResourceFactory();
    auto* old = static_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("Old")));
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(old->Resize(16, 16));
    // h is assigned without "local", so the handle outlives this chunk and later ones can use it.
    ASSERT_EQ(Run("h = pixelmap.getResourceHandle ( 'Old' ) result = pixelmap.getWidth ( h )"), "16");
    // Drops the last reference. The handle held by the script doesn't keep the map alive.
    old->Release();
    // Made under another name so that h keeps the stale handle. If h resolved to this newer map,
    // getWidth would give 64 where nil is expected.
    GFXPixelMap* other = NewMap("hOther");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Eval("tostring ( pixelmap.getWidth ( h ) ) .. tostring ( pixelmap.lock ( h ) )"), "nilfalse");
    // Calls on the dead handle raise no error: the chunk runs on to its last statement and the new
    // map still answers.
    EXPECT_EQ(Run("pixelmap.drawPoint ( h, 1, 1 ) pixelmap.unlock ( h ) result = pixelmap.getWidth ( hOther )"),
              "64");
}

TEST_F(PixelMapPackage, SavedImagesReadBackAsTheMapsPixels)
{
    Quarrion::Tests::FakeCacheHost cache(oKernel);
    GFXPixelMap* map = NewMap();
    ASSERT_NE(map, nullptr);
    // Smooth colours, with alpha varying by row for the TGA.
    ASSERT_EQ(Run("pixelmap.lock ( h ) for y = 0, 63 do for x = 0, 63 do "
                  "pixelmap.setPixel ( h, x, y, x * 4, y * 4, ( x + y ) * 2, 255 - y ) end end "
                  "pixelmap.unlock ( h ) result = 1"),
              "1");
    // Read before saving, as the reference both images are compared with.
    const Pixels script = ReadThroughScript("h");

    // A name without an extension gets .tga added.
    EXPECT_EQ(Eval("pixelmap.saveToTexture ( h, 'shot' )"), "true");
    // Saved where textures are looked for.
    ASSERT_EQ(cache.GetCreatedNames(), std::vector<std::string>{"Resources/Textures/shot.tga"});
    const auto tga = PillowDecode(oFolder, cache.GetPath("Resources/Textures/shot.tga"), "RGBA");
    ASSERT_TRUE(tga.has_value());
    EXPECT_EQ(tga->iWidth, 64u);
    EXPECT_EQ(tga->iHeight, 64u);
    // Row 0 is the image's bottom row.
    EXPECT_TRUE(tga->aPixels == FlipRows(script, size_t(kSide) * 4));

    // The extension is accepted in capitals, and the file name keeps the script's spelling.
    EXPECT_EQ(Eval("pixelmap.saveToTexture ( h, 'Shot.JPG' )"), "true");
    ASSERT_EQ(cache.GetCreatedNames().back(), "Resources/Textures/Shot.JPG");
    const auto jpeg = PillowDecode(oFolder, cache.GetPath("Resources/Textures/Shot.JPG"), "RGB");
    ASSERT_TRUE(jpeg.has_value());
    // Guards the loop below, which indexes both pixel arrays together: 64 x 64 x 3 = 12288 bytes.
    ASSERT_EQ(jpeg->aPixels.size(), size_t(kSide) * kSide * 3);
    Pixels rgb;
    // Copies three bytes of every four, dropping alpha to match the RGB decode.
    for (size_t i = 0; i < script.size(); i += 4)
        rgb.insert(rgb.end(), script.begin() + std::ptrdiff_t(i), script.begin() + std::ptrdiff_t(i + 3));
    const Pixels expected = FlipRows(rgb, size_t(kSide) * 3);
    double squares = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        squares += std::pow(double(expected[i]) - double(jpeg->aPixels[i]), 2.0);
    // JPEG loses detail, so closeness is measured as peak signal-to-noise ratio. Above 30 dB means
    // a mean squared error under 65025 / 1000, about 65, or roughly 8 levels per channel. An exact
    // match divides by zero, which gives infinity and passes.
    EXPECT_GT(10.0 * std::log10(255.0 * 255.0 / (squares / double(expected.size()))), 30.0);

    // An unsupported extension is refused before a file is created, so the count stays at the two
    // images saved above.
    EXPECT_EQ(Eval("pixelmap.saveToTexture ( h, 'shot.png' )"), "false");
    EXPECT_EQ(cache.GetCreatedNames().size(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
