#pragma once

#include "EngineCore/HighLevel/AI/AIModelMembers.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class XMLObject;

// An AI model: the script class of AI instances, a resource of type 8 ("AIModels/",
// "aim"). It holds named variables with initial values and designer settings, named
// functions, states (enter, loop and leave scripts) and event handlers, the initial
// state, a flags word, and the Lua name and namespace of its table in a game's Lua
// state (the resource name split at its last "/": "Folder/Sub/Enemy" has the namespace
// "Folder/Sub" and the Lua name "Enemy").
//
// The model holds no script text: every member's code is a Script resource of its own,
// named from the model's resource name and the member's name ("%s_Function_%s",
// "%s_Handler_%s", "%s_State_%s_onEnter|onLoop|onLeave"), to which the model keeps
// counted references. The four member tables keep the string table's order (key
// length, then bytes); positions address members in that order.
//
// The model file (version 9 written, 1 to 9 read): the header, the flags word (from 4),
// then the variables, functions, states and handlers blocks (from 5) or the six lists
// of the old layout (1 to 4), one File section per member. In editor mode an old file
// is rewritten at once in the current version; the player never writes it.
class AIModel : public Resource
{
public:
    enum Flag : uint32_t
    {
        kFlagAutoDisableWhenObjectInvisible = 0x1,
    };

    using Variables = StringHashTable<AIVariableTemplate, kMemoryCategoryAI>;
    using Functions = StringHashTable<AIFunction, kMemoryCategoryAI>;
    using States = StringHashTable<AIState, kMemoryCategoryAI>;
    using Handlers = StringHashTable<AIHandler, kMemoryCategoryAI>;

    static constexpr unsigned char kFileVersion = 9;
    // The names of the engine's own events; every other handler name is custom.
    static constexpr uint32_t kEngineHandlerCount = 24;
    static const char* const kEngineHandlerNames[kEngineHandlerCount];

    AIModel();

    // A new empty model (reference count 1); false, logged, when memory runs out.
    static bool Create(AIModel** model);
    // The resource factory's create function of type 8.
    static bool Create(Resource*& resource);

    // Stores the resource name and derives the Lua name and namespaces from it.
    void SetName(const String& name) override;
    void ComputeLuaNameAndNamespaces();
    const String& GetLuaName() const { return sLuaName; }
    // Empty, or one entry: the part of the resource name before its last "/".
    const Array<String>& GetNamespaces() const { return aNamespaces; }
    // False for the 24 engine handler names (exact case), true for any other.
    static bool IsValidCustomHandlerName(const String& name);

    uint32_t GetModelFlags() const { return iModelFlags; }
    void SetAutoDisableWhenObjectInvisible(bool enable);
    const String& GetInitialStateName() const { return sInitialState; }

    const Variables& GetVariables() const { return hVariables; }
    Variables& GetVariables() { return hVariables; }
    const Functions& GetFunctions() const { return hFunctions; }
    Functions& GetFunctions() { return hFunctions; }
    const States& GetStates() const { return hStates; }
    States& GetStates() { return hStates; }
    const Handlers& GetHandlers() const { return hHandlers; }
    Handlers& GetHandlers() { return hHandlers; }
    // The position of the variable (the index of an instance's variable), or false.
    bool GetVariableIndex(const String& name, uint32_t& index) const { return hVariables.SearchIndex(name, index); }
    uint32_t GetVariableCount() const { return hVariables.GetCount(); }
    // The member of that name, or null.
    const AIHandler* GetHandler(const char* name) const;
    const AIState* GetState(const char* name) const;
    // The position of the state, or -1.
    int32_t GetStateIndex(const char* name) const;

    // Editing. Each adds a member with new script resources holding a skeleton text
    // (saved at once); false, with nothing created, for an empty name or a name
    // already present, and false when the resource factory gives no script.
    bool AddFunction(const String& name, const String& author, const String& body);
    bool AddHandler(const String& name, const String& parameters, bool custom, const String& author,
                    const String& body);
    bool AddState(const String& name, const String& author, const String& onEnterBody, const String& onLoopBody,
                  const String& onLeaveBody);
    // Removals set the modified flag, also when nothing was removed.
    void RemoveFunction(const String& name);
    void RemoveHandler(const String& name);
    void RemoveState(const String& name);
    void RemoveVariable(const String& name);
    void RemoveFunctionAt(uint32_t index);
    void RemoveHandlerAt(uint32_t index);
    void RemoveStateAt(uint32_t index);
    void RemoveAllFunctions();
    void RemoveAllHandlers();
    void RemoveAllStates();
    void RemoveAllVariables();
    // The initial state becomes the state at index (below the state count). Leaves the
    // modified flag alone.
    void SetStateAsInitial(uint32_t index);

