// A process's user from its token, compared as SIDs.
#include "platform/win32/process_user.h"

std::vector<unsigned char> process_user(HANDLE process) {
    std::vector<unsigned char> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    // Called without a buffer, this fails but sets `size` to the bytes needed; if it stays 0, the
    // read below is skipped.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        // The SID lies inside `info`, so it is copied out before that buffer goes.
        PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        user.resize(GetLengthSid(sid));
        CopySid(static_cast<DWORD>(user.size()), user.data(), sid);
    }
    CloseHandle(token);
    return user;
}

bool process_is_own_user(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return false;
    std::vector<unsigned char> theirs = process_user(process);
    CloseHandle(process);
    // A pseudo-handle, which needs no closing.
    std::vector<unsigned char> ours = process_user(GetCurrentProcess());
    // Emptiness is tested first: EqualSid needs valid SIDs, and two unreadable users must not
    // match.
    return !theirs.empty() && !ours.empty() && EqualSid(theirs.data(), ours.data());
}
