#include "sysadmin/upgrade_dialogs.h"

#include "files/full_osk.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"
#include "sysadmin/access_code.h"
#include "sysadmin/build_info.h"

#include <sys/stat.h>
#include <unistd.h>

const char *const kUpgradeQuestionMarkup = "<span foreground=\"white\">Do you want to upgrade this software ?</span>";
const char *const kInsertUsbDiskMarkup =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Please insert USB storage disk !</span>";
const char *const kNoUpgradeArchiveMarkup =
    "<span foreground=\"white\">Does not conatin upgrading program in USB disk !</span>";
const char *const kRestoreQuestionMarkup =
    "<span foreground=\"white\">Do you want to upgrade from USB disk?\nThis action may be crash the whole system. "
    "Please pay attention to it!\nAfter restoring, system will reboot automatically.</span>";

// Shared by the access-code dialog and the on-screen keyboard, which both get its address, so it
// must stay one global variable.
GtkWidget *sysgrade_passwd = nullptr;

namespace {

// Follows symbolic links, so a link to a regular file passes; a missing file or a folder gives
// false.
bool is_regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The last question: No is the default, so Enter keeps the software.
gint run_restore_question()
{
    GtkWidget *question = new_red_message(GTK_BUTTONS_YES_NO, kRestoreQuestionMarkup);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_NO);
    if (GtkWidget *no = gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_NO))
        gtk_widget_grab_focus(no);
    // Closing the window returns a response that is neither Yes nor No, so the caller goes on only
    // on an explicit Yes.
    const gint response = gtk_dialog_run(GTK_DIALOG(question));
    gtk_widget_destroy(question);
    return response;
}

// A member's name as the message can show it: valid text, and a long one
// shortened in the middle.
std::string shown_member(const std::string &name)
{
    // Names in an archive are raw bytes, and the character counting below is only defined for
    // valid UTF-8.
    gchar *valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
    std::string text = valid;
    g_free(valid);
    const glong length = g_utf8_strlen(text.c_str(), -1);
    constexpr glong kLongest = 100;
    if (length <= kLongest)
        return text;
    // Offsets count characters, not bytes, so no character is cut in half. A name of 150 keeps its
    // first 50 and, from offset 101, its last 49; with the ellipsis that makes exactly 100.
    const gchar *head_end = g_utf8_offset_to_pointer(text.c_str(), kLongest / 2);
    const gchar *tail = g_utf8_offset_to_pointer(text.c_str(), length - kLongest / 2 + 1);
    return std::string(text.c_str(), head_end) + "\u2026" + tail;
}

} // namespace

std::string upgrade_failed_markup(const UpgradeOutcome &outcome)
{
    const char *why = nullptr;
    switch (outcome.step) {
    case UpgradeStep::done:
        return "";
    case UpgradeStep::unreadable:
        why = "The upgrading program in USB disk is damaged !";
        break;
    case UpgradeStep::too_large:
        why = "The upgrading program in USB disk is too large !";
        break;
    case UpgradeStep::no_room:
        why = "There is not enough room to unpack the upgrading program !";
        break;
    case UpgradeStep::rollback_failed:
        // The old tree is kept where the helper's reason says: the
        // software was changed, and the operator must not be told otherwise.
        return escaped_markup("<span foreground=\"white\">The new program could not be put in place !\n%s\n"
                              "Call the service before the next start.</span>",
                              shown_member(outcome.reason).c_str());
    case UpgradeStep::escaping:
        return escaped_markup("<span foreground=\"white\">The upgrading program in USB disk is refused !\n"
                              "%s would be written outside /opt/tavo.\n"
                              "The software was not changed.</span>",
                              shown_member(outcome.member).c_str());
    case UpgradeStep::no_tree:
        why = "The upgrading program in USB disk holds no opt/tavo !";
        break;
    case UpgradeStep::extract_failed:
        why = "The upgrading program could not be unpacked !";
        break;
    case UpgradeStep::swap_failed:
        why = "The new program could not be put in place !";
        // The root helper's reason, between the message and its end.
        if (!outcome.reason.empty())
            return escaped_markup("<span foreground=\"white\">%s\n%s\nThe software was not changed.</span>", why,
                                  shown_member(outcome.reason).c_str());
        break;
    }
    return escaped_markup("<span foreground=\"white\">%s\nThe software was not changed.</span>", why);
}

void system_upgrade_clicked()
{
    if (run_red_question(kUpgradeQuestionMarkup) != GTK_RESPONSE_YES)
        return;
    system_upgrade_password_clicked();
}

gboolean system_upgrade_password_clicked()
{
    const AccessVerdict verdict =
        run_access_code_dialog(&sysgrade_passwd, TAVO_UPGRADE_CODE, G_CALLBACK(create_folder_function),
                               GINT_TO_POINTER(TEXT_MODE_SYSUPGRADE_PASSWORD));
    if (verdict == AccessVerdict::right)
        restore_from_usb();
    // TRUE whatever the verdict, so the result does not tell a caller whether an upgrade ran.
    return TRUE;
}

void restore_from_usb(GtkWidget *, gpointer)
{
    if (!hasUSBdisk()) {
        run_red_message(GTK_BUTTONS_CLOSE, kInsertUsbDiskMarkup);
        return;
    }
    const std::string archive = sys_path(kUpgradeArchivePath);
    if (!is_regular_file(archive)) {
        run_red_message(GTK_BUTTONS_CLOSE, kNoUpgradeArchiveMarkup);
        return;
    }
    if (run_restore_question() != GTK_RESPONSE_YES)
        return;

    // Unpacking an archive near its size limit and the root helper's own
    // copy, check and unpack take many seconds: off the GUI thread, so the
    // screen redraws and the close still ends the program. A close before
    // the helper starts leaves the installed tree as it is; one during the
    // helper's run leaves the helper to finish by itself, and its swap puts
    // the new tree in place whole or not at all.
    UpgradeOutcome outcome;
    run_long_work([&] {
        outcome = install_upgrade_archive(archive);
        if (outcome.step == UpgradeStep::done)
            sync();
    });
    if (outcome.step != UpgradeStep::done) {
        // A tree that is not whole must not be booted into: the old one
        // stays, and the operator is told.
        run_red_message(GTK_BUTTONS_OK, upgrade_failed_markup(outcome).c_str());
        return;
    }
    run_host_program({"reboot"});
}
