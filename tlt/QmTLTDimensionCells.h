// The cells of one dimension of a table, for the answer grid of the lookup table and for the
// ambiguity check. The distinct bounds of the dimension's ranges, in key order, split the keys
// into places: below the first bound, at a bound, between two bounds, above the last. Adjacent
// places that every range holds alike form one class, and a place that no key can take (between
// neighbouring numbers) joins its neighbours: a range holds a contiguous run of classes, a key
// lies in exactly one class, and two ranges overlap exactly when their runs meet.
// Built from the plain keys (tlt/QmTLTPlainKey.h) of ranges whose bounds are all of one built-in
// kind; a query key must be of exactly that kind.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QmTypes.h"
#include "tlt/QmTLTPlainKey.h"

class QmTLTDimensionCells {
public:
    using PlainRange = std::pair<QmTLTPlainKey, QmTLTPlainKey>;

    // Classes of the ranges (lower, upper), each with lower not above upper, of keys of kind.
    void Build(QmTLTPlainKind kind, const std::vector<PlainRange>& vRanges);

    QmTLTPlainKind GetKind() const { return kind; }
    QmLong GetClassCount() const { return lClasses; }
    // First and last class of range r of the ranges built from.
    QmLong GetFirstClass(size_t r) const { return vFirstClasses[r]; }
    QmLong GetLastClass(size_t r) const { return vLastClasses[r]; }

    // The class of a key, which must be of exactly the dimension's kind.
    QmLong ClassOf(const QmTLTLookupKey& key) const
    {
        switch (road) {
        case DIRECT:
            return ClassOfNumberDirect(NumberOf(key));
        case NUMBERS:
            return ClassOfNumber(NumberOf(key));
        case PREFIXES:
            return ClassOfShortText(static_cast<const QmTLTAlphaLookupKey&>(key).GetText());
        case TEXTS:
            break;
        }
        return ClassOfText(static_cast<const QmTLTAlphaLookupKey&>(key).GetText());
    }

private:
    // How a key finds its class: numbers through a table of every value from the lowest bound to
    // the highest, or by a search of the bounds; alpha texts by a search of the bounds' first
    // eight folded bytes when no bound is longer, else of the folded bounds.
    enum Road {
        DIRECT,
        NUMBERS,
        PREFIXES,
        TEXTS
    };

    QmLong NumberOf(const QmTLTLookupKey& key) const
    {
        if (kind == QmTLTPlainKind::INTEGER)
            return static_cast<const QmTLTIntegerLookupKey&>(key).GetValue();
        if (kind == QmTLTPlainKind::CHAR)
            return static_cast<signed char>(static_cast<const QmTLTCharLookupKey&>(key).GetValue());
        return 0;  // null keys are all equal
    }

    // The number of values of a sorted array not above value: a search without branches among
    // every kStride-th value (samples[j] is values[j * kStride]), then a count in the stretch
    // of kStride values that it leaves.
    static constexpr size_t kStride = 16;
    template <class T>
    static size_t CountNotAbove(const std::vector<T>& values, const std::vector<T>& samples,
                                T value)
    {
        size_t length = samples.size();
        if (length == 0)
            return 0;
        const T* base = samples.data();
        while (length > 1) {
            const size_t half = length / 2;
            base += base[half] <= value ? half : 0;
            length -= half;
        }
        if (*base > value)
            return 0;  // below every value
        const size_t first = static_cast<size_t>(base - samples.data()) * kStride;
        const size_t last = std::min(first + kStride, values.size());
        size_t count = first;
        for (size_t k = first; k < last; ++k)
            count += values[k] <= value ? 1 : 0;
        return count;
    }
    template <class T>
    static std::vector<T> SamplesOf(const std::vector<T>& values)
    {
        std::vector<T> samples;
        for (size_t k = 0; k < values.size(); k += kStride)
            samples.push_back(values[k]);
        return samples;
    }

    QmLong PlaceClass(size_t notAbove, bool bAt) const
    {
        return vPlaceClasses[bAt ? 2 * notAbove - 1 : 2 * notAbove];
    }

    QmLong ClassOfNumber(QmLong lValue) const
    {
        const size_t notAbove = CountNotAbove(vNumbers, vNumberSamples, lValue);
        return PlaceClass(notAbove, notAbove > 0 && vNumbers[notAbove - 1] == lValue);
    }

    QmLong ClassOfNumberDirect(QmLong lValue) const
    {
        if (lValue < lLowest)
            return vPlaceClasses.front();
        if (lValue > lHighest)
            return vPlaceClasses.back();
        return vValueClasses[static_cast<size_t>(static_cast<QmInt64>(lValue) - lLowest)];
    }

    // The first eight bytes of a text, folded, most significant first and zero-filled; bLonger
    // tells whether the text goes on after them.
    static QmUInt64 PrefixOf(const char* sText, bool& bLonger)
    {
        QmUInt64 prefix = 0;
        int i = 0;
        for (; i < 8 && sText[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(sText[i]);
            prefix = prefix << 8 | ((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        }
        bLonger = i == 8 && sText[8] != '\0';
        return i == 0 ? 0 : prefix << (8 * (8 - i));
    }

    // No bound is longer than eight bytes: a longer text lies just above its prefix.
    QmLong ClassOfShortText(const char* sText) const
    {
        bool bLonger = false;
        const QmUInt64 prefix = PrefixOf(sText, bLonger);
        const size_t notAbove = CountNotAbove(vPrefixes, vPrefixSamples, prefix);
        return PlaceClass(notAbove, !bLonger && notAbove > 0 && vPrefixes[notAbove - 1] == prefix);
    }

    QmLong ClassOfText(const char* sText) const;

    QmTLTPlainKind kind = QmTLTPlainKind::NONE;
    Road road = NUMBERS;
    QmLong lClasses = 1;
    std::vector<QmLong> vNumbers;        // distinct bounds of numeric kinds, ascending
    std::vector<std::string> vTexts;     // distinct folded bounds of alpha keys, ascending
    std::vector<QmUInt64> vPrefixes;     // their prefixes, when no bound is longer than eight bytes
    std::vector<QmLong> vNumberSamples;  // every kStride-th of vNumbers
    std::vector<QmUInt64> vPrefixSamples;  // every kStride-th of vPrefixes
    QmInt64 lLowest = 0, lHighest = -1;    // the bounds that vValueClasses spans
    std::vector<QmLong> vValueClasses;     // the class of each value from lLowest to lHighest
    std::vector<QmLong> vPlaceClasses;     // 2 * bounds + 1 places: 2k below bound k, 2k + 1 at it
    std::vector<QmLong> vFirstClasses, vLastClasses;
};
