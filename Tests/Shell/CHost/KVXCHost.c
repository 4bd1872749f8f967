/*
 * A host of the player engine written in C, as a third party would write one: it
 * makes its own SDL window for OpenGL, drives the engine through Shell/KVXClient.h
 * only, and shuts it down.
 *
 *   KVXCHost play LOADINGPACK DATAPACK LINE
 *       runs the packs until a log message starts with LINE, then 30 frames more,
 *       and shuts down; status 0 when the line came.
 *   KVXCHost shutdown-on-error LOADINGPACK
 *       runs the pack and shuts the engine down from its error-log callback, at the
 *       first error, whose text it prints; status 0 when that happened, the engine
 *       was gone afterwards and a new one could start.
 */
#include "Shell/KVXClient.h"

#include <SDL2/SDL.h>

#include <stdio.h>
#include <string.h>

enum
{
    kMaxFrames = 3000,
    kFramesAfterLine = 30
};

static const char* sAwaitedLine = NULL;
static int bLineSeen = 0;
static int bShutDownFromCallback = 0;

static void OnMessage(int category, const char* text)
{
    (void)category;
    if (sAwaitedLine && strncmp(text, sAwaitedLine, strlen(sAwaitedLine)) == 0)
        bLineSeen = 1;
}

static void OnWarning(int category, const char* text)
{
    (void)category;
    (void)text;
}

static void OnErrorShutDown(int category, const char* text)
{
    (void)category;
    if (bShutDownFromCallback)
        return;
    bShutDownFromCallback = 1;
    printf("shutting down on: %s\n", text);
    KVXClient_Shutdown();
}

/* Starts the engine on the window with the packs; 0 when it did not start. */
static int StartEngine(SDL_Window* window, const char* loadingPack, const char* dataPack)
{
    if (!KVXClient_Init(""))
    {
        fprintf(stderr, "KVXCHost: the engine did not start\n");
        KVXClient_Shutdown();
        return 0;
    }
    KVXClient_SetInputContainer(window, 0, 0, 320, 240);
    KVXClient_SetGraphicContainer(window, 0, 0, 320, 240);
    KVXClient_SetFullscreen(false);
    KVXClient_SetClientType(KVXClient_ClientTypePlayer);
    KVXClient_LoadPack(loadingPack, dataPack, NULL);
    return 1;
}

static int Play(SDL_Window* window, const char* loadingPack, const char* dataPack, const char* line)
{
    int frame = 0;
    int framesAfter = 0;
    sAwaitedLine = line;
    KVXClient_SetLogCallbacks(OnMessage, OnWarning, NULL);
    if (!StartEngine(window, loadingPack, dataPack))
        return 1;
    for (frame = 0; frame < kMaxFrames && framesAfter < kFramesAfterLine; ++frame)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
        }
        KVXClient_RunOneFrame();
        if (KVXClient_Stopped())
            break;
        if (bLineSeen)
            ++framesAfter;
    }
    KVXClient_Shutdown();
    KVXClient_SetLogCallbacks(NULL, NULL, NULL);
    if (!bLineSeen)
    {
        fprintf(stderr, "KVXCHost: no log message began with '%s' in %d frames\n", line, frame);
        return 1;
    }
    return 0;
}

static int ShutDownOnError(SDL_Window* window, const char* loadingPack)
{
    int frame = 0;
    KVXClient_SetLogCallbacks(NULL, NULL, OnErrorShutDown);
    if (!StartEngine(window, loadingPack, NULL))
        return 1;
    for (frame = 0; frame < 100 && !bShutDownFromCallback; ++frame)
        KVXClient_RunOneFrame();
    /* The engine is gone: every call is harmless and answers false. */
    if (!bShutDownFromCallback || KVXClient_RunOneFrame() || KVXClient_Stopped())
    {
        fprintf(stderr, "KVXCHost: the error callback did not shut the engine down\n");
        KVXClient_SetLogCallbacks(NULL, NULL, NULL);
        KVXClient_Shutdown();
        return 1;
    }
    KVXClient_SetLogCallbacks(NULL, NULL, NULL);
    /* A new engine starts after the old one went. */
    if (!KVXClient_Init(""))
    {
        fprintf(stderr, "KVXCHost: no engine could start after the shutdown\n");
        KVXClient_Shutdown();
        return 1;
    }
    KVXClient_Shutdown();
    return 0;
}

int main(int argc, char** argv)
{
    SDL_Window* window = NULL;
    int status = 2;
    if (argc < 3)
    {
        fprintf(stderr, "usage: KVXCHost play LOADINGPACK DATAPACK LINE | shutdown-on-error LOADINGPACK\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        fprintf(stderr, "KVXCHost: no video system: %s\n", SDL_GetError());
        return 1;
    }
    window = SDL_CreateWindow("KVXCHost", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
    {
        fprintf(stderr, "KVXCHost: no window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (strcmp(argv[1], "play") == 0 && argc == 5)
        status = Play(window, argv[2], argv[3], argv[4]);
    else if (strcmp(argv[1], "shutdown-on-error") == 0)
        status = ShutDownOnError(window, argv[2]);
    else
        fprintf(stderr, "KVXCHost: unknown command '%s'\n", argv[1]);
    /* The host's window outlives the engine that drew into it. */
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
