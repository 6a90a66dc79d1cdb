#include "jobs/command_runner.h"

#include "core/main_thread.h"
#include "core/protocol.h"
#include "jobs/browser_commands.h"
#include "jobs/evaluation.h"

TreeChanges tessel_run_command(unsigned char code, const std::string& text, CommandObjects& on) {
    TESSEL_MAIN_THREAD_ONLY();
    const char* argument = text.c_str();
    switch (tessel_command_for(code).code) {
    case EVALUATE_CODE:
        tessel_evaluate(argument, on.browser, *on.reply_file);
        return {};
    case 3:
        return tessel_browser_refresh_workspace(on.browser);
    case 4:
        return tessel_browser_refresh_library(on.browser);
    case 5:
        return tessel_browser_toggle_node(on.browser, argument);
    case 6:
        return tessel_browser_toggle_all(on.browser, on.notifier, argument);
    default:
        // The listener hands over only the commands that need R.
        return {};
    }
}
