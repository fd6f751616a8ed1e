// A data-file kind of the tests: its records live in memory (a vector of rows of text cells),
// its data file "name.mem" only has to exist (the rows are not stored in it); it follows the frame of every kind's Open and
// calls EndLife in its destructor. Its record class stores every value as text; only the types
// the tests use (A, I, L, N) are served. Also the library set-up that fields need (flag-type
// registry, filter registry, default format library, locking capability).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datafile/QmFile.h"
#include "datafile/QmFileType.h"
#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOSystem.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"
#include "records/QmFormatLib.h"

namespace memkind {

// The parts of the library start-up that fields and files need.
class LibrarySetUp : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The registry object must exist before the loop, which inserts into it through the same
        // accessor.
        FlagTypeRegistry() = std::make_unique<QmFlagTypeRegistry>();
        for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i)
            FlagTypeRegistry()->InsertElement(&theBuiltInFlagType(static_cast<QmBuiltInFlag>(i)));
        QmIOSystem::SetOSCapabilities();
        QmFilter::InitializeRegistry();
        // The owner keeps the library alive and DefaultFormatLibrary() holds only a raw pointer to
        // it, so the owner is filled first.
        DefaultFormatLibraryOwner() = std::make_unique<QmFormatLib>();
        DefaultFormatLibrary() = DefaultFormatLibraryOwner().get();
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp. The raw pointer is cleared before its owner destroys
        // the library, so it never points to a dead object.
        DefaultFormatLibrary() = nullptr;
        DefaultFormatLibraryOwner().reset();
        QmFilter::FinalizeRegistry();
        FlagTypeRegistry().reset();
    }
};

using Row = std::vector<std::string>;  // empty text = blank

// One record held as a row of text cells. Numeric getters parse the cell on each call and the Put
// methods format the value back into text, so a copy of the row is a copy of the whole record.
class MemoryRecord : public QmFileRecord {
public:
    MemoryRecord(QmFieldList* pFields, QmBlobFile* pBlobFile) : QmFileRecord(pFields, pBlobFile)
    {
        // Gives the row one blank cell per field. In a constructor the virtual call reaches this
        // class's own Clear.
        Clear();
    }
    // A test may make the n-th next clone fail (clonesBeforeFailure = n - 1; -1 never).
    static inline int clonesBeforeFailure = -1;
    MemoryRecord* Clone() const override
    {
        // With clonesBeforeFailure = 1 the first clone passes and leaves 0; the second throws and
        // leaves -1, so later clones work again. Testing for >= 0 first keeps -1 from counting
        // down further. The counter is static, hence shared by all records.
        if (clonesBeforeFailure >= 0 && clonesBeforeFailure-- == 0)
            GenerateException("clone failed", "MemoryRecord");
        return new MemoryRecord(*this);
    }
    void Clear() override { m_row.assign(GetNumberOfFields(), std::string()); }

    const Row& GetRow() const { return m_row; }
    void SetRow(const Row& row)
    {
        m_row = row;
        // Brings the row to the field count: a short row gets blank cells at its end, and surplus
        // cells are dropped.
        m_row.resize(GetNumberOfFields());
    }

