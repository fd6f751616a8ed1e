// One list of a list file (see QmIOListBase.h for the layout): QmIOList<void> binds the list at
// an anchor and checks the file's header; QmIOList<TYPE> stores TYPE objects, each serialized by
// its Write (QmOutputStreamInterface&) const into a QmBlob and read back by its Read
// (QmInputStreamInterface&) from 4 bytes into its value block. Node: value offset (8), next (8).
// Iterators hold exclusive locks on the link words they stand on; a value changed through an
// iterator is stored again before the iterator moves on or goes away.
#pragma once

#include <utility>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmIOListBase.h"

template <class TYPE>
class QmIOList;

template <>
class QmIOList<void> : public QmIOListBase {
public:
    QmIOList(QmIOInterface* pFile, QmUInt64 listAnchor);
    QmUInt64 GetAnchor() const { return anchor; }
    // Binds the handle to another list of an already checked file.
    void Rebind(QmIOInterface* pFile, QmUInt64 listAnchor)
    {
        file = pFile;
        anchor = listAnchor;
        knownFileSize = 0;
    }

protected:
    QmUInt64 anchor;
};

// An iterator of the given kind on the first node of pList, the list at anchor.
template <class ITERATOR, class LIST>
ITERATOR QmIOListBegin(LIST* pList, QmUInt64 anchor)
{
    ITERATOR it(pList);
    it.Start(anchor, QM_WRITE_LOCK);
    return it;
}

// The bytes of value as its Write gives them, in a buffer of the thread that is used again by
// the next call (one buffer that has grown to fit, instead of one grown field by field for
// every value); they stay valid until then, and length tells how many there are.
template <class TYPE>
const char* QmIOListSerialize(const TYPE& value, int& length)
{
    // A buffer that once held a huge value is not kept at that size.
    constexpr QmUInt64 kKeptSize = 64 * 1024;
    thread_local QmBlob buffer;
    if (buffer.GetSize() > kKeptSize)
        buffer.Truncate(0);
    buffer.Seek(0, 0);
    value.Write(buffer);
    length = static_cast<int>(buffer.Tell());
    return buffer.GetData();
}

// Stores value, as its Write gives it, in a new value block of list's file; returns the block's
// offset.
template <class TYPE>
QmUInt64 QmIOListAppendValue(QmIOListBase& list, const TYPE& value)
{
    int length = 0;
    const char* bytes = QmIOListSerialize(value, length);
    return list.AppendSerializedObject(bytes, length);
}

// The typed iterator of a list whose nodes reach their value block through `holderHops` words 0
// (1 for a plain list, 2 for a list of lists, whose node points to a holder).
template <class LIST, class TYPE, int holderHops>
class QmIOListIterator : public QmIOListBase::void_iterator {
public:
    explicit QmIOListIterator(LIST* pList)
        : void_iterator(pList->GetFile()), list(pList), value(pList->GetPrototype()), loaded(false),
          changed(false)
    {}
    QmIOListIterator(QmIOListIterator&& other) noexcept
        : void_iterator(std::move(other)), list(other.list), value(std::move(other.value)),
          loaded(other.loaded), changed(other.changed), holderNode(other.holderNode),
          holderOffset(other.holderOffset)
    {
        other.loaded = other.changed = false;
        other.holderNode = 0;
    }
    QmIOListIterator& operator=(QmIOListIterator&& other) noexcept
    {
        if (this != &other) {
            StoreQuietly();
            void_iterator::operator=(std::move(other));
            list = other.list;
            value = std::move(other.value);
            loaded = other.loaded;
            changed = other.changed;
            holderNode = other.holderNode;
            holderOffset = other.holderOffset;
            other.loaded = other.changed = false;
            other.holderNode = 0;
        }
        return *this;
    }
    ~QmIOListIterator() { StoreQuietly(); }

    const TYPE& operator*() { return Get(); }
    const TYPE* operator->() { return &Get(); }
    const TYPE& Get()
    {
        if (!loaded) {
            RefuseAtEnd();
            value = list->GetPrototype();
            list->ReadSerializedObject(ValueHolder().ReadWord(0), value);
            loaded = true;
        }
        return value;
    }

