// The played Neovim on a named pipe, served as libuv serves Neovim's: byte
// mode, 64 KiB buffers, a new instance waiting while one connection plays.
#include <windows.h>

#include <cstdlib>

#include "played_neovim.h"

namespace {

constexpr DWORD buffer_bytes = 65536;

HANDLE handle_of(std::intptr_t end) { return reinterpret_cast<HANDLE>(end); }

HANDLE new_instance(const std::string& path, DWORD instances) {
    HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, instances,
                                   buffer_bytes, buffer_bytes, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) std::abort();
    return pipe;
}

// Runs one overlapped operation on `pipe` to its end, looking every 10 ms
// whether the test ends (then cancels it). `moved` is what it moved.
bool finish(HANDLE pipe, OVERLAPPED& operation, BOOL started, const std::atomic<bool>& stop,
            DWORD& moved) {
    moved = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    while (WaitForSingleObject(operation.hEvent, 10) == WAIT_TIMEOUT)
        if (stop) CancelIoEx(pipe, &operation);
    return GetOverlappedResult(pipe, &operation, &moved, TRUE) != 0;
}

struct Operation {
    OVERLAPPED overlapped = {};
    Operation() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Operation() { CloseHandle(overlapped.hEvent); }
};

// Waits until a client takes `pipe`; false when the test ends first.
bool await_client(HANDLE pipe, const std::atomic<bool>& stop) {
    Operation connect;
    if (!ConnectNamedPipe(pipe, &connect.overlapped) && GetLastError() == ERROR_PIPE_CONNECTED)
        return true;
    DWORD moved = 0;
    return finish(pipe, connect.overlapped, FALSE, stop, moved);
}

int next_pipe_number() {
    static std::atomic<int> made{0};
    return ++made;
}

}  // namespace

bool Peer::receive() {
    char buffer[65536];
    Operation read;
    DWORD got = 0;
    BOOL started = ReadFile(handle_of(end_), buffer, sizeof buffer, nullptr, &read.overlapped);
    if (!finish(handle_of(end_), read.overlapped, started, stop_, got) || got == 0) return false;
    arrived_.append(buffer, got);
    return true;
}

bool Peer::send(const std::string& bytes) {
    Operation write;
    DWORD sent = 0;
    BOOL started = WriteFile(handle_of(end_), bytes.data(), static_cast<DWORD>(bytes.size()),
                             nullptr, &write.overlapped);
    return finish(handle_of(end_), write.overlapped, started, stop_, sent) && sent == bytes.size();
}

// Closing the server's end without disconnecting it leaves what was sent
// for the client to read before it sees the end.
void Peer::close_now() {
    if (end_ != -1) CloseHandle(handle_of(end_));
    end_ = -1;
}

PlayedNeovim::PlayedNeovim(Play play, bool listening) : play_(std::move(play)) {
    path = "\\\\.\\pipe\\played-nvim-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(next_pipe_number());
    if (listening) {
        listener_ = reinterpret_cast<std::intptr_t>(new_instance(path, PIPE_UNLIMITED_INSTANCES));
        thread_ = std::thread([this] { serve(); });
        return;
    }
    listener_ = reinterpret_cast<std::intptr_t>(new_instance(path, 1));
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (holder == INVALID_HANDLE_VALUE) std::abort();
    holder_ = reinterpret_cast<std::intptr_t>(holder);
}

PlayedNeovim::~PlayedNeovim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (holder_ != -1) CloseHandle(handle_of(holder_));
    CloseHandle(handle_of(listener_));
}

void PlayedNeovim::serve() {
    while (!stop_) {
        if (!await_client(handle_of(listener_), stop_)) continue;
        HANDLE taken = handle_of(listener_);
        listener_ = reinterpret_cast<std::intptr_t>(new_instance(path, PIPE_UNLIMITED_INSTANCES));
        ++connections_;
        Peer peer(reinterpret_cast<std::intptr_t>(taken), stop_);
        play_(peer);
        peer.close_now();
    }
}
