/*
 * Gives the four key kinds their copying, ordering and text conversion, so that callers can work
 * through QmTLTLookupKey alone. An operation on two keys first passes the other one through
 * CastOrRaise, and its value is used only after that type check. Text enters through SetValue,
 * which calls the kind's own ReadFromString, and leaves through WriteToString.
 * QmTLTTryReadFromString is a second way in that repeats the readers' rules for the built-in
 * kinds, so a change to what a reader accepts has to be made in both places.
 */
#include "tlt/QmTLTLookupKey.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

namespace {

// The cast that LessThan and Copy_RunTimeTypeChecked make: the other key must be of the
// receiving key's class or derive from it.
template <class Key>
const Key& CastOrRaise(const QmTLTLookupKey& self, const QmTLTLookupKey& other, const char* format,
                       const char* sourceClass)
{
    // The pointer form of dynamic_cast yields null on a mismatch, so the message can name both
    // classes; the reference form would throw std::bad_cast instead.
    const Key* p = dynamic_cast<const Key*>(&other);
    if (!p)
        GenerateException(format, sourceClass, self.GetTypeName(), other.GetTypeName());
    return *p;
}

// Both formats take the receiving key's type name first and the other key's second, in the order
// CastOrRaise passes them.
const char* const kLessThanTypeMessage = "operands not of same final type (left: %s, right: %s)";
const char* const kCopyTypeMessage =
    "cannot copy object of different final type (left: %s, right: %s)";

// The readers call this inside their lambdas, before the pointer reaches strlen or a conversion,
// so a null text fails within QmTLTReadWithTail as other refused texts do.
void RaiseIfNull(const char* sStringRep)
{
    if (!sStringRep)
        GenerateException("null pointer: 'sStringRep'", "ReadFromString");
}

}  // namespace

QmTLTLookupKey::~QmTLTLookupKey() = default;

void QmTLTLookupKey::SetValue(const char* sStringRep)
{
    QM_TRY
    {
        ReadFromString(sStringRep);
    }
    // GetTypeName is virtual, so this names the key's actual kind although the method belongs to
    // the base class.
    QM_CATCH("SetValue(const char *)", GetTypeName())
}

// ---- null ----

void QmTLTNullLookupKey::Copy_RunTimeTypeChecked(const QmTLTLookupKey& other)
{
    // There is no value to take; the cast is made for its type check alone, so a key of another
    // kind is still refused.
    QM_TRY
    {
        CastOrRaise<QmTLTNullLookupKey>(*this, other, kCopyTypeMessage, "Copy_RunTimeTypeChecked");
    }
    QM_CATCH("Copy_RunTimeTypeChecked", "QmTLTNullLookupKey")
}

bool QmTLTNullLookupKey::LessThan(const QmTLTLookupKey& other) const
{
    // Null keys are all equal, since neither is less than the other in either order.
    QM_TRY
    {
        CastOrRaise<QmTLTNullLookupKey>(*this, other, kLessThanTypeMessage, "less-than operator");
        return false;
    }
    QM_CATCH("LessThan", "QmTLTNullLookupKey")
}

const char* QmTLTNullLookupKey::GetTypeName() const
{
    return "QmTLTNullLookupKey";
}

// Makes a fresh object instead of handing out theNullLookupKey(), because the owner of a clone
// deletes it.
QmTLTNullLookupKey* QmTLTNullLookupKey::Clone() const
{
    return new QmTLTNullLookupKey();
}

void QmTLTNullLookupKey::ReadFromString(const char*) {}

void QmTLTNullLookupKey::WriteToString(QmString&) const {}

void QmTLTNullLookupKey::SetValue(const char*) {}

const QmTLTNullLookupKey& theNullLookupKey()
{
    // Built on the first call, so it can be used during static initialisation whatever the order
    // of the source files. Callers hold a reference to it and must clone it where they need a key
    // to own.
    static const QmTLTNullLookupKey key;
    return key;
}

// typeid matches the exact class, so a class derived from a built-in kind skips these branches and
// reaches the general road at the end, where its own overrides decide.
bool QmTLTTryReadFromString(QmTLTLookupKey& key, const char* sStringRep)
{
    QM_TRY
    {
        const std::type_info& kind = typeid(key);
        if (kind == typeid(QmTLTIntegerLookupKey)) {
            // Converted into a local first, so a refused text leaves the key as it was.
            QmLong lRead = 0;
            if (!sStringRep || !QmTryConvertValue(lRead, sStringRep, true))
                return false;
            // The static_cast is sound because typeid has just proved the class; it also makes the
            // overload taking a QmLong visible.
            static_cast<QmTLTIntegerLookupKey&>(key).SetValue(lRead);
            return true;
        }
        if (kind == typeid(QmTLTAlphaLookupKey)) {
            if (!sStringRep)
                return false;
            key.ReadFromString(sStringRep);
            return true;
        }
        if (kind == typeid(QmTLTCharLookupKey)) {
            if (!sStringRep || std::strlen(sStringRep) > 1)
                return false;
            // The length is 0 or 1 here. For "" the element read is the terminator, so the key
            // becomes 0; "ab" has already returned false.
            static_cast<QmTLTCharLookupKey&>(key).SetValue(sStringRep[0]);
            return true;
        }
        if (kind == typeid(QmTLTNullLookupKey))
            return true;
    }
    QM_CATCH("QmTLTTryReadFromString()", "QmTLTLookupKey")
    // Another kind of key tells only by raising.
    try {
        // Only a QmException becomes false; an exception of another type passes on to the caller.
        key.SetValue(sStringRep);
        return true;
    } catch (QmException&) {
        return false;
    }
}

