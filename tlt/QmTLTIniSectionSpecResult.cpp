/*
 * Stores a row of lookup keys as owned base-class pointers, so one row can mix key kinds. Incoming
 * keys are cloned, and the shared helpers do the work of inserting, deleting, reading and writing
 * them. The existing keys are the template for reading: their number fixes how many pieces the
 * text must have, and their kinds fix how each piece is parsed. Replacing the row builds the new
 * keys before the old ones are deleted.
 */
#include "tlt/QmTLTIniSectionSpecResult.h"

#include "foundation/QmException.h"
#include "tlt/QmTLTOwnedPieces.h"

namespace {

// Handed to the reading helper as a format string. It consumes a text, an int and a text in this
// order, so a change to the placeholders must agree with the arguments supplied there.
const char* const kTrailingMessage = "value string (\"%s\") cannot be parsed into %d result %s";

}  // namespace

QmTLTIniSectionSpecResult::QmTLTIniSectionSpecResult() : delimiter('~') {}

QmTLTIniSectionSpecResult::QmTLTIniSectionSpecResult(const QmTLTIniSectionSpecResult& other)
    : QmTLTSpecResult(), delimiter('~')
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("copy constructor", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult&
QmTLTIniSectionSpecResult::operator=(const QmTLTIniSectionSpecResult& other)
{
    QM_TRY
    {
        Copy(other);
        return *this;
    }
    QM_CATCH("operator =", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult::~QmTLTIniSectionSpecResult()
{
    ReclaimKeysFromVector(keys);
}

void QmTLTIniSectionSpecResult::ReclaimKeysFromVector(QmVector<QmTLTLookupKey*>& vKeys)
{
    QmTLTDeleteAll(vKeys);
}

// The delimiter is set last, after cloning has succeeded. SetDelimiterChar is virtual, but when
// the copy constructor calls Copy, the version of this class runs.
void QmTLTIniSectionSpecResult::Copy(const QmTLTIniSectionSpecResult& other)
{
    QM_TRY
    {
        if (&other == this)
            return;
        Setup(&other.keys);
        SetDelimiterChar(other.GetDelimiterChar());
    }
    QM_CATCH("Copy()", "QmTLTIniSectionSpecResult")
}

// The swap puts the new keys in place and leaves the local vector empty, because the old keys have
// just been reclaimed. The delimiter does not change.
void QmTLTIniSectionSpecResult::Setup(const QmVector<QmTLTLookupKey*>* pKeys)
{
    QM_TRY
    {  // The clones are made first, so a failure leaves the result as it was.
        QmVector<QmTLTLookupKey*> clones = QmTLTCloneAll(pKeys);
        ReclaimKeysFromVector(keys);
        keys.swap(clones);
    }
    QM_CATCH("Setup()", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult* QmTLTIniSectionSpecResult::Clone() const
{
    return new QmTLTIniSectionSpecResult(*this);
}

// The cast also accepts results of derived classes, while the range's comparison demands the exact
// class. Comparing the counts first keeps each GetKeyAt call within the other result's bounds.
// Position matters: the keys 1, 2 do not equal 2, 1.
bool QmTLTIniSectionSpecResult::IsEqualTo(const QmTLTSpecResult& other) const
{
    QM_TRY
    {
        if (!dynamic_cast<const QmTLTIniSectionSpecResult*>(&other))
            return false;
        const QmLong count = GetKeyCount();
        if (count != other.GetKeyCount())
            return false;
        for (QmLong i = 0; i < count; ++i) {
            const QmTLTLookupKey& mine = *keys[i];
            const QmTLTLookupKey& theirs = other.GetKeyAt(i);
            // LessThan is asked in both directions because one false answer alone could still mean
            // that the other key is smaller.
            if (mine.LessThan(theirs) || theirs.LessThan(mine))
                return false;
        }
        return true;
    }
    QM_CATCH("IsEqualTo()", "QmTLTIniSectionSpecResult")
}

// Afterwards the result has no keys for ReadFromString to fill, so new ones must be inserted
// before text with values can be read.
void QmTLTIniSectionSpecResult::ClearKeys()
{
    QM_TRY
    {
        ReclaimKeysFromVector(keys);
    }
    QM_CATCH("ClearKeys()", "QmTLTIniSectionSpecResult")
}

// The reference points at the stored key and ends with it, for instance at ClearKeys, Setup or
// assignment. Only 0 to count - 1 is accepted, so an empty result refuses each index.
const QmTLTLookupKey& QmTLTIniSectionSpecResult::GetKeyAt(QmLong lIndex) const
{
    QM_TRY
    {
        if (lIndex < 0 || lIndex >= GetKeyCount())
            GenerateException("index (value: %d) is out of range [0, %d]",
                              "QmTLTIniSectionSpecResult", static_cast<int>(lIndex),
                              static_cast<int>(GetKeyCount() - 1));
        return *keys[lIndex];
    }
    QM_CATCH("GetKeyAt()", "QmTLTIniSectionSpecResult")
}

// No cast is needed, unlike in the range series, because the vector holds base-class pointers. The
// caller keeps ownership of the key passed in.
QmLong QmTLTIniSectionSpecResult::InsertKey(QmLong lIndex, const QmTLTLookupKey& key)
{
    QM_TRY
    {
        return QmTLTInsertClone(keys, lIndex, key, "QmTLTIniSectionSpecResult");
    }
    QM_CATCH("InsertKey()", "QmTLTIniSectionSpecResult")
}

QmLong QmTLTIniSectionSpecResult::AppendKey(const QmTLTLookupKey& key)
{
    QM_TRY
    {
        return InsertKey(GetKeyCount(), key);
    }
    QM_CATCH("AppendKey()", "QmTLTIniSectionSpecResult")
}

// With two integer keys, "4~7" sets them to 4 and 7. The last argument supplies this class's own
// error text, where the range series passes null.
void QmTLTIniSectionSpecResult::ReadFromString(const char* sString)
{
    QM_TRY
    {
        QmTLTReadPieces(keys, sString, delimiter, "QmTLTIniSectionSpecResult", "key", "keys",
                        kTrailingMessage);
    }
    QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecResult")
}

void QmTLTIniSectionSpecResult::WriteToString(QmString& sString) const
{
    QM_TRY
    {
        QmTLTWritePieces(keys, delimiter, sString);
    }
    QM_CATCH("WriteToString()", "QmTLTIniSectionSpecResult")
}
