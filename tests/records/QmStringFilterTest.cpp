/*
 * Checks a string filter that turns stored values into display text under a picture, and display
 * text back into stored values. Most tests run a table of picture, input and outcome, and the
 * small helpers turn raised exceptions into texts or numbers so that failures fit in the same
 * tables as successes. The last test makes seeded random pictures, keeps those that the syntax
 * check accepts, stores texts through them with FilterValue and requires that Filter can show each
 * stored value again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/QmBlob.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "records/QmStringFilter.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"

namespace {

// SetPictureString checks the syntax and raises on a refused picture, so a caller passes only
// accepted ones; otherwise the exception leaves this helper and fails the test.
QmStringFilter WithPicture(const char* picture)
{
    QmStringFilter filter;
    filter.SetPictureString(picture);
    return filter;
}

// The display text, or "error N" for a picture-language error N, or the message of another one.
std::string Filtered(const QmStringFilter& filter, const char* value, bool unfilter = false)
{
    // The conversion works in place on this copy, which leaves value untouched as the reference
    // for the checks in the handlers.
    QmString text(value);
    try {
        if (unfilter)
            filter.FilterValue(text);
        else
            filter.Filter(text);
    } catch (QmStringException& e) {
        // Failures with a code are told by number: "a123" under "&&##" gives "error 7" because the
        // second & meets a digit. The check before it shows that no half-converted text was left
        // behind.
        EXPECT_STREQ(value, text.GetCString()) << "a failure leaves the value";
        return "error " + std::to_string(e.GetCode());
    } catch (QmException& e) {
        EXPECT_STREQ(value, text.GetCString()) << "a failure leaves the value";
        return e.GetMessageText();
    }
    return text.GetCString();
}

// Returns 0 for an accepted picture, which works because no refusal in the tables has that code.
// An exception of another class is not caught here and fails the calling test.
int SyntaxCode(const char* picture)
{
    try {
        QmStringFilter::SyntaxCheck(picture);
    } catch (QmStringException& e) {
        return e.GetCode();
    }
    return 0;
}

// The size is passed along because the streamed form holds NUL bytes, and a plain C string would
// end at the first of them.
std::string Bytes(const QmBlob& blob)
{
    return std::string(blob.GetData(), blob.GetSize());
}

}  // namespace

TEST(QmStringFilter, FiltersByPicture)
{
    struct Case {
        const char* picture;
        const char* value;
        // Either the display text or the failure text from Filtered, so both kinds of outcome
        // share a column.
        const char* shown;
    };
    // The rows tell two failures apart. "###" with "12" runs out of value and gives error 7, while
    // "###" with "1234" completes the picture with "4" left over and gives "Filter Error". In
    // "*2{#*2{&}}" the outer group runs twice, each time taking a digit and two letters, so
    // "1ab2cd" shows as "1AB2CD".
    const Case cases[] = {
        {"###-##-####", "123456789", "123-45-6789"},
        {"&&##", "ab12", "AB12"},
        {"&&##", "a123", "error 7"},
        {"!!##", "a-12", "A-12"},
        {"??@", "Xy?", "Xy?"},
        {"??", "X1", "error 7"},
        {"##[-##]", "1234", "12-34"},
        {"##[-##]", "12", "12"},
        {"##[-##]", "123", "Filter Error"},
        {"(###) [###-]####", "5551234567", "(555) 123-4567"},
        {"(###) [###-]####", "5551234", "(555) 1234"},
        {"*3{#-}", "123", "1-2-3-"},
        {"*{#}", "12345", "12345"},
        {"*#", "12345", "12345"},
        {"*2{#*2{&}}", "1ab2cd", "1AB2CD"},
        {";###", "12", "#12"},
        {"#;;#", "12", "1;2"},
        {"###", "1234", "Filter Error"},
        {"###", "12", "error 7"},
        {"#*-", "1", "1"},
        // An unbounded repeat of a literal takes nothing: with value left it fails, not loops.
        {"#*-", "12", "error 7"},
        {"*65535#", "12", "error 7"},
        {"*0#", "", ""},
        // An optional part inside a group is used only when the picture after the group fits.
        {"{[#]}-#", "12", "1-2"},
        {"{[#]}-#", "1", "-1"},
        {"{#[-#]}-#", "12", "1-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " / " + c.value);
        EXPECT_EQ(c.shown, Filtered(WithPicture(c.picture), c.value));
    }
}

TEST(QmStringFilter, UnfiltersByPicture)
{
    struct Case {
        const char* picture;
        const char* text;
        const char* stored;
    };
    // Going back, literals must be present and are dropped: "123456789" fails under "###-##-####"
    // because "4" stands where a dash is due. Letters under & keep their case here, so "ab12" is
    // stored as it is. An unbounded literal does take text in this direction, so "1---" gives "1".
    const Case cases[] = {
        {"###-##-####", "123-45-6789", "123456789"},
        {"###-##-####", "123456789", "error 8"},
        {"&&##", "ab12", "ab12"},
        {"##[-##]", "12-34", "1234"},
        {"##[-##]", "12", "12"},
        {"*3{#-}", "1-2-3-", "123"},
        {";###", "#12", "12"},
        {";###", "x12", "error 8"},
        {"###", "1234", "Unfilter Error"},
        {"#*-", "1---", "1"},
        {"#*-", "1-x", "error 8"},
        {"{[#]}-#", "-1", "1"},
        {"{[#]}-#", "1-2", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " / " + c.text);
        EXPECT_EQ(c.stored, Filtered(WithPicture(c.picture), c.text, true));
    }
}

TEST(QmStringFilter, MissingString)
{
    // The picture asks for two digits, yet an empty value is no error: it never has to fit the
    // picture.
    QmStringFilter filter = WithPicture("##");
    EXPECT_EQ("", Filtered(filter, ""));
    EXPECT_EQ("", Filtered(filter, "", true));
    // From here an empty value shows as "--", and exactly that text is stored as empty again.
    // Other text, such as "12", still goes through the picture.
    filter.SetMissingString("--");
    EXPECT_EQ("--", Filtered(filter, ""));
    EXPECT_EQ("", Filtered(filter, "--", true));
    EXPECT_EQ("12", Filtered(filter, "12", true));
    EXPECT_EQ("Null pointer passed in", MessageOf([&] { filter.SetMissingString(nullptr); }));
    EXPECT_EQ("Null pointer passed in", MessageOf([&] { filter.SetPictureString(nullptr); }));

    // Without a picture every non-empty value fails.
    const QmStringFilter none;
    EXPECT_EQ("Filter Error", Filtered(none, "x"));
    // Emptiness is settled ahead of the picture, so this works even where no picture was set.
    EXPECT_EQ("", Filtered(none, ""));
}

TEST(QmStringFilter, SyntaxCheck)
{
    struct Case {
        const char* picture;
        int code;
    };
    // Code 0 means accepted. The repeat rows fix the limit of a count: "*65535#" passes, "*65536#"
    // gives 6, and so does a count of eleven digits, which must not wrap round into the allowed
    // range.
    const Case cases[] = {
        {"", 1},
        {"12,3", 2},
        {";,", 0},
        {"##;", 4},
        {"{}", 3},
        {"{#}}", 3},
        {"{]#}", 3},
        {"{#[}", 3},
        {"[#][#]", 5},
        {"[]", 5},
        {"]#[", 5},
        {"##]", 5},
        {"##*", 6},
        {"*3", 6},
        {"*-#", 6},
        {"*3{#-}##", 6},
        {"*3{#-}#", 0},
        {"*{[#]}", 6},
        {"*{*#}", 6},
        {"*{-}", 6},
        {"*65535#", 0},
        {"*65536#", 6},
        {"*99999999999#", 6},
        {"*2{#", 3},
        {"###-##-####", 0},
        {"##[-##]", 0},
        {"*3{#-}", 0},
        {"*{;{#}", 0},
        {"#*-", 0},
        {";*", 0},
        // Escapes read from the left: ";;" is a literal ';', and what follows it is not escaped.
        {"[;;}?]!", 3},
        {";;{#", 3},
        {";;[#", 5},
        {";;*", 6},
        {";;;*", 0},
        {"#;;,", 2},
        {"{#;;[}", 3},
        {"##;;", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(c.code, SyntaxCode(c.picture));
    }
    // A null picture is reported as an empty one is, with code 1, and is not followed.
    EXPECT_EQ(1, SyntaxCode(nullptr));

    // A refused picture leaves the old one.
    QmStringFilter filter = WithPicture("##");
    EXPECT_EQ("Invalid repeat syntax", MessageOf([&] { filter.SetPictureString("##*"); }));
    EXPECT_STREQ("##", filter.GetPictureString());
}

TEST(QmStringFilter, IniAndStreamForms)
{
    QmStringFilter filter = WithPicture("(###)");
    filter.SetMissingString("none");
    QmIniSection section("[Field1]");
    filter.Write(section, theNullProgress());
    ASSERT_EQ(2, section.GetNumLines());
    EXPECT_STREQ("Missing String", section.GetLine(0)->GetKey());
    EXPECT_STREQ("Picture String Filter", section.GetLine(1)->GetKey());
    QmStringFilter back;
    back.Read(section, theNullProgress());
    EXPECT_STREQ("(###)", back.GetPictureString());
    EXPECT_STREQ("none", back.GetMissingString());

    // A section without a picture is refused before anything is taken over. If Read stored the
    // missing string first, the failed call would have wiped "none".
    QmIniSection empty("[Field2]");
    EXPECT_EQ("Empty picture string", MessageOf([&] { back.Read(empty, theNullProgress()); }));
    EXPECT_STREQ("none", back.GetMissingString());  // unchanged
    QmIniSection noMissing("[Field3]");
    // A missing string that was never set gets no line, which leaves just the picture.
    WithPicture("#").Write(noMissing, theNullProgress());
    EXPECT_EQ(1, noMissing.GetNumLines());

    QmBlob blob;
    filter.Write(static_cast<QmOutputStreamInterface&>(blob), theNullProgress());
    // The length of 25 is given by hand because the literal holds NULs: 6 header bytes, then 4 + 5
    // for "none" and 4 + 6 for "(###)". Each length counts the closing NUL, hence 5 for a text of
    // four characters.
    EXPECT_EQ(std::string("\x04\x00\x00\x00\x92\x01"
                          "\x05\x00\x00\x00none\x00"
                          "\x06\x00\x00\x00(###)\x00",
                          25),
              Bytes(blob));
    // Reading goes on from the blob's current position, so it must be put back to the start after
    // the write.
    blob.Seek(0, 0);
    QmStringFilter streamed;
    streamed.Read(static_cast<QmInputStreamInterface&>(blob), theNullProgress());
    EXPECT_EQ("(123)", Filtered(streamed, "123"));
    EXPECT_STREQ("none", streamed.GetMissingString());

    std::string other = Bytes(blob);
    // One changed byte within the six header bytes is enough for the stream to be refused.
    other[4] = '\x90';
    QmBlob refused(other.data(), static_cast<QmULong>(other.size()));
    EXPECT_EQ("Invalid qmfilter header information", MessageOf([&] {
                  streamed.Read(static_cast<QmInputStreamInterface&>(refused), theNullProgress());
              }));

    // The caller owns what Clone returns, so it goes straight into a smart pointer. The checks
    // below show that the copy keeps its class and its picture.
    std::unique_ptr<QmFilter> clone(filter.Clone());
    EXPECT_EQ(QmFilter::StringFilter, clone->GetFilterType());
    EXPECT_STREQ("QmStringFilter", clone->GetClassnameCString());
    EXPECT_EQ("(123)", Filtered(static_cast<QmStringFilter&>(*clone), "123"));
}

// Every picture the check accepts shows again what it took in: a text that FilterValue stores is
// filtered without raising. Half the pictures are loose strings of the picture language's
// characters; the others are built from elements, mostly with the optional part inside a group
// that the picture goes on after, and with ";;" put before a character that gives the picture
// its shape, where the check and the evaluation must read escapes alike. The texts are random
// ones, ones made to fit the picture (with the optional part in or out), and what the picture
// shows of them.
TEST(QmStringFilter, EveryPictureTheCheckAcceptsShowsWhatItTookIn)
{
    // The fixed seed brings a failing picture back on the next run.
    RandomPick pick(11);
    // Needs a non-empty set of characters, since an empty one would ask for a number from 0 to -1.
    const auto one = [&](const std::string& chars) {
        return chars[std::size_t(pick(0, QmLong(chars.size()) - 1))];
    };
    const auto randomText = [&](const std::string& chars, QmLong least, QmLong most) {
        std::string text;
        for (QmLong i = pick(least, most); i > 0; --i)
            text += one(chars);
        return text;
    };
    const auto loosePicture = [&] {
        std::string picture = randomText("#?&@!;*2-", 1, 6);
        for (const char* pair : {"{}", "[]", "{}"}) {
            if (pick(0, 1) == 0)
                continue;
            const QmLong from = pick(0, QmLong(picture.size()));
            const QmLong to = pick(from, QmLong(picture.size()));
            // The closing character goes in first, at or after the opening position, so that
            // inserting it does not shift that position. With "##", from 0 and to 2, this gives
            // "##}" and then "{##}".
            picture.insert(std::size_t(to), 1, pair[1]);
            picture.insert(std::size_t(from), 1, pair[0]);
        }
        if (pick(0, 3) == 0)
            picture.insert(std::size_t(pick(0, QmLong(picture.size()))), 1, one("{}[];"));
        return picture;
    };
    // Held in a std::function so that it can call itself. From depth 2 on only the cases without
    // groups are drawn, which ends the recursion.
    std::function<std::string(int)> elements = [&](int depth) {
        std::string s;
        for (QmLong n = pick(1, 3); n > 0; --n) {
            switch (pick(0, depth < 2 ? 4 : 2)) {
            case 0:
            case 1:
                s += one("#?&@!");
                break;
            case 2:
                s += pick(0, 1) == 0 ? std::string(1, one("-a")) : std::string(";") + one(";{}[]*");
                break;
            case 3:
                s += "{" + elements(depth + 1) + "}";
                break;
            default:
                s += "*2" + (pick(0, 1) == 0 ? std::string(1, one("#?"))
                                             : "{" + elements(depth + 1) + "}");
                break;
            }
        }
        return s;
    };
    const auto builtPicture = [&] {
        std::string picture = elements(0);
        if (pick(0, 3) != 0) {
            const std::string inside = elements(1);
            // The cut may fall inside an element, for instance between ";" and the character it
            // escapes. Such pictures may be refused, and the main loop then skips them.
            const std::size_t at = std::size_t(pick(0, QmLong(inside.size())));
            const std::string group =
                "{" + inside.substr(0, at) + "[" + elements(1) + "]" + inside.substr(at) + "}";
            picture = pick(0, 1) == 0 ? picture + group + elements(1) : group + picture;
        }
        if (pick(0, 2) == 0)
            picture.insert(std::size_t(pick(0, QmLong(picture.size()))),
                           pick(0, 1) == 0 ? std::string(1, one("{}[]"))
                                           : std::string(";;") + one("{}[]*"));
        return picture;
    };
    // Each value character replaced by one it takes, the literals kept, the optional part left
    // in or out.
    const auto fittingText = [&](const std::string& picture) {
        std::string text;
        bool skipping = false;
        for (std::size_t i = 0; i < picture.size(); ++i) {
            const char c = picture[i];
            if (c == '[' || c == ']') {
                // A "[" decides by chance whether the optional part is left out, and a "]" ends
                // the leaving out in either case.
                skipping = c == '[' && pick(0, 1) == 0;
            } else if (c == ';') {
                // The index moves past the escaped character even while skipping; otherwise an
                // escaped "]" would be taken for the end of the optional part.
                if (++i < picture.size() && !skipping)
                    text += picture[i];
            } else if (skipping || c == '{' || c == '}' || c == '*' || (c >= '0' && c <= '9')) {
                // left out, or the picture's shape: nothing of the text
            } else if (c == '#') {
                text += one("12");
            } else if (c == '?' || c == '&') {
                text += one("ab");
            } else if (c == '@' || c == '!') {
                text += one("1a-");
            } else {
                text += c;
            }
        }
        return text;
    };
    int accepted = 0;
    int taken = 0;
    for (int round = 0; round < 8000; ++round) {
        const std::string picture = round % 2 == 0 ? loosePicture() : builtPicture();
        if (SyntaxCode(picture.c_str()) != 0)
            continue;
        ++accepted;
        const QmStringFilter filter = WithPicture(picture.c_str());
        for (int t = 0; t < 8; ++t) {
            // Even turns use a text made to fit and odd turns a random one. Turns 3 and 7 first
            // run their random text through Filter, so that what the picture shows is read back.
            QmString text((t % 2 == 0 ? fittingText(picture) : randomText("1a-;", 0, 5)).c_str());
            if (t % 4 == 3) {
                try {
                    filter.Filter(text);
                } catch (const QmException&) {
                    continue;
                }
            }
            try {
                filter.FilterValue(text);
            } catch (const QmException&) {
                continue;
            }
            ++taken;
            // Copied now because Filter overwrites text, and the failure message needs the stored
            // value.
            const std::string stored = text.GetCString();
            EXPECT_EQ("(no exception)", MessageOf([&] { filter.Filter(text); }))
                << "picture \"" << picture << "\" took in \"" << stored << "\"";
        }
    }
    // The pictures and texts reach far enough to mean something.
    EXPECT_GT(accepted, 2000);
    EXPECT_GT(taken, 6000);
}
