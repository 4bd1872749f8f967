#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quarrion::EngineCore
{

class GamePlayer;
class GFXFont;
class HUDAction;
class MessageManager;
class HUDOutput;
class HUDTemplate;
class HUDTimer;
class SoundBank;

// The shapes of the HUD's mouse cursor.
enum CursorShapeType : uint8_t
{
    kCursorShapeDefault = 0,
    kCursorShapeNone = 1,
    kCursorShapeHandPointing = 2,
    kCursorShapeCross = 5,
    kCursorShapeWaiting = 6,
    kCursorShapeIBeam = 7,
};

// The heads-up display of one game player, held by a counted reference (the player
// holds one, the renderer one while it draws the tree). The tree alone makes and
// frees its components, actions, timers and offscreen outputs.
//
// Each live object has an identity key: a number from the tree's creation counter,
// never given twice while the tree lives, so the registries (kept sorted by key) run
// in creation order and the key of a destroyed object never names another one. An
// object is live exactly while its registry holds it; every operation that is handed
// an object first checks that, so null, destroyed or foreign objects are ignored.
// Tags are unique per kind (components, actions, timers), given at creation only; a
// null tag means untagged, the empty text is a tag like any other. A tagged object
// keeps its tag (HUDTag), so that its entry is found by halving in its sorted table;
// the tree removes only the entries it made, the tables being public.
//
// The members are public: the hud script package, the input pass and the renderer
// read and write them directly, as the comments say. Main thread only.
class HUDTree : public RefCounter
{
public:
    using CursorShapeType = EngineCore::CursorShapeType;

    // The part of a list or slider under the cursor.
    enum SubElement : uint8_t
    {
        kSubElementNone = 0,
        kSubElementListItems = 1,
        kSubElementListScrollBarThumb = 2,
        kSubElementListScrollBarTopArrow = 3,
        kSubElementListScrollBarBottomArrow = 4,
        kSubElementSliderThumb = 5,
    };

    // Where FindNextFocusableElement looks for the next component.
    enum Direction : uint8_t
    {
        kDirectionUp = 0,
        kDirectionDown = 1,
        kDirectionRight = 2,
        kDirectionLeft = 3,
    };

    // The input events a mapping can bind (the input package's constants).
    enum InputEventType : uint8_t
    {
        kEventTypeOnMouseMove = 0,
        kEventTypeOnMouseButtonDown = 1,
        kEventTypeOnMouseButtonUp = 2,
        kEventTypeOnKeyboardKeyDown = 4,
        kEventTypeOnKeyboardKeyUp = 5,
        kEventTypeOnJoypadStickMove = 6,
        kEventTypeOnJoypadButtonDown = 7,
        kEventTypeOnJoypadButtonUp = 8,
    };

    // Where a mapping sends its event; any other value binds nothing.
    enum InputEventDestination : uint32_t
    {
        kCurrentUserMainCamera = 0,
        kCurrentUserMainObject = 1,
        kCurrentUser = 255,
    };

    // The change flags of one joypad in aJoypadChangeFlags.
    enum JoypadChangeFlag : uint8_t
    {
        kJoypadStick0Moved = 0,
        kJoypadStick1Moved = 1,
        kJoypadPart0Changed = 2,
        kJoypadPart1Changed = 3,
        kJoypadIRChanged = 4,
    };

    // One binding of an input event to an AI model.
    struct InputEventMapping
    {
        // The filter in the low 24 bits, the event type in the high 8 bits.
        uint32_t iKey = 0;
        uint32_t iDestination = 0;
        String sAIModelName;
    };

    // One touch as the input device reports it.
    struct Touch
    {
        uint8_t iState = 0;
        uint8_t iSecondState = 0;
        uint8_t aSpare[2] = {0, 0};
        Vector2 vPosition{0.0f, 0.0f};
    };

    // What the input pass keeps of one joypad, this frame's and the previous one's.
    struct JoypadSnapshot
    {
        static constexpr uint32_t kIRPointCount = 4;

        Vector2 aStickPositions[2];
        Vector2 aPreviousStickPositions[2];
        uint16_t iButtonMask = 0;
        uint16_t iPreviousButtonMask = 0;
        Vector3 aAccelerations[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        Vector3 aPreviousAccelerations[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        // x, y and size of each infrared point; the largest float while none is seen.
        Vector3 aIRPoints[kIRPointCount] = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                            {3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                            {3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                            {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
        // Equal to the current ones at first, so the first refresh compares like with like.
        Vector3 aPreviousIRPoints[kIRPointCount] = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                                    {3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                                    {3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                                    {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
    };

    static constexpr uint32_t kJoypadCount = 4;
    static constexpr uint32_t kJoypadChangeFlagCount = 5;
    static constexpr uint32_t kTouchCount = 8;
    static constexpr uint32_t kMouseButtonCount = 3;
    static constexpr uint32_t kKeySetWords = 8;

    // Every member at its default, then the viewport values from the main render target.
    HUDTree();

    // Objects. Create answers null, with a warning, when the tag is in use for the
    // kind or no memory is left; a tag the table refuses leaves the object untagged.
    HUDElement* CreateElement(HUDElement::Type type, const char* tag);
    // Brings the component back from its output, unregisters it, clears every
    // reference the tree keeps to it and frees it (its children first, last first).
    void DestroyElement(HUDElement* element);
    HUDAction* CreateAction(const char* tag);
    void DestroyAction(HUDAction* action);
    HUDTimer* CreateTimer(const char* tag);
    void DestroyTimer(HUDTimer* timer);
    // Destroys the components, then the actions, then the timers whose tags begin with
    // the instance name and a dot (the name "." for a null name), last collected first.
    void DestroyTemplateInstance(const char* instanceName);
    // Makes the template's components, timers and actions, tagged instance name + "."
    // + their names (which the template's names are resolved through), builds the
    // actions' code from their command strings, nests and links them, and starts the
    // initial action. A tag already in use keeps its member, which the later passes
    // link again and whose action gets the commands appended. False, nothing done, for
    // a null template or name; true otherwise, whatever single members failed.
    bool InstanciateTemplate(const HUDTemplate* hudTemplate, const char* instanceName);

    bool IsElementRegistered(const HUDElement* element) const;
    bool IsActionRegistered(const HUDAction* action) const;
    bool IsTimerRegistered(const HUDTimer* timer) const;
    // The identity key of a live object of this tree; 0 (never a key) for anything else.
    uint64_t GetIdentityKey(const void* object) const;

    // Tags. The component's tag text, null when it is untagged or not of this tree.
    // Found by halving for the tag the component keeps, as its entry is removed.
    const char* GetElementTag(const HUDElement* element) const;
    HUDAction* GetActionFromTag(const char* tag) const;
    bool CallActionWithTag(const char* tag);
    void StopActionWithTag(const char* tag, bool deferred);
    // Starts the action at once; nothing is stored.
    bool SetInitialAction(HUDAction* action);

    // Back to an empty tree: no component, action, timer, output, input mapping, default
    // font or sound bank. The cursor, the viewport values, the rest of the input
    // snapshot, the scratch lists and the sound channels stay.
    void Reset();
    // Logs (category 1) every reference the members hold to a destroyed object and
    // answers false when there was one; repairs nothing.
    bool CheckValidity() const;

    // Offscreen outputs, named after their render map.
    // The output of the name, made (with a reference on the render map of that name)
    // when there is none; null when the render map cannot be had.
    HUDOutput* CreateOffscreenOutput(const String& name);
    // Routes a top-level component into the output of the name, or with the empty name
    // brings it back to the end of the top-level list (an output left empty is
    // destroyed). False for a component inside a container, one already in that
    // output, or one brought back from no output.
    bool SetElementOffscreenOutput(HUDElement* element, const String& name);
    void DestroyOffscreenOutput(const String& name);
    // Its components return to the end of the top-level list in the output's order.
    void DestroyOffscreenOutputAt(uint32_t index);
    void DestroyAllOffscreenOutputs();

    // Z-order: the top-level list, and the children of every registered container
    // under it, in ascending z-order; equal z-orders keep their relative order.
    void SortElementsByZOrder();
    // The same for one container's children and the containers among them.
    void SortChildElementsByZOrder(HUDElement* container);
    // The comparison of the sorts, over two list entries (each a HUDElement*): z-order,
    // then iSortIndex, then identity key. -1 or +1, never 0.
    static int SortElementsByZOrderFunc(const void* a, const void* b);
    // The lists stay in that order as components come, change z-order and move, each
    // placed where the whole sort would put it (a binary search, not a sort of the
    // tree), so that building a large tree costs no sort per component. iZOrder
    // written directly, not through SetZOrder, is ordered only by the next whole sort.
    // SetZOrder's part, the value already changed from previous.
    void MoveElementToZOrderPlace(HUDElement* element, uint8_t previous);
    // True when the lists below the component are known to be in order: a whole sort
    // would reach and leave them as they are.
    bool AreChildListsInZOrder(const HUDElement* element) const;
    // ContainerAddChild's part, child just appended to container's children and taken
    // out of its old place; childListsInOrder as AreChildListsInZOrder said before the
    // move.
    void PlaceNewChildInZOrder(HUDElement* container, HUDElement* child, bool childListsInOrder);
    // ContainerRemoveChild's part: back into the top-level list at its place.
    void ReturnElementToTopLevel(HUDElement* element, bool childListsInOrder);
    // For a component's destructor. During a bulk removal, notes that child, being
    // destroyed, leaves its container's children, which are closed up once at the end
    // of the removal, and answers true; otherwise false: the child leaves the list now.
    bool DeferChildRemoval(HUDElement* container, const HUDElement* child);
    // The container is being destroyed, its list of children with it.
    void ForgetContainer(HUDElement* container);

    // Hit testing. Points are in screen space unless said otherwise. A component takes
    // part when it is registered, visible, not ignored by the mouse and not fully
    // transparent (a child also of nonzero width and height); of those containing the
    // point, the last of the highest z-order wins. Rotation is not taken into account.
    // The component under the point, descending into containers; sub and item are
    // written only when the winner is not a container (item -1 unless sub is the item
    // area). Null, outputs untouched, when nothing is there.
    HUDElement* FindUnderCursorElement(const Vector2& point, SubElement& sub, int32_t& item);
    HUDElement* FindUnderCoordElement(const Vector2& point);
    // The same among a container's children, point in the container's parent space and
    // aspectFactor the container's container's global aspect factor (1 at top level).
    HUDElement* FindUnderCursorChild(const Vector2& point, HUDElement* container, float aspectFactor,
                                     SubElement& sub, int32_t& item);
    // The part of a list or slider under a point of its parent space.
    SubElement FindUnderCursorSubElement(const Vector2& point, const HUDElement* element, float aspectFactor) const;
    // The list item under a point of the list's parent space, or -1.
    int32_t FindUnderCursorListItem(const Vector2& point, const HUDElement* list, float aspectFactor) const;
    // There are no navigation points: false, nothing written.
    bool FindUnderCursorNavPoint(const Vector2& point, uint32_t& first, uint32_t& second) const;
    // The point in the component's local space; aspectFactor is 1 on entry and the
    // component's global aspect factor on return.
    Vector2 FindElementSpaceMousePos(const Vector2& point, const HUDElement* element, float& aspectFactor) const;
    // The registered, visible, not fully transparent top-level component nearest to
    // from's position (or to the direction's corner) in the direction; null when none.
    HUDElement* FindNextFocusableElement(const HUDElement* from, Direction direction) const;

    // Modal stack: while it holds components, the pointer reaches only the top one and
    // what is inside it. Entering is refused for null, foreign or stacked components;
    // leaving removes the first occurrence, wherever it stands, and always succeeds.
    bool EnterModalLoop(HUDElement* element);
    bool LeaveModalLoop(HUDElement* element);

    // Reads the main render target's size (exchanged when the viewport is turned by 90
    // degrees) into the aspect ratio and its inverse; keeps them without a target.
    void UpdateCurrentViewportInfos();

    // Frame and interaction.
    // The frame's input pass: the focus check, the input snapshot, the components'
    // response to the keyboard and the pointer (actions started in queue order), the
    // focus handlers, then the input events to the current user's AI models. Nothing
    // but a warning while the input device is not initialised.
    void UpdateFromInput();
    // The component pass of UpdateFromInput: keyboard step, pick ray, hit test, cursor
    // shape, hover, press and release, then the queued actions.
    void UpdateFromInput_Common();
    // Takes the frame's input snapshot from the device; a device part that is not
    // handled keeps its last values.
    void UpdateFromInput_Filters(INPDevice* device);
    // The bound input events, or every event (UpdateFromInput_AutoMapping) while no
    // mapping exists. Nothing without a current game.
    void UpdateFromInput_Mapping();
    void UpdateFromInput_AutoMapping();
    // Appends one binding (key = type << 24 | filter); nothing is checked or merged.
    // Bindings stay until Reset.
    void ForwardInputEvent(InputEventType type, unsigned int filter, unsigned int destination,
                           const String& modelName);
    // Each sends its event, as a user event, to every AI model instance of the user
    // whose model has the handler and does not mark it custom.
    void SendMessage_onMouseMove(MessageManager* messages, const GamePlayer* user) const;
    void SendMessage_onMouseButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int button) const;
    void SendMessage_onMouseButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int button) const;
    void SendMessage_onMouseWheel(MessageManager* messages, const GamePlayer* user, float delta) const;
    void SendMessage_onKeyboardKeyDown(MessageManager* messages, const GamePlayer* user, unsigned int key) const;
    void SendMessage_onKeyboardKeyUp(MessageManager* messages, const GamePlayer* user, unsigned int key) const;
    void SendMessage_onJoypadStickMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                       unsigned int stick) const;
    void SendMessage_onJoypadMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                  unsigned int part) const;
    void SendMessage_onJoypadIRMove(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                    unsigned int sensor) const;
    void SendMessage_onJoypadButtonDown(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                        unsigned int button) const;
    void SendMessage_onJoypadButtonUp(MessageManager* messages, const GamePlayer* user, unsigned int joypad,
                                      unsigned int button) const;
    void SendMessage_onTouchSequenceBegin(MessageManager* messages, const GamePlayer* user) const;
    void SendMessage_onTouchSequenceChange(MessageManager* messages, const GamePlayer* user) const;
    void SendMessage_onTouchSequenceEnd(MessageManager* messages, const GamePlayer* user) const;
    // Focusable and active and, while the modal stack holds components, the top one or
    // inside it: what the pointer can act on.
    bool IsElementTargetable(const HUDElement* element) const;
    // Runs the HUD for the frame: the viewport values, the reaping of ended sounds, the
    // timers, then one step of every running action (stops asked for in between are
    // honoured before the action runs, or after the pass).
    void RunOneFrame(float frameTime);
    // Starts a registered action that is not running from its first command; false
    // otherwise.
    bool CallAction(HUDAction* action);
    // Deferred: marked to stop at the frame's action pass; otherwise taken off the
    // running list at once. Nothing for an action that is not registered.
    void StopAction(HUDAction* action, bool deferred);
    // Gives the focus to a registered component that is focusable, active and visible
    // (false, focus kept, for one that is not); null or a component of another tree
    // clears the focus. No focus action runs here.
    bool SetFocusedElement(HUDElement* element);
    void SetCursorShape(CursorShapeType shape);
    CursorShapeType GetCursorShape() const { return static_cast<CursorShapeType>(eCursorShape); }
    // Moves the system pointer (while the input device runs) without reporting the
    // jump as a move; the position read at the frame's start stays as it was.
    void SetCursorPosition(const Vector2& position);
    const Vector2& GetCursorPosition() const { return vCursorPosition; }

    // HUD sounds: sound n of the tree's bank plays on channel aSoundChannels[n]. Nothing
    // without a bank or for an index at or above the bank's sound id limit; the
    // channel table grows with -1 entries up to the index named and never shrinks.
    // Playing a sound that plays changes nothing; a paused one resumes with the new
    // volume and looping.
    void PlaySound(uint32_t index, float volume, bool loop);
    void PauseSound(uint32_t index);
    void ResumeSound(uint32_t index);
    void StopSound(uint32_t index);
    void SetSoundVolume(uint32_t index, float volume);
    // 0 for a slot never played.
    float GetSoundPlaybackProgress(uint32_t index) const;
    // Counted references; the same object again changes nothing.
    void SetSoundBank(SoundBank* bank);
    void SetDefaultFont(GFXFont* font);
    void SetDefaultTextShadowColor(GFXColor color) { oDefaultTextShadowColor = color; }
    // Started by the input pass through CallAction, which ignores unregistered ones.
    void SetDefaultOnClickAction(HUDAction* action) { pDefaultOnClickAction = action; }
    void SetDefaultOnClickedAction(HUDAction* action) { pDefaultOnClickedAction = action; }
    // True when the focused component is an edit component and the first game's
    // automatic virtual keyboard option is on.
    bool IsVirtualKeyboardNeeded() const;

    StringHashTable<HUDElement*> aTaggedElements;
    StringHashTable<HUDAction*> aTaggedActions;
    StringHashTable<HUDTimer*> aTaggedTimers;
    // The registries, keyed by identity; timers run and scripts enumerate in this order.
    IntegerHashTable64<HUDElement*> aElements;
    IntegerHashTable64<HUDAction*> aActions;
    IntegerHashTable64<HUDTimer*> aTimers;
    // Modal stack, last entry on top.
    Array<HUDElement*> aModalElements;
    // Components without a container and not routed to an output, drawn first to last.
    Array<HUDElement*> aTopLevelElements;
    // Running actions in start order, and the actions whose stop is deferred to the
    // frame's action pass. Between two passes a slot may be null: the place of an
    // action that left before the last entry (see UnlistAction).
    Array<HUDAction*> aRunningActions;
    Array<HUDAction*> aActionsToStop;
    // Scratch lists.
    Array<HUDAction*> aActionWorkList;
    Array<HUDElement*> aElementWorkList;
    Array<HUDTimer*> aTimerWorkList;
    StringHashTable<HUDOutput*> aOffscreenOutputs;
    Array<InputEventMapping> aInputEventMappings;
    HUDElement* pHoveredElement = nullptr;
    HUDElement* pPreviousFocusedElement = nullptr;
    HUDElement* pFocusedElement = nullptr;
    HUDElement* pClickedElement = nullptr;
    HUDElement* pPressedElement = nullptr;
    uint8_t ePressedSubElement = kSubElementNone;
    float fGrabOffset = 0.0f;
    uint8_t eUnderCursorSubElement = kSubElementNone;
    int32_t iUnderCursorListItem = -1;
    HUDElement* pUnderCursorElement = nullptr;
    // Left, right, middle.
    Vector2 aMouseButtonDownPositions[kMouseButtonCount];
    // -1..1 on both axes, y up.
    Vector2 vCursorPosition{0.0f, 0.0f};
    Vector2 vPreviousCursorPosition{0.0f, 0.0f};
    JoypadSnapshot aJoypads[kJoypadCount];
    bool bKeyboardHandled = false;
    bool bMouseHandled = false;
    bool bJoypadHandled = false;
    // Read by the player shell with bCursorVisible and bMouseInsideWindow.
    uint8_t eCursorShape = kCursorShapeDefault;
    // kCursorShapeNone: no shape forced.
    uint8_t eForcedCursorShape = kCursorShapeNone;
    bool bCursorVisible = true;
    bool bMouseInsideWindow = false;
    bool aMouseButtonHeld[kMouseButtonCount] = {false, false, false};
    bool aMouseButtonPressed[kMouseButtonCount] = {false, false, false};
    bool aMouseButtonReleased[kMouseButtonCount] = {false, false, false};
    // +1 up, -1 down, 0 none.
    int8_t iMouseWheel = 0;
    bool bTouchSequenceBegan = false;
    bool bTouchSequenceChanged = false;
    bool bTouchSequenceEnded = false;
    Touch aTouches[kTouchCount];
    Touch aPreviousTouches[kTouchCount];
    uint32_t aKeysDown[kKeySetWords] = {};
    uint32_t aKeysPressed[kKeySetWords] = {};
    uint32_t aKeysReleased[kKeySetWords] = {};
    Array<INPDevice::KeyboardEvent> aKeyboardEvents;
    bool bSkipNextMouseMove = true;
    bool bMouseMoved = false;
    bool aJoypadChangeFlags[kJoypadCount][kJoypadChangeFlagCount] = {};
    float fViewportAspectRatio = 1.0f;
    float fViewportAspectRatioInv = 1.0f;
    // Time at which drawing evaluates the opacity waves; only Reset changes it.
    float fWaveTime = 0.0f;
    // Counted references.
    GFXFont* pDefaultFont = nullptr;
    GFXColor oDefaultTextShadowColor{0};
    Vector3 vPickRayOrigin{0.0f, 0.0f, 0.0f};
    Vector3 vPickRayEnd{0.0f, 0.0f, 0.0f};
    SoundBank* pSoundBank = nullptr;
    // Sound channel per HUD sound index, -1 none.
    Array<int32_t> aSoundChannels;
    HUDAction* pDefaultOnClickAction = nullptr;
    HUDAction* pDefaultOnClickedAction = nullptr;

protected:
    ~HUDTree() override;

    // Reads the table of identity keys, which nothing outside the tree sees.
    friend class HUDTreeTestAccess;

private:
    // Registers a new object under the next identity key; false when no memory is left.
    template <typename T>
    bool Register(IntegerHashTable64<T*>& registry, T* object);
    void Unregister(const void* object);
    // Between the two, while Reset or a template instance's removal destroys many
    // objects, an object leaving is marked in the registries and the tags (its entries
    // nulled) rather than taken out: the end closes each table up once instead of
    // moving its tail at each object. For the whole tree (Reset) the tables are then
    // closed up whole, and tags are left to Reset, which empties their tables. For an
    // instance, each table is closed up from the first entry that left, and only when
    // one did.
    void BeginRemovingInBulk(bool wholeTree);
    void EndRemovingInBulk();
    // During an instance's removal: notes that the entry at index of table left (its
    // value nulled), for EndRemovingInBulk.
    void NoteLeftEntry(uint32_t table, uint32_t index);
    // Takes the object's own entry out of tags, or nulls it during an instance's
    // removal. The entry is found by halving for the tag the object keeps (HUDTag),
    // never by a walk of the table, so that destroying one object costs no look at the
    // others' tags; an untagged object has none. An entry that a caller wrote into the
    // table itself, for an object the tree did not tag with it, is not the tree's to
    // take out.
    template <typename T>
    void RemoveTagOf(StringHashTable<T*>& tags, uint32_t table, const T* object);
    template <typename T>
    bool IsRegistered(const IntegerHashTable64<T*>& registry, const T* object) const;
    void ClearElementReferences(const HUDElement* element);
    // Forgets the channels of sounds that ended (neither playing nor paused).
    void ReapFinishedSounds();
    // The channel slot of a sound index of the bank, the table grown to it; null
    // without a bank or past its sound id limit.
    int32_t* GetSoundSlot(uint32_t index);
    // Hit testing: the candidate of list containing the point that wins, or null.
    HUDElement* FindHitWinner(const Array<HUDElement*>& list, const Vector2& point, float aspectFactor,
                              bool children) const;
    // Sub-element and list item of a winner that is not a container.
    void FindUnderCursorParts(const Vector2& point, const HUDElement* element, float aspectFactor, SubElement& sub,
                              int32_t& item) const;
    // The low 32 bits of the identity key, for the validity report (of the address for
    // an object the tree does not know).
    uint32_t GetPrintedKey(const void* object) const;

    // Steps of the input pass (HUDTree_Input*.cpp).
    // Whether the focused component may keep the focus: fit itself and every container.
    bool CanKeepFocus(const HUDElement* element) const;
    void QueueInputAction(HUDAction* action);
    void UpdatePickRay();
    void UpdateCursorShapeFromPointer(bool targetable);
    void UpdateFromPointerMissed();
    void UpdateFromPointerHit(HUDElement* element);
    void DragPressedElement();
    void UpdateFromKeyboard(HUDElement* focused);
    void UpdateEditFromKeyboardEvents(HUDElement* edit);
    void UpdateEditFromKeyboardState(HUDElement* edit);
    bool IsShiftDown() const;
    void PressList(HUDElement* list);
    void DragListThumb(HUDElement* list);
    void PressSlider(HUDElement* slider);
    void DragSlider(HUDElement* slider);
    // Sets the slider's value from the pointer, grab the offset along the track.
    void SetSliderValueFromPointer(HUDElement* slider, float grab);
    bool CheckElementActions(uint64_t key, const HUDElement* element) const;

    // Whether a whole sort would reach a component's list of children: it is a
    // registered container, and so is each container above it, the top one listed at
    // top level (not routed to an output).
    bool IsReachedByZOrderSort(const HUDElement* container) const;
    // True when a registered component with no container is routed to an output.
    bool IsElementInOffscreenOutput(const HUDElement* element) const;
    // Takes the component out of the top-level list where it is listed.
    void RemoveFromTopLevel(const HUDElement* element);
    // Between the two, while a template's components are nested, a component leaving
    // the top-level list is only noted; the list is then compacted once, keeping the
    // order of the others, instead of moving its tail at each component.
    void BeginDeferringTopLevelRemovals();
    void EndDeferringTopLevelRemovals();
    // The index after the top-level components of that z-order or lower.
    uint32_t FindTopLevelZOrderPlace(uint8_t zOrder) const;

    // True while every list a whole sort reaches is in z-order: what lets a component
    // be placed by a binary search. Cleared when a component comes back from an output
    // to the end of the top-level list (without a sort); set by each whole sort.
    bool bListsInZOrder = true;
    // The last identity key given.
    uint64_t iLastIdentityKey = 0;
    // Address of every live object to its identity key.
    std::unordered_map<uintptr_t, uint64_t> mIdentityKeys;
    // Set between BeginRemovingInBulk and EndRemovingInBulk; whether the whole tree goes.
    bool bRemovingInBulk = false;
    bool bRemovingWholeTree = false;
    // During an instance's removal: the indexes that left each table (see kLeft*).
    enum : uint32_t
    {
        kLeftElements,
        kLeftActions,
        kLeftTimers,
        kLeftElementTags,
        kLeftActionTags,
        kLeftTimerTags,
        kLeftTableCount
    };
    std::vector<uint32_t> aLeftIndexes[kLeftTableCount];
    // Set between BeginDeferringTopLevelRemovals and EndDeferringTopLevelRemovals,
    // with how many entries of each component are to leave the top-level list.
    bool bDeferringTopLevelRemovals = false;
    std::unordered_map<const HUDElement*, uint32_t> mDeferredTopLevelRemovals;
    // During a bulk removal: the components that left a container whose child list is
    // yet to be closed up, and those containers. The lists are closed up once at the end.
    std::unordered_set<const HUDElement*> sLeftChildren;
    std::unordered_set<HUDElement*> sContainersLeft;
    // The running actions and the deferred stops: an action knows whether it is listed
    // in each and at which index, so it leaves without a search. A slot left before
    // the last one is nulled rather than closed, so that the others keep their order
    // without the tail moving at each stop: the action pass drops the nulls, and a list
    // whose nulls come to half its entries is closed up at once. The last entry is
    // never null. Each counts its nulls.
    bool ListAction(Array<HUDAction*>& list, bool HUDAction::*listed, uint32_t HUDAction::*index, HUDAction* action);
    void UnlistAction(Array<HUDAction*>& list, uint32_t& holes, bool HUDAction::*listed, uint32_t HUDAction::*index,
                      HUDAction* action);
    void CloseUpActionList(Array<HUDAction*>& list, uint32_t& holes, uint32_t HUDAction::*index);
    // Out of the deferred stops, then out of the running list.
    void UnlistActionEverywhere(HUDAction* action);
    uint32_t iRunningActionHoles = 0;
    uint32_t iActionToStopHoles = 0;
    // Set while the action pass runs: it closes the running list up itself.
    bool bRunningActionPass = false;
    // The number of the current (or last) action pass of RunOneFrame.
    uint64_t iActionPass = 0;
};

} // namespace Quarrion::EngineCore
