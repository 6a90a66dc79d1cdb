// The X11 wire protocol: framing of requests and of what the server sends.
#include "vimclient/x11_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_features.h"
#include "vimclient/vim_protocols.h"

namespace vimclient {

namespace {

constexpr std::size_t read_chunk = 65536;

std::size_t padded(std::size_t size) { return (size + 3) & ~std::size_t(3); }

void put8(std::string& out, std::uint8_t value) { out += static_cast<char>(value); }

void put16(std::string& out, std::uint16_t value) {
    out.append(reinterpret_cast<const char*>(&value), 2);
}

void put32(std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), 4);
}

void pad(std::string& out) { out.resize(padded(out.size()), '\0'); }

// The first four bytes of a request: opcode, one data byte, and the length
// in four-byte units of the request whose body is `body_bytes` long.
std::string header(std::uint8_t opcode, std::uint8_t data, std::size_t body_bytes) {
    std::string out;
    put8(out, opcode);
    put8(out, data);
    put16(out, static_cast<std::uint16_t>((4 + padded(body_bytes)) / 4));
    return out;
}

// Waits until `fd` is ready for `events` or `end_ms` passes.
bool ready(int fd, short events, long long end_ms) {
    for (;;) {
        long long left = end_ms - Deadline::now_ms();
        if (left < 0) left = 0;
        pollfd wait = {fd, events, 0};
        int got = poll(&wait, 1, static_cast<int>(left));
        if (got > 0) return true;
        if (got == 0 || errno != EINTR) return false;
    }
}

}  // namespace

std::uint16_t x11_u16(const std::string& bytes, std::size_t at) {
    std::uint16_t value = 0;
    if (at + 2 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

std::uint32_t x11_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void X11Wire::attach(int fd) {
    close();
    fd_ = fd;
}

void X11Wire::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    inbox_.clear();
    taken_ = 0;
    sequence_ = 0;
}

// Drops `count` bytes read, moving the rest down only now and then.
void X11Wire::take(std::size_t count) {
    taken_ += count;
    if (taken_ == inbox_.size()) {
        inbox_.clear();
        taken_ = 0;
    } else if (taken_ > read_chunk) {
        inbox_.erase(0, taken_);
        taken_ = 0;
    }
}

X11Wait X11Wire::write(const std::string& bytes, long long end_ms) {
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t sent = posix::send(fd_, bytes.data() + at, bytes.size() - at);
        if (sent > 0) {
            at += static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!ready(fd_, POLLOUT, end_ms)) return X11Wait::timed_out;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            return X11Wait::lost;
        }
    }
    return X11Wait::done;
}

// Reads what the server has sent, waiting for it until `end_ms`.
X11Wait X11Wire::fill(long long end_ms) {
    for (;;) {
        char buffer[read_chunk];
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            inbox_.append(buffer, static_cast<std::size_t>(got));
            return X11Wait::done;
        }
        if (got == 0) return X11Wait::lost;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return X11Wait::lost;
        if (!ready(fd_, POLLIN, end_ms)) return X11Wait::timed_out;
    }
}

X11Wait X11Wire::read(std::size_t count, long long end_ms, std::string& out) {
    while (inbox_.size() - taken_ < count) {
        X11Wait got = fill(end_ms);
        if (got != X11Wait::done) return got;
    }
    out = inbox_.substr(taken_, count);
    take(count);
    return X11Wait::done;
}

// Errors and events are 32 bytes; replies (and generic events, code 35)
// carry a length of more four-byte units.
X11Wait X11Wire::next(long long end_ms, X11Message& out) {
    for (;;) {
        std::size_t have = inbox_.size() - taken_;
        if (have >= 32) {
            std::uint8_t kind = static_cast<std::uint8_t>(inbox_[taken_]) & 0x7f;
            std::size_t size = 32;
            if (kind == x11_reply || kind == 35)
                size += 4 * static_cast<std::size_t>(x11_u32(inbox_, taken_ + 4));
            if (have >= size) {
                out.kind = kind;
                out.sequence = x11_u16(inbox_, taken_ + 2);
                out.bytes = inbox_.substr(taken_, size);
                take(size);
                return X11Wait::done;
            }
        }
        X11Wait got = fill(end_ms);
        if (got != X11Wait::done) return got;
    }
}

void X11Wire::wait_readable(long long end_ms) {
    if (fd_ >= 0) ready(fd_, POLLIN, end_ms);
}

std::string x11_intern_atom(const std::string& name) {
    std::string out = header(16, 0, 4 + name.size());
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);
    out += name;
    pad(out);
    return out;
}

// A 1x1 input-only child window, never mapped, with one attribute: the
// events it selects.
std::string x11_create_window(std::uint32_t window, std::uint32_t parent,
                              std::uint32_t event_mask) {
    constexpr std::uint32_t event_mask_attribute = 0x800;
    std::string out = header(1, 0, 32);
    put32(out, window);
    put32(out, parent);
    put16(out, 0);  // x
    put16(out, 0);  // y
    put16(out, 1);  // width
    put16(out, 1);  // height
    put16(out, 0);  // border width
    put16(out, 2);  // InputOnly
    put32(out, 0);  // the parent's visual
    put32(out, event_mask_attribute);
    put32(out, event_mask);
    return out;
}

std::string x11_get_property(std::uint32_t window, std::uint32_t property,
                             std::uint32_t type, std::uint32_t long_length,
                             bool remove) {
    std::string out = header(20, remove ? 1 : 0, 20);
    put32(out, window);
    put32(out, property);
    put32(out, type);
    put32(out, 0);  // from the start
    put32(out, long_length);
    return out;
}

std::string x11_append_property(std::uint32_t window, std::uint32_t property,
                                const std::string& data) {
    constexpr std::uint8_t append = 2;
    std::string out = header(18, append, 20 + data.size());
    put32(out, window);
    put32(out, property);
    put32(out, x11_atom_string);
    put8(out, 8);
    out.append(3, '\0');
    put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    pad(out);
    return out;
}

std::string x11_get_input_focus() { return header(43, 0, 0); }

X11Property x11_property_of(const X11Message& reply) {
    X11Property property;
    property.format = static_cast<std::uint8_t>(reply.bytes[1]);
    property.type = x11_u32(reply.bytes, 8);
    std::size_t size = static_cast<std::size_t>(x11_u32(reply.bytes, 16)) *
                       (property.format / 8);
    if (32 + size <= reply.bytes.size()) property.value = reply.bytes.substr(32, size);
    return property;
}

}  // namespace vimclient
