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
// returns its exit code; the child writes what it saw to the report file. args follow the
// program's name on its command line.
int RunProgramInChild(const std::function<void()>& prepare, std::vector<std::string> args = {})
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        prepare();
        args.insert(args.begin(), "corvane");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        int code = CorvaneMain(argc, argv.data());
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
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

// Without a display the program says so in a line of its own and ends with an error, in place of
// the window system's abort; so it does when the window system or display named cannot be
// reached. A display named on the command line only is used. The child makes the platform's
// application itself, so none may exist here; an alarm ends a child that would wait.
TEST(CorvaneMain, WithoutADisplaySaysSoAndEndsWithAnError)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const std::string line = "Corvane needs a display to show its window, and none could be "
                             "reached: start it where DISPLAY names one.\n";
    struct Case {
        const char* name;
        const char* platform;  // QT_QPA_PLATFORM, or none
        const char* display;   // DISPLAY, or none
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {"nothing named", nullptr, nullptr, {}, 1},
        {"a window system that cannot start", "no-such-window-system", nullptr, {}, 1},
        {"a display that is not there", nullptr, ":4711", {}, 1},
        {"the window system named by an argument", nullptr, nullptr, {"-platform", "offscreen"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const std::string errors = dir.File("stderr");
        int code = RunProgramInChild(
            [&] {
                alarm(60);
                std::filesystem::current_path(dir.Path());
                if (!std::freopen(errors.c_str(), "w", stderr))
                    _exit(90);
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("QT_QPA_PLATFORM");
                if (c.platform)
                    setenv("QT_QPA_PLATFORM", c.platform, 1);
                if (c.display)
                    setenv("DISPLAY", c.display, 1);
                // Once the program's application is made: answer the table failure, and close.
                LibraryStartUpHook = [] {
                    static ModalScript script;
                    UiApplication::Ensure().PostCall([] {
                        if (Form1)
                            Form1->btnClose->Click();
                    });
                };
            },
            c.args);
        EXPECT_EQ(code, c.code);
        if (c.code == 0) {
            EXPECT_TRUE(std::filesystem::exists(dir.File("MasterCorvane.ini")));
            continue;
        }
        // Only the line: what the window system said of itself is held back.
        EXPECT_EQ(TestDir::Read(errors), line);
        // Nothing of the program ran.
        EXPECT_FALSE(std::filesystem::exists(dir.File("MasterCorvane.ini")));
    }
}

}  // namespace
