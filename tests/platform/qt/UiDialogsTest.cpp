#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiForm.h"
#include "platform/qt/UiTestLeaks.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(UiDialogs, HookAnswersFileDialogsAndMessageBoxes)
{
    std::vector<UiModalRequest> seen;
    UiSetModalHook([&](UiModalRequest& r) {
        seen.push_back(r);
        if (r.kind == UiModalRequest::OPEN_FILE) {
            r.fileName = "/data/chosen.txt";
            r.accepted = true;
        } else if (r.kind == UiModalRequest::MESSAGE_BOX) {
            r.result = UI_ID_CANCEL;
        }
        return true;
    });

    UiFileDialog open(nullptr, UiFileDialog::OPEN);
    open.AddOptions(UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);
    open.SetFileName("/data/old.txt");
    open.SetInitialDir("/data/");
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/data/chosen.txt");

    UiFileDialog save(nullptr, UiFileDialog::SAVE);
    save.AddOptions(UI_OF_OVERWRITE_PROMPT);
    save.SetFileName("keep.txt");
    EXPECT_FALSE(save.Execute());  // cancelled: the name stays
    EXPECT_EQ(save.FileName(), "keep.txt");

    UiApplication::Ensure().SetTitle("Corvane");
    UiShowMessage("plain");
    EXPECT_EQ(UiMessageBox("asked", "Error", UI_MB_OKCANCEL), UI_ID_CANCEL);
    UiSetModalHook(nullptr);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, UiModalRequest::OPEN_FILE);
    EXPECT_EQ(seen[0].flags, UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);
    EXPECT_EQ(seen[0].fileName, "/data/old.txt");
    EXPECT_EQ(seen[0].initialDir, "/data/");
    EXPECT_EQ(seen[1].kind, UiModalRequest::SAVE_FILE);
    EXPECT_EQ(seen[1].flags, UI_OF_OVERWRITE_PROMPT);
    EXPECT_EQ(seen[2].text, "plain");
    EXPECT_EQ(seen[2].caption, "Corvane");
    EXPECT_EQ(seen[2].flags, UI_MB_OK);
    EXPECT_EQ(seen[3].caption, "Error");
}

TEST(UiDialogs, HookThatDeclinesPassesTheRequestOn)
{
    int asked = 0;
    UiModalHook previous = UiSetModalHook([&](UiModalRequest&) {
        ++asked;
        return false;
    });
    EXPECT_FALSE(previous);
    UiModalRequest request;
    EXPECT_FALSE(UiAskModalHook(request));
    EXPECT_EQ(asked, 1);
    UiSetModalHook(nullptr);
    EXPECT_FALSE(UiAskModalHook(request));
}

}  // namespace
