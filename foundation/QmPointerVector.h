// A QmVector of pointers that owns its pointees: every operation that drops elements (erase,
// clear, pop_back, a shrinking resize, assignment, destruction) deletes the non-null pointees
// through their virtual destructors. assign is not offered. Copies duplicate every pointee, by the
// element's Clone where it has one and by its copy constructor otherwise; null pointers stay null.
// Since erase deletes, the erase-remove idiom does not fit (the tail that std::remove leaves holds
// pointers that are still in use); erase the elements one by one instead.
#pragma once

#include <type_traits>
#include <utility>

#include "foundation/QmException.h"
#include "foundation/QmVector.h"

template <class T, class V = QmVector<T*>>
class QmPointerVector : public V {
public:
    using typename V::const_iterator;
    using typename V::iterator;
    using typename V::size_type;

    QmPointerVector() = default;
    // Takes over the copied pointer array, then replaces each pointer by a duplicate.
    QmPointerVector(const QmPointerVector& other) : V(other)
    {
        try {
            InplaceCopy();
        } catch (...) {
            // InplaceCopy nulled the pointers it could not replace; drop the duplicates made.
            clear();
            throw;
        }
    }
    QmPointerVector(QmPointerVector&& other) noexcept : V(std::move(other)) { other.V::clear(); }
    QmPointerVector& operator=(const QmPointerVector& other)
    {
        if (this != &other) {
            clear();
            this->SetBaseIndex(other.GetBaseIndex());
            Copy(other);
        }
        return *this;
    }
    QmPointerVector& operator=(QmPointerVector&& other) noexcept
    {
        if (this != &other) {
            clear();
            V::operator=(std::move(other));
            other.V::clear();
        }
        return *this;
    }
    ~QmPointerVector() override
    {
        try {
            clear();
        } catch (...) {
        }
    }

    // Deletes each non-null pointee in [first, last), then removes the range.
    iterator erase(const_iterator first, const_iterator last)
    {
        for (const_iterator it = first; it != last; ++it)
            delete *it;
        return V::erase(first, last);
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    void clear() { erase(this->cbegin(), this->cend()); }
    void pop_back()
    {
        delete this->back();
        V::pop_back();
    }
    // Shrinking deletes the dropped pointees; growing adds null pointers.
    void resize(size_type n)
    {
        if (n < this->size())
            erase(this->cbegin() + static_cast<std::ptrdiff_t>(n), this->cend());
        else
            V::resize(n, nullptr);
    }
    template <class... Args>
    void assign(Args&&...) = delete;

    // Appends a duplicate of each of other's elements, in order.
    void Copy(const QmPointerVector& other)
    {
        QM_TRY
        {
            // By position, so that copying a vector onto its own end stays safe.
            const size_type n = other.size();
            this->reserve(this->size() + n);
            for (size_type i = 0; i < n; ++i)
                this->push_back(Duplicate(*(other.cbegin() + static_cast<std::ptrdiff_t>(i))));
        }
        QM_CATCH("Copy()", "QmPointerVector")
    }

    // Replaces each pointer by a pointer to a duplicate of its pointee. When a duplicate cannot be
    // made, the pointers not yet replaced are nulled so that no pointee is owned twice.
    void InplaceCopy()
    {
        size_type i = 0;
        try {
            QM_TRY
            {
                for (; i < this->size(); ++i)
                    Slot(i) = Duplicate(Slot(i));
            }
            QM_CATCH("InplaceCopy()", "QmPointerVector")
        } catch (...) {
            for (; i < this->size(); ++i)
                Slot(i) = nullptr;
            throw;
        }
    }

private:
    T*& Slot(size_type i) { return *(this->begin() + static_cast<std::ptrdiff_t>(i)); }

    static T* Duplicate(const T* p)
    {
        if (!p)
            return nullptr;
        if constexpr (requires { p->Clone(); })
            return static_cast<T*>(p->Clone());
        else
            return new T(*p);
    }
};
