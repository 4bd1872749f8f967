// The system package as scripts see it: its rows and constants, the machine's facts
// checked against Debian's tools and Python, file listings into table variables, and
// the host's services reached through callbacks that the test installs.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "ScriptPackageFixture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;
using Quarrion::Tests::TrimLineEnd;

// "name | results | arguments | flags" of every row, and "name = value" of every
// constant, as scripts are documented with them.
std::vector<std::string> DescribeRows(const ScriptAPIPackage& package)
{
    // Rows are collected in table order, so comparing the result with an expected vector checks
    // the order of the rows as well as their texts.
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < package.GetFunctionsCount(); ++i)
    {
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(i);
        // An empty result or argument list leaves nothing between its bars, which is why
        // "getOSType | kType |  | 0" has two spaces before the last bar.
        rows.push_back(std::string(row->pName) + " | " + row->pResults + " | " + row->pArguments + " | " +
                       std::to_string(row->iFlags));
    }
    return rows;
}

std::vector<std::string> DescribeConstants(const ScriptAPIPackage& package)
{
    std::vector<std::string> constants;
    for (uint32_t i = 0; i < package.GetConstantsCount(); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = package.GetConstantAt(i);
        // Only number constants can be described here, since fNumber is what gets printed. A
        // constant of another type is reported by name and the loop goes on.
        EXPECT_EQ(constant->iType, ScriptAPIPackage::kConstantTypeNumber) << constant->pName;
        char value[32];
        // %g drops trailing zeros, so 4.0 becomes "4" and the expected lists can hold plain
        // integers. It prints at most six significant digits, which fits the buffer easily.
        std::snprintf(value, sizeof(value), "%g", constant->fNumber);
        constants.push_back(std::string(constant->pName) + " = " + value);
    }
    return constants;
}

// The position of each row matters. getOSLanguage stands at index 3 and the hidden getLanguage,
// the one row with flag 1, stands last at index 38; the table test below looks both up by these
// numbers.
const std::vector<std::string> kSystemRows = {
    "getOSType | kType |  | 0",
    "getOSVersion | nMajor, nMinor, nBugfix |  | 0",
    "getOSVersionString | sVersion |  | 0",
    "getOSLanguage | kLanguage |  | 0",
    "getGPUModelDescription | sModelDescription |  | 0",
    "getGPUDriverDescription | sDriverDescription |  | 0",
    "getGPUCapability | bSupport | kCapability | 0",
    "getDeviceUniqueIdentifier | sIdentifier |  | 0",
    "getDeviceModel | sModel |  | 0",
    "getDeviceName | sName |  | 0",
    "getSupportedScreenResolutionCount | nCount |  | 0",
    "getSupportedScreenResolutionAt | nWidth, nHeight | nIndex | 0",
    "getCurrentScreenResolution | nWidth, nHeight |  | 0",
    "getClientType | kType |  | 0",
    "getYear | nYear |  | 0",
    "getMonth | nMonth |  | 0",
    "getDayOfMonth | nDayOfMonth |  | 0",
    "getDayOfWeek | nDayOfWeek |  | 0",
    "getTimeOfDay | nTimeOfDay |  | 0",
    "areLocationUpdatesSupported | bYes |  | 0",
    "areLocationUpdatesEnabled | bYes |  | 0",
    "enableLocationUpdates | bOK | bEnable | 0",
    "getLastKnownLocation | nLatitude, nLongitude, nAltitude |  | 0",
    "areHeadingUpdatesSupported | bYes |  | 0",
    "areHeadingUpdatesEnabled | bYes |  | 0",
    "enableHeadingUpdates | bOK | bEnable | 0",
    "getLastKnownHeading | nHeading |  | 0",
    "getLastKnownTrueHeading | nHeading |  | 0",
    "openURL |  | sURL, sTarget | 0",
    "getHomeDirectory | sPath |  | 0",
    "getDocumentsDirectory | sPath |  | 0",
    "getPicturesDirectory | sPath |  | 0",
    "findFiles | bFound | tResult, sDirectory, sFilter | 0",
    "findDirectories | bFound | tResult, sDirectory | 0",
    "install |  | sPackURI | 0",
    "isInstalled | bYes | sPackURI | 0",
    "getInstallationStatus | nStatus | sPackURI | 0",
    "launch | bOK | sPackURI, sConfURI | 0",
    "getLanguage | kLanguage |  | 1",
};

