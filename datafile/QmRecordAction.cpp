#include "datafile/QmRecordAction.h"

#include <map>

#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmRecordAction";

// The readers by code; made at first use, kept to the end of the program.
std::map<char, QmRecordAction::Reader>& ActionReaderRegistry()
{
    static std::map<char, QmRecordAction::Reader> registry;
    return registry;
}

// The code as a character in messages: a control character such as the null action's 0 would
// cut the message short, so it shows as '?' (the number beside it tells the code).
char Shown(char cCode)
{
    return static_cast<unsigned char>(cCode) < 0x20 ? '?' : cCode;
}

}  // namespace

QmRecordAction::~QmRecordAction() = default;

void QmRecordAction::Write(const QmRecordAction& action, QmOutputStreamInterface& out)
{
    QM_TRY
    {
        const char cCode = action.GetActionCode();
        out.Write(&cCode, 1);
        action.WriteData(out);
    }
    QM_CATCH("Write()", kClass)
}

QmRecordAction* QmRecordAction::Read(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        char cCode = 0;
        in.Read(&cCode, 1, true);
        const auto found = ActionReaderRegistry().find(cCode);
        if (found == ActionReaderRegistry().end())
            throw QmRecordActionUnknown(cCode);
        return found->second(file, in);
    }
    QM_CATCH("Read()", kClass)
}

void QmRecordAction::RegisterAction(char cCode, Reader reader)
{
    QM_TRY
    {
        if (!ActionReaderRegistry().emplace(cCode, reader).second)
            throw QmRecordActionAgain(cCode);
    }
    QM_CATCH("RegisterAction()", kClass)
}

QmRecordActionException::~QmRecordActionException() = default;

QmRecordActionUnknown::QmRecordActionUnknown(char cCode)
{
    SetSourceClass(kClass);
    SetErrorMessage("Cannot use file action of type '%c' (%d)", Shown(cCode),
                    static_cast<int>(static_cast<unsigned char>(cCode)));
}

QmRecordActionUnknown::~QmRecordActionUnknown() = default;

QmRecordActionAgain::QmRecordActionAgain(char cCode)
{
    SetSourceClass(kClass);
    SetErrorMessage("File action for type '%c' (%d) already exists", Shown(cCode),
                    static_cast<int>(static_cast<unsigned char>(cCode)));
}

QmRecordActionAgain::~QmRecordActionAgain() = default;
