// The recode road of the main window, kept apart from its controls so that it also runs without a
// window: the recode table built from the configuration file, the value lists of the current
// record, and the copy of an input file of NAACCR Version 11 records to an output file with each
// record's six-character ICCC site recode appended. Its call-path entries are the main window's
// (class "TForm1"). It owns the table.
//
// Output: each record as read (at most 1946 characters), then result component 1 and then
// component 0 of the lookup, each "%03d" (or "999" twice), then "\r\n".
// RecodeFile gives what RecodeRecord gives record by record, but asks the table only for fields
// it has not recoded lately, with keys kept from record to record, and raises nothing for a
// record that the table cannot answer.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmVector.h"

#include <functional>

class QmIniFile;
class QmTranslationLookupTable;

class CorvaneRecoder {
public:
    static constexpr int NaaccrRecordLength = 1946;
    static constexpr const char* ConfigurationFileName = "MasterCorvane.ini";
    static constexpr const char* RecodeTableName = "ICCC ICD-O-3 Recode Table";

    CorvaneRecoder();
    ~CorvaneRecoder();
    CorvaneRecoder(const CorvaneRecoder&) = delete;
    CorvaneRecoder& operator=(const CorvaneRecoder&) = delete;

    // Opens the configuration file (created empty when missing, never written), builds the
    // recode table and sizes the value lists.
    void Setup(const char* configurationFile = ConfigurationFileName);
    static QmTranslationLookupTable* CreateTable(const char* sTableName, QmIniFile& config);
    bool HasTable() const { return pLookupTable != nullptr; }

    void FillFieldValues(const QmString& record);
    void RecodeRecord(QmString& record);
    void ClearRecodeValues();

    // How the reading of a Run ended. It stops early at an empty line that a non-empty line
    // follows, and after a line longer than a record, whose characters past the 1946th are not
    // read, nor anything after it. Empty lines at the end of the input end it as its end does.
    struct RunEnd {
        enum Reason {
            END_OF_INPUT,
            EMPTY_LINE,
            LONG_LINE
        };
        Reason reason = END_OF_INPUT;
        long stopRecord = 0;  // the empty line's or the long line's number; 0 at the end
        long written = 0;
        bool IsComplete() const { return reason == END_OF_INPUT; }
    };

    // Copies the input to the output with every record recoded, until the end of the input, its
    // first empty line, or a line longer than a record, whose first 1946 characters are the last
    // record; end (when given) tells which. The input is opened before the output is created or
    // emptied; an input or output that cannot be opened, read or written raises, as does a line
    // holding a NUL byte or one too short for its fields (the message's first line names the
    // record and the input), and the output is closed, with every record written before, in any
    // case. started runs once both files are open. No call-path entry of its own: it is the body
    // of the window's Run. Returns the number of records written.
    long RecodeFile(const char* inputFile, const char* outputFile,
                    const std::function<void()>& started, RunEnd* end = nullptr);

    // Whether the Browse check accepts the file: its first line has exactly 1946 characters.
    static bool HasNaaccrRecordLength(const char* fileName);

    const QmVector<QmString>& FieldValues() const { return vFieldValues; }
    const QmVector<QmString>& RecodeValues() const { return vRecodeValues; }

private:
    QmTranslationLookupTable* pLookupTable = nullptr;
    QmVector<QmString> vFieldValues;
    QmVector<QmString> vRecodeValues;
};
