/*
 * Checks how a HUD tree orders its components and finds them by position: z-order sorting, hit
 * tests, parts of lists and sliders, focus, the modal stack and directional search. Most tests
 * build components through the fixture's tree, often write fields such as iZOrder or iFlags
 * directly, then compare the tree's lists or answers with hand-worked tables. Two tests use seeded
 * random input instead, against a stable-sort model and against item rectangles computed in
 * double. A field written directly does not move a component in its list, so tests that need the
 * new order call SortElementsByZOrder afterwards.
 */
#include "HUDTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDTreeSpatialTest = HUDTreeFixture;

// Makes a component at top level and writes its geometry directly. With the origin left as
// created, position is the centre: size (1, 0.5) at (0, 0) covers x from -0.5 to 0.5 and y from
// -0.25 to 0.25. To nest it, the caller passes the result to ContainerAddChild, after which both
// values are read in the container's space. The tag is what the hit tests compare, and may be null
// where the pointer is enough.
HUDElement* MakeHUDBox(HUDTree* tree, const char* tag, Vector2 position, Vector2 size,
                       HUDElement::Type type = HUDElement::kComponentTypeButton)
{
    HUDElement* element = tree->CreateElement(type, tag);
    element->vPosition = position;
    element->vSize = size;
    return element;
}

// Copies the engine array into a standard vector, so that a whole list can be compared in one
// expectation and printed on failure. The copy is a snapshot: later changes in the tree do not
// show in it.
std::vector<HUDElement*> HUDListOf(const Array<HUDElement*>& list)
{
    return std::vector<HUDElement*>(list.begin(), list.end());
}

TEST_F(HUDTreeSpatialTest, SortingIsStableAndReachesEveryContainer)
{
    HUDElement* a = Create(HUDElement::kComponentTypeButton);
    HUDElement* b = Create(HUDElement::kComponentTypeButton);
    HUDElement* c = Create(HUDElement::kComponentTypeButton);
    // Sorting equals over and over must change nothing; an ordering that swapped them on each pass
    // would show in one of the three rounds.
    for (int i = 0; i < 3; ++i)
    {
        pTree->SortElementsByZOrder();
        EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, b, c}));
    }
    // SetZOrder moves the component at once, with no sort call: b leaves the middle for the end.
    // Lowering a to 10 then changes nothing, since it is first already.
    b->SetZOrder(200);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, c, b}));
    a->SetZOrder(10);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, c, b}));
    // A component written out of order keeps its place until the next sort.
    c->iZOrder = 255;
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, c, b}));
    // The z-orders are now a = 10, b = 200 and c = 255, so only this call brings c behind b.
    pTree->SortElementsByZOrder();
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, b, c}));

    // Children are sorted as they arrive, and deeper containers by the whole sort.
    HUDElement* outer = Create(HUDElement::kComponentTypeContainer);
    HUDElement* inner = Create(HUDElement::kComponentTypeContainer);
    HUDElement* x = Create(HUDElement::kComponentTypeLabel);
    HUDElement* y = Create(HUDElement::kComponentTypeLabel);
    HUDElement* z = Create(HUDElement::kComponentTypeLabel);
    // Written before x is added, because the place among the children is chosen on arrival from
    // the value the component has then.
    x->iZOrder = 50;
    outer->ContainerAddChild(x);
    outer->ContainerAddChild(inner);
    EXPECT_EQ(HUDListOf(outer->aChildren), (std::vector<HUDElement*>{x, inner}));
    inner->ContainerAddChild(y);
    inner->ContainerAddChild(z);
    // Both children have arrived already, so these writes move neither. They only make the two
    // equal, so that the later write of 0 to z is what decides the sorted order.
    z->iZOrder = 1;
    y->iZOrder = 1;
    EXPECT_EQ(HUDListOf(inner->aChildren), (std::vector<HUDElement*>{y, z}));
    z->iZOrder = 0;
    // The inner container is itself a child of outer, so z can pass y only if the sort goes down
    // through nested containers and not just the top-level list.
    pTree->SortElementsByZOrder();
    EXPECT_EQ(HUDListOf(inner->aChildren), (std::vector<HUDElement*>{z, y}));

    // Equal z-order and sort index: the identity key decides, never 0.
    a->iZOrder = b->iZOrder = 9;
    a->iSortIndex = b->iSortIndex = 4;
    EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&a, &b), -1);
    EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&b, &a), 1);
    EXPECT_NE(HUDTree::SortElementsByZOrderFunc(&a, &a), 0);
    // The z-orders are still equal at 9, so the sort index decides: 3 for b against 4 for a puts b
    // first, hence 1.
    b->iSortIndex = 3;
    EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&a, &b), 1);
    // Z-order outranks the sort index: a with 9 comes before b with 10, although a has the higher
    // index.
    b->iZOrder = 10;
    EXPECT_EQ(HUDTree::SortElementsByZOrderFunc(&a, &b), -1);
}

