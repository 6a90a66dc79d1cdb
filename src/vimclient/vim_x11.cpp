// Vim's X11 client-server protocol over our own X11 connection
// (x11_connection.cpp, x11_wire.cpp). The registry is the property
// "VimRegistry" on the root window of screen 0, entries "<hex window>
// <NAME>\0"; a live server's window carries the property "Vim". A request is
// appended to the property "Comm" of the server's window; Vim appends its
// reply, matched by serial, to "Comm" of the client's own window.
//
// Every step of reaching Vim waits against the notification's deadline. A
// display that misses it is closed and counts as slow: later notifications
// give it only a few milliseconds, until it answers in time again. A request
// is sent and not awaited: what the display sends back (an error for a
// request, the news that our Comm changed, the reply to reading it) is read
// whenever an answer is looked for, and a reading of our Comm is asked for
// without waiting for it either. A server once found is remembered with its
// window, which is not checked again: a request to a window that is gone
// comes back with BadWindow, and the name is looked up anew.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "vimclient/vim_client_api.h"
#include "vimclient/vim_protocols.h"
#include "vimclient/x11_connection.h"

namespace vimclient {

namespace {

// Once the display has missed a deadline, each step of reaching Vim gets
// only a few milliseconds of it, until the display answers again.
constexpr int slow_display_ms = 3;
// Vim reads at most 400,000 bytes of Comm; a longer request would jam its
// client-server until it restarts.
constexpr std::size_t comm_limit = 400000;
// Liveness checks sent before their answers are read.
constexpr std::size_t checks_at_once = 512;
// The longest property read, in four-byte units.
constexpr std::uint32_t property_units = 1u << 22;
constexpr std::uint32_t property_change_mask = 0x400000;
constexpr std::uint8_t bad_window = 3;

// A registry entry.
struct Entry {
    std::uint32_t window = 0;
    std::string name;
};

// A request sent whose reply is awaited: the number of its ChangeProperty
// on the connection (an error names it), the window it went to, and what
// came, once something did.
struct Awaited {
    std::uint16_t sequence = 0;
    std::uint32_t window = 0;
    bool settled = false;
    Outcome outcome;
};

// How long asking for a reading of our Comm may take: the display takes a
// request at once unless it reads nothing.
constexpr int comm_read_write_ms = 5;


// A registry walk that the deadline cut short, for the name asked: the
// entries, the first not checked yet, and the liveness checks written whose
// answers have not come (from the request numbered `first_asked` on, for
// the entries from `next` on). Those answers are read before more checks
// are asked for: a display that answers slowly still works through them.
struct Walk {
    std::string name;
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::uint16_t first_asked = 0;
    unsigned asked = 0;
};

}  // namespace

// What the client keeps of the display: the connection, the atoms, the
// servers found, the requests awaited, and a registry walk cut short.
struct X11Client::State {
    X11Server server;
    std::string display_name;  // what the open connection was opened for
    bool display_slow = false;
    std::uint32_t own_window = 0;
    std::uint32_t registry_atom = 0, comm_atom = 0, vim_atom = 0;
    unsigned int last_serial = 0;
    std::map<std::string, Entry> known;  // by the name asked
    std::map<unsigned int, Awaited> awaited;  // by serial
    // A reading of our Comm asked for, and the number of that request.
    bool comm_read_asked = false;
    std::uint16_t comm_read_sequence = 0;
    Walk walk;

    long long step_end(int left_ms) {
        return Deadline::now_ms() + (display_slow ? std::min(left_ms, slow_display_ms) : left_ms);
    }

    // Without the connection no reply can come: the requests awaited were
    // written whole, so they count as delivered, answered with nothing.
    void close_display(bool slow) {
        server.wire.close();
        walk = Walk();
        own_window = 0;
        comm_read_asked = false;
        display_slow = slow;
        for (auto& [serial, request] : awaited) {
            if (request.settled) continue;
            request.settled = true;
            request.outcome.delivery = Delivery::answered;
        }
    }

    void forget_window(std::uint32_t window) {
        for (auto memo = known.begin(); memo != known.end();)
            memo = memo->second.window == window ? known.erase(memo) : std::next(memo);
    }