// The values have gaps, such as no operating system 5 and no languages 3, 6 or 24. Scripts can
// hold the plain numbers, so a new name must not shift the existing values. The order of the
// entries is compared too.
const std::vector<std::string> kSystemConstants = {
    "kOSTypeLinux = 4",
    "kOSTypeMac = 3",
    "kOSTypeSymbian = 6",
    "kOSTypeWindows = 1",
    "kOSTypeWindowsCE = 2",
    "kOSTypeIPhone = 7",
    "kOSTypeWii = 8",
    "kOSTypeAngstrom = 9",
    "kOSTypeAndroid = 10",
    "kOSTypePSP = 11",
    "kClientTypeStandalone = 0",
    "kClientTypeEmbedded = 1",
    "kClientTypeEditor = 2",
    "kLanguageUnknown = 0",
    "kLanguageAlbanian = 1",
    "kLanguageArabic = 2",
    "kLanguageBulgarian = 4",
    "kLanguageCatalan = 5",
    "kLanguageCzech = 7",
    "kLanguageDanish = 8",
    "kLanguageDutch = 9",
    "kLanguageEnglish = 10",
    "kLanguageFinnish = 11",
    "kLanguageFrench = 12",
    "kLanguageGerman = 13",
    "kLanguageGreek = 14",
    "kLanguageHebrew = 15",
    "kLanguageHungarian = 16",
    "kLanguageIcelandic = 17",
    "kLanguageItalian = 18",
    "kLanguageJapanese = 19",
    "kLanguageKorean = 20",
    "kLanguageNorwegian = 21",
    "kLanguagePolish = 22",
    "kLanguagePortuguese = 23",
    "kLanguageRomanian = 25",
    "kLanguageRussian = 26",
    "kLanguageSerboCroatian = 27",
    "kLanguageSlovak = 28",
    "kLanguageSpanish = 29",
    "kLanguageSwedish = 30",
    "kLanguageThai = 31",
    "kLanguageTurkish = 32",
    "kLanguageUrdu = 33",
    "kGPUCapabilityHardwareRenderingSupport = 0",
    "kGPUCapabilityVertexShaderSupport = 1",
    "kGPUCapabilityPixelShaderSupport = 2",
    "kGPUCapabilityBloomFilterSupport = 3",
    "kGPUCapabilityMonochromeFilterSupport = 4",
    "kGPUCapabilityDynamicShadowsSupport = 5",
    "kGPUCapabilityMotionBlurFilterSupport = 6",
    "kGPUCapabilityDepthBlurFilterSupport = 7",
    "kGPUCapabilityDistortionFilterSupport = 8",
    "kGPUCapabilityHardwareOcclusionSupport = 9",
    "kGPUCapabilityContrastFilterSupport = 10",
    "kGPUCapabilityVelocityBlurFilterSupport = 11",
};

// What the host's callbacks received.
struct HostRecord
{
    // One line of text per callback, in the order of the calls. All three recorders below append
    // here, so the test can check the order across different services.
    std::vector<std::string> aCalls;
    // The answer that RecordFileStatus gives. The test changes it between calls to play the
    // different stages of an installation.
    float fStatus = 0.0f;
};

// Like the two recorders after it, this one finds its HostRecord through userData, the pointer
// given when the callback was set. That record must therefore live as long as the callback can be
// called.
void RecordOpenURL(const String& url, const String& target, void* userData)
{
    static_cast<HostRecord*>(userData)->aCalls.push_back(std::string("open ") + url.GetBuffer() + " " +
                                                         target.GetBuffer());
}

void RecordAddFile(const String& cacheName, const String& uri, const String& extra, bool streamable, void* userData)
{
    static_cast<HostRecord*>(userData)->aCalls.push_back(std::string("add '") + cacheName.GetBuffer() + "' " +
                                                         uri.GetBuffer() + " '" + extra.GetBuffer() + "' " +
                                                         (streamable ? "stream" : "whole"));
}

// The status is read from the record at the moment of the call, so a value set after the callback
// was registered still takes effect.
float RecordFileStatus(const String& name, void* userData)
{
    HostRecord* record = static_cast<HostRecord*>(userData);
    record->aCalls.push_back(std::string("status ") + name.GetBuffer());
    return record->fStatus;
}

// Adds to the script fixture what the system package changes in the kernel: the host callbacks and
// the embedded flag. TearDown undoes these even when a fatal assertion ends a test early.
class SystemPackageRows : public ScriptPackageFixture
{
protected:
    void TearDown() override
    {
        // The callbacks were given the address of a HostRecord local to the test body, which is
        // gone by now. They are cleared before the base class tears down, so nothing that runs
        // there can reach the dead record.
        oKernel.SetOpenURLCallback(nullptr, nullptr);
        oKernel.SetCacheAddFileCallback(nullptr, nullptr);
        oKernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        oKernel.SetEmbedded(false);
        ScriptPackageFixture::TearDown();
    }

