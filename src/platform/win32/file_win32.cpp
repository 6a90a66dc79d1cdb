// Exchange files on Windows: a new temporary beside the target (CREATE_NEW,
// so nothing there is opened), renamed over it with MoveFileEx. Text files
// have every line feed written as CR LF, exactly as the C runtime's
// text-mode streams write it. Windows has no calls relative to an open
// directory: the exchange directory is its path, checked when it is opened
// (a directory, not a reparse point); who owns it and the folders above it
// is set by their access lists, which are not read.
#include "platform/file_api.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Temporaries are named ".tessel-<pid>-<n>", so that one left by a crash is
// known for ours and its process can be asked after.
constexpr const char TEMPORARY_PREFIX[] = ".tessel-";
// A reader (Vim) that holds the target open without FILE_SHARE_DELETE keeps
// the rename from replacing it: tried again for about a quarter second.
constexpr int RENAME_TRIES = 25;
constexpr DWORD RENAME_PAUSE_MS = 10;

std::string as_text_mode(const char* data, std::size_t length) {
    std::string text;
    text.reserve(length + length / 16);
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') text.push_back('\r');
        text.push_back(data[i]);
    }
    return text;
}

// The path of `name` in the directory.
std::string in_directory(const ExchangeDirectory& dir, const char* name) {
    return dir.path + "\\" + name;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool write_all(HANDLE handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                       &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool rename_over(const std::string& temporary, const char* target) {
    for (int attempt = 0; attempt < RENAME_TRIES; ++attempt) {
        if (MoveFileExA(temporary.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        Sleep(RENAME_PAUSE_MS);
    }
    DeleteFileA(temporary.c_str());
    return false;
}

// A process id from a temporary's name, 0 when the name has none.
DWORD temporary_owner(const char* name) {
    if (std::strncmp(name, TEMPORARY_PREFIX, sizeof TEMPORARY_PREFIX - 1) != 0) return 0;
    char* end = nullptr;
    unsigned long pid = std::strtoul(name + sizeof TEMPORARY_PREFIX - 1, &end, 10);
    return end != nullptr && *end == '-' ? static_cast<DWORD>(pid) : 0;
}

bool process_gone(DWORD pid) {
    if (pid == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

}  // namespace

DirectoryCheck file_open_directory(const char* path, ExchangeDirectory& dir) {
    file_close_directory(dir);
    DirectoryCheck check;
    check.where = path;
    check.itself = true;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return check;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        check.fault = DirectoryFault::not_a_directory;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        check.fault = DirectoryFault::symlink;
    else
        check = DirectoryCheck{DirectoryFault::none, "", false, 0};
    // The handle only marks it open: every call names the path.
    if (check.fault == DirectoryFault::none) {
        dir.handle = 0;
        dir.path = path;
    }
    return check;
}

void file_split_path(const char* path, std::string& dir, std::string& name) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    dir = slash == nullptr ? std::string(".") : std::string(path, slash - path);
    name = slash == nullptr ? path : slash + 1;
}

void file_close_directory(ExchangeDirectory& dir) {
    dir.handle = NO_FILE;
    dir.path.clear();
}

bool file_directory_removed(const ExchangeDirectory& dir) { return dir.handle == NO_FILE; }

FileReplacement file_begin_replacement(const ExchangeDirectory& dir, const char* name) {
    static unsigned counter = 0;
    FileReplacement replacement;
    if (dir.handle == NO_FILE) return replacement;
    std::string base = in_directory(dir, TEMPORARY_PREFIX) +
                       std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = base + std::to_string(GetTickCount()) + "." + std::to_string(++counter);
        // Shared for deletion, so that it can be renamed while open.
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            replacement.file = reinterpret_cast<exchange_handle>(file);
            replacement.directory = &dir;
            replacement.temporary = temporary;
            replacement.target = in_directory(dir, name);
            return replacement;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return replacement;
}

bool file_finish_replacement(FileReplacement& replacement, const char* data, std::size_t length,
                             LineEnds ends) {
    if (replacement.file == NO_FILE) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(replacement.file);
    bool written = write_all(handle, ends == LineEnds::text ? as_text_mode(data, length)
                                                            : std::string(data, length));
    written = CloseHandle(handle) != 0 && written;
    replacement.file = NO_FILE;
    if (!written) {
        DeleteFileA(replacement.temporary.c_str());
        return false;
    }
    return rename_over(replacement.temporary, replacement.target.c_str());
}

void file_abandon_replacement(FileReplacement& replacement) {
    if (replacement.file == NO_FILE) return;
    CloseHandle(reinterpret_cast<HANDLE>(replacement.file));
    DeleteFileA(replacement.temporary.c_str());
    replacement.file = NO_FILE;
}

// The file is opened again at its own name once it is there: a handle
// opened before the rename reports another volume serial number under Wine,
// and the index checked here keeps that handle's file the one reopened.
exchange_handle file_create_private(const ExchangeDirectory& dir, const char* name) {
    FileReplacement replacement = file_begin_replacement(dir, name);
    if (replacement.file == NO_FILE) return NO_FILE;
    HANDLE made = reinterpret_cast<HANDLE>(replacement.file);
    HANDLE reopened = INVALID_HANDLE_VALUE;
    const char* path = replacement.target.c_str();
    if (rename_over(replacement.temporary, path))
        reopened = CreateFileA(path, GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION made_info, reopened_info;
    bool same = reopened != INVALID_HANDLE_VALUE &&
                GetFileInformationByHandle(made, &made_info) &&
                GetFileInformationByHandle(reopened, &reopened_info) &&
                made_info.nFileIndexHigh == reopened_info.nFileIndexHigh &&
                made_info.nFileIndexLow == reopened_info.nFileIndexLow;
    CloseHandle(made);
    if (same) return reinterpret_cast<exchange_handle>(reopened);
    if (reopened != INVALID_HANDLE_VALUE) CloseHandle(reopened);
    return NO_FILE;
}

bool file_replace_contents(exchange_handle file, const char* data, std::size_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    return write_all(handle, as_text_mode(data, length)) && SetEndOfFile(handle) != 0;
}

void file_close(exchange_handle file) {
    if (file != NO_FILE) CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool file_is_at_path(exchange_handle file, const ExchangeDirectory& dir, const char* name) {
    if (dir.handle == NO_FILE) return false;
    std::string path = in_directory(dir, name);
    BY_HANDLE_FILE_INFORMATION open_file, at_path;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &open_file)) return false;
    // Opened for no access, and a reparse point is not followed: only to
    // learn which file the path names now.
    HANDLE named = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(named, &at_path) != 0;
    CloseHandle(named);
    return known && same_file(open_file, at_path) && at_path.nNumberOfLinks == 1 &&
           (at_path.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::vector<std::string> file_names(const ExchangeDirectory& dir, const char* prefix) {
    std::vector<std::string> names;
    if (dir.handle == NO_FILE) return names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((in_directory(dir, prefix) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// Who may read a file is set by its access list, which it inherits from
// the exchange directory: not checked here.
bool file_read_private(const ExchangeDirectory& dir, const char* name, std::size_t limit,
                       PrivateFile& file) {
    if (dir.handle == NO_FILE) return false;
    HANDLE handle = CreateFileA(in_directory(dir, name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    std::vector<char> text(limit);
    DWORD n = 0;
    bool read = GetFileInformationByHandle(handle, &info) &&
                (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                ReadFile(handle, text.data(), static_cast<DWORD>(limit), &n, nullptr);
    CloseHandle(handle);
    if (!read) return false;
    file.text.assign(text.data(), n);
    // 100-nanosecond steps since 1601.
    ULARGE_INTEGER written;
    written.LowPart = info.ftLastWriteTime.dwLowDateTime;
    written.HighPart = info.ftLastWriteTime.dwHighDateTime;
    file.changed = static_cast<double>(written.QuadPart) / 1e7 - 11644473600.0;
    return true;
}

void file_remove_private(const ExchangeDirectory& dir, const char* name) {
    if (dir.handle == NO_FILE) return;
    std::string path = in_directory(dir, name);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
        DeleteFileA(path.c_str());
}

void file_remove_stale_temporaries(const ExchangeDirectory& dir) {
    for (const std::string& name : file_names(dir, TEMPORARY_PREFIX)) {
        DWORD owner = temporary_owner(name.c_str());
        if (owner != 0 && process_gone(owner)) file_remove_private(dir, name.c_str());
    }
}

// Who may write in a directory is set by its access list, which the
// exchange directory inherits from the user's profile: not checked here.
bool file_directory_is_private(const char*) { return true; }

long long file_free_bytes(const char* dir) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(dir, &available, nullptr, nullptr)) return -1;
    return static_cast<long long>(available.QuadPart);
}
