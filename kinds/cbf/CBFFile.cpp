#include "kinds/cbf/CBFFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <typeinfo>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmWholeFileLock.h"
#include "kinds/cbf/CBFField.h"
#include "kinds/cbf/CBFFileType.h"
#include "kinds/cbf/CBFRec.h"
#include "records/QmFieldType.h"
#include "records/QmFilter.h"

namespace {

const char* const kClass = "CBFFile";
const char* const kFileInfo = "FileInfo";
const int kStructureFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;
const int kWordBits = 16;

// The lock kind of lock flags: the exclusive bit, else shared.
int LockKind(int iLockFlags)
{
    // When both bits are set the exclusive lock wins. Lock, TryLock and Unlock all use this
    // mapping, so a lock is released as the kind it was taken as.
    return (iLockFlags & QM_WRITE_LOCK) ? QM_WRITE_LOCK : QM_READ_LOCK;
}

// The name of user bit field i's section.
QmString UserBitFieldSection(QmLong i)
{
    // Numbering starts at 0, so the first section is "UserBitField0". Reading and writing must use
    // the same names.
    char name[32];
    std::snprintf(name, sizeof name, "UserBitField%ld", static_cast<long>(i));
    return QmString(name);
}

// These types take 4 bytes each, whatever length the field declares.
bool IsWordType(char cType)
{
    return cType == QM_NUMBER_FLD || cType == QM_CURRENCY_FLD || cType == QM_LONG_FLD ||
           cType == QM_ULONG_FLD;
}

bool IsShortType(char cType)
{
    return cType == QM_SHORT_FLD || cType == QM_USHORT_FLD;
}

bool IsTextType(char cType)
{
    return cType == QM_ALPHA_FLD || cType == QM_BINARY_FLD;
}

// The groups of the packing order: Number words, the other words, short fields, text.
int PackingGroup(char cType)
{
    // Pack walks the sorted fields in one pass and relies on this order: both word groups must
    // come before the short fields, and text must come last.
    if (cType == QM_NUMBER_FLD)
        return 0;
    if (IsWordType(cType))
        return 1;
    if (IsShortType(cType))
        return 2;
    return 3;
}

// The bytes a field's value takes at its offset; 0 for a type the record refuses anyway.
QmLong ValueBytes(const QmField& field)
{
    // Word and short fields have a fixed size here, so a wrong declared length cannot hide an
    // overrun from CheckLayout.
    if (IsWordType(field.GetType()))
        return 4;
    if (IsShortType(field.GetType()))
        return 2;
    if (IsTextType(field.GetType()))
        return field.GetLength();
    return 0;
}

}  // namespace

CBFFile::CBFFile(const char* sName, int iOpenFlags, const char* sPassword,
                 const char* sAlternateStructure, QmLong lDataStart)
    : m_dataStart(lDataStart)
{
    // With a null name the object stays closed, and Open can be called later; the data start is
    // kept for that.
    QM_TRY
    {
        if (lDataStart < 0)
            GenerateException("Invalid data start %ld", kClass, static_cast<long>(lDataStart));
        if (sName)
            Open(sName, iOpenFlags, sPassword, sAlternateStructure, nullptr);
    }
    QM_CATCH("Constructor", kClass)
}

CBFFile::~CBFFile()
{
    // Called from this destructor because, once the base destructor runs, virtual calls no longer
    // reach this class and m_data is gone.
    EndLife();
}

// The data file object exists exactly while the file is open.
QmIO& CBFFile::Data()
{
    // RefuseClosed has to leave by an exception, since the next statement dereferences m_data.
    if (!m_data)
        RefuseClosed();
    return *m_data;
}

void CBFFile::RefuseClosed()
{
    QM_TRY
    {
        GenerateException("The file is not open", kClass);
    }
    QM_CATCH("Data()", kClass)
}

QmLong CBFFile::RecordOffset(QmLong lRecord) const
{
    // Record 1 starts at the data start. With a start of 512 and records of 100 bytes, record 3
    // lies at 512 + 2 * 100 = 712. The product is formed in 64 bits and refused when it does not
    // fit a QmLong. Passing the record count plus 1 gives the end of the data, which DataInsert
    // and DataDelete use.
    QM_TRY
    {
        const QmInt64 offset = static_cast<QmInt64>(m_dataStart) +
                               (static_cast<QmInt64>(lRecord) - 1) * m_recordLength;
        if (offset < 0 || offset > std::numeric_limits<QmLong>::max())
            GenerateException("Record %ld lies outside the reach of the data file", kClass,
                              static_cast<long>(lRecord));
        return static_cast<QmLong>(offset);
    }
    QM_CATCH("RecordOffset()", kClass)
}

void CBFFile::CheckRecordNumber(QmLong lRecord, QmLong lLast) const
{
    // The caller chooses the upper limit: the record count for an existing record, one more for an
    // insert. With a limit of 0, as in an empty file, every number is refused.
    QM_TRY
    {
        if (lRecord < 1 || lRecord > lLast)
            GenerateException("Record %ld out of range; records are from 1 to %ld", kClass,
                              static_cast<long>(lRecord), static_cast<long>(lLast));
    }
    QM_CATCH("CheckRecordNumber()", kClass)
}

