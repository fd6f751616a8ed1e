#include "app/CorvaneRecoder.h"

#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIO.h"
#include "platform/PlatformTextStream.h"
#include "tlt/QmTLTIniSectionSpec.h"
#include "tlt/QmTranslationLookupTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
const char* const kClass = "TForm1";

// Field columns of a record (0-based start, length).
constexpr QmULong kSiteStart = 291, kSiteLength = 3;
constexpr QmULong kHistologyStart = 300, kHistologyLength = 4;
constexpr QmULong kBehaviorStart = 304, kBehaviorLength = 1;

// field := length characters of the record from start (the record is long enough).
void Cut(QmString& field, const QmString& record, QmULong start, QmULong length)
{
    char text[8];
    std::memcpy(text, record.GetCString() + start, length);
    text[length] = '\0';
    field = text;
}

QmString ThreeDigits(const QmString& component)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(std::atol(component.GetCString())));
    return QmString(text);
}
}  // namespace

CorvaneRecoder::CorvaneRecoder() = default;

CorvaneRecoder::~CorvaneRecoder()
{
    if (pLookupTable) {
        try {
            delete pLookupTable;
        } catch (...) {
        }
        pLookupTable = nullptr;
    }
}

void CorvaneRecoder::Setup(const char* configurationFile)
{
    QM_TRY
    {  // Read-only with both share bits: the configuration is never written back.
        QmIniFile config(configurationFile, true, true,
                         QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE);
        pLookupTable = CreateTable(RecodeTableName, config);
        vFieldValues.resize(3);
        vRecodeValues.resize(2);
    }
    QM_CATCH("Setup()", kClass)
}

QmTranslationLookupTable* CorvaneRecoder::CreateTable(const char* sTableName, QmIniFile& config)
{
    std::unique_ptr<QmTLTIniSectionSpec> spec;
    std::unique_ptr<QmTranslationLookupTable> table;
    try {
        QmString formatName("Format=");
        formatName += sTableName;
        QmString descriptionName("Description=");
        descriptionName += sTableName;
        QmIniSection* format = config.GetSection(formatName.GetCString());
        QmIniSection* description = config.GetSection(descriptionName.GetCString());
        spec = std::make_unique<QmTLTIniSectionSpec>(*description, *format);
        table = std::make_unique<QmTranslationLookupTable>(*spec, theNullProgress());
        if (!table)
            GenerateException("Table Not Found: %s - CreateTable()", kClass, sTableName);
        spec.reset();
        return table.release();
    } catch (QmException& e) {
        QmString entry("CreateTable(");
        entry << sTableName << " of " << (config.GetFileName() ? config.GetFileName() : "") << ")";
        e.AddCallpath(entry.GetCString(), kClass);
        throw;
    } catch (std::exception& e) {
        QmString entry("CreateTable(");
        entry << sTableName << " of " << (config.GetFileName() ? config.GetFileName() : "") << ")";
        throw QmException(e, entry.GetCString(), kClass);
    }
}

void CorvaneRecoder::FillFieldValues(const QmString& record)
{
    QM_TRY
    {
        for (QmString& value : vFieldValues)
            value = "";
        if (record.GetLength() < kBehaviorStart + kBehaviorLength) {
            // Too short for its fields: the substring raises its range error.
            vFieldValues[0] = record.GetSubstring(kSiteStart, kSiteLength);
            vFieldValues[1] = record.GetSubstring(kHistologyStart, kHistologyLength);
            vFieldValues[2] = record.GetSubstring(kBehaviorStart, kBehaviorLength);
        }
        // The same cuts without copying the whole record three times.
        Cut(vFieldValues[0], record, kSiteStart, kSiteLength);
        Cut(vFieldValues[1], record, kHistologyStart, kHistologyLength);
        Cut(vFieldValues[2], record, kBehaviorStart, kBehaviorLength);
    }
    QM_CATCH("FillFieldValues()", kClass)
}

void CorvaneRecoder::ClearRecodeValues()
{
    QM_TRY
    {
        for (QmString& value : vRecodeValues)
            value = "";
    }
    QM_CATCH("ClearRecodeValues()", kClass)
}

void CorvaneRecoder::RecodeRecord(QmString& record)
{
    QM_TRY
    {
        FillFieldValues(record);
        ClearRecodeValues();
        auto keys = pLookupTable->GetKeyPrototypes();
        QmVector<QmString> results;
        const QmString& site = vFieldValues[0];
        const QmString& histology = vFieldValues[1];
        const QmString& behavior = vFieldValues[2];
        bool looked = false;
        if (!site.IsEmpty() && !histology.IsEmpty() && std::atol(behavior.GetCString()) != 2) {
            try {
                keys[0].Get()->SetValue(site.GetCString());
                keys[1].Get()->SetValue(histology.GetCString());
                pLookupTable->GetResult(keys, results);
                vRecodeValues[0] = ThreeDigits(results[1]);
                vRecodeValues[1] = ThreeDigits(results[0]);
                looked = true;
            } catch (QmException&) {
                // A record the table cannot answer gets no recode; the run goes on.
            }
        }
        if (!looked) {
            vRecodeValues[0] = "999";
            vRecodeValues[1] = "999";
        }
        record += vRecodeValues[0];
        record += vRecodeValues[1];
    }
    QM_CATCH("RecodeRecord()", kClass)
}

long CorvaneRecoder::RecodeFile(const char* inputFile, const char* outputFile,
                                const std::function<void()>& started)
{
    if (!pLookupTable)
        GenerateException("No recode table has been built", kClass);
    PlatformTextReader input;
    if (!input.Open(inputFile))
        GenerateException("Could not open the input file \"%s\" -- %s", kClass, inputFile,
                          input.ErrorText().c_str());
    PlatformTextWriter output;
    if (!output.Open(outputFile))
        GenerateException("Could not open the output file \"%s\" -- %s", kClass, outputFile,
                          output.ErrorText().c_str());
    if (started)
        started();

    long written = 0;
    char line[NaaccrRecordLength + 1];
    QmString record;
    for (;;) {
        // The record's text ends at a NUL byte: the rest would be lost, or the whole record read
        // as the empty line that ends the input.
        if (input.GetLine(line, sizeof line) != std::strlen(line))
            GenerateException("Record %ld of the input file \"%s\" holds a NUL byte", kClass,
                              written + 1, inputFile);
        record = line;
        if (record.IsEmpty())
            break;
        RecodeRecord(record);  // a failure leaves the records before it in the closed output
        if (!output.Write(record.GetCString(), record.GetLength()) || !output.Write("\n", 1))
            break;
        ++written;
    }
    if (!output.Close())
        GenerateException("Could not write the output file \"%s\" -- %s", kClass, outputFile,
                          output.ErrorText().c_str());
    if (input.Error())
        GenerateException("Could not read the input file \"%s\" -- %s", kClass, inputFile,
                          input.ErrorText().c_str());
    return written;
}

bool CorvaneRecoder::HasNaaccrRecordLength(const char* fileName)
{
    PlatformTextReader input;
    int count = 0;
    if (input.Open(fileName))
        for (int c; count <= NaaccrRecordLength && (c = input.Get()) >= 0 && c != '\n';)
            ++count;
    return count == NaaccrRecordLength;
}
