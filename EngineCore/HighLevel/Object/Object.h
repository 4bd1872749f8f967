#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIController;
class AnimController;
class DYNController;
class File;
class Frustum;
class NAVController;
class ObjectAttributes;
class ObjectCameraAttributes;
class ObjectColliderAttributes;
class ObjectEditionData;
class ObjectFactory;
class ObjectGroupAttributes;
class ObjectLightAttributes;
class ObjectModel;
class ObjectOccluderAttributes;
class ObjectProjectorAttributes;
class ObjectReflectorAttributes;
class ObjectSensorAttributes;
class ObjectSfxAttributes;
class ObjectShapeAttributes;
class Scene;
class SoundController;
struct ResourceRef;

// The node of a scene. What an object is and does is told by two sets of bits: its
// type bits say which of the ten attribute kinds it owns (at most one of each), its
// flags word, among other things, which of the five controllers (AI, animation,
// navigation, dynamics, sound) it owns. It also has an ID, a parent, a scene, a
// transform, a global bounding box and sphere, the distance settings of activation and
// clipping, and optionally the model it was made from.
//
// Objects are made and destroyed only by the object factory and are reference
// counted: the creator holds the first reference, the scene, the parent link, a
// player's camera links and the scene's tags hold one each; the last Release hands
// the object back to the factory. Every per-kind operation (creation, notifications,
// copy, searches, saving, loading) visits the attribute kinds in type-bit order; only
// the bounding box asks them in its own order. Invariants: a type bit is set exactly
// when its attribute exists, a controller flag exactly when its controller exists,
// flag kFlagHasParent exactly when there is a parent. Main thread only.
class Object
{
public:
    enum Type : uint32_t
    {
        kTypeDummy = 0x0,
        kTypeCamera = 0x1,
        kTypeGroup = 0x2,
        kTypeLight = 0x4,
        kTypeSfx = 0x8,
        kTypeShape = 0x10,
        kTypeSensor = 0x20,
        kTypeOccluder = 0x40,
        kTypeCollider = 0x80,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAny = 0x7FFFFFFF,
    };
    static constexpr uint32_t kAttributeKindCount = 10;

    enum Flag : uint32_t
    {
        kFlagVisible = 0x1,
        kFlagDistanceActivation = 0x2,
        kFlagTemporary = 0x4,
        kFlagDistanceClipping = 0x8,
        kFlagKept0x10 = 0x10,
        kFlagHasParent = 0x20,
        kFlagHasAIController = 0x40,
        kFlagHasAnimController = 0x80,
        kFlagHasNAVController = 0x100,
        kFlagHasDYNController = 0x200,
        kFlagHasSoundController = 0x400,
        kFlagKept0x800 = 0x800,
        kFlagNotReflectable = 0x1000,
        kFlagNotRefractable = 0x2000,
        kFlagFrustumActivation = 0x4000,
    };
    // The flag bits that Copy, CopyStatusFlags and UpdateFromModel take from another object.
    static constexpr uint32_t kCopiedFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x800 | 0x1000 | 0x2000 | 0x4000;
    static constexpr uint32_t kControllerFlags = 0x40 | 0x80 | 0x100 | 0x200 | 0x400;

    enum Status : uint32_t
    {
        kStatusActive = 0x1,
        // The destruction of this runtime object is queued for the end of the frame.
        kStatusDestructionQueued = 0x2,
        kStatusBoundingVolumesOutOfDate = 0x4,
    };

    // The object record's header: type bits (old type codes mapped), version, reserved.
    struct FileHeader
    {
        uint32_t iType = 0;
        uint8_t iVersion = 0;
        uint8_t iReserved = 0;
        uint16_t iReserved2 = 0;
    };
    // The version Save writes.
    static constexpr uint8_t kFileVersion = 40;

    // The kernel's object factory.
    static ObjectFactory* GetFactory();

    // Makes the attribute object of one kind; null when memory runs out.
    using AttributesCreator = ObjectAttributes* (*)();
    // Replaces how the attributes of the kind bit are made (null restores the kind's
    // own class) and returns the previous creator. Every kind must stay a subclass of
    // its own attribute class, which the typed getters below return.
    static AttributesCreator SetAttributesCreator(uint32_t typeBit, AttributesCreator creator);

    // Identity and references.
    uint32_t GetID() const { return iID; }
    // Stores the ID without touching any table.
    void SetID(uint32_t id) { iID = id; }
    uint32_t GetRefCount() const { return iRefCount; }
    void AddRef() { ++iRefCount; }
    // Drops one reference; the last one hands the object back to the factory, which
    // destroys it. The caller's pointer must not be used afterwards.
    void Release();

