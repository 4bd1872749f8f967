#pragma once

#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// An AI model: a script class whose instances live on objects and users. Its resource
// name may carry folders ("Characters/Hero"); its script name is the part after the
// last "/" (the whole name without one), under which messages find its instances.
// It knows its variables (name to index; the index selects an instance's variable)
// and its handlers by name.
//
// The script runtime does not exist in the engine yet: of a model file only the header
// is read, so a model has the variables and handlers its creator gives it, and no code.
// The resource factory makes models of type 8 through Create.
class AIModel : public Resource
{
public:
    AIModel()
        : Resource(kTypeAIModel)
    {
    }

    // Stores the resource name and derives the script name from it.
    void SetName(const String& name) override;
    const String& GetScriptName() const { return sScriptName; }

    // Variable name to variable index (0 to count - 1).
    StringHashTable<uint32_t, kMemoryCategoryAI>& GetVariables() { return hVariables; }
    const StringHashTable<uint32_t, kMemoryCategoryAI>& GetVariables() const { return hVariables; }
    // Appends a variable under the next index; false when the name is taken.
    bool AddVariable(const String& name);
    uint32_t GetVariableCount() const { return hVariables.GetCount(); }

    StringHashTable<AIHandler, kMemoryCategoryAI>& GetHandlers() { return hHandlers; }
    const StringHashTable<AIHandler, kMemoryCategoryAI>& GetHandlers() const { return hHandlers; }
    // The handler of that name, or null.
    const AIHandler* GetHandler(const char* name) const;

    // Newest model file version.
    static constexpr unsigned char kFileVersion = 9;

    // The resource factory's create function of type 8.
    static bool Create(Resource*& resource);

    // Reads the model file's header (the body comes with the script runtime); false
    // without a file or with a bad header.
    bool Load() override;
    bool Reload() override { return Load(); }
    // Nothing to write until the script runtime exists.
    bool Save() override { return false; }

protected:
    ~AIModel() override = default;

private:
    String sScriptName;
    StringHashTable<uint32_t, kMemoryCategoryAI> hVariables;
    StringHashTable<AIHandler, kMemoryCategoryAI> hHandlers;
};

} // namespace Quarrion::EngineCore