    // The texts of the warnings logged in category 0 since the capture began.
    static std::vector<std::string> HostWarnings(const LogCapture& log)
    {
        // Filtering by category keeps the comparison exact: a warning that another part of the
        // engine logs under its own category during the capture doesn't disturb the expected list.
        std::vector<std::string> texts;
        for (const LogCapture::Entry& entry : log.Warnings())
            if (entry.iCategory == kLogCategoryNone)
                texts.push_back(entry.sText);
        return texts;
    }

    // A table variable that chunks reach through the global handle "t".
    AIVariable::Table* NewTableHandle(AIVariable& variable, std::initializer_list<const char*> elements)
    {
        // The type is set first because the table pointer is then taken from the variable itself.
        // The variable has to outlive every chunk that uses "t" and every use of the returned
        // pointer.
        variable.SetType(AIVariable::kTypeTable);
        AIVariable::Table* table = variable.GetTableValue();
        for (const char* element : elements)
        {
            AIVariable item;
            item.SetStringValue(String(element));
            table->Add(item);
        }
        // A second call points "t" at the table of the variable it was given, so chunks run
        // afterwards work on that one.
        SetHandle("t", AIStack::kHandleKindTable, table);
        return table;
    }

    // Copies the table into plain strings for comparison. An element of another type becomes "<not
    // a string>", so it shows up as a mismatch and its text is never asked for.
    static std::vector<std::string> Elements(const AIVariable::Table& table)
    {
        std::vector<std::string> elements;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            elements.push_back(table[i].GetType() == AIVariable::kTypeString ? table[i].GetStringValue().GetBuffer()
                                                                               : "<not a string>");
        return elements;
    }
};

TEST_F(SystemPackageRows, TablesAreThoseScriptsAreDocumentedWith)
{
    EXPECT_EQ(DescribeRows(oAIScriptAPI_System), kSystemRows);
    EXPECT_EQ(DescribeConstants(oAIScriptAPI_System), kSystemConstants);
    // The hidden getLanguage is getOSLanguage under an older name; the other 38 rows
    // each have a function of their own, with a sentence for the author.
    std::set<lua_CFunction> functions;
    // The bound leaves out the last row, the hidden one, which shares its function with another.
    // Writing i + 1 < count also keeps the unsigned arithmetic from wrapping if the table were
    // empty.
    for (uint32_t i = 0; i + 1 < oAIScriptAPI_System.GetFunctionsCount(); ++i)
    {
        functions.insert(oAIScriptAPI_System.GetFunctionAt(i)->pFunction);
        EXPECT_STRNE(oAIScriptAPI_System.GetFunctionAt(i)->pDescription, "") << i;
    }
    // The set drops duplicates, so a size of 38 proves that no two of the visible rows share a
    // function.
    EXPECT_EQ(functions.size(), 38u);
    EXPECT_EQ(oAIScriptAPI_System.GetFunctionAt(38)->pFunction, oAIScriptAPI_System.GetFunctionAt(3)->pFunction);
    // No constant names the values 3 and 24 of the language codes.
    for (uint32_t i = 0; i < oAIScriptAPI_System.GetConstantsCount(); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = oAIScriptAPI_System.GetConstantAt(i);
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // prefix is needed because other groups do use the value 3, for example kOSTypeMac and
        // kGPUCapabilityBloomFilterSupport.
        const bool language = std::string(constant->pName).rfind("kLanguage", 0) == 0;
        EXPECT_FALSE(language && (constant->fNumber == 3.0f || constant->fNumber == 24.0f)) << constant->pName;
    }
    // Scripts reach them all.
    EXPECT_EQ(Eval("type ( system.getLanguage )"), "function");
    EXPECT_EQ(Eval("system.kGPUCapabilityVelocityBlurFilterSupport"), "11");
    // Compares inside Lua, so the row and the constant are checked against each other and not just
    // against the literal 4.
    EXPECT_EQ(Eval("system.getOSType ( ) == system.kOSTypeLinux"), "true");
}

