#include "EngineCore/LowLevel/Input/INPDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"
#include "Platform/InputEvents.h"
#include "Platform/InputState.h"
#include "Platform/Joypads.h"
#include "Platform/Keyboard.h"
#include "Platform/Window.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// How each key code is found. Events: by the key's usage (its place on the keyboard),
// else by the character the key types unmodified. The poll (keyboard event queue
// off): by the usage held, or by whether the key that types the character is held
// with the right modifiers. 0 stands for "not this way". The event and the poll use
// different characters for 98, 107 and 108.
struct KeyRow
{
    uint16_t iEventUsage;
    uint16_t iEventCharacter;
    uint16_t iPollUsage;
    uint16_t iPollCharacter;
};

constexpr uint8_t kCodedKeyCount = 115;
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint16_t kCharacterUsageMask = 0x1FF;
constexpr uint16_t kCharacterShiftBit = 0x200;

constexpr KeyRow UsageKey(uint16_t usage, uint16_t character = 0)
{
    return {usage, character, usage, 0};
}
constexpr KeyRow CharacterKey(uint16_t character)
{
    return {0, character, 0, character};
}

constexpr KeyRow MakeKeyRow(uint8_t key)
{
    constexpr char kCharacters77[] = ",!:;<=>?@[]{}()_.#/\\$";
    constexpr char kCharacters99[] = "&-+*'`\"|";
    constexpr uint16_t kFunctionKeys = Platform::kKeyUsageF1;
    if (key <= INPDevice::kKeyZ)
        return {0, static_cast<uint16_t>('A' + key), 0, static_cast<uint16_t>('a' + key)};
    if (key >= INPDevice::kKeyF1 && key <= INPDevice::kKeyF12)
        return UsageKey(static_cast<uint16_t>(kFunctionKeys + key - INPDevice::kKeyF1));
    if (key >= INPDevice::kKey0 && key <= INPDevice::kKey9)
        return CharacterKey(static_cast<uint16_t>('0' + key - INPDevice::kKey0));
    if (key >= INPDevice::kKeyNumPad0 && key <= INPDevice::kKeyNumPad9)
    {
        uint16_t usage = key == INPDevice::kKeyNumPad0 ? static_cast<uint16_t>(Platform::kKeyUsageKeypad0)
                                                       : static_cast<uint16_t>(Platform::kKeyUsageKeypad1 + key - INPDevice::kKeyNumPad0 - 1);
        return {usage, 0, 0, 0};
    }
    if (key >= 77 && key <= 97)
        return CharacterKey(static_cast<uint8_t>(kCharacters77[key - 77]));
    if (key >= 99 && key <= 106)
        return CharacterKey(static_cast<uint8_t>(kCharacters99[key - 99]));
    switch (key)
    {
    case INPDevice::kKeyLControl: return UsageKey(Platform::kKeyUsageLeftControl);
    case INPDevice::kKeyRControl: return UsageKey(Platform::kKeyUsageRightControl);
    case INPDevice::kKeyLShift: return UsageKey(Platform::kKeyUsageLeftShift);
    case INPDevice::kKeyRShift: return UsageKey(Platform::kKeyUsageRightShift);
    case INPDevice::kKeyUp: return UsageKey(Platform::kKeyUsageUp, 0x1E);
    case INPDevice::kKeyDown: return UsageKey(Platform::kKeyUsageDown, 0x1F);
    case INPDevice::kKeyRight: return UsageKey(Platform::kKeyUsageRight, 0x1D);
    case INPDevice::kKeyLeft: return UsageKey(Platform::kKeyUsageLeft, 0x1C);
    case INPDevice::kKeyEscape: return UsageKey(Platform::kKeyUsageEscape, 0x1B);
    case INPDevice::kKeyReturn: return UsageKey(Platform::kKeyUsageReturn, 0x0D);
    case INPDevice::kKeySpace: return UsageKey(Platform::kKeyUsageSpace, 0x20);
    case INPDevice::kKeyPageUp: return UsageKey(Platform::kKeyUsagePageUp, 0x0B);
    case INPDevice::kKeyPageDown: return UsageKey(Platform::kKeyUsagePageDown, 0x0C);
    case INPDevice::kKeyHome: return UsageKey(Platform::kKeyUsageHome, 0x01);
    case INPDevice::kKeyEnd: return UsageKey(Platform::kKeyUsageEnd, 0x04);
    case INPDevice::kKeyInsert: return UsageKey(Platform::kKeyUsageInsert);
    case INPDevice::kKeyDelete: return {Platform::kKeyUsageDelete, 0x7F, 0, 0};
    case INPDevice::kKeyTab: return UsageKey(Platform::kKeyUsageTab, 0x09);
    case INPDevice::kKeyBackspace: return UsageKey(Platform::kKeyUsageBackspace, 0x08);
    case 98: return {0, 0x80, 0, 0xA4};
    case 107: return {0, 0xE8, 0, 0xE9};
    case 108: return {0, 0xE9, 0, 0xE8};
    case 109: return CharacterKey(0xE0);
    case 110: return CharacterKey(0xE7);
    case 111: return CharacterKey(0xF9);
    case INPDevice::kKeyLAlt: return {Platform::kKeyUsageLeftAlt, 0, 0, 0};
    case 114: return CharacterKey('%');
    default: return {0, 0, 0, 0};
    }
}

