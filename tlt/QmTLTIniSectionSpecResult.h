// A result: an ordered row of lookup keys, one per result component. The result owns its keys;
// keys of any kind are accepted.
// Text form: the keys' texts joined by the delimiter ("~" by default); reading needs exactly one
// piece per key the result already holds and fills those keys, all or nothing.
#pragma once

#include "tlt/QmTLTSpec.h"

class QmTLTIniSectionSpecResult : public QmTLTSpecResult {
public:
    QmTLTIniSectionSpecResult();
    QmTLTIniSectionSpecResult(const QmTLTIniSectionSpecResult& other);
    QmTLTIniSectionSpecResult& operator=(const QmTLTIniSectionSpecResult& other);
    ~QmTLTIniSectionSpecResult() override;

    QmTLTIniSectionSpecResult* Clone() const override;
    // Same result class, same key count, keys pairwise equal; the delimiter is not compared.
    bool IsEqualTo(const QmTLTSpecResult& other) const override;
    void ClearKeys() override;
    const QmTLTLookupKey& GetKeyAt(QmLong lIndex) const override;
    QmLong GetKeyCount() const override { return static_cast<QmLong>(keys.size()); }
    // Inserts a clone before position lIndex (-count..count; negative counts from the end).
    QmLong InsertKey(QmLong lIndex, const QmTLTLookupKey& key) override;
    QmLong AppendKey(const QmTLTLookupKey& key) override;
    char GetDelimiterChar() const override { return delimiter; }
    void SetDelimiterChar(char cDelimiter) override { delimiter = cDelimiter; }
    void ReadFromString(const char* sString) override;
    // A result without keys writes the empty text.
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTIniSectionSpecResult& other);
    // Replaces the keys by clones of the given ones; null leaves the result empty.
    void Setup(const QmVector<QmTLTLookupKey*>* pKeys);
    // Deletes the keys from the last to the first until the vector is empty.
    static void ReclaimKeysFromVector(QmVector<QmTLTLookupKey*>& vKeys);

private:
    QmVector<QmTLTLookupKey*> keys;
    char delimiter;
};
