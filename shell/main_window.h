// The 800 x 600 main window and its children, built once for the whole run.
#pragma once

#include "shell/main_widgets.h"

// Builds and shows the main window and connects every subsystem's handlers
// to it. Needs initialize_images() first.
void createMainWindow();
