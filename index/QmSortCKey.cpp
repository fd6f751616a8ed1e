/*
 * Orders sort elements by running memcmp over their first m_keyLength bytes. The three tests
 * differ only in the sign they look for, so exactly one of them holds for any two elements.
 */
#include "index/QmSortCKey.h"

#include <cstring>

namespace {

const char kClass[] = "QmSortCKey";

}  // namespace

// A length of 0 is accepted: memcmp then compares nothing and every two elements count as equal.
QmSortCKey::QmSortCKey(QmLong keyLength) : m_keyLength(keyLength)
{
    QM_TRY
    {
        if (keyLength < 0)
            GenerateException("Key length of %d is illegal", kClass, static_cast<int>(keyLength));
    }
    QM_CATCH("QmSortCKey()", kClass)
}

QmSortCKey::~QmSortCKey() = default;

// memcmp compares as unsigned bytes, the order comparable keys are built for.
bool QmSortCKey::IsEqual(const char* a, const char* b) const
{
    return std::memcmp(a, b, static_cast<std::size_t>(m_keyLength)) == 0;
}

bool QmSortCKey::IsLess(const char* a, const char* b) const
{
    // The first differing byte decides: 7F 00 is less than 80 00, although a signed char would put
    // 80 first.
    return std::memcmp(a, b, static_cast<std::size_t>(m_keyLength)) < 0;
}

bool QmSortCKey::IsGreater(const char* a, const char* b) const
{
    return std::memcmp(a, b, static_cast<std::size_t>(m_keyLength)) > 0;
}

QmSortCriterion* QmSortCKey::Clone() const
{
    QM_TRY
    {
        return new QmSortCKey(m_keyLength);
    }
    QM_CATCH("Clone()", kClass)
}
