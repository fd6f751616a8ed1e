// The structure file of QmFile: reading and writing FileInfo, the user flags and the field
// sections.
#include <cstdio>
#include <cstring>
#include <vector>

#include "datafile/QmDataFileSettings.h"
#include "datafile/QmFile.h"
#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmStringTokenizer.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmSafeReplace.h"

namespace {

constexpr const char* kClass = "QmFile";
constexpr const char* kFileInfo = "FileInfo";
constexpr int kStructureFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;

// sizeof counts the terminating zero too, hence 14 for 13 characters.
static_assert(sizeof(TESSALOOM_PASSWORD_KEY) == 14, "the password key has 13 characters");

// The name with its extension replaced.
QmString WithExtension(const char* sName, const char* sExtension)
{
    QmFileName name(sName);
    name.SetExtension(sExtension);
    return QmString(name.GetFullPath());
}

QmString Numbered(const char* sFormat, long n)
{
    QmString text;
    text.printf(sFormat, n);
    return text;
}

// A negative index means the section is absent; the loops over Field1, Field2 and so on use this
// to find their end.
bool HasSection(const QmIniFile& iniFile, const char* sName)
{
    return iniFile.GetSectionIndex(sName, 0, false) >= 0;
}

}  // namespace

// Looks for the structure file beside the data file under the same name, then for a shared default
// in that directory, and throws if neither exists. A null name is treated as an empty one.
std::unique_ptr<QmIniFile> QmFile::GetIniFile(const char* sDataFileName)
{
    QM_TRY
    {
        const char* sData = sDataFileName ? sDataFileName : "";
        QmString sStructure = WithExtension(sData, QM_STRUCTURE_FILE_EXTENSION);
        if (!QmIOInterface::Exists(sStructure)) {
            // Only the name and extension change, so the directory of the data file is kept: for
            // data/orders.dat the fallback is the default structure file in data.
            QmFileName name(sData);
            name.SetFileName("default");
            name.SetExtension(QM_STRUCTURE_FILE_EXTENSION);
            sStructure = name.GetFullPath();
            if (!QmIOInterface::Exists(sStructure))
                GenerateFileException("Unable to open .QMS for %s", kClass, sData, sData);
        }
        return std::make_unique<QmIniFile>(sStructure.GetCString(), true, true, kStructureFlags);
    }
    QM_CATCH("GetIniFile()", kClass)
}

// A caller's ini file is read as it stands and stays the caller's. Without one, the structure file
// is found from the data file name and released again when the read ends.
void QmFile::ReadStructure(QmIniFile* pIniFile)
{
    QM_TRY
    {
        if (pIniFile) {
            ReadStructureFrom(*pIniFile);
            return;
        }
        std::unique_ptr<QmIniFile> pOwn = GetIniFile(GetFileName());
        ReadStructureFrom(*pOwn);
    }
    QM_CATCH("ReadStructure()", kClass)
}

// The order matters: the password is checked before flags and fields are read, and the flags come
// before the fields because each field is read with the flag list. Fields are appended to
// m_fields, which is not cleared here.
void QmFile::ReadStructureFrom(QmIniFile& iniFile)
{
    QM_TRY
    {
        QmIniSection& section = *iniFile.GetSection(kFileInfo);
        m_title = section.GetString("Title", GetFileName());
        m_information = section.GetString("Information", "");
        m_inputLayout = section.GetString("InputLayout", "");
        m_inputLayoutNumber = static_cast<QmUShort>(section.GetInt("InputLayoutNumber", 0));
        m_primaryKeyFields = static_cast<QmUShort>(section.GetInt("PrimaryKeyFields", 0));
        CheckPassword(section);
        for (long i = 1;; ++i) {
            // Categories must be numbered from 1 without gaps. With Category1, Category2 and
            // Category4 present, reading stops at the missing third and the fourth is not seen; an
            // empty value stops it as well.
            QmString sCategory(section.GetString(Numbered("Category%ld", i), ""));
            if (sCategory.IsEmpty())
                break;
            AddCategory(sCategory);
        }
        ReadUserFlags(section, true);
        ReadFieldArray(iniFile, m_fields, &m_userFlags);
    }
    QM_CATCH("ReadStructureFrom()", kClass)
}