    void GetAlpha(QmUShort f, char* buffer, QmULong ulSize, bool) const override
    {
        // Cuts the text to ulSize - 1 characters and ends it with a null. The last parameter has
        // no effect here.
        std::snprintf(buffer, ulSize, "%s", Cell(f).c_str());
    }
    void GetBinary(QmUShort, void*) const override { Unserved(); }
    bool GetBoolean(QmUShort f) const override { return Cell(f) == "1"; }
    void GetDate(QmUShort, QmDate&) const override { Unserved(); }
    // Blank means empty text, so a stored 0 ("0") is not blank, while an empty or null text put by
    // PutAlpha is.
    bool GetIsBlank(QmUShort f) const override { return Cell(f).empty(); }
    QmLong GetLong(QmUShort f) const override
    {
        // Text that doesn't start with a number gives 0, and so does a blank cell; callers that
        // must tell blank from 0 ask GetIsBlank.
        return static_cast<QmLong>(std::strtol(Cell(f).c_str(), nullptr, 10));
    }
    double GetNumber(QmUShort f) const override { return std::strtod(Cell(f).c_str(), nullptr); }
    QmShort GetShort(QmUShort f) const override { return static_cast<QmShort>(GetLong(f)); }
    void GetTime(QmUShort, QmTime&) const override { Unserved(); }
    void GetTimestamp(QmUShort, QmTimestamp&) const override { Unserved(); }
    QmULong GetUnsignedLong(QmUShort f) const override { return static_cast<QmULong>(GetLong(f)); }
    QmUShort GetUnsignedShort(QmUShort f) const override
    {
        return static_cast<QmUShort>(GetLong(f));
    }
    void PutAlpha(QmUShort f, const char* sText) override { Cell(f) = sText ? sText : ""; }
    void PutBinary(QmUShort, const void*) override { Unserved(); }
    void PutBlank(QmUShort f) override { Cell(f).clear(); }
    void PutBoolean(QmUShort f, bool b) override { Cell(f) = b ? "1" : "0"; }
    void PutDate(QmUShort, const QmDate&) override { Unserved(); }
    void PutLong(QmUShort f, QmLong l) override { Cell(f) = std::to_string(l); }
    // std::to_string writes six decimals: 1.5 is stored as "1.500000", and digits beyond the sixth
    // decimal are lost.
    void PutNumber(QmUShort f, double d) override { Cell(f) = std::to_string(d); }
    void PutShort(QmUShort f, QmShort w) override { PutLong(f, w); }
    void PutTime(QmUShort, const QmTime&) override { Unserved(); }
    void PutTimestamp(QmUShort, const QmTimestamp&) override { Unserved(); }
    void PutUnsignedLong(QmUShort f, QmULong ul) override { Cell(f) = std::to_string(ul); }
    void PutUnsignedShort(QmUShort f, QmUShort uw) override { PutLong(f, uw); }
    void GetBLOB(QmUShort, QmBlob&) const override { Unserved(); }
    void PutBLOB(QmUShort, const QmBlob*) override { Unserved(); }
    QmLong GetBLOBIndex(QmUShort) const override { return 0; }
    QmULong GetRecordLength() const override { return 0; }
    void SetRawRecord(const void*) override { Unserved(); }
    void GetRawRecord(void*) const override { Unserved(); }

private:
    // Throws for the operations this kind does not serve, so that a test which strays into one
    // stops there and doesn't go on with an unset value.
    [[noreturn]] static void Unserved()
    {
        GenerateException("not served by the test kind", "MemoryRecord");
    }
    std::string& Cell(QmUShort f)
    {
        CheckFieldIndexRange(f);
        // A reference to the cell is handed out for writing, so the cell has to exist: a row
        // shorter than the field list is grown first. The next Clear or SetRow may invalidate that
        // reference.
        if (m_row.size() < GetNumberOfFields())
            m_row.resize(GetNumberOfFields());
        return m_row[f];
    }
    const std::string& Cell(QmUShort f) const
    {
        CheckFieldIndexRange(f);
        // A const record can't grow its row, so a cell beyond its end reads as this shared blank.
        // It is static because the method returns a reference.
        static const std::string blank;
        return f < m_row.size() ? m_row[f] : blank;
    }

    Row m_row;
};

class MemoryFile;

// Describes the kind to the library: its extension, its field types and how to make a file object
// of it.
class MemoryFileType : public QmFileType {
public:
    QmFileType* Clone() const override { return new MemoryFileType(*this); }
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override
    {
        const QmFieldType* pTable = theFieldTypeTable();
        // The numbers are positions in theFieldTypeTable(), so this list depends on the order of
        // that table.
        for (int i : {0, 2, 10, 6})  // A I L N
            types.push_back(pTable + i);
    }
    const char* GetDescription() const override { return "Memory test file"; }
    const char* GetExtension() const override { return ".mem"; }
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return false; }
    // Defined after MemoryFile, because creating one needs the complete class.
    QmFile* CreateFileObject() const override;
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override
    {
        return CreateFromStream(stream);
    }
};

inline const MemoryFileType& theMemoryFileType()
{
    // One instance for the whole program, built on the first call; GetFileKind of every MemoryFile
    // returns a reference to it.
    static MemoryFileType type;
    return type;
}

