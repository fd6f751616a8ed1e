/*
 * Builds the library's exceptions, extends their reports on the way up the call stack, and throws
 * them. A message comes in either as a printf format with arguments, which runs through
 * SetErrorMessageV into FormatText, or as finished text that CopyErrorMessage stores as it stands.
 * The virtually derived kinds fill the shared QmException part from their constructor bodies and
 * hold only their own extras, such as a file name or a code. The Add methods are noexcept: they
 * build the longer text aside, swap it in, and keep the old text if that fails.
 */
#include "foundation/QmException.h"

#include <cstdio>
#include <string>

#include "platform/PlatformSystem.h"

namespace {

// Formats into a new string; false (out untouched) when the format is bad.
bool FormatText(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// Works in two passes, one to measure and one to write, so a message has no fixed length limit.
// With "%d-%s", 7 and "ab", the first pass returns 4 and the second writes "7-ab" plus its
// terminator.
bool FormatText(std::string& out, const char* format, va_list args)
{
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return false;
    std::string text(static_cast<std::size_t>(n), '\0');
    // The size passed is n + 1 because vsnprintf counts the terminator, which lands on the
    // string's own closing NUL.
    std::vsnprintf(text.data(), static_cast<std::size_t>(n) + 1, format, args);
    // Until this swap out still holds its old text, so an argument may point into the very message
    // being replaced.
    out.swap(text);
    return true;
}

}  // namespace

// ---- QmException ----

QmException::QmException(const std::exception& source, const char* method, const char* className)
{
    const char* what = source.what();
    // The text is copied because the source exception may be gone by the time this one is read.
    if (what)
        m_message = what;
    if (className)
        m_sourceClass = className;
    if (method)
        AddCallpath(method, className);
}

// alarmLevel is an int, not a char, because va_start needs a last named parameter whose type the
// default argument promotions leave unchanged; the level is narrowed when stored.
QmException::QmException(const char* format, const char* className, int alarmLevel, ...)
{
    va_list args;
    va_start(args, alarmLevel);
    SetContents(args, format, className, static_cast<char>(alarmLevel));
    va_end(args);
}

QmException::QmException(va_list args, const char* format, const char* className, int alarmLevel)
{
    SetContents(args, format, className, static_cast<char>(alarmLevel));
}

QmException::~QmException() = default;

// Runs inside the QM_CATCH handlers while an exception is in flight, where a second exception
// leaving here would end the program. Two calls give for example "Set() of
// QmFileName\r\nConstructor of QmFileName", the inner method first.
void QmException::AddCallpath(const char* method, const char* className, const char* extra) noexcept
{
    try {
        std::string path;
        path.reserve(m_callpath.size() + 32);
        path = m_callpath;
        if (!path.empty())
            path += "\r\n";
        if (method)
            path += method;
        if (className) {
            path += " of ";
            path += className;
        }
        if (extra) {
            path += " (";
            path += extra;
            path += ")";
        }
        // The member changes only here, by a swap that cannot throw, so a failed allocation above
        // leaves the old path whole.
        m_callpath.swap(path);
    } catch (...) {
        // Adding to the report of a failure must not fail in turn.
    }
}

void QmException::AddTextToMessage(const char* text, bool before) noexcept
{
    if (!text)
        return;
    try {
        // Both orders build a separate string first, so text may even be a piece of the current
        // message.
        std::string message = before ? std::string(text) + m_message : m_message + text;
        m_message.swap(message);
    } catch (...) {
    }
}

void QmException::AddSystemErrorText(bool before) noexcept
{
    // The error number is fetched before any string work here, since later calls could change it.
    // Zero means no error is recorded, and the message stays as it is.
    const int err = PlatformLastError();
    if (err == 0)
        return;
    try {
        std::string text = PlatformErrorText(err);
        // Caps the system's part at 4095 characters; the message it joins is not cut.
        if (text.size() > 4095)
            text.resize(4095);
        AddTextToMessage(text.c_str(), before);
    } catch (...) {
    }
}

void QmException::Copy(const QmException& other)
{
    if (this == &other)
        return;
    m_message = other.m_message;
    m_sourceClass = other.m_sourceClass;
    m_callpath = other.m_callpath;
    m_alarmLevel = other.m_alarmLevel;
}

// For texts that may contain percent signs, such as a field name: nothing is interpreted. Null
// gives an empty message.
void QmException::CopyErrorMessage(const char* text)
{
    m_message = text ? text : "";
}

void QmException::Init()
{
    m_message.clear();
    m_sourceClass.clear();
    m_callpath.clear();
}

void QmException::SetCallpath(const char* text)
{
    if (!text || text == m_callpath.c_str())
        m_callpath.clear();
    else
        m_callpath = text;
}

// A null format or className leaves the present text in place, unlike the setters, which empty it
// on null; the level is set in either case. The list is used up here, so the caller may only end
// it afterwards.
void QmException::SetContents(va_list args, const char* format, const char* className, char level)
{
    if (format)
        SetErrorMessageV(args, format);
    if (className)
        SetSourceClass(className);
    SetAlarmLevel(level);
}

void QmException::SetErrorMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SetErrorMessageV(args, format);
    va_end(args);
}

