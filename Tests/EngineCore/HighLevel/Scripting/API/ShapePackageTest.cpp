// The shape package: its rows and constants against the documented table, every row
// with arguments that name nothing, the unit colour conversion, materials and their
// per-object overrides, added colours, geometry counts, map overrides, UV transforms
// and the base map movies.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Shape.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "ShapePackageFixture.h"
#include "ScriptPackageRows.h"
#include "Support/TemporaryFolder.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Fourth member of a row that must carry the hidden flag. Rows written without it are compared
// with whatever ScriptPackageRow gives iFlags by default.
constexpr uint32_t kHidden = ScriptAPIPackage::kFunctionFlagHidden;

// Order is part of the check: entry i is compared with function i of the package, and the test
// below also names rows 44, 51 and 70 by position. Inserting or moving an entry shifts those
// numbers. The columns are name, results, arguments and flags, and the texts must match to the
// character. The same list drives the test with arguments that name nothing, so a new row is
// exercised there too.
const ScriptPackageRow kShapeRows[] = {
    {"setMeshOpacity", "", "hObject, nOpacity"},
    {"getMeshOpacity", "nOpacity", "hObject"},
    {"getMeshSubsetCount", "nCount", "hObject"},
    {"setMeshSubsetMaterial", "", "hObject, nSubsetIndex, sMaterialName"},
    {"getMeshSubsetMaterialName", "sMaterialName", "hObject, nSubsetIndex"},
    {"setMeshMaterial", "", "hObject, sMaterialName"},
    {"compareMeshSubsetMaterial", "bEqual", "hObject, nSubsetIndex, sMaterialName"},
    {"enableMeshFrustumCulling", "", "hObject, bEnable", kHidden},
    {"overrideMeshSubsetMaterialEmissive", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshSubsetMaterialAmbient", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshSubsetMaterialDiffuse", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshSubsetMaterialSpecular", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshSubsetMaterialOpacity", "", "hObject, nSubsetIndex, nOpacity, nFactor"},
    {"overrideMeshSubsetMaterialOpacityThreshold", "", "hObject, nSubsetIndex, nOpacity, nFactor"},
    {"overrideMeshSubsetMaterialEffectIntensity", "", "hObject, nSubsetIndex, nIntensity, nFactor"},
    {"overrideMeshMaterialEmissive", "", "hObject, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshMaterialAmbient", "", "hObject, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshMaterialDiffuse", "", "hObject, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshMaterialSpecular", "", "hObject, nRed, nGreen, nBlue, nFactor"},
    {"overrideMeshSubsetMaterialEffectMap0", "", "hObject, nSubsetIndex, kMapName, sMapType"},
    {"overrideMeshMaterialEffectMap0", "", "hObject, sMapName, kMapType"},
    {"overrideMeshSubsetMaterialEffectMap1", "", "hObject, nSubsetIndex, kMapName, sMapType"},
    {"overrideMeshMaterialEffectMap1", "", "hObject, sMapName, kMapType"},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVOffset", "", "hObject, nSubsetIndex, u, v"},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVScale", "", "hObject, nSubsetIndex, u, v"},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVRotation", "", "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle"},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVOffset", "", "hObject, nSubsetIndex, u, v"},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVScale", "", "hObject, nSubsetIndex, u, v"},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVRotation", "", "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle"},
    {"playMeshSubsetMaterialEffectMap0Movie", "", "hObject, nSubsetIndex"},
    {"pauseMeshSubsetMaterialEffectMap0Movie", "", "hObject, nSubsetIndex"},
    {"stopMeshSubsetMaterialEffectMap0Movie", "", "hObject, nSubsetIndex"},
    {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress", "nProgress", "hObject, nSubsetIndex"},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", "nProgress", "hObject, nSubsetIndex"},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", "nCursor", "hObject, nSubsetIndex"},
    {"setMeshSubsetMaterialEffectMap0MovieTransparentColor", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance"},
    {"getMeshName", "sName", "hObject"},
    {"getMeshTriangleCount", "nCount", "hObject"},
    {"getMeshVertexCount", "nCount", "hObject"},
    {"getSkeletonName", "sName", "hObject"},
    {"getSkeletonJointCount", "nCount", "hObject"},
    {"getSkeletonJointNameAt", "sName", "hObject, iJointIndex"},
    {"overrideSkeletonJointTranslation", "", "hObject, sJointName, tx, ty, tz, kSpace, nFactor"},
    {"overrideSkeletonJointRotation", "", "hObject, sJointName, rx, ry, rz, kSpace, nFactor"},
    {"setSkeletonJointCustomScale", "", "hObject, sJointName, sx, sy, sz"},
    {"getSkeletonJointTranslation", "x, y, z", "hObject, sJointName, kSpace"},
    {"getSkeletonJointRotation", "x, y, z", "hObject, sJointName, kSpace"},
    {"getSkeletonJointXAxis", "x, y, z", "hObject, sJointName, kSpace"},
    {"getSkeletonJointYAxis", "x, y, z", "hObject, sJointName, kSpace"},
    {"getSkeletonJointZAxis", "x, y, z", "hObject, sJointName, kSpace"},
    {"getSkeletonJointParentJointName", "sParent", "hObject, sJointName"},
    {"addSkeletonCloneModifier", "", "hObject, hMasterObject"},
    {"addCurve", "bOK", "hObject, kCurveType"},
    {"removeCurve", "", "hObject, nCurveIndex"},
    {"getCurveCount", "nCount", "hObject"},
    {"addCurvePoint", "", "hObject, nCurveIndex, x, y, z"},
    {"removeCurvePoint", "", "hObject, nCurveIndex, nPointIndex"},
    {"getCurvePointCount", "nCount", "hObject, nCurveIndex"},
    {"getCurvePoint", "x, y, z", "hObject, nCurveIndex, nPointIndex"},
    {"setCurvePoint", "", "hObject, nCurveIndex, nPointIndex, x, y, z"},
    {"setCurveStartColor", "", "hObject, nCurveIndex, nRed, nGreen, nBlue"},
    {"setCurveEndColor", "", "hObject, nCurveIndex, nRed, nGreen, nBlue"},
    {"setCurveStartOpacity", "", "hObject, nCurveIndex, nOpacity"},
    {"setCurveEndOpacity", "", "hObject, nCurveIndex, nOpacity"},
    {"getCurveStartColor", "r, g, b", "hObject, nCurveIndex"},
    {"getCurveEndColor", "r, g, b", "hObject, nCurveIndex"},
    {"evaluateCurve", "x, y, z, r, g, b, a", "hObject, nCurveIndex, nFactor"},
    {"setSkeletonJointTranslation", "", "hObject, sJointName, tx, ty, tz", kHidden},
    {"setSkeletonJointRotation", "", "hObject, sJointName, rx, ry, rz", kHidden},
    {"setSkeletonJointUniformScale", "", "hObject, sJointName, nScale", kHidden},
    {"setSkeletonJointScale", "", "hObject, sJointName, sx, sy, sz", kHidden},
    {"setMeshSubsetAdditionalEmissive", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue", kHidden},
    {"setMeshSubsetAdditionalAmbient", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue", kHidden},
    {"setMeshSubsetAdditionalDiffuse", "", "hObject, nSubsetIndex, nRed, nGreen, nBlue", kHidden},
    {"setMeshAdditionalEmissive", "", "hObject, nRed, nGreen, nBlue", kHidden},
    {"setMeshAdditionalAmbient", "", "hObject, nRed, nGreen, nBlue", kHidden},
    {"setMeshAdditionalDiffuse", "", "hObject, nRed, nGreen, nBlue", kHidden},
};

// Compared by position as well as by value, so the pixel map (5) has to stay ahead of the movie
// (4) although its number is higher.
const std::pair<const char*, int> kShapeConstants[] = {
    {"kCurveTypePolyLine", 0}, {"kCurveTypeBSpline", 1},   {"kCurveTypeBezier", 2},
    {"kCurveTypeCatmullRom", 3}, {"kMapTypeTexture", 1}, {"kMapTypeTextureClip", 2},
    {"kMapTypeRenderMap", 3},  {"kMapTypePixelMap", 5},    {"kMapTypeMovie", 4},
};

// What each row answers when its object cannot serve it.
const std::pair<const char*, const char*> kShapeDefaults[] = {
    {"getMeshOpacity", "[0]"},
    {"getMeshSubsetCount", "[0]"},
    {"getMeshSubsetMaterialName", "[nil]"},
    {"compareMeshSubsetMaterial", "[false]"},
    {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress", "[-1]"},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", "[-1]"},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", "[-1]"},
    {"getMeshName", "['']"},
    {"getMeshTriangleCount", "[0]"},
    {"getMeshVertexCount", "[0]"},
    {"getSkeletonName", "['']"},
    {"getSkeletonJointCount", "[0]"},
    {"getSkeletonJointNameAt", "['']"},
    {"getSkeletonJointTranslation", "[nil nil nil]"},
    {"getSkeletonJointRotation", "[nil nil nil]"},
    {"getSkeletonJointXAxis", "[nil nil nil]"},
    {"getSkeletonJointYAxis", "[nil nil nil]"},
    {"getSkeletonJointZAxis", "[nil nil nil]"},
    {"getSkeletonJointParentJointName", "['']"},
    {"addCurve", "[nil]"},
    {"getCurveCount", "[0]"},
    {"getCurvePointCount", "[0]"},
    {"getCurvePoint", "[0 0 0]"},
    {"getCurveStartColor", "[0 0 0]"},
    {"getCurveEndColor", "[0 0 0]"},
    {"evaluateCurve", "[0 0 0 0 0 0 0]"},
};

// Gives the printed result list expected of a row by a linear search of kShapeDefaults. Each row
// with a results text in kShapeRows has an entry there; a new getter without one would be expected
// to return nothing.
std::string DefaultOf(const char* row)
{
    // The names are C strings from two separate tables, so they are compared by content and not by
    // pointer.
    for (const auto& [name, results] : kShapeDefaults)
        if (std::strcmp(name, row) == 0)
            return results;
    // A row that is not listed returns no value at all, which prints as empty brackets and differs
    // from a returned nil, "[nil]".
    return "[]";
}

using ShapePackage = ShapePackageFixture;

// Walks the package's table and the expected one side by side, then asks Lua whether each name is
// really there, so a row that is described but not registered also fails.
TEST_F(ShapePackage, TableIsTheOneScriptsAreDocumentedWith)
{
    // Fatal on purpose: the loop dereferences GetFunctionAt for each expected index, so the counts
    // have to agree before it starts.
    ASSERT_EQ(oAIScriptAPI_Shape.GetFunctionsCount(), std::size(kShapeRows));
    // Collects the distinct function pointers; a pointer used by two rows is stored once, which
    // the size check after the loop relies on.
    std::set<lua_CFunction> functions;
    for (size_t i = 0; i < std::size(kShapeRows); ++i)
    {
        const ScriptPackageRow& expected = kShapeRows[i];
        const ScriptAPIPackage::FunctionDesc* row = oAIScriptAPI_Shape.GetFunctionAt(uint32_t(i));
        EXPECT_STREQ(row->pName, expected.sName) << i;
        EXPECT_STREQ(row->pResults, expected.sResults) << expected.sName;
        EXPECT_STREQ(row->pArguments, expected.sArguments) << expected.sName;
        EXPECT_EQ(row->iFlags, expected.iFlags) << expected.sName;
        // Both sides are booleans: the description must be non-empty for row 51,
        // addSkeletonCloneModifier, and empty for the other rows.
        EXPECT_EQ(std::strlen(row->pDescription) > 0, i == 51) << expected.sName;
        // Reads the name through the shape table of the Lua state, which checks the registration
        // and not just the descriptor.
        EXPECT_EQ(Eval(std::string("type ( shape.") + expected.sName + " )"), "function") << expected.sName;
        functions.insert(row->pFunction);
    }
    EXPECT_STREQ(oAIScriptAPI_Shape.GetFunctionAt(51)->pDescription,
                 "Call this function to link the transformations of the skeleton attached to the object with the ones "
                 "of the specified master object.");
    // Row 70 is row 44 again; every other row has a function of its own.
    EXPECT_EQ(oAIScriptAPI_Shape.GetFunctionAt(70)->pFunction, oAIScriptAPI_Shape.GetFunctionAt(44)->pFunction);
    // There are 77 rows, and setSkeletonJointCustomScale (44) shares its function with
    // setSkeletonJointScale (70), so 77 - 1 = 76 pointers remain. Another accidental sharing would
    // lower the number.
    EXPECT_EQ(functions.size(), 76u);

    // Fatal for the same reason as the function count: the loop dereferences the constant at each
    // index.
    ASSERT_EQ(oAIScriptAPI_Shape.GetConstantsCount(), std::size(kShapeConstants));
    for (size_t i = 0; i < std::size(kShapeConstants); ++i)
    {
        EXPECT_STREQ(oAIScriptAPI_Shape.GetConstantAt(uint32_t(i))->pName, kShapeConstants[i].first);
        // The number is checked as Lua prints it, so it must come out as a plain integer such as
        // "3".
        EXPECT_EQ(Eval(std::string("shape.") + kShapeConstants[i].first), std::to_string(kShapeConstants[i].second));
    }
}

// Calls each row with ten kinds of first argument, from wrong Lua types to handles whose object
// lacks what the row needs, and compares the printed results with DefaultOf. The checks at the end
// show that the calls left no trace on the fixture's objects.
TEST_F(ShapePackage, ArgumentsThatNameNothingGetTheDefaultsAndChangeNothing)
{
    lua_State* L = pStack->GetLuaState();
    // A light userdata has the Lua type a handle might have, but this address was never handed out
    // as one. It must be refused without being followed.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(L, "noRecord");
    // A handle of the right kind that leads to no object.
    SetHandle("nothing", AIStack::kHandleKindObject, nullptr);
    // The reverse case: the pointer is a real shape object with a mesh, but the kind is wrong. If
    // a row ignored the kind, its change would land on pObject and show in the checks after the
    // loop.
    SetHandle("user", AIStack::kHandleKindUser, pObject);
    // 77 rows times 10 values make 770 calls. The skips below remove addCurve on "bare" and the 15
    // curve rows on "empty", which leaves 754.
    for (const ScriptPackageRow& row : kShapeRows)
        for (const char* value : {"nil", "1", "'text'", "{ }", "print", "noRecord", "nothing", "user", "bare", "empty"})
        {
            // Matches the word anywhere in the name, so addCurve, getCurvePoint and evaluateCurve
            // all count as curve rows.
            const bool curveRow = std::strstr(row.sName, "Curve") != nullptr;
            // addCurve gives an object its shape; the curve rows need no mesh instance.
            if ((row.sName == std::string("addCurve") && std::strcmp(value, "bare") == 0) ||
                (curveRow && std::strcmp(value, "empty") == 0))
                continue;
            // One argument tail serves all rows: 0 can stand for a subset or curve index and
            // 'Plain' for a name that exists. The arguments after the object are thus not made up
            // of unknown names, and the first argument is what decides.
            const std::string call = std::string("shape.") + row.sName + " ( " + value + ", 0, 'Plain', 1, 1, 1, 1 )";
            EXPECT_EQ(Results(call), DefaultOf(row.sName)) << call;
        }
    // Holds only because addCurve is skipped for "bare"; that call would have added the shape
    // attributes this line expects to be absent.
    EXPECT_EQ(pBare->GetType() & Object::kTypeShape, 0u);
    // This object was offered only under the wrong handle kind. No records, full opacity and no
    // curves mean that no setter got through to it.
    EXPECT_EQ(pInstance->GetOverrideCount(), 0u);
    EXPECT_EQ(pInstance->GetOpacity(), 255);
    EXPECT_EQ(pObject->GetShapeAttributes()->GetCurveCount(), 0u);
}

// Script opacities are numbers from 0 to 1, and the instance stores a byte. The test pins the
// rounding and the clamping on the way in, then the value read back.
TEST_F(ShapePackage, OpacityGoesThroughTheUnitColourConversion)
{
    // The product with 255 is cut and not rounded: 0.5 gives 127.5 and stores 127, 0.999 gives
    // 254.745 and stores 254. Values outside 0 to 1 are clamped, 0 / 0 is NaN and stores 0, and a
    // numeric string is converted first, so '0.25' gives 63.75 and stores 63.
    const std::pair<const char*, int> cases[] = {{"0.5", 127}, {"2", 255}, {"-1", 0},   {"1", 255},
                                                 {"0 / 0", 0}, {"0.999", 254}, {"'0.25'", 63}};
    for (const auto& [value, stored] : cases)
    {
        Do(std::string("shape.setMeshOpacity ( o, ") + value + " )");
        EXPECT_EQ(pInstance->GetOpacity(), stored) << value;
    }
    Do("shape.setMeshOpacity ( o, 0.5 )");
    // Compared inside Lua so that number formatting cannot hide the last digits. The stored 127
    // times the float 1 / 255 rounds to exactly this value, one float step above 127 / 255 rounded
    // directly, so reading back by division would fail here.
    EXPECT_EQ(Eval("shape.getMeshOpacity ( o ) == 0.49803924560546875"), "true");
    Do("shape.setMeshOpacity ( o, 7 )");
    // 7 is clamped to 255 on the way in, so the script reads back 1 and not the number it passed.
    EXPECT_EQ(Eval("shape.getMeshOpacity ( o )"), "1");
    EXPECT_EQ(Eval("shape.getMeshSubsetCount ( o )"), "4");
}

// Follows colour overrides from the script into the per-subset records of the instance. The colour
// occupies the upper three bytes and the factor the lowest, each converted like the opacity.
TEST_F(ShapePackage, ColourOverridesGoIntoRecordsAndLeaveTheMaterial)
{
    // Taken before any override so that the shared material can be compared with it afterwards.
    const uint32_t specular = pPlain->GetSpecular().GetRGBA();
    Object* other = NewObject();
    ASSERT_TRUE(other->CreateAttributes(Object::kTypeShape));
    ASSERT_TRUE(other->GetShapeAttributes()->CreateMeshInstance(pMesh));
    GFXMeshInstance* otherInstance = other->GetShapeAttributes()->GetMeshInstance();
    // The second object uses the same mesh and the same material, so an override written to shared
    // data instead of the instance would show up there.
    otherInstance->SetMaterial(3, pPlain);

    Do("shape.overrideMeshSubsetMaterialDiffuse ( o, 3, 1, 0, 0, 0 )");
    // Overriding subset 3 alone creates records for all four subsets, which is why the untouched
    // ones can be read below.
    ASSERT_EQ(pInstance->GetOverrideCount(), 4u);
    EXPECT_TRUE(pInstance->GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides);
    // Factor 0 still stores the colour: red FF on top, 00 in the factor byte.
    EXPECT_EQ(Record(3).oDiffuse.GetRGBA(), 0xFF000000u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Record(i).oDiffuse.GetRGBA(), 0u) << i;
    Do("shape.overrideMeshSubsetMaterialDiffuse ( o, 3, 1, 0, 0, 1 )");
    EXPECT_EQ(Record(3).oDiffuse.GetRGBA(), 0xFF0000FFu);
    Do("shape.overrideMeshSubsetMaterialEmissive ( o, 1, 0.5, 2, -1, 0.25 ) "
       "shape.overrideMeshSubsetMaterialAmbient ( o, 1, 1, 1, 1, 1 ) "
       "shape.overrideMeshSubsetMaterialSpecular ( o, 2, 0, 0, 1, 0.5 )");
    // 0.5, 2, -1 with factor 0.25 become 7F, FF (clamped), 00 (clamped) and 3F, since 0.25 times
    // 255 is 63.75 and is cut to 63.
    EXPECT_EQ(Record(1).oEmissive.GetRGBA(), 0x7FFF003Fu);
    EXPECT_EQ(Record(1).oAmbient.GetRGBA(), 0xFFFFFFFFu);
    // Blue 1 gives FF in the third byte, and the factor 0.5 gives 7F in the last.
    EXPECT_EQ(Record(2).oSpecular.GetRGBA(), 0x0000FF7Fu);
    // The whole mesh: every subset, nothing else of the records.
    Do("shape.overrideMeshMaterialSpecular ( o, 0, 1, 0, 1 ) shape.overrideMeshMaterialEmissive ( o, 0, 0, 0, 0 ) "
       "shape.overrideMeshMaterialAmbient ( o, 0, 0, 1, 1 ) shape.overrideMeshMaterialDiffuse ( o, 1, 1, 0, 1 )");
    // The earlier subset overrides had left different values in the records, so equal values in
    // all four show that the mesh-wide rows replace and do not blend.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Record(i).oSpecular.GetRGBA(), 0x00FF00FFu) << i;
        EXPECT_EQ(Record(i).oEmissive.GetRGBA(), 0u) << i;
        EXPECT_EQ(Record(i).oAmbient.GetRGBA(), 0x0000FFFFu) << i;
        EXPECT_EQ(Record(i).oDiffuse.GetRGBA(), 0xFFFF00FFu) << i;
    }
    // The shared material and the other object's instance never change.
    EXPECT_EQ(pPlain->GetDiffuse().GetRGBA(), 0x7F7F7FFFu);
    // The mesh-wide specular override ran on the slots that hold this material, so an unchanged
    // value shows that it went to the records alone.
    EXPECT_EQ(pPlain->GetSpecular().GetRGBA(), specular);
    EXPECT_EQ(otherInstance->GetOverrideCount(), 0u);

    // Float pairs: opacity and threshold as given, the effect factor clamped.
    Do("shape.overrideMeshSubsetMaterialEffectIntensity ( o, 0, 3, 2 ) shape.overrideMeshSubsetMaterialOpacity ( o, 0, 3, 2 ) "
       "shape.overrideMeshSubsetMaterialOpacityThreshold ( o, 1, -4, -2 ) "
       "shape.overrideMeshSubsetMaterialEffectIntensity ( o, 1, -5, 0 / 0 ) "
       "shape.overrideMeshSubsetMaterialEffectIntensity ( o, 2, 0.5, 0.25 )");
    EXPECT_EQ(Record(0).fEffectIntensity, 3.0f);
    // Factor 2 is clamped to 1 here, while the intensity 3 beside it is kept. The opacity pair
    // below keeps both of its numbers, 3 and 2.
    EXPECT_EQ(Record(0).fEffectIntensityFactor, 1.0f);
    EXPECT_EQ(Record(0).fOpacity, 3.0f);
    EXPECT_EQ(Record(0).fOpacityFactor, 2.0f);
    EXPECT_EQ(Record(1).fOpacityThreshold, -4.0f);
    EXPECT_EQ(Record(1).fOpacityThresholdFactor, -2.0f);
    EXPECT_EQ(Record(1).fEffectIntensity, -5.0f);
    // NaN as a factor becomes 0, so it cannot get into the record.
    EXPECT_EQ(Record(1).fEffectIntensityFactor, 0.0f);
    EXPECT_EQ(Record(2).fEffectIntensityFactor, 0.25f);
}

// The rows pass the index on without a range check of their own, and the instance has to ignore it
// without creating records or growing its slots.
TEST_F(ShapePackage, SubsetIndicesPastTheMeshAreLeftToTheInstance)
{
    // 4000000000 fits an unsigned 32-bit integer but not a signed one, and 4 is the first index
    // past the four subsets, so both the far and the nearest miss are covered.
    Do("shape.overrideMeshSubsetMaterialDiffuse ( o, 4000000000, 1, 0, 0, 1 ) "
       "shape.setMeshSubsetMaterial ( o, 9, 'Plain' ) shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset ( o, 4, 1, 1 )");
    EXPECT_EQ(pInstance->GetOverrideCount(), 0u);
    EXPECT_EQ(pInstance->GetMaterialCount(), 4u);
}

// Covers the three outcomes of setting a material by name: a known name replaces the slot, an
// unknown one leaves it as it was, and nil or the empty name clears it.
TEST_F(ShapePackage, MaterialsBySlotAndByName)
{
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialName ( o, 2 )"), "Plain");
    EXPECT_EQ(Eval("shape.compareMeshSubsetMaterial ( o, 2, 'Plain' )"), "true");
    EXPECT_EQ(Eval("shape.compareMeshSubsetMaterial ( o, 2, 'plain' )"), "false");
    // The doubled backslash reaches Lua as an escape, so the string has a zero byte after "Plain".
    // The comparison has to use the full length; one that stopped at the zero byte would answer
    // true.
    EXPECT_EQ(Eval("shape.compareMeshSubsetMaterial ( o, 2, 'Plain\\0' )"), "false");
    // The first index past the mesh answers nil, the same as an empty slot.
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialName ( o, 4 )"), "nil");
    // An unknown name keeps the slot; a known one replaces it.
    Do("shape.setMeshSubsetMaterial ( o, 1, 'Nowhere' ) shape.setMeshSubsetMaterial ( o, 2, 'Folder/Red' )");
    EXPECT_EQ(pInstance->GetMaterial(1), pPlain);
    EXPECT_EQ(pInstance->GetMaterial(2), pRed);
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialName ( o, 2 )"), "Folder/Red");
    // nil acts as the empty name and clears the slot, unlike the unknown name above, which kept
    // it.
    Do("shape.setMeshSubsetMaterial ( o, 2, nil )");
    EXPECT_EQ(pInstance->GetMaterial(2), nullptr);
    // An empty slot has no name to compare, so even the empty string does not match it.
    EXPECT_EQ(Eval("shape.compareMeshSubsetMaterial ( o, 2, '' )"), "false");

    // The whole mesh at once, the fetch's own reference released; the empty name
    // empties every slot.
    const uint32_t references = pRed->GetRefCount();
    Do("shape.setMeshMaterial ( o, 'Folder/Red' )");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pInstance->GetMaterial(i), pRed) << i;
    // One reference for each of the four slots. If the lookup kept the one it took, the count
    // would be five higher.
    EXPECT_EQ(pRed->GetRefCount(), references + 4);
    Do("shape.setMeshMaterial ( o, 'Nowhere' )");
    // Setting the whole mesh to an unknown name is refused before the slots are touched, so the
    // red material stays.
    EXPECT_EQ(pInstance->GetMaterial(0), pRed);
    Do("shape.setMeshMaterial ( o, '' )");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pInstance->GetMaterial(i), nullptr) << i;
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialName ( o, 0 )"), "nil");
    EXPECT_EQ(Eval("shape.compareMeshSubsetMaterial ( o, 0, '' )"), "false");
    // Emptying the slots gives back all four references, which brings the count to the baseline
    // again.
    EXPECT_EQ(pRed->GetRefCount(), references);
}