// Z-orders written straight into the components, with sort indices left over from
// before that run against the list's order: the whole sort must move every entry, and
// equals must come out in the order the list had them, whatever index they carried.
TEST_F(HUDTreeSpatialTest, AWholeSortKeepsEqualsInListOrderWhateverTheirOldIndex)
{
    // One starting list and its sorted result. Position i in the first two arrays describes the
    // same component, and aExpected names components by their starting position, not by z-order.
    struct Case
    {
        const char* pName;
        std::vector<uint8_t> aZOrders;    // by list position
        std::vector<uint32_t> aOldIndices; // by list position
        std::vector<int> aExpected;       // list positions, in sorted order
    };
    // In the first case the lowest z-order, 50, is at position 4 and comes out first, and 200 at
    // position 0 comes out last. The three at 100 must stay as 1, 2, 3; going by their old indices
    // 9, 3 and 5 would give 2, 3, 1 instead.
    const Case cases[] = {
        {"reversed, equals in the middle", {200, 100, 100, 100, 50}, {0, 9, 3, 5, 1}, {4, 1, 2, 3, 0}},
        {"two runs of equals", {9, 9, 9, 1, 1, 1}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2}},
        {"equals around a lower one", {7, 7, 0, 7}, {3, 2, 1, 0}, {2, 0, 1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        // At top level and as the children of a container, which the whole sort reaches.
        HUDElement* box = Create(HUDElement::kComponentTypeContainer);
        std::vector<HUDElement*> top;
        std::vector<HUDElement*> children;
        // Equal components are created and added in turn, so list position i matches entry i of
        // the case. The assertion after the loop confirms that for the children before any field
        // is overwritten.
        for (size_t i = 0; i < c.aZOrders.size(); ++i)
        {
            top.push_back(Create(HUDElement::kComponentTypeLabel));
            children.push_back(Create(HUDElement::kComponentTypeLabel));
            box->ContainerAddChild(children.back());
        }
        ASSERT_EQ(HUDListOf(box->aChildren), children);
        box->SetZOrder(255);
        // The fields are written directly because SetZOrder would place each component at once and
        // leave the whole sort nothing to do.
        for (size_t i = 0; i < c.aZOrders.size(); ++i)
            for (HUDElement* element : {top[i], children[i]})
            {
                element->iZOrder = c.aZOrders[i];
                element->iSortIndex = c.aOldIndices[i];
            }
        std::vector<HUDElement*> expectedTop;
        std::vector<HUDElement*> expectedChildren;
        for (int position : c.aExpected)
        {
            expectedTop.push_back(top[position]);
            expectedChildren.push_back(children[position]);
        }
        pTree->SortElementsByZOrder();
        // The case's own components, in the order the top level now has them.
        std::vector<HUDElement*> sortedTop;
        // The tree is not reset between cases, so its top level also holds the containers and the
        // components of earlier cases. They are filtered out, and only the relative order of this
        // case's own components is compared.
        for (HUDElement* element : pTree->aTopLevelElements)
            if (std::find(top.begin(), top.end(), element) != top.end())
                sortedTop.push_back(element);
        EXPECT_EQ(sortedTop, expectedTop);
        EXPECT_EQ(HUDListOf(box->aChildren), expectedChildren);
    }
}

TEST_F(HUDTreeSpatialTest, EqualZOrdersKeepTheirOrderAsComponentsComeAndChange)
{
    // Created with the default z-order: in creation order.
    std::vector<HUDElement*> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(Create(HUDElement::kComponentTypeLabel));
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), made);
    HUDElement *a = made[0], *b = made[1], *c = made[2], *d = made[3], *e = made[4], *f = made[5];
    // Lowered, a component goes after the equals it joins; raised, before them.
    a->SetZOrder(100);
    c->SetZOrder(100);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, c, b, d, e, f}));
    f->SetZOrder(100);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, c, f, b, d, e}));
    // Raised from 100, c passes f and stops in front of b, d and e, although b was created before
    // it.
    c->SetZOrder(127);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, f, c, b, d, e}));
    // A later component of the default z-order comes after all of its equals.
    HUDElement* g = Create(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{a, f, c, b, d, e, g}));

    // Children arrive after their equals, whatever order their creation had.
    HUDElement* box = Create(HUDElement::kComponentTypeContainer);
    box->SetZOrder(0);
    // Here a has z-order 100 and goes to the front although it is added last. The other three are
    // equal and keep the order of arrival e, b, g, not their creation order b, e, g.
    for (HUDElement* child : {e, b, g, a})
        box->ContainerAddChild(child);
    EXPECT_EQ(HUDListOf(box->aChildren), (std::vector<HUDElement*>{a, e, b, g}));
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{box, f, c, d}));
    // Placement inside a container follows the same rule as at top level: lowered to 100, b goes
    // behind a, its only equal there, and ahead of e and g.
    b->SetZOrder(100);
    EXPECT_EQ(HUDListOf(box->aChildren), (std::vector<HUDElement*>{a, b, e, g}));
    // Given back, a child goes after its equals at top level.
    box->ContainerRemoveChild(e);
    EXPECT_EQ(HUDListOf(pTree->aTopLevelElements), (std::vector<HUDElement*>{box, f, c, d, e}));
}