void CBFFile::PositionDataFile(QmLong lOffset)
{
    // Does not touch m_recordAhead; ReadAt and WriteAt set it around their transfer.
    QM_TRY
    {
        Data().Seek(lOffset, 0);
    }
    QM_CATCH("PositionDataFile()", kClass)
}

// ---- Life of the file ----

void CBFFile::Open(const char* sName, int iOpenFlags, const char* sPassword,
                   const char* sAlternateStructure, QmIniFile* pIniFile)
{
    QM_TRY
    {
        // The records are not scrambled, but a structure file that holds a password opens only
        // with that password (ReadStructure keeps it only for such a file).
        InstallPassword(sPassword);
        OpenSetup(sName, iOpenFlags, sAlternateStructure, pIniFile);
        if (m_recordLength < 1)
            GenerateFileException("Invalid record length %ld in the structure of \"%s\"", kClass,
                                  GetFileName(), static_cast<long>(m_recordLength), GetFileName());
        auto data = std::make_unique<QmIO>();
        data->SetBufferSize(CBF_DATA_BUFFER_SIZE);
        data->Open(GetFileName(), iOpenFlags);
        const QmLong lSize = data->Seek(0, 2);
        m_data = std::move(data);
        m_recordCount = RecordsIn(lSize);
        m_currentRecord = 0;
        m_recordAhead = 0;
        OpenFinish();
    }
    QM_CATCH("Open()", kClass)
}

void CBFFile::Close()
{
    // The base class closes first, while the data file is still there. If it throws, m_data and
    // the counters stay as they were.
    QM_TRY
    {
        QmFile::Close();
        m_data.reset();
        m_currentRecord = 0;
        m_recordCount = 0;
        m_recordAhead = 0;
    }
    QM_CATCH("Close()", kClass)
}

void CBFFile::Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                     bool bBuildEmptyIndexes)
{
    // The fields must already carry their byte offsets and bit positions, as PackFields sets them.
    // The record length is the furthest end of any field: ends at 4, 6 and 26 give 26. The new
    // file is only written, not opened, so this object's own record length and count do not
    // change.
    QM_TRY
    {
        QmFileName name(sName);
        name.SetExtension(QM_STRUCTURE_FILE_EXTENSION);
        const QmString sStructure(name.GetFullPath());
        name.SetExtension(CBF_FILE_EXTENSION);
        const QmString sData(name.GetFullPath());
        if (QmIOInterface::Exists(sStructure))
            GenerateFileException("Header file \"%s\" already exists", kClass, sStructure,
                                  sStructure.GetCString());
        if (!pFields || pFields->empty())
            GenerateException("Files must have at least one field", kClass);
        QmLong lRecordLength = 0;
        for (const QmField* pField : *pFields) {
            // A null entry adds nothing to the length.
            if (pField)
                lRecordLength =
                    std::max<QmLong>(lRecordLength, pField->GetByteOffset() + pField->GetLength());
        }
        // Refused before anything is written: such a file could never be opened.
        CheckLayout(*pFields, QmVector<CBFBits>(), lRecordLength, sData);

        const QmUShort uwOldKeys = GetPrimaryKeyFieldCount();
        SetPrimaryKeyFieldCount(uwPrimaryKeyFields);
        try {
            // The primary key count of the new file is lent to this object while its indexes and
            // structure are written, so the old count has to come back on both the normal and the
            // failing path.
            if (bBuildEmptyIndexes)
                BuildEmptyIndexes(&name, pFields);
            // WriteOwnKeys cannot be used here, because it would store the record length and field
            // count of this object instead of those of the new file.
            ReplaceStructureFile(sData, [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                QmIniSection& info = *iniFile.GetSection(kFileInfo);
                info.SetInt("NumberOfFields", static_cast<QmInt>(pFields->size()));
                info.SetInt("RecordLength", lRecordLength);
            });
        } catch (...) {
            SetPrimaryKeyFieldCount(uwOldKeys);
            throw;
        }
        SetPrimaryKeyFieldCount(uwOldKeys);

        if (QmIOInterface::Exists(sData))
            GenerateFileException("Data file \"%s\" already exists", kClass, sData,
                                  sData.GetCString());
        QmIO data(sData, QM_IO_WRITE | QM_IO_CREATE);
        data.Close();
    }
    QM_CATCH("Create()", kClass)
}

