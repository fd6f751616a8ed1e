// Helpers of the application's tests: a small recode table, NAACCR records, a current directory
// for one test, and a script that answers every modal dialog and remembers what was shown.
#pragma once

#include "app/kvDlgException.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiTestLeaks.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

// Two dimensions (alpha site, integer histology), two result components, no default result.
inline const char* kRecodeTable = "[Description=ICCC ICD-O-3 Recode Table]\r\n"
                                  "RangeType1=Alpha\r\n"
                                  "RangeType2=Integer\r\n"
                                  "Result1=Site\r\n"
                                  "Result2=Group\r\n"
                                  "[Format=ICCC ICD-O-3 Recode Table]\r\n"
                                  "C71~9380-9384=7~3\r\n"
                                  "C00-C80~9590-9599=12~5\r\n"
                                  "C50~8500=xyz~4\r\n";

// A record of the given length (blanks) with site at 291, histology at 300 and behavior at 304.
inline std::string Record(const std::string& site, const std::string& histology, char behavior,
                          std::size_t length = 1946, char fill = ' ')
{
    std::string record(length, fill);
    if (length >= 305) {
        record.replace(291, site.size(), site);
        record.replace(300, histology.size(), histology);
        record[304] = behavior;
    }
    return record;
}

// Makes dir the current directory until the scope ends.
struct CurrentDirectory {
    explicit CurrentDirectory(const std::filesystem::path& dir)
        : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirectory() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// What an exception dialog showed when it came up.
struct DialogSeen {
    std::string caption, lead, userInfo, extendedInfo;
    bool emailEnabled = false;
};

// Answers every modal request: file dialogs from a queue of names (an empty name cancels),
// message boxes with OK, exception dialogs by remembering them and pressing OK.
struct ModalScript {
    std::vector<UiModalRequest> requests;
    std::vector<DialogSeen> dialogs;
    std::deque<std::string> fileAnswers;
    std::function<void(TBdlgException&)> onDialog;

    ModalScript()
    {
        UiApplication::Ensure().SetTitle("Corvane");
        UiSetModalHook([this](UiModalRequest& r) { return Answer(r); });
    }
    ~ModalScript() { UiSetModalHook(nullptr); }

    bool Answer(UiModalRequest& r)
    {
        requests.push_back(r);
        switch (r.kind) {
        case UiModalRequest::OPEN_FILE:
        case UiModalRequest::SAVE_FILE:
            if (!fileAnswers.empty()) {
                r.fileName = fileAnswers.front();
                r.accepted = !r.fileName.empty();
                fileAnswers.pop_front();
            }
            break;
        case UiModalRequest::FORM:
            if (auto* dialog = dynamic_cast<TBdlgException*>(r.form)) {
                dialogs.push_back({dialog->Caption(), dialog->rteAlarmLevelInfo->Text(),
                                   dialog->rteUserInfo->Text(), dialog->rteExtendedInfo->Text(),
                                   dialog->btnEmail->IsEnabled()});
                if (onDialog)
                    onDialog(*dialog);
            }
            r.result = UI_ID_OK;
            break;
        case UiModalRequest::MESSAGE_BOX:
            r.result = UI_ID_OK;
            break;
        }
        return true;
    }

    // The texts of the message boxes shown, in order.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& r : requests)
            if (r.kind == UiModalRequest::MESSAGE_BOX)
                texts.push_back(r.text);
        return texts;
    }
};