    uint32_t GetType() const { return iType; }
    uint32_t GetFlags() const { return iFlags; }
    // Replaces the whole flags word (callers keep the controller and parent bits true).
    void SetFlags(uint32_t flags) { iFlags = flags; }
    uint32_t GetStatus() const { return iStatus; }
    void SetStatus(uint32_t status) { iStatus = status; }
    bool IsActive() const { return (iStatus & kStatusActive) != 0; }
    int32_t GetSector() const { return iSector; }
    void SetSector(int32_t sector) { iSector = sector; }

    // Distance settings.
    float GetActivationDistance() const { return fActivationDistance; }
    void SetActivationDistance(float distance) { fActivationDistance = distance; }
    float GetClippingStartDistance() const { return fClippingStartDistance; }
    float GetClippingEndDistance() const { return fClippingEndDistance; }
    void SetClippingDistances(float start, float end)
    {
        fClippingStartDistance = start;
        fClippingEndDistance = end;
    }
    float GetClippingFadeTime() const { return fClippingFadeTime; }
    void SetClippingFadeTime(float time) { fClippingFadeTime = time; }
    float GetClippingFadeState() const { return fClippingFadeState; }
    float GetClippingOpacity() const { return fClippingOpacity; }

    // Hierarchy and scene.
    Object* GetParent() const { return pParent; }
    // Attaches to parent (one reference taken) or, with null, detaches (the parent
    // link's reference dropped, which may destroy the object); nothing when unchanged.
    void SetParent(Object* parent, bool keepGlobalPlacement);
    // True when this object is a parent, grandparent... of other; false for itself.
    bool IsAncestorOf(const Object* other) const;
    Scene* GetScene() const { return pScene; }
    // Enters scene (one reference) or, with null, leaves it (which may destroy the
    // object); nothing when unchanged.
    void SetScene(Scene* scene);
    // The ID of the object's scene, 0 when it is in none.
    uint32_t GetSceneID() const;

