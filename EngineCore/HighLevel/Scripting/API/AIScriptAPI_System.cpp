/*
 * Gives Lua scripts their view of the machine the game runs on: system, graphics, screen, clock,
 * location, folders and pack installation. A script call lands in one of the functions of the
 * unnamed namespace, which reads its arguments from the Lua stack through Helper, asks the Kernel,
 * SystemUtils, FileUtils or the platform, pushes its results and returns how many it pushed. Those
 * functions have internal linkage, so code elsewhere reaches them through the pointers in
 * _aTheFunctions; a new one needs a row there. Nothing is cached between calls, and a missing
 * device or location manager turns into an ordinary result such as false, nil, zero or an empty
 * string.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_System.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPITableElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Video/LocationManager.h"
#include "Platform/FileSystem.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Values of the package's constants that the rows answer with.
constexpr uint32_t kSystemOSTypeLinux = 4;
// These three numbers are repeated as floats in the kClientType rows of _aTheConstants. A script
// compares the result of getClientType with those rows, so a value changed here must be changed
// there too.
constexpr uint32_t kSystemClientTypeStandalone = 0;
constexpr uint32_t kSystemClientTypeEmbedded = 1;
constexpr uint32_t kSystemClientTypeEditor = 2;

// The capability numbers of getGPUCapability.
enum SystemGPUCapability : uint32_t
{
    // Scripts pass these numbers in through the kGPUCapability rows of _aTheConstants, which hold
    // the same values as floats. Renumbering one side alone would make a script ask about a
    // different capability without any error.
    kSystemGPUHardwareRendering = 0,
    kSystemGPUVertexShader = 1,
    kSystemGPUPixelShader = 2,
    kSystemGPUBloomFilter = 3,
    kSystemGPUMonochromeFilter = 4,
    kSystemGPUDynamicShadows = 5,
    kSystemGPUMotionBlurFilter = 6,
    kSystemGPUDepthBlurFilter = 7,
    kSystemGPUDistortionFilter = 8,
    kSystemGPUHardwareOcclusion = 9,
    kSystemGPUContrastFilter = 10,
    kSystemGPUVelocityBlurFilter = 11,
};

// The kernel's graphics device once it works; null before.
const GFXDevice* SystemInitializedGFXDevice()
{
    // The device is fetched at each call instead of being kept, so a device that appears or
    // becomes initialized later is picked up by the next query.
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    // Two states give null: no device at all, and a device that exists but is not initialized yet.
    // Callers therefore need a single null test before they read the capabilities.
    return device && device->IsInitialized() ? device : nullptr;
}

// Turns a capability number into a yes or no by combining the flags the device holds. Several
// numbers share one answer because they rest on the same features, and a number outside the enum
// gives false.
bool SystemHasGPUCapability(uint32_t capability)
{
    const GFXDevice* device = SystemInitializedGFXDevice();
    // Until the device is initialized, even hardware rendering is reported as missing, so a script
    // that asks too early gets false and has to ask again later.
    if (!device)
        return false;
    const GFXDevice::Caps& caps = device->GetCaps();
    // The full-screen filters render into framebuffer objects through fragment
    // programs; the depth-based ones also read a depth buffer that a multisampled
    // window does not give them.
    const bool filters = caps.bFramebufferObject && caps.bARBFragmentProgram;
    // Narrows the previous condition by the window's setup. With framebuffer objects, fragment
    // programs and a multisampled window, filters is true and depthFilters is false: bloom (3) is
    // then reported as available, but depth blur (7) and velocity blur (11) are not.
    const bool depthFilters = filters && !device->GetInputDatas().bMultisampledWindow;
    switch (capability)
    {
    case kSystemGPUHardwareRendering:
        return caps.bHardwareRenderer;
    case kSystemGPUVertexShader:
        return caps.bARBVertexProgram;
    case kSystemGPUPixelShader:
        return caps.bARBFragmentProgram;
    // These five need nothing beyond the two features behind filters, so they are reported
    // together, whatever the multisampling of the window.
    case kSystemGPUBloomFilter:
    case kSystemGPUMonochromeFilter:
    case kSystemGPUMotionBlurFilter:
    case kSystemGPUDistortionFilter:
    case kSystemGPUContrastFilter:
        return filters;
    // Shadows ask for framebuffer objects alone, so they can be reported on a device without
    // fragment programs, where the filters above are not.
    case kSystemGPUDynamicShadows:
        return caps.bFramebufferObject;
    // Kept apart from the other filters because these two also depend on the window not being
    // multisampled.
    case kSystemGPUDepthBlurFilter:
    case kSystemGPUVelocityBlurFilter:
        return depthFilters;
    case kSystemGPUHardwareOcclusion:
        return caps.bOcclusionQuery;
    // Covers numbers from 12 up, which a script can pass freely since the argument is a plain
    // number.
    default:
        return false;
    }
}

// Two results: width and height, or nil, nil.
int SystemPushDisplayMode(lua_State* L, const GFXDevice::DisplayMode* mode)
{
    // A null mode is how callers say that no resolution is known. Two nils are pushed instead of
    // one so that the number of results is the same on both paths.
    if (!mode)
    {
        Helper::PushNil(L);
        return 1 + Helper::PushNil(L);
    }
    // Lua returns results in the order they were pushed, so the width has to go first. The call
    // below adds its own 1 to the 1 counted for this push, which gives 2.
    Helper::PushUnsigned(L, mode->iWidth);
    return 1 + Helper::PushUnsigned(L, mode->iHeight);
}

// The local calendar time now; all zeros when it cannot be read.
Platform::CalendarTime SystemLocalTimeNow()
{
    Platform::CalendarTime now;
    // A failed conversion may have left some fields written, so the whole value is replaced by a
    // fresh one instead of being passed on as it is.
    if (!Platform::ToLocalTime(Platform::GetCurrentTime(), now))
        now = Platform::CalendarTime();
    return now;
}

// A folder of the user, with "/" as its only separator.
int SystemPushFolder(lua_State* L, bool (*getFolder)(String&))
{
    // The bool that getFolder returns is not looked at, so a script cannot tell a failed lookup
    // from the result: it receives whatever text folder holds afterwards.
    String folder;
    getFolder(folder);
    // Scripts join paths with "/", so a text such as a\b\c goes out as a/b/c.
    folder.Replace('\\', '/');
    return Helper::PushString(L, folder.GetBuffer());
}

// Appends each name, in order, as a string element to the table variable of the
// handle at index; nothing for an unknown handle.
void SystemAppendNamesToTable(lua_State* L, int index, const Array<String>& names)
{
    // The kind passed to GetHandle has to match the type of the cast, as the cast itself checks
    // nothing. A handle that yields null ends the function before the table is touched.
    auto* table = static_cast<AIVariable::Table*>(Helper::GetHandle(L, index, AIStack::kHandleKindTable));
    if (!table)
        return;
    // The table is not emptied first, so two searches into the same table leave the names of both,
    // the later ones at the end. A script that wants only the new names clears the table itself.
    // An empty array adds nothing.
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        AIScriptAPITableElement::AppendString(*table, names[i].GetBuffer(), names[i].GetLength());
}

// The result may be null, and callers test it before each use. That is how a missing manager comes
// out as "not supported" or "not enabled" instead of as an error in the script.
LocationManager* SystemLocationManager()
{
    return Kernel::GetInstance()->GetLocationManager();
}

// ---------------------------------------------------------------------------------
// Operating system and language

int AIScriptAPI_System_getOSType(lua_State* L)
{
    return Helper::PushUnsigned(L, kSystemOSTypeLinux);
}

// Pushes three results in the order major, minor, bug fix; the 2 in the return statement stands
// for the first two pushes.
int AIScriptAPI_System_getOSVersion(lua_State* L)
{
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int bugFix = 0;
    // On failure the three parts are set back to 0 together, in case some were written before the
    // call gave up. A script then sees 0, 0, 0 and never a mix of real and default parts.
    if (!SystemUtils::GetVersion(major, minor, bugFix))
        major = minor = bugFix = 0;
    Helper::PushUnsigned(L, major);
    Helper::PushUnsigned(L, minor);
    return 2 + Helper::PushUnsigned(L, bugFix);
}

int AIScriptAPI_System_getOSVersionString(lua_State* L)
{
    return Helper::PushString(L, SystemUtils::GetVersionString());
}

// Serves two rows of _aTheFunctions: getOSLanguage and the hidden getLanguage. The code from
// SystemUtils is passed on without any mapping, so the kLanguage constants have to carry the same
// numbers.
int AIScriptAPI_System_getOSLanguage(lua_State* L)
{
    return Helper::PushUnsigned(L, SystemUtils::GetLanguage());
}

// ---------------------------------------------------------------------------------
// Graphics processor and screen

int AIScriptAPI_System_getGPUModelDescription(lua_State* L)
{
    // The text comes from the device's capabilities, which are read only after initialization;
    // before that the script gets an empty string and not nil, so it can use the result as text
    // without a test.
    const GFXDevice* device = SystemInitializedGFXDevice();
    return Helper::PushString(L, device ? device->GetCaps().sRenderer : "");
}

int AIScriptAPI_System_getGPUDriverDescription(lua_State* L)
{
    const GFXDevice* device = SystemInitializedGFXDevice();
    return Helper::PushString(L, device ? device->GetCaps().sVersion : "");
}

int AIScriptAPI_System_getGPUCapability(lua_State* L)
{
    // Lua numbers arguments from 1, so this is the script's kCapability. The result is a boolean
    // in each case, also for an unknown number.
    return Helper::PushBoolean(L, SystemHasGPUCapability(Helper::ReadUnsigned(L, 1)));
}

// Gives the upper limit for getSupportedScreenResolutionAt: valid indices run from 0 to count - 1.
// Unlike the capability queries, this one needs a device but does not ask whether it is
// initialized. Without a device the count is 0, so a script's loop over the modes does not run.
int AIScriptAPI_System_getSupportedScreenResolutionCount(lua_State* L)
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return Helper::PushUnsigned(L, device ? device->GetValidDisplayModes().GetCount() : 0);
}

int AIScriptAPI_System_getSupportedScreenResolutionAt(lua_State* L)
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    const uint32_t index = Helper::ReadUnsigned(L, 1);
    // The device is tested first because the right side reads through it. With three modes,
    // indices 0, 1 and 2 reach the list and 3 gives nil, nil. Without this test the subscript
    // below could run past the end of the array.
    if (!device || index >= device->GetValidDisplayModes().GetCount())
        return SystemPushDisplayMode(L, nullptr);
    return SystemPushDisplayMode(L, &device->GetValidDisplayModes()[index]);
}

int AIScriptAPI_System_getCurrentScreenResolution(lua_State* L)
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    // Declared outside the return statement because its address is handed on: it has to live until
    // SystemPushDisplayMode has read it.
    GFXDevice::DisplayMode mode{0, 0};
    // The condition is evaluated in full before the address is passed, so mode is already filled
    // in when it is read. No device and a failed detection both end as nil, nil.
    return SystemPushDisplayMode(L, device && device->DetectCurrentDisplayMode(mode) ? &mode : nullptr);
}

// ---------------------------------------------------------------------------------
// Device and client

int AIScriptAPI_System_getDeviceUniqueIdentifier(lua_State* L)
{
    return Helper::PushString(L, SystemUtils::GetDeviceUniqueIdentifier());
}

int AIScriptAPI_System_getDeviceModel(lua_State* L)
{
    return Helper::PushString(L, SystemUtils::GetDeviceModel());
}

int AIScriptAPI_System_getDeviceName(lua_State* L)
{
    return Helper::PushString(L, SystemUtils::GetDeviceName());
}

int AIScriptAPI_System_getClientType(lua_State* L)
{
    const Kernel* kernel = Kernel::GetInstance();
    // Editor mode is tested first and wins, so a kernel in that mode reports 2 whatever IsEmbedded
    // would answer. Outside the editor the result is 1 when embedded and 0 otherwise.
    if (kernel->GetMode() == Kernel::kModeEditor)
        return Helper::PushUnsigned(L, kSystemClientTypeEditor);
    return Helper::PushUnsigned(L, kernel->IsEmbedded() ? kSystemClientTypeEmbedded : kSystemClientTypeStandalone);
}

// ---------------------------------------------------------------------------------
// Local date and time, read afresh at each call

int AIScriptAPI_System_getYear(lua_State* L)
{
    // Each of the date functions reads the clock for itself, so a year, month and day fetched by
    // three calls around midnight can belong to two different days.
    return Helper::PushNumber(L, static_cast<float>(SystemLocalTimeNow().iYear));
}

// Months count from 0, so December is 11. An unreadable clock also gives 0, which a script cannot
// tell from January by this value alone.
int AIScriptAPI_System_getMonth(lua_State* L)
{
    return Helper::PushNumber(L, static_cast<float>(SystemLocalTimeNow().iMonth));
}

// Days of the month start at 1, so a 0 here shows that the local time could not be read.
int AIScriptAPI_System_getDayOfMonth(lua_State* L)
{
    return Helper::PushNumber(L, static_cast<float>(SystemLocalTimeNow().iDay));
}

// Counts from 0 for Sunday to 6 for Saturday; the fallback of an unreadable clock is 0 as well and
// looks like Sunday.
int AIScriptAPI_System_getDayOfWeek(lua_State* L)
{
    return Helper::PushNumber(L, static_cast<float>(SystemLocalTimeNow().iDayOfWeek));
}

int AIScriptAPI_System_getTimeOfDay(lua_State* L)
{
    // One reading is kept and used for the three fields. Calling SystemLocalTimeNow for each of
    // them could combine the hour before a change with the minutes after it.
    const Platform::CalendarTime now = SystemLocalTimeNow();
    // For 13:05:09 this is 46800 + 300 + 9 = 47109. The largest values, around 86400, are far
    // below the 16777216 up to which a float holds whole numbers exactly, so no second is lost.
    return Helper::PushNumber(L, static_cast<float>(now.iHour * 3600 + now.iMinute * 60 + now.iSecond));
}

// ---------------------------------------------------------------------------------
// Location and heading

int AIScriptAPI_System_areLocationUpdatesSupported(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    return Helper::PushBoolean(L, location && location->IsLocationUpdatesSupported());
}

int AIScriptAPI_System_areLocationUpdatesEnabled(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    return Helper::PushBoolean(L, location && location->IsLocationUpdatesEnabled());
}

int AIScriptAPI_System_enableLocationUpdates(lua_State* L)
{
    LocationManager* location = SystemLocationManager();
    // The result is the manager's answer to the request, not the new state;
    // areLocationUpdatesEnabled tells the state. Without a manager the right side is skipped, so
    // the argument is not read and the script gets false.
    return Helper::PushBoolean(L, location && location->EnableLocation(Helper::ReadBoolean(L, 1)));
}

int AIScriptAPI_System_getLastKnownLocation(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    // A position counts as known only while updates are enabled, so turning them off makes the
    // script see zeros again even if the manager still holds an older position.
    const bool known = location && location->IsLocationUpdatesEnabled();
    // The three values go out in the order X, Y, Z, which the row in _aTheFunctions presents as
    // latitude, longitude and altitude. As 0, 0, 0 is also a possible position, a script has to
    // ask areLocationUpdatesEnabled to tell the two apart.
    Helper::PushNumber(L, known ? location->GetLastKnownLocationX() : 0.0f);
    Helper::PushNumber(L, known ? location->GetLastKnownLocationY() : 0.0f);
    return 2 + Helper::PushNumber(L, known ? location->GetLastKnownLocationZ() : 0.0f);
}

int AIScriptAPI_System_areHeadingUpdatesSupported(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    return Helper::PushBoolean(L, location && location->IsHeadingUpdatesSupported());
}

int AIScriptAPI_System_areHeadingUpdatesEnabled(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    return Helper::PushBoolean(L, location && location->IsHeadingUpdatesEnabled());
}

int AIScriptAPI_System_enableHeadingUpdates(lua_State* L)
{
    LocationManager* location = SystemLocationManager();
    // Works as enableLocationUpdates does, but on the heading switch: the two are turned on and
    // off separately, and one being enabled says nothing about the other.
    return Helper::PushBoolean(L, location && location->EnableHeading(Helper::ReadBoolean(L, 1)));
}

int AIScriptAPI_System_getLastKnownHeading(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    const bool known = location && location->IsHeadingUpdatesEnabled();
    // Here -1 stands for "not known", because 0 is a real heading and could not serve as the
    // marker. A script should test for a negative value before using the result as an angle.
    return Helper::PushNumber(L, known ? location->GetLastKnownHeading() : -1.0f);
}

int AIScriptAPI_System_getLastKnownTrueHeading(lua_State* L)
{
    const LocationManager* location = SystemLocationManager();
    const bool known = location && location->IsHeadingUpdatesEnabled();
    // Uses the same switch and the same -1 marker as getLastKnownHeading, so one call to
    // enableHeadingUpdates governs both.
    return Helper::PushNumber(L, known ? location->GetLastKnownTrueHeading() : -1.0f);
}

// ---------------------------------------------------------------------------------
// Addresses, folders and files

int AIScriptAPI_System_openURL(lua_State* L)
{
    // Argument 1 is the address and argument 2 the target. Both are wrapped in temporary Strings
    // that are gone when the statement ends. Nothing is pushed, so the script is not told whether
    // the address was opened.
    Kernel::GetInstance()->OpenURL(String(Helper::ReadString(L, 1)), String(Helper::ReadString(L, 2)));
    return 0;
}

int AIScriptAPI_System_getHomeDirectory(lua_State* L)
{
    // The lookup is passed as a function pointer, which lets the three folder functions share the
    // separator handling of SystemPushFolder.
    return SystemPushFolder(L, SystemUtils::GetCurrentUserHomeDirectory);
}

int AIScriptAPI_System_getDocumentsDirectory(lua_State* L)
{
    return SystemPushFolder(L, SystemUtils::GetCurrentUserDocumentsDirectory);
}

int AIScriptAPI_System_getPicturesDirectory(lua_State* L)
{
    return SystemPushFolder(L, SystemUtils::GetCurrentUserPicturesDirectory);
}

// The filter follows the folder text directly: the script puts the "/" between them.
int AIScriptAPI_System_findFiles(lua_State* L)
{
    String path(Helper::ReadString(L, 2));
    path += Helper::ReadString(L, 3);
    FileUtils::ConvertToValidFileName(path);
    Array<String> names;
    const bool found = FileUtils::FindFiles(path, names);
    // Argument 1 is the table handle. The names are appended whatever found says, and an unknown
    // handle only drops them: the search has already run, and its answer is still pushed.
    SystemAppendNamesToTable(L, 1, names);
    return Helper::PushBoolean(L, found);
}

// Takes the folder as argument 2 like findFiles, but has no filter, so the text is searched as
// given after its conversion. The names are added to the table of argument 1 under the same rules.
int AIScriptAPI_System_findDirectories(lua_State* L)
{
    String path(Helper::ReadString(L, 2));
    FileUtils::ConvertToValidFileName(path);
    Array<String> names;
    const bool found = FileUtils::FindDirectories(path, names);
    SystemAppendNamesToTable(L, 1, names);
    return Helper::PushBoolean(L, found);
}

// ---------------------------------------------------------------------------------
// Packs

int AIScriptAPI_System_install(lua_State* L)
{
    // Returns no result, so a script follows the request through isInstalled and
    // getInstallationStatus, which take the pack's URI as their argument too.
    Kernel::GetInstance()->Install(String(Helper::ReadString(L, 1)));
    return 0;
}

int AIScriptAPI_System_isInstalled(lua_State* L)
{
    return Helper::PushBoolean(L, Kernel::GetInstance()->IsInstalled(String(Helper::ReadString(L, 1))));
}

int AIScriptAPI_System_getInstallationStatus(lua_State* L)
{
    return Helper::PushNumber(L, Kernel::GetInstance()->GetInstallationStatus(String(Helper::ReadString(L, 1))));
}

// Asks the host to replace the running game by the pack: the host's answer.
int AIScriptAPI_System_launch(lua_State* L)
{
    String pack(Helper::ReadString(L, 1));
    String configuration(Helper::ReadString(L, 2));
    // The answer is pushed after Launch returns, so the Lua state has to be still alive at that
    // point: Launch must not destroy the running game before it comes back here.
    return Helper::PushBoolean(L, Kernel::GetInstance()->Launch(pack, configuration));
}
} // namespace

// Defined outside the unnamed namespace, which gives the package object external linkage, so that
// other translation units can refer to it by name.
AIScriptAPI_System oAIScriptAPI_System;

// The rows in registration order.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_System::_aTheFunctions[] = {
    {"getOSType", AIScriptAPI_System_getOSType, "kType", "", "Returns the type of the operating system", 0},
    {"getOSVersion", AIScriptAPI_System_getOSVersion, "nMajor, nMinor, nBugfix", "",
     "Returns the three parts of the operating system's version", 0},
    {"getOSVersionString", AIScriptAPI_System_getOSVersionString, "sVersion", "",
     "Returns the name of the operating system", 0},
    {"getOSLanguage", AIScriptAPI_System_getOSLanguage, "kLanguage", "", "Returns the language of the system", 0},
    {"getGPUModelDescription", AIScriptAPI_System_getGPUModelDescription, "sModelDescription", "",
     "Returns the name of the graphics processor", 0},
    {"getGPUDriverDescription", AIScriptAPI_System_getGPUDriverDescription, "sDriverDescription", "",
     "Returns the version of the graphics driver", 0},
    {"getGPUCapability", AIScriptAPI_System_getGPUCapability, "bSupport", "kCapability",
     "Tells whether the graphics processor has a capability", 0},
    {"getDeviceUniqueIdentifier", AIScriptAPI_System_getDeviceUniqueIdentifier, "sIdentifier", "",
     "Returns an identifier that stays the same on this machine", 0},
    {"getDeviceModel", AIScriptAPI_System_getDeviceModel, "sModel", "", "Returns the model of the device", 0},
    {"getDeviceName", AIScriptAPI_System_getDeviceName, "sName", "", "Returns the name of the machine", 0},
    {"getSupportedScreenResolutionCount", AIScriptAPI_System_getSupportedScreenResolutionCount, "nCount", "",
     "Returns the number of screen resolutions the display supports", 0},
    {"getSupportedScreenResolutionAt", AIScriptAPI_System_getSupportedScreenResolutionAt, "nWidth, nHeight",
     "nIndex", "Returns a screen resolution the display supports", 0},
    {"getCurrentScreenResolution", AIScriptAPI_System_getCurrentScreenResolution, "nWidth, nHeight", "",
     "Returns the resolution of the main display", 0},
    {"getClientType", AIScriptAPI_System_getClientType, "kType", "",
     "Tells whether the game runs in the standalone player, embedded or in the editor", 0},
    {"getYear", AIScriptAPI_System_getYear, "nYear", "", "Returns the local year", 0},
    {"getMonth", AIScriptAPI_System_getMonth, "nMonth", "", "Returns the local month, 0 for January", 0},
    {"getDayOfMonth", AIScriptAPI_System_getDayOfMonth, "nDayOfMonth", "", "Returns the local day of the month",
     0},
    {"getDayOfWeek", AIScriptAPI_System_getDayOfWeek, "nDayOfWeek", "",
     "Returns the local day of the week, 0 for Sunday", 0},
    {"getTimeOfDay", AIScriptAPI_System_getTimeOfDay, "nTimeOfDay", "",
     "Returns the number of seconds since local midnight", 0},
    {"areLocationUpdatesSupported", AIScriptAPI_System_areLocationUpdatesSupported, "bYes", "",
     "Tells whether the device can report its location", 0},
    {"areLocationUpdatesEnabled", AIScriptAPI_System_areLocationUpdatesEnabled, "bYes", "",
     "Tells whether location updates are enabled", 0},
    {"enableLocationUpdates", AIScriptAPI_System_enableLocationUpdates, "bOK", "bEnable",
     "Enables or disables location updates", 0},
    {"getLastKnownLocation", AIScriptAPI_System_getLastKnownLocation, "nLatitude, nLongitude, nAltitude", "",
     "Returns the last known location of the device", 0},
    {"areHeadingUpdatesSupported", AIScriptAPI_System_areHeadingUpdatesSupported, "bYes", "",
     "Tells whether the device can report its heading", 0},
    {"areHeadingUpdatesEnabled", AIScriptAPI_System_areHeadingUpdatesEnabled, "bYes", "",
     "Tells whether heading updates are enabled", 0},
    {"enableHeadingUpdates", AIScriptAPI_System_enableHeadingUpdates, "bOK", "bEnable",
     "Enables or disables heading updates", 0},
    {"getLastKnownHeading", AIScriptAPI_System_getLastKnownHeading, "nHeading", "",
     "Returns the last known magnetic heading of the device", 0},
    {"getLastKnownTrueHeading", AIScriptAPI_System_getLastKnownTrueHeading, "nHeading", "",
     "Returns the last known true heading of the device", 0},
    {"openURL", AIScriptAPI_System_openURL, "", "sURL, sTarget", "Asks the host to open an address", 0},
    {"getHomeDirectory", AIScriptAPI_System_getHomeDirectory, "sPath", "", "Returns the user's home folder", 0},
    {"getDocumentsDirectory", AIScriptAPI_System_getDocumentsDirectory, "sPath", "",
     "Returns the user's documents folder", 0},
    {"getPicturesDirectory", AIScriptAPI_System_getPicturesDirectory, "sPath", "",
     "Returns the user's pictures folder", 0},
    {"findFiles", AIScriptAPI_System_findFiles, "bFound", "tResult, sDirectory, sFilter",
     "Appends the names of the files of a folder that pass a filter to a table", 0},
    {"findDirectories", AIScriptAPI_System_findDirectories, "bFound", "tResult, sDirectory",
     "Appends the names of the sub-folders of a folder to a table", 0},
    {"install", AIScriptAPI_System_install, "", "sPackURI", "Asks the host to download and install a pack", 0},
    {"isInstalled", AIScriptAPI_System_isInstalled, "bYes", "sPackURI", "Tells whether a pack is installed", 0},
    {"getInstallationStatus", AIScriptAPI_System_getInstallationStatus, "nStatus", "sPackURI",
     "Returns the progress of the installation of a pack, from 0 to 1", 0},
    {"launch", AIScriptAPI_System_launch, "bOK", "sPackURI, sConfURI",
     "Asks the host to replace the running game by the game of a pack", 0},
    {"getLanguage", AIScriptAPI_System_getOSLanguage, "kLanguage", "", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The values are floats, which hold these small whole numbers exactly, so scripts can compare them
// for equality. The operating system, client type and capability rows repeat numbers used at the
// top in code, and nothing checks that the two agree. The row of nulls at the end is a terminator
// and has to stay last.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_System::_aTheConstants[] = {
    {"kOSTypeLinux", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kOSTypeMac", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kOSTypeSymbian", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kOSTypeWindows", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kOSTypeWindowsCE", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kOSTypeIPhone", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kOSTypeWii", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kOSTypeAngstrom", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kOSTypeAndroid", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kOSTypePSP", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kClientTypeStandalone", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kClientTypeEmbedded", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kClientTypeEditor", kConstantTypeNumber, 2.0f, nullptr, 0},
    // The language codes of SystemUtils::GetLanguage; Chinese (6) has no constant.
    {"kLanguageUnknown", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kLanguageAlbanian", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kLanguageArabic", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kLanguageBulgarian", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kLanguageCatalan", kConstantTypeNumber, 5.0f, nullptr, 0},
    {"kLanguageCzech", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kLanguageDanish", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kLanguageDutch", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kLanguageEnglish", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kLanguageFinnish", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kLanguageFrench", kConstantTypeNumber, 12.0f, nullptr, 0},
    {"kLanguageGerman", kConstantTypeNumber, 13.0f, nullptr, 0},
    {"kLanguageGreek", kConstantTypeNumber, 14.0f, nullptr, 0},
    {"kLanguageHebrew", kConstantTypeNumber, 15.0f, nullptr, 0},
    {"kLanguageHungarian", kConstantTypeNumber, 16.0f, nullptr, 0},
    {"kLanguageIcelandic", kConstantTypeNumber, 17.0f, nullptr, 0},
    {"kLanguageItalian", kConstantTypeNumber, 18.0f, nullptr, 0},
    {"kLanguageJapanese", kConstantTypeNumber, 19.0f, nullptr, 0},
    {"kLanguageKorean", kConstantTypeNumber, 20.0f, nullptr, 0},
    {"kLanguageNorwegian", kConstantTypeNumber, 21.0f, nullptr, 0},
    {"kLanguagePolish", kConstantTypeNumber, 22.0f, nullptr, 0},
    {"kLanguagePortuguese", kConstantTypeNumber, 23.0f, nullptr, 0},
    {"kLanguageRomanian", kConstantTypeNumber, 25.0f, nullptr, 0},
    {"kLanguageRussian", kConstantTypeNumber, 26.0f, nullptr, 0},
    {"kLanguageSerboCroatian", kConstantTypeNumber, 27.0f, nullptr, 0},
    {"kLanguageSlovak", kConstantTypeNumber, 28.0f, nullptr, 0},
    {"kLanguageSpanish", kConstantTypeNumber, 29.0f, nullptr, 0},
    {"kLanguageSwedish", kConstantTypeNumber, 30.0f, nullptr, 0},
    {"kLanguageThai", kConstantTypeNumber, 31.0f, nullptr, 0},
    {"kLanguageTurkish", kConstantTypeNumber, 32.0f, nullptr, 0},
    {"kLanguageUrdu", kConstantTypeNumber, 33.0f, nullptr, 0},
    {"kGPUCapabilityHardwareRenderingSupport", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kGPUCapabilityVertexShaderSupport", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kGPUCapabilityPixelShaderSupport", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kGPUCapabilityBloomFilterSupport", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kGPUCapabilityMonochromeFilterSupport", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kGPUCapabilityDynamicShadowsSupport", kConstantTypeNumber, 5.0f, nullptr, 0},
    {"kGPUCapabilityMotionBlurFilterSupport", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kGPUCapabilityDepthBlurFilterSupport", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kGPUCapabilityDistortionFilterSupport", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kGPUCapabilityHardwareOcclusionSupport", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kGPUCapabilityContrastFilterSupport", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kGPUCapabilityVelocityBlurFilterSupport", kConstantTypeNumber, 11.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Derived from the array's size, so a new row is counted without further edits. The 1 taken off is
// the row of nulls at the end; removing that row would hide the last real function from the count.
uint32_t AIScriptAPI_System::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_System::GetConstantsCount() const
{
    // Follows the same rule as GetFunctionsCount: with n constants the array has n + 1 rows, and
    // the terminator is left out.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
