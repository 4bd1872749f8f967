/*
 * Lets Lua scripts create, find, link, run and destroy the parts of a player's HUD. Each function
 * reads its arguments from the Lua stack, picks a HUDTree, works through that tree and returns
 * what a push helper returns, or 0 when it has no results. The tree is picked in one of three
 * ways: creation, destruction and tag lookups use the current user's tree, counting and indexing
 * use the tree of the user in argument 1, and rows that need a component's owner get component and
 * tree together from HUD::Resolve. No state is kept here between calls; it all lives in the trees.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Components.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HUD = AIScriptAPI_HUDSupport;

// The action of the current user's tree tagged by argument 2, with the tree; the
// warning "HUD Action '%s' not found" when the tag names none.
HUDAction* FindTaggedHUDAction(lua_State* L, HUDTree*& tree)
{
    // The tree goes out through the reference, so a non-null action implies a non-null tree. That
    // is why callers test the action alone before they use the tree.
    tree = HUD::GetCurrentUserTree();
    if (!tree)
        return nullptr;
    // Argument 1 is not read on this path; the tag is always argument 2.
    const char* tag = Helper::ReadString(L, 2);
    HUDAction* action = tree->GetActionFromTag(tag);
    if (!action)
        Log::WarningF(kLogCategoryScripting, "HUD Action '%s' not found", tag);
    return action;
}

// The member at index of one of the tree's registries, or null past its count.
template <typename T>
T* HUDRegistryMemberAt(const IntegerHashTable64<T*>& registry, uint32_t index)
{
    // The count is tested first because the slot GetAt returns is dereferenced at once. With 3
    // members, index 2 gives the last one and 3 gives null. The index is unsigned, so there is no
    // negative case to catch.
    return index < registry.GetCount() ? *registry.GetAt(index) : nullptr;
}

// True when candidate is element or one of element's containers: linking element
// into it would make a cycle.
bool IsHUDElementOrItsContainer(const HUDElement* element, const HUDElement* candidate)
{
    // The walk starts at element itself, so an element counts as its own container. If A holds B
    // and B holds C, a call with C and candidate A visits C, B, A and returns true, which stops A
    // from being put into C. The loop ends only because container chains have no cycle, the very
    // rule its caller keeps.
    for (const HUDElement* at = element; at; at = at->pContainer)
        if (at == candidate)
            return true;
    return false;
}
} // namespace

// ---- Template instances.

int AIScriptAPI_HUD_newTemplateInstance(lua_State* L)
{
    // The user is only checked: the instance is made in the current user's tree.
    HUDTree* tree = HUD::GetLocalUser(L, 1) ? HUD::GetCurrentUserTree() : nullptr;
    // ReadString is relied on to give a non-null pointer, since the first character is read below
    // without a null test. An empty name is refused before the factory is asked.
    const char* templateName = Helper::ReadString(L, 2);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!tree || !*templateName || !factory)
        return Helper::PushBoolean(L, false);
    // The name is used as given; the tree keeps nothing of the template.
    Resource* hudTemplate = factory->GetResource(Resource::kTypeHUDTemplate, String(templateName));
    if (!hudTemplate)
        return Helper::PushBoolean(L, false);
    // The result is held in a variable because the template must still be released after the tree
    // has read it and before the function returns.
    const bool made =
        tree->InstanciateTemplate(static_cast<const HUDTemplate*>(hudTemplate), Helper::ReadStringOrNull(L, 3));
    // Gives back the reference taken by GetResource, whether or not the instance was made.
    hudTemplate->Release();
    return Helper::PushBoolean(L, made);
}

// Acts on the tree of the user in argument 1, whereas newTemplateInstance builds in the current
// user's tree. Nothing is pushed, so a script is not told whether the name matched.
int AIScriptAPI_HUD_destroyTemplateInstance(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->DestroyTemplateInstance(Helper::ReadString(L, 2));
    return 0;
}

// ---- Making, finding and destroying.

int AIScriptAPI_HUD_newComponent(lua_State* L)
{
    // Argument 1 is not read: the type is argument 2 and the optional tag argument 3. A type of
    // 0x105 is cut to 0x05 by the mask below.
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (!tree)
        return Helper::PushNil(L);
    // The HUD keeps the type's low 8 bits, named type or not.
    const auto type = static_cast<HUDElement::Type>(Helper::ReadUnsigned(L, 2) & 0xFF);
    // A missing tag, or one that is neither string nor number, becomes null. lua_isstring also
    // accepts numbers, so 12 gives the tag "12".
    const char* tag = lua_gettop(L) > 2 && lua_isstring(L, 3) ? lua_tostring(L, 3) : nullptr;
    return HUD::PushComponent(L, tree, tree->CreateElement(type, tag));
}

int AIScriptAPI_HUD_newAction(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (!tree)
        return Helper::PushNil(L);
    // The tag is read only when the stack holds exactly two values; with one, or with three or
    // more, the tag passed is null.
    const char* tag = lua_gettop(L) == 2 ? Helper::ReadStringOrNull(L, 2) : nullptr;
    return HUD::PushAction(L, tree, tree->CreateAction(tag));
}

// Reads no arguments. The timer is created with a null tag, so a script gets back to it through
// the returned handle or through getTimerAt.
int AIScriptAPI_HUD_newTimer(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    return tree ? HUD::PushTimer(L, tree, tree->CreateTimer(nullptr)) : Helper::PushNil(L);
}

// The destroy rows act on the current user's tree only, which ignores objects it does
// not register.
int AIScriptAPI_HUD_destroyComponent(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    // The handle is looked up only once a tree exists, and one that does not resolve makes the
    // call a silent no-op. The action and timer rows below follow the same pattern.
    if (HUDElement* element = tree ? HUD::GetComponent(L, 1) : nullptr)
        tree->DestroyElement(element);
    return 0;
}

int AIScriptAPI_HUD_destroyAction(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (HUDAction* action = tree ? HUD::GetAction(L, 1) : nullptr)
        tree->DestroyAction(action);
    return 0;
}

int AIScriptAPI_HUD_destroyTimer(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (HUDTimer* timer = tree ? HUD::GetTimer(L, 1) : nullptr)
        tree->DestroyTimer(timer);
    return 0;
}

int AIScriptAPI_HUD_getComponent(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    // Get returns a pointer to the stored slot, null when the tag is not registered, hence the
    // second dereference when pushing.
    HUDElement* const* element = tree ? tree->aTaggedElements.Get(String(Helper::ReadString(L, 2))) : nullptr;
    return element ? HUD::PushComponent(L, tree, *element) : Helper::PushNil(L);
}

// Asks the tree directly instead of using FindTaggedHUDAction, so a script can probe for a tag
// without logging a warning.
int AIScriptAPI_HUD_getAction(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    return tree ? HUD::PushAction(L, tree, tree->GetActionFromTag(Helper::ReadString(L, 2))) : Helper::PushNil(L);
}

int AIScriptAPI_HUD_getComponentTag(lua_State* L)
{
    // Resolve is used rather than GetComponent because the tag is held by the tree, and the
    // component may belong to a tree other than the current user's.
    HUD::Resolved component;
    if (!HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component))
        return Helper::PushNil(L);
    return Helper::PushString(L, component.pTree->GetElementTag(static_cast<HUDElement*>(component.pObject)));
}

int AIScriptAPI_HUD_getComponentType(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return element ? Helper::PushUnsigned(L, element->eType) : Helper::PushNil(L);
}

// ---- Counting and enumerating.

int AIScriptAPI_HUD_getComponentCount(lua_State* L)
{
    // A user without a tree counts as 0, so a script loop over the components simply does not run.
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    return Helper::PushUnsigned(L, tree ? tree->aElements.GetCount() : 0);
}

int AIScriptAPI_HUD_getActionCount(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    return Helper::PushUnsigned(L, tree ? tree->aActions.GetCount() : 0);
}

int AIScriptAPI_HUD_getTimerCount(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    return Helper::PushUnsigned(L, tree ? tree->aTimers.GetCount() : 0);
}

// Indices start at 0, not at 1 as in Lua's own tables: valid ones run from 0 to getComponentCount
// minus 1. Past that the helper yields null, which is handed to PushComponent as it is.
int AIScriptAPI_HUD_getComponentAt(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    return tree ? HUD::PushComponent(L, tree, HUDRegistryMemberAt(tree->aElements, Helper::ReadUnsigned(L, 2)))
                : Helper::PushNil(L);
}

int AIScriptAPI_HUD_getActionAt(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    return tree ? HUD::PushAction(L, tree, HUDRegistryMemberAt(tree->aActions, Helper::ReadUnsigned(L, 2)))
                : Helper::PushNil(L);
}

int AIScriptAPI_HUD_getTimerAt(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    return tree ? HUD::PushTimer(L, tree, HUDRegistryMemberAt(tree->aTimers, Helper::ReadUnsigned(L, 2)))
                : Helper::PushNil(L);
}

// ---- Actions by tag.

int AIScriptAPI_HUD_callAction(lua_State* L)
{
    HUDTree* tree = nullptr;
    HUDAction* action = FindTaggedHUDAction(L, tree);
    if (!action)
        return Helper::PushBoolean(L, false);
    // This test must come before the arguments are cleared, or a refused call would wipe those of
    // the run in progress.
    if (action->IsRunning())
    {
        Log::WarningF(kLogCategoryScripting, "HUD Action '%s' already running", Helper::ReadString(L, 2));
        return Helper::PushBoolean(L, false);
    }
    // Drops what an earlier call left, so that the values below fill the slots from the first one.
    action->ClearCallArguments();
    // The action has four slots: later values are dropped.
    const int top = lua_gettop(L);
    // Call arguments follow the tag, so they start at stack index 3. A value of another type adds
    // nothing, and later ones move up: 1, nil, 2 gives the action two arguments, 1 and 2.
    for (int i = 3; i <= top; ++i)
    {
        switch (lua_type(L, i))
        {
        case LUA_TNUMBER:
            action->AddCallArgumentNumber(Helper::ReadFloat(L, i));
            break;
        case LUA_TSTRING:
            action->AddCallArgumentString(lua_tostring(L, i));
            break;
        case LUA_TBOOLEAN:
            action->AddCallArgumentBoolean(Helper::ReadBoolean(L, i));
            break;
        default:
            Log::Warning(kLogCategoryScripting, "Argument error : contact Kelvory");
            break;
        }
    }
    tree->CallAction(action);
    return Helper::PushBoolean(L, false);
}

int AIScriptAPI_HUD_stopAction(lua_State* L)
{
    HUDTree* tree = nullptr;
    HUDAction* action = FindTaggedHUDAction(L, tree);
    // An unknown tag has already been logged by the lookup; an action that is not running is left
    // alone without a message.
    if (action && action->IsRunning())
        tree->StopAction(action, false);
    return 0;
}

// False means either idle or unknown, but an unknown tag also logs a warning on each call, which
// matters to scripts that poll.
int AIScriptAPI_HUD_isActionRunning(lua_State* L)
{
    HUDTree* tree = nullptr;
    const HUDAction* action = FindTaggedHUDAction(L, tree);
    return Helper::PushBoolean(L, action && action->IsRunning());
}

int AIScriptAPI_HUD_setInitialAction(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    // A handle that does not resolve leaves the initial action as it was, so this row cannot clear
    // it.
    if (HUDAction* action = tree ? HUD::GetAction(L, 2) : nullptr)
        tree->SetInitialAction(action);
    return 0;
}

// ---- Structure, focus and checks.

int AIScriptAPI_HUD_setComponentContainer(lua_State* L)
{
    // Both sides are resolved with their trees, since the trees have to be compared before
    // linking.
    HUD::Resolved component;
    HUD::Resolved container;
    if (!HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component) ||
        !HUD::Resolve(L, 2, AIStack::kHandleKindHUDComponent, container))
        return Helper::PushBoolean(L, false);
    // The casts hold because Resolve was asked for the component kind on both handles.
    auto* child = static_cast<HUDElement*>(component.pObject);
    auto* parent = static_cast<HUDElement*>(container.pObject);
    // Only a container of the same tree, and never one that lies inside the component
    // (or is the component): the HUD would refuse the link or could not undo it.
    if (parent->eType != HUDElement::kComponentTypeContainer || component.pTree != container.pTree ||
        IsHUDElementOrItsContainer(parent, child))
        return Helper::PushBoolean(L, false);
    parent->ContainerAddChild(child);
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_getComponentContainer(lua_State* L)
{
    HUD::Resolved component;
    if (!HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component))
        return Helper::PushNil(L);
    // pContainer is null for a component outside any container. The component's own tree is used
    // for the push because setComponentContainer links only within one tree.
    return HUD::PushComponent(L, component.pTree, static_cast<HUDElement*>(component.pObject)->pContainer);
}

int AIScriptAPI_HUD_setFocus(lua_State* L)
{
    HUD::Resolved component;
    if (!HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component))
        return Helper::PushBoolean(L, false);
    // Focus is set in the tree that owns the component, not necessarily the current user's. False
    // can mean an unresolved handle or a refusal by the tree.
    return Helper::PushBoolean(L, component.pTree->SetFocusedElement(static_cast<HUDElement*>(component.pObject)));
}

int AIScriptAPI_HUD_checkValidity(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    // A user without a tree gives false, the same answer as a failed check.
    return Helper::PushBoolean(L, tree && tree->CheckValidity());
}

} // namespace Quarrion::EngineCore
