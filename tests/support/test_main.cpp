// Entry point of the unit and worker tests (the GUI tests have gui_main.cpp):
// GoogleTest's own, with the skips reported to the suite (skip_report.h).
#include "tests/support/skip_report.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    install_skip_report();
    return exit_status_with_skips(RUN_ALL_TESTS());
}
