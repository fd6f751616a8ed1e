// The exception of the library and its kinds, the raise routines, and the handler macros with which
// every library function adds its call-path entry.
//
// An exception owns three texts (message, source class, call path; never missing, empty when not
// given) and an alarm level: 0 error, 1 warning, 2 (a transaction failure, shown like an error),
// 3 notification. The call path lists "Method() of Class" entries, innermost first, joined by "\r\n".
//
// Every library function wraps its body as
//     QM_TRY {
//         ...
//     } QM_CATCH("Method()", "ClassName")
// A passing QmException gets the entry and is rethrown as the same object; a standard exception is
// replaced by a QmException carrying its text and the entry.
#pragma once

#include <cstdarg>
#include <exception>
#include <new>
#include <string>

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"

class QmException {
public:
    // An empty exception: three empty texts, level 0.
    QmException() = default;
    // Turns a standard exception into a library one; adds the call-path entry when method is given.
    QmException(const std::exception& source, const char* method, const char* className);
    QmException(const char* format, const char* className, int alarmLevel, ...)
        __attribute__((format(printf, 2, 5)));
    // The form the raise routines use.
    QmException(va_list args, const char* format, const char* className, int alarmLevel)
        __attribute__((format(printf, 3, 0)));
    QmException(const QmException& other) = default;
    QmException& operator=(const QmException& other) = default;
    virtual ~QmException();

    virtual const char* GetErrorMessage() const { return m_message.c_str(); }

    // Appends "\r\n" (unless the path is empty), method, " of " className, " (" extra ")", each part
    // only when given. Never throws: without memory the old call path stays.
    void AddCallpath(const char* method, const char* className,
                     const char* extra = nullptr) noexcept;
    // message := text + message (before) or message + text. Never throws.
    void AddTextToMessage(const char* text, bool before) noexcept;
    // Adds the system's text for the last platform error, in front or behind. Never throws.
    void AddSystemErrorText(bool before) noexcept;
    void Copy(const QmException& other);
    // message := text, verbatim (never a format).
    void CopyErrorMessage(const char* text);
    char GetAlarmLevel() const { return static_cast<char>(m_alarmLevel); }
    const char* GetCallpath() const { return m_callpath.c_str(); }
    const char* GetMessageText() const { return m_message.c_str(); }
    const char* GetSourceClass() const { return m_sourceClass.c_str(); }
    void Init();
    void SetAlarmLevel(char level) { m_alarmLevel = level; }
    // Null, or the exception's own call-path text, empties it.
    void SetCallpath(const char* text);
    void SetContents(va_list args, const char* format, const char* className, char level)
        __attribute__((format(printf, 3, 0)));
    void SetErrorMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A null format, or the exception's own message as format, empties the message.
    // Never throws: without memory the old message stays.
    void SetErrorMessageV(va_list args, const char* format) noexcept
        __attribute__((format(printf, 3, 0)));
    // Null, or the exception's own text, empties it.
    void SetSourceClass(const char* text);

private:
    std::string m_message;
    std::string m_sourceClass;
    std::string m_callpath;
    QmInt m_alarmLevel = 0;
};

// ---- Kinds. All but QmIOStreamingException derive virtually from QmException. ----

class QmFileException : public virtual QmException {
public:
    QmFileException() = default;
    // The message is used verbatim.
    QmFileException(const char* message, const char* className, const char* fileName);
    QmFileException(const QmFileException& other) = default;
    ~QmFileException() override;

    void Copy(const QmFileException& other);
    const char* GetFileName() const { return m_fileName.c_str(); }
    // Null, or the exception's own text, empties it.
    void SetFileName(const char* text);

private:
    std::string m_fileName;
};

class QmLRECLException : public virtual QmFileException {
public:
    // The message is used verbatim.
    QmLRECLException(const char* message, const char* className, const char* fileName,
                     QmLong recordLength);
    QmLRECLException(const QmLRECLException& other) = default;
    ~QmLRECLException() override;

    QmLong GetRecordLength() const { return m_recordLength; }

private:
    QmLong m_recordLength = 0;
};

class QmNotImplementedError : public virtual QmException {
public:
    QmNotImplementedError(va_list args, const char* format, const char* className);
    QmNotImplementedError(const QmNotImplementedError& other) = default;
    ~QmNotImplementedError() override;
};

// Base of every cancellation kind; alarm level 3.
class QmCanceledException : public virtual QmException {
public:
    QmCanceledException();
    QmCanceledException(va_list args, const char* format, const char* className);
    QmCanceledException(const QmCanceledException& other) = default;
    ~QmCanceledException() override;
};

class QmFileCanceledException : public QmCanceledException {
public:
    QmFileCanceledException(va_list args, const char* format, const char* className);
    QmFileCanceledException(const QmFileCanceledException& other) = default;
    ~QmFileCanceledException() override;
};