// A handler that belongs to a model in a folder can set materials by short name. The lookup puts
// the folder in front, but comparing and reading names work with the full resource name.
TEST_F(ShapePackage, NamesAreLookedUpUnderTheRunningModelsFolder)
{
    // A decoy: a material with the short name exists at the top level too, so a lookup that
    // skipped the folder would succeed with the wrong material and fail the pointer check below.
    Make<GFXMaterial>(Resource::kTypeMaterial, "Red");
    // The model's folder, "Folder", is what turns 'Red' into "Folder/Red" while its handler runs.
    AIModel* model = NewFactoryModel("Folder/Model");
    AddHandler(model, "onRun",
               "local h = ...\n"
               "shape.setMeshSubsetMaterial ( h, 0, 'Red' )\n"
               "_G.short = shape.compareMeshSubsetMaterial ( h, 0, 'Red' )\n"
               "_G.full = shape.compareMeshSubsetMaterial ( h, 0, 'Folder/Red' )\n"
               "_G.name = shape.getMeshSubsetMaterialName ( h, 0 )\n");
    // The AI controller has to exist before an instance of the model can be added to the object.
    ASSERT_TRUE(pObject->CreateAIController());
    AIInstance* instance = pObject->GetAIController()->AddAIInstance(model);
    ASSERT_NE(instance, nullptr);
    // The handler receives the object as its argument and reads it through the vararg, so it does
    // not depend on the global handles of the other tests.
    AIVariable argument;
    argument.SetObjectValue(pObject);
    ASSERT_TRUE(instance->CallHandler("onRun", 1, &argument));
    EXPECT_EQ(pInstance->GetMaterial(0), pRed);
    // The short name is completed for the setter but not for the comparison, which sees
    // "Folder/Red" in the slot. The handler stored its answers in _G so that they can be read from
    // outside here.
    EXPECT_EQ(Eval("short"), "false");
    EXPECT_EQ(Eval("full"), "true");
    EXPECT_EQ(Eval("name"), "Folder/Red");
}

