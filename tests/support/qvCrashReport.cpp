#include "tests/support/qvCrashReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

#if !defined(QUOVANE_SANITIZER)
namespace {

void say(const char* text)
{
    if (text != nullptr && ::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

void onFatalSignal(int number)
{
    say("\n*** fatal signal ");
    say(strsignal(number));
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        say(" in ");
        say(test->test_suite_name());
        say(".");
        say(test->name());
    }
    say(" ***\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::signal(number, SIG_DFL);
    std::raise(number);
}

}  // namespace
#endif

namespace qvtest {

void installCrashReport()
{
#if defined(QUOVANE_SANITIZER)
    // The sanitizer's own handler reports a fatal signal with the stack and the
    // shadow state: this one would hide it.
#else
    // Loads the unwinder now: the first backtrace() would otherwise allocate inside the handler.
    void* frame[1];
    backtrace(frame, 1);
    // Its own stack: a crash from running out of stack still gets its report.
    static char alternate[1 << 16];
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(number, &action, nullptr);
#endif
}

}  // namespace qvtest
