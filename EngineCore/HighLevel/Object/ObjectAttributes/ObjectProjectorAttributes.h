#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;
class Resource;

// The attribute kind of a texture projector (type bit 0x200): a map (texture, texture
// clip, render map, movie or pixel map) cast like a slide onto the geometry inside the
// projector's frustum. The object's transform places and aims it; the attribute holds
// the projection (perspective or orthographic), the colour and blend type of the
// projected light, the map, and the projection matrix and world frustum that result.
//
// The map is held with one reference while its kind is 1 to 5. The projection matrix
// follows every projection setter at once; the frustum follows the object's moves.
// The renderer reads the clip range, colour, blend type, map kind, map, projection
// matrix and frustum.
class ObjectProjectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagOrthographic = 0x1,
    };
    // The map kinds (a material's texture map types).
    enum MapType : uint8_t
    {
        kMapTypeNone = 0,
        kMapTypeTexture = 1,
        kMapTypeTextureClip = 2,
        kMapTypeRenderMap = 3,
        kMapTypeMovie = 4,
        kMapTypePixelMap = 5,
    };
    static constexpr uint8_t kFirstRecordVersion = 38;
    static constexpr float kMinClip = 0.001f;
    static constexpr float kMinFieldOfView = 0.001f;
    static constexpr float kMaxFieldOfView = 6.2831855f;

    ObjectProjectorAttributes();
    // Drops the map.
    ~ObjectProjectorAttributes() override;

    // Each holds m as the map of its kind; the map held already changes nothing (its
    // kind included); null drops the map.
    void SetMapAsTexture(GFXTexture* map);
    void SetMapAsTextureClip(GFXTextureClip* map);
    void SetMapAsRenderMap(GFXRenderMap* map);
    void SetMapAsMovie(MOVMovie* map);
    void SetMapAsPixelMap(GFXPixelMap* map);
    // Releases the map; kind 0.
    void SetMapAsUnknown();
    Resource* GetMap() const { return pMap; }
    uint8_t GetMapType() const { return eMapType; }
    // The resource type of a map kind, 0 for kinds outside 1..5.
    static uint32_t GetMapResourceType(uint8_t mapType);

    void SetColor(const GFXColor& color) { oColor = color; }
    const GFXColor& GetColor() const { return oColor; }
    void SetBlendMode(uint8_t mode) { iBlendMode = mode; }
    uint8_t GetBlendMode() const { return iBlendMode; }

    // The projection setters store their value (the near clip kept at 0.001 or above,
    // the field of view in (0.001, 2 pi], NaN taken as 0.001), rebuild the projection and
    // the frustum and mark the owner out of date.
    void SetOrthographic(bool orthographic);
    void SetOrthoSize(float size);
    void SetPerspFov(float radians);
    void SetAspect(float aspect);
    void SetClipMin(float distance);
    void SetClipMax(float distance);
    bool IsOrthographic() const { return (iProjectorFlags & kFlagOrthographic) != 0; }
    uint32_t GetProjectorFlags() const { return iProjectorFlags; }
    // The flags as a record holds them (bit 0x1 orthographic; the projection is not
    // rebuilt here).
    void SetProjectorFlags(uint32_t flags) { iProjectorFlags = flags; }
    float GetOrthoSize() const { return fOrthoSize; }
    float GetPerspFov() const { return fPerspFov; }
    float GetAspect() const { return fAspect; }
    float GetClipMin() const { return fClipMin; }
    float GetClipMax() const { return fClipMax; }
    const Matrix44& GetProjectionMatrix() const { return mProjectionMatrix; }
    const Frustum& GetFrustum() const { return oFrustum; }

    // Rebuilds the projection matrix from the settings and the frustum from it and the
    // owner's placement.
    void UpdateProjectionMatrix();

    void OnObjectUpdate() override;
    void OnObjectChanged() override;
    // The box of the frustum's eight corners, in world space. True.
    bool ComputeBoundingBox(Box& box) const override;
    // The map's reference (its type or any) the list lacks, then what the map itself
    // refers to; true when anything was appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Takes the other's settings, matrix, frustum and map as they are. True.
    bool Copy(const Object& source) override;
    // The projector record, present from record version 38 on: an older record reads
    // nothing. A map that cannot be found leaves no map but keeps the kind read. False
    // only when the section cannot be begun.
    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) override;

private:
    void SetMap(Resource* map, uint8_t mapType);
    // Rebuilds and marks the owner out of date.
    void OnProjectionChanged();
    void UpdateFrustum();

    uint32_t iProjectorFlags = 0;
    float fClipMin = 0.1f;
    float fClipMax = 50.0f;
    float fAspect = 1.0f;
    float fPerspFov = 0.5235988f;
    float fOrthoSize = 2.0f;
    GFXColor oColor = GFXColor(0x7F7F7FFFu);
    uint8_t iBlendMode = 0;
    uint8_t eMapType = kMapTypeNone;
    Resource* pMap = nullptr;
    Matrix44 mProjectionMatrix;
    Frustum oFrustum;
};

} // namespace Quarrion::EngineCore