// The hidden "additional" rows take the colour of the material in the slot, add the given one
// channel by channel, stop at FF and write the sum as an override with full factor.
TEST_F(ShapePackage, AddedColoursSaturateOverTheSlotsMaterial)
{
    Do("shape.setMeshSubsetAdditionalDiffuse ( o, 0, 1, 0, 0 )");
    // The material's diffuse is 7F7F7F. Adding red 1 gives 7F + FF, held at FF, while green and
    // blue stay 7F; the last byte FF is the factor.
    EXPECT_EQ(Record(0).oDiffuse.GetRGBA(), 0xFF7F7FFFu);
    Do("shape.setMeshSubsetAdditionalAmbient ( o, 1, 0.1, 0.2, 0.5 ) shape.setMeshSubsetAdditionalEmissive ( o, 2, 0, 0, 0 )");
    // The material's ambient is F0F0F0, so even the smallest addition, 0.1 or hex 19, goes past FF
    // and is held there.
    EXPECT_EQ(Record(1).oAmbient.GetRGBA(), 0xFFFFFFFFu);
    // Adding black still writes a record, and that record shows the material's own emissive
    // colour, 102030.
    EXPECT_EQ(Record(2).oEmissive.GetRGBA(), 0x102030FFu);
    // An empty slot counts as black.
    pInstance->SetMaterial(3, nullptr);
    Do("shape.setMeshAdditionalEmissive ( o, 0.5, 0, 2 ) shape.setMeshAdditionalAmbient ( o, 0, 0, 0 ) "
       "shape.setMeshAdditionalDiffuse ( o, 0, 0.5, 0 )");
    // 10 + 7F = 8F, 20 + 00 = 20, and 30 + FF is held at FF.
    EXPECT_EQ(Record(0).oEmissive.GetRGBA(), 0x8F20FFFFu);
    // The emptied slot has no material colour to add to, so the record holds just the converted
    // argument, 7F 00 FF.
    EXPECT_EQ(Record(3).oEmissive.GetRGBA(), 0x7F00FFFFu);
    EXPECT_EQ(Record(2).oAmbient.GetRGBA(), 0xF0F0F0FFu);
    EXPECT_EQ(Record(3).oAmbient.GetRGBA(), 0x000000FFu);
    // 7F + 7F = FE in green, one short of saturation, which shows a true sum and not an early
    // clamp.
    EXPECT_EQ(Record(1).oDiffuse.GetRGBA(), 0x7FFE7FFFu);
    EXPECT_EQ(Record(3).oDiffuse.GetRGBA(), 0x007F00FFu);
    EXPECT_EQ(pPlain->GetDiffuse().GetRGBA(), 0x7F7F7FFFu);
}

