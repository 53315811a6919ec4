// How a test program tells the suite that some of its cases were skipped.
//
// A skipped case passes as far as GoogleTest's exit status goes, so a run
// that skipped half its checks would read as a clean pass. Each skip is
// written, with its reason, to the file TAVO_TEST_SKIP_LOG names (when set:
// scripts/test collects them there), and a program whose cases all passed
// or skipped, at least one skipped, ends with kSkippedExitCode, which CTest
// counts as skipped (SKIP_RETURN_CODE) rather than passed.
#pragma once

constexpr int kSkippedExitCode = 77;

// Registers the listener; call after InitGoogleTest, before RUN_ALL_TESTS.
void install_skip_report();

// RUN_ALL_TESTS's result as the program's exit status: a failure stays a
// failure, a clean run with skips becomes kSkippedExitCode.
int exit_status_with_skips(int run_all_tests_result);