void CBFFile::CreateAndOpenFrom(const char* sName, QmFile& source, QmFieldList* pFields)
{
    // Without a field list, the new file's fields are built from the source's one by one. Short
    // fields get no width here, so packing gives each a full 16-bit word even where the source
    // used fewer bits.
    QM_TRY
    {
        if (pFields) {
            // Fields supplied by the caller are passed on unchanged, without the conversions
            // below.
            QmFile::CreateAndOpenFrom(sName, source, pFields);
            return;
        }
        QmFieldList fields;
        for (QmUShort i = 0; i < source.GetNumFields(); ++i) {
            const QmField* pSource = source.GetField(i);
            auto pField = std::make_unique<CBFField>();
            pField->SetAttributes(pSource->GetFieldNumber(), pSource->GetType(),
                                  static_cast<QmShort>(pSource->GetLength()),
                                  pSource->GetPrecision(), pSource->GetCategory());
            pField->SetFlags(pSource->GetFlags(false), false);
            pField->SetFlags(pSource->GetFlags(true), true);
            pField->SetFileFlags(pSource->GetFileFlags());
            pField->SetIndexCount(pSource->GetIndexCount());
            pField->SetName(pSource->GetName());
            if (pSource->IsMapped()) {
                // A mapped field takes only the name of the field it maps to; the format and
                // filter branches are skipped.
                pField->SetMappedFieldName(pSource->GetMappedFieldName());
            } else if (pSource->GetFormatOption() == QM_FORMAT_VALUE_FORMAT) {
                pField->SetFormat(QM_FORMAT_VALUE_FORMAT, pSource->GetFormatName(), nullptr);
            } else if (pSource->GetFormatOption() == QM_FORMAT_DISPLAY_FILTER) {
                QmFilter* pFilter = pSource->GetFilter();
                // The filter is cloned so that source and copy do not share one object. A
                // display-filter field without a filter is copied as such.
                pField->SetFormat(QM_FORMAT_DISPLAY_FILTER, "",
                                  pFilter ? pFilter->Clone() : nullptr);
            }
            // Without it the packing scales by 1 and the copy loses the fractions.
            if (const CBFField* pCBF = dynamic_cast<const CBFField*>(pSource))
                pField->SetDivisor(pCBF->GetDivisor());
            // Long, Unsigned Long and Currency words keep their type (a field whose bits are set
            // keeps it through the packing): as a Number field they would refuse the source's
            // values, which are copied type by type.
            if (IsWordType(pSource->GetType()) && pSource->GetType() != QM_NUMBER_FLD)
                pField->SetNumberOfBits(32);
            // If push_back throws, the unique_ptr still deletes the field. It lets go only once
            // the list holds the pointer.
            fields.push_back(pField.get());
            pField.release();
        }
        QmFile::CreateAndOpenFrom(sName, source, &fields);
    }
    QM_CATCH("CreateAndOpenFrom()", kClass)
}

void CBFFile::Empty()
{
    // Flushing comes before the size is taken, so that buffered records count. When the data does
    // not start at 0, the bytes before it are kept: 712 bytes with a start of 512 are cut by 200.
    // A file that ends at or before the data start is not cut.
    QM_TRY
    {
        QmIO& data = Data();
        // A file opened for reading only must not lose its records.
        if (!(data.GetOpenFlags() & QM_IO_WRITE))
            GenerateFileException("\"%s\" is not open for writing and cannot be emptied", kClass,
                                  GetFileName(), GetFileName());
        m_recordAhead = 0;
        // Cut in place rather than closed and opened again, so the file's locks stay held.
        data.Flush();
        const QmLong lSize = data.GetFileSize();
        if (m_dataStart == 0)
            data.Truncate(0);
        else if (lSize > m_dataStart)
            data.Truncate(lSize - m_dataStart);
        m_currentRecord = 0;
        m_recordCount = 0;
        // Indexes and record sets describe the records that went.
        ClearIndexes(true);
        QmFile::Refresh();
    }
    QM_CATCH("Empty()", kClass)
}

void CBFFile::Lock(int iLockFlags)
{
    QM_TRY
    {
        QmTakeWholeFileLock(*this, Data(), LockKind(iLockFlags), iLockFlags, true,
                            [this] { TakeInOthersChanges(); });
    }
    QM_CATCH("Lock()", kClass)
}

bool CBFFile::TryLock(int iLockFlags)
{
    QM_TRY
    {
        return QmTakeWholeFileLock(*this, Data(), LockKind(iLockFlags), iLockFlags, false,
                                   [this] { TakeInOthersChanges(); });
    }
    QM_CATCH("TryLock()", kClass)
}

bool CBFFile::Unlock(int iLockFlags)
{
    QM_TRY
    {
        return QmReleaseWholeFileLock(*this, Data(), LockKind(iLockFlags), iLockFlags, kClass);
    }
    QM_CATCH("Unlock()", kClass)
}

void CBFFile::TakeInOthersChanges()
{
    QM_TRY
    {
        const QmLong lSize = QmReloadDataFile(Data());
        m_recordAhead = 0;
        // Records another process appended or deleted change the numbering.
        QmTakeInRecordCount(*this, m_recordCount, RecordsIn(lSize));
    }
    QM_CATCH("TakeInOthersChanges()", kClass)
}

QmLong CBFFile::RecordsIn(QmLong lSize) const
{
    return lSize > m_dataStart ? (lSize - m_dataStart) / m_recordLength : 0;
}

// ---- Structure file ----

QmField* CBFFile::GetNewField()
{
    // The caller receives a new field with width 0, which Pack takes as not yet packed.
    QM_TRY
    {
        return new CBFField();
    }
    QM_CATCH("GetNewField()", kClass)
}

CBFField* CBFFile::GetNewField(const QmField& field)
{
    // The cast keeps the width, bit position and divisor of a CBF field. A field of another kind
    // starts with zeros, and Pack then chooses its defaults.
    QM_TRY
    {
        if (const CBFField* pCBF = dynamic_cast<const CBFField*>(&field))
            return new CBFField(*pCBF);
        return new CBFField(field);
    }
    QM_CATCH("GetNewField()", kClass)
}

