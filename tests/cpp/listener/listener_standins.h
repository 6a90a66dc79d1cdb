// What the listener's tests put in place of the console and the command
// dispatch (linked instead of core/console.cpp and listener/commands.cpp).
#pragma once

#include <string>
#include <vector>

// Every console message so far, from any thread, in order; and clearing it.
std::vector<std::string> printed_messages();
void forget_printed_messages();

// The stand-in dispatch answers each datagram with "<length>:<text>", the
// length and first 16 characters of the text it was handed.
std::string dispatch_reply_for(const std::string& text);
