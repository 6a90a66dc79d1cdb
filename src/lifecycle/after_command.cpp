#include "lifecycle/after_command.h"

#include "lifecycle/console.h"
#include "lifecycle/link_state.h"
#include "listener/main_thread_jobs.h"

extern "C" int tessel_task(void) {
    LibraryWork work;
    if (link_state.verbosity > 2)
        tessel_print_output("tessel_task() :: %d\n",
                            link_state.browser_open.load());
    link_state.busy = 0;
    return 1;
}
