// Plain forms of lookup keys of the four built-in kinds, for the fast roads of the lookup table
// and of the ambiguity check. Two keys of one built-in kind are equal (neither LessThan the
// other) exactly when their plain forms are equal, and the plain order is the LessThan order. A
// key of any other class, a class derived from a built-in kind included, has no plain form; the
// callers then take the general road through LessThan.
//
// Plain key: a number for integer keys (signed 32-bit), character keys (the byte as a signed
// 8-bit number) and null keys (always 0); the text with a-z folded to A-Z for alpha keys.
// Plain form bytes, for maps of equal items: per key its kind letter ('N', 'I', 'C', 'A'), then
// for 'I' the value as 4 bytes, most significant first with the sign bit flipped, for 'C' the
// byte with the sign bit flipped, for 'A' the folded text and a NUL.
#pragma once

#include <map>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmTypes.h"
#include "tlt/QmTLTLookupKey.h"

enum class QmTLTPlainKind {
    NONE,  // no plain form
    NULLKEY,
    INTEGER,
    CHAR,
    ALPHA
};

// The kind of a key of exactly one of the built-in classes, else NONE.
QmTLTPlainKind QmTLTPlainKindOf(const QmTLTLookupKey& key);
// The kind letter of the plain form ('N', 'I', 'C', 'A'); 0 for NONE.
char QmTLTPlainKindLetter(QmTLTPlainKind kind);

struct QmTLTPlainKey {
    QmLong lNumber = 0;
    std::string sText;
    bool operator<(const QmTLTPlainKey& other) const
    {
        return lNumber != other.lNumber ? lNumber < other.lNumber : sText < other.sText;
    }
    bool operator==(const QmTLTPlainKey& other) const
    {
        return lNumber == other.lNumber && sText == other.sText;
    }
};

// The plain key of a key whose kind (QmTLTPlainKindOf) is kind, which is not NONE.
QmTLTPlainKey QmTLTMakePlainKey(const QmTLTLookupKey& key, QmTLTPlainKind kind);
// Appends the key's plain form to sForm and its kind letter to sKinds; false (nothing appended)
// when the key has none.
bool QmTLTAppendPlainForm(const QmTLTLookupKey& key, std::string& sForm, std::string& sKinds);

// sFolded := sText with a-z folded to A-Z.
void QmTLTFoldText(const char* sText, std::string& sFolded);
// The alpha order of a text against a folded text: negative, 0 or positive.
int QmTLTCompareFolded(const char* sText, const std::string& sFolded);

// Finds the first earlier item equal to a new one, as a search of the items in their order of
// first appearance finds it: through a sorted map of plain forms while every item so far has a
// plain form with the same kind letters, and from the first item that has not, by the search
// itself. Items are numbered from 0 in order of appearance.
class QmTLTFirstEqualIndex {
public:
    // sForm and sKinds: the new item's plain form and kind letters, sForm empty when it has
    // none. search(): the search in order, giving the number of the equal item or -1. Returns
    // the number of the equal item, or -1 when the item is new: the caller then appends it as
    // item Count() - 1.
    template <class Search>
    QmLong Find(const std::string& sForm, const std::string& sKinds, Search&& search)
    {
        if (!bSearching && !sForm.empty() && (lCount == 0 || sKinds == sFirstKinds)) {
            QM_TRY
            {
                auto [it, bNew] = mForms.try_emplace(sForm, lCount);
                if (!bNew)
                    return it->second;
                if (lCount == 0)
                    sFirstKinds = sKinds;
                ++lCount;
                return -1;
            }
            QM_CATCH("Find()", "QmTLTFirstEqualIndex")
        }
        // Outside the frame: what the search raises travels as it would without this index.
        const QmLong lFound = search();
        if (lFound < 0) {
            // An item unlike the others: the map no longer tells every equal item.
            bSearching = true;
            ++lCount;
        }
        return lFound;
    }
    QmLong Count() const { return lCount; }

private:
    bool bSearching = false;
    QmLong lCount = 0;
    std::string sFirstKinds;
    std::map<std::string, QmLong> mForms;
};
