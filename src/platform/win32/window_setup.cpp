// Windows needs nothing set up before a window can be made.
#include "platform/window_api.h"

const char* window_setup_problem() { return nullptr; }