// Builds a mesh with known contents to check how triangles and vertices are counted when one
// subset is indexed and the other is not.
TEST_F(ShapePackage, GeometryCountsAndNames)
{
    GFXMesh* mesh = Make<GFXMesh>(Resource::kTypeMesh, "Counted");
    std::vector<Vector3> cube;
    for (const std::vector<Vector3>& face : Quarrion::Tests::CubeFaces())
        cube.insert(cube.end(), face.begin(), face.end());
    // The last argument asks for an indexed subset, so corners shared between faces are stored
    // once, while the triangles are still counted from the indices.
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, cube, true));
    // Ten vertices are deliberately not a multiple of three: they make three triangles and leave
    // one vertex over.
    std::vector<Vector3> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(Vector3(float(i), 0, 0));
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, ten));
    Object* counted = NewObject();
    ASSERT_TRUE(counted->CreateAttributes(Object::kTypeShape));
    ASSERT_TRUE(counted->GetShapeAttributes()->CreateMeshInstance(mesh));
    SetHandle("counted", AIStack::kHandleKindObject, counted);
    // The ten loose vertices account for 3 triangles, and the cube for the other 12.
    EXPECT_EQ(Eval("shape.getMeshTriangleCount ( counted )"), "15");
    // 10 loose vertices plus the 8 shared corners of the cube.
    EXPECT_EQ(Eval("shape.getMeshVertexCount ( counted )"), "18");
    EXPECT_EQ(Eval("shape.getMeshName ( counted )"), "Counted");
    // Crate: two indexed quads (4 vertices, 6 indices) and two plain ones (6 vertices).
    EXPECT_EQ(Eval("shape.getMeshTriangleCount ( o ) .. ' ' .. shape.getMeshVertexCount ( o )"), "8 20");
    // A mesh without a skeleton answers the empty string and not nil.
    EXPECT_EQ(Eval("shape.getSkeletonName ( o )"), "");
}

