// Vim's own client-server protocols, where a Vim server is no window: on
// POSIX, X11 properties and Vim's socket server (its JSON protocol and the
// older binary one). Windows reaches Vim through window messages
// (vimremote), and so does POSIX while TESSEL_MSG_DIR names the message
// directory of the window stand-in, a test transport.
#pragma once

// True when notifications go through Vim's own protocols: on POSIX unless
// TESSEL_MSG_DIR is set; never on Windows. Read once at Start.
bool vim_client_in_use();

// Outcomes of vim_client_remoteexpr besides 0 and -1: the server is busy
// and nothing was sent (VIM_CLIENT_BUSY).
constexpr int VIM_CLIENT_BUSY = -3;

// Has the Vim server `server_name` evaluate `expression`. 0 when the request
// was delivered: with the answer in *result when it came within the wait,
// otherwise with *result left untouched (a late answer is dropped when it
// comes). -1 when no server of that name can be reached or it answered with
// an error (the error text in *result). The wait for the answer is the
// protocol's own, at most `limit_ms`. Texts come from the C runtime heap.
int vim_client_remoteexpr(const char* server_name, const char* expression,
                          char** result, int limit_ms);

// Closes the display connection and the client's own socket, and forgets
// what was learnt about servers (at Stop).
void vim_client_close();
