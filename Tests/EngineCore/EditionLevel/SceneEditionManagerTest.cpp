/*
 * Checks an editor scene's edition manager: its defaults, tool and selection state, layers, and
 * the section it writes to and reads from a scene file. Tests drive the manager through its scene,
 * or build a bare one, then read the result back. An object's layer is held twice, as an entry in
 * the manager's list for that layer and as an index in the object's edition data, so many tests
 * compare both sides. The file tests go through byte strings: they save to a stream, or build a
 * section by hand and load it, and compare exact values. Two tests time bulk removal at two sizes
 * to catch growth faster than linear.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/GrowthTiming.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SceneEditionManagerTestAccess.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using M = SceneEditionManager;

// Gives the tests a scene with its manager at hand, plus helpers that save, load and list layers.
// The tests here share pManager, which belongs to the scene and is not to be used once that scene
// is released.
class SceneEdition : public EditorSceneFixture
{
protected:
    void SetUp() override
    {
        EditorSceneFixture::SetUp();
        pManager = pScene ? pScene->GetEditionManager() : nullptr;
        // A missing manager ends the set-up with a fatal failure, so test bodies may use pManager
        // without checking it.
        ASSERT_NE(pManager, nullptr);
    }
    // The contents the manager saves, as bytes.
    std::string SavedSection(const SceneEditionManager& manager) const
    {
        File file;
        // The saved bytes are taken from the file's stream straight after Save, without closing
        // it, so the result is the manager's contents alone, with no section wrapper around them.
        file.OpenForSave("unused", true, 0);
        manager.Save(file);
        const Buffer& image = file.GetStream();
        return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize());
    }
    // Loads contents into the scene's manager inside a file section, as the scene does.
    void LoadSection(const std::string& contents, SceneEditionManager* manager = nullptr)
    {
        // A default argument cannot name a member, so null stands for the fixture's own manager.
        // Tests that need untouched defaults pass a fresh one.
        if (!manager)
            manager = pManager;
        // Save produces bare contents while Load runs between BeginReadSection and EndReadSection,
        // so the contents are wrapped in a section here. This lets the output of SavedSection be
        // passed straight back in.
        std::string path = oFolder.WriteFile("section.bin", ByteWriter().Section(contents).sBytes);
        File file;
        // A fatal failure here leaves this helper only. The calling test goes on, and its own
        // checks then fail on the contents that were not loaded.
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        file.BeginReadSection();
        EXPECT_TRUE(manager->Load(file));
        file.EndReadSection();
    }
    // Reads the manager's side of the layer link, in list order. Comparisons with it therefore
    // check the order of the objects as well as which ones are present.
    std::vector<uint32_t> LayerIDs(uint16_t layer) const
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < pManager->GetLayerObjectCount(layer); ++i)
            ids.push_back(pManager->GetLayerObjectAt(layer, i)->GetID());
        return ids;
    }
    // Reads the object's side of the link directly from its edition data, so it can disagree with
    // LayerIDs when an operation updates only one of the two.
    static uint16_t LayerOf(const Object* object) { return object->GetEditionData()->GetLayer(); }

    SceneEditionManager* pManager = nullptr;
};

// ---------------------------------------------------------------------------------
// State

TEST_F(SceneEdition, NewManagerHoldsItsDefaults)
{
    // Built without a scene, so these are the constructor's values with nothing applied by a scene
    // or by Clear. One layer already exists, and it is the default.
    SceneEditionManager m;
    EXPECT_EQ(m.GetScene(), nullptr);
    EXPECT_EQ(m.GetLayerCount(), 1);
    EXPECT_EQ(m.GetDefaultLayer(), 0);
    EXPECT_EQ(m.GetLayerColor(0).GetRGBA(), 0x575757FFu);
    // Differs from what Clear sets: 0x2607FF there has the bit 0x40000 in addition. The two values
    // are separate expectations and must not be merged.
    EXPECT_EQ(m.GetDisplayFilter(), 0x2207FFu);
    EXPECT_EQ(m.GetGridCellCount(), 20u);
    EXPECT_EQ(m.GetGridCellSize(), 1.0f);
    EXPECT_EQ(m.GetPaintBrushSize(), 1.0f);
    EXPECT_EQ(m.GetPaintBrushNormal().y, 1.0f);
    EXPECT_EQ(m.GetPickedMeshSubset(), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetPickedMeshFace(), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetPickedTerrainChunk(), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetPickedTerrainRoadPoint(), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetToolScale(), 1.0f);
    EXPECT_EQ(m.GetPickedPoint().x, 0.0f);
    EXPECT_EQ(m.GetPrelightingClipDistance(), 10.0f);
    EXPECT_EQ(m.GetPrelightingSkylightColor().GetRGBA(), 0u);
    EXPECT_TRUE(m.GetPrelightingUseBackfaceRayCasting());
    EXPECT_FALSE(m.GetPrelightingUseAmbientOcclusion());
    EXPECT_EQ(m.GetPrelightingAmbientOcclusionQuality(), 50);
    EXPECT_EQ(m.GetPrelightingAmbientOcclusionSurfaceOffset(), 0.01f);
    EXPECT_EQ(m.GetPrelightingAmbientOcclusionAmount(), 0.5f);
    EXPECT_EQ(m.GetPrelightingAmbientOcclusionDistance(), 10.0f);
    EXPECT_FALSE(m.GetPrelightingAmbientOcclusionUseDistanceAttenuation());
    EXPECT_EQ(m.GetPrelightingLightmapResolution(), 5);
    EXPECT_EQ(m.GetPrelightingLightmapCompression(), 1);
    EXPECT_EQ(m.GetPrelightingLightmapSubsampling(), 2);
    EXPECT_TRUE(m.GetPrelightingLightmapUseQuantizer());
    EXPECT_EQ(m.GetPrelightingLightmapQuantizerDecimals(), 3);
    EXPECT_FALSE(m.GetPrelightingLightmapUseBlur());
    EXPECT_EQ(m.GetPrelightingLightmapSurfaceOffset(), 0.01f);
    EXPECT_EQ(m.GetTerrainPrelightingAmbientOcclusionAmount(), 0.0f);
    EXPECT_EQ(m.GetTerrainPrelightingAmbientOcclusionDistance(), 10.0f);
    for (int k = 0; k < M::kConstraintCount; ++k)
        EXPECT_FALSE(m.GetToolConstraint(M::ToolConstraint(k)));
    for (unsigned char axis = 1; axis <= 3; ++axis)
        EXPECT_FALSE(m.IsAxisEnabled(axis));
}

// Splits the state in two: what Clear must reset, and what must outlive it, such as the grid, the
// brush, the prelighting values and the info text.
TEST_F(SceneEdition, ClearResetsItsFieldsAndKeepsTheOthers)
{
    SceneEditionManager& m = *pManager;
    // The setters below move the fields away from the values expected after Clear, so a reset that
    // is left out shows up as a failure.
    m.SetGroupMode(M::kGroupModeSingleObjects);
    m.SetSelectionMode(M::kSelectionModeRectangle);
    m.SetDisplayFilter(0x1);
    m.SetToolDisabled(true);
    m.StartToolUsage();
    m.SetTranslationToolAxisMode(M::kTranslationToolAxisModeObject);
    m.SetTranslationToolSnapMode(7);
    m.SetMeasureMode(M::kMeasureModeDistance);
    m.SetSelectionGrayed(true);
    m.SetGridCellCount(8);
    m.SetPaintBrushSize(3.0f);
    m.SetPrelightingClipDistance(2.0f);
    m.SetMeasureDistanceEnd(Vector3(1.0f, 2.0f, 3.0f));
    m.SetInfoBoxText(String("info"));
    m.SetTerrainChunkSelected(4, true, false);
    m.SetTerrainRoadLayerSelected(1, true);
    m.ResetToolConstraints(true);
    unsigned short extra = 0;
    ASSERT_TRUE(m.AddLayer(extra));
    Object* object = CreateNamed("Box");
    // The object sits on a layer that Clear removes. It must not be lost with that layer, but end
    // on layer 0 in both the list and its own edition data.
    m.SetObjectLayer(object, extra);
    m.ToggleObjectSelection(object);
    ASSERT_EQ(m.GetSelectedObjectCount(), 1u);

    m.Clear();
    EXPECT_EQ(m.GetLayerCount(), 1);
    EXPECT_EQ(LayerOf(object), 0);
    EXPECT_EQ(LayerIDs(0), std::vector<uint32_t>{object->GetID()});
    EXPECT_EQ(m.GetSelectedObjectCount(), 0u);
    EXPECT_FALSE(m.IsObjectSelected(object));
    EXPECT_EQ(m.GetGroupMode(), M::kGroupModeWholeGroups);
    EXPECT_EQ(m.GetSelectionMode(), M::kSelectionModeClick);
    // Not the constructor's 0x2207FF: Clear also turns on the bit 0x40000.
    EXPECT_EQ(m.GetDisplayFilter(), 0x2607FFu);
    EXPECT_FALSE(m.IsToolDisabled());
    EXPECT_FALSE(m.IsToolInUse());
    EXPECT_EQ(m.GetTranslationToolAxisMode(), M::kTranslationToolAxisModeWorld);
    EXPECT_EQ(m.GetTranslationToolSnapMode(), 0u);
    EXPECT_EQ(m.GetMeasureMode(), M::kMeasureModeNone);
    EXPECT_FALSE(m.IsSelectionGrayed());
    EXPECT_EQ(m.GetSelectedTerrainChunkCount(), 0u);
    EXPECT_EQ(m.GetSelectedTerrainRoadLayerCount(), 0u);
    EXPECT_FALSE(m.GetToolConstraint(M::kConstraintScaleZ));
    // Kept.
    EXPECT_EQ(m.GetGridCellCount(), 8u);
    EXPECT_EQ(m.GetPaintBrushSize(), 3.0f);
    EXPECT_EQ(m.GetPrelightingClipDistance(), 2.0f);
    EXPECT_EQ(m.GetMeasureDistanceEnd().z, 3.0f);
    EXPECT_STREQ(m.GetInfoBoxText().GetBuffer(), "info");
}

// Two rays with different origins tell the current one from the previous one: after the second
// call, a must have moved to the previous ray and b must be the current one.
TEST_F(SceneEdition, MouseRayMovesToThePreviousOne)
{
    Ray3 a(Vector3(1.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f));
    Ray3 b(Vector3(0.0f, 5.0f, 0.0f), Vector3(0.0f, 6.0f, 0.0f));
    pManager->SetMouseRay(a);
    pManager->SetMouseRay(b);
    EXPECT_EQ(pManager->GetMouseRay().origin.y, 5.0f);
    EXPECT_EQ(pManager->GetPreviousMouseRay().origin.x, 1.0f);
}

TEST_F(SceneEdition, DisplayFilterTestsAnyOfTheBits)
{
    pManager->SetDisplayFilter(0x4);
    // The mask 0x6 shares only the bit 0x4 with the filter, and one shared bit is enough. Once
    // that bit is removed the filter is 0 and the same mask fails.
    EXPECT_TRUE(pManager->TestDisplayFilter(0x2 | 0x4));
    pManager->RemoveDisplayFilter(0x4);
    EXPECT_FALSE(pManager->TestDisplayFilter(0x2 | 0x4));
    pManager->AddDisplayFilter(0x2);
    EXPECT_TRUE(pManager->TestDisplayFilter(0x2 | 0x4));
    EXPECT_EQ(pManager->GetDisplayFilter(), 0x2u);
}

// One row of the axis table: the selection to build, the tool state to set, and the answers
// expected for axes 1 to 3.
struct ConstraintCase
{
    const char* pCase;
    bool bMainSelected;
    bool bSecondForbidsTranslateX;
    M::ToolMode eMode;
    bool bInUse;
    // Matters in the rows with the tool in use, where the axis being dragged decides the answer.
    // Axis 4 stands for all three axes when scaling but enables none of them when translating.
    uint8_t iSelectedAxis;
    bool aExpected[3]; // IsAxisEnabled(1..3)
};

// The answer of IsAxisEnabled depends on three things: the constraints computed from the
// selection, the tool mode, and, while the tool is in use, the selected axis. The rows vary these
// and run on the same three objects.
TEST_F(SceneEdition, ToolConstraintsFollowTheSelection)
{
    const ConstraintCase cases[] = {
        {"empty selection, translation", false, false, M::kToolModeTranslation, false, 0, {true, true, true}},
        {"selected main object, translation", true, false, M::kToolModeTranslation, false, 0, {false, false, false}},
        {"selected main object, scale", true, false, M::kToolModeScale, false, 0, {true, true, true}},
        {"one forbids translate X", false, true, M::kToolModeTranslation, false, 0, {false, true, true}},
        {"one forbids translate X, rotation", false, true, M::kToolModeRotation, false, 0, {true, true, true}},
        {"scale in use, axis 4", false, false, M::kToolModeScale, true, 4, {true, true, true}},
        {"translation in use, axis 4", false, false, M::kToolModeTranslation, true, 4, {false, false, false}},
        {"translation in use, axis 2", false, false, M::kToolModeTranslation, true, 2, {false, true, false}},
        {"no tool", false, false, M::kToolModeNone, false, 0, {false, false, false}},
    };
    Object* main = CreateNamed("Main");
    Object* first = CreateNamed("First");
    Object* second = CreateNamed("Second");
    // Selecting the main object blocks translation on every axis but leaves scaling free, as the
    // second and third rows show.
    pManager->SetMainObject(main);
    for (const ConstraintCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        // Objects and manager are shared by the rows, so the selection of the row before has to go
        // first.
        pManager->ClearObjectSelection(true);
        // The mask has nine bits, and 0x1FE clears the lowest, which is translation along X. It is
        // written in each row because the value stays on the object and would otherwise leak into
        // the next one.
        second->GetEditionData()->SetToolConstraints(c.bSecondForbidsTranslateX ? 0x1FE : 0x1FF);
        if (c.bMainSelected)
            pManager->ToggleObjectSelection(main);
        // The first object keeps its constraints and only the second refuses, so the row shows
        // that a single refusing object disables the axis for the whole selection.
        if (c.bSecondForbidsTranslateX)
        {
            pManager->ToggleObjectSelection(first);
            pManager->ToggleObjectSelection(second);
        }
        // Has to follow the changes to the selection and the masks, since the axis answers rest on
        // the constraints computed here.
        pManager->ComputeToolConstraints();
        SceneEditionManagerTestAccess::SetTool(*pManager, c.eMode, c.iSelectedAxis);
        // Both branches are needed: a row with an idle tool may follow one that left the tool in
        // use, as the last row does.
        if (c.bInUse)
            pManager->StartToolUsage();
        else
            pManager->StopToolUsage();
        for (unsigned char axis = 1; axis <= 3; ++axis)
            EXPECT_EQ(pManager->IsAxisEnabled(axis), c.aExpected[axis - 1]) << int(axis);
    }
    pManager->SetToolDisabled(true);
    EXPECT_FALSE(pManager->IsAxisEnabled(1));
    EXPECT_FALSE(pManager->IsAxisEnabled(4));
}

// Entering the face filter and leaving it treat the selection differently: entering keeps both
// objects selected, while going back to the filter for all objects empties the selection.
TEST_F(SceneEdition, SelectionFilterOfFacesPreviewsTheFirstShape)
{
    Object* dummy = CreateNamed("Dummy");
    Object* shape = CreateNamed("Shape", Object::kTypeShape);
    // The dummy is selected before the shape, so a preview that simply took the first selected
    // object would pick the wrong one.
    pManager->ToggleObjectSelection(dummy);
    pManager->ToggleObjectSelection(shape);
    pManager->SetSelectionFilter(M::kSelectionFilterMeshFaces);
    EXPECT_EQ(pManager->GetPreviewObject(), shape);
    EXPECT_NE(pManager->GetTemporaryPreviewObject(), nullptr);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 2u);
    // Placed directly through the test access, so that the filter change below has a navigation
    // node to clear as well as objects.
    SceneEditionManagerTestAccess::AddSelectedNavigationNode(*pManager, 0);
    pManager->SetSelectionFilter(M::kSelectionFilterAll);
    EXPECT_EQ(pManager->GetPreviewObject(), nullptr);
    EXPECT_EQ(pManager->GetTemporaryPreviewObject(), nullptr);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
    EXPECT_FALSE(pManager->IsObjectSelected(shape));
    EXPECT_EQ(pManager->GetSelectedNavigationNodeCount(), 0u);
}

// ---------------------------------------------------------------------------------
// Layers

TEST_F(SceneEdition, LayerColoursKeepTheirLightnessWithinBounds)
{
    // Input and expected output as 0xRRGGBBAA. Colours too dark gain 0x10 in each channel and
    // colours too light lose 0x10: 0x1E0000 becomes 0x2E1010, and 0xFFD8D8 becomes 0xEFC8C8.
    // Colours in between keep their channels, and the result is opaque whatever alpha came in.
    const struct
    {
        uint32_t iIn, iOut;
    } cases[] = {
        {0x00000000, 0x101010FF}, {0xFFFFFFFF, 0xEFEFEFFF}, {0x123456FF, 0x123456FF}, {0x12345600, 0x123456FF},
        // L = 14 and 15: (max + min) of 30 and 31; not opaque, L = 15 only gains its alpha.
        {0x1E0000FF, 0x2E1010FF}, {0x1F0000FF, 0x1F0000FF}, {0x1F000000, 0x1F0000FF}, {0x1E000000, 0x2E1010FF},
        // L = 220 and 221: (max + min) of 469 and 471.
        {0xFFD6D6FF, 0xFFD6D6FF}, {0xFFD8D8FF, 0xEFC8C8FF},
    };
    for (const auto& c : cases)
    {
        // The rule is checked on its own and then through SetLayerColor, so a setter that stored
        // the raw colour would fail.
        EXPECT_EQ(M::ApplyLayerColorRule(GFXColor(c.iIn)).GetRGBA(), c.iOut) << std::hex << c.iIn;
        EXPECT_TRUE(pManager->SetLayerColor(0, GFXColor(c.iIn)));
        EXPECT_EQ(pManager->GetLayerColor(0).GetRGBA(), c.iOut);
    }
    // Only layer 0 exists here. Setting the colour of layer 1 is refused, and reading it gives a
    // plain grey instead of failing.
    EXPECT_FALSE(pManager->SetLayerColor(1, GFXColor(0x123456FFu)));
    EXPECT_EQ(pManager->GetLayerColor(1).GetRGBA(), 0x808080FFu);
}

TEST_F(SceneEdition, NewLayersTakeTheirColoursFromTheirIndex)
{
    // Indexed by layer. The first entry belongs to the layer a manager starts with, and the other
    // nine to the layers added below.
    const uint32_t expected[] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF, 0x577A8AFF,
                                 0x57EF8AFF, 0x577AFFFF, 0x577A33FF, 0x579DBDFF, 0x5712BDFF};
    for (unsigned short i = 1; i < 10; ++i)
    {
        // AddLayer reports the new layer's index through its argument. It equals the layer count
        // before the call, so the first added layer is 1.
        unsigned short index = 0;
        ASSERT_TRUE(pManager->AddLayer(index));
        EXPECT_EQ(index, i);
    }
    for (unsigned short i = 0; i < 10; ++i)
        EXPECT_EQ(pManager->GetLayerColor(i).GetRGBA(), expected[i]) << i;
}

TEST_F(SceneEdition, LayerAccessorsRefuseIndicesOutOfRange)
{
    unsigned short index = 0;
    // Two additions to the existing layer make 0 to 2 the valid indices, so 3 is the first one
    // past the end.
    pManager->AddLayer(index);
    pManager->AddLayer(index);
    EXPECT_TRUE(pManager->SetLayerName(2, String("Top")));
    EXPECT_STREQ(pManager->GetLayerName(2).GetBuffer(), "Top");
    EXPECT_STREQ(pManager->GetLayerName(7).GetBuffer(), "");
    EXPECT_FALSE(pManager->SetLayerName(3, String("x")));
    EXPECT_TRUE(pManager->SetLayerHide(1, true));
    EXPECT_TRUE(pManager->GetLayerHide(1));
    EXPECT_FALSE(pManager->GetLayerFreeze(1));
    EXPECT_TRUE(pManager->SetLayerFreeze(1, true));
    // Hide and freeze are independent: clearing one must leave the other set, which a write over
    // both flags at once would break.
    EXPECT_TRUE(pManager->SetLayerHide(1, false));
    EXPECT_TRUE(pManager->GetLayerFreeze(1));
    EXPECT_FALSE(pManager->GetLayerHide(1));
    EXPECT_FALSE(pManager->SetLayerFreeze(3, true));
    EXPECT_FALSE(pManager->GetLayerHide(9));
    EXPECT_EQ(pManager->GetLayerObjectCount(9), 0u);
    EXPECT_EQ(pManager->GetLayerObjectAt(9, 0), nullptr);
    // A null object answers with the default layer, so the result changes once the default is set
    // to 2.
    EXPECT_EQ(pManager->GetObjectLayer(nullptr), 0);
    pManager->SetDefaultLayer(2);
    EXPECT_EQ(pManager->GetObjectLayer(nullptr), 2);
    pManager->SetDefaultLayer(5);
    EXPECT_EQ(pManager->GetDefaultLayer(), 2) << "a layer that does not exist cannot be the default";
}

TEST_F(SceneEdition, ObjectsJoinTheDefaultLayerAndLeaveLayersWithTheScene)
{
    // New objects are appended to the default layer in the order of creation, with no call to
    // SetObjectLayer.
    Object* a = CreateNamed("A");
    Object* b = CreateNamed("B");
    EXPECT_EQ(LayerIDs(0), (std::vector<uint32_t>{a->GetID(), b->GetID()}));
    // Taking an object off its layer is a valid move and succeeds, whereas a null object is
    // refused below.
    EXPECT_TRUE(pManager->SetObjectLayer(a, M::kNoLayer));
    EXPECT_EQ(pManager->GetObjectLayer(a), M::kNoLayer);
    EXPECT_EQ(LayerIDs(0), std::vector<uint32_t>{b->GetID()});
    EXPECT_FALSE(pManager->SetObjectLayer(nullptr, 0));
    pScene->RemoveObject(b, true);
    EXPECT_EQ(pManager->GetLayerObjectCount(0), 0u);
}

// Layers 0, 1, 2 with objects a0 / b1, c1 / d2; each case removes, swaps or clears.
struct LayerCase
{
    const char* pCase;
    uint16_t iDefault;
    int iOperation; // 0 remove, 1 swap, 2 remove all
    // iA is the layer to remove or the first to swap. iB counts for swaps only, and removing all
    // layers uses neither.
    uint16_t iA, iB;
    uint16_t iCount;
    uint16_t iDefaultAfter;
    // The names expected on each layer after the operation, outer index by layer and inner order
    // as listed. There must be iCount lists, because the check loop indexes them by layer.
    std::vector<std::vector<const char*>> aLists;
};

// Runs each operation on the same starting layout, then checks the layer count, the default layer,
// the lists and the index stored in each object.
TEST_F(SceneEdition, RemovingAndSwappingLayersKeepsBothSidesInStep)
{
    // Objects of a removed layer go to the end of the default layer. Removing 0 with default 2
    // shifts 1 to 0 and 2 to 1, so the default becomes 1 and its list reads d, a. Removing the
    // default itself, or an index equal to the count, changes nothing. Removing all keeps the
    // default layer's objects first and adds the others by layer index: with default 1 that is b,
    // c, a, d. A swap exchanges the contents while the default index stays.
    const LayerCase cases[] = {
        {"remove 1 of default 0", 0, 0, 1, 0, 2, 0, {{"a", "b", "c"}, {"d"}}},
        {"remove 0 of default 2", 2, 0, 0, 0, 2, 1, {{"b", "c"}, {"d", "a"}}},
        {"remove the default", 1, 0, 1, 0, 3, 1, {{"a"}, {"b", "c"}, {"d"}}},
        {"remove the count", 0, 0, 3, 0, 3, 0, {{"a"}, {"b", "c"}, {"d"}}},
        {"swap 0 and 1", 0, 1, 0, 1, 3, 0, {{"b", "c"}, {"a"}, {"d"}}},
        {"swap out of range", 0, 1, 0, 3, 3, 0, {{"a"}, {"b", "c"}, {"d"}}},
        {"remove all, default 1", 1, 2, 0, 0, 1, 0, {{"b", "c", "a", "d"}}},
        {"remove all, default 2", 2, 2, 0, 0, 1, 0, {{"d", "a", "b", "c"}}},
        {"remove all, default 0", 0, 2, 0, 0, 1, 0, {{"a", "b", "c", "d"}}},
    };
    for (const LayerCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        // The objects go before Clear, which would otherwise put those of the row before back on
        // layer 0 among the new ones.
        pScene->RemoveAllObjects();
        pManager->Clear();
        unsigned short index = 0;
        pManager->AddLayer(index);
        pManager->AddLayer(index);
        ASSERT_NE(CreateNamed("a"), nullptr);
        Object* b = CreateNamed("b");
        Object* c1 = CreateNamed("c");
        Object* d = CreateNamed("d");
        pManager->SetObjectLayer(b, 1);
        pManager->SetObjectLayer(c1, 1);
        pManager->SetObjectLayer(d, 2);
        // Set only after the objects exist. Done earlier, object a would have been created on the
        // row's default layer instead of layer 0.
        pManager->SetDefaultLayer(c.iDefault);
        if (c.iOperation == 0)
            pManager->RemoveLayer(c.iA);
        else if (c.iOperation == 1)
            pManager->SwapLayers(c.iA, c.iB);
        else
            pManager->RemoveAllLayers();
        // Fatal, because the loop below uses the layer count to index the row's lists.
        ASSERT_EQ(pManager->GetLayerCount(), c.iCount);
        EXPECT_EQ(pManager->GetDefaultLayer(), c.iDefaultAfter);
        for (uint16_t layer = 0; layer < c.iCount; ++layer)
        {
            std::vector<std::string> names;
            for (uint32_t i = 0; i < pManager->GetLayerObjectCount(layer); ++i)
            {
                Object* object = pManager->GetLayerObjectAt(layer, i);
                names.push_back(object->GetEditionName());
                EXPECT_EQ(LayerOf(object), layer) << object->GetEditionName();
            }
            EXPECT_EQ(names, std::vector<std::string>(c.aLists[layer].begin(), c.aLists[layer].end())) << layer;
        }
    }
}

// Compares the time to remove all layers at two sizes eight times apart, then checks that the one
// object is still on layer 0.
TEST_F(SceneEdition, RemovingManyEmptyLayersTakesLinearTime)
{
    // A scene file may list up to 65,535 layers, and every scene load and release clears
    // them: removing one layer at a time would move every later layer each time.
    const uint32_t counts[2] = {2000, 16000};
    auto time = [&](int k) {
        const uint32_t count = counts[k];
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                // Filling happens in the first function and removal in the second, so building the
                // layers stays apart from the step being measured. Each round starts from Clear,
                // as the round before has emptied the layers.
                pManager->Clear();
                unsigned short index = 0;
                // Counts from 1 because Clear leaves one layer: for 2000 layers it adds 1999.
                for (uint32_t i = 1; i < count; ++i)
                    ASSERT_TRUE(pManager->AddLayer(index));
                // A default in the middle, such as index 1000 of 2000, leaves layers to remove
                // both before and after it.
                pManager->SetDefaultLayer(static_cast<unsigned short>(count / 2));
            },
            [&] { pManager->RemoveAllLayers(); });
    };
    Object* a = CreateNamed("a");
    // The factor and the allowance match the final check. The factor 24 lies between the 8 of
    // linear growth and the 64 of quadratic growth, and the 0.05 s absorbs noise in short runs:
    // 0.01 s for the small size allows 0.29 s for the large one.
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.05, time);
    EXPECT_EQ(pManager->GetLayerCount(), 1);
    EXPECT_EQ(pManager->GetDefaultLayer(), 0);
    EXPECT_EQ(LayerIDs(0), std::vector<uint32_t>{a->GetID()});
    EXPECT_EQ(LayerOf(a), 0);
    // Eight times the layers: about eight times as long when linear, 64 when quadratic.
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.05)
        << times.fFirst << " s for 2000 layers, " << times.fSecond << " s for 16000";
}

TEST_F(SceneEdition, ClearingManyEditedObjectsTakesLinearTime)
{
    // Each object leaving the scene one by one would be looked for from the front of
    // the default layer's list.
    const uint32_t counts[2] = {5000, 40000};
    auto time = [&](int k) {
        // The first function creates the objects anew for each run, since the second leaves the
        // scene empty.
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                for (uint32_t i = 0; i < counts[k]; ++i)
                    ASSERT_NE(Create(), nullptr);
            },
            [&] { pScene->RemoveAllObjects(); });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.05, time);
    EXPECT_EQ(pManager->GetLayerObjectCount(0), 0u);
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.05)
        << times.fFirst << " s for 5000 objects, " << times.fSecond << " s for 40000";
}

// Covers objects on two layers, two selected objects and a main object at once, so a bulk removal
// that forgets one of these links is caught.
TEST_F(SceneEdition, ClearingTheSceneTakesEveryObjectOffItsLayerAndOutOfTheSelection)
{
    unsigned short index = 0;
    pManager->AddLayer(index);
    Object* a = CreateNamed("a");
    Object* b = CreateNamed("b");
    Object* c = CreateNamed("c");
    pManager->SetObjectLayer(b, 1);
    pManager->ToggleObjectSelection(a);
    pManager->ToggleObjectSelection(c);
    pManager->SetMainObject(c);
    // An object of no scene, put on a layer by the host, stays there.
    Object* outside = oKernel.GetObjectFactory()->CreateObject(0u, 0u);
    ASSERT_NE(outside, nullptr);
    ASSERT_NE(outside->GetEditionData(), nullptr);
    pManager->SetObjectLayer(outside, 1);
    // The extra references keep the three objects alive after the scene drops them, so their layer
    // and selection can still be read. Each is released at the end of the loop below.
    for (Object* object : {a, b, c})
        object->AddRef();
    ASSERT_EQ(pManager->GetSelectedObjectCount(), 2u);

    EXPECT_TRUE(pScene->RemoveAllObjects());
    EXPECT_EQ(pManager->GetLayerObjectCount(0), 0u);
    // Fatal, so that the entry is only read if the list still holds it. The one left must be the
    // object that never belonged to the scene: the scene may take off only its own objects.
    ASSERT_EQ(pManager->GetLayerObjectCount(1), 1u);
    EXPECT_EQ(pManager->GetLayerObjectAt(1, 0), outside);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
    EXPECT_EQ(pManager->GetMainObject(), nullptr);
    for (Object* object : {a, b, c})
    {
        // The object's side must be reset too. An old index left here would name a layer whose
        // list no longer holds the object.
        EXPECT_EQ(LayerOf(object), M::kNoLayer) << object->GetEditionName();
        EXPECT_FALSE(pManager->IsObjectSelected(object)) << object->GetEditionName();
        object->Release();
    }
    // Taken off the layer before the test gives up its reference, so that the list does not still
    // name the object at that point.
    pManager->SetObjectLayer(outside, M::kNoLayer);
    outside->Release();
}

TEST_F(SceneEdition, ACopiedObjectIsListedOnTheDefaultLayerAndSavedThere)
{
    // The copy's edition data comes from its source, layer index included: entering the
    // scene, it must still be put on the default layer's list.
    Object* source = CreateNamed("source");
    unsigned short index = 0;
    pManager->AddLayer(index);
    // Only layer 1 is frozen, which lets the freeze flag tell the two layers apart after the swap.
    pManager->SetLayerFreeze(1, true);
    Object* copy = pScene->CreateObject(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LayerIDs(0), (std::vector<uint32_t>{source->GetID(), copy->GetID()}));
    EXPECT_EQ(LayerOf(copy), 0);

    // The default layer moves to index 1 with both objects; the frozen one comes to 0.
    pManager->SwapLayers(0, 1);
    EXPECT_EQ(LayerOf(copy), 1);
    // Looks the flag up through the copy's own index. Had the swap missed the copy, its index
    // would still be 0 and would lead to the frozen layer.
    EXPECT_FALSE(pManager->GetLayerFreeze(LayerOf(copy)));
    const std::string saved = SavedSection(*pManager);
    // Clear merges everything into a single layer, so the checks after the load can only pass on
    // what the section restored.
    pManager->Clear();
    EXPECT_EQ(pManager->GetLayerCount(), 1);
    LoadSection(saved);
    ASSERT_EQ(pManager->GetLayerCount(), 2);
    EXPECT_TRUE(pManager->GetLayerFreeze(0));
    EXPECT_TRUE(LayerIDs(0).empty());
    EXPECT_EQ(LayerIDs(1), (std::vector<uint32_t>{source->GetID(), copy->GetID()}));
    EXPECT_EQ(LayerOf(copy), 1);
    EXPECT_EQ(LayerOf(source), 1);
}

// ---------------------------------------------------------------------------------
// Scene file section

TEST_F(SceneEdition, VersionEightSectionMatchesItsLayout)
{
    SceneEditionManager& m = *pManager;
    Object* a = CreateNamed("A");
    Object* b = CreateNamed("B");
    Object* c = CreateNamed("C");
    unsigned short index = 0;
    m.AddLayer(index);
    m.AddLayer(index);
    m.SetLayerName(0, String("Ground"));
    m.SetLayerName(2, String("Props"));
    m.SetLayerFreeze(1, true);
    m.SetLayerHide(2, true);
    m.SetLayerColor(2, GFXColor(0x336699FFu));
    // Layer 2 gets a and then c, while b stays on layer 0, so the saved IDs show the order within
    // a layer and an empty layer between two filled ones.
    m.SetObjectLayer(a, 2);
    m.SetObjectLayer(c, 2);
    m.SetDefaultLayer(1);
    m.SetSelectionFilter(M::kSelectionFilterLights);
    m.SetDisplayFilter(0x1234);
    m.SetGridCellCount(12);
    m.SetGridCellSize(0.5f);
    m.SetPrelightingClipDistance(2.5f);
    m.SetPrelightingSkylightColor(GFXColor(0x11223344u));
    m.SetPrelightingUseAmbientOcclusion(true);
    m.SetPrelightingAmbientOcclusionQuality(70);
    m.SetPrelightingAmbientOcclusionSurfaceOffset(0.25f);
    m.SetPrelightingAmbientOcclusionDistance(3.0f);
    m.SetPrelightingAmbientOcclusionUseDistanceAttenuation(true);
    m.SetPrelightingLightmapResolution(6);
    m.SetPrelightingLightmapCompression(2);
    m.SetPrelightingLightmapSubsampling(3);
    m.SetPrelightingLightmapUseQuantizer(false);
    m.SetPrelightingLightmapQuantizerDecimals(4);
    m.SetPrelightingLightmapUseBlur(true);
    m.SetPrelightingLightmapSurfaceOffset(0.125f);
    m.SetPrelightingAmbientOcclusionAmount(0.75f);
    m.SetTerrainPrelightingAmbientOcclusionAmount(0.5f);
    m.SetTerrainPrelightingAmbientOcclusionDistance(20.0f);
    m.SetPrelightingUseBackfaceRayCasting(false);

    ByteWriter expected;
    // The version byte comes first, then the selection filter, the display filter, and the count
    // and size of the grid cells.
    expected.U8(8).U32(3).U32(0x1234).U32(12).F32(0.5f);
    expected.F32(2.5f).U32(0x11223344).U8(1).U16(70).F32(0.25f).F32(3.0f).U8(1);
    expected.U8(6).U8(2).U8(3).U8(0).U8(4).U8(1);
    expected.F32(0.125f).F32(0.75f).F32(0.5f).F32(20.0f);
    // The default layer is written before the number of layers.
    expected.U16(1).U16(3);
    // Each layer is its name, colour, flags, object count and object IDs. In the flags, 1 is hide
    // and 2 is freeze, so the frozen layer 1 has 2 and the hidden layer 2 has 1.
    expected.Text("Ground").U32(0x575757FF).U32(0).U32(1).U32(b->GetID());
    expected.Text("").U32(0x57CC57FF).U32(2).U32(0);
    expected.Text("Props").U32(0x336699FF).U32(1).U32(2).U32(a->GetID()).U32(c->GetID());
    // The backface setting closes the section, after the layers, because version 8 is the first to
    // read it.
    expected.U8(0);
    EXPECT_EQ(SavedSection(m), expected.sBytes);

    m.SetSelectionFilter(M::kSelectionFilterMeshFaces);
    // The selection filter takes bytes 1 to 4, after the version byte. Zero there means the face
    // filter is not written as such.
    EXPECT_EQ(SavedSection(m).substr(1, 4), std::string(4, '\0')) << "faces are saved as all objects";
}

// What each older version restores over a manager whose fields all differ from the
// section's values: the section below is version 8 with its version byte replaced.
struct VersionCase
{
    uint8_t iVersion;
    // Each flag says whether that group of fields is expected to come from the section. Where it
    // is false, the manager must keep what it had.
    bool bGrid, bPrelighting, bLightmapOffset, bAmount, bTerrain, bLayers, bBackface;
};

TEST_F(SceneEdition, OlderSectionsReadTheFieldsOfTheirVersion)
{
    // Stores values that differ from one another within the neighbouring fields, so reading two of
    // them in the wrong order gives a visible mismatch.
    auto section = [](uint8_t version) {
        ByteWriter w;
        w.U8(version).U32(2).U32(0x10);
        w.U32(9).F32(4.0f);
        w.F32(7.0f).U32(0xAABBCCDD).U8(1).U16(9).F32(0.5f).F32(6.0f).U8(1).U8(9).U8(8).U8(7).U8(0).U8(6).U8(1);
        w.F32(0.75f);
        w.F32(0.25f);
        // Versions 5 and 6 read layers but no terrain values, so their layers must follow
        // directly. With the two floats left in, those eight bytes would be taken for the start of
        // the layer data. Versions below 5 stop before this point, so the floats are simply left
        // unread.
        if (version >= 7 || version < 5)
            w.F32(0.125f).F32(30.0f);
        w.U16(0).U16(1).Text("Only").U32(0x808080FF).U32(2).U32(0);
        w.U8(0);
        return w.sBytes;
    };
    // The groups arrive version by version: 0 has only the two filters, 1 adds the grid, 2
    // prelighting, 3 the lightmap offset, 4 the occlusion amount, 5 the layers, 7 the terrain
    // values and 8 the backface setting. Version 9 reads like 8.
    const VersionCase cases[] = {
        {0, false, false, false, false, false, false, false}, {1, true, false, false, false, false, false, false},
        {2, true, true, false, false, false, false, false},   {3, true, true, true, false, false, false, false},
        {4, true, true, true, true, false, false, false},     {5, true, true, true, true, false, true, false},
        {6, true, true, true, true, false, true, false},      {7, true, true, true, true, true, true, false},
        {8, true, true, true, true, true, true, true},        {9, true, true, true, true, true, true, true},
    };
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(int(c.iVersion));
        // A new manager for each version, because values loaded by an earlier row would hide a
        // field that this version fails to read or should not read.
        SceneEditionManager fresh;
        SceneEditionManager* m = &fresh;
        const float kDefaultOffset = m->GetPrelightingAmbientOcclusionSurfaceOffset();
        const float kDefaultDistance = m->GetPrelightingAmbientOcclusionDistance();
        // If a default equalled the stored value, the check further down could not tell a read
        // field from an untouched one.
        ASSERT_NE(kDefaultOffset, 0.5f);
        ASSERT_NE(kDefaultDistance, 6.0f);
        m->SetLayerName(0, String("Before"));
        LoadSection(section(c.iVersion), m);
        EXPECT_EQ(m->GetSelectionFilter(), M::kSelectionFilterGroups);
        // Loading turns on the bit 0x200000 in every version: the stored 0x10 becomes 0x200010.
        EXPECT_EQ(m->GetDisplayFilter(), 0x200010u);
        EXPECT_EQ(m->GetGridCellCount(), c.bGrid ? 9u : 20u);
        EXPECT_EQ(m->GetPrelightingClipDistance(), c.bPrelighting ? 7.0f : 10.0f);
        // The surface offset comes before the distance.
        EXPECT_EQ(m->GetPrelightingAmbientOcclusionSurfaceOffset(), c.bPrelighting ? 0.5f : kDefaultOffset);
        EXPECT_EQ(m->GetPrelightingAmbientOcclusionDistance(), c.bPrelighting ? 6.0f : kDefaultDistance);
        EXPECT_EQ(m->GetPrelightingLightmapSubsampling(), c.bPrelighting ? 7 : 2);
        EXPECT_EQ(m->GetPrelightingLightmapUseBlur(), c.bPrelighting);
        EXPECT_EQ(m->GetPrelightingLightmapSurfaceOffset(), c.bLightmapOffset ? 0.75f : 0.01f);
        EXPECT_EQ(m->GetPrelightingAmbientOcclusionAmount(), c.bAmount ? 0.25f : 0.5f);
        EXPECT_EQ(m->GetTerrainPrelightingAmbientOcclusionDistance(), c.bTerrain ? 30.0f : 10.0f);
        EXPECT_STREQ(m->GetLayerName(0).GetBuffer(), c.bLayers ? "Only" : "Before");
        EXPECT_EQ(m->GetLayerFreeze(0), c.bLayers);
        // The section stores 0 and the default is true, so the setting turns false exactly when
        // the version reads it.
        EXPECT_EQ(m->GetPrelightingUseBackfaceRayCasting(), !c.bBackface);
    }
}

// Loading repairs what a section may hold: colours outside the allowed lightness, and IDs of
// objects the scene does not have.
TEST_F(SceneEdition, LoadedLayersNormaliseColoursAndSkipUnknownObjects)
{
    Object* a = CreateNamed("A");
    ByteWriter w;
    w.U8(8).U32(0).U32(0).U32(20).F32(1.0f);
    w.F32(10.0f).U32(0).U8(0).U16(50).F32(0.01f).F32(10.0f).U8(0).U8(5).U8(1).U8(2).U8(1).U8(3).U8(0);
    w.F32(0.01f).F32(0.5f).F32(0.0f).F32(10.0f);
    w.U16(0).U16(2);
    // Stored colours pass the same rule as SetLayerColor: black becomes 0x101010FF, and the
    // half-transparent white of the next layer becomes 0xEFEFEFFF.
    w.Text("Zero").U32(0x00000000).U32(0).U32(0);
    // The unknown ID comes before the known one, so a reader that stopped at the first miss would
    // lose the object behind it.
    w.Text("One").U32(0xFFFFFF80).U32(1).U32(2).U32(999).U32(a->GetID());
    w.U8(1);
    LoadSection(w.sBytes);
    ASSERT_EQ(pManager->GetLayerCount(), 2);
    EXPECT_EQ(pManager->GetLayerColor(0).GetRGBA(), 0x101010FFu);
    EXPECT_EQ(pManager->GetLayerColor(1).GetRGBA(), 0xEFEFEFFFu);
    EXPECT_EQ(LayerIDs(1), std::vector<uint32_t>{a->GetID()});
    EXPECT_EQ(LayerOf(a), 1);
    // The unknown ID is gone at the next save.
    std::string saved = SavedSection(*pManager);
    // 999 is 0x3E7, stored low byte first as E7 03 00 00. The length is given because the text
    // holds zero bytes.
    EXPECT_EQ(saved.find(std::string("\xE7\x03\0\0", 4)), std::string::npos);
}

TEST_F(SceneEdition, AGridCellCountOfAnySizeIsKeptAsStored)
{
    // Only the drawing bounds the grid: the stored count reads and saves as it is.
    ByteWriter w;
    // The fourth value is the grid cell count, here the largest 32-bit number. The remaining
    // fields are ordinary, so nothing else can affect the result.
    w.U8(8).U32(0).U32(0).U32(0xFFFFFFFF).F32(1.0f);
    w.F32(10.0f).U32(0).U8(0).U16(50).F32(0.01f).F32(10.0f).U8(0).U8(5).U8(1).U8(2).U8(1).U8(3).U8(0);
    w.F32(0.01f).F32(0.5f).F32(0.0f).F32(10.0f);
    w.U16(0).U16(1).Text("Only").U32(0x808080FF).U32(0).U32(0);
    w.U8(1);
    LoadSection(w.sBytes);
    EXPECT_EQ(pManager->GetGridCellCount(), 0xFFFFFFFFu);
    // The count starts at byte 9, after one version byte and two 32-bit filters.
    EXPECT_EQ(SavedSection(*pManager).substr(9, 4), std::string("\xFF\xFF\xFF\xFF", 4));
}

// A damaged tail for a sound section head, with the layer count and default layer that the manager
// should be left with.
struct DamagedCase
{
    const char* pCase;
    std::string sLayers; // from the default layer on
    uint16_t iLayerCount;
    uint16_t iDefaultLayer;
};

// Counts in the file may claim more than the section holds. The read must then stop at its end,
// keep the layers it got, and log one warning.
TEST_F(SceneEdition, DamagedLayerCountsStopTheReadInsideTheSection)
{
    Object* a = CreateNamed("A");
    ByteWriter head;
    // Version 7 has no byte after the layers, so the layer records run to the very end of the
    // section.
    head.U8(7).U32(0).U32(0).U32(20).F32(1.0f);
    head.F32(10.0f).U32(0).U8(0).U16(50).F32(0.01f).F32(10.0f).U8(0).U8(5).U8(1).U8(2).U8(1).U8(3).U8(0);
    head.F32(0.01f).F32(0.5f).F32(0.0f).F32(10.0f);
    const std::string record = ByteWriter().Text("L").U32(0x808080FF).U32(0).U32(1).U32(a->GetID()).sBytes;
    // A default of 5 among 3 layers falls back to 0. A count of 0xFFFF over two records yields 2
    // layers. An object count of 0xFFFFFFFF followed by one ID still keeps its layer, so that row
    // has 2 as well.
    const DamagedCase cases[] = {
        {"default layer past the layers", ByteWriter().U16(5).U16(3).sBytes + record + record + record, 3, 0},
        {"layer count past the records", ByteWriter().U16(0).U16(0xFFFF).sBytes + record + record, 2, 0},
        {"object count past the section", ByteWriter().U16(0).U16(2).sBytes + record +
                                              ByteWriter().Text("M").U32(0x808080FF).U32(0).U32(0xFFFFFFFF).U32(1).sBytes,
         2, 0},
    };
    for (const DamagedCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        pManager->Clear();
        // Starts after Clear and just before the load, so only warnings from reading this section
        // are counted.
        Quarrion::Tests::LogCapture log;
        LoadSection(head.sBytes + c.sLayers);
        EXPECT_EQ(pManager->GetLayerCount(), c.iLayerCount);
        EXPECT_EQ(pManager->GetDefaultLayer(), c.iDefaultLayer);
        // One warning for the whole section, not one for each of the missing layers or objects.
        EXPECT_EQ(log.Warnings().size(), 1u);
        // Whatever was read stays usable: removing every layer leaves one.
        pManager->RemoveAllLayers();
        EXPECT_EQ(pManager->GetLayerCount(), 1);
        EXPECT_EQ(LayerOf(a), 0);
    }
}

// Takes the layers and the selection through a real save and reload in the editor, then opens the
// same file in player mode, where a scene has no edition manager.
TEST_F(SceneEdition, LayersAndSelectionTravelThroughTheSceneFile)
{
    std::filesystem::create_directories(oFolder.Join("Scenes"));
    Object* a = CreateNamed("A");
    Object* b = CreateNamed("B");
    Object* c = CreateNamed("C");
    unsigned short index = 0;
    pManager->AddLayer(index);
    pManager->AddLayer(index);
    pManager->SetLayerName(1, String("Walls"));
    pManager->SetLayerHide(2, true);
    pManager->SetLayerColor(2, GFXColor(0x204060FFu));
    pManager->SetObjectLayer(c, 1);
    pManager->SetObjectLayer(a, 2);
    // Selected as c then a, against the order of creation. After the reload a comes first and c
    // last, which shows that the order of selection is not stored.
    pManager->ToggleObjectSelection(c);
    pManager->ToggleObjectSelection(a);
    ASSERT_TRUE(pScene->Save());
    // The checks after the reload and the restart compare IDs, so they do not depend on the object
    // pointers from before.
    const uint32_t ids[3] = {a->GetID(), b->GetID(), c->GetID()};

    ASSERT_TRUE(pScene->Reload());
    ASSERT_EQ(pManager->GetLayerCount(), 3);
    EXPECT_STREQ(pManager->GetLayerName(1).GetBuffer(), "Walls");
    EXPECT_TRUE(pManager->GetLayerHide(2));
    EXPECT_EQ(pManager->GetLayerColor(2).GetRGBA(), 0x204060FFu);
    EXPECT_EQ(LayerIDs(0), std::vector<uint32_t>{ids[1]});
    EXPECT_EQ(LayerIDs(1), std::vector<uint32_t>{ids[2]});
    EXPECT_EQ(LayerIDs(2), std::vector<uint32_t>{ids[0]});
    // The selection comes back in table order.
    ASSERT_EQ(pManager->GetSelectedObjectCount(), 2u);
    EXPECT_EQ(pManager->GetFirstSelectedObject(Object::kTypeAny, false)->GetID(), ids[0]);
    EXPECT_EQ(pManager->GetLastSelectedObject(Object::kTypeAny, false)->GetID(), ids[2]);

    // The scene has to go before the kernel restarts in the other mode. From here on pManager must
    // not be used, as it belonged to that scene.
    pScene->Release();
    pScene = nullptr;
    oKernel.Shutdown();
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    // Set again for the restarted kernel, so that the level is looked for in the folder it was
    // saved to.
    oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    pScene = oKernel.GetSceneFactory()->CreatePersistantScene(String("Level"));
    ASSERT_NE(pScene, nullptr);
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetEditionManager(), nullptr);
    // The edition data in the file must not disturb a player that has no use for it: the three
    // objects load with the same IDs and in the same order.
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{ids[0], ids[1], ids[2]}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
