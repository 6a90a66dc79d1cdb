// The X11 wire protocol, as far as Vim's client-server needs it, over a
// non-blocking stream socket: requests out, replies, errors and events in.
// Every wait ends at a time on the deadlines' clock (Deadline::now_ms()), so
// a display that accepts and never answers holds nobody. The connection
// speaks the host's byte order (it says so at set-up), so numbers are copied
// as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vimclient {

// What waiting on the display came to.
enum class X11Wait { done, timed_out, lost };

// One whole message from the server.
struct X11Message {
    std::uint8_t kind = 0;  // 0 an error, 1 a reply, else an event code
    std::uint16_t sequence = 0;
    std::string bytes;
};

constexpr std::uint8_t x11_error = 0;
constexpr std::uint8_t x11_reply = 1;
constexpr std::uint8_t x11_property_notify = 28;
constexpr std::uint32_t x11_atom_string = 31;
constexpr std::uint32_t x11_any_type = 0;

std::uint16_t x11_u16(const std::string& bytes, std::size_t at);
std::uint32_t x11_u32(const std::string& bytes, std::size_t at);

class X11Wire {
public:
    X11Wire() = default;
    X11Wire(const X11Wire&) = delete;
    X11Wire& operator=(const X11Wire&) = delete;
    ~X11Wire() { close(); }

    // Takes a connected non-blocking socket.
    void attach(int fd);
    void close();
    bool open() const { return fd_ >= 0; }

    // Writes all of `bytes` by `end_ms`; a request cut short breaks the
    // stream, so the caller closes it then.
    X11Wait write(const std::string& bytes, long long end_ms);
    // Reads exactly `count` bytes (the set-up reply).
    X11Wait read(std::size_t count, long long end_ms, std::string& out);
    // The next whole reply, error or event.
    X11Wait next(long long end_ms, X11Message& out);
    // Waits until the server has sent something, at most until `end_ms`.
    void wait_readable(long long end_ms);

    // Counts `count` requests just written; the number of the last one
    // written, as replies carry it.
    void count_requests(unsigned count) {
        sequence_ = static_cast<std::uint16_t>(sequence_ + count);
    }
    std::uint16_t last_request() const { return sequence_; }

private:
    X11Wait fill(long long end_ms);
    void take(std::size_t count);

    int fd_ = -1;
    std::string inbox_;  // read; the first `taken_` bytes are used up
    std::size_t taken_ = 0;
    std::uint16_t sequence_ = 0;
};

// Requests, each a whole encoded request.
std::string x11_intern_atom(const std::string& name);
std::string x11_create_window(std::uint32_t window, std::uint32_t parent,
                              std::uint32_t event_mask);
std::string x11_get_property(std::uint32_t window, std::uint32_t property,
                             std::uint32_t type, std::uint32_t long_length,
                             bool remove);
std::string x11_append_property(std::uint32_t window, std::uint32_t property,
                                const std::string& data);
std::string x11_get_input_focus();

// The parts of a GetProperty reply.
struct X11Property {
    std::uint32_t type = 0;  // 0: the window has no such property
    std::uint8_t format = 0;
    std::string value;
};
X11Property x11_property_of(const X11Message& reply);

}  // namespace vimclient
