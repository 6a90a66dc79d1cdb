// The command datagram's dispatch by its first byte (core/protocol.h)
// and the handlers of the codes that do not need R. Runs on the listener
// thread; the commands that need R are jobs (jobs/command_runner.h).
#pragma once

#include <optional>
#include <string>

#include "jobs/main_thread_jobs.h"
#include "platform/socket_api.h"

// `datagram` is the received text, terminated; `reply` the 5012-byte reply
// buffer, holding "UNKNOWN" on entry. Returns the job when the command is
// for R's main thread, with the reply to send at its end, for the caller to
// hand over (main_thread_jobs.h); a withdrawn job is the caller's to answer.
// Else the caller sends `reply`. `instance_id` is VIMINSTANCEID as the main
// thread last read it (null: unset), which the version query names.
std::optional<Job> tessel_dispatch(const char* datagram, char* reply, const PeerAddress& sender,
                                   const char* instance_id);

// Puts `text` into the reply buffer, cut to fit with its terminator.
void tessel_reply(char* reply, const char* text);
