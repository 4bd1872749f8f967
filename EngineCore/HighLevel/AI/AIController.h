#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIInstance;
class AIModel;
class GamePlayer;
class Object;

// The ordered AI instances of one object or one user. The controller owns its
// instances and gives each its owner; it holds at most one instance per model.
class AIController
{
public:
    AIController() = default;
    // Destroys the instances.
    ~AIController();
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    // The owner, set by the creator: an object or a user, one of the two.
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerObject(Object* object) { pOwnerObject = object; }
    GamePlayer* GetOwnerPlayer() const { return pOwnerPlayer; }
    void SetOwnerPlayer(GamePlayer* player) { pOwnerPlayer = player; }

    // The instance of the model: the existing one, or a new one appended; null for a
    // null model or when memory runs out.
    AIInstance* AddAIInstance(AIModel* model);
    // Destroys the instance at the index; nothing past the count.
    void RemoveAIInstanceAt(uint32_t index);

    uint32_t GetAIInstanceCount() const { return aAIInstances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32_t index) const { return aAIInstances[index]; }

    // Re-initialises every instance; the AND of their results.
    bool Reinit();
    // Runs one frame of every enabled instance, in order; the AND of their results
    // (true when none ran).
    bool RunOneFrame(float frameTime);

private:
    Array<AIInstance*, kMemoryCategoryAI> aAIInstances;
    Object* pOwnerObject = nullptr;
    GamePlayer* pOwnerPlayer = nullptr;
};

} // namespace Quarrion::EngineCore