TEST_F(SystemPackageRows, OperatingSystemFactsAreTheMachines)
{
    EXPECT_EQ(Eval("system.getOSType ( )"), "4");
    // The version string carries only the system's name; the numbers come from getOSVersion,
    // checked next.
    EXPECT_EQ(Eval("system.getOSVersionString ( )"), "Linux");
    EXPECT_EQ(Eval("system.getDeviceModel ( )"), "");

    // The release numbers of uname -r ("6.1.0-18-amd64": 6, 1, 0).
    std::optional<std::string> release = RunCommand("uname -r");
    ASSERT_TRUE(release.has_value());
    // The zeros stand in for numbers that sscanf can't find: a release "6.1-custom" fills major
    // and minor and leaves bugFix at 0.
    unsigned major = 0, minor = 0, bugFix = 0;
    std::sscanf(release->c_str(), "%u.%u.%u", &major, &minor, &bugFix);
    EXPECT_EQ(Run("local a, b, c = system.getOSVersion ( ) result = a .. '.' .. b .. '.' .. c"),
              std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bugFix));

    std::optional<std::string> hostName = RunCommand("hostname");
    ASSERT_TRUE(hostName.has_value());
    // The command's output ends in a line break that the row doesn't return, hence the trimming.
    EXPECT_EQ(Eval("system.getDeviceName ( )"), TrimLineEnd(*hostName));

    // The identifier is compared with the engine's own function, so this checks that the row
    // passes the value on, not how the value is made.
    EXPECT_EQ(Eval("system.getDeviceUniqueIdentifier ( )"), SystemUtils::GetDeviceUniqueIdentifier());

    // The language of the locale: Chinese is 6, which no constant names; the hidden
    // row answers the same.
    ScopedEnvironment all("LC_ALL", std::nullopt);
    // LC_ALL and LC_MESSAGES take precedence over LANG in the usual locale rules. Both are taken
    // out of the way so that the LANG values set below decide the answer on any machine.
    ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    {
        ScopedEnvironment lang("LANG", std::string("zh_CN.UTF-8"));
        EXPECT_EQ(Eval("system.getOSLanguage ( )"), "6");
        EXPECT_EQ(Eval("system.getLanguage ( )"), "6");
    }
    {
        ScopedEnvironment lang("LANG", std::string("fr_FR.UTF-8"));
        EXPECT_EQ(Eval("system.getOSLanguage ( ) == system.kLanguageFrench"), "true");
    }
}

// Whether two "year month day weekday seconds" readings name the same day and lie at
// most the given number of seconds apart.
static bool SameDateWithinSeconds(const std::string& first, const std::string& second, long seconds)
{
    // Both readings must yield five numbers. Anything else, such as an error text from the chunk
    // or from Python, counts as different.
    long a[5] = {}, b[5] = {};
    if (std::sscanf(first.c_str(), "%ld %ld %ld %ld %ld", &a[0], &a[1], &a[2], &a[3], &a[4]) != 5 ||
        std::sscanf(second.c_str(), "%ld %ld %ld %ld %ld", &b[0], &b[1], &b[2], &b[3], &b[4]) != 5)
        return false;
    // With equal dates, 36000 and 36004 seconds are 4 apart and pass a limit of 10. Across
    // midnight, 86399 and 2 belong to different days and fail on the date fields, although only 3
    // seconds passed.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && std::labs(a[4] - b[4]) <= seconds;
}

// The local date and time of the rows equal Python's time.localtime of the same
// second, under two time zones.
TEST_F(SystemPackageRows, DateRowsReadTheLocalTimeOfEachCall)
{
    TemporaryFolder folder;
    // The five values are joined by single spaces in the order that the Python script prints them,
    // so one parser reads both.
    const std::string chunk =
        "result = system.getYear ( ) .. ' ' .. system.getMonth ( ) .. ' ' .. system.getDayOfMonth ( ) .. ' ' .. "
        "system.getDayOfWeek ( ) .. ' ' .. system.getTimeOfDay ( )";
    // Python's fields are shifted to the rows' ranges. Months run from 0 to 11. Python counts
    // Monday as 0, so (tm_wday + 1) % 7 makes Sunday 0 and Monday 1. A time of 14:30:05 becomes
    // 50400 + 1800 + 5 = 52205 seconds.
    const std::string python = "import time\n"
                                "t = time.localtime()\n"
                                "print(t.tm_year, t.tm_mon - 1, t.tm_mday, (t.tm_wday + 1) % 7,\n"
                                "      t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)\n";
    // The second zone lies half a day from UTC, so a row that answered in UTC, or kept the zone of
    // an earlier call, would miss the limit by hours.
    for (const char* zone : {"UTC", "Pacific/Auckland"})
    {
        ScopedEnvironment timeZone("TZ", std::string(zone));
        // Changing TZ alone need not reach the C library's cached zone data in this process; tzset
        // makes it read the variable again.
        tzset();
        // Python starts a second or more after the rows ran on a loaded machine: the
        // time of day may differ by a few seconds, the date fields not at all (once more
        // when the two readings fell on either side of midnight).
        std::string ours, theirs;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            ours = Run(chunk);
            std::optional<std::string> printed = Quarrion::Tests::RunPython(folder, python);
            // The value is dereferenced on the next line, so a Python that can't be run ends the
            // test here.
            ASSERT_TRUE(printed.has_value());
            theirs = TrimLineEnd(*printed);
            if (SameDateWithinSeconds(ours, theirs, 10))
                break;
        }
        EXPECT_TRUE(SameDateWithinSeconds(ours, theirs, 10)) << zone << ": " << ours << " against " << theirs;
    }
    // The last ScopedEnvironment ended with the loop, so TZ is back to its former value. Reading
    // it once more keeps later tests in this process from staying on Auckland time.
    tzset();
}

