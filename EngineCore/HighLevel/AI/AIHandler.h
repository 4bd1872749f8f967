#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class Script;

// One event handler of an AI model: the script that holds its code and its flags.
// Engine events (input, user and application events) go only to handlers without the
// custom flag; custom handlers answer the messages scripts send each other. A copy
// holds its own reference to the script.
class AIHandler
{
public:
    enum Flag : uint8_t
    {
        kFlagCustom = 0x2,
        kFlagEmpty = 0x4,
    };

    AIHandler() = default;
    AIHandler(const AIHandler& other) { *this = other; }
    AIHandler& operator=(const AIHandler& other);
    // Releases the script.
    ~AIHandler();

    uint8_t GetFlags() const { return iFlags; }
    bool IsCustom() const { return (iFlags & kFlagCustom) != 0; }
    void SetAsCustom(bool custom);
    void SetAsEmpty();

    Script* GetScript() const { return pScript; }
    // Counted setter: the new script gains a reference, the old one loses one.
    void SetScript(Script* script);

private:
    Script* pScript = nullptr;
    uint8_t iFlags = 0;
};

} // namespace Quarrion::EngineCore
