// A stand-in Vim server for tests and demos. It owns a "VIM_MESSAGES" window
// titled with its server name, logs the text of every request it receives as
// one line, and answers each request as a Vim server does: during the
// request's own send, with its encoding announcement and then the result.
//
//   vim-standin --servername NAME --log FILE
//               [--result TEXT | --error TEXT | --refuse | --no-answer]
//               [--exit-after N] [--class NAME] [--request-back TEXT]
//               [--log-encodings] [--flood N] [--flood-untitled N]
//
// Requests are logged as their text. With --request-back it also sends TEXT
// as a request to each requester's window once the requester's own send has
// returned, as a peer may at any time; the results and errors that reach it
// are logged as "result: TEXT" and "error: TEXT". With --log-encodings the
// encoding announced ahead of each message is logged as "encoding: NAME".
// With --flood it sends N replies of 64 KB (plain replies, results and
// errors in turn) to each requester once the requester's own send has
// returned, outside any wait for an answer; with --flood-untitled the same to
// every untitled "VIM_MESSAGES" window (a client's message window) as soon as
// it starts, a window that never sent to it. Each flood ends with the log
// line "flooded N".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window_api.h"
#include "vimremote/remote_kinds.h"

enum class Answer { result, error, refuse, none };

struct Options {
    std::string server_name;
    std::string log_path;
    std::string class_name = VIM_CLASS_NAME;
    Answer answer = Answer::result;
    std::string text;  // of the result or the error
    long exit_after = 0;  // 0: run until killed
    std::string request_back;
    bool log_encodings = false;
    long flood = 0;
    long flood_untitled = 0;
};

static Options options;
static std::FILE* log_file = nullptr;
static long requests = 0;
static volatile std::sig_atomic_t stopping = 0;
static window_handle requester = nullptr;  // to send --request-back or --flood to

static void on_signal(int) { stopping = 1; }

static void send_text(window_handle self, window_handle to, unsigned kind,
                      const std::string& text, bool with_zero) {
    CopyData message = {kind,
                        static_cast<std::uint32_t>(text.size() + (with_zero ? 1 : 0)),
                        text.c_str()};
    window_send_copydata(to, self, message, 5000, WhileSending::serve_own_windows);
}

static void flood(window_handle self, window_handle to, long count) {
    const unsigned kinds[] = {REMOTE_REPLY, REMOTE_RESULT, REMOTE_ERROR};
    const std::string text(64 << 10, 'f');
    for (long i = 0; i < count; ++i) send_text(self, to, kinds[i % 3], text, true);
    std::fprintf(log_file, "flooded %ld\n", count);
    std::fflush(log_file);
}

struct Untitled {
    window_handle self;
    long count;
};

static bool flood_if_untitled(window_handle window, void* context) {
    Untitled* flooding = static_cast<Untitled*>(context);
    char class_name[13] = {}, title[2] = {};
    if (window_class_name(window, class_name, sizeof class_name) == 12 &&
        std::strcmp(class_name, VIM_CLASS_NAME) == 0 &&
        window_title(window, title, sizeof title) == 0)
        flood(flooding->self, window, flooding->count);
    return true;
}

static void log_text(const char* prefix, const CopyData& message) {
    const char* data = static_cast<const char*>(message.data);
    std::size_t length = data ? strnlen(data, message.size) : 0;
    std::fputs(prefix, log_file);
    std::fwrite(data ? data : "", 1, length, log_file);
    std::fputc('\n', log_file);
    std::fflush(log_file);
}

// Results carry their terminating zero; error texts, as Vim sends them, do not.
static std::intptr_t answer_request(window_handle self, window_handle sender) {
    if (options.answer == Answer::refuse) return 0;
    if (options.answer == Answer::none) return 1;
    send_text(self, sender, REMOTE_ENCODING, "utf-8", true);
    if (options.answer == Answer::result)
        send_text(self, sender, REMOTE_RESULT, options.text, true);
    else
        send_text(self, sender, REMOTE_ERROR, options.text, false);
    return 1;
}

static std::intptr_t on_message(window_handle self, window_handle sender,
                                const CopyData& message) {
    if (message.kind == REMOTE_RESULT) log_text("result: ", message);
    if (message.kind == REMOTE_ERROR) log_text("error: ", message);
    if (message.kind == REMOTE_ENCODING && options.log_encodings)
        log_text("encoding: ", message);
    if (message.kind != REMOTE_REQUEST) return 1;
    log_text("", message);
    std::intptr_t answer = answer_request(self, sender);
    if (!options.request_back.empty() || options.flood > 0) requester = sender;
    if (++requests == options.exit_after) stopping = 1;
    return answer;
}

static void set_answer(Answer answer, const char* text) {
    options.answer = answer;
    options.text = text;
}

static bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--refuse") {
            set_answer(Answer::refuse, "");
            continue;
        }
        if (flag == "--no-answer") {
            set_answer(Answer::none, "");
            continue;
        }
        if (flag == "--log-encodings") {
            options.log_encodings = true;
            continue;
        }
        if (i + 1 == argc) return false;
        const char* value = argv[++i];
        if (flag == "--servername") options.server_name = value;
        else if (flag == "--log") options.log_path = value;
        else if (flag == "--class") options.class_name = value;
        else if (flag == "--exit-after") options.exit_after = std::atol(value);
        else if (flag == "--result") set_answer(Answer::result, value);
        else if (flag == "--error") set_answer(Answer::error, value);
        else if (flag == "--request-back") options.request_back = value;
        else if (flag == "--flood") options.flood = std::atol(value);
        else if (flag == "--flood-untitled") options.flood_untitled = std::atol(value);
        else return false;
    }
    return !options.server_name.empty() && !options.log_path.empty();
}

int main(int argc, char** argv) {
    if (!parse(argc, argv)) {
        std::fprintf(stderr,
                     "usage: vim-standin --servername NAME --log FILE [--result TEXT |"
                     " --error TEXT | --refuse | --no-answer] [--exit-after N]"
                     " [--class NAME] [--request-back TEXT] [--log-encodings]"
                     " [--flood N] [--flood-untitled N]\n");
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    window_register_class(options.class_name.c_str());
    window_handle self = window_create(options.class_name.c_str(),
                                       options.server_name.c_str(), on_message);
    // The log file appears once the window exists: callers wait for it.
    log_file = self ? std::fopen(options.log_path.c_str(), "ab") : nullptr;
    if (log_file == nullptr) {
        std::fprintf(stderr, "vim-standin: cannot start\n");
        return 1;
    }
    if (options.flood_untitled > 0) {
        Untitled flooding = {self, options.flood_untitled};
        window_enumerate(flood_if_untitled, &flooding);
    }
    while (!stopping) {
        window_wait_input(1000);
        window_drain_queue();
        if (requester != nullptr) {
            window_handle to = requester;
            requester = nullptr;
            if (!options.request_back.empty())
                send_text(self, to, REMOTE_REQUEST, options.request_back, true);
            if (options.flood > 0) flood(self, to, options.flood);
        }
    }
    window_destroy(self);
    std::fclose(log_file);
    return 0;
}