void QmException::SetErrorMessageV(va_list args, const char* format) noexcept
{
    // The comparison is by address: it catches the exception's own buffer passed as format, not
    // another string with equal text.
    if (!format || format == m_message.c_str()) {
        m_message.clear();
        return;
    }
    try {
        // The result is not needed: on a bad format FormatText leaves the old message standing.
        FormatText(m_message, format, args);
    } catch (...) {
    }
}

void QmException::SetSourceClass(const char* text)
{
    if (!text || text == m_sourceClass.c_str())
        m_sourceClass.clear();
    else
        m_sourceClass = text;
}

// ---- Kinds ----
// The QmException part is set in the bodies: a virtual base is built by the most derived class.

QmFileException::QmFileException(const char* message, const char* className, const char* fileName)
{
    CopyErrorMessage(message);
    SetSourceClass(className);
    SetAlarmLevel(0);
    SetFileName(fileName);
}

QmFileException::~QmFileException() = default;

void QmFileException::Copy(const QmFileException& other)
{
    // The base part has its own check for self-copying, so only the file name needs one here.
    QmException::Copy(other);
    if (this != &other)
        m_fileName = other.m_fileName;
}

void QmFileException::SetFileName(const char* text)
{
    if (!text || text == m_fileName.c_str())
        m_fileName.clear();
    else
        m_fileName = text;
}

// QmFileException is a virtual base, so it is named here directly, and any class derived from this
// one would have to name it again or get its default constructor.
QmLRECLException::QmLRECLException(const char* message, const char* className, const char* fileName,
                                   QmLong recordLength)
    : QmFileException(message, className, fileName), m_recordLength(recordLength)
{
    // QmFileException's body ran against the shared QmException part, so nothing more to do.
}

QmLRECLException::~QmLRECLException() = default;

QmNotImplementedError::QmNotImplementedError(va_list args, const char* format,
                                             const char* className)
{
    SetContents(args, format, className, 3);
}

QmNotImplementedError::~QmNotImplementedError() = default;

// Also runs as the base constructor of the file and IO cancellation kinds, whose bodies then fill
// in texts and set level 3 again.
QmCanceledException::QmCanceledException()
{
    SetAlarmLevel(3);
}

QmCanceledException::QmCanceledException(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, 3);
}

QmCanceledException::~QmCanceledException() = default;

QmFileCanceledException::QmFileCanceledException(va_list args, const char* format,
                                                 const char* className)
{
    SetContents(args, format, className, 3);
}

QmFileCanceledException::~QmFileCanceledException() = default;

QmIOCanceledException::QmIOCanceledException(va_list args, const char* format,
                                             const char* className)
{
    SetContents(args, format, className, 3);
}

