#pragma once

/*
 * The player engine's interface for hosts: plain C functions with C linkage. A host
 * calls, in this order: KVXClient_Init; the containers, full screen, client type and
 * options; KVXClient_LoadPack (or KVXClient_DisplayOption / KVXClient_DisplayAbout);
 * then KVXClient_RunOneFrame on a timer until KVXClient_Stopped is true; finally
 * KVXClient_Shutdown. Every function is called from the host's main thread, the one
 * that called KVXClient_Init.
 *
 * Before KVXClient_Init and after KVXClient_Shutdown every function is harmless: it
 * does nothing and answers false, 0 or null, except the log and pixel-map functions
 * (other than KVXClient_GetPixelMapHandle), which work without an engine. A null text
 * argument is refused with a log line.
 *
 * Callbacks. The engine calls the host's callbacks (log lines, event hooks, overlay
 * movies, opening an address, waking the connection) from inside the KVXClient_*
 * call that is running, mostly KVXClient_RunOneFrame. From a callback on the main
 * thread the host may call any function here; KVXClient_Shutdown is then carried out
 * when the outermost KVXClient_* call returns (the engine is gone once it has
 * returned, so a KVXClient_RunOneFrame that ends this way answers false), and a
 * KVXClient_Init asked for meanwhile is refused.
 *
 * The log callbacks are also called from the engine's file loading thread, for the
 * lines it logs while reading and writing files in the background: a log callback
 * must be safe to call from that thread too, and must not call any KVXClient_*
 * function when it runs there (a KVXClient_Shutdown from another thread than the
 * main one is refused).
 *
 * Windows. The containers are SDL2 windows that the host creates (with
 * SDL_WINDOW_OPENGL, and the multisample attributes it wants set before) and keeps
 * until after KVXClient_Shutdown. The engine makes its own OpenGL context on the
 * window and draws into it as it was made: it never recreates nor destroys it. Null
 * gives the engine no window to draw into.
 */

#include <stdbool.h>
#include <stdint.h>

#include "ClientCore/Game/HostCallbacks.h"

/* A window of SDL2, as the host made it; only declared here. */
struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

/* Client types. */
enum
{
    KVXClient_ClientTypeHost = 0,
    KVXClient_ClientTypePlayer = 1,
    KVXClient_ClientTypeOptions = 2,
    KVXClient_ClientTypeAbout = 3
};

/* Codes of KVXClient_SetOption. */
enum
{
    KVXClient_OptionPosX = 1,
    KVXClient_OptionPosY = 2,
    KVXClient_OptionWidth = 4,
    KVXClient_OptionHeight = 8,
    KVXClient_OptionAllowFullScreen = 16,
    KVXClient_OptionForceFailsafe = 32,
    KVXClient_OptionAppAALevel = 256,
    KVXClient_OptionAppShadowLevel = 512,
    KVXClient_OptionAppPostRELevel = 1024,
    KVXClient_OptionAppReflectLevel = 2048
};

/* Lifetime and frame. */

/* Creates the engine with the root folder as its work folder (empty: the player's
   work folder) and starts it. False when it could not start; the engine still exists
   and KVXClient_Shutdown takes it down. False without creating anything when an
   engine exists already or the folder is null. */
bool KVXClient_Init(const char* rootFolder);
bool KVXClient_RunOneFrame(void);
/* Stops and destroys the engine. Asked for from a callback, during another call, it
   is carried out when the outermost call returns. */
void KVXClient_Shutdown(void);
/* True when the engine wants to stop, or when its first game stopped running. */
bool KVXClient_Stopped(void);
void KVXClient_Pause(bool pause);

/* Set-up. */

void KVXClient_SetClientType(int32_t type);
void KVXClient_SetGraphicContainer(struct SDL_Window* window, int32_t left, int32_t top, int32_t right, int32_t bottom);
void KVXClient_SetInputContainer(struct SDL_Window* window, int32_t left, int32_t top, int32_t right, int32_t bottom);
void KVXClient_SetOption(int32_t code, int32_t value);
void KVXClient_SetFullscreen(bool fullScreen);
/* The loading pack's address; with a data pack (and optionally a configuration)
   address, the start-up environment that hands both to the loading pack. */
void KVXClient_LoadPack(const char* loadingPack, const char* dataPack, const char* configuration);
void KVXClient_DisplayOption(const char* optionsPack);
void KVXClient_DisplayAbout(const char* optionsPack);

/* Host callbacks: each replaces the previous one. */

void KVXClient_SetOpenURLCallback(KVXClient_OpenURLCallback callback, void* userData);
void KVXClient_SetWakeUpConnectionCallback(KVXClient_WakeUpConnectionCallback callback, void* userData);
void KVXClient_SetPlayOverlayMovieCallback(KVXClient_PlayOverlayMovieCallback callback, void* userData);
void KVXClient_SetStopOverlayMovieCallback(KVXClient_StopOverlayMovieCallback callback, void* userData);
void KVXClient_SetLogCallbacks(KVXClient_LogCallback message, KVXClient_LogCallback warning,
                               KVXClient_LogCallback error);

/* Game interaction. */

bool KVXClient_CallHUDAction(const char* action, uint16_t argumentCount, const char** arguments);
bool KVXClient_InstallCurrentUserEventHook(const char* aiModel, const char* handler, KVXClient_EventHook hook,
                                           void* userData);
bool KVXClient_UninstallCurrentUserEventHook(const char* aiModel, const char* handler);
bool KVXClient_SendEventToCurrentUser(const char* aiModel, const char* handler, uint8_t argumentCount,
                                      const KVXClient_AIVariable* arguments);
void KVXClient_OnOverlayMovieStopped(void);
bool KVXClient_IsFullScreen(void);

/* Virtual keyboard of the local user's interface. */

bool KVXClient_IsVirtualKeyboardNeeded(void);
void KVXClient_OnVirtualKeyboardTextChanged(const char* text);
/* The focused component's text, or the empty text; valid until the text changes. */
const char* KVXClient_GetVirtualKeyboardText(void);
void KVXClient_OnVirtualKeyboardValidate(void);

/* Pixel maps, as opaque handles. */

/* The loaded pixel map of that name with a reference for the host; null without one. */
void* KVXClient_GetPixelMapHandle(const char* name);
bool KVXClient_LockPixelMap(void* pixelMap);
void KVXClient_UnlockPixelMap(void* pixelMap);
uint16_t KVXClient_GetPixelMapWidth(void* pixelMap);
uint16_t KVXClient_GetPixelMapHeight(void* pixelMap);
/* The pixel's bytes; false (nothing written) unless the map is locked and (x, y) lies
   inside it. */
bool KVXClient_GetPixelMapPixel(void* pixelMap, uint16_t x, uint16_t y, uint8_t* r, uint8_t* g, uint8_t* b,
                                uint8_t* a);
void KVXClient_SetPixelMapPixel(void* pixelMap, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b,
                                uint8_t a);

/* Another platform's touch interface, kept so that its hosts link: they do nothing. */

void KVXClient_iPhone_OnMouseMoved(float x, float y);
void KVXClient_iPhone_OnMouseButtonPressed(float x, float y);
void KVXClient_iPhone_OnMouseButtonReleased(float x, float y);
void KVXClient_iPhone_OnDeviceMoved(float x, float y, float z);
void KVXClient_iPhone_OnTouchesChanged(uint8_t touchCount, const float* positions);
bool KVXClient_iPhone_IsMultiTouchEnabled(void);

#ifdef __cplusplus
}
#endif
