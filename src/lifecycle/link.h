// The running link's own objects, which Start makes and Stop releases. R's
// callbacks reach them through this one pointer.
#pragma once

#include <memory>
#include <string>

#include "browser/browser_state.h"
#include "browser/tree_changes.h"
#include "jobs/main_thread_jobs.h"
#include "jobs/reply_file.h"
#include "listener/listener.h"
#include "notify/notify_gate.h"

struct Link {
    // The Object Browser's state.
    BrowserState browser;
    // The trees rewritten while the Object Browser was not told (closed, or
    // a browser command's own rewrite, which is its answer): the command
    // runner and the after-command task add to it, and the next
    // after-command task that finds the browser open reports it.
    TreeChanges untold;
    // The evaluation reply file, kept open between evaluations; shared with
    // the evaluation that runs (jobs/command_objects.h).
    std::shared_ptr<ReplyFile> reply_file = std::make_shared<ReplyFile>();
    // The path of the session key's file while Start's key is in it, else
    // empty.
    std::string key_file;
    // The jobs that the listener hands to R's main thread, and the listener
    // thread; Stop stops both.
    std::shared_ptr<MainThreadJobs> jobs = std::make_shared<MainThreadJobs>();
    std::unique_ptr<Listener> listener = std::make_unique<Listener>();

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // A process that exits without Stop destroys the link while its thread
    // may still run: what that thread uses is left to the process's end.
    ~Link() {
        if (!listener->started()) return;
        listener.release();
        new std::shared_ptr<MainThreadJobs>(std::move(jobs));
    }
};

// The link while it runs with an exchange directory and a listener; null
// before Start, after Stop, and without them.
Link* tessel_link();

// The notifier from the Start that set the transport up (one with an
// exchange directory, also when the listener could not start) to Stop; null
// otherwise. It outlives the Link of a Start whose listener failed, which
// the health check and tessel:::vim_notify() still use.
Notifier* tessel_notifier();
