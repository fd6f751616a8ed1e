// A standard vector (storage from QmAllocator) with a base index: operator[] takes indexes from
// baseIndex to baseIndex + size - 1 and raises "Index %d out of range; array is from %d to %d"
// (class "QmVector") outside them. Every other operation is the standard vector's, 0-based.
// A vector of plain pointers does not delete the pointees (QmPointerVector does).
//
// Stream form of QmVector<QmLong> (WriteAsArray/Read, defined in foundation/QmStreamForms.cpp as
// specialisations declared in foundation/QmStreamForms.h): versioned header tag 0, version 400.
#pragma once

#include <initializer_list>
#include <vector>

#include "foundation/QmAllocator.h"
#include "foundation/QmException.h"
#include "foundation/QmTypes.h"

class QmIO;
class QmInputStreamInterface;
class QmOutputStreamInterface;

template <class T>
class QmVector : public std::vector<T, QmAllocator<T>> {
public:
    using Base = std::vector<T, QmAllocator<T>>;
    using typename Base::const_reference;
    using typename Base::reference;
    using typename Base::size_type;

    QmVector() = default;
    explicit QmVector(size_type n) : Base(n) {}
    QmVector(size_type n, const T& value) : Base(n, value) {}
    QmVector(std::initializer_list<T> values) : Base(values) {}
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    QmVector(It first, It last) : Base(first, last)
    {}
    QmVector(const QmVector& other) = default;
    QmVector(QmVector&& other) noexcept = default;
    QmVector& operator=(const QmVector& other) = default;
    QmVector& operator=(QmVector&& other) noexcept = default;
    virtual ~QmVector() = default;

    // Range-checked access in base-index numbering.
    reference operator[](QmLong index) { return Base::operator[](CheckedPosition(index)); }
    const_reference operator[](QmLong index) const
    {
        return Base::operator[](CheckedPosition(index));
    }

    QmLong GetBaseIndex() const { return m_baseIndex; }
    void SetBaseIndex(QmLong baseIndex) { m_baseIndex = baseIndex; }

    // Stream form; defined only for QmVector<QmLong>.
    void WriteAsArray(QmIO& out) const;
    void WriteAsArray(QmOutputStreamInterface& out) const;
    void Read(QmInputStreamInterface& in);

private:
    size_type CheckedPosition(QmLong index) const
    {
        const QmULong position = static_cast<QmULong>(index) - static_cast<QmULong>(m_baseIndex);
        if (position >= Base::size())
            GenerateException(
                "Index %d out of range; array is from %d to %d", "QmVector",
                static_cast<int>(index), static_cast<int>(m_baseIndex),
                static_cast<int>(m_baseIndex + static_cast<QmLong>(Base::size()) - 1));
        return position;
    }

    QmLong m_baseIndex = 0;
};
