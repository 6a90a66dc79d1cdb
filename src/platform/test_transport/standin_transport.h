// The test builds' choice of the window stand-in as the library's transport
// (built into the test builds only, DEVELOPERS.md: Tests).
#pragma once

// True while TESSEL_MSG_DIR names the stand-in's message directory: then
// notifications travel as window messages through it. Read at Start.
bool window_standin_selected();