QmIOCanceledException::~QmIOCanceledException() = default;

QmFieldNotFoundException::QmFieldNotFoundException(const char* message)
{
    CopyErrorMessage(message);
    SetSourceClass("QmFileRecord");
    SetAlarmLevel(0);
}

QmFieldNotFoundException::~QmFieldNotFoundException() = default;

QmFileOpenFailedException::QmFileOpenFailedException(const char* message)
{
    CopyErrorMessage(message);
    SetSourceClass("QmIO");
    SetAlarmLevel(0);
}

QmFileOpenFailedException::~QmFileOpenFailedException() = default;

QmStringException::QmStringException(const char* message, const char* className, char code)
    : m_code(code)
{
    CopyErrorMessage(message);
    SetSourceClass(className);
    SetAlarmLevel(0);
}

QmStringException::~QmStringException() = default;

QmStringTokenizerException::QmStringTokenizerException(const char* message, const char* className)
{
    CopyErrorMessage(message);
    SetSourceClass(className);
    SetAlarmLevel(0);
}

QmStringTokenizerException::~QmStringTokenizerException() = default;

// No source class is set, so GetSourceClass gives an empty text.
QmMemoryException::QmMemoryException(const char* message)
{
    CopyErrorMessage(message);
    SetAlarmLevel(0);
}

QmMemoryException::~QmMemoryException() = default;

// The letter and the text are kept apart from the message, so a handler can read them without
// parsing it.
QmMalformedDataException::QmMalformedDataException(va_list args, const char* format,
                                                   char typeLetter, const char* text,
                                                   const char* className)
    : m_typeLetter(typeLetter), m_text(text)
{
    SetContents(args, format, className, 0);
}

QmMalformedDataException::~QmMalformedDataException() = default;

// With QmException as a plain base, the initializer list can pass the format straight to it; the
// kinds with a virtual base cannot rely on that. The code is narrowed to a char.
QmIOStreamingException::QmIOStreamingException(va_list args, const char* format,
                                               const char* className, int code)
    : QmException(args, format, className, 3), m_code(static_cast<char>(code))
{}

QmIOStreamingException::~QmIOStreamingException() = default;

// ---- Raise routines ----

void GenerateException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmException e(args, format, className, 0);
    // The list is ended before the throw, because nothing after the throw runs.
    va_end(args);
    throw e;
}

void GenerateExceptionWithSystemError(const char* format, bool systemTextFirst,
                                      const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmException e(args, format, className, 0);
    va_end(args);
    // The system text is joined to the formatted message, so percent signs in it are harmless.
    e.AddSystemErrorText(systemTextFirst);
    throw e;
}

void GenerateFileException(const char* format, const char* className, const char* fileName, ...)
{
    // The constructor takes its message verbatim, so it gets none, and the formatted one is set
    // afterwards.
    QmFileException e(nullptr, className, fileName);
    va_list args;
    va_start(args, fileName);
    e.SetErrorMessageV(args, format);
    va_end(args);
    throw e;
}

void GenerateLRECLException(const char* message, const char* className, const char* fileName,
                            QmLong recordLength)
{
    throw QmLRECLException(message, className, fileName, recordLength);
}

void GenerateNotImplementedError(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmNotImplementedError e(args, format, className);
    va_end(args);
    throw e;
}

void GenerateFileCanceledException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmFileCanceledException e(args, format, className);
    va_end(args);
    throw e;
}

void GenerateIOCanceledException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmIOCanceledException e(args, format, className);
    va_end(args);
    throw e;
}

// code is an int for the same va_start reason as alarmLevel in QmException's constructor.
void GenerateIOStreamingException(const char* format, const char* className, int code, ...)
{
    va_list args;
    va_start(args, code);
    QmIOStreamingException e(args, format, className, code);
    va_end(args);
    throw e;
}

void GenerateStringException(const char* message, const char* className, char code)
{
    throw QmStringException(message, className, code);
}