TEST_F(SystemPackageRows, FoldersComeFromHomeWithForwardSlashes)
{
    TemporaryFolder folder;
    {
        ScopedEnvironment home("HOME", folder.GetPath().string());
        EXPECT_EQ(Eval("system.getHomeDirectory ( )"), folder.GetPath().string());
        EXPECT_EQ(Eval("system.getDocumentsDirectory ( )"), folder.GetPath().string() + "/Documents");
        EXPECT_EQ(Eval("system.getPicturesDirectory ( )"), folder.GetPath().string() + "/Pictures");
    }
    // Backslashes turn into slashes and the final one is kept. The picture folder is the home text
    // plus "/Pictures", which gives the double slash expected below: "/home/someone/" and
    // "/Pictures".
    ScopedEnvironment home("HOME", std::string("/home\\someone\\"));
    EXPECT_EQ(Eval("system.getHomeDirectory ( )"), "/home/someone/");
    EXPECT_EQ(Eval("system.getPicturesDirectory ( )"), "/home/someone//Pictures");
}

TEST_F(SystemPackageRows, FindFilesAppendsMatchingNamesInReverseOrder)
{
    TemporaryFolder folder;
    // Writing d/inner.txt also creates the folder d. The listings below expect "d" but not
    // "inner.txt", which shows that the search stays on one level and counts folders as entries.
    for (const char* name : {"work/a.txt", "work/b.txt", "work/c.png", "work/.hidden", "work/d/inner.txt",
                             "other.dat"})
        folder.WriteFile(name, "x");
    std::filesystem::create_directories(folder.GetPath() / "empty");
    const std::string work = folder.Join("work");
    lua_State* L = pStack->GetLuaState();
    // The paths go in as Lua globals, so the chunks can join them with ".." and need no quoting of
    // whatever the temporary path contains.
    lua_pushstring(L, work.c_str());
    lua_setglobal(L, "work");
    lua_pushstring(L, folder.GetPath().c_str());
    lua_setglobal(L, "root");

    AIVariable variable;
    AIVariable::Table* table = NewTableHandle(variable, {"first"});
    // Every entry that does not begin with "." or has a three-character extension,
    // after what the table held.
    EXPECT_EQ(Eval("system.findFiles ( t, work .. '/', '*' )"), "true");
    // "first" stays in front because a listing only appends. The hidden file is left out: it
    // begins with "." and its extension has six characters.
    EXPECT_EQ(Elements(*table), (std::vector<std::string>{"first", "d", "c.png", "b.txt", "a.txt"}));

    // An extension filter; twice appends twice.
    NewTableHandle(variable, {});
    // The same variable is used again, and the test goes on with the pointer from the first call.
    // Emptying the table here gives the next check a known start.
    table->RemoveAll(false);
    EXPECT_EQ(Eval("system.findFiles ( t, work .. '/', 'txt' )"), "true");
    EXPECT_EQ(Eval("system.findFiles ( t, 'file://' .. work .. '/', 'txt' )"), "true");
    EXPECT_EQ(Elements(*table), (std::vector<std::string>{"b.txt", "a.txt", "b.txt", "a.txt"}));

    // The filter follows the folder text directly: without its "/" the folder's parent
    // is searched.
    table->RemoveAll(false);
    EXPECT_EQ(Eval("system.findFiles ( t, work, '*' )"), "true");
    // The last part of the path isn't used as a name prefix either: "other.dat" and "empty" are
    // listed next to "work", so the whole parent folder is read.
    EXPECT_EQ(Elements(*table), (std::vector<std::string>{"work", "other.dat", "empty"}));

    // Nothing found, nothing readable, or a path too short: false, table untouched.
    table->RemoveAll(false);
    // The cases are an empty folder, an extension that no file has, a file used as a folder, a
    // missing folder, an empty path, a path of one slash and no arguments. The table is checked
    // once after them all, so none may add an element.
    for (const char* call : {"system.findFiles ( t, root .. '/empty/', '*' )",
                             "system.findFiles ( t, work .. '/', 'jpg' )",
                             "system.findFiles ( t, work .. '/a.txt/', '*' )",
                             "system.findFiles ( t, root .. '/missing/', '*' )", "system.findFiles ( t, '', '*' )",
                             "system.findFiles ( t, '/', '' )", "system.findFiles ( t )"})
        EXPECT_EQ(Eval(call), "false") << call;
    EXPECT_TRUE(Elements(*table).empty());
    // Permission bits don't stop root from reading a folder, so the unreadable case can be tried
    // only as an ordinary user.
    if (geteuid() != 0)
    {
        std::filesystem::permissions(folder.GetPath() / "work", std::filesystem::perms::none);
        EXPECT_EQ(Eval("system.findFiles ( t, work .. '/', '*' )"), "false");
        // The rights are restored before going on, because the calls further down list this folder
        // again and its contents have to be removed at the end.
        std::filesystem::permissions(folder.GetPath() / "work", std::filesystem::perms::owner_all);
        EXPECT_TRUE(Elements(*table).empty());
    }

    // Without a table the result is still the listing's.
    EXPECT_EQ(Eval("system.findFiles ( nil, work .. '/', 'txt' )"), "true");
    // A value that isn't a table is treated like nil: the names are dropped, but the answer still
    // says whether something was found.
    EXPECT_EQ(Eval("system.findFiles ( 'text', work .. '/', 'txt' )"), "true");
    EXPECT_TRUE(Elements(*table).empty());
}

