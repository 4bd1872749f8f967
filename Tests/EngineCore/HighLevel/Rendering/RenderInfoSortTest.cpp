// The render-list comparators against a brute-force order of their key tuples, over
// random items that share keys often and carry NaN distances.
#include "EngineCore/HighLevel/Rendering/RenderInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Comparator = int (*)(const void*, const void*);

// A distance as a sortable rank: numbers in their order (reversed for far-to-near),
// every NaN after them and ranked equal.
std::pair<bool, double> DistanceRank(float distance, bool descending)
{
    // NaN compares false against every number, so a bare float in the key would break the strict
    // weak ordering that std::stable_sort needs. The leading true puts NaN after every number,
    // infinity included, and the constant 0.0 makes two NaNs tie.
    if (std::isnan(distance))
        return {true, 0.0};
    // Negation reverses only the numbers: for far-to-near, 2.5 becomes -2.5 and 1 becomes -1, so
    // 2.5 comes first. NaN has already returned above and stays last in both directions.
    return {false, descending ? -double(distance) : double(distance)};
}

using Key = std::tuple<int, uintptr_t, std::pair<bool, double>, uintptr_t, uint32_t>;

// A comparator paired with the key that states its expected order. Tuples compare from left to
// right, so a later field matters only when all earlier ones tie.
struct SortCase
{
    const char* sName;
    Comparator pCompare;
    Key (*pKey)(const RenderInfo&);
};

// The < operator on pointers into different objects has no specified result, while the integer
// values always have a total order.
uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

// The order key is negated so that higher keys come first. A constant in a slot means that the
// row's order ignores that field: two particle items of one object tie whatever their distance and
// subset.
const SortCase kSortCases[] = {
    {"opaque", RenderInfo_SortFunc,
     [](const RenderInfo& i) {
         return Key(-int(i.iOrderKey), 0, DistanceRank(i.fDistance, false), Address(i.pObject), i.iSubsetIndex);
     }},
    {"opaque by material", RenderInfo_SortFunc_FirstByMaterial,
     [](const RenderInfo& i) {
         return Key(-int(i.iOrderKey), Address(i.pMaterial), DistanceRank(i.fDistance, false), Address(i.pObject),
                    i.iSubsetIndex);
     }},
    {"transparent", RenderInfoWithAlpha_SortFunc,
     [](const RenderInfo& i) {
         return Key(-int(i.iOrderKey), 0, DistanceRank(i.fDistance, true), Address(i.pObject), i.iSubsetIndex);
     }},
    {"particles", RenderInfo_SortFunc_Particles,
     [](const RenderInfo& i) { return Key(-int(i.iOrderKey), 0, {false, 0.0}, Address(i.pObject), 0); }},
    {"trails", RenderInfo_SortFunc_Trails,
     [](const RenderInfo& i) { return Key(-int(i.iOrderKey), 0, {false, 0.0}, Address(i.pObject), 0); }},
};

std::vector<RenderInfo> RandomItems(std::mt19937& random, uint32_t count)
{
    // Static, because the returned items keep these addresses after the call. The arrays stand for
    // no real object or material; the keys use only their addresses.
    static char objects[4];
    static char materials[3];
    const float distances[] = {0.0f, 1.0f, 2.5f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
    std::vector<RenderInfo> items(count);
    for (RenderInfo& item : items)
    {
        // Gives just six keys, 0, 1, 127, 128, 254 and 255, so ties are frequent and the later
        // fields get to decide.
        item.iOrderKey = uint16_t(std::uniform_int_distribution<int>(0, 2)(random) * 127 + (random() % 2));
        item.pObject = reinterpret_cast<Object*>(&objects[random() % 4]);
        item.pMaterial = reinterpret_cast<GFXMaterial*>(&materials[random() % 3]);
        item.fDistance = distances[random() % 7];
        item.iSubsetIndex = random() % 3;
    }
    return items;
}

TEST(RenderInfoSort, ComparatorsOrderAsTheirKeyTuplesNaNIncluded)
{
    std::mt19937 random(66);
    for (const SortCase& sortCase : kSortCases)
    {
        SCOPED_TRACE(sortCase.sName);
        for (uint32_t round = 0; round < 40; ++round)
        {
            // The count runs from 1 to 200, so a list is never empty.
            std::vector<RenderInfo> items = RandomItems(random, 1 + random() % 200);
            std::vector<RenderInfo> ours = items;
            // qsort is not stable, so items with equal keys may end in another order than in the
            // reference. The checks below therefore compare keys, not items.
            std::qsort(ours.data(), ours.size(), sizeof(RenderInfo), sortCase.pCompare);
            std::vector<RenderInfo> reference = items;
            std::stable_sort(reference.begin(), reference.end(), [&](const RenderInfo& a, const RenderInfo& b) {
                return sortCase.pKey(a) < sortCase.pKey(b);
            });
            ASSERT_EQ(ours.size(), reference.size());
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ(sortCase.pKey(ours[i]), sortCase.pKey(reference[i])) << "position " << i;
            // std::sort with the comparator as its ordering gives the same sequence of keys.
            std::vector<RenderInfo> sorted = items;
            std::sort(sorted.begin(), sorted.end(),
                      [&](const RenderInfo& a, const RenderInfo& b) { return sortCase.pCompare(&a, &b) < 0; });
            for (size_t i = 0; i < sorted.size(); ++i)
                ASSERT_EQ(sortCase.pKey(sorted[i]), sortCase.pKey(reference[i])) << "position " << i;
        }
    }
}

TEST(RenderInfoSort, ComparatorsAreAntisymmetricAndTransitiveWithNaN)
{
    std::mt19937 random(7);
    for (const SortCase& sortCase : kSortCases)
    {
        SCOPED_TRACE(sortCase.sName);
        std::vector<RenderInfo> items = RandomItems(random, 40);
        for (const RenderInfo& a : items)
            for (const RenderInfo& b : items)
            {
                const int ab = sortCase.pCompare(&a, &b);
                // With a and b the same item this also forces the result to be 0.
                ASSERT_EQ(ab, -sortCase.pCompare(&b, &a));
                for (const RenderInfo& c : items)
                    if (ab <= 0 && sortCase.pCompare(&b, &c) <= 0)
                    {
                        // Treating NaN as equal to every number would fail here: 1 <= NaN and NaN
                        // <= 0 would hold, yet 1 > 0.
                        ASSERT_LE(sortCase.pCompare(&a, &c), 0);
                    }
            }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
