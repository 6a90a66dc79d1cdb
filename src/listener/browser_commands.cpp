#include "listener/browser_commands.h"

#include "listener/commands.h"

void tessel_browser_command(int code, const char*, char* reply) {
    if (code == 5) tessel_reply(reply, "OK");
}