// The lists after each of many random operations against a model that appends, then
// sorts every list with the standard library's stable sort, as the tree did before it
// placed components one by one.
TEST_F(HUDTreeSpatialTest, PlacedComponentsMatchAStableSortAfterEveryOperation)
{
    // The seed is fixed, so a failing step, whose number the scoped trace prints, comes up again
    // on the next run.
    std::mt19937 random(20261216);
    std::vector<HUDElement*> elements;
    std::vector<HUDElement*> modelTop;
    std::map<HUDElement*, std::vector<HUDElement*>> modelChildren;
    auto remove = [](std::vector<HUDElement*>& list, HUDElement* element) {
        list.erase(std::find(list.begin(), list.end(), element));
    };
    // Sorts by the z-order the components have at this moment, so the model needs no separate step
    // for SetZOrder. A changed entry starts from its old place in the list, so a stable sort puts
    // it after its new equals when it was lowered and before them when it was raised, which is the
    // rule the tree must follow.
    auto sortModel = [&] {
        auto byZOrder = [](const HUDElement* x, const HUDElement* y) { return x->iZOrder < y->iZOrder; };
        std::stable_sort(modelTop.begin(), modelTop.end(), byZOrder);
        for (auto& [container, children] : modelChildren)
            std::stable_sort(children.begin(), children.end(), byZOrder);
    };
    // The value 127 is listed twice to be drawn twice as often, which makes long runs of equals
    // more frequent; ties are where the placement can go wrong.
    const uint8_t zOrders[] = {0, 100, 127, 127, 200};
    for (int step = 0; step < 600; ++step)
    {
        SCOPED_TRACE(step);
        // Below four components the step is a creation, so the later choices have something to
        // work on and the modulo by the list's size never divides by zero.
        const uint32_t choice = elements.size() < 4 ? 0 : random() % 4;
        if (choice == 0)
        {
            const bool container = random() % 3 == 0;
            HUDElement* element =
                Create(container ? HUDElement::kComponentTypeContainer : HUDElement::kComponentTypeLabel);
            elements.push_back(element);
            modelTop.push_back(element);
            // Indexing the map enters an empty child list, so that a container is compared with
            // the model even before it has any child.
            if (container)
                modelChildren[element];
        }
        else
        {
            HUDElement* element = elements[random() % elements.size()];
            HUDElement* other = elements[random() % elements.size()];
            // The old container and its model list must be taken before the operation, because the
            // call changes pContainer. The reference stays valid while other lists are entered, as
            // a std::map does not move its elements.
            HUDElement* container = element->pContainer;
            std::vector<HUDElement*>& home = container ? modelChildren[container] : modelTop;
            if (choice == 1)
                element->SetZOrder(zOrders[random() % 5]);
            else if (choice == 2 && other->eType == HUDElement::kComponentTypeContainer)
            {
                other->ContainerAddChild(element);
                // The model moves the component only if the tree did. A call that leaves
                // pContainer as it was, such as adding a child to the container it is already in,
                // must leave the order of the lists as it was too.
                if (element->pContainer != container)
                {
                    remove(home, element);
                    modelChildren[other].push_back(element);
                }
            }
            else if (choice == 3 && container)
            {
                container->ContainerRemoveChild(element);
                remove(home, element);
                // Appending before the sort is what puts a component given back behind its equals
                // at top level; the same holds for a child entering a container above.
                modelTop.push_back(element);
            }
        }
        sortModel();
        ASSERT_EQ(HUDListOf(pTree->aTopLevelElements), modelTop);
        for (const auto& [container, children] : modelChildren)
            ASSERT_EQ(HUDListOf(container->aChildren), children);
    }
}