// The boolean does not choose between preparing and releasing: with false as with true, each
// subset ends up with a runtime index buffer.
TEST_F(ShapePackage, FrustumCullingPreparesEverySubsetWhateverTheBoolean)
{
    for (const char* enable : {"false", "true"})
    {
        // Clears the buffers before each pass; otherwise those made for "false" would satisfy the
        // checks for "true".
        pInstance->DestroyRuntimeDynamicIBs();
        ASSERT_EQ(pInstance->GetRuntimeDynamicIB(0), nullptr);
        Do(std::string("shape.enableMeshFrustumCulling ( o, ") + enable + " )");
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_NE(pInstance->GetRuntimeDynamicIB(i), nullptr) << enable << " " << i;
        EXPECT_TRUE(pInstance->GetStateFlags() & GFXMeshInstance::kStateFlagHasDynamicIBs) << enable;
    }
    // An instance without mesh, or a shape without instance, is left alone.
    Do("shape.enableMeshFrustumCulling ( empty, true ) shape.enableMeshFrustumCulling ( bare, true )");
}

// The fixture has a texture, a render map and a pixel map that all answer to 'Stone', so the
// pointer stored in the record tells which kind the row looked up.
TEST_F(ShapePackage, MapOverridesByNameAndKind)
{
    // Three arguments: a texture; a fourth names the kind by its low 8 bits.
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone' )");
    EXPECT_EQ(Record(0).pBaseMap, pTexture);
    EXPECT_EQ(Record(0).eBaseMapKind, GFXMaterial::kMapTypeTexture);
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone', shape.kMapTypeRenderMap )");
    EXPECT_EQ(Record(0).pBaseMap, pRenderMap);
    EXPECT_EQ(Record(0).eBaseMapKind, GFXMaterial::kMapTypeRenderMap);
    // 261 is 256 + 5; keeping the low 8 bits leaves 5, the pixel map.
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone', 261 )");
    EXPECT_EQ(Record(0).pBaseMap, pPixelMap);
    EXPECT_EQ(Record(0).eBaseMapKind, GFXMaterial::kMapTypePixelMap);
    // Kinds 0 and 6, an unknown name, and a type past the expected arguments (read as
    // a texture, which that name is not) change nothing.
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone', 0 ) "
       "shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone', 6 ) "
       "shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Nowhere', 1 ) "
       "shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Flip', 2, 'extra' )");
    // Still the pixel map from the last successful call, so none of the four refused calls cleared
    // or replaced it.
    EXPECT_EQ(Record(0).pBaseMap, pPixelMap);
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Flip', 2 ) "
       "shape.overrideMeshSubsetMaterialEffectMap1 ( o, 1, 'Intro', shape.kMapTypeMovie )");
    EXPECT_EQ(Record(0).pBaseMap, pClip);
    EXPECT_EQ(Record(1).pEffectMap, pMovie);
    EXPECT_EQ(Record(1).eEffectMapKind, GFXMaterial::kMapTypeMovie);
    // The effect map override of subset 1 must not spill into that record's base map.
    EXPECT_EQ(Record(1).pBaseMap, nullptr);

    // The whole mesh: three arguments read the kind, two give a texture.
    Do("shape.overrideMeshMaterialEffectMap1 ( o, 'Stone', 3 )");
    // Subset 1 held the movie until now, so the loop also shows that the mesh-wide row replaces an
    // earlier override, kind included.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Record(i).pEffectMap, pRenderMap) << i;
        EXPECT_EQ(Record(i).eEffectMapKind, GFXMaterial::kMapTypeRenderMap) << i;
    }
    Do("shape.overrideMeshMaterialEffectMap0 ( o, 'Stone' )");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Record(i).pBaseMap, pTexture) << i;
    // The empty name clears every subset, whatever the kind.
    Do("shape.overrideMeshMaterialEffectMap1 ( o, '', 9 ) shape.overrideMeshSubsetMaterialEffectMap0 ( o, 2, nil, 0 )");
    // The name is tested before the kind: 9 is no valid kind, yet the clearing goes through and
    // resets the stored kind to 0.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Record(i).pEffectMap, nullptr) << i;
        EXPECT_EQ(Record(i).eEffectMapKind, 0) << i;
    }
    // nil clears a single subset just like the empty name, even with kind 0, which is refused for
    // a real name. Subset 3 below keeps its texture.
    EXPECT_EQ(Record(2).pBaseMap, nullptr);
    EXPECT_EQ(Record(3).pBaseMap, pTexture);
}

