// A vector kept in ascending order of a Less predicate, with binary search. V is a QmVector, a
// QmPointerVector (the sorted vector then owns its elements) or another QmSortedVector over the
// same elements. Elements are values or pointers; a search takes a pointer to the value sought
// (for a vector of pointers, an element itself). Positions are in base-index numbering.
#pragma once

#include <type_traits>

#include "foundation/QmException.h"
#include "foundation/QmPredicates.h"
#include "foundation/QmVector.h"

template <class T, class V = QmVector<T>,
          class Less = QmPredicateLess<std::remove_cv_t<std::remove_pointer_t<T>>>,
          class Equal = QmPredicateEqual<std::remove_cv_t<std::remove_pointer_t<T>>>>
class QmSortedVector : public V {
public:
    using Sought = std::remove_cv_t<std::remove_pointer_t<T>>;
    using typename V::size_type;

    QmSortedVector() = default;
    QmSortedVector(const Less& less, const Equal& equal) : m_less(less), m_equal(equal) {}

    // The lower bound of sought (the first element not less than it); bEqual tells whether the
    // element there equals it. A null sought raises "Null pointer passed to FindPosition".
    QmLong FindPosition(const Sought* sought, bool& bEqual) const
    {
        if (!sought)
            GenerateException("Null pointer passed to FindPosition", "QmSortedVector");
        const size_type pos = LowerBoundIndex(sought);
        bEqual = pos < this->size() && m_equal(ElementArg(pos), SoughtArg(sought));
        return ToPosition(pos);
    }

    // Inserts before any elements equal to element and returns its position. A null element of a
    // vector of pointers raises "Null pointer passed to InsertElement".
    QmLong InsertElement(const T& element)
    {
        const Sought* sought;
        if constexpr (std::is_pointer_v<T>) {
            if (!element)
                GenerateException("Null pointer passed to InsertElement", "QmSortedVector");
            sought = element;
        } else {
            sought = &element;
        }
        const size_type pos = LowerBoundIndex(sought);
        this->insert(this->begin() + static_cast<std::ptrdiff_t>(pos), element);
        return ToPosition(pos);
    }

    // The first element not less than sought, and the first element greater than it.
    QmLong LowerBound(const Sought* sought) const
    {
        if (!sought)
            GenerateException("Null pointer passed to LowerBound", "QmSortedVector");
        return ToPosition(LowerBoundIndex(sought));
    }
    QmLong UpperBound(const Sought* sought) const
    {
        if (!sought)
            GenerateException("Null pointer passed to UpperBound", "QmSortedVector");
        size_type low = 0, high = this->size();
        while (low < high) {
            const size_type mid = low + (high - low) / 2;
            if (m_less(SoughtArg(sought), ElementArg(mid)))
                high = mid;
            else
                low = mid + 1;
        }
        return ToPosition(low);
    }

    const Less& GetLess() const { return m_less; }
    const Equal& GetEqual() const { return m_equal; }

private:
    size_type LowerBoundIndex(const Sought* sought) const
    {
        size_type low = 0, high = this->size();
        while (low < high) {
            const size_type mid = low + (high - low) / 2;
            if (m_less(ElementArg(mid), SoughtArg(sought)))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
    QmLong ToPosition(size_type pos) const
    {
        return static_cast<QmLong>(pos) + this->GetBaseIndex();
    }

    // The predicates see pointers for a vector of pointers and references for a vector of values.
    decltype(auto) ElementArg(size_type pos) const
    {
        const T& e = *(this->cbegin() + static_cast<std::ptrdiff_t>(pos));
        if constexpr (std::is_pointer_v<T>)
            return static_cast<const Sought*>(e);
        else
            return (e);
    }
    static decltype(auto) SoughtArg(const Sought* sought)
    {
        if constexpr (std::is_pointer_v<T>)
            return sought;
        else
            return (*sought);
    }

    Less m_less;
    Equal m_equal;
};
