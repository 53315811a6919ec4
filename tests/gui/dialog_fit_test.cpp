// The message dialogs stay on the cabinet's 800 x 600 screen with their
// buttons whatever they say: the red messages and questions in each of their
// button sets, and the printer's error dialog.
#include <gtest/gtest.h>

#include "printing/print.h"
#include "shell/ui.h"
#include "tests/support/gui_util.h"

#include <functional>
#include <string>

namespace {

TEST(DialogFit, LongTextsWrapAndTheButtonsStayOnTheScreen)
{
    const std::string path = "/var/tavo_images/" + std::string(128, 'N') + ".tiff";
    const std::string red = escaped_markup("<span foreground=\"white\">The file %s could not be saved!</span>", path.c_str());
    const std::string step(128, 'S');
    const std::string printer = escaped_markup("<span font_desc=\"Sans 12\">%s : (102) Printer is now printing.\nCannot "
                                               "send image data.</span>",
                                               step.c_str());
    struct Case {
        const char *what;
        std::string markup;
        gint answer;
        std::function<void()> show; // runs the dialog modally
    };
    const Case cases[] = {
        {"red message, OK", red, GTK_RESPONSE_OK, [&] { run_red_message(GTK_BUTTONS_OK, red.c_str()); }},
        {"red message, Close", red, GTK_RESPONSE_CLOSE, [&] { run_red_message(GTK_BUTTONS_CLOSE, red.c_str()); }},
        {"red question", red, GTK_RESPONSE_NO, [&] { run_red_question(red.c_str()); }},
        {"printer error", printer, GTK_RESPONSE_OK, [&] { p95dw_dialog(step.c_str(), 102, GTK_MESSAGE_ERROR); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string off = "never shown";
        DialogAnswerer answer(c.markup, c.answer, [&](GtkWidget *dialog) { off = off_screen_parts(dialog); });
        c.show();
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(off, "");
    }
}

} // namespace
