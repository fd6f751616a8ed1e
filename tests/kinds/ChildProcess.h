// Runs a piece of a test in a forked child process, for tests that start the library: its
// record-action readers stay registered until the process ends, so every start-up after the
// first in one process fails. The child's expectations report as usual; the child ends with 0
// when the test has no failure, 1 when it has, 2 when the body let an exception out.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include <gtest/gtest.h>

#include "foundation/QmException.h"

template <class Body>
void RunInChild(Body&& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        int code = 0;
        try {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (QmException& e) {
            std::fprintf(stderr, "child: %s\n", e.GetMessageText());
            code = 2;
        } catch (std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 2;
        }
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported failures";
}
