// Function objects that order and compare the elements of sorted vectors. Applied to pointers they
// compare the pointees.
#pragma once

#include <functional>
#include <type_traits>

template <class T>
struct QmPredicateLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
    bool operator()(const T* a, const T* b) const { return *a < *b; }
};

template <class T>
struct QmPredicateEqual {
    bool operator()(const T& a, const T& b) const { return a == b; }
    bool operator()(const T* a, const T* b) const { return *a == *b; }
};

// Calls member on the first object with the second as argument (by pointer or by reference,
// whichever the member takes).
template <class T, auto member>
struct QmPredicateMbrPtr {
    bool operator()(const T* a, const T* b) const
    {
        if constexpr (std::is_invocable_v<decltype(member), const T*, const T*>)
            return std::invoke(member, a, b);
        else
            return std::invoke(member, a, *b);
    }
    bool operator()(const T& a, const T& b) const { return (*this)(&a, &b); }
};
