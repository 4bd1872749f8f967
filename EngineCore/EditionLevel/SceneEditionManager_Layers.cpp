/*
 * Keeps the ordered list of editing layers and decides which layer each object belongs to.
 * Membership is held twice: the layer lists its objects, and the object's edition data records the
 * layer's index. Since that index is simply a position in the list, whatever removes or moves a
 * layer must renumber the objects behind it. Objects without edition data cannot be assigned to a
 * layer and are passed over. The default layer cannot be removed, and it takes in the objects of
 * layers that are.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"

#include <cstring>
#include <unordered_map>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kSceneEditionMaxLayerCount = 0xFFFF;
constexpr uint32_t kSceneEditionBaseLayerColors[4] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF};
constexpr GFXColor kSceneEditionOutOfRangeLayerColor{0x808080FFu};
constexpr uint32_t kLayerMinLightness = 15;
constexpr uint32_t kLayerMaxLightness = 220;
constexpr uint32_t kLayerLightnessShift = 16;

// A null object and an object without edition data both give null, so callers need a single test.
ObjectEditionData* LayeredEditionDataOf(const Object* object)
{
    return object ? object->GetEditionData() : nullptr;
}

const String& EmptyLayerName()
{
    // Static because GetLayerName returns a reference, which must outlive the call.
    static const String kEmpty;
    return kEmpty;
}
} // namespace

// Keeps layer colours opaque and away from near black and near white. Black, 0x000000FF, has
// lightness 0 and becomes 0x101010FF, with lightness 15.
GFXColor SceneEditionManager::ApplyLayerColorRule(GFXColor color)
{
    uint32_t rgba = color.GetRGBA();
    uint32_t r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF, a = rgba & 0xFF;
    uint32_t high = r > g ? (r > b ? r : b) : (g > b ? g : b);
    uint32_t low = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Lightness on a scale of 0 to 240, from the highest and lowest channels: black gives 0, white
    // 239.
    uint32_t lightness = ((high + low) * 240 + 256) >> 9;
    if (a == 0xFF && lightness >= kLayerMinLightness && lightness <= kLayerMaxLightness)
        return color;
    // The shifts cannot wrap a channel. Below 15 the highest and lowest channels add up to 30 at
    // most, so adding 16 stays far under 255; above 220 the lowest channel is at least 216, so
    // subtracting 16 stays positive.
    if (lightness < kLayerMinLightness)
    {
        r += kLayerLightnessShift;
        g += kLayerLightnessShift;
        b += kLayerLightnessShift;
    }
    else if (lightness > kLayerMaxLightness)
    {
        r -= kLayerLightnessShift;
        g -= kLayerLightnessShift;
        b -= kLayerLightnessShift;
    }
    return GFXColor(r << 24 | g << 16 | b << 8 | 0xFF);
}

// Appends a layer with a generated colour; index is written only on success.
bool SceneEditionManager::AddLayer(unsigned short& index)
{
    // Index 0xFFFF means no layer: the list stops one short of it.
    uint32_t i = aLayers.GetCount();
    if (i >= kSceneEditionMaxLayerCount)
        return false;
    // Four base colours repeat, with green and blue moved further on each round and wrapping at
    // 256. Index 5 takes base 1 and step 1: green 0xCC + 35 = 0xEF, blue 0x57 + 51 = 0x8A, giving
    // 0x57EF8AFF. Red stays 0x57, which keeps lightness between 41 and 160, so ApplyLayerColorRule
    // would change nothing.
    uint32_t base = kSceneEditionBaseLayerColors[i % 4];
    uint32_t step = i / 4;
    uint32_t green = (((base >> 16) & 0xFF) + 35 * step) & 0xFF;
    uint32_t blue = (((base >> 8) & 0xFF) + 51 * step) & 0xFF;
    Layer layer;
    layer.oColor = GFXColor((base & 0xFF0000FF) | green << 16 | blue << 8);
    if (aLayers.Add(layer) == Array<Layer>::kInvalidIndex)
        return false;
    index = static_cast<unsigned short>(i);
    return true;
}

// Does nothing for the default layer, so removal never empties the list.
void SceneEditionManager::RemoveLayer(unsigned short index)
{
    if (index == iDefaultLayer || index >= aLayers.GetCount())
        return;
    Layer& removed = aLayers[index];
    for (Object* object : removed.aObjects)
    {
        if (ObjectEditionData* data = LayeredEditionDataOf(object))
        {
            // This is the default layer's index before the removal. If the default layer then
            // moves down, the last loop corrects it: with default 3 and layer 1 removed, these
            // objects get 3 here and 2 below.
            data->SetLayer(iDefaultLayer);
            aLayers[iDefaultLayer].aObjects.Add(object);
        }
    }
    aLayers.RemoveAt(index, 1);
    // Must follow the use of iDefaultLayer above, which still needs the old position.
    if (index < iDefaultLayer)
        --iDefaultLayer;
    // Layers before the removed one keep their positions, so renumbering starts at index.
    for (uint32_t i = index; i < aLayers.GetCount(); ++i)
        for (Object* object : aLayers[i].aObjects)
            if (ObjectEditionData* data = LayeredEditionDataOf(object))
                data->SetLayer(static_cast<uint16_t>(i));
}

void SceneEditionManager::RemoveAllLayers()
{
    // The same end as removing each other layer in turn (the objects of the removed
    // layers appended to the default layer's list, layer by layer in index order), in
    // one pass: removing one layer at a time would move the later layers and renumber
    // their objects once per layer.
    const uint32_t count = aLayers.GetCount();
    if (count <= 1)
        return;
    // This reference names a slot in the list, so it is used only before the records trade places
    // below.
    Array<Object*>& kept = aLayers[iDefaultLayer].aObjects;
    for (uint32_t i = 0; i < count; ++i)
        if (i != iDefaultLayer)
            for (Object* object : aLayers[i].aObjects)
                if (LayeredEditionDataOf(object))
                    kept.Add(object);
    // Zero is where the default layer ends up, so its own objects need the new number as well as
    // the added ones.
    for (Object* object : kept)
        if (ObjectEditionData* data = LayeredEditionDataOf(object))
            data->SetLayer(0);
    // The default layer's record moves to index 0 by its bytes; the others go.
    if (iDefaultLayer != 0)
    {
        alignas(Layer) unsigned char held[sizeof(Layer)];
        // A full exchange, not a one-way copy: two slots holding the same bytes would share one
        // name and one object list when the rest are removed.
        std::memcpy(static_cast<void*>(held), static_cast<const void*>(&aLayers[0]), sizeof(Layer));
        std::memcpy(static_cast<void*>(&aLayers[0]), static_cast<const void*>(&aLayers[iDefaultLayer]), sizeof(Layer));
        std::memcpy(static_cast<void*>(&aLayers[iDefaultLayer]), static_cast<const void*>(held), sizeof(Layer));
    }
    aLayers.RemoveAt(1, count - 1);
    iDefaultLayer = 0;
}

// Exchanges two layers and renumbers the objects of both. iDefaultLayer is left alone, so it goes
// on naming the position rather than the record that was there.
void SceneEditionManager::SwapLayers(unsigned short a, unsigned short b)
{
    if (a == b || a >= aLayers.GetCount() || b >= aLayers.GetCount())
        return;
    // Layer records move by their bytes, as the list moves them.
    alignas(Layer) unsigned char held[sizeof(Layer)];
    std::memcpy(static_cast<void*>(held), static_cast<const void*>(&aLayers[a]), sizeof(Layer));
    std::memcpy(static_cast<void*>(&aLayers[a]), static_cast<const void*>(&aLayers[b]), sizeof(Layer));
    std::memcpy(static_cast<void*>(&aLayers[b]), static_cast<const void*>(held), sizeof(Layer));
    for (unsigned short index : {a, b})
        for (Object* object : aLayers[index].aObjects)
            if (ObjectEditionData* data = LayeredEditionDataOf(object))
                data->SetLayer(index);
}

bool SceneEditionManager::SetLayerName(unsigned short index, const String& name)
{
    if (index >= aLayers.GetCount())
        return false;
    aLayers[index].sName = name;
    return true;
}

const String& SceneEditionManager::GetLayerName(unsigned short index) const
{
    return index < aLayers.GetCount() ? aLayers[index].sName : EmptyLayerName();
}

bool SceneEditionManager::SetLayerColor(unsigned short index, GFXColor color)
{
    if (index >= aLayers.GetCount())
        return false;
    aLayers[index].oColor = ApplyLayerColorRule(color);
    return true;
}

GFXColor SceneEditionManager::GetLayerColor(unsigned short index) const
{
    // An index outside the list, such as kNoLayer, gets a neutral grey.
    return index < aLayers.GetCount() ? aLayers[index].oColor : kSceneEditionOutOfRangeLayerColor;
}

bool SceneEditionManager::SetLayerHide(unsigned short index, bool hide)
{
    if (index >= aLayers.GetCount())
        return false;
    Layer& layer = aLayers[index];
    layer.iFlags = hide ? (layer.iFlags | kLayerFlagHidden) : (layer.iFlags & ~uint32_t(kLayerFlagHidden));
    return true;
}

bool SceneEditionManager::GetLayerHide(unsigned short index) const
{
    return index < aLayers.GetCount() && (aLayers[index].iFlags & kLayerFlagHidden) != 0;
}

bool SceneEditionManager::SetLayerFreeze(unsigned short index, bool freeze)
{
    if (index >= aLayers.GetCount())
        return false;
    Layer& layer = aLayers[index];
    layer.iFlags = freeze ? (layer.iFlags | kLayerFlagFrozen) : (layer.iFlags & ~uint32_t(kLayerFlagFrozen));
    return true;
}

bool SceneEditionManager::GetLayerFreeze(unsigned short index) const
{
    return index < aLayers.GetCount() && (aLayers[index].iFlags & kLayerFlagFrozen) != 0;
}

uint32_t SceneEditionManager::GetLayerObjectCount(unsigned short index) const
{
    return index < aLayers.GetCount() ? aLayers[index].aObjects.GetCount() : 0;
}

// Only the layer index is tested here; the caller keeps i below GetLayerObjectCount(index).
Object* SceneEditionManager::GetLayerObjectAt(unsigned short index, unsigned int i) const
{
    return index < aLayers.GetCount() ? aLayers[index].aObjects[i] : nullptr;
}

// Moves an object between layers, keeping list and recorded index in step. Fails only when the
// object is null or has no edition data.
bool SceneEditionManager::SetObjectLayer(Object* object, unsigned short layer)
{
    ObjectEditionData* data = LayeredEditionDataOf(object);
    if (!data)
        return false;
    const uint16_t current = data->GetLayer();
    // Stops a repeated call from listing the object twice.
    if (current == layer)
        return true;
    if (current < aLayers.GetCount())
        RemoveFirst(aLayers[current].aObjects, object);
    if (layer < aLayers.GetCount())
        aLayers[layer].aObjects.Add(object);
    // Recorded even when it is past the list: with kNoLayer the object leaves its old list and
    // joins none.
    data->SetLayer(layer);
    return true;
}

void SceneEditionManager::TakeObjectsOffLayers(const Array<Object*>& objects)
{
    // Each object leaves the list of the layer it records (its first occurrence there),
    // as SetObjectLayer(object, kNoLayer) does one object at a time.
    std::unordered_map<const Object*, uint16_t> leaving;
    for (Object* object : objects)
    {
        ObjectEditionData* data = LayeredEditionDataOf(object);
        if (!data)
            continue;
        // The old layer has to be noted before kNoLayer overwrites it. An object given twice is
        // noted once, since its second visit already finds kNoLayer.
        if (data->GetLayer() < aLayers.GetCount())
            leaving.emplace(object, data->GetLayer());
        data->SetLayer(kNoLayer);
    }
    for (uint32_t layer = 0; layer < aLayers.GetCount() && !leaving.empty(); ++layer)
    {
        // Erasing the entry on the first match leaves later copies of the object in the list, and
        // lets the outer loop stop once nothing is left to remove.
        RemoveDropped(aLayers[layer].aObjects, [&](const Object* object) {
            auto found = leaving.find(object);
            if (found == leaving.end() || found->second != layer)
                return false;
            leaving.erase(found);
            return true;
        });
    }
}

// An object without edition data counts as being on the default layer. The result can also be
// kNoLayer, which the layer getters accept as out of range.
uint16_t SceneEditionManager::GetObjectLayer(const Object* object) const
{
    const ObjectEditionData* data = LayeredEditionDataOf(object);
    return data ? data->GetLayer() : iDefaultLayer;
}

} // namespace Quarrion::EngineCore
