#include "sysadmin/touch_calibration.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/osk.h"
#include "shell/ui.h"
#include "sysadmin/access_code.h"
#include "sysadmin/build_info.h"

const char *const kCalibrationQuestionMarkup =
    "<span foreground=\"white\">Do you want to calibrate touch screen ?</span>";
const char *const kCalibrationScriptPath = "/opt/tavo/TSCali.sh";

GtkWidget *en_cali_passwd = nullptr;

std::string calibration_failed_markup(const std::string &said)
{
    // The script's last line says why.
    std::string reason = helper_reason(said, 200);
    if (reason.empty())
        reason = "the calibration tool failed";
    return escaped_markup("<span foreground=\"white\">Touch screen is not calibrated:\n%s</span>", reason.c_str());
}

void touch_cali_clicked()
{
    if (run_red_question(kCalibrationQuestionMarkup) != GTK_RESPONSE_YES)
        return;
    clai_password_clicked();
}

gboolean clai_password_clicked()
{
    const AccessVerdict verdict = run_access_code_dialog(&en_cali_passwd, TAVO_CALIBRATION_CODE,
                                                         G_CALLBACK(osk_handler), GINT_TO_POINTER(OSK_FREE_MODE));
    if (verdict != AccessVerdict::right)
        return TRUE;
    // The script takes over the screen until the operator has touched its
    // targets. It lies under /opt/tavo, so under TAVO_ROOT the root's own
    // copy runs.
    // Waited for off the GUI thread: the operator takes as long as they
    // like, and meanwhile the screen beneath redraws and the close still
    // ends the program (the tool, in the program's process group, ends with
    // the session; a calibration is stored whole or not at all).
    std::string said;
    int status = -1;
    run_long_work(
        [&] { status = run_program_output({sys_path(kCalibrationScriptPath)}, &said, ProgramErrors::captured); });
    // A calibration that did not happen (no touch screen, no tool) must
    // not look like one that did.
    if (status != 0)
        run_red_message(GTK_BUTTONS_OK, calibration_failed_markup(said).c_str());
    return TRUE;
}
