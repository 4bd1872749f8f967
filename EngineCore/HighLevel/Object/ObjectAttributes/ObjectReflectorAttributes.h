#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderMap;
class String;
struct Plane;

// The attribute kind of a reflecting surface (type bit 0x100): a mirror or a water
// surface. The plane passes through the object's position and faces along its
// negative Z axis; its extent in the object's X and Y follows the object's scale.
// Before the main pass the renderer draws the reflected view and the view refracted
// through the surface into the two render maps, each pass with its own far clip
// distance, clear colour and fog settings from here. The scene's ocean owns one
// reflector of its own and keeps some of these values in step with its settings.
//
// Each render map is held with one reference, released when it is replaced or the
// attribute goes. The clip distances, colours, fog values and flags are plain values
// that the ocean and the renderer read and write directly.
class ObjectReflectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagReflectionHeightFog = 0x1,
        kFlagRefractionHeightFog = 0x2,
    };

    ObjectReflectorAttributes() = default;
    // Releases both render maps.
    ~ObjectReflectorAttributes() override;

    // Hold the map with a new reference, releasing the previous one; the same map
    // changes nothing, null clears.
    void SetReflectionRenderMap(GFXRenderMap* renderMap);
    void SetRefractionRenderMap(GFXRenderMap* renderMap);
    GFXRenderMap* GetReflectionRenderMap() const { return pReflectionRenderMap; }
    GFXRenderMap* GetRefractionRenderMap() const { return pRefractionRenderMap; }

    // The mirror plane (normal, distance) of the owner's global placement: normal the
    // normalised negative Z axis ((0, 0, 0) when that axis has no length).
    Plane GetPlane() const;

    // The reflector record; version is the object record's. Older records lack the later
    // fields, which keep their values (the refraction clip distance copies the
    // reflection one below version 32). A render map that cannot be found is warned
    // about and skipped. False only when the section cannot be begun.
    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) override;
    // Takes the other's render maps, clip distances, colours and fog densities; the
    // flags and fog heights stay. True.
    bool Copy(const Object& source) override;
    // The render maps (type 22 or any) the list lacks; true when any was appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // The box of the owner's scaled plane rectangle in world space. True.
    bool ComputeBoundingBox(Box& box) const override;

    uint32_t iReflectorFlags = 0;
    float fReflectionClipDistance = 1000.0f;
    float fRefractionClipDistance = 1000.0f;
    GFXColor oReflectionClearColor = GFXColor(0x000000FFu);
    GFXColor oRefractionClearColor = GFXColor(0x000000FFu);
    GFXColor oReflectionFogColor = GFXColor(0x000000FFu);
    GFXColor oRefractionFogColor = GFXColor(0x000000FFu);
    float fReflectionFogDensity = 0.0f;
    float fRefractionFogDensity = 0.0f;
    float fReflectionFogHeight = 0.0f;
    float fRefractionFogHeight = 0.0f;

    // The record versions that added fields.
    static constexpr uint8_t kFirstRefractionMapVersion = 28;
    static constexpr uint8_t kFirstPassSettingsVersion = 32;
    static constexpr uint8_t kFirstFogHeightVersion = 34;

private:
    // Reads a map name and, when it names a render map, holds it in place of held.
    static void LoadRenderMapInto(File& file, GFXRenderMap*& held);

    GFXRenderMap* pReflectionRenderMap = nullptr;
    GFXRenderMap* pRefractionRenderMap = nullptr;
};

} // namespace Quarrion::EngineCore
