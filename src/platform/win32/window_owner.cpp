// Whose a window is: the user that the process owning it runs as, compared
// with ours, so that a Vim server window of another user's session is not
// sent to.
#include <windows.h>

#include "platform/window_api.h"

namespace {

// A token's user, with room for the longest SID.
struct ProcessUser {
    TOKEN_USER user;
    unsigned char sid[SECURITY_MAX_SID_SIZE];
};

// The user that `process` runs as, read into `out`; false when the token
// cannot be read.
bool read_process_user(HANDLE process, ProcessUser& out) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenUser, &out, sizeof out, &size);
    CloseHandle(token);
    return read != 0;
}

}  // namespace

bool window_is_own_users(window_handle window) {
    DWORD process_id = 0;
    if (GetWindowThreadProcessId(static_cast<HWND>(window), &process_id) == 0)
        return false;
    if (process_id == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return false;
    ProcessUser theirs, ours;
    bool read = read_process_user(process, theirs);
    CloseHandle(process);
    return read && read_process_user(GetCurrentProcess(), ours) &&
           EqualSid(theirs.user.User.Sid, ours.user.User.Sid) != 0;
}