// Each row writes its own field of the record: offset and scale as given, the rotation as centre
// u, centre v and an angle turned from degrees into radians.
TEST_F(ShapePackage, UVTransformsReplaceTheirValues)
{
    Do("shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation ( o, 0, 0.5, 0.5, 90 ) "
       "shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset ( o, 1, 0.25, -3 ) "
       "shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset ( o, 1, 0.5, 2 ) "
       "shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale ( o, 1, -2, 4 ) "
       "shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset ( o, 2, 7, 8 ) "
       "shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale ( o, 2, 0, 0.5 ) "
       "shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation ( o, 3, 1, 2, -180 )");
    EXPECT_EQ(Record(0).vBaseMapUVRotation.x, 0.5f);
    EXPECT_EQ(Record(0).vBaseMapUVRotation.y, 0.5f);
    // Exact on purpose: the angle must be the float product with this factor. The looser check
    // after it compares with half of pi independently of that factor.
    EXPECT_EQ(Record(0).vBaseMapUVRotation.z, 90.0f * 0.017453292f);
    EXPECT_NEAR(Record(0).vBaseMapUVRotation.z, 1.5707964f, 1e-6f);
    // The second offset, 0.5 and 2, stands alone. Had it been added to the first, 0.25 and -3, the
    // record would hold 0.75 and -1.
    EXPECT_EQ(Record(1).vBaseMapUVOffset.x, 0.5f);
    EXPECT_EQ(Record(1).vBaseMapUVOffset.y, 2.0f);
    EXPECT_EQ(Record(1).vBaseMapUVScale.x, -2.0f);
    EXPECT_EQ(Record(1).vBaseMapUVScale.y, 4.0f);
    EXPECT_EQ(Record(2).vEffectMapUVOffset.x, 7.0f);
    EXPECT_EQ(Record(2).vEffectMapUVScale.y, 0.5f);
    EXPECT_EQ(Record(3).vEffectMapUVRotation.y, 2.0f);
    // -180 degrees stays negative and is not wrapped to +180.
    EXPECT_NEAR(Record(3).vEffectMapUVRotation.z, -3.1415927f, 1e-6f);
    // Untouched records keep their defaults.
    EXPECT_EQ(Record(3).vBaseMapUVScale.x, 1.0f);
    // The defaults are neutral, scale 1 and offset 0, so writing one field of a record does not
    // distort the others.
    EXPECT_EQ(Record(0).vEffectMapUVOffset.x, 0.0f);
}

