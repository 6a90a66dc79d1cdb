#include "lifecycle/start_stop.h"

#include <memory>
#include <string>
#include <utility>

#include "browser/locale_glyphs.h"
#include "browser/browser_state.h"
#include "browser/tree_changes.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_boundary.h"
#include "core/r_call.h"
#include "core/version.h"
#include "jobs/command_objects.h"
#include "jobs/command_runner.h"
#include "jobs/main_thread_jobs.h"
#include "jobs/reply_file.h"
#include "lifecycle/link.h"
#include "lifecycle/link_config.h"
#include "listener/listener.h"
#include "listener/session_key.h"
#include "notify/notify_gate.h"
#include "platform/file_api.h"

namespace {

// The link, from a Start with an exchange directory to Stop. An R that
// quits runs no Stop: then the process's end removes the binary protocol's
// own socket and leaves the rest to the system (the listener thread may
// still run; connections close with the process; the timer of R's event
// loop and the window layer may be gone already).
struct LinkHold {
    std::shared_ptr<Link> link;
    ~LinkHold() {
        if (link != nullptr && link->notifier != nullptr) link->notifier->at_exit();
        new std::shared_ptr<Link>(std::move(link));
    }
} hold;

// R's event loop looks at what is left to tell.
void idle_look() {
    if (Notifier* notifier = tessel_notifier()) notifier->flush();
}

std::unique_ptr<Notifier> make_notifier(const LinkSettings& settings) {
    NotifierSettings given;
    given.vim_wait_ms = settings.vim_wait_ms;
    given.socket_protocol = settings.vim_protocol;
    given.client_directory = settings.session_dir;
    given.idle_look = tessel_contained_callback<idle_look>;
    return std::make_unique<Notifier>(given);
}

bool write_running_marker(const LinkSettings& settings) {
    std::string path = settings.tmpdir + "/tessel_running";
    ExchangeFile file(path.c_str());
    if (file.is_open())
        file.text().append("tessel is running\n").append(TESSEL_VERSION).append("\n")
            .append(settings.instance_id).append("\n");
    if (!file.commit()) {
        tessel_note_unwritable(path.c_str());
        return false;
    }
    return true;
}

// The editor's server: VIMEDITOR_SVRNM, or where that is unset or empty the
// Neovim whose terminal or job started R.
void choose_editor_server(LinkSettings& settings) {
    if (!settings.editor_variable.empty())
        settings.editor_server = settings.editor_variable;
    else if (!settings.neovim_variable.empty())
        settings.editor_server = settings.neovim_variable;
    else if (!settings.editor_variable_set && settings.verbosity != 0)
        tessel_print_error(
            "tessel: VIMEDITOR_SVRNM environment variable not found.\n");
}

// Opens the exchange directory once, for every file of the link. One that
// another user could move or replace keeps the link from starting; one that
// others may write in gets a warning (they can plant names there, which
// tessel never follows).
bool open_exchange_directory(const LinkSettings& settings) {
    const char* dir = settings.tmpdir.c_str();
    DirectoryCheck check = tessel_exchange_open(settings.tmpdir);
    std::string fault = tessel_directory_fault(check);
    if (!fault.empty()) {
        tessel_attach_note(AttachNote::warning,
                           "Error: tessel did not start: the exchange directory '%s' %s; set "
                           "MARVOLT_TMPDIR to a directory of your own. [tessel]\n",
                           dir, fault.c_str());
        return false;
    }
    if (!file_directory_is_private(dir))
        tessel_attach_note(AttachNote::warning,
            "tessel: the exchange directory '%s' belongs to another user or others "
            "can write in it.\n",
            dir);
    return true;
}

// The session key's file: the listener's port and the key, written whole
// as every exchange file (mode 0600). Without it the link runs as before.
void write_key_file(const LinkSettings& settings, const SessionKey& key, int port,
                    std::string& key_file) {
    if (!key.made) {
        tessel_attach_note(AttachNote::warning,
                           "tessel: the system gave no random bytes for the session key; "
                           "its file is not written.\n");
        return;
    }
    std::string path = settings.tmpdir + "/" + tessel_key_file_name(settings.instance_id);
    ExchangeFile file(path.c_str(), LineEnds::as_given);
    file.text() = tessel_key_file_text(key, port);
    if (file.commit())
        key_file = path;
    else
        tessel_note_unwritable(path.c_str());
}

void remove_key_file(std::string& key_file) {
    if (key_file.empty()) return;
    ExchangePlace place(key_file.c_str());
    if (place.directory() != nullptr) file_remove_private(*place.directory(), place.name());
    key_file.clear();
}

void form_paths(LinkSettings& settings) {
    const std::string& dir = settings.tmpdir;
    settings.library_tree_path = dir + "/liblist_" + settings.instance_id;
    settings.workspace_tree_path = dir + "/globenv_" + settings.instance_id;
    settings.eval_reply_path = dir + "/eval_reply";
}

// The jobs' runner: a job's command on the link's objects, whose tree
// rewrites are kept for the after-command task to tell. The command holds
// the link: a Stop inside it (R code that detaches the package) releases
// the link only once the command has ended, with nothing left to tell.
void run_job(unsigned char code, const std::string& text) {
    std::shared_ptr<Link> running = hold.link;
    if (running == nullptr) return;
    CommandObjects on{running->browser, running->reply_file, running->notifier.get()};
    TreeChanges changes = tessel_run_command(code, text, on);
    if (hold.link == running) running->untold |= changes;
}

// Starts the listener with the main-thread hand-off it relies on; no thread
// when either could not start.
ListenerStart start_listener(Link& made, const LinkSettings& settings, const SessionKey& key) {
    if (!made.jobs->start(run_job, tessel_send_reply, settings.job_wait_ms)) {
        tessel_attach_note(AttachNote::warning,
                           "Error: Could not set up the event handler. [tessel]\n");
        return {};
    }
    ListenerStart started =
        made.listener->start(key, settings.require_key, settings.check_sender, made.jobs);
    link_state.bind_gave_up = started.gave_up_binding;
    if (started.thread == 0) {
        tessel_attach_note(AttachNote::warning, "Error: Could not start the listener. [tessel]\n");
        return started;
    }
    // The port search has ended: print its messages now, in order.
    tessel_console_flush();
    return started;
}

// Ends the listener thread, whose socket goes with it, and the hand-off.
void end_listener(Link& made) {
    if (made.listener->started()) {
        made.jobs->withdraw_waiting();
        made.jobs->release_running();
        made.listener->stop();
        tessel_console_flush();
    }
    made.jobs->stop();
}

// Ends the listener, releasing its socket and the hand-off, and the files
// the link keeps.
void stop_listener(Link& link) {
    end_listener(link);
    tessel_reply_file_close(*link.reply_file);
    remove_key_file(link.key_file);
}

// Start's steps after the options, in order; returns the phase it ends in.
LinkPhase set_up() {
    LinkSettings& settings = link_state.settings;
    // An empty exchange directory names no directory: it counts as unset.
    if (settings.tmpdir.empty()) {
        if (settings.verbosity != 0)
            tessel_print_error(
                "tessel: It seems that R was not started by Vim. The "
                "communication with Marvolt will not work.\n");
        return LinkPhase::without_exchange;
    }
    if (!open_exchange_directory(settings)) return LinkPhase::exchange_refused;
    // Made now, so that no guard of the library's work has to make it.
    tessel_unwind_token();
    choose_editor_server(settings);
    hold.link = std::make_shared<Link>();
    Link& link = *hold.link;
    link.notifier = make_notifier(settings);
    form_paths(settings);
    settings.glyphs = tessel_locale_glyphs();
    // Whatever the listener's commands use exists before it starts.
    SessionKey key = tessel_key_make();
    ListenerStart listener = start_listener(link, settings, key);
    if (listener.thread == 0 || listener.gave_up_binding) {
        // Without a listener there are no trees to keep (no serving link);
        // the notifier stays.
        end_listener(link);
        return listener.gave_up_binding ? LinkPhase::bind_failed : LinkPhase::listener_failed;
    }
    if (!write_running_marker(settings)) return LinkPhase::marker_failed;
    write_key_file(settings, key, listener.port, link.key_file);
    return LinkPhase::running;
}

}  // namespace