struct KeyTables
{
    KeyRow aRows[kCodedKeyCount] = {};
    // Usage -> key code, and character code -> key code, for events; 255 for none.
    uint8_t aKeyOfUsage[Platform::kKeyUsageCount] = {};
    uint8_t aKeyOfCharacter[256] = {};

    constexpr KeyTables()
    {
        for (uint16_t usage = 0; usage < Platform::kKeyUsageCount; ++usage)
            aKeyOfUsage[usage] = INPDevice::kKeyOther;
        for (uint16_t character = 0; character < 256; ++character)
            aKeyOfCharacter[character] = INPDevice::kKeyOther;
        for (uint8_t key = 0; key < kCodedKeyCount; ++key)
        {
            aRows[key] = MakeKeyRow(key);
            if (aRows[key].iEventUsage)
                aKeyOfUsage[aRows[key].iEventUsage] = key;
            if (aRows[key].iEventCharacter)
                aKeyOfCharacter[aRows[key].iEventCharacter] = key;
        }
        // Letters are found by either case.
        for (uint8_t key = 0; key <= INPDevice::kKeyZ; ++key)
            aKeyOfCharacter['a' + key] = key;
    }
};
constexpr KeyTables kKeyTables;

// Modifier keys set their key's state only; the others (Super, Caps Lock, the right
// Alt, the mode switch) change nothing.
uint8_t ModifierKeyOf(uint16_t usage)
{
    switch (usage)
    {
    case Platform::kKeyUsageLeftShift: return INPDevice::kKeyLShift;
    case Platform::kKeyUsageRightShift: return INPDevice::kKeyRShift;
    case Platform::kKeyUsageLeftControl: return INPDevice::kKeyLControl;
    case Platform::kKeyUsageRightControl: return INPDevice::kKeyRControl;
    case Platform::kKeyUsageLeftAlt: return INPDevice::kKeyLAlt;
    default: return INPDevice::kKeyOther;
    }
}

// A quotient whose divisor is (nearly) zero is taken as 0.
float SafeDivide(float a, float b)
{
    return std::fabs(b) < 1e-6f ? 0.0f : a / b;
}

