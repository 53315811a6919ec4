#include "sysadmin/sysadmin.h"

#include "files/full_osk.h"
#include "files/system_window.h"
#include "sysadmin/about_window.h"
#include "sysadmin/clock_window.h"
#include "sysadmin/network_window.h"
#include "sysadmin/touch_calibration.h"
#include "sysadmin/upgrade.h"
#include "sysadmin/upgrade_dialogs.h"

void install_sysadmin_handlers()
{
    set_administration_handler(AdministrationButton::TouchCalibration, touch_cali_clicked);
    set_administration_handler(AdministrationButton::Network, run_tcpip_dlg);
    set_administration_handler(AdministrationButton::SystemTime, run_sys_time_setup);
    set_administration_handler(AdministrationButton::Upgrade, system_upgrade_clicked);
    set_administration_handler(AdministrationButton::About, run_sys_info_dialog);
    full_osk_set_entry_target(TEXT_MODE_SYSUPGRADE_PASSWORD, &sysgrade_passwd);
    // What an upgrade's check cut short left behind, before the operator
    // can start another.
    clear_upgrade_staging();
}
