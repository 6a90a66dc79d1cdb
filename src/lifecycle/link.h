// The link's own objects, which Start makes once the exchange directory is
// open and Stop releases. R's callbacks reach them through
// tessel_serving_link() and tessel_notifier().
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
    // What tells Vim: made before the listener starts, and kept when it could
    // not start, for the health check and tessel:::vim_notify().
    std::unique_ptr<Notifier> notifier;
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
};

// The link while its listener serves; null before Start, after Stop, and
// when Start had no exchange directory or could not start the listener.
// Held, it outlives a Stop that R code run meanwhile may call.
std::shared_ptr<Link> tessel_serving_link();

// The link's notifier, from a Start with an exchange directory (also one
// whose listener could not start) to Stop; null otherwise.
Notifier* tessel_notifier();