// Each case builds a few components and names the one that must be found at a point
// (null for none), with the sub-element and list item written (3 and 7 when the
// outputs must stay as the caller set them).
TEST_F(HUDTreeSpatialTest, HitTestsFollowTheBoxesAndTheOrder)
{
    struct Case
    {
        const char* pName;
        std::function<void(HUDTree*)> oBuild;
        Vector2 vPoint;
        const char* pExpected;
        uint8_t eSub;
        int32_t iItem;
    };
    // The ellipse touches the sides of its box. For size (1, 1) the radii are 0.5, so (0.45, 0.45)
    // gives 0.81 + 0.81 = 1.62, outside the limit of 1, while (0.5, 0) gives exactly 1 and counts
    // as a hit.
    auto disc = [](HUDTree* t, Vector2 size) {
        MakeHUDBox(t, "disc", {0.0f, 0.0f}, size)->eShapeType = HUDElement::kShapeTypeEllipsoid;
    };
    // The anchor is the lower left corner, so the box covers -0.5 to -0.1 on both axes. Were the
    // anchor the centre, it would cover -0.7 to -0.3, and the two points tried, (-0.15, -0.15) and
    // (-0.55, -0.3), would give the opposite answers.
    auto corner = [](HUDTree* t) {
        MakeHUDBox(t, "corner", {-0.5f, -0.5f}, {0.4f, 0.4f})->eOrigin = HUDElement::kOriginBottomLeft;
    };
    // An aspect-invariant container inside a plain one, filled by a leaf.
    auto nested = [](HUDTree* t) {
        t->fViewportAspectRatioInv = 0.75f;
        HUDElement* outer = MakeHUDBox(t, "outer", {0.0f, 0.0f}, {1.0f, 0.5f}, HUDElement::kComponentTypeContainer);
        HUDElement* inner = MakeHUDBox(t, "inner", {0.0f, 0.0f}, {1.0f, 1.0f}, HUDElement::kComponentTypeContainer);
        outer->ContainerAddChild(inner);
        inner->iFlags |= HUDElement::kFlagAspectInvariant;
        // A container's space runs from -1 to 1 on both axes, so a child of size 2 at the centre
        // fills it. The edges of the leaf are therefore those of the inner container, and a hit on
        // the leaf tests both levels of scaling.
        inner->ContainerAddChild(MakeHUDBox(t, "leaf", {0.0f, 0.0f}, {2.0f, 2.0f}));
    };
    // On the x axis the first covers -0.5 to 0.5 and the second -0.3 to 0.7. Both contain 0.3,
    // where order decides, and only the first contains -0.4.
    auto twoOverlapping = [](HUDTree* t) {
        MakeHUDBox(t, "first", {0.0f, 0.0f}, {1.0f, 1.0f});
        MakeHUDBox(t, "second", {0.2f, 0.0f}, {1.0f, 1.0f});
    };
    const std::vector<Case> cases = {
        {"a point on the right edge", [](HUDTree* t) { MakeHUDBox(t, "box", {0.0f, 0.0f}, {1.0f, 0.5f}); },
         {0.5f, 0.25f}, "box", 0, -1},
        {"just past the edge", [](HUDTree* t) { MakeHUDBox(t, "box", {0.0f, 0.0f}, {1.0f, 0.5f}); },
         {0.5001f, 0.0f}, nullptr, 3, 7},
        {"an ellipse misses its box corner",
         [&](HUDTree* t) { disc(t, {1.0f, 1.0f}); },
         {0.45f, 0.45f}, nullptr, 3, 7},
        {"an ellipse is hit inside and on its rim",
         [&](HUDTree* t) { disc(t, {1.0f, 1.0f}); },
         {0.5f, 0.0f}, "disc", 0, -1},
        {"an ellipse of no height is never hit",
         [&](HUDTree* t) { disc(t, {1.0f, 0.0f}); },
         {0.0f, 0.0f}, nullptr, 3, 7},
        {"a top-level component of no width is hit on its centre line",
         [](HUDTree* t) { MakeHUDBox(t, "line", {0.2f, 0.0f}, {0.0f, 1.0f}); }, {0.2f, 0.1f}, "line", 0, -1},
        {"equal z-orders: the later entry", twoOverlapping, {0.3f, 0.0f}, "second", 0, -1},
        {"only the first there", twoOverlapping, {-0.4f, 0.0f}, "first", 0, -1},
        {"a higher z-order wins even first in the list",
         [&](HUDTree* t) {
             twoOverlapping(t);
             // Written without a sort, so the list still has this component first. The hit test
             // must compare z-orders itself, and not rely on the list being in order.
             t->aTopLevelElements[0]->iZOrder = 200;
         },
         {0.3f, 0.0f}, "first", 0, -1},
        {"one ignored by the mouse reveals the one under it",
         [&](HUDTree* t) {
             twoOverlapping(t);
             t->aTopLevelElements[1]->iFlags |= HUDElement::kFlagIgnoredByMouse;
         },
         {0.3f, 0.0f}, "first", 0, -1},
        {"hidden and transparent ones are skipped",
         [&](HUDTree* t) {
             twoOverlapping(t);
             t->aTopLevelElements[1]->iOpacity = 0;
             t->aTopLevelElements[0]->iFlags &= ~uint32_t{HUDElement::kFlagVisible};
         },
         {0.3f, 0.0f}, nullptr, 3, 7},
        {"the origin moves the box",
         corner,
         {-0.15f, -0.15f}, "corner", 0, -1},
        {"nothing left of the anchor",
         corner,
         {-0.55f, -0.3f}, nullptr, 3, 7},
        {"an aspect-invariant width in height units",
         [](HUDTree* t) {
             // The width is multiplied by the inverse aspect ratio: 1 x 0.5 leaves x from -0.25 to
             // 0.25, so 0.3 misses and 0.24 hits. The height is not scaled, which is why y = 0.4
             // is still inside.
             t->fViewportAspectRatioInv = 0.5f;
             MakeHUDBox(t, "square", {0.0f, 0.0f}, {1.0f, 1.0f})->iFlags |= HUDElement::kFlagAspectInvariant;
         },
         {0.3f, 0.0f}, nullptr, 3, 7},
        {"inside an aspect-invariant width",
         [](HUDTree* t) {
             t->fViewportAspectRatioInv = 0.5f;
             MakeHUDBox(t, "square", {0.0f, 0.0f}, {1.0f, 1.0f})->iFlags |= HUDElement::kFlagAspectInvariant;
         },
         {0.24f, 0.4f}, "square", 0, -1},
        {"a container without a child there",
         [](HUDTree* t) {
             HUDElement* box = MakeHUDBox(t, "box", {0.0f, 0.0f}, {1.0f, 1.0f}, HUDElement::kComponentTypeContainer);
             box->ContainerAddChild(MakeHUDBox(t, "child", {0.5f, 0.5f}, {1.0f, 1.0f}));
         },
         {-0.25f, -0.25f}, "box", 3, 7},
        {"a child in its container's space",
         [](HUDTree* t) {
             HUDElement* box = MakeHUDBox(t, "box", {0.0f, 0.0f}, {1.0f, 1.0f}, HUDElement::kComponentTypeContainer);
             // The child covers 0 to 1 in the box's space, which is 0 to 0.5 on screen. The point
             // 0.2 becomes 0.4 there and hits it. The point -0.25 becomes -0.5 and misses, so the
             // box is the result, and for a container found this way the outputs are left as they
             // were.
             box->ContainerAddChild(MakeHUDBox(t, "child", {0.5f, 0.5f}, {1.0f, 1.0f}));
         },
         {0.2f, 0.2f}, "child", 0, -1},
        {"a child of no height is skipped",
         [](HUDTree* t) {
             HUDElement* box = MakeHUDBox(t, "box", {0.0f, 0.0f}, {1.0f, 1.0f}, HUDElement::kComponentTypeContainer);
             box->ContainerAddChild(MakeHUDBox(t, "child", {0.0f, 0.0f}, {1.0f, 0.0f}));
         },
         {0.0f, 0.0f}, "box", 3, 7},
        {"a container of no width hides its children",
         [](HUDTree* t) {
             HUDElement* box = MakeHUDBox(t, "box", {0.0f, 0.0f}, {0.0f, 1.0f}, HUDElement::kComponentTypeContainer);
             box->ContainerAddChild(MakeHUDBox(t, "child", {0.0f, 0.0f}, {1.0f, 1.0f}));
         },
         {0.0f, 0.0f}, "box", 3, 7},
        {"two levels down, in an aspect-invariant child",
         nested,
         // The outer container's local unit is half a screen unit; the inner one is
         // 1 x 0.5 x 0.75 of those wide (0.1875 on screen) and 1 high (0.25 on screen).
         {0.09f, 0.12f}, "leaf", 0, -1},
        {"just outside the aspect-invariant child",
         nested,
         {0.2f, 0.2f}, "outer", 3, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        // Each case starts from an empty tree. The aspect ratio is set again as well, because some
        // builders change it and the others count on 1.
        pTree->Reset();
        pTree->fViewportAspectRatioInv = 1.0f;
        c.oBuild(pTree);
        HUDTree::SubElement sub = HUDTree::kSubElementListScrollBarTopArrow;
        int32_t item = 7;
        HUDElement* found = pTree->FindUnderCursorElement(c.vPoint, sub, item);
        // EXPECT_STREQ takes two null pointers as equal, so the cases that expect no component
        // pass through the same line as the others.
        EXPECT_STREQ(found ? pTree->GetElementTag(found) : nullptr, c.pExpected);
        EXPECT_EQ(sub, c.eSub);
        EXPECT_EQ(item, c.iItem);
        // The lookup without outputs must agree with the one that reports parts, for misses as
        // well as hits.
        EXPECT_EQ(pTree->FindUnderCoordElement(c.vPoint), found);
    }
}

TEST_F(HUDTreeSpatialTest, PartsOfListsAndSliders)
{
    // A list filling the screen: its unit square maps to x = 2u - 1, y = 2v - 1.
    HUDElement* list = MakeHUDBox(pTree, "list", {0.0f, 0.0f}, {2.0f, 2.0f}, HUDElement::kComponentTypeList);
    for (int i = 0; i < 16; ++i)
        list->ListAddItem(String("item"), nullptr);
    // The position is a fraction of the whole content: 0.25 of 16 items scrolls four of them away,
    // so item 4 is the topmost. Items count downwards while v grows upwards, so v = 0.99 finds
    // item 4 and v = 0.01 finds item 11.
    list->ListSetVScrollPos(0.25f);
    // Thumb from v = 0.275 to 0.725; arrows below 0.05 and above 0.95.
    struct Case
    {
        const char* pName;
        float u;
        float v;
        bool bSelectionDisabled;
        uint8_t eSub;
        int32_t iItem;
    };
    const Case cases[] = {
        {"an item: 4 at the top, 7 half-way down", 0.5f, 0.5f, false, 1, 7},
        {"the first visible item", 0.1f, 0.99f, false, 1, 4},
        {"the last whole item", 0.9f, 0.01f, false, 1, 11},
        {"items of a list whose selection is disabled", 0.5f, 0.5f, true, 0, -1},
        {"top arrow", 0.98f, 0.97f, false, 3, -1},
        {"bottom arrow", 0.98f, 0.03f, false, 4, -1},
        {"thumb", 0.98f, 0.5f, false, 2, -1},
        {"between the thumb and the top arrow", 0.98f, 0.8f, false, 0, -1},
        {"between the thumb and the bottom arrow", 0.98f, 0.1f, false, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        // Set for every case, since the list is shared and one case turns selection off. With
        // selection off, a point over the items still finds the list, but reports no part and no
        // item.
        list->ListEnableSelection(!c.bSelectionDisabled);
        HUDTree::SubElement sub = HUDTree::kSubElementSliderThumb;
        // No case expects 99, so an output left unwritten would fail. Where no item is under the
        // point, -1 must be written.
        int32_t item = 99;
        EXPECT_EQ(pTree->FindUnderCursorElement({2 * c.u - 1, 2 * c.v - 1}, sub, item), list);
        EXPECT_EQ(sub, c.eSub);
        EXPECT_EQ(item, c.iItem);
    }
    EXPECT_EQ(pTree->FindUnderCursorSubElement({0.0f, 0.0f}, nullptr, 1.0f), HUDTree::kSubElementNone);
    EXPECT_EQ(pTree->FindUnderCursorListItem({0.0f, 0.0f}, nullptr, 1.0f), -1);
    // A list without an area has no item under any point; the lookup must answer -1 and not divide
    // by the zero size.
    list->vSize = {0.0f, 0.0f};
    EXPECT_EQ(pTree->FindUnderCursorListItem({0.0f, 0.0f}, list, 1.0f), -1);
    pTree->DestroyElement(list);

    // A slider of width 1 and height 0.1 from (-0.5, -0.05): the thumb of value 25 in
    // 0..100 covers x from 0.225 to 0.325 of it.
    HUDElement* slider = MakeHUDBox(pTree, "slider", {0.0f, 0.0f}, {1.0f, 0.1f}, HUDElement::kComponentTypeSlider);
    // The thumb is 0.1 wide and can travel the remaining 0.9 of the slider. The value 25 of 100 is
    // a quarter of that, 0.225, which is where the thumb starts.
    slider->iSliderRangeMax = 100;
    slider->iSliderValue = 25;
    HUDElement* label = MakeHUDBox(pTree, "label", {0.0f, 0.0f}, {1.0f, 0.1f}, HUDElement::kComponentTypeLabel);
    // The label covers the same box and was created later, so as an equal it would be hit instead
    // of the slider. At z-order 0 it lies underneath, and it serves below as a component that has
    // no parts.
    label->iZOrder = 0;
    pTree->SortElementsByZOrder();
    for (float u : {0.2f, 0.23f, 0.3f, 0.32f, 0.4f})
    {
        SCOPED_TRACE(u);
        HUDTree::SubElement sub = HUDTree::kSubElementListItems;
        int32_t item = 3;
        EXPECT_EQ(pTree->FindUnderCursorElement({u - 0.5f, 0.0f}, sub, item), slider);
        EXPECT_EQ(sub, (u > 0.225f && u < 0.325f) ? HUDTree::kSubElementSliderThumb : HUDTree::kSubElementNone);
        EXPECT_EQ(item, -1);
    }
    EXPECT_EQ(pTree->FindUnderCursorSubElement({0.0f, 0.0f}, label, 1.0f), HUDTree::kSubElementNone);
    uint32_t first = 5;
    uint32_t second = 6;
    // Without a navigation point there, the call returns false and must not touch the two outputs,
    // which keep 5 and 6.
    EXPECT_FALSE(pTree->FindUnderCursorNavPoint({0.0f, 0.0f}, first, second));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 6u);
}

// The item under a point against the item rectangles computed from the list's
// geometry: item i spans, from the top of the item area down, from i x h to
// (i + 1) x h less the distance scrolled (position x content height).
TEST_F(HUDTreeSpatialTest, ListItemUnderAPointMatchesTheItemRectangles)
{
    std::mt19937 random(1207);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(trial);
        pTree->Reset();
        // Aspect ratio, position, size, origin, item height and item count all vary from trial to
        // trial. The count can be 0, and then every point must give -1.
        pTree->fViewportAspectRatioInv = 0.5f + unit(random);
        HUDElement* list = MakeHUDBox(pTree, nullptr, {unit(random) - 0.5f, unit(random) - 0.5f},
                                      {0.2f + unit(random), 0.2f + unit(random)}, HUDElement::kComponentTypeList);
        list->eOrigin = static_cast<uint8_t>(random() % 9);
        if (random() % 2)
            list->iFlags |= HUDElement::kFlagAspectInvariant;
        uint32_t count = random() % 30;
        float height = 0.03f + 0.3f * unit(random);
        list->ListSetItemsHeight(height);
        for (uint32_t i = 0; i < count; ++i)
            list->ListAddItem(String("x"), nullptr);
        // The factor 1.2 also asks for positions past the end of the range. The expected scroll
        // below is therefore computed from the position read back from the list, not from the
        // value passed here.
        list->ListSetVScrollPos(unit(random) * 1.2f * list->ListGetVScrollRange());
        double content = double(count) * height;
        double scrolled = list->ListGetVScrollRange() > 0 ? double(list->ListGetVScrollPos()) * content : 0.0;

        double ratio = pTree->fViewportAspectRatioInv;
        // The scaled width is used for the origin offset too, so an aspect-invariant list keeps
        // its anchor. An offset of 1 puts the centre half a width to the right of the position,
        // and an offset of 0 puts it on the position.
        double width = list->vSize.x * ((list->iFlags & HUDElement::kFlagAspectInvariant) ? ratio : 1.0);
        Vector2 offset = list->GetPostionOffsetDependingOfOrigin();
        double centreX = list->vPosition.x + width * offset.x / 2;
        double centreY = list->vPosition.y + list->vSize.y * offset.y / 2.0;
        for (int sample = 0; sample < 20; ++sample)
        {
            double v = unit(random);
            // The distance from the top of the whole content, counted in items. With ten items of
            // height 0.2 and position 0.1, the content is 2 high and 0.2 is scrolled away; v = 0.5
            // then gives (0.5 + 0.2) / 0.2 = 3.5, which is item 3. A depth of ten or more would
            // lie below the last item and give -1.
            double depth = (1.0 - v + scrolled) / height;
            // Points near a boundary are left out: float against double.
            if (std::fabs(depth - std::round(depth)) < 1e-3)
                continue;
            int32_t expected = depth < count ? static_cast<int32_t>(std::floor(depth)) : -1;
            // Staying below 0.9 of the width keeps the points over the items and away from the
            // scroll bar on the right.
            double u = 0.9 * unit(random);
            Vector2 point{static_cast<float>(centreX + (u - 0.5) * width),
                          static_cast<float>(centreY + (v - 0.5) * list->vSize.y)};
            EXPECT_EQ(pTree->FindUnderCursorListItem(point, list, 1.0f), expected) << v;
            ++checked;
        }
    }
    // There are 4000 samples at most. This makes sure that leaving out those near a boundary has
    // not emptied the test.
    EXPECT_GT(checked, 3000);
}

