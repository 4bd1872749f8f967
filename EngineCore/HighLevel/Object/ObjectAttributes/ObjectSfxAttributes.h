#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Quarrion::EngineCore
{

class GFXParticleSystem;
class GFXParticleSystemInstance;
class GFXPolygonTrail;
class GFXPolygonTrailInstance;

// The attribute kind of an effects object (type bit 0x8): its particle emitters and
// polygon trails (owned, in creation or record order; the index is the scripts'), each
// following the owner's transform. It runs and restarts them, bounds them, lists their
// resources and stores them as its part of the object record (at most 255 of each).
class ObjectSfxAttributes : public ObjectAttributes
{
public:
    // The record's counts are single bytes.
    static constexpr uint32_t kMaxStoredInstances = 255;

    ObjectSfxAttributes() = default;
    // Destroys the emitters, then the trails.
    ~ObjectSfxAttributes() override;

    // The emitter count and records, then the trail count and records.
    bool Save(File& file) override;
    // Instances whose record or resource cannot be read are left out.
    bool Load(File& file, uint8_t version) override;
    // Replaces every instance by one of the same resource and placement as source's.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    void OnObjectReinit() override;
    void OnObjectRunOneFrame(float frameTime) override;
    // The global positions of the emitters with their particle boxes and of the trail
    // anchors; false, box untouched, without instances.
    bool ComputeBoundingBox(Box& box) const override;

    // A new instance of the resource following the owner, appended; null when it
    // cannot be allocated.
    GFXParticleSystemInstance* CreateParticleEmitter(GFXParticleSystem* system);
    GFXPolygonTrailInstance* CreatePolygonTrail(GFXPolygonTrail* trail);
    // Destroy one instance, moving the later ones down; an index past the end does nothing.
    void DestroyParticleEmitterAt(uint32_t index);
    void DestroyPolygonTrailAt(uint32_t index);
    void DestroyAllParticleEmitters();
    void DestroyAllPolygonTrails();

    uint32_t GetParticleEmitterCount() const { return aParticleEmitters.GetCount(); }
    GFXParticleSystemInstance* GetParticleEmitterAt(uint32_t index) const { return aParticleEmitters[index]; }
    uint32_t GetPolygonTrailCount() const { return aPolygonTrails.GetCount(); }
    GFXPolygonTrailInstance* GetPolygonTrailAt(uint32_t index) const { return aPolygonTrails[index]; }

private:
    GFXParticleSystemInstance* AddParticleEmitter();
    GFXPolygonTrailInstance* AddPolygonTrail();

    Array<GFXParticleSystemInstance*> aParticleEmitters;
    Array<GFXPolygonTrailInstance*> aPolygonTrails;
};

} // namespace Quarrion::EngineCore