    // Variable setters, by position (below the variable count); each sets the modified
    // flag.
    void SetVariableType(uint32_t index, AIVariable::Type type);
    void SetVariableDescription(uint32_t index, const String& text);
    void SetVariableDesignerViewType(uint32_t index, uint8_t type);
    void SetVariableDesignerViewParams(uint32_t index, const String& text);
    void SetVariableExposedToDesigners(uint32_t index, bool exposed);
    void SetVariableNumberInitValue(uint32_t index, float value);
    void SetVariableStringInitValue(uint32_t index, const String& value);
    void SetVariableBooleanInitValue(uint32_t index, bool value);
    void SetVariableTableInitValue(uint32_t index, const AIVariable::Table* items);
    void SetVariableHashTableInitValue(uint32_t index, const AIVariable::HashTable* table);
    void SetVariableXMLObjectInitValue(uint32_t index, const XMLObject* xml);

    // Recomputes the empty flags of every state and handler from their scripts' bodies
    // (a missing script is empty; a body that cannot be judged is not).
    void Optimize();
    // The modified flag, or a modified script of the model.
    bool HasBeenModified() const override;
    // The model's scripts (states, then functions, then handlers), each once; only
    // for type 5 or every type.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;

    bool Load() override;
    bool Save() override;
    // Unregisters the model from the first game's Lua stack, empties it and loads it
    // again.
    bool Reload() override;
    // Copies the model file and its scripts under a new name; false when the file
    // cannot be copied (always, on this player) or the copy cannot be loaded.
    bool Duplicate(const String& newName) const override;

protected:
    ~AIModel() override;

private:
    void SetModified() { AddFlags(kFlagModified); }
    // A new script resource named name holding text, saved; null (nothing left) when
    // the factory gives none.
    Script* CreateScript(const String& name, const String& text) const;
    String ScriptName(const char* format, const String& member) const;
    // The script of a member read from a file: the current name, or, from an old file,
    // the old name (fetched in the player, duplicated to the current name in editor
    // mode).
    Script* FetchScript(const char* format, const char* legacyFormat, const String& member) const;

    bool LoadVariables(File& file, uint8_t version);
    bool LoadFunctions(File& file, uint8_t version);
    bool LoadStates(File& file, uint8_t version);
    bool LoadHandlers(File& file, uint8_t version);
    bool SaveVariables(File& file) const;
    bool SaveFunctions(File& file) const;
    bool SaveStates(File& file) const;
    bool SaveHandlers(File& file) const;
    bool LoadBaseVariables(File& file, uint8_t version);
    bool LoadBaseFunctions(File& file, uint8_t version);
    bool LoadBaseStates(File& file, uint8_t version);
    bool LoadMetaVariables(File& file, uint8_t version);
    bool LoadMetaFunctions(File& file, uint8_t version);
    bool LoadMetaHandlers(File& file, uint8_t version);
    // The shared steps of the block readers.
    bool ReadCount(File& file, uint32_t& count, const char* what) const;
    bool LoadLegacyVariables(File& file);
    bool LoadVariableList(File& file, uint8_t version, bool legacy);
    void LoadVariableValue(File& file, uint32_t type, AIVariableTemplate& variable, uint8_t version);
    bool LoadFunctionList(File& file, const char* legacyFormat);
    bool LoadStateList(File& file, uint8_t version, bool legacy);
    bool LoadHandlerList(File& file, uint8_t version, bool legacy);
    void ReadInitialStateName(File& file);

    uint32_t iModelFlags = 0;
    String sLuaName;
    Array<String> aNamespaces;
    Variables hVariables;
    Functions hFunctions;
    States hStates;
    Handlers hHandlers;
    String sInitialState;
};

} // namespace Quarrion::EngineCore
