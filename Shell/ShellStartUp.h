#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::Shell
{

// What the player's process decides before the engine starts: the window and quality
// settings (configuration file, then command line), the mode, the packs and the
// folders. Texts are held whole (no fixed buffers), whatever their length.
struct StartUpSettings
{
    enum Mode : int32_t
    {
        kModePlayer = 0,
        kModeOptions = 1,
        kModeAbout = 2,
    };

    uint32_t iWindowWidth = 0;
    uint32_t iWindowHeight = 0;
    uint32_t iFullWidth = 0;
    uint32_t iFullHeight = 0;
    bool bFullScreen = true;
    uint32_t iForceFailsafe = 0;
    uint32_t iAALevel = 0;
    uint32_t iShadowLevel = 0;
    uint32_t iPostRELevel = 0;
    uint32_t iReflectLevel = 0;
    int32_t iMode = kModePlayer;
    bool bHasConfig = false;
    std::string sConfig;
    bool bHasPack = false;
    std::string sPackPath;
};

// The engine's start: the folders and addresses the shell hands to the C interface,
// or the exit status when the process is to end before it.
struct StartUpPlan
{
    StartUpSettings oSettings;
    std::string sRootFolder;
    std::string sLoadingPack;
    std::string sDataPack;
    std::string sConfigAddress;
    // -1 while the player is to start; otherwise the status to exit with.
    int iExitStatus = -1;
};

// Reads the command line (the arguments after the program's name): the mode becomes
// the player first, then each option sets its setting (see the usage text). False
// when help was asked for ("-?" or "--help" at an option's place): the caller prints
// the usage text and exits with status 0.
bool ParseOptions(int count, const char* const* arguments, StartUpSettings& settings);
// The usage text, as "-?" prints it.
std::string GetUsageText();
// Reads the window keys of a configuration file (Fullscreen, WindowResWidth,
// WindowResHeight, ResWidth, ResHeight) into the settings: lines of a key, '=' and a
// value, read as the player always read them (a last line without its newline is not
// read, nor is a line right after an empty one). Returns 0 at the end of the file.
int GetConfigResolution(std::FILE* file, StartUpSettings& settings);
// The name (not the path) of the first pack in the folder, in the order the system
// lists it, other than the start-up and options packs; empty when there is none.
std::string FindCustomZQK(const std::string& folder);
// The whole start-up search for the command line (program name first): configuration,
// options, pack, root folder, loading pack, data pack, configuration address and
// options pack, with the lines the player prints on out. The plan's exit status is
// set when the process is to end: 0 after the usage text; 1, with one line on err
// naming what is missing and where it was looked for, when the start-up pack, the
// data pack or the options pack is missing, or the data pack is an address this build
// cannot fetch. The start-up pack is looked for in the root folder, the player folder
// and then the installed player's resources folder.
StartUpPlan PlanStartUp(int count, const char* const* arguments, std::FILE* out, std::FILE* err);

} // namespace Quarrion::Shell
