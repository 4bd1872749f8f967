#pragma once

#include <cstdint>
#include <string>

namespace Quarrion::Platform
{

// Facts about the machine and the user's settings, as the system reports them.
// Every function answers afresh (nothing is cached here) and reports failure by its
// result instead of guessing.

// The kernel's release text (uname), such as "6.1.0-18-amd64"; false when uname fails.
bool GetSystemRelease(std::string& release);
// The machine's host name (gethostname); false when it cannot be read or is empty.
bool GetMachineName(std::string& name);
// The machine's stable identifier: the first line of /etc/machine-id without its line
// feed; false when the file is missing, unreadable or empty.
bool GetMachineIdentifier(std::string& identifier);
// The user's language setting: the first non-empty of LC_ALL, LC_MESSAGES and LANG
// (such as "fr_FR.UTF-8"); empty when none is set.
std::string GetLanguageSetting();
// The number of processors online (sysconf); 0 when the system cannot tell.
uint32_t GetProcessorCount();

} // namespace Quarrion::Platform