void CBFFile::ReadStructure(QmIniFile* pIniFile)
{
    // The order matters: the base class reads the fields and ReadUserBitFields the bit strings,
    // and CheckLayout needs both. The record length is checked as a full integer and only then
    // narrowed, since 65636 would otherwise turn into 100.
    QM_TRY
    {
        std::unique_ptr<QmIniFile> pOwn;
        if (!pIniFile) {
            // pOwn keeps the structure file alive until the end of the method, as pIniFile only
            // points to it.
            pOwn = GetIniFile(GetFileName());
            pIniFile = pOwn.get();
        }
        QmFile::ReadStructure(pIniFile);
        QmIniSection& info = *pIniFile->GetSection(kFileInfo);
        // A password given for a file without one is not taken on, so that writing the
        // structure back does not lock the file.
        if (QmString(info.GetString("Password", "")).IsEmpty())
            InstallPassword(nullptr);
        ReadUserBitFields(*pIniFile);
        m_numberOfFields = static_cast<QmShort>(info.GetInt("NumberOfFields", 0));
        const QmInt lRecordLength = info.GetInt("RecordLength", 0);
        const QmString sTitle(info.GetString("FileTitle", ""));
        if (!sTitle.IsEmpty())
            SetTitle(sTitle);
        CheckLayout(GetFields(), m_userBitFields, lRecordLength, GetFileName());
        m_recordLength = static_cast<QmShort>(lRecordLength);
    }
    QM_CATCH("ReadStructure()", kClass)
}

void CBFFile::ReadUserBitFields(QmIniFile& iniFile)
{
    // The old list is dropped first, so a structure without user bit fields leaves it empty. A
    // failure on a later section leaves the entries read before it.
    QM_TRY
    {
        m_userBitFields.clear();
        const QmInt lCount = iniFile.GetSection(kFileInfo)->GetInt("NumberOfUserBitFields", 0);
        if (lCount < 0)
            GenerateFileException("Invalid NumberOfUserBitFields %ld in the structure of \"%s\"",
                                  kClass, GetFileName(), static_cast<long>(lCount), GetFileName());
        for (QmInt i = 0; i < lCount; ++i) {
            const QmString sSection = UserBitFieldSection(i);
            // A missing section would read as a bit string at bit -1.
            if (iniFile.GetSectionIndex(sSection) < 0)
                GenerateFileException("The structure of \"%s\" has no section %s", kClass,
                                      GetFileName(), GetFileName(), sSection.GetCString());
            QmIniSection& section = *iniFile.GetSection(sSection);
            const QmInt lStart = section.GetInt("StartingBit", 0);
            const QmInt lBits = section.GetInt("NumberOfBits", 0);
            // The upper limit on the width is tested here; whether the string also stays inside
            // one word is left to SetPosition.
            if (lStart < 1 || lBits < 1 || lBits > kWordBits)
                GenerateFileException("%s of \"%s\" has StartingBit %ld and NumberOfBits %ld",
                                      kClass, GetFileName(), sSection.GetCString(), GetFileName(),
                                      static_cast<long>(lStart), static_cast<long>(lBits));
            CBFBits bits;
            // The structure file counts bits from 1, CBFBits from 0. StartingBit 17 with 4 bits
            // becomes bits 16 to 19 and passes, while StartingBit 15 with 4 bits becomes 14 to 17,
            // crosses a word and is refused.
            bits.SetPosition(static_cast<QmULong>(lBits), static_cast<QmULong>(lStart - 1));
            m_userBitFields.push_back(bits);
        }
    }
    QM_CATCH("ReadUserBitFields()", kClass)
}

void CBFFile::CheckLayout(const QmFieldList& fields, const QmVector<CBFBits>& userBitFields,
                          QmLong lRecordLength, const char* sName)
{
    // Used both for a structure just read and for one about to be created, so it works on its
    // arguments and not on the members. Everything that later turns offsets into memory positions
    // inside a record depends on these limits.
    QM_TRY
    {
        const char* sFile = sName ? sName : "";
        if (lRecordLength < 1 || lRecordLength > CBF_MAX_RECORD_LENGTH)
            GenerateFileException("Invalid record length %ld for \"%s\"; it must be from 1 to %ld",
                                  kClass, sFile, static_cast<long>(lRecordLength), sFile,
                                  static_cast<long>(CBF_MAX_RECORD_LENGTH));
        long i = 0;
        for (const QmField* pField : fields) {
            // Null entries still count, so the number in a message is the field's place in the
            // list.
            if (!pField) {
                ++i;
                continue;
            }
            const QmLong lBytes = ValueBytes(*pField);
            const QmLong lEnd = pField->GetByteOffset() + lBytes;
            // A 4-byte word at offset 24 ends at 28 and is refused in a record of 26 bytes. Types
            // without a known size are passed over here.
            if (lBytes > 0 && lEnd > lRecordLength)
                GenerateFileException("Field %ld of \"%s\" ends at byte %ld, past the record of "
                                      "%ld bytes",
                                      kClass, sFile, i, sFile, static_cast<long>(lEnd),
                                      static_cast<long>(lRecordLength));
            if (IsShortType(pField->GetType())) {
                const CBFField* pCBF = dynamic_cast<const CBFField*>(pField);
                // A short field that is not a CBFField has no bit position; the zeros make it fail
                // the test below.
                const int iStart = pCBF ? pCBF->GetStartingBit() : 0;
                const int iBits = pCBF ? pCBF->GetNumberOfBits() : 0;
                // Bits count from 1 within the word: start 13 with 4 bits ends at 16 and passes,
                // start 14 ends at 17 and fails.
                if (iStart < 1 || iBits < 1 || iStart + iBits - 1 > kWordBits)
                    GenerateFileException("Field %ld of \"%s\" has StartingBit %d and NumberOfBits "
                                          "%d, which do not lie inside one 16-bit word",
                                          kClass, sFile, i, sFile, iStart, iBits);
            }
            ++i;
        }
        for (const CBFBits& bits : userBitFields) {
            // The end is one past the last bit, counted from 0, so it may equal the record's bit
            // count. Bits 200 to 207 end at 208, which is 26 * 8 and just fits a record of 26
            // bytes.
            const QmUInt64 end =
                static_cast<QmUInt64>(bits.GetStartingBit()) + bits.GetNumberOfBits();
            if (end > static_cast<QmUInt64>(lRecordLength) * 8)
                GenerateFileException("A user bit field of \"%s\" ends at bit %lu, past the "
                                      "record of %ld bytes",
                                      kClass, sFile, sFile, static_cast<unsigned long>(end),
                                      static_cast<long>(lRecordLength));
        }
    }
    QM_CATCH("CheckLayout()", kClass)
}

