// The played Neovim on a Unix socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "played_neovim.h"

namespace {

// Waits up to 10 ms for `events`; false when they did not come.
bool ready(std::intptr_t fd, short events) {
    // poll also reports a hangup or error that was not asked for, so a closed connection ends the
    // wait and the next recv or send finds it out. The 10 ms bound how long a set stop_ goes
    // unseen.
    pollfd wait = {static_cast<int>(fd), events, 0};
    return poll(&wait, 1, 10) > 0;
}

}  // namespace

bool Peer::receive() {
    while (!ready(end_, POLLIN))
        if (stop_) return false;
    char buffer[65536];
    ssize_t got = recv(static_cast<int>(end_), buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    arrived_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool Peer::send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (stop_) return false;
        if (!ready(end_, POLLOUT)) continue;
        // MSG_NOSIGNAL makes a gone client an error return instead of a SIGPIPE that would end the
        // test process. MSG_DONTWAIT keeps a full buffer from blocking here, where stop_ is not
        // looked at.
        ssize_t sent = ::send(static_cast<int>(end_), bytes.data() + at, bytes.size() - at,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        // A send may take only part of the bytes; the next round goes on from there.
        if (sent > 0) at += static_cast<std::size_t>(sent);
    }
    return true;
}

void Peer::close_now() {
    if (end_ >= 0) close(static_cast<int>(end_));
    // A play may close early and serve() closes again; -1 keeps the second call from closing a
    // descriptor number reused since.
    end_ = -1;
}

PlayedNeovim::PlayedNeovim(Play play, bool listening) : play_(std::move(play)) {
    const char* temp = std::getenv("TMPDIR");
    directory_ = std::string(temp != nullptr ? temp : "/tmp") + "/played-nvim-XXXXXX";
    // Replaces the X's in directory_ in place, so path can only be built afterwards.
    if (mkdtemp(&directory_[0]) == nullptr) std::abort();
    path = directory_ + "/nvim.0";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    listener_ = fd;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    // Bound but not listening, the socket file exists and connecting to it is refused.
    if (!listening) return;
    listen(fd, 8);
    thread_ = std::thread([this] { serve(); });
}

PlayedNeovim::~PlayedNeovim() {
    stop_ = true;
    // The thread uses listener_ until it ends, so the join comes before the close.
    if (thread_.joinable()) thread_.join();
    close(static_cast<int>(listener_));
    unlink(path.c_str());
    // Removes only an empty folder, hence the unlink first.
    rmdir(directory_.c_str());
}

void PlayedNeovim::serve() {
    while (!stop_) {
        if (!ready(listener_, POLLIN)) continue;
        int connection = accept(static_cast<int>(listener_), nullptr, nullptr);
        if (connection < 0) continue;
        ++connections_;
        Peer peer(connection, stop_);
        play_(peer);
        peer.close_now();
    }
}
