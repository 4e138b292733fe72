// Lumora3-Setup.exe in the test prefix: where it installs, the registry it writes, its silent
// runs, and the fixture that starts and ends each installer test without Lumora 3 installed.
#ifndef LUMORA_INSTALLER_SESSION_H
#define LUMORA_INSTALLER_SESSION_H

#include "systest.h"

#include <gtest/gtest.h>

#include <string>

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumora 3";
const char kDrivers32Key[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
const char kCodecValue[] = "vidc.LSC1";
const char kCodecFile[] = "lsc1.dll";

// Silent NSIS runs take well under a second under Wine; these are bounds, not expectations.
const DWORD kSetupTime = 30000;
const DWORD kProgramTime = APPEAR_WAIT_MS;

std::string InstallFolder();
std::string StartMenuFolder();
std::string SystemCodecPath();
// The 32-bit system folder's codec file on 64-bit Windows (SysWOW64).
std::string SystemCodecPath32();
bool Exists(const std::string &path);

bool RegistryKeyExists(const char *key);
// The text of a HKLM value, or false when there is none. A view of KEY_WOW64_32KEY reads
// what 32-bit programs see on 64-bit Windows; 0 the program's own view.
bool ReadRegistryText(const char *key, const char *value, std::string *text, REGSAM view = 0);
std::string RegistryText(const char *key, const char *value);
void WriteRegistryText(const char *key, const char *value, const std::string &text);
void DeleteRegistryValue(const char *key, const char *value);

// Runs a command line to its end together with every process that it starts, all in one job:
// NSIS's uninstaller hands its work to a copy of itself in the temporary folder and returns
// at once. At the deadline the job's processes are ended. Returns the first process's exit
// code, or -1 when the command did not start or did not end in time.
long RunToEnd(const std::string &command, DWORD milliseconds);
// Lumora3-Setup.exe, or Lumora3-Setup-x64.exe for the 64-bit programs.
std::string SetupPath();
// Silent runs of the setup and of the installed uninstaller.
long Install();
long Uninstall();

// Each test starts from the prefix without Lumora 3 and puts back the codec registration of
// the test session afterwards, which the other tests use; the tests run alone (SERIAL).
class InstallerSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // As tools/wineenv registers it: the built driver in the system folder by its bare name.
    static void RegisterBundledCodec(const std::string &value);
    static void RemoveCodec();

    bool sessionCodecRegistered = false;
    std::string sessionCodecValue;
};

#endif