    // Vim's replies in what our Comm held, each
    // "\0r\0-E enc\0-s serial\0-r result\0" with "-c 1\0" on error: those to
    // awaited requests settle them.
    void take_replies(const std::string& comm) {
        const char* p = comm.data();
        const char* end = p + comm.size();
        while (p < end) {
            std::size_t size = strnlen(p, static_cast<std::size_t>(end - p));
            bool reply = size == 1 && p[0] == 'r';
            p += size + 1;
            if (!reply) continue;
            const char* result = "";
            unsigned long serial = 0;
            bool error = false;
            while (p < end && p[0] == '-') {
                size = strnlen(p, static_cast<std::size_t>(end - p));
                if (size >= 3 && p[2] == ' ') {
                    if (p[1] == 's')
                        serial = std::strtoul(p + 3, nullptr, 10);
                    else if (p[1] == 'r')
                        result = p + 3;
                    else if (p[1] == 'c')
                        error = std::strtol(p + 3, nullptr, 10) != 0;
                }
                p += size + 1;
            }
            settle(awaited, static_cast<unsigned int>(serial),
                   Outcome{error ? Delivery::error_answer : Delivery::answered, result});
        }
    }

    // Asks for our Comm, to be read and emptied, unless a reading is asked for
    // already: it covers every change that the display told of before its reply.
    void ask_comm_reading() {
        if (comm_read_asked) return;
        std::string request =
            x11_get_property(own_window, comm_atom, x11_atom_string, property_units, true);
        X11Wait got = server.wire.write(request, Deadline::now_ms() + comm_read_write_ms);
        if (got != X11Wait::done) {
            close_display(got == X11Wait::timed_out);
            return;
        }
        server.wire.count_requests(1);
        comm_read_asked = true;
        comm_read_sequence = server.wire.last_request();
    }

    // An error for a request sent and awaited: a window that is gone (BadWindow)
    // makes the server's name be looked up anew and the request sent again;
    // another error fails it.
    bool take_request_error(const X11Message& error) {
        for (auto& [serial, request] : awaited) {
            if (request.settled || request.sequence != error.sequence) continue;
            request.settled = true;
            bool gone = static_cast<std::uint8_t>(error.bytes[1]) == bad_window;
            if (gone) forget_window(request.window);
            request.outcome.delivery = gone ? Delivery::busy : Delivery::unreachable;
            return true;
        }
        return false;
    }

    // Takes what belongs to the requests sent and not awaited: the news that our
    // Comm changed (a reading is asked for), the reply to that reading, and an
    // error for a request. False for anything else.
    bool take_for_requests(const X11Message& message) {
        if (message.kind == x11_property_notify) {
            if (x11_u32(message.bytes, 4) == own_window &&
                x11_u32(message.bytes, 8) == comm_atom && message.bytes[16] == 0)
                ask_comm_reading();
            return true;  // no other event is ours to read
        }
        if (comm_read_asked && message.sequence == comm_read_sequence) {
            comm_read_asked = false;
            if (message.kind == x11_reply) take_replies(x11_property_of(message).value);
            return true;
        }
        return message.kind == x11_error && take_request_error(message);
    }

    // The next reply or error to a request that the caller waits for. What
    // belongs to the requests sent and not awaited is taken on the way; other
    // events are dropped.
    X11Wait next_answer(long long end_ms, X11Message& message) {
        for (;;) {
            X11Wait got = server.wire.next(end_ms, message);
            if (got != X11Wait::done) return got;
            if (!take_for_requests(message)) return got;
        }
    }

    // Reads the answers to the `count` requests written last (the last of them
    // one with a reply): answers[i] for the i-th, kind 0xff where it had none.
    // Answers to earlier requests are dropped on the way. `progress` tells
    // whether the server answered anything.
    X11Wait read_answers(unsigned count, long long end_ms, std::vector<X11Message>& answers,
                         bool& progress) {
        progress = false;
        std::uint16_t first = static_cast<std::uint16_t>(server.wire.last_request() - count + 1);
        answers.assign(count, X11Message());
        for (X11Message& answer : answers) answer.kind = 0xff;
        for (;;) {
            X11Message message;
            X11Wait got = next_answer(end_ms, message);
            if (got != X11Wait::done) return got;
            if (message.kind != x11_error && message.kind != x11_reply) continue;
            progress = true;
            std::uint16_t place = static_cast<std::uint16_t>(message.sequence - first);
            if (place >= count) continue;
            answers[place] = std::move(message);
            if (place == count - 1) return X11Wait::done;
        }
    }

