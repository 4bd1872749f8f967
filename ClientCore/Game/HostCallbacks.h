#pragma once

/*
 * The types that the player client shares with its hosts: the argument records of
 * host events and hooks, and the callbacks a host installs. Plain C, so that the C
 * interface (Shell/KVXClient.h) hands them to hosts as they are, and the client
 * library reads them without reaching up into the program that uses it.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Types of KVXClient_AIVariable. */
enum
{
    KVXClient_AIVariableTypeNumber = 1,
    KVXClient_AIVariableTypeString = 2,
    KVXClient_AIVariableTypeBoolean = 3
};

/* One argument of a host event or hook: its type, then its value. */
typedef struct KVXClient_AIVariable
{
    uint8_t type;
    uint8_t padding[3];
    union
    {
        float number;
        const char* string;
        uint8_t boolean;
    } value;
} KVXClient_AIVariable;

/* The host opens an address in the named target. */
typedef void (*KVXClient_OpenURLCallback)(const char* url, const char* target, void* userData);
/* The host brings up the network connection; true when it is up. */
typedef bool (*KVXClient_WakeUpConnectionCallback)(void* userData);
/* The host plays an overlay movie; true when it does. */
typedef bool (*KVXClient_PlayOverlayMovieCallback)(const char* movie, void* userData);
/* The host stops the overlay movie. */
typedef void (*KVXClient_StopOverlayMovieCallback)(void* userData);
/* One log line of a level (message, warning or error), with its category. */
typedef void (*KVXClient_LogCallback)(int category, const char* text);
/* An event delivered to the local user, with its arguments (valid during the call). */
typedef void (*KVXClient_EventHook)(uint8_t argumentCount, const KVXClient_AIVariable* arguments, void* userData);

#ifdef __cplusplus
}
#endif