// A short Theora clip opened as a movie, held under its mutex so that the movie thread
// leaves it alone while the rows read it.
class ShapePackageMovies : public ShapePackageFixture
{
protected:
    // The order matters: the base fixture first, then the device, then the work path the clip is
    // opened from. Each ASSERT leaves the function early, so the members set later stay null and
    // TearDown can tell how far it got.
    void SetUp() override
    {
        ShapePackageFixture::SetUp();
        // The movie's frames go into a texture of the device.
        ASSERT_TRUE(StartDevice());
        // The movie is opened below by bare file name, so the kernel's work path has to point at
        // the folder that receives the copy.
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        std::filesystem::copy_file(MovieClips::Clip("green", false, 4), oFolder.Join("green.ogg"));
        pClipMovie = oKernel.GetMOVPlayer()->OpenExternalMovie(String("green.ogg"));
        ASSERT_NE(pClipMovie, nullptr);
        // From here on the test holds the movie's mutex, and TearDown expects it to be held still.
        // A test that unlocks it for a while must lock it again before it can return.
        pClipMovie->Lock();
        pClipMovie->Pause();
        pScreen = Make<GFXMaterial>(Resource::kTypeMaterial, "Screen");
        pScreen->SetBaseMapMovie(pClipMovie);
    }
    // GoogleTest runs this even when SetUp failed, hence the null checks. The material lets go of
    // the movie first, then the movie is unlocked and released, and the base fixture goes last.
    void TearDown() override
    {
        if (pScreen)
            pScreen->SetBaseMapMovie(nullptr);
        if (pClipMovie)
        {
            pClipMovie->Unlock();
            pClipMovie->Release();
        }
        ShapePackageFixture::TearDown();
    }

