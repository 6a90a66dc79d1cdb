// The commands that R's main thread runs for a datagram: those of the
// command table (core/protocol.h) that need R.
#pragma once

#include <string>

#include "browser/tree_changes.h"
#include "jobs/command_objects.h"

// Runs the job's command of `code` on `text`, on the link's objects `on`;
// returns the tree files it rewrote.
TreeChanges tessel_run_command(unsigned char code, const std::string& text, CommandObjects& on);
