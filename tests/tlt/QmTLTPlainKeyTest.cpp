/*
 * Checks plain keys, plain forms, the first-equal index and the dimension classes against answers
 * worked out from LessThan or a linear search. Sample keys are turned into plain keys and forms,
 * which must order as the keys do. The index is fed random items beside a simple list and must
 * report the same first match. The range test builds classes from plain ranges but looks them up
 * with ordinary keys, so both views of a key have to agree. Fixed seeds make the random rounds
 * repeatable.
 */
#include "tlt/QmTLTPlainKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/QmWrittenText.h"
#include "tlt/QmTLTDimensionCells.h"

namespace {

// Keys of every built-in kind at awkward values.
std::vector<std::unique_ptr<QmTLTLookupKey>> SampleKeys(QmTLTPlainKind kind)
{
    std::vector<std::unique_ptr<QmTLTLookupKey>> keys;
    switch (kind) {
    case QmTLTPlainKind::INTEGER:
        // The lowest value is a subtraction because 2147483648 does not fit in an int; negating it
        // would give a wider type, and the braced list needs a single type.
        for (QmLong v : {-2147483647 - 1, -70000, -1, 0, 1, 255, 256, 65536, 2147483647})
            keys.push_back(std::make_unique<QmTLTIntegerLookupKey>(v));
        break;
    case QmTLTPlainKind::CHAR:
        // The letters are cast to int to give the list one type. As signed bytes, 128, 200 and 255
        // are -128, -56 and -1, so they sort below 0.
        for (int c : {0, 1, int('A'), int('a'), int('_'), 127, 128, 200, 255})
            keys.push_back(std::make_unique<QmTLTCharLookupKey>(static_cast<char>(c)));
        break;
    case QmTLTPlainKind::ALPHA:
        // Some texts differ only in case, some are signs next to the letters in byte order, and
        // some hold bytes above 0x7F. The longest share eight leading letters after folding, so
        // the ninth byte, or its absence, has to decide.
        for (const char* text : {"", "A", "a", "AB", "ab", "_", "`", "{", "Z", "\x7f", "\x80",
                                 "\xc8", "ABCDEFGH", "abcdefgh", "ABCDEFGHI", "ABCDEFGH\xff"})
            keys.push_back(std::make_unique<QmTLTAlphaLookupKey>(text));
        break;
    case QmTLTPlainKind::NULLKEY:
        keys.push_back(std::make_unique<QmTLTNullLookupKey>());
        keys.push_back(std::make_unique<QmTLTNullLookupKey>());
        break;
    case QmTLTPlainKind::NONE:
        break;
    }
    return keys;
}

const QmTLTPlainKind kKinds[] = {QmTLTPlainKind::INTEGER, QmTLTPlainKind::CHAR,
                                 QmTLTPlainKind::ALPHA, QmTLTPlainKind::NULLKEY};

// Plain keys and plain forms order and equal keys exactly as LessThan does.
TEST(QmTLTPlainKey, OrderAndEqualityAreThoseOfLessThan)
{
    for (QmTLTPlainKind kind : kKinds) {
        auto keys = SampleKeys(kind);
        for (const auto& a : keys) {
            EXPECT_EQ(QmTLTPlainKindOf(*a), kind);
            // Every ordered pair is tried, a key with itself included, which covers both
            // directions and the equal case.
            for (const auto& b : keys) {
                std::string formA, formB, kindsA, kindsB;
                ASSERT_TRUE(QmTLTAppendPlainForm(*a, formA, kindsA));
                ASSERT_TRUE(QmTLTAppendPlainForm(*b, formB, kindsB));
                const QmTLTPlainKey plainA = QmTLTMakePlainKey(*a, kind);
                const QmTLTPlainKey plainB = QmTLTMakePlainKey(*b, kind);
                const bool bLess = a->LessThan(*b);
                const bool bEqual = !bLess && !b->LessThan(*a);
                EXPECT_EQ(plainA < plainB, bLess) << Text(*a) << " " << Text(*b);
                EXPECT_EQ(plainA == plainB, bEqual) << Text(*a) << " " << Text(*b);
                EXPECT_EQ(formA < formB, bLess) << Text(*a) << " " << Text(*b);
                EXPECT_EQ(formA == formB, bEqual) << Text(*a) << " " << Text(*b);
                EXPECT_EQ(kindsA, std::string(1, QmTLTPlainKindLetter(kind)));
                if (kind == QmTLTPlainKind::ALPHA) {
                    // Only the sign of the result counts: "a" against "A" must give 0, and "A"
                    // against "AB" a negative number.
                    const int order = QmTLTCompareFolded(
                        static_cast<const QmTLTAlphaLookupKey&>(*a).GetText(), plainB.sText);
                    EXPECT_EQ(order < 0, bLess);
                    EXPECT_EQ(order == 0, bEqual);
                }
            }
        }
    }
}

// A key of a class derived from a built-in kind has no plain form.
TEST(QmTLTPlainKey, OnlyTheBuiltInClassesHaveOne)
{
    // Derived adds nothing to the integer key but its type, so the exact class decides and not the
    // base.
    struct Derived : QmTLTIntegerLookupKey {
        Derived* Clone() const override { return new Derived(*this); }
    } derived;
    std::string form, kinds;
    EXPECT_EQ(QmTLTPlainKindOf(derived), QmTLTPlainKind::NONE);
    EXPECT_FALSE(QmTLTAppendPlainForm(derived, form, kinds));
    EXPECT_TRUE(form.empty() && kinds.empty());
}

// The index against the search in order that it stands for, with an item among the others
// that has no plain form or other kind letters.
TEST(QmTLTFirstEqualIndex, AgreesWithTheSearchInOrder)
{
    struct Item {
        std::string form, kinds;
        int value;  // items are equal when their values are
    };
    std::mt19937 random(9);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 200; ++round) {
        QmTLTFirstEqualIndex index;
        std::vector<Item> items;
        // About two rounds in three get one odd item, at a step from 0 to 59; otherwise -1 matches
        // no step.
        const int oddOneAt = pick(3) ? pick(60) : -1;
        for (int step = 0; step < 60; ++step) {
            Item item;
            // With 12 values over 60 steps, at least 48 steps of a round repeat a value and have
            // to find the earlier item.
            item.value = pick(12);
            item.kinds = "I";
            item.form = "I" + std::to_string(item.value);
            // The odd item keeps its value, so it can still equal others although its form does
            // not match: with value 5, the form A5 must lead to an item stored as I5.
            if (step == oddOneAt) {
                // No plain form, or other kind letters.
                if (pick(2)) {
                    item.form.clear();
                } else {
                    item.kinds = "A";
                    item.form = "A" + std::to_string(item.value);
                }
            }
            QmLong searched = -1;
            for (size_t k = 0; k < items.size() && searched < 0; ++k)
                if (items[k].value == item.value)
                    searched = static_cast<QmLong>(k);
            // The callback offers the linear search's answer for items that the form alone cannot
            // settle.
            const QmLong found = index.Find(item.form, item.kinds, [&] { return searched; });
            ASSERT_EQ(found, searched) << "round " << round << ", step " << step;
            if (found < 0)
                items.push_back(item);
            // Find is the only call that can add to the index, so a miss must store the item at
            // once. Positions then mean the same in the index and the list.
            ASSERT_EQ(index.Count(), static_cast<QmLong>(items.size()));
        }
    }
}

