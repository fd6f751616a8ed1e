/*
 * Checks how the integer, character, alpha and null lookup keys read and write text, compare, copy
 * and clone. A refused text is expected to raise an exception with an exact message while the key
 * keeps its old value. Where whole keys must be equal, LessThan is asked in both directions. The
 * last test runs the non-raising read beside SetValue and expects the same outcome from both.
 */
#include "tlt/QmTLTLookupKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "support/QmCaught.h"

namespace {

// Both keys must be of the same final type, since LessThan raises for mixed types.
bool Equal(const QmTLTLookupKey& a, const QmTLTLookupKey& b)
{
    return !a.LessThan(b) && !b.LessThan(a);
}

TEST(QmTLTLookupKey, IntegerReadsStrictDecimalText)
{
    struct Case {
        const char* text;
        QmLong value;
    } cases[] = {
        {"", 0},
        {"  +7", 7},
        {"\t\r\n-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        // The key starts at 99, which no case expects, so the empty text has to store 0 rather
        // than leave the key alone.
        QmTLTIntegerLookupKey key(99);
        key.ReadFromString(c.text);
        EXPECT_EQ(key.GetValue(), c.value) << c.text;
    }
}

TEST(QmTLTLookupKey, IntegerRefusalKeepsValueAndAddsTail)
{
    // Each message is the reason, a newline, and a tail naming the key kind; a null pointer is
    // quoted in the tail as empty text. 2147483648 is one above the largest value and gets a
    // reason of its own. A trailing space is refused although leading ones are accepted.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"7 ", "\"7 \" is not a valid long\n\"7 \" is not a valid integer lookup key."},
        {"0x10", "\"0x10\" is not a valid long\n\"0x10\" is not a valid integer lookup key."},
        {"2147483648", "\"2147483648\" does not fit in a long\n\"2147483648\" is not a valid "
                       "integer lookup key."},
        {nullptr, "null pointer: 'sStringRep'\n\"\" is not a valid integer lookup key."},
    };
    for (const Case& c : cases) {
        QmTLTIntegerLookupKey key(5);
        QmException e = Caught([&] { key.ReadFromString(c.text); });
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(key.GetValue(), 5);
    }
    // SetValue goes through ReadFromString, so the call path lists the inner method first.
    QmTLTIntegerLookupKey key;
    QmException e = Caught([&] { key.SetValue("x"); });
    EXPECT_STREQ(e.GetCallpath(), "ReadFromString of QmTLTIntegerLookupKey\r\n"
                                  "SetValue(const char *) of QmTLTIntegerLookupKey");
}

TEST(QmTLTLookupKey, WritesTextForms)
{
    // One string serves all the writes, so each result also shows that the earlier content was
    // replaced. The null key leaves the string as it finds it, hence C50 at the end.
    QmString text("old");
    QmTLTIntegerLookupKey(INT32_MIN).WriteToString(text);
    EXPECT_STREQ(text, "-2147483648");
    QmTLTIntegerLookupKey(42).WriteToString(text);
    EXPECT_STREQ(text, "42");
    QmTLTCharLookupKey(0).WriteToString(text);
    EXPECT_STREQ(text, "");
    QmTLTCharLookupKey('Q').WriteToString(text);
    EXPECT_STREQ(text, "Q");
    QmTLTAlphaLookupKey("C50").WriteToString(text);
    EXPECT_STREQ(text, "C50");
    theNullLookupKey().WriteToString(text);
    EXPECT_STREQ(text, "C50");
}

TEST(QmTLTLookupKey, CharReadsAtMostOneCharacter)
{
    // Starting from 'x' shows that an empty text stores the zero character.
    QmTLTCharLookupKey key('x');
    key.ReadFromString("");
    EXPECT_EQ(key.GetValue(), 0);
    key.ReadFromString("A");
    EXPECT_EQ(key.GetValue(), 'A');
    // The refused text holds "%s": it must reach the message as text.
    QmException e = Caught([&] { key.ReadFromString("%s"); });
    EXPECT_STREQ(
        e.GetErrorMessage(),
        "the string, \"%s\", cannot be reliably [represented by/translated to] a single character\n"
        "\"%s\" is not a valid character lookup key.");
    EXPECT_EQ(key.GetValue(), 'A');
}

TEST(QmTLTLookupKey, AlphaReadsAnyText)
{
    // Blanks at both ends are kept. The constructor takes a null pointer as empty text, but
    // ReadFromString raises for it.
    QmTLTAlphaLookupKey key("x");
    key.ReadFromString("");
    EXPECT_STREQ(key.GetValue(), "");
    key.ReadFromString(" a b ");
    EXPECT_STREQ(key.GetValue(), " a b ");
    EXPECT_STREQ(QmTLTAlphaLookupKey(nullptr).GetValue(), "");
    QmException e = Caught([&] { key.ReadFromString(nullptr); });
    EXPECT_STREQ(e.GetErrorMessage(),
                 "null pointer: 'sStringRep'\n\"\" is not a valid alpha lookup key.");
}

TEST(QmTLTLookupKey, Ordering)
{
    // Alpha folds only a-z and compares unsigned bytes; a prefix is the smaller.
    struct Case {
        const char* a;
        const char* b;
        bool less;
        bool greater;
    } alpha[] = {
        {"Lung", "LUNG", false, false}, {"a", "Z", true, false}, {"_", "a", false, true},
        {"abc", "abcd", true, false},   {"", "", false, false},  {"\xE9", "z", false, true},
        {"\xE9", "\xC9", false, true},
    };
    // Both flags false means equal. Folding goes to upper case, which decides "_" against "a": the
    // letter becomes 0x41, below the underscore at 0x5F, while folding to lower case would give
    // 0x61 and reverse the order.
    for (const Case& c : alpha) {
        QmTLTAlphaLookupKey a(c.a), b(c.b);
        EXPECT_EQ(a.LessThan(b), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(b.LessThan(a), c.greater) << c.b << " < " << c.a;
    }
    // Character keys are signed bytes.
    EXPECT_TRUE(QmTLTCharLookupKey(static_cast<char>(200)).LessThan(QmTLTCharLookupKey('A')));
    // As a signed byte 200 is -56, so it sorts below A, which is 65.
    EXPECT_FALSE(QmTLTCharLookupKey('A').LessThan(QmTLTCharLookupKey(static_cast<char>(200))));
    EXPECT_TRUE(QmTLTIntegerLookupKey(-1).LessThan(QmTLTIntegerLookupKey(0)));
    EXPECT_TRUE(Equal(QmTLTIntegerLookupKey(3), QmTLTIntegerLookupKey(3)));
    EXPECT_TRUE(Equal(QmTLTNullLookupKey(), theNullLookupKey()));
}

TEST(QmTLTLookupKey, KindsAreNeverMixed)
{
    // Both keys stand for the text 1, so only their types can cause the refusal.
    QmTLTIntegerLookupKey integer(1);
    QmTLTAlphaLookupKey alpha("1");
    QmException less = Caught([&] { integer.LessThan(alpha); });
    EXPECT_STREQ(less.GetErrorMessage(), "operands not of same final type (left: "
                                         "QmTLTIntegerLookupKey, right: QmTLTAlphaLookupKey)");
    EXPECT_STREQ(less.GetSourceClass(), "less-than operator");
    EXPECT_STREQ(less.GetCallpath(), "LessThan of QmTLTIntegerLookupKey");

    QmException alphaLess = Caught([&] { alpha.LessThan(integer); });
    // The alpha key reports another source class than the integer key does for the same mismatch.
    EXPECT_STREQ(alphaLess.GetSourceClass(), "LessThan");

    QmException copy = Caught([&] { integer.Copy_RunTimeTypeChecked(alpha); });
    EXPECT_STREQ(copy.GetErrorMessage(), "cannot copy object of different final type (left: "
                                         "QmTLTIntegerLookupKey, right: QmTLTAlphaLookupKey)");
    EXPECT_STREQ(copy.GetSourceClass(), "Copy_RunTimeTypeChecked");
    EXPECT_EQ(integer.GetValue(), 1);

    Caught([&] { theNullLookupKey().LessThan(integer); });
    QmTLTNullLookupKey null;
    Caught([&] { null.Copy_RunTimeTypeChecked(integer); });
}

TEST(QmTLTLookupKey, CloneAndCopyCarryTheValue)
{
    QmTLTAlphaLookupKey source("C18");
    // The caller owns the clone. Changing the source afterwards must not reach it, so it still
    // holds C18 when the source holds C20.
    std::unique_ptr<QmTLTLookupKey> clone(source.Clone());
    source.ReadFromString("C20");
    EXPECT_STREQ(static_cast<QmTLTAlphaLookupKey&>(*clone).GetValue(), "C18");
    clone->Copy_RunTimeTypeChecked(source);
    EXPECT_STREQ(static_cast<QmTLTAlphaLookupKey&>(*clone).GetValue(), "C20");

    QmTLTCharLookupKey c('z');
    QmTLTCharLookupKey d(c);
    EXPECT_EQ(d.GetValue(), 'z');

    // The null key takes any text, a null pointer included, and stays null.
    QmTLTNullLookupKey null;
    null.ReadFromString(nullptr);
    null.SetValue("anything");
    EXPECT_STREQ(null.GetTypeName(), "QmTLTNullLookupKey");

    // A default-made holder, as a vector makes when it grows, holds a clone of the null key.
    QmPolymorph<QmTLTLookupKey> holder;
    // This check is fatal because later lines dereference the pointer.
    ASSERT_NE(holder.Get(), nullptr);
    EXPECT_NE(holder.Get(), &theNullLookupKey());
    EXPECT_STREQ(holder.Get()->GetTypeName(), "QmTLTNullLookupKey");
}

}  // namespace

namespace {

// The read without raising takes exactly the texts that SetValue takes, to the same value, and
// leaves the key as it was for every other text.
TEST(QmTLTLookupKey, TryReadTakesWhatSetValueTakes)
{
    // Inherits the integer reading and differs in type, so the non-raising read is also tried on a
    // class outside the built-in ones.
    struct OddKey : QmTLTIntegerLookupKey {
        OddKey* Clone() const override { return new OddKey(*this); }
    };
    // Factories rather than keys, because each pair of kind and text needs three new keys in the
    // same starting state.
    const std::vector<std::function<QmTLTLookupKey*()>> kinds = {
        [] { return new QmTLTIntegerLookupKey(42); }, [] { return new QmTLTCharLookupKey('q'); },
        [] { return new QmTLTAlphaLookupKey("old"); }, [] { return new QmTLTNullLookupKey(); },
        [] { return new OddKey(); }};
    const char* texts[] = {
        "",           "7",           "  +7",        "\t\r\n-12",   "7 ",   "0x10", "2147483647",
        "2147483648", "-2147483648", "-2147483649", "99999999999", "+",    "-",    "A",
        "ab",         "9382",        " 9382",       "93 82",       nullptr};
    for (const auto& make : kinds) {
        for (const char* text : texts) {
            // One key takes the raising read, one the read under test, and one stays untouched as
            // a record of the starting state.
            std::unique_ptr<QmTLTLookupKey> thrown(make()), tried(make()), before(make());
            bool bThrown = false;
            try {
                thrown->SetValue(text);
            } catch (QmException&) {
                bThrown = true;
            }
            const bool bRead = QmTLTTryReadFromString(*tried, text);
            const std::string shown = text ? text : "(null)";
            EXPECT_EQ(bRead, !bThrown) << tried->GetTypeName() << " " << shown;
            // For the integer key of 42, "9382" must give 9382 by both ways, while "93 82" must
            // leave 42.
            EXPECT_TRUE(Equal(*tried, bRead ? *thrown : *before))
                << tried->GetTypeName() << " " << shown;
        }
    }
}

}  // namespace