float Clamp1(float value)
{
    return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

void SetBit16(uint16_t& bits, unsigned bit, bool on)
{
    bits = static_cast<uint16_t>(on ? (bits | 1u << bit) : (bits & ~(1u << bit)));
}

void SetBit8(uint8_t& bits, unsigned bit, bool on)
{
    bits = static_cast<uint8_t>(on ? (bits | 1u << bit) : (bits & ~(1u << bit)));
}

const char* GenericDesktopUsageName(uint16_t usage)
{
    switch (usage)
    {
    case 0x05: return "GamePad";
    case 0x30: return "X";
    case 0x31: return "Y";
    case 0x32: return "Z";
    case 0x33: return "Rx";
    case 0x34: return "Ry";
    case 0x35: return "Rz";
    case 0x36: return "Slider";
    case 0x39: return "Hatswitch";
    case 0x40: return "Vx";
    case 0x41: return "Vy";
    case 0x42: return "Vz";
    case 0x90: return "DPadUp";
    case 0x91: return "DPadDown";
    case 0x92: return "DPadRight";
    case 0x93: return "DPadLeft";
    default: return nullptr;
    }
}
} // namespace

INPDevice::INPDevice()
{
    for (uint16_t& entry : aCharacterTable)
        entry = kNoEntry;
    for (int& slot : oJoyPad0Elements.aButtons)
        slot = -1;
    oKeyboardEvents.SetCapacity(kRingCapacity);
    oMouseEvents.SetCapacity(kRingCapacity);
    Init();
}

INPDevice::~INPDevice()
{
    if (bInitialized)
        Shutdown();
}

bool INPDevice::Init()
{
    bInitialized = true;
    BuildCharacterTable();
    for (int& slot : oJoyPad0Elements.aButtons)
        slot = -1;
    INPDevice_WiiRemote_Init();
    return bInitialized;
}

bool INPDevice::Shutdown()
{
    INPDevice_WiiRemote_Shutdown();
    Platform::ShowPointer();
    Platform::Gamepad::Close(pJoyPad0);
    pJoyPad0 = nullptr;
    oJoyPad0Elements = GamepadElements{};
    for (int& slot : oJoyPad0Elements.aButtons)
        slot = -1;
    SetWindow(nullptr);
    return true;
}

bool INPDevice::Reset()
{
    for (uint8_t& state : aKeyStates)
        state = 0;
    return true;
}

void INPDevice::SetWindow(void* window)
{
    if (!window)
    {
        if (pWindow)
            Platform::RemoveInputHandlers();
        pWindow = nullptr;
        return;
    }
    pWindow = window;
    Platform::InstallInputHandlers(GetInputWindow(), &INPDevice::HandleKeyEvent, &INPDevice::HandleWheelEvent, this);
    // The layout is known once the window system runs, which a window proves.
    BuildCharacterTable();
}

void INPDevice::SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    iWindowRectX = x;
    iWindowRectY = y;
    iWindowRectSX = width;
    iWindowRectSY = height;
}

bool INPDevice::EnableKeyboardHandling()
{
    bKeyboardHandled = true;
    Kernel* kernel = Kernel::GetInstance();
    bKeyboardEventQueueHandled = !(kernel && kernel->IsEmbedded());
    return true;
}

void INPDevice::DisableKeyboardHandling()
{
    bKeyboardHandled = false;
    bKeyboardEventQueueHandled = false;
}

// ---- Keyboard events and the character table ----

void INPDevice::HandleKeyEvent(const Platform::KeyEvent& event, void* device)
{
    auto* self = static_cast<INPDevice*>(device);
    if (event.bModifier)
        self->UpdateModifierFromEvent(event);
    else if (self->bFocus)
        self->UpdateKeyboardStateFromEvent(event);
}

void INPDevice::HandleWheelEvent(int delta, void* device)
{
    auto* self = static_cast<INPDevice*>(device);
    self->bMouseWheelEventUp = delta > 0;
    self->bMouseWheelEventDown = delta < 0;
}

void INPDevice::UpdateModifierFromEvent(const Platform::KeyEvent& event)
{
    uint8_t key = ModifierKeyOf(event.iUsage);
    if (key != kKeyOther)
        ExternalSetKeyState(static_cast<Key>(key), event.bDown);
}

