// The server's settings, kept for the user under HKEY_CURRENT_USER\Software\Lumora 3\Server.
// None is needed: every one has a default that holds while it is absent.
#ifndef LUMORA_SERVER_USERSETTINGS_H
#define LUMORA_SERVER_USERSETTINGS_H

#include <windows.h>

#include <stddef.h>

#define SETTINGS_KEY "Software\\Lumora 3\\Server"

// The addresses of the broadcast's caches in front of port 8845, separated by spaces or
// commas (REG_SZ).
#define SETTING_CACHE_ADDRESSES "CacheAddresses"
// Who may watch on port 8844 (REG_DWORD): DIRECT_FROM_ANYWHERE, or DIRECT_FROM_THIS_COMPUTER.
#define SETTING_DIRECT_VIEWERS "DirectViewers"
#define DIRECT_FROM_ANYWHERE 0
#define DIRECT_FROM_THIS_COMPUTER 1

// A text setting, terminated; false, with out empty, when it is absent, not text or too long.
bool ReadTextSetting(const char *name, char *out, size_t size);

// A number setting; `fallback` when it is absent or not a number.
DWORD ReadNumberSetting(const char *name, DWORD fallback);

#endif
