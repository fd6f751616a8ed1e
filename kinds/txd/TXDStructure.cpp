/*
 * Field-list arithmetic and end-of-line keys for kinds whose records are lines of text. One group
 * walks a caller's field list to find its extent, look for BLOB fields or shift offsets in place;
 * the other turns the "Use CR" and "Use LF" keys of a section into type bits and back. No state is
 * kept between calls.
 */
#include "kinds/txd/TXDStructure.h"

#include <algorithm>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniSection.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "TXDStructure";

}  // namespace

QmString TXDWithExtension(const char* sName, const char* sExtension)
{
    QM_TRY
    {
        QmFileName name(sName);
        name.SetExtension(sExtension);
        return QmString(name.GetFullPath());
    }
    QM_CATCH("TXDWithExtension()", kClass)
}

QmLong TXDFieldsEnd(const QmFieldList& fields)
{
    QM_TRY
    {
        QmLong lEnd = 0;
        for (const QmField* pField : fields) {
            // Null entries are passed over, and an empty list gives 0. Fields at offset 0 with
            // length 10 and at offset 10 with length 5 give 15.
            if (pField)
                lEnd =
                    std::max<QmLong>(lEnd, QmLong(pField->GetByteOffset()) + pField->GetLength());
        }
        return lEnd;
    }
    QM_CATCH("TXDFieldsEnd()", kClass)
}

bool TXDHasBlobField(const QmFieldList& fields)
{
    QM_TRY
    {
        return std::any_of(fields.begin(), fields.end(), [](const QmField* pField) {
            return pField && pField->GetType() == QM_BLOB_FLD;
        });
    }
    QM_CATCH("TXDHasBlobField()", kClass)
}

void TXDApplyStartingCol(QmFieldList& fields, QmInt iStartingCol, const char* sClass,
                         const char* sFileName)
{
    QM_TRY
    {
        if (iStartingCol == 0)
            return;
        for (QmField* pField : fields) {
            // Signed 64-bit arithmetic lets a too small offset show as negative instead of
            // wrapping: with StartingCol 1, offset 12 becomes 11, while offset 0 becomes -1 and is
            // refused below.
            const QmInt64 lOffset = QmInt64(pField->GetByteOffset()) - iStartingCol;
            if (lOffset < 0 || lOffset > 0xFFFF)
                GenerateFileException(
                    "ByteOffset %d of field \"%s\" less StartingCol %d is out of range", sClass,
                    sFileName, static_cast<int>(pField->GetByteOffset()), pField->GetName(),
                    static_cast<int>(iStartingCol));
            pField->SetByteOffset(static_cast<QmUShort>(lOffset));
        }
    }
    QM_CATCH("TXDApplyStartingCol()", kClass)
}

// Only an upper-case Y as first character sets a bit; Y for both keys gives TXD_EOL_CR |
// TXD_EOL_LF.
QmShort TXDReadEOLType(QmIniSection& section)
{
    QM_TRY
    {
        QmShort wEOLType = 0;
        if (section.GetString("Use CR", "")[0] == 'Y')
            wEOLType |= TXD_EOL_CR;
        if (section.GetString("Use LF", "")[0] == 'Y')
            wEOLType |= TXD_EOL_LF;
        return wEOLType;
    }
    QM_CATCH("TXDReadEOLType()", kClass)
}

void TXDWriteEOLKeys(QmIniSection& section, QmShort wEOLType)
{
    QM_TRY
    {
        const char* sCR = nullptr;
        const char* sLF = nullptr;
        switch (wEOLType) {
        case TXD_EOL_CR:
            sCR = "Y";
            sLF = "N";
            break;
        case TXD_EOL_LF:
            sCR = "N";
            sLF = "Y";
            break;
        case TXD_EOL_CRLF:
            sCR = "Y";
            sLF = "Y";
            break;
        default:
            break;
        }
        if (sCR) {
            // sCR and sLF are set together, so testing one covers both; for an unlisted type the
            // section keeps whatever keys it had.
            section.SetString("Use CR", sCR);
            section.SetString("Use LF", sLF);
        }
    }
    QM_CATCH("TXDWriteEOLKeys()", kClass)
}
