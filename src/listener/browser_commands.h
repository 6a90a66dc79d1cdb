// The Object Browser commands 3 to 6. Run on R's main thread.
#pragma once

void tessel_browser_command(int code, const char* argument, char* reply);
