#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIInstance;
class AIModel;
class File;
class GamePlayer;
class Object;

// The ordered AI instances of one object or one user, at most one per model. The
// controller owns its instances and gives each its owner.
//
// Record (the AI part of an object record), one File section: u8 version (3 written,
// 1 to 3 read), u8 instance count, then per instance the model's resource name and,
// from version 2, a File section holding the instance record.
class AIController
{
public:
    static constexpr uint8_t kRecordVersion = 3;

    AIController() = default;
    // Destroys the instances (one still running goes when its call returns).
    ~AIController();
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    // The owner, set by the creator: an object or a user, one of the two.
    Object* GetOwnerObject() const { return pOwnerObject; }
    void SetOwnerObject(Object* object) { pOwnerObject = object; }
    GamePlayer* GetOwnerPlayer() const { return pOwnerPlayer; }
    void SetOwnerPlayer(GamePlayer* player) { pOwnerPlayer = player; }

    // A new instance of the model appended at the end; null for a null model, when the
    // controller already has an instance of it, or when memory runs out.
    AIInstance* AddAIInstance(AIModel* model);
    // Destroys the first instance of the model, or the instance at index (nothing past
    // the count), and closes the gap.
    void RemoveAIInstance(AIModel* model);
    void RemoveAIInstanceAt(uint32_t index);
    void RemoveAllAIInstances();

    uint32_t GetAIInstanceCount() const { return aAIInstances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32_t index) const { return aAIInstances[index]; }

    // Runs one frame of every enabled instance in order (an instance added meanwhile
    // runs too). True.
    bool RunOneFrame(float frameTime);
    // Passed to every instance in order.
    bool Reinit();
    void OnObjectActivate();
    void OnObjectDeactivate();
    void InvalidateObjectReferences(const Object* object);
    // The models of the instances (type 8 or every type) and what they reference.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified) const;
    // Becomes a controller of the same models with copies of the initial values.
    bool Copy(const AIController* other);

    bool Save(File& file) const;
    // Replaces the instances by those of the record; models are fetched by the pack name
    // and the stored name. False when the record's section cannot be opened.
    bool Load(File& file);

private:
    Array<AIInstance*, kMemoryCategoryAI> aAIInstances;
    Object* pOwnerObject = nullptr;
    GamePlayer* pOwnerPlayer = nullptr;
};

} // namespace Quarrion::EngineCore
