// Reading the user's settings from the registry.
#include "usersettings.h"

bool ReadTextSetting(const char *name, char *out, size_t size)
{
    out[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD length = static_cast<DWORD>(size - 1);
    LONG result = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE *>(out), &length);
    RegCloseKey(key);
    // A value stored without its terminator is terminated here.
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        out[0] = 0;
        return false;
    }
    out[length < size ? length : size - 1] = 0;
    return true;
}

DWORD ReadNumberSetting(const char *name, DWORD fallback)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD type = 0, value = 0, length = sizeof value;
    LONG result = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE *>(&value), &length);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD ? value : fallback;
}
