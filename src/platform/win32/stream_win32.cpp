// The kept-open byte stream on Windows: a named pipe ("\\.\pipe\..."),
// opened for overlapped I/O so that no read, write or wait outlasts its
// bound. Every operation runs to its end before the next starts, so one
// event serves them all; one that pends past its bound is cancelled and
// settled before returning.
#include <windows.h>

#include <algorithm>

#include "platform/stream_api.h"
#include "platform/win32/process_user.h"

struct LocalStream {
    HANDLE pipe;
    HANDLE event;  // manual-reset, the current operation's
};

namespace {

const std::string pipe_prefix = "\\\\.\\pipe\\";

// How long a write may pend: a Neovim that is stopped or in a long loop
// lets its pipe's buffer fill, and then a write waits for it to read.
constexpr DWORD write_wait_ms = 5;

// A name in the pipe folder, and only there: CreateFile folds "/" into "\"
// and resolves "." and ".." parts of "\\.\" names, which could lead out of
// it to a file or a device.
bool is_pipe_name(const std::string& address) {
    if (address.size() <= pipe_prefix.size() ||
        address.compare(0, pipe_prefix.size(), pipe_prefix) != 0 ||
        address.find('/') != std::string::npos)
        return false;
    for (std::size_t start = pipe_prefix.size(); start <= address.size();) {
        std::size_t end = std::min(address.find('\\', start), address.size());
        std::string part = address.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Identification only: the pipe's server cannot act as us with our token.
// `error` says why it did not open.
HANDLE open_pipe(const std::string& address, DWORD& error) {
    HANDLE pipe = CreateFileA(address.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                              nullptr);
    error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return pipe;
}

// Waits for a free instance of a pipe whose instances are all taken, at
// most what the deadline's one-time steps have left (WaitNamedPipe takes 0
// for the server's default wait, so a passed deadline waits not at all).
// ERROR_SUCCESS when one came free, else why not.
DWORD wait_for_instance(const std::string& address, const Deadline& deadline) {
    int left = deadline.setup_left_ms();
    if (left == 0) return ERROR_PIPE_BUSY;
    return WaitNamedPipeA(address.c_str(), static_cast<DWORD>(left)) ? ERROR_SUCCESS
                                                                      : GetLastError();
}

StreamOpen open_failure(DWORD error) {
    switch (error) {
    case ERROR_PIPE_BUSY:
    case ERROR_SEM_TIMEOUT: return StreamOpen::busy;
    // The pipe admits only its owner: another user's (or an elevated) server.
    case ERROR_ACCESS_DENIED: return StreamOpen::another_user;
    default: return StreamOpen::gone;
    }
}

struct Transfer {
    bool done;     // the operation completed
    DWORD moved;   // the bytes it moved, also when cancelled
    DWORD error;   // why it did not complete
};

// Runs one overlapped operation, started as `started` says, to its end:
// one that pends gets at most `wait_ms`, then is cancelled and settled.
Transfer settle(LocalStream* stream, OVERLAPPED& operation, BOOL started, DWORD wait_ms) {
    if (!started) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return {false, 0, error};
        if (WaitForSingleObject(stream->event, wait_ms) != WAIT_OBJECT_0)
            CancelIoEx(stream->pipe, &operation);
    }
    DWORD moved = 0;
    if (GetOverlappedResult(stream->pipe, &operation, &moved, TRUE)) return {true, moved, 0};
    return {false, moved, GetLastError()};
}

OVERLAPPED operation_of(LocalStream* stream) {
    OVERLAPPED operation = {};
    operation.hEvent = stream->event;
    return operation;
}

// The bytes waiting to be read; false when the pipe ended (its server
// closed it) or broke.
bool bytes_waiting(LocalStream* stream, DWORD& available) {
    available = 0;
    return PeekNamedPipe(stream->pipe, nullptr, 0, nullptr, &available, nullptr) != 0;
}

}  // namespace

StreamOpen stream_connect(const std::string& address, const Deadline& deadline,
                          LocalStream*& stream) {
    if (!is_pipe_name(address)) return StreamOpen::gone;
    DWORD error = ERROR_SUCCESS;
    HANDLE pipe = open_pipe(address, error);
    // Another client may take the freed instance first: then it stays busy.
    if (error == ERROR_PIPE_BUSY && (error = wait_for_instance(address, deadline)) == ERROR_SUCCESS)
        pipe = open_pipe(address, error);
    if (pipe == INVALID_HANDLE_VALUE) return open_failure(error);
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server) || !process_is_own_user(server)) {
        CloseHandle(pipe);
        return StreamOpen::another_user;
    }
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        CloseHandle(pipe);
        return StreamOpen::gone;
    }
    stream = new LocalStream{pipe, event};
    return StreamOpen::connected;
}

StreamWrite stream_write(LocalStream* stream, const std::string& bytes) {
    if (bytes.empty()) return StreamWrite::whole;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    OVERLAPPED operation = operation_of(stream);
    Transfer sent = settle(stream, operation,
                           WriteFile(stream->pipe, bytes.data(), size, nullptr, &operation),
                           write_wait_ms);
    if (sent.moved == bytes.size()) return StreamWrite::whole;
    if (sent.moved > 0) return StreamWrite::cut;
    if (sent.done || sent.error == ERROR_OPERATION_ABORTED) return StreamWrite::would_block;
    return StreamWrite::gone;  // ERROR_BROKEN_PIPE, ERROR_NO_DATA and the like
}

// Reads no more than what waits, so the read completes at once.
StreamRead stream_read(LocalStream* stream, std::string& into, std::size_t limit) {
    char buffer[65536];
    DWORD available = 0;
    if (!bytes_waiting(stream, available)) return StreamRead::gone;
    if (available == 0 || limit == 0) return StreamRead::nothing;
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({available, limit, sizeof buffer}));
    OVERLAPPED operation = operation_of(stream);
    Transfer read = settle(stream, operation,
                           ReadFile(stream->pipe, buffer, wanted, nullptr, &operation), 0);
    into.append(buffer, read.moved);
    if (read.moved > 0) return StreamRead::data;
    return read.done || read.error == ERROR_OPERATION_ABORTED ? StreamRead::nothing
                                                              : StreamRead::gone;
}

// A read of no bytes pends until bytes come or the pipe ends, and takes
// nothing; it wakes at once, where polling would sleep in the system's
// timer steps (15.6 ms by default).
bool stream_wait_readable(LocalStream* stream, int wait_ms) {
    DWORD available = 0;
    if (!bytes_waiting(stream, available) || available > 0) return true;
    if (wait_ms <= 0) return false;
    char none = 0;
    OVERLAPPED operation = operation_of(stream);
    Transfer woke = settle(stream, operation, ReadFile(stream->pipe, &none, 0, nullptr, &operation),
                           static_cast<DWORD>(wait_ms));
    return woke.done || woke.error != ERROR_OPERATION_ABORTED;  // an end counts as readable
}

void stream_close(LocalStream* stream) {
    if (stream == nullptr) return;
    CancelIoEx(stream->pipe, nullptr);
    CloseHandle(stream->pipe);
    CloseHandle(stream->event);
    delete stream;
}
