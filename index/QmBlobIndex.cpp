/*
 * Indexes BLOB text by its overlapping, upper-cased three-byte pieces. SetRecord loads the BLOB
 * behind an id and enters the record under its pieces; Search cuts its value the same way and
 * intersects record sets. Both use UpperText, so stored and searched text are folded alike.
 */
#include "index/QmBlobIndex.h"

#include <cstring>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/QmSet.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"

namespace {

constexpr const char* kClass = "QmBlobIndex";
constexpr QmShort kTrigram = QmBlobIndex::TRIGRAM_LENGTH;

// The upper-cased text of a BLOB: its bytes up to the first NUL or its end.
std::vector<char> UpperText(const char* bytes, std::size_t size)
{
    std::vector<char> text;
    // The size is tested first, so a null pointer with size 0 is never read.
    for (std::size_t i = 0; i < size && bytes[i] != '\0'; ++i)
        text.push_back(static_cast<char>(QmKeyUpper(static_cast<unsigned char>(bytes[i]))));
    return text;
}

}  // namespace

QmBlobIndex::QmBlobIndex(QmBlobFile* pFile, QmLong lRecordCount)
    : QmIndex(QM_ALPHA_FLD, kTrigram, lRecordCount), m_blobFile(pFile), m_reader(pFile)
{}

QmBlobIndex::QmBlobIndex(QmBlobFile& file, QmLong lRecordCount)
    : QmIndex(QM_ALPHA_FLD, kTrigram, lRecordCount), m_reader(&file)
{}

QmBlobIndex::~QmBlobIndex() = default;

// The value is a BLOB id, not text; it is copied out bytewise, so it need not be aligned. The
// result is -1 whether or not anything was entered.
QmLong QmBlobIndex::SetRecord(QmLong lRecord, const void* pValue)
{
    QM_TRY
    {
        QmLong id;
        std::memcpy(&id, pValue, sizeof id);
        // An id of 0 or less is no BLOB.
        if (id <= 0)
            return -1;
        if (!m_reader)
            GenerateException("The BLOB index has no BLOB file", kClass);
        QmBlob blob;
        m_reader->GetBlob(id, blob);
        const std::vector<char> text = UpperText(
            blob.GetData(), blob.GetData() ? static_cast<std::size_t>(blob.GetSize()) : 0);
        char trigram[kTrigram + 1] = {};
        for (std::size_t i = 0; i + kTrigram <= text.size(); ++i) {
            // HELLO gives HEL, ELL and LLO; a text under three bytes gives none. The fourth byte
            // stays NUL.
            std::memcpy(trigram, text.data() + i, kTrigram);
            // The qualified call matters: an unqualified one would enter this override again and
            // read the trigram as a BLOB id.
            QmIndex::SetRecord(lRecord, trigram);
        }
        SetModified(true);
        return -1;
    }
    QM_CATCH("SetRecord()", kClass)
}

// Sharing trigrams does not prove that the text occurs: a BLOB holding ABC and BCD apart still
// matches ABCD.
void QmBlobIndex::Search(const void* pValue, const void* pUpper, QmSet& result, bool)
{
    QM_TRY
    {
        if (pUpper)
            GenerateException("Blob fields may only be searched for equivalence", kClass);
        const char* value = static_cast<const char*>(pValue);
        const std::vector<char> text = UpperText(value, std::strlen(value));
        result.AllRecords();
        QmSet work(result.GetRecordCount(), false);
        char trigram[kTrigram + 1] = {};
        for (std::size_t i = 0; i + kTrigram <= text.size(); ++i) {
            std::memcpy(trigram, text.data() + i, kTrigram);
            // FindScratch takes no key argument, so the scratch key must be set first.
            Scratch().GetValue().SetValue(trigram);
            bool bFound = false;
            const QmLong position = FindScratch(bFound);
            if (!bFound)
                continue;
            work.ClearAllRecords();
            Keys()[position]->GetSet(work);
            result.AndSet(work);
        }
    }
    QM_CATCH("Search()", kClass)
}