TEST_F(HUDTreeSpatialTest, FocusAndModalStack)
{
    HUDElement* button = Create(HUDElement::kComponentTypeButton);
    HUDElement* hidden = Create(HUDElement::kComponentTypeButton);
    hidden->iFlags &= ~uint32_t{HUDElement::kFlagVisible};
    HUDElement* label = Create(HUDElement::kComponentTypeLabel);
    HUDElement* inactive = Create(HUDElement::kComponentTypeEdit);
    inactive->iFlags &= ~uint32_t{HUDElement::kFlagActive};
    // A second tree with its own reference, for a component that the tree under test must
    // recognise as not its own. It is released only at the end, because both step tables hold a
    // pointer to that component.
    HUDTree* other = NewTree();
    HUDElement* foreign = other->CreateElement(HUDElement::kComponentTypeButton, nullptr);

    struct FocusStep
    {
        const char* pName;
        HUDElement* pElement;
        bool bResult;
        HUDElement* pFocused;
    };
    // The steps run in this order on one tree, each starting from the focus the last one left. A
    // refused component returns false and leaves the focus alone, while null or another tree's
    // component clears it and returns true.
    const FocusStep focusSteps[] = {
        {"a visible button", button, true, button},
        {"a hidden button keeps the focus", hidden, false, button},
        {"a label is not focusable", label, false, button},
        {"an inactive edit field", inactive, false, button},
        {"null clears", nullptr, true, nullptr},
        {"again the button", button, true, button},
        {"a component of another tree clears", foreign, true, nullptr},
    };
    for (const FocusStep& step : focusSteps)
    {
        SCOPED_TRACE(step.pName);
        EXPECT_EQ(pTree->SetFocusedElement(step.pElement), step.bResult);
        EXPECT_EQ(pTree->pFocusedElement, step.pFocused);
    }
    // None of the focus changes above may have started an action on the tree.
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);

    struct ModalStep
    {
        const char* pName;
        bool bEnter;
        HUDElement* pElement;
        bool bResult;
        std::vector<HUDElement*> aStack;
    };
    // These steps also build on each other. Entering fails for null, for another tree's component
    // and for one already stacked, but unlike focus it accepts a hidden button and a label.
    // Leaving returns true even when there was nothing to remove, and closes the gap without
    // reordering the rest.
    const std::vector<ModalStep> modalSteps = {
        {"enter", true, button, true, {button}},
        {"enter twice", true, button, false, {button}},
        {"enter null", true, nullptr, false, {button}},
        {"enter another tree's", true, foreign, false, {button}},
        {"enter a hidden one", true, hidden, true, {button, hidden}},
        {"enter a third", true, label, true, {button, hidden, label}},
        {"leave one not stacked", false, inactive, true, {button, hidden, label}},
        {"leave from the middle", false, hidden, true, {button, label}},
        {"leave null", false, nullptr, true, {button, label}},
    };
    for (const ModalStep& step : modalSteps)
    {
        SCOPED_TRACE(step.pName);
        EXPECT_EQ(step.bEnter ? pTree->EnterModalLoop(step.pElement) : pTree->LeaveModalLoop(step.pElement),
                  step.bResult);
        EXPECT_EQ(HUDListOf(pTree->aModalElements), step.aStack);
    }
    // Destroying a component must also take it off the modal stack, which would otherwise keep a
    // pointer to freed memory.
    pTree->DestroyElement(label);
    EXPECT_EQ(HUDListOf(pTree->aModalElements), std::vector<HUDElement*>{button});
    other->Release();
}