void CBFFile::WriteStructure(QmIniFile* pIniFile, QmFieldList* pFields)
{
    // Without a structure file from the caller, the content is produced inside
    // ReplaceStructureFile's callback for this file's own name. A structure file that the caller
    // passes is filled in, and goes to disk only when it has a file name; otherwise writing it is
    // left to the caller.
    QM_TRY
    {
        if (!pIniFile) {
            ReplaceStructureFile(GetFileName(), [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                WriteOwnKeys(iniFile);
            });
            return;
        }
        QmFile::WriteStructure(pIniFile, pFields);
        WriteOwnKeys(*pIniFile);
        if (pIniFile->GetFileName())
            pIniFile->Write(true, kStructureFlags);
    }
    QM_CATCH("WriteStructure()", kClass)
}

void CBFFile::WriteOwnKeys(QmIniFile& iniFile)
{
    // The base class has to write its part first in both callers. The count of user bit fields is
    // written only when there are some, which matches the default of 0 used in reading.
    QM_TRY
    {
        QmIniSection& info = *iniFile.GetSection(kFileInfo);
        info.SetInt("NumberOfFields", m_numberOfFields);
        info.SetInt("RecordLength", m_recordLength);
        if (m_userBitFields.empty())
            return;
        info.SetInt("NumberOfUserBitFields", static_cast<QmInt>(m_userBitFields.size()));
        QmLong i = 0;
        for (const CBFBits& bits : m_userBitFields) {
            QmIniSection& section = *iniFile.GetSection(UserBitFieldSection(i++));
            // Back to counting from 1, the reverse of the step in ReadUserBitFields.
            section.SetInt("StartingBit", static_cast<QmInt>(bits.GetStartingBit() + 1));
            section.SetInt("NumberOfBits", static_cast<QmInt>(bits.GetNumberOfBits()));
        }
    }
    QM_CATCH("WriteOwnKeys()", kClass)
}

void CBFFile::GetUserBitFields(QmVector<CBFBits>& userBitFields) const
{
    // The caller gets a copy, so changing or repacking it does not disturb the positions this file
    // uses.
    QM_TRY
    {
        userBitFields = m_userBitFields;
    }
    QM_CATCH("GetUserBitFields()", kClass)
}

// ---- Storage ----

void CBFFile::Read(QmInputStreamInterface&)
{
    QM_TRY
    {
        GenerateNotImplementedError("CBFFile is not streamable", kClass);
    }
    QM_CATCH("Read()", kClass)
}

void CBFFile::Write(QmOutputStreamInterface&) const
{
    QM_TRY
    {
        GenerateNotImplementedError("CBFFile is not streamable", kClass);
    }
    QM_CATCH("Write()", kClass)
}

void CBFFile::Flush()
{
    // Does nothing on a closed file, unlike the operations that go through Data and raise an
    // exception.
    QM_TRY
    {
        if (m_data && m_data->GetIsOpen())
            m_data->Flush();
    }
    QM_CATCH("Flush()", kClass)
}

QmFileRecord* CBFFile::GetNewRecord()
{
    // The record works on this file's own field list, by address. IsOfThisFile recognizes it by
    // that address, so such a record must not be used after the file object is gone.
    QM_TRY
    {
        return new CBFRec(&GetFields(), m_recordLength, &m_userBitFields);
    }
    QM_CATCH("GetNewRecord()", kClass)
}

const QmFileType& CBFFile::GetFileKind() const
{
    return theCBFFileType();
}

const CBFRec& CBFFile::AsOwnRecord(const QmFileRecord& record, std::unique_ptr<CBFRec>& holder)
{
    // The result is either the record passed in or the one placed in holder, so holder must live
    // as long as the result is used. The conversion goes field by field and happens before the
    // callers change the data file, so a value that cannot be converted leaves the file untouched.
    QM_TRY
    {
        const CBFRec* pOwn = OwnRecord(record);
        if (IsOfThisFile(pOwn))
            return *pOwn;
        holder = std::make_unique<CBFRec>(&GetFields(), m_recordLength, &m_userBitFields);
        holder->LoadFieldsFrom(record);
        return *holder;
    }
    QM_CATCH("AsOwnRecord()", kClass)
}

