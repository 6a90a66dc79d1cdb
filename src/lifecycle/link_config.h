// The link's configuration, read once when Start begins.
#pragma once

#include "core/link_settings.h"

// Start's five arguments, the other options as R/attach.R's
// tessel_link_options() gives them (it checks them, and warns of a value it
// replaces with the default) and the environment. Main thread, inside the
// boundary.
LinkConfig tessel_read_link_config(int verbosity, int open_data_frames, int open_lists,
                                   int list_hidden, int always_rewrite);
