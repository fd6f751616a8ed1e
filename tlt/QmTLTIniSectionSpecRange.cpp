/*
 * Keeps a closed interval as two heap-allocated lookup keys behind raw owning pointers, plus the
 * character that joins them in text. Keys from outside pass a check for one run-time type and then
 * a check of their order before they are stored. New keys are cloned into local smart pointers
 * first and take over the members only when nothing can fail any more. Order and equality rest on
 * the keys' LessThan alone. When text is read, the keys already held decide how each bound is
 * parsed, so a range needs bounds of the right kind beforehand.
 */
#include "tlt/QmTLTIniSectionSpecRange.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

// The first key stays in a smart pointer until the second exists. If the second allocation threw,
// the destructor would not run for the half-built object, and a key stored directly in lowerBound
// would leak.
QmTLTIniSectionSpecRange::QmTLTIniSectionSpecRange()
    : lowerBound(nullptr), upperBound(nullptr), boundsSeparator('-')
{
    QM_TRY
    {
        std::unique_ptr<QmTLTLookupKey> lower(new QmTLTIntegerLookupKey(0));
        upperBound = new QmTLTIntegerLookupKey(0);
        lowerBound = lower.release();
    }
    QM_CATCH("constructor()", "QmTLTIniSectionSpecRange")
}

// The type check comes before the order check, so LessThan sees only keys of one run-time type
// here. Both checks are virtual, but during construction the versions of this class run, even when
// a derived range is being built.
QmTLTIniSectionSpecRange::QmTLTIniSectionSpecRange(const QmTLTLookupKey& lower,
                                                   const QmTLTLookupKey& upper)
    : lowerBound(nullptr), upperBound(nullptr), boundsSeparator('-')
{
    QM_TRY
    {
        EnsureRunTimeTypeIdentity(lower, upper);
        ValidateBoundsCandidates(lower, upper);
        Setup(lower, upper);
    }
    QM_CATCH("constructor(const QmTLTLookupKey &, const QmTLTLookupKey &)",
             "QmTLTIniSectionSpecRange")
}

// Both pointers must start as null because Copy deletes whatever they hold before it stores the
// clones.
QmTLTIniSectionSpecRange::QmTLTIniSectionSpecRange(const QmTLTIniSectionSpecRange& other)
    : QmTLTSpecRange(), lowerBound(nullptr), upperBound(nullptr), boundsSeparator('-')
{
    // Copy replaces the bounds only once both clones exist, so a failure leaves nothing behind.
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("copy constructor", "QmTLTIniSectionSpecRange")
}

QmTLTIniSectionSpecRange& QmTLTIniSectionSpecRange::operator=(const QmTLTIniSectionSpecRange& other)
{
    QM_TRY
    {
        Copy(other);
        return *this;
    }
    QM_CATCH("operator =", "QmTLTIniSectionSpecRange")
}

QmTLTIniSectionSpecRange::~QmTLTIniSectionSpecRange()
{
    delete lowerBound;
    delete upperBound;
}

// Takes over the separator as well, which Setup leaves alone. Both clones are made before any
// member changes, and the keys are not checked again because they come from an existing range.
void QmTLTIniSectionSpecRange::Copy(const QmTLTIniSectionSpecRange& other)
{
    QM_TRY
    {
        if (&other == this)
            return;
        std::unique_ptr<QmTLTLookupKey> lower(other.GetLowerBound().Clone());
        std::unique_ptr<QmTLTLookupKey> upper(other.GetUpperBound().Clone());
        boundsSeparator = other.boundsSeparator;
        delete lowerBound;
        lowerBound = lower.release();
        delete upperBound;
        upperBound = upper.release();
    }
    QM_CATCH("Copy()", "QmTLTIniSectionSpecRange")
}

// Since the clones exist before the old keys are deleted, the arguments may refer to this range's
// own bounds. Passing the upper bound of [3, 8] for both turns the range into [8, 8].
void QmTLTIniSectionSpecRange::Setup(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper)
{
    QM_TRY
    {
        std::unique_ptr<QmTLTLookupKey> newLower(lower.Clone());
        std::unique_ptr<QmTLTLookupKey> newUpper(upper.Clone());
        delete lowerBound;
        lowerBound = newLower.release();
        delete upperBound;
        upperBound = newUpper.release();
    }
    QM_CATCH("Setup", "QmTLTIniSectionSpecRange")
}

QmTLTIniSectionSpecRange* QmTLTIniSectionSpecRange::Clone() const
{
    QM_TRY
    {
        return new QmTLTIniSectionSpecRange(*this);
    }
    QM_CATCH("Clone()", "QmTLTIniSectionSpecRange")
}

// Two keys count as equal when neither is less than the other, so no equality operator is needed
// on keys. For [1, 5] against [1, 7] the lower bounds agree, but 5 is less than 7, and the result
// is false.
bool QmTLTIniSectionSpecRange::IsEqualTo(const QmTLTSpecRange& other) const
{
    if (typeid(other) != typeid(*this))
        return false;
    const QmTLTLookupKey& otherLower = other.GetLowerBound();
    const QmTLTLookupKey& otherUpper = other.GetUpperBound();
    return !lowerBound->LessThan(otherLower) && !otherLower.LessThan(*lowerBound) &&
           !upperBound->LessThan(otherUpper) && !otherUpper.LessThan(*upperBound);
}