// The stored password must be the opener's, in length as well as in bytes. Neither the password
// nor the key ever appears in a message.
void QmFile::CheckPassword(QmIniSection& section)
{
    // The stored text has two digits per byte, so a password of 4 characters must be stored as 8
    // digits; an odd count is refused. The lengths are compared first, which keeps the later
    // memcmp within both buffers, and the limit of 0x7FFF lets the length fit the QmShort that
    // Decrypt takes. A file with no stored password passes without a comparison.
    QM_TRY
    {
        QmString sStored(section.GetString("Password", ""));
        if (sStored.IsEmpty())
            return;
        const QmULong ulDigits = sStored.GetLength();
        const QmULong ulBytes = ulDigits / 2;
        if (ulDigits % 2 != 0 || ulBytes > 0x7FFF || ulBytes != m_password.GetLength())
            GenerateFileException("Invalid password", kClass, GetFileName());
        std::vector<char> clear(ulBytes + 1, '\0');
        section.GetBinaryString("Password", clear.data(), static_cast<QmUShort>(ulBytes + 1), 0);
        QmFileRecord::Decrypt(clear.data(), static_cast<QmShort>(ulBytes), TESSALOOM_PASSWORD_KEY);
        const bool bSame = std::memcmp(clear.data(), m_password.GetCString(), ulBytes) == 0;
        std::memset(clear.data(), 0, clear.size());
        if (!bSame)
            GenerateFileException("Invalid password", kClass, GetFileName());
    }
    QM_CATCH("CheckPassword()", kClass)
}

// An empty password writes no entry, which CheckPassword takes as nothing to compare. The length
// limit is the one CheckPassword applies, so a longer password is refused here instead of
// producing a file that cannot be opened. Encrypt works in place, so it gets a copy and m_password
// stays readable.
void QmFile::WritePassword(QmIniSection& section) const
{
    QM_TRY
    {
        const QmULong ulLength = m_password.GetLength();
        if (ulLength == 0)
            return;
        if (ulLength > 0x7FFF)
            GenerateFileException("The password is too long to be stored", kClass, GetFileName());
        std::vector<char> scrambled(m_password.GetCString(), m_password.GetCString() + ulLength);
        QmFileRecord::Encrypt(scrambled.data(), static_cast<QmShort>(ulLength),
                              TESSALOOM_PASSWORD_KEY);
        section.SetBinaryString("Password", scrambled.data(), static_cast<QmUShort>(ulLength));
    }
    QM_CATCH("WritePassword()", kClass)
}

// Lays the flags of the file side by side in one mask. Each entry has a name, description, value
// and bit count; the value is shifted to the next free bit. A first flag with value 1 and 1 bit
// gets mask 1, and a second with value 3 and 2 bits gets 3 << 1 = 6, leaving bit 3 as the next
// free one. With bReplace false the new flags are added to those already in m_userFlags.
void QmFile::ReadUserFlags(QmIniSection& section, bool bReplace)
{
    QM_TRY
    {
        if (bReplace)
            m_userFlags.clear();
        const QmInt iCount = section.GetInt("UserFlagCount", 0);
        QmUInt64 uBit = 0;
        for (QmInt i = 1; i <= iCount; ++i) {
            // Keeps the shift below 32. The test comes before the entry is parsed, so once 32 bits
            // are used up a further entry fails even if its flag is already in the registry.
            if (uBit >= 32)
                GenerateFileException("Too many unknown flags", kClass, GetFileName());
            QmString sEntry(section.GetString(Numbered("UserFlag%ld", i), ""));
            QmStringTokenizer tokens(sEntry, ";", "\"");
            if (tokens.GetRemainingTokenCount() != 4)
                GenerateException("Bad UserFlag string \"%s\"", kClass, sEntry.GetCString());
            QmString sName(tokens.GetNextToken());
            QmString sDescription(tokens.GetNextToken());
            QmString sValue(tokens.GetNextToken());
            QmString sBits(tokens.GetNextToken());
            // The tokenizer skips only leading blanks.
            sName.Deblank();
            sDescription.Deblank();
            sValue.Deblank();
            sBits.Deblank();
            QmULong ulValue = 0;
            QmULong ulBits = 0;
            QmConvertValue(ulValue, sValue, true);
            QmConvertValue(ulBits, sBits, true);
            const QmULong ulMask = static_cast<QmULong>(ulValue << uBit);
            auto pFlag = std::make_unique<QmFlagType>(sName, sDescription, ulMask, false);
            pFlag->SetBitPosition(ulMask);
            // The parsed flag is destroyed by its unique_ptr here, and uBit stays put: after an
            // unknown flag of 2 bits and a known one of 3, the next unknown flag still starts at
            // bit 2.
            if (QmFlagType::FindInRegistry(sName))
                continue;  // a flag the library knows already takes no bits of the file
            // Release follows the insertion, so that a push_back that throws still leaves the
            // unique_ptr to free the flag.
            m_userFlags.push_back(pFlag.get());
            pFlag.release();
            uBit += ulBits;
        }
    }
    QM_CATCH("ReadUserFlags()", kClass)
}