extern "C" void tessel_Start(int* verbosity, int* open_data_frames,
                             int* open_lists, int* list_hidden,
                             int* always_rewrite) {
    TESSEL_MAIN_THREAD_ONLY();
    LinkConfig config = tessel_read_link_config(*verbosity, *open_data_frames, *open_lists,
                                                *list_hidden, *always_rewrite);
    // A repeated Start first releases what the earlier one built.
    if (phase_holds_transport(link_state.phase)) tessel_Stop();
    link_state.phase = LinkPhase::starting;
    tessel_attach_notes_take();
    link_state.settings = LinkSettings(std::move(config));
    try {
        link_state.phase = set_up();
    } catch (...) {
        // A Start that failed part way (memory ran out) releases what it
        // built before the failure goes on to R.
        tessel_Stop();
        throw;
    }
    if (link_state.phase != LinkPhase::running) return;
    const LinkSettings& settings = link_state.settings;
    if (settings.verbosity > 0)
        tessel_print_error("tessel %s loaded\n", TESSEL_VERSION);
    if (settings.verbosity > 1)
        tessel_print_error("    VIMTMPDIR = %s\n    VIMINSTANCEID = %s\n",
                           settings.tmpdir.c_str(), settings.instance_id.c_str());
}

extern "C" void tessel_Stop(void) {
    TESSEL_MAIN_THREAD_ONLY();
    LinkPhase phase = link_state.phase;
    if (hold.link != nullptr) {
        // Told nothing more: what is owed or in flight is dropped.
        hold.link->notifier.reset();
        stop_listener(*hold.link);
        hold.link.reset();
    }
    tessel_exchange_close();
    if (phase == LinkPhase::running && link_state.settings.verbosity != 0)
        tessel_print_error("tessel stopped\n");
    if (phase != LinkPhase::not_started) link_state.phase = LinkPhase::stopped;
}

std::shared_ptr<Link> tessel_serving_link() {
    const std::shared_ptr<Link>& link = hold.link;
    return link != nullptr && link->listener->started() ? link : nullptr;
}

Notifier* tessel_notifier() { return hold.link != nullptr ? hold.link->notifier.get() : nullptr; }
