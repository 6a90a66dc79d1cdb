// Exchange files on Windows: written over in place, then cut to length. The
// files are text files, so every line feed is written as CR LF, exactly as
// the C runtime's text-mode streams write it.
#include "platform/file_api.h"

#include <string>
#include <windows.h>

namespace {

std::string as_text_mode(const char* data, std::size_t length) {
    std::string text;
    text.reserve(length + length / 16);
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') text.push_back('\r');
        text.push_back(data[i]);
    }
    return text;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

exchange_handle file_open_for_rewrite(const char* path) {
    // Readers (Vim) may have the file open while it is rewritten.
    HANDLE file = CreateFileA(path, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? NO_FILE
                                        : reinterpret_cast<exchange_handle>(file);
}

bool file_replace_contents(exchange_handle file, const char* data,
                           std::size_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    std::string text = as_text_mode(data, length);
    if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done,
                       static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return SetEndOfFile(handle) != 0;
}

void file_close(exchange_handle file) {
    if (file != NO_FILE) CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool file_is_at_path(exchange_handle file, const char* path) {
    BY_HANDLE_FILE_INFORMATION open_file, at_path;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &open_file)) return false;
    // Opened for no access: only to learn which file the path names now.
    HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(named, &at_path) != 0;
    CloseHandle(named);
    return known && same_file(open_file, at_path);
}
