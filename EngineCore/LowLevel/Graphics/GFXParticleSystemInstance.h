#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXParticleSystem;
class Scene;
class Transform;

// A running particle emitter: its particle system (one reference), its place in the
// space of the object whose transform it follows, and the particles it draws with
// their box.
//
// This is the least form of the instance until particle systems are built: it keeps
// its system, placement and record but emits nothing, so it never has particles to
// draw (RunOneFrame answers false) and its particle box stays empty.
class GFXParticleSystemInstance
{
public:
    GFXParticleSystemInstance() = default;
    // Releases the system.
    virtual ~GFXParticleSystemInstance();
    GFXParticleSystemInstance(const GFXParticleSystemInstance&) = delete;
    GFXParticleSystemInstance& operator=(const GFXParticleSystemInstance&) = delete;

    // Holds the system with a new reference; the same one changes nothing, null clears.
    void SetParticleSystem(GFXParticleSystem* system);
    GFXParticleSystem* GetParticleSystem() const { return pParticleSystem; }
    // The transform the emitter follows (not owned; null for none).
    void SetTransform(const Transform* transform) { pTransform = transform; }
    const Transform* GetTransform() const { return pTransform; }
    const Vector3& GetTranslation() const { return vTranslation; }
    void SetTranslation(const Vector3& translation) { vTranslation = translation; }
    const Quaternion& GetRotation() const { return qRotation; }
    void SetRotation(const Quaternion& rotation) { qRotation = rotation; }
    uint16_t GetDrawnParticleCount() const { return iDrawnParticleCount; }
    const Box& GetBoundingBox() const { return oBoundingBox; }

    // Advances the emitter by frameTime in scene; true when it has particles to draw.
    bool RunOneFrame(float frameTime, const Scene* scene);
    // Restarts the emitter.
    void Reinit();
    // Appends the system (type 14, or any type) when the list lacks it, and with
    // onlyModified only when it was modified; true when it appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified) const;

    // The instance record, a File section of its own: format byte, system name,
    // translation, rotation. Load answers false, at the end of the section, when the
    // section or the system cannot be had.
    bool Save(File& file) const;
    bool Load(File& file);

private:
    GFXParticleSystem* pParticleSystem = nullptr;
    const Transform* pTransform = nullptr;
    Vector3 vTranslation;
    Quaternion qRotation;
    uint16_t iDrawnParticleCount = 0;
    Box oBoundingBox;
};

} // namespace Quarrion::EngineCore