TEST_F(SystemPackageRows, FindDirectoriesAppendsSubFolders)
{
    TemporaryFolder folder;
    // The folder holds one plain file and two sub folders. The file must not appear in the result.
    for (const char* name : {"work/a.txt", "work/d/inner.txt", "work/b/inner.txt"})
        folder.WriteFile(name, "x");
    std::filesystem::create_directories(folder.GetPath() / "empty");
    lua_State* L = pStack->GetLuaState();
    lua_pushstring(L, folder.GetPath().c_str());
    lua_setglobal(L, "root");

    AIVariable variable;
    AIVariable::Table* table = NewTableHandle(variable, {"first"});
    EXPECT_EQ(Eval("system.findDirectories ( t, root .. '/work' )"), "true");
    // Unlike findFiles, the path works with and without its final slash. Both calls find d and b,
    // so the pair appears twice after "first".
    EXPECT_EQ(Eval("system.findDirectories ( t, root .. '/work/' )"), "true");
    EXPECT_EQ(Elements(*table), (std::vector<std::string>{"first", "d", "b", "d", "b"}));

    table->RemoveAll(false);
    // False covers a folder without sub folders, a path that names a file and an empty path alike;
    // a script can't tell these apart from the result.
    EXPECT_EQ(Eval("system.findDirectories ( t, root .. '/empty' )"), "false");
    EXPECT_EQ(Eval("system.findDirectories ( t, root .. '/work/a.txt' )"), "false");
    EXPECT_EQ(Eval("system.findDirectories ( t, '' )"), "false");
    EXPECT_TRUE(Elements(*table).empty());
    EXPECT_EQ(Eval("system.findDirectories ( nil, root .. '/work' )"), "true");
}

TEST_F(SystemPackageRows, HostServicesReachTheHostsCallbacks)
{
    // Declared outside the inner block because the callbacks set later keep its address until
    // TearDown clears them.
    HostRecord host;
    {
        // Without the host's services: the kernel's warnings and neutral answers.
        LogCapture log;
        // The row returns nothing, so the chunk sets result itself. Reading "1" shows that the
        // chunk ran past the call without a Lua error.
        EXPECT_EQ(Run("system.openURL ( 'http://example.org', '_blank' ) result = 1"), "1");
        EXPECT_EQ(Run("system.install ( 'http://example.org/a.zqk' ) result = 1"), "1");
        EXPECT_EQ(Eval("system.isInstalled ( 'http://example.org/a.zqk' )"), "false");
        EXPECT_EQ(Eval("system.getInstallationStatus ( 'http://example.org/a.zqk' )"), "0");
        // One warning for openURL, then one each for install, isInstalled and
        // getInstallationStatus, which share the same text.
        EXPECT_EQ(HostWarnings(log), (std::vector<std::string>{
                                         "OpenURL system not available...", "Pack install system not available...",
                                         "Pack install system not available...",
                                         "Pack install system not available..."}));
    }
    oKernel.SetOpenURLCallback(&RecordOpenURL, &host);
    oKernel.SetCacheAddFileCallback(&RecordAddFile, &host);
    oKernel.SetCacheGetFileStatusCallback(&RecordFileStatus, &host);
    // A fresh capture, begun after the first one's block has closed, so the warnings provoked
    // above don't count in the last check of this test.
    LogCapture log;
    EXPECT_EQ(Run("system.openURL ( 'http://example.org', '_blank' ) result = 1"), "1");
    EXPECT_EQ(Run("system.install ( 'http://example.org/a.zqk' ) result = 1"), "1");
    // Half way through, isInstalled is still false while the status row passes the fraction on.
    // Only at 1 do both report a finished installation.
    host.fStatus = 0.5f;
    EXPECT_EQ(Eval("system.isInstalled ( 'a.zqk' )"), "false");
    EXPECT_EQ(Eval("system.getInstallationStatus ( 'a.zqk' )"), "0.5");
    host.fStatus = 1.0f;
    EXPECT_EQ(Eval("system.isInstalled ( 'a.zqk' )"), "true");
    EXPECT_EQ(Eval("system.getInstallationStatus ( 'a.zqk' )"), "1");
    // The status travels as a 32-bit float.
    host.fStatus = 0.1f;
    // Lua computes in double precision. 0.1f widens to about 0.100000001, which isn't the double
    // 0.1, while 0.5 and 1 are exact in both formats and print unchanged above.
    EXPECT_EQ(Eval("system.getInstallationStatus ( 'a.zqk' ) == 0.1"), "false");
    // The five status lines are two queries at 0.5, two at 1 and the comparison with 0.1: each
    // query asks the host anew, with no answer remembered. An install passes an empty cache name
    // and extra text and isn't streamed.
    EXPECT_EQ(host.aCalls, (std::vector<std::string>{"open http://example.org _blank",
                                                     "add '' http://example.org/a.zqk '' whole", "status a.zqk",
                                                     "status a.zqk", "status a.zqk", "status a.zqk",
                                                     "status a.zqk"}));
    EXPECT_TRUE(HostWarnings(log).empty());
}

