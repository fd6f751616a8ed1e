#include "tlt/QmTLTDimensionCells.h"

#include <algorithm>

#include "foundation/QmException.h"

namespace {
const char* const kClass = "QmTLTDimensionCells";
// The widest span of values that a table of their classes may cover.
constexpr QmInt64 kMaxDirectValues = 1 << 16;
}  // namespace

void QmTLTDimensionCells::Build(QmTLTPlainKind eKind, const std::vector<PlainRange>& vRanges)
{
    QM_TRY
    {
        kind = eKind;
        std::vector<QmTLTPlainKey> vBounds;
        vBounds.reserve(2 * vRanges.size());
        for (const PlainRange& range : vRanges) {
            vBounds.push_back(range.first);
            vBounds.push_back(range.second);
        }
        std::sort(vBounds.begin(), vBounds.end());
        vBounds.erase(std::unique(vBounds.begin(), vBounds.end()), vBounds.end());
        const size_t bounds = vBounds.size();
        vNumbers.clear();
        vTexts.clear();
        for (const QmTLTPlainKey& bound : vBounds) {
            if (kind == QmTLTPlainKind::ALPHA)
                vTexts.push_back(bound.sText);
            else
                vNumbers.push_back(bound.lNumber);
        }

        // A place starts a new class where the ranges holding it change: at a bound that some
        // range starts at, and right after a bound that some range ends at.
        auto indexOf = [&](const QmTLTPlainKey& key) {
            return static_cast<size_t>(std::lower_bound(vBounds.begin(), vBounds.end(), key) -
                                       vBounds.begin());
        };
        std::vector<char> vStarts(2 * bounds + 1, 0);
        std::vector<size_t> vLowerPlaces, vUpperPlaces;
        vLowerPlaces.reserve(vRanges.size());
        vUpperPlaces.reserve(vRanges.size());
        for (const PlainRange& range : vRanges) {
            const size_t lower = 2 * indexOf(range.first) + 1;
            const size_t upper = 2 * indexOf(range.second) + 1;
            vStarts[lower] = 1;
            vStarts[upper + 1] = 1;
            vLowerPlaces.push_back(lower);
            vUpperPlaces.push_back(upper);
        }
        // A place that no key can take (between neighbouring numbers, below the lowest number or
        // the empty text, above the highest number) joins the class before it, and the classes
        // on either side of it join too when no range starts or ends there.
        QmInt64 lowest = -2147483647LL - 1, highest = 2147483647LL;
        if (kind == QmTLTPlainKind::CHAR) {
            lowest = -128;
            highest = 127;
        } else if (kind == QmTLTPlainKind::NULLKEY) {
            lowest = highest = 0;
        }
        auto reachable = [&](size_t place) {
            if (place % 2 == 1 || bounds == 0)
                return true;
            const size_t k = place / 2;  // the place lies below bound k
            if (kind == QmTLTPlainKind::ALPHA)
                return k > 0 || !vTexts[0].empty();
            if (k == 0)
                return vNumbers[0] > lowest;
            if (k == bounds)
                return vNumbers[bounds - 1] < highest;
            return static_cast<QmInt64>(vNumbers[k]) - vNumbers[k - 1] > 1;
        };
        vPlaceClasses.assign(2 * bounds + 1, 0);
        QmLong lClass = 0;
        bool bChange = false, bClassUsed = false;
        for (size_t place = 0; place < vPlaceClasses.size(); ++place) {
            bChange = bChange || vStarts[place];
            if (reachable(place)) {
                if (bChange && bClassUsed)
                    ++lClass;
                bChange = false;
                bClassUsed = true;
            }
            vPlaceClasses[place] = lClass;
        }
        lClasses = lClass + 1;
        // The quickest road for the keys.
        vNumberSamples = SamplesOf(vNumbers);
        vPrefixes.clear();
        vPrefixSamples.clear();
        vValueClasses.clear();
        road = kind == QmTLTPlainKind::ALPHA ? TEXTS : NUMBERS;
        if (kind == QmTLTPlainKind::ALPHA) {
            bool bShort = true;
            for (const std::string& text : vTexts) {
                bool bLonger = false;
                vPrefixes.push_back(PrefixOf(text.c_str(), bLonger));
                bShort = bShort && text.size() <= 8;
            }
            if (bShort) {
                road = PREFIXES;
                vPrefixSamples = SamplesOf(vPrefixes);
            } else {
                vPrefixes.clear();
            }
        } else if (!vNumbers.empty() &&
                   static_cast<QmInt64>(vNumbers.back()) - vNumbers.front() < kMaxDirectValues) {
            lLowest = vNumbers.front();
            lHighest = vNumbers.back();
            vValueClasses.resize(static_cast<size_t>(lHighest - lLowest + 1));
            for (QmInt64 v = lLowest; v <= lHighest; ++v)
                vValueClasses[static_cast<size_t>(v - lLowest)] =
                    ClassOfNumber(static_cast<QmLong>(v));
            road = DIRECT;
        }

        vFirstClasses.clear();
        vLastClasses.clear();
        for (size_t r = 0; r < vRanges.size(); ++r) {
            vFirstClasses.push_back(vPlaceClasses[vLowerPlaces[r]]);
            vLastClasses.push_back(vPlaceClasses[vUpperPlaces[r]]);
        }
    }
    QM_CATCH("Build()", kClass)
}

QmLong QmTLTDimensionCells::ClassOfText(const char* sText) const
{
    QM_TRY
    {  // low := the number of bounds not above the text.
        size_t low = 0, high = vTexts.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (QmTLTCompareFolded(sText, vTexts[middle]) < 0)
                high = middle;
            else
                low = middle + 1;
        }
        const bool bAt = low > 0 && QmTLTCompareFolded(sText, vTexts[low - 1]) == 0;
        return vPlaceClasses[bAt ? 2 * low - 1 : 2 * low];
    }
    QM_CATCH("ClassOfText()", kClass)
}
