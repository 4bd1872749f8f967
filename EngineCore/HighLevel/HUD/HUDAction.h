#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class HUDTree;

// An action of a player's HUD tree, made and freed only by the tree (its tag, if any,
// lives in the tree). Actions carry no commands yet (templates, which would fill them,
// are not read), so a started action ends at its tree's next update. What a caller
// passes to it is kept: up to four typed call arguments, filled in order from the
// first slot after the count was reset.
class HUDAction
{
public:
    enum ArgumentType : uint8_t
    {
        kArgumentTypeNone = 0,
        kArgumentTypeBoolean = 1,
        kArgumentTypeNumber = 2,
        kArgumentTypeString = 3,
    };
    static constexpr uint8_t kMaxCallArguments = 4;

    explicit HUDAction(HUDTree* tree) : pTree(tree) {}
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    HUDTree* GetTree() const { return pTree; }
    // True while the action is on its tree's running list.
    bool IsRunning() const;

    void ClearCallArguments() { iCallArgumentCount = 0; }
    // Fills the next slot with the value's bytes (a boolean's one byte, a number's
    // f32, a string's characters and NUL); false when the four slots are full.
    bool AddCallArgument(ArgumentType type, const void* bytes, uint32_t size);
    uint8_t GetCallArgumentCount() const { return iCallArgumentCount; }
    ArgumentType GetCallArgumentType(uint8_t index) const { return aCallArguments[index].eType; }
    const Buffer& GetCallArgumentValue(uint8_t index) const { return aCallArguments[index].oValue; }

private:
    struct Slot
    {
        ArgumentType eType = kArgumentTypeNone;
        Buffer oValue;
    };

    HUDTree* pTree;
    uint8_t iCallArgumentCount = 0;
    Slot aCallArguments[kMaxCallArguments];
};

} // namespace Quarrion::EngineCore
