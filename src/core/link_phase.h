// Where the link is in its life. Start, Stop and unloading (which stops)
// are the only steps that move it; everything else asks the phase what
// exists.
//
//   not_started --Start--> starting --> without_exchange  no exchange directory
//                                   \-> exchange_refused  one that others could move
//                                   \-> listener_failed   no hand-off or thread
//                                   \-> bind_failed       the port search gave up
//                                   \-> marker_failed     marker file unwritable
//                                   \-> running
//   any phase but not_started --Stop--> stopped
//
// Start from any phase begins again (it stops first when something is set
// up). Stop before any Start changes nothing.
#pragma once

enum class LinkPhase : int {
    not_started,
    starting,
    without_exchange,
    exchange_refused,
    listener_failed,
    bind_failed,
    marker_failed,
    running,
    stopped,
};

// The phase's name as tessel_state() shows it.
const char* tessel_phase_name(LinkPhase phase);

// Notifications may be sent once any Start has begun, for the rest of the
// process.
inline bool phase_allows_notifications(LinkPhase phase) {
    return phase != LinkPhase::not_started;
}

// Start ended after the notification transport was set up: Stop has the
// transport, the hand-off and the listener to release.
inline bool phase_holds_transport(LinkPhase phase) {
    return phase == LinkPhase::listener_failed ||
           phase == LinkPhase::bind_failed ||
           phase == LinkPhase::marker_failed || phase == LinkPhase::running;
}
