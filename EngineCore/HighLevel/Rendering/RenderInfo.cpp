/*
 * Comparison functions in the form qsort takes, which put lists of RenderInfo in drawing order.
 * They all start with the order key, higher first, and look at further criteria only on a tie.
 * Those are distance, material or object, depending on the list, and addresses settle ties that
 * have no visual meaning.
 */
#include "EngineCore/HighLevel/Rendering/RenderInfo.h"

#include <cmath>
#include <cstdint>

namespace Quarrion::EngineCore
{
namespace
{

template <typename T>
int RenderInfoCompareAscending(T a, T b)
{
    // Gives -1, 0 or 1 without a subtraction that could wrap: for 3 and 5 it is 0 - 1 = -1.
    return int(b < a) - int(a < b);
}

// Descending order keys: a difference of two 16-bit keys decides in one subtraction.
int RenderInfoCompareOrderKeys(const RenderInfo& a, const RenderInfo& b)
{
    // Keys 7 and 2 give 2 - 7 = -5, so the item with key 7 comes first.
    return int(b.iOrderKey) - int(a.iOrderKey);
}

int RenderInfoCompareAddress(const void* a, const void* b)
{
    // Compared as integers because the language leaves the order of unrelated pointers
    // unspecified.
    return RenderInfoCompareAscending(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

// A NaN orders after every number in both directions, so the order stays total. The
// two comparisons decide every pair of numbers; only what they leave undecided (equal
// values or a NaN) is tested for NaN.
int RenderInfoCompareDistance(float a, float b, bool descending)
{
    if (a < b)
        return descending ? 1 : -1;
    if (b < a)
        return descending ? -1 : 1;
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    // A NaN against 3 gives 1 and goes last; two NaNs tie and leave the decision to the next
    // criterion.
    return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
}

int RenderInfoCompareKeyThenObject(const RenderInfo& a, const RenderInfo& b)
{
    if (int order = RenderInfoCompareOrderKeys(a, b))
        return order;
    return RenderInfoCompareAddress(a.pObject, b.pObject);
}

int RenderInfoCompareObjectThenSubset(const RenderInfo& a, const RenderInfo& b)
{
    if (int order = RenderInfoCompareAddress(a.pObject, b.pObject))
        return order;
    return RenderInfoCompareAscending(a.iSubsetIndex, b.iSubsetIndex);
}

const RenderInfo& RenderInfoOf(const void* item)
{
    return *static_cast<const RenderInfo*>(item);
}

} // namespace

int RenderInfo_SortFunc(const void* first, const void* second)
{
    const RenderInfo& a = RenderInfoOf(first);
    const RenderInfo& b = RenderInfoOf(second);
    if (int order = RenderInfoCompareOrderKeys(a, b))
        return order;
    if (int order = RenderInfoCompareDistance(a.fDistance, b.fDistance, false))
        return order;
    return RenderInfoCompareObjectThenSubset(a, b);
}

int RenderInfo_SortFunc_FirstByMaterial(const void* first, const void* second)
{
    const RenderInfo& a = RenderInfoOf(first);
    const RenderInfo& b = RenderInfoOf(second);
    if (int order = RenderInfoCompareOrderKeys(a, b))
        return order;
    // Material comes before distance so that items sharing one stay together; near to far holds
    // only within a material.
    if (int order = RenderInfoCompareAddress(a.pMaterial, b.pMaterial))
        return order;
    if (int order = RenderInfoCompareDistance(a.fDistance, b.fDistance, false))
        return order;
    return RenderInfoCompareObjectThenSubset(a, b);
}

int RenderInfoWithAlpha_SortFunc(const void* first, const void* second)
{
    const RenderInfo& a = RenderInfoOf(first);
    const RenderInfo& b = RenderInfoOf(second);
    if (int order = RenderInfoCompareOrderKeys(a, b))
        return order;
    // Farthest first, since blending needs what lies behind to be drawn already.
    if (int order = RenderInfoCompareDistance(a.fDistance, b.fDistance, true))
        return order;
    return RenderInfoCompareObjectThenSubset(a, b);
}

int RenderInfo_SortFunc_Particles(const void* first, const void* second)
{
    // Distance and subset are not looked at, so two items with the same key and object compare
    // equal, and qsort promises no order between them.
    return RenderInfoCompareKeyThenObject(RenderInfoOf(first), RenderInfoOf(second));
}

int RenderInfo_SortFunc_Trails(const void* first, const void* second)
{
    return RenderInfoCompareKeyThenObject(RenderInfoOf(first), RenderInfoOf(second));
}

} // namespace Quarrion::EngineCore