// Records are nearly always the kind's own, and the exact test is much cheaper than a cast.
const CBFRec* CBFFile::OwnRecord(const QmFileRecord& record)
{
    if (typeid(record) == typeid(CBFRec))
        return static_cast<const CBFRec*>(&record);
    // Reached for classes derived from CBFRec, and for other kinds, where the result is null.
    return dynamic_cast<const CBFRec*>(&record);
}

CBFRec* CBFFile::OwnRecord(QmFileRecord& record)
{
    // Removing const is sound because the record came in as non-const.
    return const_cast<CBFRec*>(OwnRecord(static_cast<const QmFileRecord&>(record)));
}

// Only a record over this file's own fields has this file's layout; any other one (also a CBF
// record of another file of the same length) goes field by field.
bool CBFFile::IsOfThisFile(const CBFRec* pRecord)
{
    // A null pointer gives false, so callers can pass on the result of OwnRecord unchecked. The
    // length is compared too, since a record may have been made before the structure was read
    // again.
    return pRecord && pRecord->GetFields() == &GetFields() &&
           pRecord->GetRecordLength() == static_cast<QmULong>(m_recordLength);
}

void CBFFile::ReadAt(QmLong lRecord, QmFileRecord& record)
{
    // After record 5 the file stands at record 6, so reading 6 next needs no seek. m_recordAhead
    // is cleared before the transfer: if reading throws halfway, the position is unknown and the
    // next access has to seek.
    QM_TRY
    {
        CBFRec* pOwn = OwnRecord(record);
        if (!IsOfThisFile(pOwn)) {
            // A record of another layout is filled through a scratch record. The recursion goes
            // one level deep, as the scratch record belongs to this file.
            CBFRec scratch(&GetFields(), m_recordLength, &m_userBitFields);
            ReadAt(lRecord, scratch);
            record.LoadFieldsFrom(scratch);
            return;
        }
        QmIO& data = Data();
        if (m_recordAhead != lRecord)
            PositionDataFile(RecordOffset(lRecord));
        m_recordAhead = 0;
        pOwn->ReadRecord(data, nullptr);
        m_recordAhead = lRecord + 1;
    }
    QM_CATCH("ReadAt()", kClass)
}

void CBFFile::WriteAt(QmLong lRecord, const QmFileRecord& record)
{
    // The record must already have this file's layout, because its bytes are written as they are;
    // callers convert with AsOwnRecord. The record count is left to the callers, which change it
    // only after the write has succeeded.
    QM_TRY
    {
        QmIO& data = Data();
        if (m_recordAhead != lRecord)
            PositionDataFile(RecordOffset(lRecord));
        m_recordAhead = 0;
        record.WriteRecord(data, nullptr);
        m_recordAhead = lRecord + 1;
    }
    QM_CATCH("WriteAt()", kClass)
}

void CBFFile::GotoRecord(QmLong lRecord, QmFileRecord* pRecord)
{
    // Only the lower limit is checked here. A null record means the file's current record.
    // m_currentRecord changes after the read, so a failed read leaves the old number.
    QM_TRY
    {
        Data();
        if (lRecord < 1)
            GenerateException("Record %ld out of range; records are from 1", kClass,
                              static_cast<long>(lRecord));
        QmFileRecord* pTarget = pRecord ? pRecord : GetCurrentRecord();
        if (!pTarget)
            GenerateException("No record to read into", kClass);
        ReadAt(lRecord, *pTarget);
        m_currentRecord = lRecord;
    }
    QM_CATCH("GotoRecord()", kClass)
}

// ---- Data operations ----

QmLong CBFFile::DataModify(QmLong lRecord, const QmFileRecord& record, QmFileRecord* pOld)
{
    // The old values must be read before the new ones overwrite them, which makes it matter
    // whether both arguments are the same object.
    QM_TRY
    {
        Data();
        CheckRecordNumber(lRecord, m_recordCount);
        std::unique_ptr<CBFRec> holder;
        const CBFRec* pNew = &AsOwnRecord(record, holder);
        // Reading the old values into the new record itself would write them back.
        if (pOld && static_cast<const QmFileRecord*>(pNew) == pOld) {
            // A converted record is a separate object already, so this case arises only when the
            // caller's own record was used directly. holder is empty then, and replacing its
            // content destroys nothing in use.
            holder.reset(pNew->Clone());
            pNew = holder.get();
        }
        if (pOld)
            ReadAt(lRecord, *pOld);
        WriteAt(lRecord, *pNew);
        return lRecord;
    }
    QM_CATCH("DataModify()", kClass)
}

QmLong CBFFile::DataAppend(const QmFileRecord& record)
{
    // The new record goes directly behind the last counted one, over any incomplete record at the
    // end. Count and current number change only after the write, so a failed append is not
    // counted.
    QM_TRY
    {
        Data();
        std::unique_ptr<CBFRec> holder;
        const CBFRec& own = AsOwnRecord(record, holder);
        const QmLong lRecord = m_recordCount + 1;
        WriteAt(lRecord, own);
        m_currentRecord = lRecord;
        m_recordCount = lRecord;
        return m_recordCount;
    }
    QM_CATCH("DataAppend()", kClass)
}

