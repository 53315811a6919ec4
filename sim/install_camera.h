// Which camera the engine talks to: the simulated one when TAVO_CAMERA=sim,
// else the real device through the plain system calls.
#pragma once

// Returns TRUE when the simulated camera was installed.
bool install_camera_from_environment();
