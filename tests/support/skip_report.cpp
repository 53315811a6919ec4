/*
 * Turns GoogleTest's skips into log lines and an exit status. The listener clears its reason as a
 * test starts, keeps the first skip message, and at the test's end counts the skip and appends its
 * line. exit_status_with_skips reads that count, so it must run after RUN_ALL_TESTS.
 */
#include "tests/support/skip_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int skipped_cases = 0;

// The skip message on one line: the collected log has one line per skip.
std::string one_line(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text.empty() ? "no reason given" : text;
}

class SkipReport : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { reason_.clear(); }

    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        // one_line never returns an empty text, so even a skip without a message keeps later ones
        // out.
        if (result.skipped() && reason_.empty())
            reason_ = one_line(result.message());
    }

    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        if (!info.result()->Skipped())
            return;
        // Counted before the log is looked up, so the exit status shows skips with no log set.
        ++skipped_cases;
        const std::string line = std::string(program_invocation_short_name) + ": " + info.test_suite_name() + "." + info.name() + ": " +
                                 (reason_.empty() ? "no reason given" : reason_) + "\n";
        const char *log = std::getenv("TAVO_TEST_SKIP_LOG");
        if (log == nullptr || *log == '\0')
            return;
        // Appends of a line this short are whole even when programs run side by side.
        if (FILE *f = std::fopen(log, "a")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    }

    std::string reason_;
};

} // namespace

// The listener list takes ownership and deletes the object.
void install_skip_report()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
}

int exit_status_with_skips(int run_all_tests_result)
{
    if (run_all_tests_result != 0)
        return run_all_tests_result;
    return skipped_cases > 0 ? kSkippedExitCode : 0;
}
