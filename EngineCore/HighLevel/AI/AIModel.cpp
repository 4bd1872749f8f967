/*
 * Holds the editable description of a script model: tables of variables, functions, states and
 * handlers, the last three tied to script resources named after the model and the member. Most
 * editing methods change a table and mark the model modified. Save refreshes the empty flags and
 * writes each member as a sized section without script text; Load finds the scripts again by name.
 * Files below version 5 go through a second set of readers that merge base and meta lists into the
 * same tables, and the editor then saves them in the current layout.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// File versions at which a field or a layout first appears. A reader tests them before it touches
// the field, because an older file has no bytes for it and every later read would be shifted.
constexpr uint8_t kFirstFlagsVersion = 4;
// Splits the two layouts: from here on there is one list per kind of member, below it separate
// base and meta lists.
constexpr uint8_t kFirstBlocksVersion = 5;
constexpr uint8_t kFirstTableValuesVersion = 6;
constexpr uint8_t kFirstDesignerVersion = 7;
constexpr uint8_t kFirstXMLValuesVersion = 8;
constexpr uint8_t kFirstStateFlagsVersion = 9;
// Up to this version handler records carry no flags, and the custom flag is worked out from the
// handler's name.
constexpr uint8_t kLastNameRuleVersion = 2;

// Resource name of a member's script, from the model name and the member name: model Door and
// function Open give Door_Function_Open. Saved models find their scripts through these patterns,
// so changing one cuts existing models off from their scripts.
constexpr const char* kFunctionFormat = "%s_Function_%s";
constexpr const char* kHandlerFormat = "%s_Handler_%s";
// In these arrays and in the script arrays below, index 0 is onEnter, 1 is onLoop and 2 is
// onLeave.
constexpr const char* kStateFormats[3] = {"%s_State_%s_onEnter", "%s_State_%s_onLoop", "%s_State_%s_onLeave"};
constexpr const char* kBaseStateFormats[3] = {"%s_BaseState_%s_onEnter", "%s_BaseState_%s_onLoop",
                                              "%s_BaseState_%s_onLeave"};
// Endings of the Lua function names. AIInstance appends the same texts when it calls a state part,
// so both places must change together.
constexpr const char* kStateSuffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};

ResourceFactory* Factory()
{
    return Kernel::GetInstance()->GetResourceFactory();
}

bool IsEditor()
{
    return Kernel::GetInstance()->GetMode() == Kernel::kModeEditor;
}

String Separator()
{
    // Lua takes a line that begins with two dashes as a comment, so this line of 80 can stand
    // anywhere between the code lines of a script.
    String line;
    for (int i = 0; i < 80; ++i)
        line += '-';
    line += '\n';
    return line;
}

// The script text of a new member: its banner, its head line and its body.
String Skeleton(const char* kind, const String& member, const String& author, const String& head,
                const String& body)
{
    // The closing end is added here, so head must be an open function line with its own line
    // break, and body only the statements inside it.
    String text = Separator();
    text += String(kind) + member + String("\n");
    text += String("--  Author........... : ") + author + String("\n");
    text += "--  Description...... : \n";
    text += Separator() + String("\n");
    text += Separator();
    text += head;
    text += Separator();
    text += String("\t\n") + body + String("\t\n");
    text += Separator();
    text += "end\n";
    text += Separator();
    return text;
}

// A script is empty when missing or when its body holds only blanks.
bool IsScriptEmpty(const Script* script)
{
    if (!script)
        return true;
    bool empty = false;
    // When the body cannot be examined the script counts as not empty, so its calls are kept
    // rather than skipped.
    return script->FindIfBodyIsEmpty(empty) && empty;
}

void AddScriptReference(const Script* script, bool onlyModified, Array<ResourceRef>& references, bool& added)
{
    if (!script || (onlyModified && !script->HasBeenModified()))
        return;
    // added is set but never cleared, so one variable can gather the result of many calls. A
    // script that is already in the list does not count as added.
    if (references.AddIfNotPresent(ResourceRef(Resource::kTypeScript, script->GetName())))
        added = true;
}

// Reads a number, string or boolean initial value of that type; false for other types.
bool ReadScalarValue(File& file, uint32_t type, AIVariable& value)
{
    // The types not handled here return false without reading a byte, so the caller can go on and
    // read the value in its own way.
    switch (type)
    {
    case AIVariable::kTypeNumber:
    {
        float number = 0;
        file >> number;
        value.SetNumberValue(number);
        return true;
    }
    case AIVariable::kTypeString:
    {
        String text;
        file >> text;
        value.SetStringValue(text);
        return true;
    }
    case AIVariable::kTypeBoolean:
    {
        unsigned char flag = 0;
        file >> flag;
        value.SetBooleanValue(flag != 0);
        return true;
    }
    default:
        return false;
    }
}

template <typename Table>
void RemoveAllOf(Table& table)
{
    table.RemoveAll(true);
}
} // namespace

// The names of the built-in events. IsValidCustomHandlerName compares with them, which also
// decides the custom flag of handlers from files up to version 2, so a name added here changes how
// those files load.
const char* const AIModel::kEngineHandlerNames[kEngineHandlerCount] = {
    "onInit",           "onEnterFrame",         "onMouseMove",           "onMouseWheel",
    "onMouseButtonDown", "onMouseButtonUp",     "onKeyboardKeyDown",     "onKeyboardKeyUp",
    "onJoypadStickMove", "onJoypadButtonDown",  "onJoypadButtonUp",      "onJoypadMove",
    "onJoypadIRMove",    "onSensorCollision",   "onActivate",            "onDeactivate",
    "onUserEnterSession", "onUserLeaveSession", "onUserEnterScene",      "onUserLeaveScene",
    "onTouchSequenceBegin", "onTouchSequenceChange", "onTouchSequenceEnd", "onApplicationWillQuit",
};

AIModel::AIModel()
    : Resource(kTypeAIModel)
{
    AddFlags(kFlagSaveable);
}

AIModel::~AIModel()
{
    RemoveAllOf(hVariables);
    RemoveAllOf(hFunctions);
    RemoveAllOf(hStates);
    RemoveAllOf(hHandlers);
    sInitialState.Empty();
    aNamespaces.RemoveAll(true);
    sLuaName.Empty();
}

bool AIModel::Create(AIModel** model)
{
    *model = new (kMemoryCategoryDefault, __FILE__, __LINE__) AIModel();
    if (!*model)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate AIModel");
        return false;
    }
    return true;
}

bool AIModel::Create(Resource*& resource)
{
    AIModel* model = nullptr;
    // The other overload stores null when the allocation fails, so resource is null whenever this
    // returns false.
    bool created = Create(&model);
    resource = model;
    return created;
}

// ---------------------------------------------------------------------------------
// Names

void AIModel::SetName(const String& name)
{
    Resource::SetName(name);
    // The Lua name and the namespace are derived from the resource name and would go stale if a
    // rename left this out.
    ComputeLuaNameAndNamespaces();
}

void AIModel::ComputeLuaNameAndNamespaces()
{
    aNamespaces.RemoveAll(false);
    const String& name = GetName();
    // Only the last slash splits the name. In a/b/Door it is at 3, which gives the single
    // namespace entry a/b and the Lua name Door. Without a slash the list stays empty and the
    // whole name is the Lua name.
    uint32_t slash = name.FindLast("/");
    if (slash == String::kNone)
    {
        sLuaName = name;
        return;
    }
    aNamespaces.Add(name.Left(slash));
    sLuaName = name.Mid(slash + 1, String::kNone);
}

bool AIModel::IsValidCustomHandlerName(const String& name)
{
    // The comparison is exact, case included: onInit is refused, while oninit passes as a custom
    // name.
    for (const char* engineName : kEngineHandlerNames)
        if (std::strcmp(name.GetBuffer(), engineName) == 0 && !name.IsEmpty())
            return false;
    return true;
}

void AIModel::SetAutoDisableWhenObjectInvisible(bool enable)
{
    iModelFlags = enable ? (iModelFlags | kFlagAutoDisableWhenObjectInvisible)
                         : (iModelFlags & ~kFlagAutoDisableWhenObjectInvisible);
    SetModified();
}

const AIHandler* AIModel::GetHandler(const char* name) const
{
    return hHandlers.Get(String(name));
}

const AIState* AIModel::GetState(const char* name) const
{
    return hStates.Get(String(name));
}

int32_t AIModel::GetStateIndex(const char* name) const
{
    uint32_t index = 0;
    // The index is a position in the state table, so it may name another state once states are
    // added or removed. AIInstance keeps such an index as its current state.
    return hStates.SearchIndex(String(name), index) ? static_cast<int32_t>(index) : -1;
}

String AIModel::ScriptName(const char* format, const String& member) const
{
    String name;
    // format must take exactly two strings, the model name first and the member name second.
    name.Format(format, GetName().GetBuffer(), member.GetBuffer());
    return name;
}

// ---------------------------------------------------------------------------------
// Editing

Script* AIModel::CreateScript(const String& name, const String& text) const
{
    ResourceFactory* factory = Factory();
    Resource* resource = factory ? factory->CreatePersistantResource(kTypeScript, name) : nullptr;
    Script* script = static_cast<Script*>(resource);
    // Null when there is no factory or when it cannot make the resource; the Add methods then
    // leave their table unchanged.
    if (!script)
        return nullptr;
    script->SetSourceText(text);
    script->AddFlags(kFlagModified);
    script->Save();
    // The reference goes to the caller, which releases it after handing the script to a member.
    return script;
}

bool AIModel::AddFunction(const String& name, const String& author, const String& body)
{
    // The name is checked first, so a refused add creates no script resource.
    if (name.IsEmpty() || hFunctions.Get(name))
        return false;
    // For model Door and function Open this gives "function Door.Open ( )", the line that Skeleton
    // closes with its end.
    String head = String("function ") + GetName() + String(".") + name + String(" ( )\n");
    Script* script = CreateScript(ScriptName(kFunctionFormat, name),
                                  Skeleton("--  Function......... : ", name, author, head, body));
    if (!script)
        return false;
    if (hFunctions.AddEmpty(name))
        hFunctions.Get(name)->SetScript(script);
    script->Release();
    SetModified();
    return true;
}

bool AIModel::AddHandler(const String& name, const String& parameters, bool custom, const String& author,
                         const String& body)
{
    if (name.IsEmpty() || hHandlers.Get(name))
        return false;
    // parameters is put between the parentheses as it stands, so it must already be a Lua
    // parameter list such as "x, y".
    String head = String("function ") + GetName() + String(".") + name + String(" ( ") + parameters + String(" )\n");
    Script* script = CreateScript(ScriptName(kHandlerFormat, name),
                                  Skeleton("--  Handler.......... : ", name, author, head, body));
    if (!script)
        return false;
    if (hHandlers.AddEmpty(name))
    {
        AIHandler* handler = hHandlers.Get(name);
        // A custom handler is passed over by the built-in events, see
        // AIInstance::HasEngineHandler, and runs only when it is called by name.
        handler->SetAsCustom(custom);
        handler->SetScript(script);
    }
    script->Release();
    SetModified();
    return true;
}

bool AIModel::AddState(const String& name, const String& author, const String& onEnterBody, const String& onLoopBody,
                       const String& onLeaveBody)
{
    if (name.IsEmpty() || hStates.Get(name))
        return false;
    const String* bodies[3] = {&onEnterBody, &onLoopBody, &onLeaveBody};
    Script* scripts[3] = {};
    bool created = true;
    // Stops at the first script that cannot be made. The state is then not added, so a state never
    // enters the table with only some of its new scripts.
    for (int i = 0; i < 3 && created; ++i)
    {
        String head = String("function ") + GetName() + String(".") + name + String(kStateSuffixes[i]) + String(" ( )\n");
        scripts[i] = CreateScript(ScriptName(kStateFormats[i], name),
                                  Skeleton("--  State............ : ", name, author, head, *bodies[i]));
        created = scripts[i] != nullptr;
    }
    if (created && hStates.AddEmpty(name))
    {
        AIState* state = hStates.Get(name);
        state->SetOnEnterScript(scripts[0]);
        state->SetOnLoopScript(scripts[1]);
        state->SetOnLeaveScript(scripts[2]);
    }
    // Runs after success and failure alike. Slots that the loop did not reach are still null and
    // are passed over.
    for (Script* script : scripts)
        if (script)
            script->Release();
    if (created)
        SetModified();
    return created;
}

void AIModel::RemoveFunction(const String& name)
{
    // Takes the member out of the table only; no script resource is deleted here. The same holds
    // for the other removals.
    hFunctions.Remove(name);
    SetModified();
}

void AIModel::RemoveHandler(const String& name)
{
    hHandlers.Remove(name);
    SetModified();
}

void AIModel::RemoveState(const String& name)
{
    hStates.Remove(name);
    SetModified();
}

void AIModel::RemoveVariable(const String& name)
{
    // Existing instances keep their variables in the old order until RebuildVariablesMapping runs,
    // so until then their indices may not match the model's.
    hVariables.Remove(name);
    SetModified();
}

void AIModel::RemoveFunctionAt(uint32_t index)
{
    // An index past the end removes nothing.
    if (index < hFunctions.GetCount())
        hFunctions.RemoveAt(index);
    SetModified();
}

void AIModel::RemoveHandlerAt(uint32_t index)
{
    if (index < hHandlers.GetCount())
        hHandlers.RemoveAt(index);
    SetModified();
}

void AIModel::RemoveStateAt(uint32_t index)
{
    if (index < hStates.GetCount())
        hStates.RemoveAt(index);
    SetModified();
}

void AIModel::RemoveAllFunctions()
{
    RemoveAllOf(hFunctions);
    SetModified();
}

void AIModel::RemoveAllHandlers()
{
    RemoveAllOf(hHandlers);
    SetModified();
}

void AIModel::RemoveAllStates()
{
    RemoveAllOf(hStates);
    SetModified();
}

void AIModel::RemoveAllVariables()
{
    RemoveAllOf(hVariables);
    SetModified();
}

void AIModel::SetStateAsInitial(uint32_t index)
{
    sInitialState = *hStates.GetKeyAt(index);
}

void AIModel::SetVariableType(uint32_t index, AIVariable::Type type)
{
    // The caller must pass an index below the variable count: unlike the removals by index, the
    // SetVariable methods do not test it.
    hVariables.GetAt(index)->oValue.SetType(type);
    SetModified();
}

void AIModel::SetVariableDescription(uint32_t index, const String& text)
{
    hVariables.GetAt(index)->sDescription = text;
    SetModified();
}

void AIModel::SetVariableDesignerViewType(uint32_t index, uint8_t type)
{
    hVariables.GetAt(index)->iDesignerViewType = type;
    SetModified();
}

void AIModel::SetVariableDesignerViewParams(uint32_t index, const String& text)
{
    hVariables.GetAt(index)->sDesignerViewParams = text;
    SetModified();
}

void AIModel::SetVariableExposedToDesigners(uint32_t index, bool exposed)
{
    uint8_t& flags = hVariables.GetAt(index)->iDesignerFlags;
    // The stored bit means hidden, so exposing a variable clears it and hiding sets it. The other
    // designer flags are kept.
    flags = exposed ? (flags & ~AIVariableTemplate::kDesignerFlagHidden) : (flags | AIVariableTemplate::kDesignerFlagHidden);
    SetModified();
}

void AIModel::SetVariableNumberInitValue(uint32_t index, float value)
{
    hVariables.GetAt(index)->oValue.SetNumberValue(value);
    SetModified();
}

void AIModel::SetVariableStringInitValue(uint32_t index, const String& value)
{
    hVariables.GetAt(index)->oValue.SetStringValue(value);
    SetModified();
}

void AIModel::SetVariableBooleanInitValue(uint32_t index, bool value)
{
    hVariables.GetAt(index)->oValue.SetBooleanValue(value);
    SetModified();
}

void AIModel::SetVariableTableInitValue(uint32_t index, const AIVariable::Table* items)
{
    hVariables.GetAt(index)->oValue.SetTableValue(items);
    SetModified();
}

void AIModel::SetVariableHashTableInitValue(uint32_t index, const AIVariable::HashTable* table)
{
    AIVariable& value = hVariables.GetAt(index)->oValue;
    // The type comes first, so that the value has a hashtable to copy into. With a null table the
    // variable still becomes a hashtable, but nothing is copied.
    value.SetType(AIVariable::kTypeHashtable);
    if (value.GetHashTableValue() && table)
        value.GetHashTableValue()->Copy(*table);
    SetModified();
}

void AIModel::SetVariableXMLObjectInitValue(uint32_t index, const XMLObject* xml)
{
    AIVariable& value = hVariables.GetAt(index)->oValue;
    // The same order as for a hashtable: first the type, then the copy into the XML object that
    // the value now holds.
    value.SetType(AIVariable::kTypeXML);
    if (value.GetXMLValue() && xml)
        value.GetXMLValue()->Copy(*xml);
    SetModified();
}

// ---------------------------------------------------------------------------------
// Checks and references

void AIModel::Optimize()
{
    // Refreshes the flags that let AIInstance skip state parts and built-in handlers with nothing
    // in them. They reflect the scripts at this moment, so a body edited later needs another pass,
    // which Save makes. Functions have no such flag.
    for (uint32_t i = 0; i < hStates.GetCount(); ++i)
    {
        AIState* state = hStates.GetAt(i);
        state->SetOnEnterScriptAsEmpty(IsScriptEmpty(state->GetOnEnterScript()));
        state->SetOnLoopScriptAsEmpty(IsScriptEmpty(state->GetOnLoopScript()));
        state->SetOnLeaveScriptAsEmpty(IsScriptEmpty(state->GetOnLeaveScript()));
    }
    for (uint32_t i = 0; i < hHandlers.GetCount(); ++i)
    {
        AIHandler* handler = hHandlers.GetAt(i);
        handler->SetAsEmpty(IsScriptEmpty(handler->GetScript()));
    }
}

bool AIModel::HasBeenModified() const
{
    // The model's own flag is the cheap test. Failing that, one modified script is enough: the
    // search starts from an empty list and returns true as soon as it has added something.
    if (Resource::GetFlags() & kFlagModified)
        return true;
    Array<ResourceRef> references;
    return SearchReferencedResources(kTypeAll, references, true, false);
}

bool AIModel::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified, bool) const
{
    // Scripts are the only resources reported here, so a request for any other single type ends at
    // once. The result tells whether this call added a reference, not whether the model has one.
    if (type != kTypeScript && type != kTypeAll)
        return false;
    bool added = false;
    for (uint32_t i = 0; i < hStates.GetCount(); ++i)
    {
        const AIState* state = hStates.GetAt(i);
        AddScriptReference(state->GetOnEnterScript(), onlyModified, references, added);
        AddScriptReference(state->GetOnLoopScript(), onlyModified, references, added);
        AddScriptReference(state->GetOnLeaveScript(), onlyModified, references, added);
    }
    for (uint32_t i = 0; i < hFunctions.GetCount(); ++i)
        AddScriptReference(hFunctions.GetAt(i)->GetScript(), onlyModified, references, added);
    for (uint32_t i = 0; i < hHandlers.GetCount(); ++i)
        AddScriptReference(hHandlers.GetAt(i)->GetScript(), onlyModified, references, added);
    return added;
}

// ---------------------------------------------------------------------------------
// Life cycle

bool AIModel::Reload()
{
    // The Lua side is dropped before the tables change. AIInstance::CallBegin registers the model
    // again at the next call, then with the reloaded content.
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    if (games && games->GetGameCount() > 0 && games->GetGameAt(0)->GetAIStack())
        games->GetGameAt(0)->GetAIStack()->UnregisterAIModel(this);
    // The tables must be empty before Load, since LoadVariables and the readers of the old layout
    // add to what is there.
    hVariables.RemoveAll(true);
    hFunctions.RemoveAll(true);
    hStates.RemoveAll(true);
    hHandlers.RemoveAll(true);
    return Load();
}

bool AIModel::Duplicate(const String& newName) const
{
    ResourceFactory* factory = Factory();
    if (!factory)
        return false;
    String folder = Kernel::GetInstance()->GetWorkPath() + factory->GetResourcesDirectory() +
                    factory->GetDirectory(kTypeAIModel);
    String extension = String(".") + factory->GetExtension(kTypeAIModel);
    // The file can be copied as it is, because its member records hold bare member names without
    // the model's name.
    if (!FileUtils::CopyFile(folder + GetName() + extension, folder + newName + extension, false))
        return false;
    Array<ResourceRef> scripts;
    SearchReferencedResources(kTypeScript, scripts, false, false);
    const uint32_t prefix = GetName().GetLength();
    for (const ResourceRef& ref : scripts)
    {
        // Swaps the model's name at the front and keeps the rest. With Door (4 letters) copied to
        // Gate, Door_Function_Open loses its first 4 characters and becomes Gate_Function_Open.
        String target = newName + ref.sName.Mid(prefix, String::kNone);
        if (Resource* copy = factory->DuplicatePersistantResource(kTypeScript, ref.sName, target))
            copy->Release();
    }
    // The model is fetched only after its scripts are copied, because loading it looks them up
    // under the new name.
    auto* model = static_cast<AIModel*>(factory->GetResource(kTypeAIModel, newName));
    if (!model)
        return false;
    for (const ResourceRef& ref : scripts)
    {
        String target = newName + ref.sName.Mid(prefix, String::kNone);
        auto* script = static_cast<Script*>(factory->GetResource(kTypeScript, target));
        // A script whose copy could not be made is left out, and the other members are still tied
        // to theirs.
        if (!script)
            continue;
        // The copied text still defines its function under the old model's name. It is changed to
        // the new one and saved before the script is handed to its member.
        script->ReplaceFunctionMetatable(newName);
        script->Save();
        String function;
        script->FindFunctionName(function);
        // The script does not say which kind of member it belongs to, so its function name is
        // tried as a function, then as a handler, then as a state part. It must be known to both
        // the source and the copy.
        if (hFunctions.Get(function) && model->hFunctions.Get(function))
            model->hFunctions.Get(function)->SetScript(script);
        else if (hHandlers.Get(function) && model->hHandlers.Get(function))
            model->hHandlers.Get(function)->SetScript(script);
        else
            for (int i = 0; i < 3; ++i)
            {
                String suffix(kStateSuffixes[i]);
                if (!function.EndsBy(suffix))
                    continue;
                // Idle_onLoop has 11 characters and its suffix 7, so the first 4 are kept and the
                // state is Idle.
                String state = function.Left(function.GetLength() - suffix.GetLength());
                AIState* target = model->hStates.Get(state);
                if (hStates.Get(state) && target)
                {
                    if (i == 0)
                        target->SetOnEnterScript(script);
                    else if (i == 1)
                        target->SetOnLoopScript(script);
                    else
                        target->SetOnLeaveScript(script);
                }
                break;
            }
        script->Release();
    }
    model->Release();
    return true;
}

// ---------------------------------------------------------------------------------
// The model file

bool AIModel::Save()
{
    // The empty flags are written with the states and handlers, so they must be brought up to date
    // first.
    Optimize();
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << iModelFlags;
    // This order is the file format: Load reads variables, functions, states and handlers in the
    // same sequence.
    SaveVariables(file);
    SaveFunctions(file);
    SaveStates(file);
    SaveHandlers(file);
    bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

bool AIModel::Load()
{
    File file;
    unsigned char version = 0;
    // Only a file that cannot be opened or whose header is refused makes the load fail. Damage
    // found later is logged, and the model keeps what was read.
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    if (version >= kFirstFlagsVersion)
        file >> iModelFlags;
    bool read = true;
    // The lists follow each other without offsets. The && chain stops at the first one that fails,
    // since the next would start reading at the wrong byte.
    if (version >= kFirstBlocksVersion)
        read = LoadVariables(file, version) && LoadFunctions(file, version) && LoadStates(file, version) &&
               LoadHandlers(file, version);
    else
        read = LoadBaseVariables(file, version) && LoadBaseFunctions(file, version) &&
               LoadBaseStates(file, version) && LoadMetaVariables(file, version) &&
               LoadMetaFunctions(file, version) && LoadMetaHandlers(file, version);
    if (!read || file.IsDamaged())
        Log::WarningF(kLogCategoryLoadSave, "AI model file '%s' is damaged : what could be read is kept",
                      GetName().GetBuffer());
    RemoveFlags(kFlagModified);
    file.Close();
    // Converts a file of the old layout on the spot, after it has been closed for reading. Only
    // the editor does this; in other modes the old file stays and is converted in memory at each
    // load.
    if (version < kFirstBlocksVersion && IsEditor())
    {
        SetModified();
        Save();
    }
    return true;
}

bool AIModel::ReadCount(File& file, uint32_t& count, const char* what) const
{
    // With 40 bytes left, at most 10 members are accepted. The test keeps a damaged count from
    // driving the loops of the callers far past the data.
    file >> count;
    // Every member is a File section of at least its 4-byte size.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / 4)
    {
        Log::WarningF(kLogCategoryLoadSave, "AI model '%s' : %u %s do not fit the file", GetName().GetBuffer(), count,
                      what);
        count = 0;
        return false;
    }
    return true;
}

bool AIModel::SaveVariables(File& file) const
{
    file << hVariables.GetCount();
    for (uint32_t i = 0; i < hVariables.GetCount(); ++i)
    {
        const AIVariableTemplate& variable = *hVariables.GetAt(i);
        const AIVariable& value = variable.oValue;
        // The section stores the record's size, so a reader can pass over fields it does not know
        // and still find the next variable.
        if (!file.BeginWriteSection())
            continue;
        file << *hVariables.GetKeyAt(i) << static_cast<uint32_t>(value.GetType()) << variable.sDescription;
        switch (value.GetType())
        {
        case AIVariable::kTypeNumber:
            file << value.GetNumberValue();
            break;
        case AIVariable::kTypeString:
            file << value.GetStringValue();
            break;
        case AIVariable::kTypeBoolean:
            file << static_cast<unsigned char>(value.GetBooleanValue() ? 1 : 0);
            break;
        case AIVariable::kTypeTable:
        {
            // The table's record without its type byte: the count and the items.
            AIVariable table = value;
            const AIVariable::Table* items = table.GetTableValue();
            uint32_t count = items ? items->GetCount() : 0;
            file << count;
            for (uint32_t k = 0; k < count; ++k)
                if (file.BeginWriteSection())
                {
                    (*items)[k].Save(file);
                    file.EndWriteSection();
                }
            break;
        }
        case AIVariable::kTypeHashtable:
            // The entries of a hashtable are not stored. A single zero takes their place, and
            // LoadVariableValue reads it and drops it.
            file << 0u;
            break;
        case AIVariable::kTypeXML:
        {
            // An XML value is stored as text, which stays empty when there is no XML object; the
            // reader parses only a text that is not empty.
            String text;
            if (value.GetXMLValue())
                value.GetXMLValue()->DumpToString(text);
            file << text;
            break;
        }
        default:
            break;
        }
        // Written after the value for every type, nil included, because the reader takes these
        // fields at the end of each record.
        file << variable.iDesignerViewType << variable.iDesignerFlags << variable.sDesignerViewParams;
        file.EndWriteSection();
    }
    return true;
}

bool AIModel::SaveFunctions(File& file) const
{
    file << hFunctions.GetCount();
    for (uint32_t i = 0; i < hFunctions.GetCount(); ++i)
        if (file.BeginWriteSection())
        {
            // The name is enough, since FetchScript builds the script's resource name from it.
            file << *hFunctions.GetKeyAt(i);
            file.EndWriteSection();
        }
    return true;
}

bool AIModel::SaveStates(File& file) const
{
    file << hStates.GetCount();
    for (uint32_t i = 0; i < hStates.GetCount(); ++i)
        if (file.BeginWriteSection())
        {
            file << *hStates.GetKeyAt(i) << hStates.GetAt(i)->GetFlags();
            file.EndWriteSection();
        }
    // Stands after the list and outside its sections. The reader needs the states first, to check
    // this name against them.
    file << sInitialState;
    return true;
}

bool AIModel::SaveHandlers(File& file) const
{
    file << hHandlers.GetCount();
    for (uint32_t i = 0; i < hHandlers.GetCount(); ++i)
        if (file.BeginWriteSection())
        {
            file << *hHandlers.GetKeyAt(i) << hHandlers.GetAt(i)->GetFlags();
            file.EndWriteSection();
        }
    return true;
}

bool AIModel::LoadVariables(File& file, uint8_t version)
{
    return LoadVariableList(file, version, false);
}

// The list of variable records: name, type and description (then one unused byte in
// the old layout), then the value. Old records store only scalar values.
bool AIModel::LoadVariableList(File& file, uint8_t version, bool legacy)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, "variables"))
        return false;
    // The records are read in file order and put into the table at once, sorted.
    SortedTableBatch<Variables, String, AIVariableTemplate> read(hVariables);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            // Keeps the variables read before the broken section. The false return then stops Load
            // from reading the lists that follow.
            read.MoveInto(hVariables);
            return false;
        }
        String name;
        file >> name;
        // When the batch gives no entry for the name, the rest of the record is left unread and
        // EndReadSection moves on to the next one.
        if (AIVariableTemplate* variable = read.Add(name))
        {
            uint32_t type = 0;
            file >> type >> variable->sDescription;
            if (legacy)
            {
                unsigned char skipped = 0;
                file >> skipped;
            }
            AIVariable& value = variable->oValue;
            // A number above kTypeXML is not a type known here, so the variable becomes nil
            // instead of holding an invalid enum value.
            value.SetType(type <= AIVariable::kTypeXML ? static_cast<AIVariable::Type>(type) : AIVariable::kTypeNil);
            if (legacy)
                ReadScalarValue(file, type, value);
            else
                LoadVariableValue(file, type, *variable, version);
        }
        file.EndReadSection();
    }
    read.MoveInto(hVariables);
    return true;
}

void AIModel::LoadVariableValue(File& file, uint32_t type, AIVariableTemplate& variable, uint8_t version)
{
    AIVariable& value = variable.oValue;
    // A scalar has been read in full once ReadScalarValue returns true. It is then turned into nil
    // so that the switch does nothing more, and the designer fields below are still read.
    switch (ReadScalarValue(file, type, value) ? uint32_t(AIVariable::kTypeNil) : type)
    {
    case AIVariable::kTypeTable:
        // Files of version 5 hold no table contents, so nothing may be read for them here.
        if (version >= kFirstTableValuesVersion && value.GetTableValue())
        {
            uint32_t items = 0;
            file >> items;
            // Each item is a section with its 4-byte size and at least one byte in it, so 52 bytes
            // left allow at most 10 items. The test comes before Grow, which would otherwise
            // reserve room for a damaged count.
            if (items > file.GetBytesLeftInSection() / 5)
            {
                Log::WarningF(kLogCategoryLoadSave, "AI model '%s' : table of %u items does not fit",
                              GetName().GetBuffer(), items);
                break;
            }
            AIVariable::Table* table = value.GetTableValue();
            table->Grow(items);
            for (uint32_t k = 0; k < items; ++k)
            {
                const bool opened = file.BeginReadSection();
                AIVariable item;
                bool loaded = opened && item.Load(file);
                file.EndReadSection();
                // The first item that cannot be read ends the table; the items before it stay.
                if (!loaded)
                    break;
                table->Add(item);
            }
        }
        break;
    case AIVariable::kTypeHashtable:
    {
        uint32_t ignored = 0;
        file >> ignored;
        break;
    }
    case AIVariable::kTypeXML:
        // Version 8 is the first with XML text; an XML variable from an older file gets no content
        // from it.
        if (version >= kFirstXMLValuesVersion)
        {
            String text;
            file >> text;
            if (!text.IsEmpty() && value.GetXMLValue())
                value.GetXMLValue()->CreateFromString(text.GetBuffer());
        }
        break;
    default:
        break;
    }
    // Variables from files before version 7 keep the template's own values for these three fields.
    if (version >= kFirstDesignerVersion)
        file >> variable.iDesignerViewType >> variable.iDesignerFlags >> variable.sDesignerViewParams;
}

Script* AIModel::FetchScript(const char* format, const char* legacyFormat, const String& member) const
{
    ResourceFactory* factory = Factory();
    if (!factory)
        return nullptr;
    String name = ScriptName(format, member);
    if (!legacyFormat)
        return static_cast<Script*>(factory->GetResource(kTypeScript, name));
    String legacyName = ScriptName(legacyFormat, member);
    // The editor copies the old script to its new name, because the model will be saved in the
    // current layout and looked up there from then on. Other modes use the old script under its
    // old name and create nothing.
    if (IsEditor())
        return static_cast<Script*>(factory->DuplicatePersistantResource(kTypeScript, legacyName, name));
    return static_cast<Script*>(factory->GetResource(kTypeScript, legacyName));
}

bool AIModel::LoadFunctionList(File& file, const char* legacyFormat)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, "functions"))
        return false;
    SortedTableBatch<Functions, String, AIFunction> read(hFunctions);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            read.MoveInto(hFunctions);
            return false;
        }
        // Fields after the name (old files' flags and texts) end with the section.
        String name;
        file >> name;
        // Fetched before the batch is asked for an entry, so the reference is released below
        // whether or not the function was added.
        Script* script = FetchScript(kFunctionFormat, legacyFormat, name);
        if (AIFunction* function = read.Add(name))
            function->SetScript(script);
        if (script)
            script->Release();
        file.EndReadSection();
    }
    read.MoveInto(hFunctions);
    return true;
}

bool AIModel::LoadFunctions(File& file, uint8_t version)
{
    // Cleared here and not in LoadFunctionList, because a file of the old layout goes through that
    // one twice, for its base and its meta functions, and both must end up in the table.
    hFunctions.RemoveAll(true);
    (void)version;
    return LoadFunctionList(file, nullptr);
}

void AIModel::ReadInitialStateName(File& file)
{
    file >> sInitialState;
    // A name without a matching state is dropped. This looks in hStates, so the states read must
    // have been moved into it already.
    if (!hStates.Get(sInitialState))
        sInitialState.Empty();
}

bool AIModel::LoadStateList(File& file, uint8_t version, bool legacy)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, "states"))
        return false;
    SortedTableBatch<States, String, AIState> read(hStates);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            read.MoveInto(hStates);
            return false;
        }
        String name;
        file >> name;
        uint8_t flags = 0;
        // The flags stay 0 for files without this byte. Optimize works the empty flags out again
        // at the next Save.
        if (!legacy && version >= kFirstStateFlagsVersion)
            file >> flags;
        Script* scripts[3];
        // In the old layout the three scripts carry _BaseState_ names, which FetchScript maps to
        // the current ones.
        for (int k = 0; k < 3; ++k)
            scripts[k] = FetchScript(kStateFormats[k], legacy ? kBaseStateFormats[k] : nullptr, name);
        if (AIState* state = read.Add(name))
        {
            state->SetOnEnterScript(scripts[0]);
            state->SetOnLoopScript(scripts[1]);
            state->SetOnLeaveScript(scripts[2]);
            state->SetFlags(flags);
        }
        for (Script* script : scripts)
            if (script)
                script->Release();
        file.EndReadSection();
    }
    read.MoveInto(hStates);
    // Reached only when the whole list was read. After a broken section the position in the file
    // is not that of the name, and the early return leaves it unread.
    ReadInitialStateName(file);
    return true;
}

bool AIModel::LoadStates(File& file, uint8_t version)
{
    hStates.RemoveAll(true);
    return LoadStateList(file, version, false);
}

bool AIModel::LoadHandlerList(File& file, uint8_t version, bool legacy)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, "handlers"))
        return false;
    SortedTableBatch<Handlers, String, AIHandler> read(hHandlers);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            read.MoveInto(hHandlers);
            return false;
        }
        String name;
        file >> name;
        uint8_t flags = 0;
        // Records of version 1 have one more text after the name, which is read and dropped.
        if (legacy && version == 1)
        {
            String skipped;
            file >> skipped;
        }
        // The current layout and old files from version 3 on store the flags. For versions 1 and 2
        // the name decides: onDoorOpen becomes custom, while onInit stays a built-in handler that
        // the engine's events may call.
        if (!legacy || version > kLastNameRuleVersion)
            file >> flags;
        else if (IsValidCustomHandlerName(name))
            flags = AIHandler::kFlagCustom;
        // The old pattern is passed only for old files; null makes FetchScript look under the
        // current name alone.
        Script* script = FetchScript(kHandlerFormat, legacy ? "%s_MetaHandler_%s" : nullptr, name);
        if (AIHandler* handler = read.Add(name))
        {
            handler->SetScript(script);
            handler->SetFlags(flags);
        }
        if (script)
            script->Release();
        file.EndReadSection();
    }
    read.MoveInto(hHandlers);
    return true;
}

bool AIModel::LoadHandlers(File& file, uint8_t version)
{
    // The old layout does not pass through here: LoadMetaHandlers calls LoadHandlerList directly.
    hHandlers.RemoveAll(true);
    return LoadHandlerList(file, version, false);
}

bool AIModel::LoadLegacyVariables(File& file)
{
    // The version given has no effect: with legacy set, the list reader uses the fixed old record
    // and reads scalar values only.
    return LoadVariableList(file, 0, true);
}

bool AIModel::LoadBaseVariables(File& file, uint8_t)
{
    return LoadLegacyVariables(file);
}

bool AIModel::LoadMetaVariables(File& file, uint8_t)
{
    // Second of the two variable lists in an old file. It goes into the same table as the base
    // variables, so nothing may be cleared in between.
    return LoadLegacyVariables(file);
}

bool AIModel::LoadBaseFunctions(File& file, uint8_t)
{
    return LoadFunctionList(file, "%s_BaseFunction_%s");
}

bool AIModel::LoadBaseStates(File& file, uint8_t version)
{
    return LoadStateList(file, version, true);
}

bool AIModel::LoadMetaFunctions(File& file, uint8_t)
{
    // Adds to the functions already read by LoadBaseFunctions; only the old script name pattern
    // differs.
    return LoadFunctionList(file, "%s_MetaFunction_%s");
}

bool AIModel::LoadMetaHandlers(File& file, uint8_t version)
{
    // The last list of the old layout, which has no base handlers. The version is passed on
    // because records differ between versions 1, 2 and later.
    return LoadHandlerList(file, version, true);
}

} // namespace Quarrion::EngineCore
