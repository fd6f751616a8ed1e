#include "tlt/QmTLTIniSectionSpecResult.h"

#include <cstring>
#include <memory>

#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

namespace {

const char* const kParseMessage = "string (\"%s\") cannot be parsed into %d %s";
const char* const kTrailingMessage = "value string (\"%s\") cannot be parsed into %d result %s";

}  // namespace

QmTLTIniSectionSpecResult::QmTLTIniSectionSpecResult() : delimiter('~') {}

QmTLTIniSectionSpecResult::QmTLTIniSectionSpecResult(const QmTLTIniSectionSpecResult& other)
    : QmTLTSpecResult(), delimiter('~')
{
    QM_TRY {
        Copy(other);
    } QM_CATCH("copy constructor", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult& QmTLTIniSectionSpecResult::operator=(const QmTLTIniSectionSpecResult& other)
{
    QM_TRY {
        Copy(other);
        return *this;
    } QM_CATCH("operator =", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult::~QmTLTIniSectionSpecResult()
{
    ReclaimKeysFromVector(keys);
}

void QmTLTIniSectionSpecResult::ReclaimKeysFromVector(QmVector<QmTLTLookupKey*>& vKeys)
{
    while (!vKeys.empty()) {
        delete vKeys.back();
        vKeys.pop_back();
    }
}

void QmTLTIniSectionSpecResult::Copy(const QmTLTIniSectionSpecResult& other)
{
    QM_TRY {
        if (&other == this)
            return;
        Setup(&other.keys);
        SetDelimiterChar(other.GetDelimiterChar());
    } QM_CATCH("Copy()", "QmTLTIniSectionSpecResult")
}

void QmTLTIniSectionSpecResult::Setup(const QmVector<QmTLTLookupKey*>* pKeys)
{
    QM_TRY {
        // The clones are made first, so a failure leaves the result as it was.
        QmVector<QmTLTLookupKey*> clones;
        try {
            if (pKeys) {
                clones.reserve(pKeys->size());
                for (const QmTLTLookupKey* key : *pKeys)
                    clones.push_back(key->Clone());
            }
        } catch (...) {
            ReclaimKeysFromVector(clones);
            throw;
        }
        ReclaimKeysFromVector(keys);
        keys.swap(clones);
    } QM_CATCH("Setup()", "QmTLTIniSectionSpecResult")
}

QmTLTIniSectionSpecResult* QmTLTIniSectionSpecResult::Clone() const
{
    return new QmTLTIniSectionSpecResult(*this);
}

bool QmTLTIniSectionSpecResult::IsEqualTo(const QmTLTSpecResult& other) const
{
    QM_TRY {
        if (!dynamic_cast<const QmTLTIniSectionSpecResult*>(&other))
            return false;
        const QmLong count = GetKeyCount();
        if (count != other.GetKeyCount())
            return false;
        for (QmLong i = 0; i < count; ++i) {
            const QmTLTLookupKey& mine = *keys[i];
            const QmTLTLookupKey& theirs = other.GetKeyAt(i);
            if (mine.LessThan(theirs) || theirs.LessThan(mine))
                return false;
        }
        return true;
    } QM_CATCH("IsEqualTo()", "QmTLTIniSectionSpecResult")
}

void QmTLTIniSectionSpecResult::ClearKeys()
{
    QM_TRY {
        ReclaimKeysFromVector(keys);
    } QM_CATCH("ClearKeys()", "QmTLTIniSectionSpecResult")
}

const QmTLTLookupKey& QmTLTIniSectionSpecResult::GetKeyAt(QmLong lIndex) const
{
    QM_TRY {
        if (lIndex < 0 || lIndex >= GetKeyCount())
            GenerateException("index (value: %d) is out of range [0, %d]", "QmTLTIniSectionSpecResult",
                              static_cast<int>(lIndex), static_cast<int>(GetKeyCount() - 1));
        return *keys[lIndex];
    } QM_CATCH("GetKeyAt()", "QmTLTIniSectionSpecResult")
}

QmLong QmTLTIniSectionSpecResult::InsertKey(QmLong lIndex, const QmTLTLookupKey& key)
{
    QM_TRY {
        const QmLong count = GetKeyCount();
        if (lIndex < -count || lIndex > count)
            GenerateException("index (value: %d) is out of range [%d, %d]", "QmTLTIniSectionSpecResult",
                              static_cast<int>(lIndex), static_cast<int>(-count), static_cast<int>(count));
        const QmLong position = lIndex < 0 ? lIndex + count : lIndex;
        std::unique_ptr<QmTLTLookupKey> clone(key.Clone());
        keys.insert(keys.begin() + position, clone.get());
        clone.release();
        return position;
    } QM_CATCH("InsertKey()", "QmTLTIniSectionSpecResult")
}

QmLong QmTLTIniSectionSpecResult::AppendKey(const QmTLTLookupKey& key)
{
    QM_TRY {
        return InsertKey(GetKeyCount(), key);
    } QM_CATCH("AppendKey()", "QmTLTIniSectionSpecResult")
}

void QmTLTIniSectionSpecResult::ReadFromString(const char* sString)
{
    QM_TRY {
        if (!sString)
            GenerateException("null pointer: sString", "QmTLTIniSectionSpecResult");
        const QmLong count = GetKeyCount();
        if (count == 0)
            GenerateException(kParseMessage, "QmTLTIniSectionSpecResult", sString, 0, "keys");
        const char* noun = count == 1 ? "key" : "keys";

        QmVector<QmTLTLookupKey*> working;
        try {
            working.reserve(keys.size());
            for (const QmTLTLookupKey* key : keys)
                working.push_back(key->Clone());

            const char* rest = sString;
            for (QmLong i = 0; i < count - 1; ++i) {
                const char* found = std::strchr(rest, delimiter);
                if (delimiter == 0 || !found)
                    GenerateException(kParseMessage, "QmTLTIniSectionSpecResult", sString,
                                      static_cast<int>(count), noun);
                QmString piece(QmTLTTextBefore(rest, found));
                working[i]->ReadFromString(piece.GetCString());
                rest = found + 1;
            }
            if (delimiter != 0 && std::strchr(rest, delimiter))
                GenerateException(kTrailingMessage, "QmTLTIniSectionSpecResult", sString,
                                  static_cast<int>(count), noun);
            working[count - 1]->ReadFromString(rest);
        } catch (...) {
            ReclaimKeysFromVector(working);
            throw;
        }
        // Every piece was read: the working keys take the places of the old ones.
        ReclaimKeysFromVector(keys);
        keys.swap(working);
    } QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecResult")
}

void QmTLTIniSectionSpecResult::WriteToString(QmString& sString) const
{
    QM_TRY {
        QmString text, piece;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i > 0)
                text << delimiter;
            piece.Clear();
            keys[static_cast<QmLong>(i)]->WriteToString(piece);
            text << piece;
        }
        sString = text;
    } QM_CATCH("WriteToString()", "QmTLTIniSectionSpecResult")
}