// ---- integer ----

QmTLTIntegerLookupKey::QmTLTIntegerLookupKey(const QmTLTIntegerLookupKey& other)
    : QmTLTLookupKey(), value(0)
{
    Copy(other);
}

QmTLTIntegerLookupKey& QmTLTIntegerLookupKey::operator=(const QmTLTIntegerLookupKey& other)
{
    Copy(other);
    return *this;
}

void QmTLTIntegerLookupKey::Copy(const QmTLTIntegerLookupKey& other)
{
    value = other.GetValue();
}

void QmTLTIntegerLookupKey::Copy_RunTimeTypeChecked(const QmTLTLookupKey& other)
{
    QM_TRY
    {
        Copy(CastOrRaise<QmTLTIntegerLookupKey>(*this, other, kCopyTypeMessage,
                                                "Copy_RunTimeTypeChecked"));
    }
    QM_CATCH("Copy_RunTimeTypeChecked", "QmTLTIntegerLookupKey")
}

bool QmTLTIntegerLookupKey::LessThan(const QmTLTLookupKey& other) const
{
    QM_TRY
    {
        return value < CastOrRaise<QmTLTIntegerLookupKey>(*this, other, kLessThanTypeMessage,
                                                          "less-than operator")
                           .value;
    }
    QM_CATCH("LessThan", "QmTLTIntegerLookupKey")
}

const char* QmTLTIntegerLookupKey::GetTypeName() const
{
    return "QmTLTIntegerLookupKey";
}

QmTLTIntegerLookupKey* QmTLTIntegerLookupKey::Clone() const
{
    return new QmTLTIntegerLookupKey(*this);
}

void QmTLTIntegerLookupKey::ReadFromString(const char* sStringRep)
{
    QmTLTReadWithTail(sStringRep, "\" is not a valid integer lookup key.", "ReadFromString",
                      "QmTLTIntegerLookupKey", [&] {
                          RaiseIfNull(sStringRep);
                          // The member is assigned only after the conversion has returned, so a
                          // text that raises keeps the previous number.
                          QmLong lRead = 0;
                          QmConvertValue(lRead, sStringRep, true);
                          value = lRead;
                      });
}

void QmTLTIntegerLookupKey::WriteToString(QmString& sString) const
{
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, which fits the
    // 16 bytes.
    QM_TRY
    {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
        sString.Copy(buffer);
    }
    QM_CATCH("WriteToString", "QmTLTIntegerLookupKey")
}

// ---- character ----

QmTLTCharLookupKey::QmTLTCharLookupKey(const QmTLTCharLookupKey& other) : QmTLTLookupKey(), value(0)
{
    Copy(other);
}

QmTLTCharLookupKey& QmTLTCharLookupKey::operator=(const QmTLTCharLookupKey& other)
{
    Copy(other);
    return *this;
}

void QmTLTCharLookupKey::Copy(const QmTLTCharLookupKey& other)
{
    value = other.GetValue();
}

void QmTLTCharLookupKey::Copy_RunTimeTypeChecked(const QmTLTLookupKey& other)
{
    QM_TRY
    {
        Copy(CastOrRaise<QmTLTCharLookupKey>(*this, other, kCopyTypeMessage,
                                             "Copy_RunTimeTypeChecked"));
    }
    QM_CATCH("Copy_RunTimeTypeChecked", "QmTLTCharLookupKey")
}

bool QmTLTCharLookupKey::LessThan(const QmTLTLookupKey& other) const
{
    // Plain char may be signed or unsigned depending on the platform; the casts fix the order.
    // Byte 0xE9 counts as -23 and 'A' as 65, so 0xE9 comes first. QmTLTMakePlainKey and
    // QmTLTAppendPlainForm depend on this same order.
    QM_TRY
    {
        const QmTLTCharLookupKey& o = CastOrRaise<QmTLTCharLookupKey>(
            *this, other, kLessThanTypeMessage, "less-than operator");
        return static_cast<signed char>(value) < static_cast<signed char>(o.value);
    }
    QM_CATCH("LessThan", "QmTLTCharLookupKey")
}

const char* QmTLTCharLookupKey::GetTypeName() const
{
    return "QmTLTCharLookupKey";
}

QmTLTCharLookupKey* QmTLTCharLookupKey::Clone() const
{
    return new QmTLTCharLookupKey(*this);
}