void INPDevice::UpdateKeyboardStateFromEvent(const Platform::KeyEvent& event)
{
    uint8_t key = event.iUsage < Platform::kKeyUsageCount ? kKeyTables.aKeyOfUsage[event.iUsage] : uint8_t(kKeyOther);
    if (key == kKeyOther && event.iCodePoint < 256)
        key = kKeyTables.aKeyOfCharacter[event.iCodePoint];
    // Without typed text, the key's own character: the table's for keys found by
    // their place, else the one the key types unmodified.
    uint16_t character = event.iText;
    if (!character)
    {
        if (key < kCodedKeyCount && kKeyTables.aRows[key].iEventUsage && kKeyTables.aRows[key].iEventCharacter)
            character = kKeyTables.aRows[key].iEventCharacter;
        else if (event.iCodePoint <= 0xFFFF)
            character = static_cast<uint16_t>(event.iCodePoint);
    }
    KeyboardEvent record;
    record.iCharacter = character;
    record.iKey = key;
    record.bDown = event.bDown ? 1 : 0;
    PushKeyboardEvent(&record);
    ExternalSetKeyState(static_cast<Key>(key), event.bDown);
}

void INPDevice::BuildCharacterTable()
{
    for (uint16_t& entry : aCharacterTable)
        entry = kNoEntry;
    // Each key alone, then with Shift, earlier keys first: the first way to type a
    // character wins. The window system tells only a key's unmodified character, so
    // Shift is known for letters alone; characters that need another modifier stay
    // without entry and poll up.
    for (uint16_t usage = 0; usage < Platform::kKeyUsageCount; ++usage)
    {
        uint32_t character = Platform::GetKeyUsageCodePoint(usage);
        if (character < 0x20 || character > 0xFF)
            continue;
        if (aCharacterTable[character] == kNoEntry)
            aCharacterTable[character] = usage;
        if (character >= 'a' && character <= 'z' && aCharacterTable[character - 'a' + 'A'] == kNoEntry)
            aCharacterTable[character - 'a' + 'A'] = static_cast<uint16_t>(usage | kCharacterShiftBit);
    }
}

bool INPDevice::TestForCharacterKeyDown(uint32_t character) const
{
    if (character > 255 || aCharacterTable[character] == kNoEntry)
        return false;
    uint16_t entry = aCharacterTable[character];
    if (!Platform::IsKeyUsageDown(entry & kCharacterUsageMask))
        return false;
    uint32_t modifiers = Platform::GetKeyModifiers();
    bool shift = (modifiers & Platform::kKeyModifierShift) != 0;
    return shift == ((entry & kCharacterShiftBit) != 0) && !(modifiers & Platform::kKeyModifierOption) &&
           !(modifiers & Platform::kKeyModifierCommand);
}

bool INPDevice::PushKeyboardEvent(const KeyboardEvent* event)
{
    return event && oKeyboardEvents.Push(*event);
}

INPDevice::KeyboardEvent* INPDevice::PeekNextKeyboardEvent()
{
    if (!bKeyboardEventQueueHandled || oKeyboardEvents.GetCount() == 0)
        return nullptr;
    oCurrentKeyboardEvent = *oKeyboardEvents.Peek();
    oKeyboardEvents.Pop();
    return &oCurrentKeyboardEvent;
}

// ---- Pointer and touch ----

Vector2 INPDevice::Rotate(const Vector2& position) const
{
    switch (iViewportRotation)
    {
    case 90: return {-position.y, position.x};
    case 180: return {-position.x, -position.y};
    case -90: return {position.y, -position.x};
    default: return position;
    }
}

void INPDevice::SetVirtualMouseButtonState(uint8_t button, bool down)
{
    if (button < kMouseButtonCount)
        SetBit8(iVirtualButtonBits, button, down);
}

