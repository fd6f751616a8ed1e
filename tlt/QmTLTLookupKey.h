// Lookup keys: one value of a table dimension or of a result component, of one of four kinds
// (null, integer, character, alpha). Keys are handled through QmTLTLookupKey, owned by
// QmPolymorph<QmTLTLookupKey> holders or by the range or result that made them, and copied by
// cloning. Keys of one kind are ordered by LessThan; two keys are equal when neither is less than
// the other. Keys of different kinds are never compared or copied into each other.
// Text form: integer keys as decimal digits with "-" for negatives, character keys as their one
// character (empty for 0), alpha keys as their text; null keys have none.
#pragma once

#include "foundation/QmPolymorph.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"

class QmTLTLookupKey {
public:
    // Takes the other key's value; refused unless the other is of this key's class (or derives).
    virtual void Copy_RunTimeTypeChecked(const QmTLTLookupKey& other) = 0;
    // Strict ordering within one kind; refused for keys of another kind.
    virtual bool LessThan(const QmTLTLookupKey& other) const = 0;
    virtual ~QmTLTLookupKey();
    virtual const char* GetTypeName() const = 0;
    virtual QmTLTLookupKey* Clone() const = 0;
    // All or nothing: the value changes only when the whole text has been accepted.
    virtual void ReadFromString(const char* sStringRep) = 0;
    virtual void WriteToString(QmString& sString) const = 0;
    virtual void SetValue(const char* sStringRep);
};

class QmTLTNullLookupKey : public QmTLTLookupKey {
public:
    QmTLTNullLookupKey() = default;
    void Copy_RunTimeTypeChecked(const QmTLTLookupKey& other) override;
    bool LessThan(const QmTLTLookupKey& other) const override;
    const char* GetTypeName() const override;
    QmTLTNullLookupKey* Clone() const override;
    // Accepts any text, a null pointer included, and keeps nothing.
    void ReadFromString(const char* sStringRep) override;
    // Leaves the string as it is.
    void WriteToString(QmString& sString) const override;
    void SetValue(const char* sStringRep) override;
};

// The one null key of the run: the filler of undescribed dimensions and the prototype that a
// default-made QmPolymorph<QmTLTLookupKey> holds a clone of.
const QmTLTNullLookupKey& theNullLookupKey();

template <>
struct QmPolymorphPrototype<QmTLTLookupKey> {
    static const QmTLTLookupKey* Get() { return &theNullLookupKey(); }
};

// Reads a text into a key as SetValue does, without raising: false, and the key unchanged,
// where SetValue would raise. Keys of the built-in kinds make no exception on the way, for
// callers that read many texts of which some are not valid keys.
bool QmTLTTryReadFromString(QmTLTLookupKey& key, const char* sStringRep);

class QmTLTIntegerLookupKey : public QmTLTLookupKey {
public:
    explicit QmTLTIntegerLookupKey(QmLong lValue = 0) : value(lValue) {}
    QmTLTIntegerLookupKey(const QmTLTIntegerLookupKey& other);
    QmTLTIntegerLookupKey& operator=(const QmTLTIntegerLookupKey& other);

    void Copy_RunTimeTypeChecked(const QmTLTLookupKey& other) override;
    bool LessThan(const QmTLTLookupKey& other) const override;
    const char* GetTypeName() const override;
    QmTLTIntegerLookupKey* Clone() const override;
    // Leading blanks, an optional sign and decimal digits in the signed 32-bit range; "" is 0.
    void ReadFromString(const char* sStringRep) override;
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTIntegerLookupKey& other);
    QmLong GetValue() const { return value; }
    using QmTLTLookupKey::SetValue;
    void SetValue(QmLong lValue) { value = lValue; }

private:
    QmLong value;
};

class QmTLTCharLookupKey : public QmTLTLookupKey {
public:
    explicit QmTLTCharLookupKey(char cValue = 0) : value(cValue) {}
    QmTLTCharLookupKey(const QmTLTCharLookupKey& other);
    QmTLTCharLookupKey& operator=(const QmTLTCharLookupKey& other);

    void Copy_RunTimeTypeChecked(const QmTLTLookupKey& other) override;
    // Compares as signed bytes: 128-255 order before 0-127.
    bool LessThan(const QmTLTLookupKey& other) const override;
    const char* GetTypeName() const override;
    QmTLTCharLookupKey* Clone() const override;
    // At most one character; the empty text is the character 0.
    void ReadFromString(const char* sStringRep) override;
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTCharLookupKey& other);
    char GetValue() const { return value; }
    using QmTLTLookupKey::SetValue;
    void SetValue(char cValue) { value = cValue; }

private:
    char value;
};

class QmTLTAlphaLookupKey : public QmTLTLookupKey {
public:
    // A null text gives the empty string.
    explicit QmTLTAlphaLookupKey(const char* sValue = nullptr);
    QmTLTAlphaLookupKey(const QmTLTAlphaLookupKey& other);
    QmTLTAlphaLookupKey& operator=(const QmTLTAlphaLookupKey& other);

    void Copy_RunTimeTypeChecked(const QmTLTLookupKey& other) override;
    // Byte by byte with only a-z folded to A-Z, as unsigned bytes; a prefix is the smaller.
    bool LessThan(const QmTLTLookupKey& other) const override;
    const char* GetTypeName() const override;
    QmTLTAlphaLookupKey* Clone() const override;
    // Every text, the empty one included, is taken as it is.
    void ReadFromString(const char* sStringRep) override;
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTAlphaLookupKey& other);
    QmString GetValue() const { return value; }
    // The held text without a copy.
    const char* GetText() const { return value.GetCString(); }

private:
    QmString value;
};