// Record numbers start at 1 and are positions in rows: record n is rows[n - 1]. A delete or insert
// therefore renumbers every record behind it, and index upkeep has to follow that.
class MemoryFile : public QmFile {
public:
    MemoryFile() = default;
    // Has to run here, while the MemoryFile part still exists: from the base destructor, virtual
    // calls such as Close and Flush would no longer reach this class.
    ~MemoryFile() override { EndLife(); }

    // Test access to the frame and to the stored rows.
    using QmFile::EndLife;
    using QmFile::GetPassword;
    // Close leaves the rows alone, so the same object has its records again after reopening. A
    // truncating Open and Create empty them.
    std::vector<Row> rows;
    bool dataOpen = false;
    int closes = 0;

    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override
    {
        // OpenSetup comes before the data file is looked for, because the path is taken from
        // GetFileName() with the extension changed to ".mem". OpenFinish comes last, when the data
        // file exists and a truncating open has emptied the rows.
        QM_TRY
        {
            InstallPassword(sPassword);
            OpenSetup(sName, iOpenFlags, sAlternateStructure, pIniFile);
            QmFileName data(GetFileName());
            data.SetExtension(GetTypeExtension());
            if (!QmIOInterface::Exists(data.GetFullPath())) {
                // Only an open with QM_IO_CREATE may make the data file; without that flag an
                // absent file is an error.
                if (!(iOpenFlags & QM_IO_CREATE))
                    GenerateFileException("No data file", "MemoryFile", data.GetFullPath());
                QmIOInterface::Create(data.GetFullPath());
            }
            if (iOpenFlags & QM_IO_TRUNCATE)
                rows.clear();
            dataOpen = true;
            OpenFinish();
        }
        QM_CATCH("Open()", "MemoryFile")
    }
    void Close() override
    {
        // The counter, the open flag and the position are set before the base class closes, so
        // they hold even if QmFile::Close throws.
        QM_TRY
        {
            ++closes;
            dataOpen = false;
            m_current = 0;
            QmFile::Close();
        }
        QM_CATCH("Close()", "MemoryFile")
    }
    // The structure file for the fields, their empty index files when asked, an empty data file.
    void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                bool bBuildEmptyIndexes) override
    {
        // The key count is set before the structure is written. The index files are built while
        // name still has the extension the caller gave; only then is it changed to that of the
        // data file.
        QM_TRY
        {
            SetPrimaryKeyFieldCount(uwPrimaryKeyFields);
            ReplaceStructureFile(
                sName, [&](QmIniFile& iniFile) { QmFile::WriteStructure(&iniFile, pFields); });
            QmFileName name(sName);
            if (bBuildEmptyIndexes)
                BuildEmptyIndexes(&name, pFields);
            name.SetExtension(GetTypeExtension());
            QmIO data(name.GetFullPath(), QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            rows.clear();
        }
        QM_CATCH("Create()", "MemoryFile")
    }
    void Read(QmInputStreamInterface&) override
    {
        GenerateNotImplementedError("MemoryFile is not streamable", "MemoryFile");
    }
    void Write(QmOutputStreamInterface&) const override
    {
        GenerateNotImplementedError("MemoryFile is not streamable", "MemoryFile");
    }
    // A test may make the flush of the data fail.
    std::function<void()> flushHook;
    void Flush() override
    {
        // There is nothing to write, so a flush does something only when a test has set the hook,
        // usually to throw.
        if (flushHook)
            flushHook();
    }
    QmLong GetCurrentRecordNumber() const override { return m_current; }
    // The record is tied to this file's field list and has no BLOB file. The caller takes
    // ownership.
    QmFileRecord* GetNewRecord() override { return new MemoryRecord(&GetFields(), nullptr); }
    QmLong GetNumRecords() override { return static_cast<QmLong>(rows.size()); }
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override
    {
        // Fills pRecord, or the file's current record when it is null. The position is set last,
        // so a refused number leaves it as it was. The cast requires a record of this kind.
        QM_TRY
        {
            if (lRecord < 1 || lRecord > GetNumRecords())
                GenerateException("No record %ld", "MemoryFile", static_cast<long>(lRecord));
            auto* pTarget = static_cast<MemoryRecord*>(pRecord ? pRecord : GetCurrentRecord());
            pTarget->SetRow(rows[static_cast<size_t>(lRecord - 1)]);
            m_current = lRecord;
        }
        QM_CATCH("GotoRecord()", "MemoryFile")
    }
    void PackFields(QmFieldList& fields) override
    {
        // Lays the fields end to end without padding: lengths 4 and 8 give offsets 0 and 4.
        QmUShort offset = 0;
        for (QmField* pField : fields) {
            pField->SetByteOffset(offset);
            offset = static_cast<QmUShort>(offset + pField->GetLength());
        }
    }
    bool TryLock(int iLockFlags) override
    {
        // The base class does the locking. This kind adds no refusal of its own, so the result is
        // true unless Lock throws.
        QmFile::Lock(iLockFlags);
        return true;
    }
    const QmFileType& GetFileKind() const override { return theMemoryFileType(); }

    // The data operations. A test may make each fail (dataHook runs first with the operation's
    // name) or let a modify move its record to the end, as a kind that keeps records in order.
    std::function<void(const std::string&)> dataHook;
    bool moveOnModify = false;

    QmLong DataAppend(const QmFileRecord& record) override
    {
        // The hook runs before anything changes, here and in the other data operations, so one
        // that throws leaves the rows untouched.
        Hook("DataAppend");
        rows.push_back(RowOf(record));
        // The new record is the last one, so its number is the new count: an append to 3 rows
        // returns 4.
        return GetNumRecords();
    }
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override
    {
        Hook("DataDelete");
        CheckRecord(lRecord);
        // The old row is copied out before it is erased, because the caller needs it for the
        // upkeep or an undo.
        if (pRecord)
            static_cast<MemoryRecord*>(pRecord)->SetRow(rows[static_cast<size_t>(lRecord - 1)]);
        rows.erase(rows.begin() + (lRecord - 1));
    }
    QmLong DataInsert(QmLong lPosition, const QmFileRecord& record) override
    {
        Hook("DataInsert");
        // One past the end is allowed and appends: with 3 rows, positions 1 to 4 are valid.
        if (lPosition < 1 || lPosition > GetNumRecords() + 1)
            GenerateException("No position %ld", "MemoryFile", static_cast<long>(lPosition));
        rows.insert(rows.begin() + (lPosition - 1), RowOf(record));
        return lPosition;
    }
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override
    {
        Hook("DataModify");
        CheckRecord(lRecord);
        // pOld is filled before the row is overwritten, so record and pOld must be different
        // objects.
        if (pOld)
            static_cast<MemoryRecord*>(pOld)->SetRow(rows[static_cast<size_t>(lRecord - 1)]);
        // Callers must use the returned number. With moveOnModify, modifying record 1 of 3 returns
        // 3, and the former records 2 and 3 become 1 and 2.
        if (!moveOnModify) {
            rows[static_cast<size_t>(lRecord - 1)] = RowOf(record);
            return lRecord;
        }
        rows.erase(rows.begin() + (lRecord - 1));
        rows.push_back(RowOf(record));
        return GetNumRecords();
    }

    // A new row behind the file's back (no upkeep, no notification).
    void RawAppend(const Row& row) { rows.push_back(row); }

private:
    void Hook(const char* sOperation)
    {
        if (dataHook)
            dataHook(sOperation);
    }
    void CheckRecord(QmLong lRecord)
    {
        // Must run before rows is indexed, since lRecord - 1 would be out of bounds for 0 or for a
        // number past the end.
        if (lRecord < 1 || lRecord > GetNumRecords())
            GenerateException("No record %ld", "MemoryFile", static_cast<long>(lRecord));
    }
    static Row RowOf(const QmFileRecord& record)
    {
        // Returns a copy of the row. The record must be a MemoryRecord, as the cast is not
        // checked.
        return static_cast<const MemoryRecord&>(record).GetRow();
    }

    QmLong m_current = 0;
};

inline QmFile* MemoryFileType::CreateFileObject() const
{
    return new MemoryFile();
}

}  // namespace memkind