// Random ranges of one dimension: two keys share a class exactly when the same ranges hold them,
// a range's run of classes is the classes of the keys it holds, and runs meet exactly when the
// ranges overlap.
TEST(QmTLTDimensionCells, ClassesAreThePlacesThatTheRangesHoldAlike)
{
    std::mt19937 random(4);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (QmTLTPlainKind kind : {QmTLTPlainKind::INTEGER, QmTLTPlainKind::CHAR,
                                QmTLTPlainKind::ALPHA, QmTLTPlainKind::NULLKEY}) {
        auto keys = SampleKeys(kind);
        // Query keys: the samples and, for alpha, texts just beside them.
        std::vector<std::unique_ptr<QmTLTLookupKey>> queries;
        // Range ends are drawn from the samples, so queries also cover the places beside them. For
        // example, "A!" falls between "A" and "AB".
        for (const auto& key : keys) {
            queries.emplace_back(key->Clone());
            if (kind == QmTLTPlainKind::ALPHA) {
                const std::string text = static_cast<const QmTLTAlphaLookupKey&>(*key).GetText();
                queries.push_back(std::make_unique<QmTLTAlphaLookupKey>((text + "!").c_str()));
                queries.push_back(std::make_unique<QmTLTAlphaLookupKey>((text + "a").c_str()));
            } else if (kind == QmTLTPlainKind::INTEGER) {
                // Widening to 64 bits lets the neighbours of the lowest and highest values be
                // formed without overflow and then skipped.
                const QmInt64 v = static_cast<const QmTLTIntegerLookupKey&>(*key).GetValue();
                for (QmInt64 near : {v - 1, v + 1})
                    if (near >= INT32_MIN && near <= INT32_MAX)
                        queries.push_back(
                            std::make_unique<QmTLTIntegerLookupKey>(static_cast<QmLong>(near)));
            } else if (kind == QmTLTPlainKind::CHAR) {
                // The signed value follows the order of character keys, so 127 + 1 is dropped
                // instead of wrapping to -128.
                const int c = static_cast<signed char>(
                    static_cast<const QmTLTCharLookupKey&>(*key).GetValue());
                for (int near : {c - 1, c + 1})
                    if (near >= -128 && near <= 127)
                        queries.push_back(
                            std::make_unique<QmTLTCharLookupKey>(static_cast<char>(near)));
            }
        }
        for (int round = 0; round < 60; ++round) {
            std::vector<std::pair<const QmTLTLookupKey*, const QmTLTLookupKey*>> ranges;
            std::vector<QmTLTDimensionCells::PlainRange> plain;
            // One to six ranges, with ends drawn independently, so single-key, repeated and
            // overlapping ranges can occur.
            for (size_t r = 0, n = 1 + pick(6); r < n; ++r) {
                const QmTLTLookupKey* a = keys[pick(keys.size())].get();
                const QmTLTLookupKey* b = keys[pick(keys.size())].get();
                if (b->LessThan(*a))
                    std::swap(a, b);
                ranges.emplace_back(a, b);
                // Both lists grow together, so number r names the same range in each and in the
                // class lookups below.
                plain.emplace_back(QmTLTMakePlainKey(*a, kind), QmTLTMakePlainKey(*b, kind));
            }
            QmTLTDimensionCells cells;
            cells.Build(kind, plain);
            // Both ends belong to the range.
            auto holds = [](const std::pair<const QmTLTLookupKey*, const QmTLTLookupKey*>& range,
                            const QmTLTLookupKey& key) {
                return !key.LessThan(*range.first) && !range.second->LessThan(key);
            };
            for (const auto& p : queries) {
                // A key outside every range must have a class too.
                const QmLong c = cells.ClassOf(*p);
                ASSERT_GE(c, 0);
                ASSERT_LT(c, cells.GetClassCount());
                for (size_t r = 0; r < ranges.size(); ++r)
                    ASSERT_EQ(holds(ranges[r], *p),
                              c >= cells.GetFirstClass(r) && c <= cells.GetLastClass(r))
                        << Text(*p);
                for (const auto& q : queries) {
                    // With the single range 1 to 1, keys 0 and 2 are both outside yet may have
                    // different classes, so membership is compared only when the classes are
                    // equal.
                    bool bAlike = true;
                    for (const auto& range : ranges)
                        bAlike = bAlike && holds(range, *p) == holds(range, *q);
                    // Classes are runs of places: keys held alike may still lie in two classes
                    // when a range lies between them, but never the other way round.
                    if (cells.ClassOf(*q) == c) {
                        ASSERT_TRUE(bAlike) << Text(*p) << " " << Text(*q);
                    }
                }
            }
            for (size_t r = 0; r < ranges.size(); ++r) {
                for (size_t s = 0; s < ranges.size(); ++s) {
                    // Ranges overlap when neither ends before the other begins: -1 to 0 and 0 to 1
                    // share the key 0, so their runs must share a class. A range also meets itself
                    // here, so its first class may not exceed its last.
                    const bool bOverlap = !ranges[r].second->LessThan(*ranges[s].first) &&
                                          !ranges[s].second->LessThan(*ranges[r].first);
                    ASSERT_EQ(bOverlap, cells.GetFirstClass(r) <= cells.GetLastClass(s) &&
                                            cells.GetFirstClass(s) <= cells.GetLastClass(r));
                }
            }
        }
    }
}

}  // namespace
