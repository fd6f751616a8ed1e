/*
 * Prints a rich edit of 200 lines to a PDF file through the shared default printer, then checks
 * the job name, the file's signature and the refusal of an unusable page rectangle.
 */
#include "platform/qt/UiPrinter.h"
#include "platform/qt/UiForm.h"
#include "platform/qt/UiTestLeaks.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

namespace {

TEST(UiPrinter, RichEditPrintsItsLinesAsOneNamedJob)
{
    TestDir dir;
    UiPrinter& printer = UiPrinter::Default();
    printer.SetOutputFile(dir.File("job.pdf"));
    ASSERT_GT(printer.PixelsPerInchX(), 0);
    ASSERT_GT(printer.PixelsPerInchY(), 0);
    // Half an inch in device pixels, used as the margin on all four sides.
    const int left = printer.PixelsPerInchX() / 2, top = printer.PixelsPerInchY() / 2;

    UiForm form;
    UiRichEdit* edit = form.AddRichEdit("r", 0, 0, 10, 10);
    for (int i = 0; i < 200; ++i)  // more than one page
        edit->AddLine("--User Info-- line " + std::to_string(i));
    edit->SetPageRect(left, top, printer.PageWidth() - left, printer.PageHeight() - top);
    EXPECT_EQ(edit->Print("Corvane -- Automated Error Message"), "");
    EXPECT_EQ(printer.LastJobName(), "Corvane -- Automated Error Message");
    EXPECT_EQ(TestDir::Read(dir.File("job.pdf")).substr(0, 4), "%PDF");

    // A rectangle with no room is refused, not printed as an empty job.
    edit->SetPageRect(100, 100, 100, 50);
    // The width is 100 - 100 = 0 and the height 50 - 100 = -50.
    EXPECT_NE(edit->Print("empty"), "");
    printer.SetOutputFile("");
}

}  // namespace