    QmIOListIterator& operator++()
    {
        Store();
        holderNode = 0;
        void_iterator::operator++();
        loaded = false;
        return *this;
    }
    void Drop()
    {
        Store();
        holderNode = 0;
        void_iterator::Drop();
        loaded = false;
    }
    // Writes a changed value back now.
    void Store()
    {
        if (!changed)
            return;
        int length = 0;
        const char* bytes = QmIOListSerialize(value, length);
        QmIOListBase::accessor_base holder = ValueHolder();
        list->ReplaceSerializedObject(holder, bytes, length);
        loaded = changed = false;
    }

    // Where insert links a new node: here, or at the end of the list at anchor for an iterator
    // that was not walked into it (such as end()).
    void PlaceForInsert(QmUInt64 anchor)
    {
        if (!GetLinkLock().GetIsHeld()) {
            holderNode = 0;
            Start(anchor, QM_WRITE_LOCK);
            while (!GetIsEnd())
                ++*this;
        }
    }

    // The offset of the current node; 0 at the end.
    QmUInt64 GetNodeOffset() const { return GetPosition(); }
    bool operator==(const QmIOListIterator& other) const
    {
        return GetPosition() == other.GetPosition();
    }
    bool operator!=(const QmIOListIterator& other) const { return !(*this == other); }

protected:
    TYPE& Modify()
    {
        Get();
        changed = true;
        return value;
    }
    void Set(const TYPE& newValue)
    {
        RefuseAtEnd();
        value = newValue;
        loaded = changed = true;
    }
    // An accessor on the block whose word 0 holds the value block's offset.
    QmIOListBase::accessor_base ValueHolder()
    {
        QmIOListBase::accessor_base holder(list->GetFile());
        holder.SetPosition(GetPosition());
        if (holderHops == 2 && holderNode != 0 && holderNode == GetPosition()) {
            holder.SetPosition(holderOffset);
            return holder;
        }
        for (int i = 1; i < holderHops; ++i)
            holder.SetPosition(holder.ReadWord(0));
        if (holderHops == 2) {
            // A node's word 0 names its holder from its insertion on; only values move.
            holderNode = GetPosition();
            holderOffset = holder.GetPosition();
        }
        return holder;
    }

    LIST* list;

private:
    // The end has no value: its words are the file's header.
    void RefuseAtEnd() const
    {
        if (GetIsEnd())
            GenerateException("Cannot use the value of the end() iterator",
                              "QmIOListBase::void_iterator");
    }
    void StoreQuietly() noexcept
    {
        try {
            Store();
        } catch (...) {
            // A destructor cannot report; the change stays unwritten.
        }
    }

    TYPE value;
    bool loaded;
    bool changed;
    // The holder of the node at holderNode (0: none known), read once per stay on a node.
    QmUInt64 holderNode = 0;
    QmUInt64 holderOffset = 0;
};

template <class TYPE>
class QmIOList : public QmIOList<void> {
public:
    using const_iterator = QmIOListIterator<QmIOList, TYPE, 1>;
    class iterator : public QmIOListIterator<QmIOList, TYPE, 1> {
    public:
        using QmIOListIterator<QmIOList, TYPE, 1>::QmIOListIterator;
        using QmIOListIterator<QmIOList, TYPE, 1>::Modify;
        using QmIOListIterator<QmIOList, TYPE, 1>::Set;
    };

    QmIOList(QmIOInterface* pFile, QmUInt64 listAnchor, const TYPE& prototype = TYPE())
        : QmIOList<void>(pFile, listAnchor), proto(prototype)
    {}

    // An iterator on the first node; end() is the position after the last one.
    iterator begin() { return QmIOListBegin<iterator>(this, anchor); }
    iterator end() { return iterator(this); }
    const_iterator begin() const
    {
        return QmIOListBegin<const_iterator>(const_cast<QmIOList*>(this), anchor);
    }
    const_iterator end() const { return const_iterator(const_cast<QmIOList*>(this)); }

    // Stores value in a new node linked in front of the iterator's node; an iterator that was not
    // walked into the list (such as end()) appends at the end.
    void insert(iterator& it, const TYPE& value)
    {
        QM_TRY
        {
            it.PlaceForInsert(anchor);
            int length = 0;
            const char* bytes = QmIOListSerialize(value, length);
            InsertSerializedObject(it, bytes, length, false);
        }
        QM_CATCH("insert()", "QmIOList<TYPE>")
    }
    void insert(iterator&& it, const TYPE& value) { insert(it, value); }

    const TYPE& GetPrototype() const { return proto; }

private:
    TYPE proto;
};