// Writes the registered flags that are not built in, then the file's own, under one running
// number, because ReadUserFlags expects entries from 1 up to the count. The count line is put in
// first to hold its place ahead of the entries and gets its real value at the end, when the total
// is known.
void QmFile::WriteUserFlags(QmIniSection& section) const
{
    QM_TRY
    {
        section.AddLine("UserFlagCount=0");
        QmShort wEntry = 0;
        auto write = [&](const QmFlagType& flag) {
            QmString sLine;
            ++wEntry;
            // The mask is shifted back down, undoing the placement done on reading: mask 6 at bit
            // position 1 is written as value 3. The reader can then place the flag at another
            // position.
            sLine.printf("UserFlag%hd=%s;\"%s\";%u;%u", wEntry, flag.GetName().GetCString(),
                         flag.GetDescription().GetCString(),
                         static_cast<unsigned>(flag.GetMask() >> flag.GetBitPosition()),
                         static_cast<unsigned>(flag.GetNumberOfBits()));
            section.AddLine(sLine);
        };
        if (const QmFlagTypeRegistry* pRegistry = QmFlagType::GetRegistry()) {
            for (const QmFlagType* pFlag : *pRegistry) {
                if (pFlag && !pFlag->GetIsBuiltIn())
                    write(*pFlag);
            }
        }
        for (const QmFlagType* pFlag : m_userFlags) {
            if (pFlag)
                write(*pFlag);
        }
        section.SetInt("UserFlagCount", wEntry);
    }
    QM_CATCH("WriteUserFlags()", kClass)
}

// Reads Field1, Field2 and so on up to the first missing section, so a gap hides the fields after
// it. Null pUserFlags means the flags of this file.
void QmFile::ReadFieldArray(QmIniFile& iniFile, QmFieldList& fields,
                            const QmUserFlagList* pUserFlags)
{
    QM_TRY
    {
        if (!pUserFlags)
            pUserFlags = &m_userFlags;
        for (long n = 1;; ++n) {
            QmString sSection = Numbered("Field%ld", n);
            if (!HasSection(iniFile, sSection))
                break;
            QmIniSection& section = *iniFile.GetSection(sSection);
            QmField* pField = GetNewField();
            // Put in the list before it is read, so a field whose read throws is still reachable
            // through the list.
            fields.push_back(pField);
            // Sections count from 1 and fields from 0: section Field3 describes field 2.
            const QmShort wNumber = static_cast<QmShort>(n - 1);
            if (section.FindKey("MappedTo") >= 0) {
                QmString sTarget(section.GetString("MappedTo", ""));
                QmUShort uwTarget = 0;
                // A target that names no field leaves the field its defaults; the index check
                // reports such a field.
                if (QmIniSection* pTarget = FindFieldByName(iniFile, sTarget, &uwTarget))
                    pField->Read(static_cast<QmShort>(uwTarget), *pTarget, pUserFlags);
                // Runs after the target has been read, so that the field's own entries are laid
                // over the inherited ones; the other way round, the target's values would replace
                // them.
                pField->ReadMappedField(wNumber, section);
            } else {
                pField->Read(wNumber, section, pUserFlags);
            }
        }
    }
    QM_CATCH("ReadFieldArray()", kClass)
}

// Numbers the sections by position from 1 without gaps, which is what ReadFieldArray needs to
// reach the last field.
void QmFile::WriteFieldArray(QmFieldList& fields, QmIniFile& iniFile,
                             const QmUserFlagList* pUserFlags)
{
    QM_TRY
    {
        if (!pUserFlags)
            pUserFlags = &m_userFlags;
        for (size_t i = 0; i < fields.size(); ++i) {
            QmIniSection& section = *iniFile.GetSection(Numbered("Field%ld", long(i) + 1));
            (*(fields.begin() + static_cast<std::ptrdiff_t>(i)))->Write(section, pUserFlags);
        }
    }
    QM_CATCH("WriteFieldArray()", kClass)
}

// Searches the ini file, not m_fields, so a mapped field can refer to one that comes later in the
// file and is not loaded yet. The comparison is case-sensitive and the first match wins. The field
// number is set only on a match; otherwise the caller's value stays as it was.
QmIniSection* QmFile::FindFieldByName(QmIniFile& iniFile, const char* sName, QmUShort* pFieldNumber)
{
    QM_TRY
    {
        if (sName == nullptr)
            return nullptr;
        for (long n = 1;; ++n) {
            QmString sSection = Numbered("Field%ld", n);
            if (!HasSection(iniFile, sSection))
                return nullptr;
            QmIniSection* pSection = iniFile.GetSection(sSection);
            if (std::strcmp(pSection->GetString("FieldName", ""), sName) == 0) {
                if (pFieldNumber)
                    *pFieldNumber = static_cast<QmUShort>(n - 1);
                return pSection;
            }
        }
    }
    QM_CATCH("FindFieldByName()", kClass)
}