QmLong CBFFile::DataInsert(QmLong lPosition, const QmFileRecord& record)
{
    // The records from the position onward move up by one record length before the new one is
    // written. With 5 records of 100 bytes from offset 0, an insert at 3 moves the 300 bytes at
    // 200 to 300. An insert at 6 moves nothing and acts as an append. The move changes the file
    // position, so m_recordAhead is cleared first. GotoRecord at the end reads the new record back
    // and makes it current.
    QM_TRY
    {
        QmIO& data = Data();
        CheckRecordNumber(lPosition, m_recordCount + 1);
        std::unique_ptr<CBFRec> holder;
        const CBFRec& own = AsOwnRecord(record, holder);
        const QmLong lSource = RecordOffset(lPosition);
        const QmLong lEnd = RecordOffset(m_recordCount + 1);
        // The file must have room for one more record.
        RecordOffset(m_recordCount + 2);
        m_recordAhead = 0;
        QmIOInterface::CopyBlock(data, static_cast<QmULong>(lSource + m_recordLength),
                                 static_cast<QmULong>(lSource),
                                 static_cast<QmULong>(lEnd - lSource));
        WriteAt(lPosition, own);
        ++m_recordCount;
        GotoRecord(lPosition);
        return lPosition;
    }
    QM_CATCH("DataInsert()", kClass)
}

void CBFFile::DataDelete(QmLong lRecord, QmFileRecord* pRecord)
{
    // The records behind the deleted one move down over it, then one record length is cut from the
    // end. With 5 records of 100 bytes from offset 0, deleting 2 moves the 300 bytes at 200 to 100
    // and leaves 400. For the last record there is nothing to move. The old values are read first,
    // since the move overwrites them.
    QM_TRY
    {
        QmIO& data = Data();
        CheckRecordNumber(lRecord, m_recordCount);
        if (pRecord)
            ReadAt(lRecord, *pRecord);
        const QmLong lTarget = RecordOffset(lRecord);
        const QmLong lEnd = RecordOffset(m_recordCount + 1);
        m_recordAhead = 0;
        QmIOInterface::CopyBlock(data, static_cast<QmULong>(lTarget),
                                 static_cast<QmULong>(lTarget + m_recordLength),
                                 static_cast<QmULong>(lEnd - lTarget - m_recordLength));
        data.Truncate(m_recordLength);
        --m_recordCount;
    }
    QM_CATCH("DataDelete()", kClass)
}

// ---- Packing ----

void CBFFile::PackFields(QmFieldList& fields)
{
    // Packs without user bit fields and drops the size of the 16-bit words.
    QM_TRY
    {
        Pack(fields, nullptr);
    }
    QM_CATCH("PackFields()", kClass)
}

