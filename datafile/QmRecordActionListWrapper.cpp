/*
 * Keeps one logged action together with its state and text, and moves the three to and from a log
 * stream. Write puts out state, action and text in that order and Read takes them in the same
 * order, so the two must change together. Copying clones the action, so two wrappers never share
 * one.
 */
#include "datafile/QmRecordActionListWrapper.h"

#include <cstring>
#include <string>

#include "datafile/QmLogText.h"
#include "datafile/QmReadAheadStream.h"
#include "datafile/QmRecordActions.h"
#include "foundation/QmException.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmRecordActionListWrapper";

}  // namespace

QmRecordActionListWrapper::QmRecordActionListWrapper(QmFile* pFile)
    : m_pFile(pFile), m_action(new QmNullAction()), m_state('K')
{}

// The clone is made in the body, so that its failure passes through QM_CATCH.
QmRecordActionListWrapper::QmRecordActionListWrapper(QmFile* pFile, const QmRecordAction& action)
    : m_pFile(pFile), m_state('K')
{
    QM_TRY
    {
        m_action.reset(action.Clone());
    }
    QM_CATCH("QmRecordActionListWrapper()", kClass)
}

QmRecordActionListWrapper::QmRecordActionListWrapper(const QmRecordActionListWrapper& other)
    : m_pFile(other.m_pFile), m_state(other.m_state), m_text(other.m_text)
{
    QM_TRY
    {
        m_action.reset(other.m_action ? other.m_action->Clone() : new QmNullAction());
    }
    QM_CATCH("QmRecordActionListWrapper()", kClass)
}

QmRecordActionListWrapper&
QmRecordActionListWrapper::operator=(const QmRecordActionListWrapper& other)
{
    QM_TRY
    {
        if (this != &other) {
            // The clone comes before any member changes, so a failing Clone leaves this wrapper as
            // it was. A source that was moved from holds no action and yields a null action.
            std::unique_ptr<QmRecordAction> action(other.m_action ? other.m_action->Clone()
                                                                  : new QmNullAction());
            QmString sText(other.m_text);
            m_pFile = other.m_pFile;
            m_action = std::move(action);
            m_state = other.m_state;
            m_text = sText;
        }
        return *this;
    }
    QM_CATCH("operator=()", kClass)
}

QmRecordActionListWrapper::~QmRecordActionListWrapper()
{
    try {
        m_action.reset();
    } catch (...) {
    }
}

void QmRecordActionListWrapper::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        if (!m_pFile)
            GenerateException("A logged action can only be read for a data file", kClass);
        char cState = 0;
        std::unique_ptr<QmRecordAction> action;
        QmString sText;
        // A record's fields are read a few bytes at a time; from a file, read ahead.
        QmParseReadingAhead(in, [&](QmInputStreamInterface& source) {
            // Everything is parsed into locals, so a failure halfway leaves the members alone. It
            // also skips the final seek of QmParseReadingAhead, so a file stays at the position it
            // had before the read.
            source.Read(&cState, 1, true);
            action.reset(QmRecordAction::Read(*m_pFile, source));
            ReadLogText(source, sText, kClass);
        });
        m_action = std::move(action);
        m_state = cState;
        m_text = sText;
    }
    QM_CATCH("Read()", kClass)
}

void QmRecordActionListWrapper::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        out.Write(&m_state, 1);
        QmRecordAction::Write(*m_action, out);
        WriteLogText(out, m_text.GetCString(), kClass);
    }
    QM_CATCH("Write()", kClass)
}

// State and text stay as they are. The given pointer must not be the action already held, since
// that one is deleted here.
void QmRecordActionListWrapper::Reset(QmRecordAction* pAction)
{
    QM_TRY
    {
        std::unique_ptr<QmRecordAction> taken(pAction);
        if (!taken)
            taken.reset(new QmNullAction());
        m_action = std::move(taken);
    }
    QM_CATCH("Reset()", kClass)
}

void QmRecordActionListWrapper::SetText(const char* sText)
{
    // A null text counts as empty. A text of exactly QM_LOG_TEXT_LIMIT bytes is kept whole; one
    // that is three bytes longer loses its last three.
    QM_TRY
    {
        const char* sGiven = sText ? sText : "";
        if (std::strlen(sGiven) <= QM_LOG_TEXT_LIMIT) {
            m_text.Copy(sGiven);
            return;
        }
        m_text.Copy(std::string(sGiven, QM_LOG_TEXT_LIMIT).c_str());
    }
    QM_CATCH("SetText()", kClass)
}