// The candidate is checked against the current upper bound, so the order of calls matters: to move
// [1, 5] to [10, 20], set the upper bound first, as 10 would be rejected against 5. The value goes
// into the existing key object, so a reference from GetLowerBound stays valid, whereas SetBounds,
// Copy and ReadFromString replace that object.
void QmTLTIniSectionSpecRange::SetLowerBound(const QmTLTLookupKey& key)
{
    QM_TRY
    {
        EnsureRunTimeTypeIdentity(key, *upperBound);
        ValidateBoundsCandidates(key, *upperBound);
        lowerBound->Copy_RunTimeTypeChecked(key);
    }
    QM_CATCH("SetLowerBound()", "QmTLTIniSectionSpecRange")
}

// Mirror case of SetLowerBound: to move [10, 20] down to [1, 5], set the lower bound first. In a
// type mismatch message, "first" is the new key and "second" the current lower bound.
void QmTLTIniSectionSpecRange::SetUpperBound(const QmTLTLookupKey& key)
{
    QM_TRY
    {
        EnsureRunTimeTypeIdentity(key, *lowerBound);
        ValidateBoundsCandidates(*lowerBound, key);
        upperBound->Copy_RunTimeTypeChecked(key);
    }
    QM_CATCH("SetUpperBound()", "QmTLTIniSectionSpecRange")
}

// The two keys are checked against each other and not against the current bounds, so a jump from
// [1, 5] to [10, 20] works in one call.
void QmTLTIniSectionSpecRange::SetBounds(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper)
{
    QM_TRY
    {
        EnsureRunTimeTypeIdentity(lower, upper);
        ValidateBoundsCandidates(lower, upper);
        Setup(lower, upper);
    }
    QM_CATCH("SetBounds()", "QmTLTIniSectionSpecRange")
}

// typeid on these references gives the class of the actual object, so a key of a derived class
// does not match one of its base. The finished message is passed as an argument to "%s", so a
// percent sign in it is not taken as a format.
void QmTLTIniSectionSpecRange::EnsureRunTimeTypeIdentity(const QmTLTLookupKey& first,
                                                         const QmTLTLookupKey& second) const
{
    QM_TRY
    {
        if (typeid(first) == typeid(second))
            return;
        QmString message;
        message << "keys are not of same run-time type: \n"
                << "\ttype of first: " << first.GetTypeName() << "\n"
                << "\ttype of second: " << second.GetTypeName() << "\n";
        GenerateException("%s", "QmTLTIniSectionSpecRange", message.GetCString());
    }
    QM_CATCH("EnsureRunTimeTypeIdentity()", "QmTLTIniSectionSpecRange")
}

// Only an upper key less than the lower one is refused. The pair 3, 3 passes as a single-key
// range, while 5, 3 raises the exception.
void QmTLTIniSectionSpecRange::ValidateBoundsCandidates(const QmTLTLookupKey& lower,
                                                        const QmTLTLookupKey& upper) const
{
    QM_TRY
    {
        if (!upper.LessThan(lower))
            return;
        QmString lowerText, upperText, message;
        lower.WriteToString(lowerText);
        upper.WriteToString(upperText);
        message << "invalid bounds: [" << lowerText << ", " << upperText << "]";
        GenerateException("%s", "QmTLTIniSectionSpecRange", message.GetCString());
    }
    QM_CATCH("ValidateBoundsCandidates()", "QmTLTIniSectionSpecRange")
}

void QmTLTIniSectionSpecRange::ReadFromString(const char* sString)
{
    QM_TRY
    {
        if (!sString)
            GenerateException("null pointer: sString", "QmTLTIniSectionSpecRange");
        std::unique_ptr<QmTLTLookupKey> lower(lowerBound->Clone());
        std::unique_ptr<QmTLTLookupKey> upper(upperBound->Clone());
        const char* separator = std::strchr(sString, boundsSeparator);
        if (boundsSeparator == 0 || !separator) {
            // A zero separator switches splitting off and has to be tested by itself: strchr finds
            // the terminating zero when asked for 0, so separator + 1 would then point past the
            // end of the text.
            lower->ReadFromString(sString);
            // Both bounds get the same value, "5" giving [5, 5], so this branch needs no order
            // check.
            upper->Copy_RunTimeTypeChecked(*lower);
        } else {
            // The key reader takes a C string without a length, so the lower part needs a
            // terminated copy of its own. The upper part already ends where the whole text ends.
            QmString before(QmTLTTextBefore(sString, separator));
            lower->ReadFromString(before.GetCString());
            // Everything after the first separator goes to the upper key: "3-7" hands it "7", and
            // "3-7-9" hands it "7-9".
            upper->ReadFromString(separator + 1);
            ValidateBoundsCandidates(*lower, *upper);
        }
        // The working keys are clones of the bounds, so they simply take their places.
        delete lowerBound;
        lowerBound = lower.release();
        delete upperBound;
        upperBound = upper.release();
    }
    QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecRange")
}

// Both key texts are finished before sString is cleared, so a key that fails to write leaves the
// caller's string as it was. A single-key range such as [5, 5] comes out as "5-5".
void QmTLTIniSectionSpecRange::WriteToString(QmString& sString) const
{
    QM_TRY
    {
        QmString lowerText, upperText;
        lowerBound->WriteToString(lowerText);
        upperBound->WriteToString(upperText);
        sString.Clear();
        sString << lowerText << boundsSeparator << upperText;
    }
    QM_CATCH("WriteToString()", "QmTLTIniSectionSpecRange")
}
