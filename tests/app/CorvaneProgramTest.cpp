/*
 * Runs the whole program from its entry point to its exit code, once without a table and once with
 * a failing library start. The program takes over process-wide state, so it runs in a forked
 * child, where the scripted dialogs and hooks are set up first. Memory changed in the child is
 * lost to the parent, so the child writes its findings to a file that the parent compares after
 * the wait.
 */
#include "app/CorvaneProgram.h"

#include "AppTestSupport.h"
#include "app/CorvaneForm.h"
#include "foundation/QmException.h"
#include "kinds/QmLibrary.h"
#include "support/TestDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

namespace {

// Runs the whole program in a child process (it owns the process's application and library) and
// returns its exit code; the child writes what it saw to the report file.
int RunProgramInChild(const std::function<void()>& prepare)
{
    // Empties the stdio buffers so that the child does not inherit pending output and print it a
    // second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        prepare();
        char name[] = "corvane";
        char* argv[] = {name, nullptr};
        int code = CorvaneMain(1, argv);
        std::fflush(nullptr);
        // Leaves without static destructors and without returning into the test, whose dir would
        // otherwise be destroyed in the child too.
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string g_report;
void ReportShutDown()
{
    g_report += "library stopped\n";
}
void FailingStartUp()
{
    GenerateException("Could not retrieve OS version -- %s", "QmIOSystem", "no answer");
}

TEST(CorvaneMain, WindowWithoutTableOpensAndClosingEndsTheProgram)
{
    TestDir dir;
    const std::string report = dir.File("report");
    int code = RunProgramInChild([&] {
        std::filesystem::current_path(dir.Path());
        // Static, because CorvaneMain runs after this lambda has returned and still needs the
        // hook.
        static ModalScript script;
        script.onDialog = [&](TBdlgException& dialog) { g_report += dialog.Caption() + "\n"; };
        LibraryShutDownHook = [] {
            ReportShutDown();
            FILE* f = std::fopen("report", "wb");
            std::fputs(g_report.c_str(), f);
            std::fclose(f);
        };
        // Once the loop runs, note whether the window is shown and close it.
        UiApplication::Ensure().PostCall([] {
            g_report += Form1 && Form1->IsShowing() ? "window shown\n" : "no window\n";
            // What titles the boxes without a caption of their own.
            g_report += QCoreApplication::applicationName().toStdString() + "\n";
            // Closing ends the event loop; until the child exits, the parent is blocked in
            // waitpid.
            if (Form1)
                Form1->btnClose->Click();
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TestDir::Read(report), "Exception!!\nwindow shown\nCorvane\nlibrary stopped\n");
    EXPECT_EQ(TestDir::Read(dir.File("MasterCorvane.ini")), "");
}

TEST(CorvaneMain, FailedLibraryStartUpIsShownAndEndsWithAnError)
{
    TestDir dir;
    const std::string report = dir.File("report");
    int code = RunProgramInChild([&] {
        std::filesystem::current_path(dir.Path());
        static ModalScript script;
        script.onDialog = [](TBdlgException& dialog) {
            FILE* f = std::fopen("report", "wb");
            std::fputs((dialog.Caption() + "\n" + dialog.rteUserInfo->Lines().back()).c_str(), f);
            std::fclose(f);
        };
        LibraryStartUpHook = FailingStartUp;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(TestDir::Read(report), "Exception!!\nCould not retrieve OS version -- no answer");
    // The start ended before the window could set up its table.
    EXPECT_FALSE(std::filesystem::exists(dir.File("MasterCorvane.ini")));
}

}  // namespace