// The extension is the field number, padded to three digits: field 12 gives 012. A mapped field
// takes the number of the field it maps to, so if field 4 maps to field 2, both use 002 and share
// one index file.
QmString QmFile::GetIndexFileName(QmUShort uwField)
{
    QM_TRY
    {
        const QmField* pField = GetField(uwField);
        long lNumber = uwField;
        if (pField->IsMapped())
            lNumber = GetFieldNumber(pField->GetMappedFieldName());
        QmFileName name(GetFileName());
        name.SetExtension(Numbered("%03ld", lNumber));
        return QmString(name.GetFullPath());
    }
    QM_CATCH("GetIndexFileName()", kClass)
}

// A caller's ini file is filled and goes to disk only if it has a file name, so one without a name
// serves as a purely in-memory copy. Without an ini file, the structure file of this data file is
// replaced as a whole.
void QmFile::WriteStructure(QmIniFile* pIniFile, QmFieldList* pFields)
{
    QM_TRY
    {
        if (pIniFile) {
            WriteStructureInto(*pIniFile, pFields);
            if (pIniFile->GetFileName())
                pIniFile->Write(true, kStructureFlags);
            return;
        }
        ReplaceStructureFile(GetFileName(),
                             [&](QmIniFile& iniFile) { WriteStructureInto(iniFile, pFields); });
    }
    QM_CATCH("WriteStructure()", kClass)
}

// The counterpart of ReadStructureFrom: a key renamed here must be renamed there too. FileName is
// written but not read back there. Categories are numbered from 1, and an empty one would end the
// list for the reader. Null pFields means the fields of this file.
void QmFile::WriteStructureInto(QmIniFile& iniFile, QmFieldList* pFields)
{
    QM_TRY
    {
        QmIniSection& section = *iniFile.AddSection(kFileInfo);
        QmFileName name(GetFileName());
        section.SetString("FileName", name.GetCompleteFileName());
        section.SetString("Title", m_title);
        section.SetString("Information", m_information);
        section.SetString("InputLayout", m_inputLayout);
        section.SetInt("InputLayoutNumber", m_inputLayoutNumber);
        section.SetInt("PrimaryKeyFields", m_primaryKeyFields);
        WritePassword(section);
        for (size_t i = 0; i < m_categories.size(); ++i)
            section.SetString(Numbered("Category%ld", long(i) + 1),
                              *(m_categories.begin() + static_cast<std::ptrdiff_t>(i)));
        WriteUserFlags(section);
        WriteFieldArray(pFields ? *pFields : m_fields, iniFile, &m_userFlags);
    }
    QM_CATCH("WriteStructureInto()", kClass)
}

// Builds the whole content in memory first, so a fill that throws leaves the disk untouched. An
// existing structure file is then replaced by a finished new one and is not written to directly.
void QmFile::ReplaceStructureFile(const char* sDataFileName,
                                  const std::function<void(QmIniFile&)>& fill)
{
    QM_TRY
    {
        // Without a name the file would land in the working directory.
        if (sDataFileName == nullptr || *sDataFileName == '\0')
            GenerateException("No data file name for the structure file", kClass);
        QmIniFile iniFile;
        fill(iniFile);
        const QmString sTarget = WithExtension(sDataFileName, QM_STRUCTURE_FILE_EXTENSION);
        // A file that is not there yet has nothing to lose and keeps the usual permissions.
        const bool bReplace = QmIOInterface::Exists(sTarget);
        QmString sNew;
        if (bReplace) {
            // The temporary file is made in the target's own directory, which keeps both on the
            // same volume for the replacement.
            QmFileName location(sTarget);
            QmIOInterface::GetTempFileName(sNew, location.GetLocation(), "qms");
        } else {
            sNew = sTarget;
        }
        try {
            QmIO out(sNew, QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            for (QmLong i = 0; i < iniFile.GetNumSections(); ++i)
                iniFile.GetSection(i)->Write(out);
            // Flushed and closed inside the try, so that an error reported only at this point
            // still discards the new file before it can replace the old one.
            out.Flush();
            out.Close();
        } catch (...) {
            // Half written, it is of no use; in place of a missing file it would even pass for
            // the structure.
            try {
                // By now out has been destroyed by the unwinding. A failing delete is swallowed so
                // that the caller gets the original write error.
                QmIOInterface::Delete(sNew);
            } catch (...) {
            }
            throw;
        }
        if (bReplace)
            QmSafeReplace(sNew, sTarget);
    }
    QM_CATCH("ReplaceStructureFile()", kClass)
}