void QmTLTCharLookupKey::ReadFromString(const char* sStringRep)
{
    QmTLTReadWithTail(
        sStringRep, "\" is not a valid character lookup key.", "ReadFromString",
        "QmTLTCharLookupKey", [&] {
            RaiseIfNull(sStringRep);
            // Checked before the assignment, so a text that is too long leaves the old character
            // in place.
            if (std::strlen(sStringRep) > 1)
                GenerateException(
                    "the string, \"%s\", cannot be reliably [represented by/translated to] "
                    "a single character",
                    "QmTLTCharLookupKey", sStringRep);
            value = sStringRep[0];
        });
}

void QmTLTCharLookupKey::WriteToString(QmString& sString) const
{
    QM_TRY
    {
        sString = value;
    }
    QM_CATCH("WriteToString", "QmTLTCharLookupKey")
}

// ---- alpha ----

QmTLTAlphaLookupKey::QmTLTAlphaLookupKey(const char* sValue)
{
    QM_TRY
    {
        value.Copy(sValue);
    }
    QM_CATCH("constructor(const char *)", "QmTLTAlphaLookupKey")
}

QmTLTAlphaLookupKey::QmTLTAlphaLookupKey(const QmTLTAlphaLookupKey& other) : QmTLTLookupKey()
{
    Copy(other);
}

QmTLTAlphaLookupKey& QmTLTAlphaLookupKey::operator=(const QmTLTAlphaLookupKey& other)
{
    Copy(other);
    return *this;
}

void QmTLTAlphaLookupKey::Copy(const QmTLTAlphaLookupKey& other)
{
    // GetText points into the other key's own buffer, so a self-copy would read from the string
    // being written. The test makes self-assignment do nothing.
    QM_TRY
    {
        if (&other != this)
            value.Copy(other.GetText());
    }
    QM_CATCH("Copy", "QmTLTAlphaLookupKey")
}

void QmTLTAlphaLookupKey::Copy_RunTimeTypeChecked(const QmTLTLookupKey& other)
{
    QM_TRY
    {
        Copy(CastOrRaise<QmTLTAlphaLookupKey>(*this, other, kCopyTypeMessage,
                                              "Copy_RunTimeTypeChecked"));
    }
    QM_CATCH("Copy_RunTimeTypeChecked", "QmTLTAlphaLookupKey")
}

bool QmTLTAlphaLookupKey::LessThan(const QmTLTLookupKey& other) const
{
    // Walks both texts to the first folded byte that differs. "abC" against "ABD" matches twice,
    // then 'C' < 'D' gives true. Folding to capitals also places the characters between the two
    // alphabets: '_' (95) comes after 'b', which counts as 66. Bytes are read as unsigned, so
    // 128-255 come last here, unlike in character keys.
    QM_TRY
    {
        const QmTLTAlphaLookupKey& o =
            CastOrRaise<QmTLTAlphaLookupKey>(*this, other, kLessThanTypeMessage, "LessThan");
        const unsigned char* a = reinterpret_cast<const unsigned char*>(GetText());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(o.GetText());
        for (;; ++a, ++b) {
            // Only a to z fold; every other byte keeps its value.
            unsigned char ca =
                (*a >= 'a' && *a <= 'z') ? static_cast<unsigned char>(*a - 'a' + 'A') : *a;
            unsigned char cb =
                (*b >= 'a' && *b <= 'z') ? static_cast<unsigned char>(*b - 'a' + 'A') : *b;
            // The terminator takes part in the comparison: "AB" against "ABC" ends as 0 against
            // 'C', so the shorter text is less.
            if (ca != cb)
                return ca < cb;
            // Both texts end here and are equal. Stopping at this point keeps the pointers from
            // running past the terminators.
            if (ca == 0)
                return false;
        }
    }
    QM_CATCH("LessThan", "QmTLTAlphaLookupKey")
}

const char* QmTLTAlphaLookupKey::GetTypeName() const
{
    return "QmTLTAlphaLookupKey";
}

QmTLTAlphaLookupKey* QmTLTAlphaLookupKey::Clone() const
{
    return new QmTLTAlphaLookupKey(*this);
}

void QmTLTAlphaLookupKey::ReadFromString(const char* sStringRep)
{
    QmTLTReadWithTail(sStringRep, "\" is not a valid alpha lookup key.", "ReadFromString",
                      "QmTLTAlphaLookupKey", [&] {
                          // Null is the only text an alpha key refuses.
                          RaiseIfNull(sStringRep);
                          value.Copy(sStringRep);
                      });
}

void QmTLTAlphaLookupKey::WriteToString(QmString& sString) const
{
    // If the target is the key's own string, it already holds the text, and copying would read
    // from the buffer being written.
    QM_TRY
    {
        if (&sString != &value)
            sString.Copy(GetText());
    }
    QM_CATCH("WriteToString", "QmTLTAlphaLookupKey")
}
