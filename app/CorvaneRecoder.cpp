#include "app/CorvaneRecoder.h"

#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIO.h"
#include "platform/PlatformTextStream.h"
#include "tlt/QmTLTIniSectionSpec.h"
#include "tlt/QmTLTLookupKey.h"
#include "tlt/QmTranslationLookupTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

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

namespace {

// "%03d" of value into out without the formatter: at least three characters, zeros after a
// minus. Returns the number of characters, at most 11.
size_t WriteThreeDigits(char* out, int value)
{
    char digits[12];
    size_t count = 0;
    // The magnitude as unsigned, so that the lowest int has one too.
    unsigned int magnitude =
        value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    size_t length = 0;
    if (value < 0)
        out[length++] = '-';
    for (size_t width = value < 0 ? 2 : 3; count < width; --width)
        out[length++] = '0';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

// The characters that RecodeRecord appends to a record: recode value 0, then recode value 1.
struct Recode {
    char text[22];  // two numbers of at most 11 characters
    unsigned char length = 0;
    unsigned char firstLength = 0;  // of recode value 0
};

// The recodes of the latest (site, histology, behavior) fields, keyed by their eight bytes, in a
// table of fixed size where a new entry takes the place of an old one. No record holds a NUL
// byte, so no key is 0, which marks a free entry.
class RecodeCache {
public:
    // The site, histology and behavior bytes, site first, in the low bytes of the key.
    static QmUInt64 KeyOf(const char* record)
    {
        const unsigned char* site = reinterpret_cast<const unsigned char*>(record + kSiteStart);
        const unsigned char* rest =
            reinterpret_cast<const unsigned char*>(record + kHistologyStart);
        return QmUInt64(site[0]) | QmUInt64(site[1]) << 8 | QmUInt64(site[2]) << 16 |
               QmUInt64(rest[0]) << 24 | QmUInt64(rest[1]) << 32 | QmUInt64(rest[2]) << 40 |
               QmUInt64(rest[3]) << 48 | QmUInt64(rest[4]) << 56;
    }
    // The fields of a key: site, histology and behavior, each followed by a NUL.
    static void FieldsOf(QmUInt64 key, char site[], char histology[], char behavior[])
    {
        char bytes[kSiteLength + kHistologyLength + kBehaviorLength];
        for (size_t k = 0; k < sizeof bytes; ++k)
            bytes[k] = static_cast<char>((key >> (8 * k)) & 0xFF);
        std::memcpy(site, bytes, kSiteLength);
        site[kSiteLength] = '\0';
        std::memcpy(histology, bytes + kSiteLength, kHistologyLength);
        histology[kHistologyLength] = '\0';
        behavior[0] = bytes[kSiteLength + kHistologyLength];
        behavior[1] = '\0';
    }
    // Asks the processor to fetch key's entry while other work goes on.
    void Prefetch(QmUInt64 key) const { __builtin_prefetch(&EntryOf(key)); }
    // The entry of key; bHit tells whether it holds key's recode, else it is key's from now on.
    Recode& Slot(QmUInt64 key, bool& bHit)
    {
        Entry& entry = EntryOf(key);
        bHit = entry.key == key;
        entry.key = key;
        return entry.recode;
    }

private:
    // A key and its recode share one line of the processor's cache.
    struct Entry {
        QmUInt64 key = 0;
        Recode recode;
    };
    Entry& EntryOf(QmUInt64 key) const
    {
        return vEntries[static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
    }
    static constexpr int kBits = 15;
    mutable std::vector<Entry> vEntries = std::vector<Entry>(size_t(1) << kBits);
};

// The number that ThreeDigits reads from a result component: atol of its text, as an int. An
// empty holder writes no text, as the null key.
int ComponentNumber(const QmPolymorph<QmTLTLookupKey>& holder, QmString& sText)
{
    QM_TRY
    {
        const QmTLTLookupKey& key =
            holder.Get() ? *holder.Get() : static_cast<const QmTLTLookupKey&>(theNullLookupKey());
        if (typeid(key) == typeid(QmTLTIntegerLookupKey))
            return static_cast<int>(static_cast<const QmTLTIntegerLookupKey&>(key).GetValue());
        sText.Clear();
        key.WriteToString(sText);
        return static_cast<int>(std::atol(sText.GetCString()));
    }
    QM_CATCH("ComponentNumber()", kClass)
}

// The recode of a record of at least 305 characters, as RecodeRecord finds it, without raising
// for the records that the table cannot answer: keys that their kind cannot read, no rule and
// no default, a table of fewer than two dimensions or result components.
void FindRecode(const QmTranslationLookupTable& table, QmTLTLookupKeyVector& vKeys,
                const char* record, QmString& sText, Recode& recode)
{
    QM_TRY
    {
        const char cBehavior = record[kBehaviorStart];
        char site[kSiteLength + 1], histology[kHistologyLength + 1];
        std::memcpy(site, record + kSiteStart, kSiteLength);
        site[kSiteLength] = '\0';
        std::memcpy(histology, record + kHistologyStart, kHistologyLength);
        histology[kHistologyLength] = '\0';
        const QmTLTLookupKeyVector* p = nullptr;
        // A behavior of 2 is the only one-character text that reads as the number 2.
        try {
            if (cBehavior != '2' && vKeys.size() >= 2 &&
                QmTLTTryReadFromString(*vKeys[0].Get(), site) &&
                QmTLTTryReadFromString(*vKeys[1].Get(), histology)) {
                p = table.FindResult(vKeys);
                const QmShort iComponents = table.GetResultKeyCount();
                if (p && iComponents >= 2 && p->size() >= static_cast<size_t>(iComponents)) {
                    const int first = ComponentNumber((*p)[1], sText);
                    const int second = ComponentNumber((*p)[0], sText);
                    // GetResult writes every component; only keys of other kinds can fail there.
                    for (QmShort i = 2; i < iComponents; ++i)
                        ComponentNumber((*p)[i], sText);
                    recode.firstLength =
                        static_cast<unsigned char>(WriteThreeDigits(recode.text, first));
                    recode.length = static_cast<unsigned char>(
                        recode.firstLength +
                        WriteThreeDigits(recode.text + recode.firstLength, second));
                    return;
                }
            }
        } catch (QmException&) {
            // As in RecodeRecord: a record the table cannot answer gets no recode.
        }
        std::memcpy(recode.text, "999999", 6);
        recode.firstLength = 3;
        recode.length = 6;
    }
    QM_CATCH("FindRecode()", kClass)
}

// "Record n of the input file "name"": how a failure names the record it stopped at.
QmString RecordOfInput(long lRecord, const char* inputFile)
{
    QmString text("Record ");
    text << lRecord << " of the input file \"" << inputFile << "\"";
    return text;
}

// After an empty line: whether a line with any character follows, further empty lines skipped.
bool TextFollows(PlatformTextReader& input)
{
    int c;
    while ((c = input.Get()) == '\n') {
    }
    return c >= 0;
}

}  // namespace

long CorvaneRecoder::RecodeFile(const char* inputFile, const char* outputFile,
                                const std::function<void()>& started, RunEnd* end)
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

    // Each record stays in its line buffer, its recode and line feed are put behind it and the
    // whole is written at once. The keys are the table's prototypes, read anew for each record,
    // and the recodes of recent fields are remembered: the table is asked only for new fields.
    // The next record is read before a record is recoded, so that its entry of the remembered
    // recodes is on its way from memory meanwhile; reading a line ahead changes nothing else.
    long written = 0;
    char lines[2][NaaccrRecordLength + sizeof(Recode::text) + 1];
    size_t lengths[2];
    bool longer[2];  // the line went on past a record's length
    QmUInt64 keys[2];
    QmString record;
    QmString sText;
    QmTLTLookupKeyVector vKeys = pLookupTable->GetKeyPrototypes();
    RecodeCache cache;
    auto readLine = [&](int k) {
        lengths[k] = input.GetLine(lines[k], NaaccrRecordLength + 1);
        // Only a full buffer with more behind it fails the reader while storing characters.
        longer[k] = lengths[k] == NaaccrRecordLength && input.Failed();
        keys[k] = 0;
        if (lengths[k] >= kBehaviorStart + kBehaviorLength) {
            keys[k] = RecodeCache::KeyOf(lines[k]);
            cache.Prefetch(keys[k]);
        }
    };
    // The last record recoded here: the value lists end with its values, as RecodeRecord leaves
    // them. Its recode stays in the cache until a later record takes the entry.
    QmUInt64 lastKey = 0;
    const Recode* pLastRecode = nullptr;
    auto keepLastValues = [&] {
        if (!pLastRecode)
            return;
        char site[kSiteLength + 1], histology[kHistologyLength + 1], behavior[2];
        RecodeCache::FieldsOf(lastKey, site, histology, behavior);
        vFieldValues[0] = site;
        vFieldValues[1] = histology;
        vFieldValues[2] = behavior;
        vRecodeValues[0] = std::string(pLastRecode->text, pLastRecode->firstLength).c_str();
        vRecodeValues[1] = std::string(pLastRecode->text + pLastRecode->firstLength,
                                       pLastRecode->length - pLastRecode->firstLength)
                               .c_str();
        pLastRecode = nullptr;
    };
    RunEnd runEnd;
    try {
        int k = 0;
        readLine(k);
        for (;; k ^= 1) {
            char* line = lines[k];
            const size_t length = lengths[k];
            // The record's text ends at a NUL byte: the rest would be lost, or the whole record
            // read as the empty line that ends the input.
            if (std::memchr(line, '\0', length))
                GenerateException("%s holds a NUL byte", kClass,
                                  RecordOfInput(written + 1, inputFile).GetCString());
            if (length == 0) {
                // An empty line, not the end: reading stops here, early unless only empty lines
                // are left. Looking on reads characters one by one, never a whole line.
                if (!input.Failed() && TextFollows(input)) {
                    runEnd.reason = RunEnd::EMPTY_LINE;
                    runEnd.stopRecord = written + 1;
                }
                break;
            }
            readLine(k ^ 1);
            if (length < kBehaviorStart + kBehaviorLength) {
                // Too short for its fields: the window's own road raises the substring error.
                keepLastValues();
                record = line;
                try {
                    RecodeRecord(record);
                } catch (QmException& e) {
                    QmString first = RecordOfInput(written + 1, inputFile);
                    first << " is too short for its fields\r\n";
                    e.AddTextToMessage(first.GetCString(), true);
                    throw;
                }
                if (!output.Write(record.GetCString(), record.GetLength()) ||
                    !output.Write("\n", 1))
                    break;
                ++written;
                continue;
            }
            bool bHit = false;
            Recode& recode = cache.Slot(keys[k], bHit);
            if (!bHit)
                FindRecode(*pLookupTable, vKeys, line, sText, recode);
            std::memcpy(line + length, recode.text, recode.length);
            line[length + recode.length] = '\n';
            lastKey = keys[k];
            pLastRecode = &recode;
            if (!output.Write(line, length + recode.length + 1))
                break;
            ++written;
            if (longer[k]) {
                // The rest of the line and all after it are left unread.
                runEnd.reason = RunEnd::LONG_LINE;
                runEnd.stopRecord = written;
                break;
            }
        }
        keepLastValues();
    } catch (QmException&) {
        keepLastValues();
        throw;
    }
    if (!output.Close())
        GenerateException("Could not write the output file \"%s\" -- %s", kClass, outputFile,
                          output.ErrorText().c_str());
    if (input.Error())
        GenerateException("Could not read the input file \"%s\" -- %s", kClass, inputFile,
                          input.ErrorText().c_str());
    runEnd.written = written;
    if (end)
        *end = runEnd;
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
