#include "settings/factory_accounts.h"

#include "platform/system_commands.h"
#include "settings/factory_passwords.h"
#include "shell/ui.h"

std::string restore_factory_accounts()
{
    std::string said;
    const int status = run_root_helper(kRestorePasswordsHelperPath, TAVO_BUILD_RESTORE_PASSWORDS_HELPER, &said);
    if (status == 0)
        return "";
    const std::string reason = helper_reason(said);
    return reason.empty() ? "the helper could not be run" : reason;
}

void ask_and_restore_factory_accounts()
{
    if (run_red_question("<span foreground=\"white\">Restore the factory login passwords?</span>") != GTK_RESPONSE_YES)
        return;
    set_root_cursor(GDK_WATCH);
    const std::string reason = restore_factory_accounts();
    set_root_cursor(GDK_LEFT_PTR);
    if (reason.empty())
        run_red_message(GTK_BUTTONS_OK,
                        "<span foreground=\"white\">The factory login passwords were restored.</span>");
    else
        run_red_message(GTK_BUTTONS_OK,
                        escaped_markup("<span foreground=\"white\">The factory login passwords were not restored.\n"
                                       "%s</span>",
                                       reason.c_str())
                            .c_str());
}