class QmIOCanceledException : public QmCanceledException {
public:
    QmIOCanceledException(va_list args, const char* format, const char* className);
    QmIOCanceledException(const QmIOCanceledException& other) = default;
    ~QmIOCanceledException() override;
};

// The message is the field name that was not found; class "QmFileRecord".
class QmFieldNotFoundException : public virtual QmException {
public:
    explicit QmFieldNotFoundException(const char* message);
    QmFieldNotFoundException(const QmFieldNotFoundException& other) = default;
    ~QmFieldNotFoundException() override;
};

// A failed open or delete of a file; the message is used verbatim; class "QmIO".
class QmFileOpenFailedException : public virtual QmException {
public:
    explicit QmFileOpenFailedException(const char* message);
    QmFileOpenFailedException(const QmFileOpenFailedException& other) = default;
    ~QmFileOpenFailedException() override;
};

// The picture-string filters' exception: a verbatim message and the raiser's error code.
class QmStringException : public virtual QmException {
public:
    QmStringException(const char* message, const char* className, char code);
    QmStringException(const QmStringException& other) = default;
    ~QmStringException() override;

    char GetCode() const { return m_code; }

private:
    char m_code = 0;
};

// The string tokenizer's exception; the message is used verbatim.
class QmStringTokenizerException : public virtual QmException {
public:
    QmStringTokenizerException(const char* message, const char* className);
    QmStringTokenizerException(const QmStringTokenizerException& other) = default;
    ~QmStringTokenizerException() override;
};

// Out of memory: a verbatim message, no source class, level 0. Catchable as std::bad_alloc too,
// whose what() gives the run time's own text.
class QmMemoryException : public std::bad_alloc, public virtual QmException {
public:
    explicit QmMemoryException(const char* message);
    QmMemoryException(const QmMemoryException& other) = default;
    ~QmMemoryException() override;
};

// A text that could not be converted to the value type named by typeLetter ('N', 'W', 'I', 'U',
// 'S', 'L'); carries a copy of the text.
class QmMalformedDataException : public virtual QmException {
public:
    // The message is formatted from format and args.
    QmMalformedDataException(va_list args, const char* format, char typeLetter, const char* text,
                             const char* className);
    QmMalformedDataException(const QmMalformedDataException& other) = default;
    ~QmMalformedDataException() override;

    char GetTypeLetter() const { return m_typeLetter; }
    const QmString& GetText() const { return m_text; }

private:
    char m_typeLetter = 0;
    QmString m_text;
};

// A malformed stream header; level 3. Derives from QmException plainly.
class QmIOStreamingException : public QmException {
public:
    QmIOStreamingException(va_list args, const char* format, const char* className, int code)
        __attribute__((format(printf, 3, 0)));
    QmIOStreamingException(const QmIOStreamingException& other) = default;
    ~QmIOStreamingException() override;

    char GetCode() const { return m_code; }

private:
    char m_code = 0;
};

// ---- Raise routines: each builds its exception, throws it by value and never returns. ----

[[noreturn]] void GenerateException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
// Adds the system's text for the last platform error in front of the message (systemTextFirst)
// or behind it.
[[noreturn]] void GenerateExceptionWithSystemError(const char* format, bool systemTextFirst,
                                                   const char* className, ...)
    __attribute__((format(printf, 1, 4)));
[[noreturn]] void GenerateFileException(const char* format, const char* className,
                                        const char* fileName, ...)
    __attribute__((format(printf, 1, 4)));
// The message is used verbatim.
[[noreturn]] void GenerateLRECLException(const char* message, const char* className,
                                         const char* fileName, QmLong recordLength);
[[noreturn]] void GenerateNotImplementedError(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void GenerateFileCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void GenerateIOCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void GenerateIOStreamingException(const char* format, const char* className, int code,
                                               ...) __attribute__((format(printf, 1, 4)));
// The message is used verbatim.
[[noreturn]] void GenerateStringException(const char* message, const char* className, char code);

// ---- Handler macros ----

#define QM_TRY try

#define QM_CATCH(method, className)                                                                \
    catch (QmException & qmCaught_)                                                                \
    {                                                                                              \
        qmCaught_.AddCallpath((method), (className));                                              \
        throw;                                                                                     \
    }                                                                                              \
    catch (std::exception & stdCaught_)                                                            \
    {                                                                                              \
        throw QmException(stdCaught_, (method), (className));                                      \
    }

#define QM_CATCH_EX(method, className, extraText)                                                  \
    catch (QmException & qmCaught_)                                                                \
    {                                                                                              \
        qmCaught_.AddCallpath((method), (className), (extraText));                                 \
        throw;                                                                                     \
    }                                                                                              \
    catch (std::exception & stdCaught_)                                                            \
    {                                                                                              \
        QmException qmMade_(stdCaught_, nullptr, (className));                                     \
        qmMade_.AddCallpath((method), (className), (extraText));                                   \
        throw qmMade_;                                                                             \
    }