QmLong CBFFile::Pack(QmFieldList& fields, QmVector<CBFBits>* pUserBitFields)
{
    // Assigns positions in three stretches: 4-byte words, then shared 16-bit words, then text. The
    // list keeps its order; only the local vector is sorted. Fields are changed as the work goes
    // on, so an exception can leave some of them with new attributes. The result is the byte size
    // of the 16-bit words alone, not the record length.
    QM_TRY
    {
        if (fields.empty())
            GenerateException("Files must have at least one field", kClass);

        // Field set-up, in list order.
        struct Entry {
            CBFField* pField;
            long lPosition;
        };
        std::vector<Entry> order;
        long i = 0;
        for (QmField* pPlain : fields) {
            // A null entry fails this cast as well and is refused.
            CBFField* pField = dynamic_cast<CBFField*>(pPlain);
            if (!pField)
                GenerateException("Field %ld is not a CBFField.", kClass, i);
            // Old positions are cleared so that packing a list again starts afresh. The width is
            // kept, because it tells a prepared field from a new one.
            pField->SetByteOffset(0);
            pField->SetStartingBit(0);
            pField->SetFieldNumber(static_cast<QmShort>(i));
            const char cType = pField->GetType();
            if (!IsWordType(cType) && !IsShortType(cType) && !IsTextType(cType))
                GenerateException("Field type '%c' is not supported by CBFFiles", kClass, cType);
            // Width 0 marks a field that has not been packed. A preset width keeps the field's
            // type and width, which is how a short field of 5 bits or a Long word is asked for.
            if (pField->GetNumberOfBits() == 0) {
                if (pField->GetDivisor() == 0)
                    pField->SetDivisor(1);
                if (IsWordType(cType)) {
                    pField->SetNumberOfBits(32);
                    // A Long, Unsigned Long or Currency field without a width becomes a Number
                    // field here and is stored scaled by its divisor.
                    pField->SetType(QM_NUMBER_FLD);
                } else if (IsShortType(cType)) {
                    pField->SetNumberOfBits(kWordBits);
                    pField->SetLength(2);
                } else {
                    // Only the order uses these bits; they stop at what 16 bits hold.
                    pField->SetNumberOfBits(static_cast<QmShort>(
                        std::min<QmLong>(8 * static_cast<QmLong>(pField->GetLength()),
                                         std::numeric_limits<QmShort>::max())));
                }
            }
            // Uses the current type and also covers words with a preset width, which skipped the
            // defaults above.
            if (IsWordType(pField->GetType()))
                pField->SetLength(4);
            // Catches widths set by the caller. Without this limit the search for a free word
            // below could find none.
            if (IsShortType(cType) &&
                (pField->GetNumberOfBits() < 1 || pField->GetNumberOfBits() > kWordBits))
                GenerateException("Field %ld has %d bits; a short field has 1 to %d", kClass, i,
                                  static_cast<int>(pField->GetNumberOfBits()), kWordBits);
            order.push_back(Entry{pField, i});
            ++i;
        }

        // Groups in order, each widest first; ties keep list order.
        std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
            const int ga = PackingGroup(a.pField->GetType());
            const int gb = PackingGroup(b.pField->GetType());
            if (ga != gb)
                return ga < gb;
            // Placing wide fields first leaves the narrow ones to fill the gaps. Text longer than
            // 4095 bytes reaches the limit of 32767 bits, so such fields tie and keep their list
            // order.
            return a.pField->GetNumberOfBits() > b.pField->GetNumberOfBits();
        });

        const auto place = [](CBFField& field, QmLong lOffset, QmLong lLength) {
            // Tested before the offset is narrowed to 16 bits.
            if (lOffset + lLength > CBF_MAX_RECORD_LENGTH)
                GenerateException("The fields need more than the %ld bytes a record can hold",
                                  kClass, static_cast<long>(CBF_MAX_RECORD_LENGTH));
            field.SetByteOffset(static_cast<QmUShort>(lOffset));
        };

        QmLong lOffset = 0;
        auto it = order.begin();
        for (; it != order.end() && IsWordType(it->pField->GetType()); ++it) {
            // Starting at 0 in steps of 4 puts each word on a multiple of 4, and the 16-bit words
            // that follow on an even offset. SetPosition depends on that, as it counts words from
            // the start of the record.
            place(*it->pField, lOffset, 4);
            lOffset += 4;
        }

        // Short fields and user bit fields, first fit into the 16-bit words from lOffset.
        auto shortEnd = it;
        while (shortEnd != order.end() && IsShortType(shortEnd->pField->GetType()))
            ++shortEnd;
        const std::size_t userCount = pUserBitFields ? pUserBitFields->size() : 0;
        std::vector<int> freeBits(static_cast<std::size_t>(shortEnd - it) + userCount, kWordBits);
        const auto firstFit = [&freeBits](int iBits) {
            // There is one free word for each short or user bit field and no width exceeds 16, so
            // a fit is always found and the index is valid.
            return static_cast<std::size_t>(std::find_if(freeBits.begin(), freeBits.end(),
                                                         [iBits](int f) { return f >= iBits; }) -
                                            freeBits.begin());
        };
        for (; it != shortEnd; ++it) {
            CBFField& field = *it->pField;
            const int iBits = field.GetNumberOfBits();
            // With the stretch at offset 8 and widths 10, 7 and 6: the 10 bits open word 0, the 7
            // bits do not fit the 6 left there and open word 1 at offset 10, and the 6 bits go
            // back to word 0.
            const std::size_t k = firstFit(iBits);
            place(field, lOffset + 2 * static_cast<QmLong>(k), 2);
            // Counted from 1 at the most significant bit: an untouched word gives 17 - 16 = 1, and
            // one with 6 bits free gives 11, so a 6-bit field takes bits 11 to 16.
            field.SetStartingBit(static_cast<QmShort>(kWordBits + 1 - freeBits[k]));
            field.SetLength(2);
            freeBits[k] -= iBits;
        }
        if (pUserBitFields) {
            // User bit fields come after the short fields and in the order given, not by width.
            // They fill remaining gaps before opening further words.
            for (CBFBits& bits : *pUserBitFields) {
                const QmULong ulBits = bits.GetNumberOfBits();
                // Has to come before firstFit, which would return an index past the end for more
                // than 16 bits.
                if (ulBits < 1 || ulBits > static_cast<QmULong>(kWordBits))
                    GenerateException("A user bit field of %lu bits does not fit a %d-bit word",
                                      kClass, static_cast<unsigned long>(ulBits), kWordBits);
                const std::size_t k = firstFit(static_cast<int>(ulBits));
                if (lOffset + 2 * static_cast<QmLong>(k) + 2 > CBF_MAX_RECORD_LENGTH)
                    GenerateException("The fields need more than the %ld bytes a record can hold",
                                      kClass, static_cast<long>(CBF_MAX_RECORD_LENGTH));
                // Here the bit counts from 0 over the whole record. At offset 8, word 1 with 9
                // bits free gives 64 + 16 + 7 = 87, so 4 bits take 87 to 90.
                bits.SetPosition(ulBits, static_cast<QmULong>(8 * lOffset) + 16 * k +
                                             static_cast<QmULong>(kWordBits - freeBits[k]));
                // Words are opened from the front without gaps, because an untouched word takes
                // any width. Counting those with fewer than 16 bits free therefore gives the size
                // of the stretch: two used words make 4 bytes, and text starts at 12 after an
                // offset of 8.
                freeBits[k] -= static_cast<int>(ulBits);
            }
        }
        const QmLong lWordBytes =
            2 * static_cast<QmLong>(std::count_if(freeBits.begin(), freeBits.end(),
                                                  [](int f) { return f < kWordBits; }));
        lOffset += lWordBytes;

        for (; it != order.end(); ++it) {
            // Text follows without padding and may start at an odd offset: 5 bytes at 12 put the
            // next text at 17.
            place(*it->pField, lOffset, it->pField->GetLength());
            lOffset += it->pField->GetLength();
        }
        return lWordBytes;
    }
    QM_CATCH("Pack()", kClass)
}
