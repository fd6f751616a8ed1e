// A list of lists in a list file (see QmIOListBase.h): each node points to a 16-byte holder whose
// word 0 is the offset of the node's value block and whose word 8 is the head word of the node's
// own sub-list, so the holder is the sub-list's anchor. QmIOListOfLists<void,void> binds the list
// and checks the header; QmIOListOfLists<TYPE,SUBLIST> stores TYPE objects as QmIOList<TYPE> does
// and opens a node's sub-list as a SUBLIST (such as QmIOList<ITEM>) made from a prototype.
#pragma once

#include "foundation/io/QmIOList.h"

template <class TYPE, class SUBLIST>
class QmIOListOfLists;

template <>
class QmIOListOfLists<void, void> : public QmIOListBase {
public:
    QmIOListOfLists(QmIOInterface* pFile, QmUInt64 listAnchor);
    QmUInt64 GetAnchor() const { return anchor; }

protected:
    QmUInt64 anchor;
};

template <class TYPE, class SUBLIST>
class QmIOListOfLists : public QmIOListOfLists<void, void> {
    using base_iterator = QmIOListIterator<QmIOListOfLists, TYPE, 2>;

public:
    class const_iterator : public base_iterator {
    public:
        using base_iterator::base_iterator;
        // The anchor of the current node's sub-list: its holder.
        QmUInt64 GetSubListAnchor() { return this->ValueHolder().GetPosition(); }
        SUBLIST GetSubList() { return this->list->MakeSubList(GetSubListAnchor()); }
    };
    class iterator : public const_iterator {
    public:
        using base_iterator::Modify;
        using base_iterator::Set;
        using const_iterator::const_iterator;
    };

    QmIOListOfLists(QmIOInterface* pFile, QmUInt64 listAnchor, const TYPE& prototype = TYPE(),
                    const SUBLIST& subListPrototype = SUBLIST(nullptr, 0))
        : QmIOListOfLists<void, void>(pFile, listAnchor), proto(prototype),
          subProto(subListPrototype)
    {}

    iterator begin() { return QmIOListBegin<iterator>(this, anchor); }
    iterator end() { return iterator(this); }
    const_iterator begin() const
    {
        return QmIOListBegin<const_iterator>(const_cast<QmIOListOfLists*>(this), anchor);
    }
    const_iterator end() const { return const_iterator(const_cast<QmIOListOfLists*>(this)); }

    // Stores value in a new node with an empty sub-list, linked in front of the iterator's node;
    // an iterator that was not walked into the list (such as end()) appends at the end.
    void insert(iterator& it, const TYPE& value)
    {
        QM_TRY
        {
            it.PlaceForInsert(anchor);
            int length = 0;
            const char* bytes = QmIOListSerialize(value, length);
            InsertSerializedObject(it, bytes, length, true);
        }
        QM_CATCH("insert()", "QmIOListOfLists<TYPE,SUBLIST>")
    }
    void insert(iterator&& it, const TYPE& value) { insert(it, value); }

    const TYPE& GetPrototype() const { return proto; }
    // The sub-list whose anchor is the given holder, made like the prototype sub-list.
    SUBLIST MakeSubList(QmUInt64 holderOffset) const
    {
        SUBLIST sub(subProto);
        sub.Rebind(file, holderOffset);
        return sub;
    }

private:
    TYPE proto;
    SUBLIST subProto;
};
