// A Vim server played by a window on a thread of the test process. It keeps
// every message it receives and answers as its behaviour says; jobs posted
// to it run on its thread between messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_api.h"

struct Received {
    std::uintptr_t kind;
    std::uint32_t size;
    bool has_data;
    std::string bytes;  // the `size` bytes that came
    window_handle sender;
};

class ServerThread;
typedef std::function<std::intptr_t(ServerThread&, window_handle sender,
                                    const CopyData&)>
    Behaviour;
typedef std::function<void(ServerThread&)> Job;

class ServerThread {
public:
    explicit ServerThread(const std::string& title, Behaviour behaviour);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    window_handle window() const { return window_; }
    std::vector<Received> received() const;

    // Runs the job on the server's thread soon; returns at once.
    void post(Job job);
    // True once every posted job has run.
    bool jobs_done() const { return posted_ == finished_; }

    // On the server's thread: sends `text` as `kind` from the server's
    // window (or naming `claimed` as sender), with its zero unless told not.
    std::intptr_t send(window_handle to, unsigned kind, const std::string& text,
                       bool with_zero = true, window_handle claimed = nullptr);
    void destroy_window();

private:
    static std::intptr_t on_message(window_handle self, window_handle sender,
                                    const CopyData& message);
    void run(const std::string& title);
    void run_jobs();

    Behaviour behaviour_;
    window_handle window_ = nullptr;
    bool destroyed_ = false;
    mutable std::mutex lock_;
    std::vector<Received> received_;
    std::vector<Job> jobs_;
    std::atomic<int> posted_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Behaviours.
// A Vim server: answers a request during its send with the encoding
// announcement and a result (or error) text.
Behaviour answer_with(unsigned kind, const std::string& text);
// Accepts every message and answers nothing more.
Behaviour accept_all();

// Handles the calling thread's messages until `done` holds; false after
// timeout_ms.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000);

// Runs `work` on a thread of its own while the calling thread handles no
// messages; true when it ended within timeout_ms. Either way it then
// handles messages until the work has ended.
bool ends_without_pumping(const std::function<void()>& work, int timeout_ms);
