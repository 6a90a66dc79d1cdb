// Windows: Vim servers are windows, reached through vimremote.
#include "platform/vim_client_api.h"

bool vim_client_in_use() { return false; }

int vim_client_remoteexpr(const char*, const char*, char**, int) { return -1; }

void vim_client_close() {}
