// A value holder for one heap object of a polymorphic class T (virtual destructor, virtual Clone
// returning a new copy). The holder owns the object, copies it by cloning and deletes it with
// itself. A default-made holder holds a clone of the kind's prototype, or nothing when the kind
// has none; an empty holder copies as an empty holder.
#pragma once

#include <utility>

// The object whose clone a default-made QmPolymorph<T> holds. None, unless a kind names one by
// specialising this template next to its class (before any holder of it is made):
//     template <> struct QmPolymorphPrototype<Key> { static const Key* Get() { return &theNullKey(); } };
template <class T>
struct QmPolymorphPrototype {
    static const T* Get() { return nullptr; }
};

template <class T>
class QmPolymorph {
public:
    QmPolymorph() : m_pObject(CloneOf(QmPolymorphPrototype<T>::Get())) {}
    // Holds a clone of object.
    QmPolymorph(const T& object) : m_pObject(CloneOf(&object)) {}
    QmPolymorph(const QmPolymorph& other) : m_pObject(CloneOf(other.m_pObject)) {}
    QmPolymorph(QmPolymorph&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr))
    {}
    // The clone is made before the held object is let go, so self-assignment and a throwing Clone
    // leave the holder as it was.
    QmPolymorph& operator=(const QmPolymorph& other)
    {
        if (this != &other) {
            T* pCopy = CloneOf(other.m_pObject);
            delete m_pObject;
            m_pObject = pCopy;
        }
        return *this;
    }
    QmPolymorph& operator=(QmPolymorph&& other) noexcept
    {
        if (this != &other) {
            delete m_pObject;
            m_pObject = std::exchange(other.m_pObject, nullptr);
        }
        return *this;
    }
    virtual ~QmPolymorph() { delete m_pObject; }

    // The held object (null for an empty holder); the holder keeps ownership.
    T* Get() const { return m_pObject; }

private:
    static T* CloneOf(const T* p) { return p ? static_cast<T*>(p->Clone()) : nullptr; }

    T* m_pObject = nullptr;
};