void INPDevice::SetMousePos(const Vector2& position)
{
    if (!bFocus)
        return;
    if (Platform::Window* window = GetInputWindow())
    {
        float left = 0.0f;
        float top = 0.0f;
        float right = static_cast<float>(window->GetWidth());
        float bottom = static_cast<float>(window->GetHeight());
        int displayWidth = 0;
        int displayHeight = 0;
        if (bFullScreen && Platform::GetWindowDisplaySize(window, displayWidth, displayHeight))
        {
            right = static_cast<float>(displayWidth);
            bottom = static_cast<float>(displayHeight);
        }
        else if (!bFullScreen && iWindowRectSX != 0 && iWindowRectSY != 0)
        {
            left = iWindowRectX;
            top = iWindowRectY;
            right = left + iWindowRectSX;
            bottom = top + iWindowRectSY;
        }
        float x = left + (position.x + 1.0f) * (right - left) * 0.5f;
        float y = top + (1.0f - position.y) * (bottom - top) * 0.5f;
        Platform::WarpPointer(window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    vMousePos = Rotate(position);
}

void INPDevice::ExternalSetMousePos(const Vector2& position)
{
    Vector2 turned = Rotate(position);
    MouseEvent event;
    event.iKind = MouseEvent::kKindMove;
    event.x = turned.x;
    event.y = turned.y;
    oMouseEvents.Push(event);
}

void INPDevice::ExternalSetMouseButtonState(uint8_t button, bool down)
{
    if (button >= kMouseButtonCount)
        return;
    MouseEvent event;
    event.iKind = down ? MouseEvent::kKindButtonDown : MouseEvent::kKindButtonUp;
    event.iButton = button;
    oMouseEvents.Push(event);
}

void INPDevice::ExternalSetTouchState(uint8_t index, uint8_t state, uint8_t tapCount, const Vector2& position)
{
    if (index >= kTouchCount)
        return;
    Vector2 turned = Rotate(position);
    aTouches[index].iTapCount = tapCount;
    aTouches[index].iState = state;
    aTouches[index].x = turned.x;
    aTouches[index].y = turned.y;
}

INPDevice::TouchRecord INPDevice::GetTouchAt(uint8_t index) const
{
    return index < kTouchCount ? aTouches[index] : TouchRecord{};
}

// ---- The frame ----

void INPDevice::Update()
{
    UpdateSystemSpecific();
    DrainMouseEvents();
}

void INPDevice::UpdateSystemSpecific()
{
    Platform::Window* window = GetInputWindow();
    bFullScreen = window && Platform::IsWindowFullScreen(window);

    Platform::PointerState pointer;
    bool hasPointer = window && Platform::GetPointerState(window, pointer);
    float width = 0.0f;
    float height = 0.0f;
    int displayWidth = 0;
    int displayHeight = 0;
    if (bFullScreen && Platform::GetWindowDisplaySize(window, displayWidth, displayHeight))
    {
        width = static_cast<float>(displayWidth);
        height = static_cast<float>(displayHeight);
    }
    else if (iWindowRectSX != 0 && iWindowRectSY != 0)
    {
        width = iWindowRectSX;
        height = iWindowRectSY;
    }
    else if (window)
    {
        width = static_cast<float>(window->GetWidth());
        height = static_cast<float>(window->GetHeight());
    }
    float dx = static_cast<float>(pointer.iX) - iWindowRectX;
    float dy = static_cast<float>(pointer.iY) - iWindowRectY;
    bool inside = hasPointer && dx >= 0.0f && dx <= width && dy >= 0.0f && dy <= height;
    if (hasPointer)
        vRealMousePos = {SafeDivide(2.0f * dx, width) - 1.0f, 1.0f - SafeDivide(2.0f * dy, height)};
    bPointerInsideWindow = inside || bFullScreen;

    UpdateJoypadPresence();

    // Without a window there is nothing to have the focus.
    bFocus = window && (bFullScreen || (iWindowRectSX > 1 && iWindowRectSY > 1 && Platform::IsWindowActive(window)));
    if (!bFocus)
    {
        bMouseWheelUp = false;
        bMouseWheelDown = false;
        iButtonBits = static_cast<uint8_t>(iButtonBits & ~0x7u);
        ClearJoypadWithoutFocus();
        bMouseWheelEventUp = false;
        bMouseWheelEventDown = false;
        return;
    }
    if (bKeyboardHandled && !bKeyboardEventQueueHandled)
        UpdateKeyboardFromPoll();
    if (bMouseHandled)
    {
        SetBit8(iButtonBits, 0, inside && pointer.bLeft);
        SetBit8(iButtonBits, 1, inside && pointer.bRight);
        SetBit8(iButtonBits, 2, inside && pointer.bMiddle);
        bMouseWheelUp = bMouseWheelEventUp;
        bMouseWheelDown = bMouseWheelEventDown;
        vMousePos = vRealMousePos;
    }
    if (INPDevice_WiiRemote_IsAvailable())
        UpdateJoypadFromWiiRemote();
    else if (pJoyPad0 && pJoyPad0->IsAttached())
        UpdateJoypadFromGamepad();
    // One wheel notch is reported for exactly one frame.
    bMouseWheelEventUp = false;
    bMouseWheelEventDown = false;
}

void INPDevice::UpdateKeyboardFromPoll()
{
    for (uint8_t key = 0; key < kCodedKeyCount; ++key)
    {
        const KeyRow& row = kKeyTables.aRows[key];
        bool down = false;
        if (row.iPollUsage)
            down = Platform::IsKeyUsageDown(row.iPollUsage);
        else if (key <= kKeyZ)
            down = TestForCharacterKeyDown(row.iPollCharacter) || TestForCharacterKeyDown('A' + key);
        else if (row.iPollCharacter)
            down = TestForCharacterKeyDown(row.iPollCharacter);
        else
            continue;
        aKeyStates[key] = down ? 1 : 0;
    }
}

void INPDevice::DrainMouseEvents()
{
    while (const MouseEvent* event = oMouseEvents.Peek())
    {
        MouseEvent record = *event;
        oMouseEvents.Pop();
        if (record.iKind == MouseEvent::kKindMove)
        {
            vMousePos = {record.x, record.y};
            continue;
        }
        if (record.iButton < kMouseButtonCount && record.iKind == MouseEvent::kKindButtonDown)
            SetBit8(iButtonBits, record.iButton, true);
        else if (record.iButton < kMouseButtonCount && record.iKind == MouseEvent::kKindButtonUp)
            SetBit8(iButtonBits, record.iButton, false);
        break;
    }
}

// ---- Joypads ----

bool INPDevice::EnableJoypadHandling()
{
    if (bJoypadHandled)
        return true;
    if (!Platform::StartJoypadSystem())
        return false;
    Platform::UpdateJoypads();
    int deviceCount = Platform::GetJoypadDeviceCount();
    Log::MessageF(kLogCategoryDebug, "INPDevice : %d devices found", deviceCount);
    int firstGamepad = -1;
    int gamepadCount = 0;
    for (int device = 0; device < deviceCount; ++device)
    {
        if (!Platform::IsJoypadDeviceGamepad(device))
            continue;
        if (firstGamepad < 0)
            firstGamepad = device;
        ++gamepadCount;
    }
    Log::MessageF(kLogCategoryDebug, "INPDevice : %d gamepad devices found", gamepadCount);
    if (firstGamepad < 0)
        return false;
    Platform::Gamepad::Close(pJoyPad0);
    oJoyPad0Elements = GamepadElements{};
    for (int& slot : oJoyPad0Elements.aButtons)
        slot = -1;
    pJoyPad0 = Platform::Gamepad::Open(firstGamepad);
    if (!pJoyPad0)
        return false;
    Log::MessageF(kLogCategoryNone, "INPDevice : --> inputs count : %d", pJoyPad0->GetInputCount());
    Log::MessageF(kLogCategoryNone, "INPDevice : --> axis count : %d", pJoyPad0->GetAxisCount());
    Log::MessageF(kLogCategoryNone, "INPDevice : --> button count : %d", pJoyPad0->GetButtonCount());

    const std::vector<Platform::JoypadElement>& elements = pJoyPad0->GetElements();
    uint8_t buttonCount = 0;
    for (int i = 0; i < static_cast<int>(elements.size()); ++i)
    {
        const Platform::JoypadElement& element = elements[static_cast<size_t>(i)];
        if (element.iUsagePage == Platform::kJoypadUsagePageGenericDesktop)
        {
            if (const char* name = GenericDesktopUsageName(element.iUsage))
                Log::MessageF(kLogCategoryNone, "INPDevice : --> found %s", name);
            else
                Log::MessageF(kLogCategoryNone, "INPDevice : --> found %#.4x", element.iUsage);
            switch (element.iUsage)
            {
            case Platform::kJoypadUsageX: oJoyPad0Elements.iX = i; break;
            case Platform::kJoypadUsageY: oJoyPad0Elements.iY = i; break;
            case Platform::kJoypadUsageZ: oJoyPad0Elements.iZ = i; break;
            case Platform::kJoypadUsageRx: oJoyPad0Elements.iRx = i; break;
            case Platform::kJoypadUsageRy: oJoyPad0Elements.iRy = i; break;
            case Platform::kJoypadUsageRz: oJoyPad0Elements.iRz = i; break;
            case Platform::kJoypadUsageSlider: oJoyPad0Elements.iSlider = i; break;
            default: break;
            }
        }
        if (element.eType == Platform::JoypadElementType::kButton && buttonCount < kJoypadButtonCount)
            oJoyPad0Elements.aButtons[buttonCount++] = i;
    }
    bJoypadHandled = true;
    return true;
}

void INPDevice::DisableJoypadHandling()
{
    if (pJoyPad0)
    {
        Platform::Gamepad::Close(pJoyPad0);
        pJoyPad0 = nullptr;
        oJoyPad0Elements = GamepadElements{};
        for (int& slot : oJoyPad0Elements.aButtons)
            slot = -1;
    }
    bJoypadHandled = false;
}

void INPDevice::UpdateJoypadPresence()
{
    Platform::UpdateJoypads();
    bool wiiRemote = INPDevice_WiiRemote_IsAvailable();
    bJoypadHandled = (pJoyPad0 && pJoyPad0->IsAttached()) || wiiRemote;
    aForceFeedbackSupported[0] = wiiRemote ? 1 : 0;
}

void INPDevice::ClearJoypadWithoutFocus()
{
    vJoypad0LeftStick = {};
    vJoypad0RightStick = {};
    iJoypad0ButtonStates = 0;
}

void INPDevice::UpdateJoypadFromWiiRemote()
{
    INPDevice_WiiRemote_Update();
    vJoypad0LeftStick = {Clamp1(INPDevice_WiiRemote_GetNunchukAxisX()), Clamp1(INPDevice_WiiRemote_GetNunchukAxisY())};
    vJoypad0Part0Axis = {INPDevice_WiiRemote_GetAccelerationX(), INPDevice_WiiRemote_GetAccelerationY(),
                         INPDevice_WiiRemote_GetAccelerationZ()};
    vJoypad0Part1Axis = {INPDevice_WiiRemote_GetNunchukAccelerationX(), INPDevice_WiiRemote_GetNunchukAccelerationY(),
                         INPDevice_WiiRemote_GetNunchukAccelerationZ()};
    for (unsigned button = 0; button < 13; ++button)
        SetBit16(iJoypad0ButtonStates, button, INPDevice_WiiRemote_IsButtonPressed(static_cast<int>(button)));
    for (int point = 0; point < kIRPointCount; ++point)
    {
        aJoypad0IRPoints[point].x = Clamp1(INPDevice_WiiRemote_GetIRPointX(point));
        aJoypad0IRPoints[point].y = Clamp1(INPDevice_WiiRemote_GetIRPointY(point));
        aJoypad0IRPoints[point].fSize = INPDevice_WiiRemote_GetIRPointS(point);
    }
    if (aForceFeedbackChanged[0])
    {
        INPDevice_WiiRemote_EnableVibrations(std::fabs(aForceFeedbackMagnitude[0]) > 0.5f);
        aForceFeedbackChanged[0] = 0;
    }
}

void INPDevice::UpdateJoypadFromGamepad()
{
    const std::vector<Platform::JoypadElement>& elements = pJoyPad0->GetElements();
    auto counts = [&](int element) { return element >= 0 && element < static_cast<int>(elements.size()); };
    auto value = [&](int element) {
        return static_cast<float>(pJoyPad0->GetElementValue(elements[static_cast<size_t>(element)]));
    };
    const GamepadElements& e = oJoyPad0Elements;
    if (counts(e.iX))
        vJoypad0LeftStick.x = Clamp1(value(e.iX) / 128.0f);
    if (counts(e.iY))
        vJoypad0LeftStick.y = -Clamp1(value(e.iY) / 128.0f);
    // The right stick: the first complete pair; only its vertical axis is shifted.
    int pairX = -1;
    int pairY = -1;
    if (counts(e.iZ) && counts(e.iRz))
        pairX = e.iZ, pairY = e.iRz;
    else if (counts(e.iZ) && counts(e.iRx) && counts(e.iRy))
        pairX = e.iRx, pairY = e.iRy;
    else if (counts(e.iRz) && counts(e.iSlider))
        pairX = e.iRz, pairY = e.iSlider;
    if (pairX >= 0)
    {
        vJoypad0RightStick.x = Clamp1(value(pairX) / 128.0f);
        vJoypad0RightStick.y = -Clamp1(value(pairY) / 128.0f - 1.0f);
    }
    for (unsigned slot = 0; slot < kJoypadButtonCount; ++slot)
        if (counts(e.aButtons[slot]))
            SetBit16(iJoypad0ButtonStates, slot, value(e.aButtons[slot]) > 0.0f);
}

uint8_t INPDevice::GetJoypadType(uint8_t joypad) const
{
    if (!bJoypadHandled || joypad != 0)
        return kJoypadTypeNone;
    return INPDevice_WiiRemote_IsAvailable() ? kJoypadTypeWiimote : kJoypadTypeStandard;
}

bool INPDevice::IsJoypadButtonDown(uint8_t joypad, uint8_t button) const
{
    return bJoypadHandled && joypad == 0 && button < kJoypadButtonCount && (iJoypad0ButtonStates >> button & 1u) != 0;
}

Vector2 INPDevice::GetJoypadStickAxis(uint8_t joypad, uint8_t stick) const
{
    if (!bJoypadHandled || joypad != 0)
        return {};
    return stick == 0 ? vJoypad0LeftStick : vJoypad0RightStick;
}

Vector3 INPDevice::GetJoypadAxis(uint8_t joypad, uint8_t part) const
{
    if (!bJoypadHandled || joypad != 0)
        return {};
    return part == 0 ? vJoypad0Part0Axis : vJoypad0Part1Axis;
}

Vector3 INPDevice::GetJoypadIRPoint(uint8_t joypad, uint8_t /*sensor*/, uint8_t point) const
{
    if (!bJoypadHandled || joypad != 0 || point >= kIRPointCount)
        return {0.0f, 0.0f, -1.0f};
    const IRPoint& p = aJoypad0IRPoints[point];
    return {p.x, p.y, p.fSize};
}

void INPDevice::EnableJoypadMotionSensors(uint8_t joypad, bool on)
{
    if (bJoypadHandled && joypad == 0 && INPDevice_WiiRemote_IsAvailable())
        INPDevice_WiiRemote_EnableMotionSensors(on);
}

void INPDevice::EnableJoypadIRMotionSensors(uint8_t joypad, bool on)
{
    if (bJoypadHandled && joypad == 0 && INPDevice_WiiRemote_IsAvailable())
        INPDevice_WiiRemote_EnableIRMotionSensors(on);
}

bool INPDevice::SetForceFeedbackMagnitude(uint8_t joypad, float magnitude)
{
    if (joypad >= kForceFeedbackJoypadCount || !aForceFeedbackSupported[joypad])
        return false;
    if (magnitude != aForceFeedbackMagnitude[joypad])
    {
        aForceFeedbackMagnitude[joypad] = magnitude;
        aForceFeedbackChanged[joypad] = 1;
    }
    return true;
}

} // namespace Quarrion::EngineCore
