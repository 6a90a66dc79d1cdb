// The user that a Windows process runs as, read from its token, to tell
// servers and senders of our own user from those of others.
#pragma once

#include <windows.h>

#include <vector>

// The SID of the token's user of `process` (opened with at least
// PROCESS_QUERY_LIMITED_INFORMATION); empty when it cannot be read.
std::vector<unsigned char> process_user(HANDLE process);

// Whether the process `pid` runs as the user of this process; false when
// either user cannot be read.
bool process_is_own_user(DWORD pid);