TEST_F(HUDTreeSpatialTest, NextFocusableComponentByDirection)
{
    HUDElement* low = MakeHUDBox(pTree, "low", {0.8f, -0.9f}, {0.1f, 0.1f});
    // A label, and yet the search is expected to return it, although SetFocusedElement refuses
    // labels.
    HUDElement* mid = MakeHUDBox(pTree, "mid", {0.0f, 0.0f}, {0.1f, 0.1f}, HUDElement::kComponentTypeLabel);
    HUDElement* high = MakeHUDBox(pTree, "high", {-0.5f, 0.6f}, {0.1f, 0.1f});
    HUDElement* bottom = MakeHUDBox(pTree, "bottom", {1.0f, -1.0f}, {0.1f, 0.1f});
    HUDElement* faded = MakeHUDBox(pTree, "faded", {0.7f, -0.8f}, {0.1f, 0.1f});
    // Invisible components must be passed over. From the middle going down, this one is about 1.06
    // away and low about 1.20, so it would win if opacity were ignored; the same goes for the
    // search left from low.
    faded->iOpacity = 0;
    HUDElement* box = MakeHUDBox(pTree, "box", {5.0f, 5.0f}, {0.1f, 0.1f}, HUDElement::kComponentTypeContainer);
    // Only the container takes part in the search, not its child. Going up from the middle, the
    // child at (0.1, 0.1) would be far nearer than high, and it would also beat mid when going
    // left from (1, 1).
    box->ContainerAddChild(MakeHUDBox(pTree, "child", {0.1f, 0.1f}, {0.1f, 0.1f}));
    struct Case
    {
        const char* pName;
        HUDElement* pFrom;
        uint8_t eDirection;
        HUDElement* pExpected;
    };
    // A candidate must lie strictly on the side asked for, and the nearest of those wins. From
    // high at (-0.5, 0.6) going right, mid is about 0.78 away and low about 1.98. Nothing lies
    // above the container at (5, 5), so that search gives null and does not wrap around.
    const Case cases[] = {
        // Nearest to (1, -1) above y = -1: not bottom, which lies on that line.
        {"up from nothing", nullptr, 0, low},
        {"down from nothing: nearest (-1, 1) below y = 1", nullptr, 1, high},
        {"right from nothing", nullptr, 2, high},
        {"left from nothing: nearest (1, 1)", nullptr, 3, mid},
        {"up from the middle", mid, 0, high},
        {"down from the middle", mid, 1, low},
        {"right from the high one", high, 2, mid},
        {"left from the low one", low, 3, mid},
        {"up from the container: none", box, 0, nullptr},
        {"another direction", nullptr, 4, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(pTree->FindNextFocusableElement(c.pFrom, static_cast<HUDTree::Direction>(c.eDirection)),
                  c.pExpected);
    }
    (void)bottom;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