    // Writes `count` requests at once and reads their answers.
    X11Wait exchange(const std::string& requests, unsigned count, long long end_ms,
                     std::vector<X11Message>& answers, bool& progress) {
        progress = false;
        X11Wait got = server.wire.write(requests, end_ms);
        if (got != X11Wait::done) return got;
        server.wire.count_requests(count);
        // The answers to a walk's checks in flight come first and are dropped on
        // the way: the walk asks them again.
        walk.asked = 0;
        return read_answers(count, end_ms, answers, progress);
    }

    // Interns the atoms and makes our window, all in one round trip.
    X11Open prepare_display(long long end_ms) {
        std::uint32_t shift = 0;
        while (shift < 31 && ((server.id_mask >> shift) & 1) == 0) ++shift;
        std::uint32_t window = server.id_base | ((1u << shift) & server.id_mask);
        std::string requests = x11_intern_atom("VimRegistry") + x11_intern_atom("Comm") +
                               x11_intern_atom("Vim") +
                               x11_create_window(window, server.root, property_change_mask) +
                               x11_get_input_focus();
        std::vector<X11Message> answers;
        bool progress = false;
        X11Wait got = exchange(requests, 5, end_ms, answers, progress);
        if (got == X11Wait::timed_out) return X11Open::no_answer;
        if (got == X11Wait::lost) return X11Open::absent;
        for (int atom = 0; atom < 3; ++atom)
            if (answers[atom].kind != x11_reply) return X11Open::absent;
        if (answers[3].kind == x11_error) return X11Open::absent;
        registry_atom = x11_u32(answers[0].bytes, 8);
        comm_atom = x11_u32(answers[1].bytes, 8);
        vim_atom = x11_u32(answers[2].bytes, 8);
        own_window = window;
        return X11Open::opened;
    }