TEST_F(SystemPackageRows, ClientTypeFollowsTheEmbeddedFlagInThePlayer)
{
    EXPECT_EQ(Eval("system.getClientType ( )"), "0");
    // The flag is read at each call, so changing it takes effect without reloading the package.
    oKernel.SetEmbedded(true);
    EXPECT_EQ(Eval("system.getClientType ( )"), "1");
    oKernel.SetEmbedded(false);
}

// In editing mode the client is the editor, whatever the embedded flag says.
using SystemPackageEditing = KernelFixture;

TEST_F(SystemPackageEditing, ClientTypeIsTheEditor)
{
    // The mode is chosen when the kernel is initialised, so this test uses the plain kernel
    // fixture and builds its own script stack.
    ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
    oKernel.SetEmbedded(true);
    // Declared before the stack, so it is destroyed after it; the stack was given a pointer to it.
    AIScriptAPI api;
    AIStack stack;
    stack.LoadAPI(&api);
    ASSERT_TRUE(stack.RunCommand("clientType = system.getClientType ( )"));
    lua_getglobal(stack.GetLuaState(), "clientType");
    // lua_tonumber gives 0 for a value that isn't a number, so a global that was never set fails
    // against 2 as well. The pop afterwards leaves the Lua stack as it was.
    EXPECT_EQ(lua_tonumber(stack.GetLuaState(), -1), 2.0);
    lua_pop(stack.GetLuaState(), 1);
    // This fixture doesn't have the TearDown of SystemPackageRows, so the flag is put back by
    // hand.
    oKernel.SetEmbedded(false);
}

