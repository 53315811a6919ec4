// The administration windows of the System window's first row, connected
// at start-up.
#pragma once

// Hands the System window its Touch Screen Calibration, Network Settings,
// System Time, System Upgrade and About handlers, and the text entry window
// the upgrade's access-code entry.
void install_sysadmin_handlers();
