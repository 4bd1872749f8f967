#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIController;
class Scene;

// A scene object. Reference counted; its identity is its ID together with the ID of
// the scene it is in (0 when it is in none), which is how script values and AI
// messages refer to it. It carries its attribute kinds as type bits, a flags word, a
// status word and, when it has AI, an AI controller of its own.
//
// Attributes, models and controllers other than AI come with the scene subsystem,
// which does not exist in the engine yet: an object is its identity, its words, its
// placement and its AI; its attribute kinds are type bits without attribute data.
class Object : public RefCounter
{
public:
    // Attribute kinds.
    enum Type : uint32_t
    {
        kTypeCamera = 0x1,
        kTypeGroup = 0x2,
    };

    enum Flag : uint32_t
    {
        kFlagTemporary = 0x4,
        kFlagHasParent = 0x20,
        kFlagHasAIController = 0x40,
    };

    enum Status : uint32_t
    {
        kStatusActive = 0x1,
        // The destruction of this runtime object is queued for the end of the frame.
        kStatusDestructionQueued = 0x2,
    };

    Object() = default;

    uint32_t GetID() const { return iID; }
    // Stores the ID without touching any table.
    void SetID(uint32_t id) { iID = id; }
    uint32_t GetType() const { return iType; }
    // Gives the object the attribute kinds of the type bits. True.
    bool CreateAttributes(uint32_t types);
    // Takes the attribute kinds of the type bits away.
    void DestroyAttributes(uint32_t types);
    void SetFlags(uint32_t flags) { iFlags = flags; }
    uint32_t GetFlags() const { return iFlags; }

    uint32_t GetStatus() const { return iStatus; }
    void SetStatus(uint32_t status) { iStatus = status; }
    bool IsActive() const { return (iStatus & kStatusActive) != 0; }

    // The scene the object is in (no reference held; the scene sets it), or null.
    Scene* GetScene() const { return pScene; }
    void SetScene(Scene* scene) { pScene = scene; }
    // The ID of the object's scene, 0 when it is in none.
    uint32_t GetSceneID() const;

    // The object's placement in its scene.
    Transform& GetTransform() { return oTransform; }
    const Transform& GetTransform() const { return oTransform; }

    // The AI controller, present while flag kFlagHasAIController is set.
    AIController* GetAIController() const { return pAIController; }
    // Creates the controller (owned, owner this object) unless there is one; true when
    // the object has one afterwards.
    bool CreateAIController();
    void DestroyAIController();

    // Tells the object's AI that the object was deactivated.
    void OnDeactivate();

protected:
    // Destroys the AI controller and leaves the kernel's object factory.
    ~Object() override;

private:
    uint32_t iType = 0;
    uint32_t iFlags = 0;
    uint32_t iStatus = 0;
    uint32_t iID = 0;
    Scene* pScene = nullptr;
    AIController* pAIController = nullptr;
    Transform oTransform;
};

} // namespace Quarrion::EngineCore