TEST_F(SystemPackageRows, GraphicsRowsAnswerFromTheDevice)
{
    // Before the device works: no texts and no capabilities.
    EXPECT_EQ(Eval("system.getGPUModelDescription ( )"), "");
    EXPECT_EQ(Eval("system.getGPUDriverDescription ( )"), "");
    EXPECT_EQ(Eval("system.getGPUCapability ( 0 )"), "false");

    ASSERT_TRUE(StartDevice());
    const GFXDevice& device = *oKernel.GetGFXDevice();
    const std::string renderer = reinterpret_cast<const char*>(glDriver.glGetString(GL_RENDERER));
    const std::string version = reinterpret_cast<const char*>(glDriver.glGetString(GL_VERSION));
    // The rows give at most 63 characters, so the driver's texts are cut the same way; substr
    // returns shorter ones whole.
    EXPECT_EQ(Eval("system.getGPUModelDescription ( )"), renderer.substr(0, 63));
    EXPECT_EQ(Eval("system.getGPUDriverDescription ( )"), version.substr(0, 63));

    // The capability table over the device's flags; -1 reads as 0.
    const GFXDevice::Caps& caps = device.GetCaps();
    const bool filters = caps.bFramebufferObject && caps.bARBFragmentProgram;
    const bool singleSampled = !device.GetInputDatas().bMultisampledWindow;
    // Indexed by the kGPUCapability constants, 0 to 11. Dynamic shadows (5) need only framebuffer
    // objects, the occlusion entry (9) only its query flag. Depth blur (7) and velocity blur (11)
    // also need a window without multisampling.
    const bool expected[] = {caps.bHardwareRenderer, caps.bARBVertexProgram, caps.bARBFragmentProgram,
                             filters, filters, caps.bFramebufferObject, filters, filters && singleSampled,
                             filters, caps.bOcclusionQuery, filters, filters && singleSampled};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Eval("system.getGPUCapability ( " + std::to_string(i) + " )"), expected[i] ? "true" : "false")
            << i;
    EXPECT_EQ(Eval("system.getGPUCapability ( -1 )"), caps.bHardwareRenderer ? "true" : "false");
    // An index past the last capability is simply unsupported, while a negative one or a text
    // reads as 0, the hardware rendering entry.
    EXPECT_EQ(Eval("system.getGPUCapability ( 12 )"), "false");
    EXPECT_EQ(Eval("system.getGPUCapability ( 'text' )"), Eval("system.getGPUCapability ( 0 )"));
    // llvmpipe has every flag the filters need.
    EXPECT_TRUE(filters && singleSampled);

    // The display modes the device listed, then two nils.
    const Array<GFXDevice::DisplayMode>& modes = device.GetValidDisplayModes();
    EXPECT_EQ(Eval("system.getSupportedScreenResolutionCount ( )"), std::to_string(modes.GetCount()));
    for (uint32_t i = 0; i < modes.GetCount(); ++i)
        EXPECT_EQ(Run("local w, h = system.getSupportedScreenResolutionAt ( " + std::to_string(i) +
                      " ) result = w .. 'x' .. h"),
                  std::to_string(modes[i].iWidth) + "x" + std::to_string(modes[i].iHeight));
    // Valid indices end at count - 1, so passing the count itself asks for the first one beyond
    // the list.
    EXPECT_EQ(Run("local w, h = system.getSupportedScreenResolutionAt ( system.getSupportedScreenResolutionCount ( ) "
                  ") result = tostring ( w ) .. tostring ( h )"),
              "nilnil");
    // Detection may fail on a machine without a readable display mode. The test asks the device
    // first and then expects either its size or two nils from the row.
    GFXDevice::DisplayMode current{0, 0};
    const std::string currentText =
        device.DetectCurrentDisplayMode(current)
            ? std::to_string(current.iWidth) + "x" + std::to_string(current.iHeight)
            : std::string("nilxnil");
    // tostring is needed because joining a nil with ".." is an error in Lua, and nil is a
    // legitimate answer here.
    EXPECT_EQ(Run("local w, h = system.getCurrentScreenResolution ( ) result = tostring ( w ) .. 'x' .. tostring ( h )"),
              currentText);
}

// A multisampled window takes the depth-based filters away.
TEST_F(SystemPackageRows, MultisampledWindowHasNoDepthFilters)
{
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), 64, 48, false, 4));
    // Asking for samples doesn't guarantee them. The device's flag tells what the window really
    // got, and without multisampling the checks below would have nothing to show.
    if (!oKernel.GetGFXDevice()->GetInputDatas().bMultisampledWindow)
        GTEST_SKIP() << "no multisampled pixel format here";
    // Bloom (3) needs no depth and stays available, which shows that it is the multisampling that
    // removes 7 and 11, not a lack of filter support.
    EXPECT_EQ(Eval("system.getGPUCapability ( 3 )"), "true");
    EXPECT_EQ(Eval("system.getGPUCapability ( 7 )"), "false");
    EXPECT_EQ(Eval("system.getGPUCapability ( 11 )"), "false");
}

TEST_F(SystemPackageRows, LocationAndHeadingAreNotAvailable)
{
    // The order matters: the enabled state is asked again after each attempt to switch updates on,
    // to show that the refused request changed nothing. Positions read as three zeros and headings
    // as -1.
    const char* const cases[][2] = {
        {"system.areLocationUpdatesSupported ( )", "false"},
        {"system.areLocationUpdatesEnabled ( )", "false"},
        {"system.enableLocationUpdates ( true )", "false"},
        {"system.areLocationUpdatesEnabled ( )", "false"},
        {"table_of ( system.getLastKnownLocation ( ) )", "0,0,0"},
        {"system.areHeadingUpdatesSupported ( )", "false"},
        {"system.enableHeadingUpdates ( true )", "false"},
        {"system.areHeadingUpdatesEnabled ( )", "false"},
        {"system.getLastKnownHeading ( )", "-1"},
        {"system.getLastKnownTrueHeading ( )", "-1"},
    };
    // Joins the three results of getLastKnownLocation into one text for Eval. It is a global
    // function, so it stays defined for the chunks run in the loop and has to exist before them.
    ASSERT_EQ(Run("table_of = function ( a, b, c ) return a .. ',' .. b .. ',' .. c end result = 1"), "1");
    for (const auto& test : cases)
        EXPECT_EQ(Eval(test[0]), test[1]) << test[0];
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