    // The connection to $DISPLAY, opened (again) when there is none or DISPLAY
    // names another display.
    X11Open have_display(long long end_ms) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == 0) {
            close_display(false);
            return X11Open::absent;
        }
        if (server.wire.open() && display_name == name) return X11Open::opened;
        if (display_name != name) {
            known.clear();
            walk = Walk();
        }
        display_name = name;
        X11Open opened = x11_open(name, end_ms, server);
        if (opened == X11Open::opened) opened = prepare_display(end_ms);
        if (opened != X11Open::opened) close_display(opened == X11Open::no_answer);
        else display_slow = false;
        return opened;
    }

    // The display missed a deadline or went away.
    X11Lookup display_failed(X11Wait got) {
        close_display(got == X11Wait::timed_out);
        return got == X11Wait::timed_out ? X11Lookup::no_answer : X11Lookup::absent;
    }

    bool name_plus_digits(const char* entry, const char* name) {
        std::size_t n = std::strlen(name);
        if (strncasecmp(entry, name, n) != 0 || entry[n] == 0) return false;
        for (const char* p = entry + n; *p != 0; ++p)
            if (*p < '0' || *p > '9') return false;
        return true;
    }

    // The registry's entries, in registry order.
    std::vector<Entry> registry_entries(const std::string& registry) {
        std::vector<Entry> entries;
        for (std::size_t at = 0; at < registry.size();) {
            std::size_t end = registry.find('\0', at);
            if (end == std::string::npos) break;
            const char* text = registry.c_str() + at;
            char* name_at = nullptr;
            unsigned long window = std::strtoul(text, &name_at, 16);
            if (name_at != text && *name_at == ' ')
                entries.push_back({static_cast<std::uint32_t>(window), name_at + 1});
            at = end + 1;
        }
        return entries;
    }

    // The registry's entries for `name`: the name itself (case-insensitive)
    // first, then the name plus digits, each in registry order.
    std::vector<Entry> candidates(const std::string& registry, const char* name) {
        std::vector<Entry> exact, numbered;
        for (const Entry& entry : registry_entries(registry)) {
            if (strcasecmp(entry.name.c_str(), name) == 0)
                exact.push_back(entry);
            else if (name_plus_digits(entry.name.c_str(), name))
                numbered.push_back(entry);
        }
        exact.insert(exact.end(), numbered.begin(), numbered.end());
        return exact;
    }

    // The registry as the root window holds it now (empty when there is none).
    X11Wait read_registry(long long end_ms, std::string& registry) {
        std::vector<X11Message> answers;
        bool progress = false;
        X11Wait got = exchange(x11_get_property(server.root, registry_atom,
                                                x11_atom_string, property_units, false),
                               1, end_ms, answers, progress);
        if (got != X11Wait::done || answers[0].kind != x11_reply) return got;
        X11Property property = x11_property_of(answers[0]);
        if (property.type == x11_atom_string && property.format == 8)
            registry = property.value;
        return got;
    }

    // Asks the display whether the windows of the walk's next entries are live
    // servers, several at once.
    X11Wait ask_liveness(Walk& checks, long long end_ms) {
        std::size_t count = std::min(checks_at_once, checks.entries.size() - checks.next);
        std::string requests;
        for (std::size_t i = 0; i < count; ++i)
            requests += x11_get_property(checks.entries[checks.next + i].window, vim_atom,
                                         x11_any_type, 0, false);
        X11Wait got = server.wire.write(requests, end_ms);
        if (got != X11Wait::done) return got;
        server.wire.count_requests(static_cast<unsigned>(count));
        checks.asked = static_cast<unsigned>(count);
        checks.first_asked = static_cast<std::uint16_t>(server.wire.last_request() - count + 1);
        return X11Wait::done;
    }

    // Checks the walk's entries from `next` on for a window that is a live
    // server: X11Wait::done with `next` at the first live one, or at the end when
    // none is; cut short, `next` is the first entry whose answer has not come.
    // `progress` tells whether any answer came.
    X11Wait first_live(Walk& checks, long long end_ms, bool& progress) {
        progress = false;
        while (checks.next < checks.entries.size()) {
            if (checks.asked == 0) {
                X11Wait got = ask_liveness(checks, end_ms);
                if (got != X11Wait::done) return got;
            }
            X11Message answer;
            X11Wait got = next_answer(end_ms, answer);
            if (got != X11Wait::done) return got;
            if (answer.kind != x11_error && answer.kind != x11_reply) continue;
            auto place = static_cast<std::uint16_t>(answer.sequence - checks.first_asked);
            if (place >= checks.asked) continue;  // an answer to an earlier request
            progress = true;
            // Every check is answered, in the order asked.
            checks.next += place;
            checks.first_asked = static_cast<std::uint16_t>(answer.sequence + 1);
            checks.asked -= place + 1u;
            if (answer.kind == x11_reply && x11_u32(answer.bytes, 8) != 0) return X11Wait::done;
            ++checks.next;
        }
        return X11Wait::done;
    }

    X11Wait read_candidates(const char* name, long long end_ms, std::vector<Entry>& entries) {
        std::string registry;
        X11Wait got = read_registry(end_ms, registry);
        entries = candidates(registry, name);
        return got;
    }

    // Walks the registry's entries for `name`. A walk that the deadline ends
    // while the server answers leaves the connection open (the server is
    // alive, the registry long) and goes on at the next lookup of that name.
    X11Lookup search_registry(const char* name, long long end_ms, Entry& found) {
        if (walk.name != name || walk.entries.empty()) {
            walk = Walk();
            walk.name = name;
            X11Wait got = read_candidates(name, end_ms, walk.entries);
            if (got != X11Wait::done) return display_failed(got);
        }
        bool progress = false;
        X11Wait got = first_live(walk, end_ms, progress);
        if (got == X11Wait::timed_out && progress) return X11Lookup::no_answer;
        bool live = got == X11Wait::done && walk.next < walk.entries.size();
        if (live) found = walk.entries[walk.next];
        walk = Walk();
        if (got != X11Wait::done) return display_failed(got);
        return live ? X11Lookup::found : X11Lookup::absent;
    }

    // The server remembered for `name`; a window that is gone shows when a
    // request to it fails.
    bool remembered(const std::string& name, Entry& found) {
        auto memo = known.find(name);
        if (memo == known.end()) return false;
        found = memo->second;
        return true;
    }

    std::string request_text(const std::string& registered, const char* expression,
                             unsigned int serial) {
        char back[64];
        std::snprintf(back, sizeof back, "-r %lx %u", static_cast<unsigned long>(own_window),
                      serial);
        std::string request("\0c\0-n ", 6);
        request += registered;
        request.append("\0-E utf-8\0-s ", 13);
        request += expression;
        request += '\0';
        request += back;
        request += '\0';
        return request;
    }

    X11Lookup find_server(const char* name, const Deadline& deadline, unsigned long& window,
                          std::string& registered) {
        X11Open opened = have_display(step_end(deadline.setup_left_ms()));
        if (opened != X11Open::opened)
            return opened == X11Open::no_answer ? X11Lookup::no_answer : X11Lookup::absent;
        // Open, the display answers: no longer slow, it gets the whole step.
        Entry found;
        if (!remembered(name, found)) {
            X11Lookup lookup = search_registry(name, step_end(deadline.setup_left_ms()), found);
            if (lookup != X11Lookup::found) return lookup;
            known[name] = found;
        }
        window = found.window;
        registered = found.name;
        return X11Lookup::found;
    }

    Outcome send(unsigned long window, const std::string& registered, const char* expression,
                 const Deadline& deadline, unsigned int& serial) {
        Outcome answer;
        if (std::strlen(expression) > comm_limit - 512 || !server.wire.open()) return answer;
        serial = ++last_serial;
        std::string change = x11_append_property(static_cast<std::uint32_t>(window), comm_atom,
                                                 request_text(registered, expression, serial));
        if (change.size() > server.max_request_bytes) return answer;
        long long end_ms = step_end(deadline.setup_left_ms());
        if (end_ms <= Deadline::now_ms()) {
            answer.delivery = Delivery::busy;
            return answer;
        }
        X11Wait got = server.wire.write(change, end_ms);
        if (got != X11Wait::done) {
            // Cut short, the stream is broken and the request may not reach Vim.
            close_display(got == X11Wait::timed_out);
            if (got == X11Wait::timed_out) answer.delivery = Delivery::busy;
            return answer;
        }
        server.wire.count_requests(1);
        Awaited& request = awaited[serial];
        request.sequence = server.wire.last_request();
        request.window = static_cast<std::uint32_t>(window);
        answer.delivery = Delivery::unanswered;
        return answer;
    }

    Outcome poll(unsigned int serial) {
        if (server.wire.open()) {
            X11Message message;
            X11Wait got;
            while ((got = next_answer(Deadline::now_ms(), message)) == X11Wait::done) {
            }
            if (got == X11Wait::lost) close_display(false);
        }
        return take_settled(awaited, serial);
    }

    void wait(int wait_ms) {
        if (server.wire.open()) server.wire.wait_readable(Deadline::now_ms() + wait_ms);
    }

    X11Display display(const Deadline& deadline, std::vector<std::string>& names) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == 0) return X11Display::unset;
        X11Open opened = have_display(step_end(deadline.setup_left_ms()));
        if (opened == X11Open::no_answer) return X11Display::no_answer;
        if (opened == X11Open::absent) return X11Display::unopened;
        std::string registry;
        X11Wait got = read_registry(step_end(deadline.setup_left_ms()), registry);
        if (got != X11Wait::done)
            return display_failed(got) == X11Lookup::no_answer ? X11Display::no_answer
                                                              : X11Display::unopened;
        for (const Entry& entry : registry_entries(registry)) names.push_back(entry.name);
        return X11Display::answered;
    }

    void close() {
        close_display(false);
        display_name.clear();
        known.clear();
        awaited.clear();
        walk = Walk();
    }

};

X11Client::X11Client() : state_(std::make_unique<State>()) {}
X11Client::~X11Client() = default;

X11Lookup X11Client::find_server(const char* name, const Deadline& deadline,
                                 unsigned long& window, std::string& registered) {
    return state_->find_server(name, deadline, window, registered);
}

Outcome X11Client::send(unsigned long window, const std::string& registered,
                        const char* expression, const Deadline& deadline,
                        unsigned int& serial) {
    return state_->send(window, registered, expression, deadline, serial);
}

Outcome X11Client::poll(unsigned int serial) { return state_->poll(serial); }
void X11Client::wait(int wait_ms) { state_->wait(wait_ms); }
void X11Client::forget(unsigned int serial) { state_->awaited.erase(serial); }
void X11Client::close() { state_->close(); }

X11Display X11Client::display(const Deadline& deadline, std::vector<std::string>& names) {
    return state_->display(deadline, names);
}

}  // namespace vimclient
