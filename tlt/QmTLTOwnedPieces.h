// Helpers of the classes that own a row of polymorphic clones (the ranges of a series, the keys
// of a result) held as raw pointers in a QmVector, and whose text form is the items' texts joined
// by a delimiter. None adds a call-path entry: each caller keeps its own.
#pragma once

#include <cstring>
#include <memory>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/QmVector.h"
#include "tlt/QmTLTTextReading.h"

// Deletes the items from the last to the first until the vector is empty.
template <class T>
void QmTLTDeleteAll(QmVector<T*>& items)
{
    while (!items.empty()) {
        delete items.back();
        items.pop_back();
    }
}

// Clones of the given items (none for null); a failing clone leaves nothing behind.
template <class T>
QmVector<T*> QmTLTCloneAll(const QmVector<T*>* pItems)
{
    QmVector<T*> clones;
    try {
        if (pItems) {
            clones.reserve(pItems->size());
            for (const T* item : *pItems)
                clones.push_back(item->Clone());
        }
    } catch (...) {
        QmTLTDeleteAll(clones);
        throw;
    }
    return clones;
}

// Inserts a clone of item before position lIndex (-count..count; negative counts from the end);
// returns the position.
template <class T>
QmLong QmTLTInsertClone(QmVector<T*>& items, QmLong lIndex, const T& item, const char* sClass)
{
    const QmLong count = static_cast<QmLong>(items.size());
    if (lIndex < -count || lIndex > count)
        GenerateException("index (value: %d) is out of range [%d, %d]", sClass,
                          static_cast<int>(lIndex), static_cast<int>(-count),
                          static_cast<int>(count));
    const QmLong position = lIndex < 0 ? lIndex + count : lIndex;
    std::unique_ptr<T> clone(item.Clone());
    items.insert(items.begin() + position, clone.get());
    clone.release();
    return position;
}

// Reads sString, one piece between delimiters per item, into clones of the items, which take the
// items' places only once every piece was read. Too few pieces (or no items) raise
// "string (...) cannot be parsed into N nouns", too many tooManyMessage (that one when null) with
// the same arguments.
template <class T>
void QmTLTReadPieces(QmVector<T*>& items, const char* sString, char delimiter, const char* sClass,
                     const char* singular, const char* plural, const char* tooManyMessage)
{
    static const char* const kParseMessage = "string (\"%s\") cannot be parsed into %d %s";
    if (!sString)
        GenerateException("null pointer: sString", sClass);
    const QmLong count = static_cast<QmLong>(items.size());
    if (count == 0)
        GenerateException(kParseMessage, sClass, sString, 0, plural);
    const char* noun = count == 1 ? singular : plural;

    QmVector<T*> working;
    try {
        working.reserve(items.size());
        for (const T* item : items)
            working.push_back(item->Clone());

        const char* rest = sString;
        for (QmLong i = 0; i < count - 1; ++i) {
            const char* found = std::strchr(rest, delimiter);
            if (delimiter == 0 || !found)
                GenerateException(kParseMessage, sClass, sString, static_cast<int>(count), noun);
            QmString piece(QmTLTTextBefore(rest, found));
            working[i]->ReadFromString(piece.GetCString());
            rest = found + 1;
        }
        if (delimiter != 0 && std::strchr(rest, delimiter))
            GenerateException(tooManyMessage ? tooManyMessage : kParseMessage, sClass, sString,
                              static_cast<int>(count), noun);
        working[count - 1]->ReadFromString(rest);
    } catch (...) {
        QmTLTDeleteAll(working);
        throw;
    }
    QmTLTDeleteAll(items);
    items.swap(working);
}

// The items' texts joined by delimiter; no items give the empty text.
template <class T>
void QmTLTWritePieces(const QmVector<T*>& items, char delimiter, QmString& sString)
{
    QmString text, piece;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text << delimiter;
        piece.Clear();
        items[static_cast<QmLong>(i)]->WriteToString(piece);
        text << piece;
    }
    sString = text;
}