    Transform& GetTransform() { return oTransform; }
    const Transform& GetTransform() const { return oTransform; }
    // The global position of the object's origin.
    Vector3 ComputeGlobalTranslation() const;
    const Box& GetBoundingBox() const { return oBoundingBox; }
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }

    // Model link.
    ObjectModel* GetModel() const { return pModel; }
    // Links to model (a reference taken unless this is its default object); true.
    bool SetModel(ObjectModel* model);
    void DetachModel() { SetModel(nullptr); }
    // Makes a new model of this object and links to it; false when none could be made.
    bool CreateModel();
    // Takes the copied flags, distance settings, attributes and controllers of the
    // model's default object and refreshes; false without a model or default object.
    bool UpdateFromModel();

    // Attributes.
    // Creates the kinds of the mask the object lacks, in type-bit order; true.
    bool CreateAttributes(uint32_t types);
    // Destroys the kinds of the mask the object has (0xFFFFFFFF: all).
    void DestroyAttributes(uint32_t types);
    // Makes the set of kinds that of source, then copies each kind's content; true.
    bool CopyAttributes(const Object& source);
    // Clears the type bits whose attribute is missing; true.
    bool CheckIntegrity(bool unused = false);
    // The attribute of the kind bit, or null.
    ObjectAttributes* GetAttributes(uint32_t typeBit) const;
    ObjectCameraAttributes* GetCameraAttributes() const;
    ObjectGroupAttributes* GetGroupAttributes() const;
    ObjectLightAttributes* GetLightAttributes() const;
    ObjectSfxAttributes* GetSfxAttributes() const;
    ObjectShapeAttributes* GetShapeAttributes() const;
    ObjectSensorAttributes* GetSensorAttributes() const;
    ObjectOccluderAttributes* GetOccluderAttributes() const;
    ObjectColliderAttributes* GetColliderAttributes() const;
    ObjectReflectorAttributes* GetReflectorAttributes() const;
    ObjectProjectorAttributes* GetProjectorAttributes() const;

    // Controllers: each Create makes the controller (an existing one is replaced without
    // being destroyed, so callers create only when the flag is clear) and is false with
    // its flag cleared when it cannot be allocated.
    AIController* GetAIController() const { return pAIController; }
    AnimController* GetAnimController() const { return pAnimController; }
    NAVController* GetNAVController() const { return pNAVController; }
    DYNController* GetDYNController() const { return pDYNController; }
    SoundController* GetSoundController() const { return pSoundController; }
    bool CreateAIController();
    bool CreateAnimController();
    bool CreateNAVController();
    bool CreateDYNController();
    bool CreateSoundController();
    void DestroyAIController();
    void DestroyAnimController();
    void DestroyNAVController();
    void DestroyDYNController();
    void DestroySoundController();
    // Makes the set of controllers that of source, then copies their contents; true.
    bool CopyControllers(const Object& source);

    // Edition data, which exists only in editing mode.
    ObjectEditionData* GetEditionData() const { return pEditionData; }
    bool CreateEditionData();
    void DestroyEditionData();
    bool CopyEditionData(const Object& source);
    // The name kept in the edition data; empty without one.
    const char* GetEditionName() const;

    // Notifications.
    void OnModelChanged();
    void OnParentChanged();
    void OnSceneWillChange();
    void OnSceneChanged();
    void OnUpdate();
    void Reinit();
    void OnActivate();
    // Tells the object's AI that the object was deactivated.
    void OnDeactivate();

    // Runs the controllers and effects for one frame.
    void RunOneFrame(float frameTime, const Object* camera);
    // Refreshes the transform and what depends on it; true when anything changed.
    bool Update(bool force);
    // Recomputes the global bounding box and sphere from the attributes.
    void UpdateBoundingBox();
    // Advances the distance-clipping fade for the distance to the camera.
    void UpdateDistanceClipping(float distance, float frameTime);

    // Tests.
    // False when the transform (or one up its parent chain) needs an update or the
    // bounding volumes are out of date; withGroupMembers applies the same test to the
    // group's members at any depth.
    bool IsUpToDate(bool withGroupMembers) const;
    bool IsInFrustum(const Frustum& frustum) const;
    bool IsVisible() const;
    bool IsReflectable() const;
    bool IsRefractable() const;

    // Makes this object a copy of source (not its ID, references, parent, scene or
    // sector); with copyModelLink the model link too. True.
    bool Copy(const Object& source, bool copyModelLink);
    // Sets or clears the copied flag bits to match source; true.
    bool CopyStatusFlags(const Object& source);

    // Searches: each appends only what the list lacks and is true when it appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const;
    bool SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const;

    // The object record. Save writes version 40; Load reads the header, recreates the
    // stored attribute kinds and reads the body; the body form reuses the attributes.
    bool Save(File& file);
    bool Load(File& file);
    bool Load(File& file, uint8_t version);
    // Reads the header without touching the object; false when the file ran out.
    static bool LoadHeader(File& file, FileHeader& header);

private:
    friend class ObjectFactory;
    Object();
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The slot of the kind bit in the attribute table, or kAttributeKindCount.
    static uint32_t GetAttributeSlot(uint32_t typeBit);
    void UpdateSceneFastAccessCache();
    void SetCopiedFlags(uint32_t sourceFlags) { iFlags = (iFlags & ~kCopiedFlags) | (sourceFlags & kCopiedFlags); }
    // Steps of Load(file, version).
    void LoadDistances(File& file, uint8_t version);
    void LoadTransform(File& file, uint8_t version);
    void LoadModelLink(File& file);
    void LoadEditionSection(File& file);
    void LoadControllers(File& file, uint32_t flags, uint8_t version);
    void SaveControllers(File& file);

    uint32_t iType = 0;
    uint32_t iFlags = 0;
    uint32_t iStatus = kStatusActive;
    uint32_t iRefCount = 1;
    uint32_t iID = 0;
    int32_t iSector = -1;
    float fActivationDistance = 100.0f;
    float fClippingStartDistance = 100.0f;
    float fClippingEndDistance = 125.0f;
    float fClippingFadeTime = 0.5f;
    float fClippingFadeState = 0.0f;
    float fClippingOpacity = 0.0f;
    ObjectModel* pModel = nullptr;
    Object* pParent = nullptr;
    Scene* pScene = nullptr;
    Transform oTransform;
    Box oBoundingBox;
    Sphere oBoundingSphere;
    ObjectAttributes* aAttributes[kAttributeKindCount] = {};
    AIController* pAIController = nullptr;
    AnimController* pAnimController = nullptr;
    NAVController* pNAVController = nullptr;
    DYNController* pDYNController = nullptr;
    SoundController* pSoundController = nullptr;
    ObjectEditionData* pEditionData = nullptr;
};

} // namespace Quarrion::EngineCore