    // Being a member, the folder outlives TearDown, so the clip's file is removed only after the
    // movie has been released.
    Quarrion::Tests::TemporaryFolder oFolder;
    MOVMovie* pClipMovie = nullptr;
    GFXMaterial* pScreen = nullptr;
};

// Follows which movie the base map rows reach as the slot changes: none, the material's own, the
// one of an override, and none again once the slot is empty.
TEST_F(ShapePackageMovies, TheBaseMapMovieOfTheSlotOrOfItsOverride)
{
    // Joins the three readings into one string, so a single comparison covers them all.
    const std::string progress = "shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress ( o, 0 ) .. ' ' .. "
                                 "shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress ( o, 0 ) .. ' ' .. "
                                 "shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor ( o, 0 )";
    // No movie: the material has no base map.
    EXPECT_EQ(Eval(progress), "-1 -1 -1");
    // The material's own base map movie.
    pInstance->SetMaterial(0, pScreen);
    // The clip is a complete local file, so it counts as fully buffered.
    EXPECT_EQ(Number("shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress ( o, 0 )"), 1.0);
    // The movie is read twice, once through the script and once directly. The two can be compared
    // this closely because the held mutex keeps the movie thread from advancing it in between.
    EXPECT_NEAR(Number("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress ( o, 0 )"),
                double(pClipMovie->GetPlaybackProgress()), 1e-9);
    EXPECT_NEAR(Number("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor ( o, 0 )"),
                double(pClipMovie->GetPlaybackCursorInSeconds()), 1e-9);
    Do("shape.playMeshSubsetMaterialEffectMap0Movie ( o, 0 )");
    EXPECT_FALSE(pClipMovie->IsPaused());
    Do("shape.pauseMeshSubsetMaterialEffectMap0Movie ( o, 0 )");
    EXPECT_TRUE(pClipMovie->IsPaused());
    // Pausing must not be carried out as a stop; the two states are checked apart.
    EXPECT_FALSE(pClipMovie->IsStopPending());
    Do("shape.stopMeshSubsetMaterialEffectMap0Movie ( o, 0 )");
    // Only the request is checked, since the movie thread cannot act on it while the test holds
    // the mutex.
    EXPECT_TRUE(pClipMovie->IsStopPending());

    // The colour key: off below 0, else red, green, blue and the tolerance as bytes.
    // Setting it takes the movie's mutex, which the stopped movie's thread leaves alone.
    pClipMovie->Unlock();
    Do("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor ( o, 0, 0, 1, 0, 0.1 )");
    EXPECT_TRUE(pClipMovie->GetFlags() & MOVMovie::kFlagColorKey);
    // Green 1 gives FF, and the tolerance 0.1 gives 25.5, cut to 25 or hex 19, in the lowest byte.
    EXPECT_EQ(pClipMovie->GetTransparentColorKey().GetRGBA(), 0x00FF0019u);
    Do("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor ( o, 0, 0, 1, 0, -1 )");
    // A negative tolerance switches off the key that the call before had switched on.
    EXPECT_FALSE(pClipMovie->GetFlags() & MOVMovie::kFlagColorKey);
    Do("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor ( o, 0, 1, 1, 1, 0 / 0 )");
    // NaN as a tolerance does not switch the key on, although the colour passed with it is valid.
    EXPECT_FALSE(pClipMovie->GetFlags() & MOVMovie::kFlagColorKey);
    // Balances the Unlock above for the readings that follow and for the Unlock in TearDown. There
    // is no fatal assertion between the two, which would return with the mutex free.
    pClipMovie->Lock();

    // A texture override does not hide the material's movie; a movie override does.
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Stone', 1 ) shape.playMeshSubsetMaterialEffectMap0Movie ( o, 0 )");
    // The clip was still paused from before the stop, so only a play that got past the texture
    // override to the material's movie can clear it.
    EXPECT_FALSE(pClipMovie->IsPaused());
    auto* intro = static_cast<MOVMovie*>(pMovie);
    // Paused by hand first, so that the play call below has a visible effect on it.
    intro->Pause();
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 0, 'Intro', 4 ) shape.pauseMeshSubsetMaterialEffectMap0Movie ( o, 0 ) "
       "shape.playMeshSubsetMaterialEffectMap0Movie ( o, 0 )");
    EXPECT_FALSE(intro->IsPaused());
    // The pause went to the override's movie; had it reached the material's clip, nothing would
    // have resumed it and this would fail.
    EXPECT_FALSE(pClipMovie->IsPaused());
    // 0 comes from the override's movie; the material's clip answered 1 to the same row above.
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress ( o, 0 )"), "0");

    // An empty slot has no movie, even with a movie override.
    Do("shape.overrideMeshSubsetMaterialEffectMap0 ( o, 1, 'Intro', 4 )");
    // The override is set while the slot still has a material and the slot is emptied afterwards,
    // so the record is there and it is the missing material that yields -1.
    pInstance->SetMaterial(1, nullptr);
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor ( o, 1 )"), "-1");
    // Index 9 is past the mesh and answers like an empty slot.
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor ( o, 9 )"), "-1");
    // The effect map's movie is out of reach.
    Do("shape.overrideMeshSubsetMaterialEffectMap1 ( o, 2, 'Intro', 4 )");
    // Subset 2 has a movie, but in its effect map. The Map0 rows look at the base map alone and
    // find none there.
    EXPECT_EQ(Eval("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress ( o, 2 )"), "-1");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
