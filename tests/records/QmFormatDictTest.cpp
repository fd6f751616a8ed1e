/*
 * Checks how formats get from dictionary files to their users. Each test writes small files into a
 * directory of its own, opens a QmFormatDict or a QmFormatLib on them and asks for formats. Two
 * rules run through the tests: lookups prefer a loaded format to the file, and a format that was
 * handed out stays usable after the dictionary lets go of it. The last test drives one dictionary
 * with random steps and compares it with a model made of two maps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/QmFormatDict.h"
#include "records/QmFormatLib.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

const char* const kSexDictionary = "[Format=Sex]\r\n"
                                   "1=Male\r\n"
                                   "2=Female\r\n"
                                   "9=Unknown\r\n"
                                   "\r\n"
                                   "[FormatDataType]\r\n"
                                   "Sex=I\r\n";

// The label that the format gives the 32-bit value, or "" when none.
std::string LabelOf(const QmFormat& format, QmLong value)
{
    // The buffer is both input and output: the value's bytes go in, and Format puts the label in
    // their place and returns a line index, or a negative number when no line holds the value. A
    // line with an empty label therefore looks the same as no line.
    char buffer[64];
    std::memcpy(buffer, &value, sizeof value);
    return format.Format(buffer, sizeof buffer, false, true) < 0 ? "" : buffer;
}

std::string Dictionary(const std::map<std::string, std::string>& labelOfOne)
{
    // Sections follow the map's byte order, so B comes before a and b. The entry F with label
    // first becomes [Format=F] and then 1=first. No data type is written, so the type comes from
    // the dictionary or the caller.
    std::string text;
    for (const auto& [name, label] : labelOfOne)
        text += "[Format=" + name + "]\r\n1=" + label + "\r\n\r\n";
    return text;
}

// Whether a map entry's name equals name without regard to case.
auto SameName(const std::string& name)
{
    // The lambda holds a reference to name, so the string must live as long as the lambda. The
    // four-iterator form of equal also compares lengths, which keeps Zed from matching zed2.
    return [&name](const auto& entry) {
        return std::equal(name.begin(), name.end(), entry.first.begin(), entry.first.end(),
                          [](char a, char b) { return std::toupper(a) == std::toupper(b); });
    };
}

}  // namespace

TEST(QmFormatDict, LoadsAskedFormatsOnDemand)
{
    TestDir dir;
    const std::string path = dir.Write("sex.dic", kSexDictionary);
    QmFormatDict dict(path.c_str(), false, 'A');
    EXPECT_EQ(0, dict.GetLoadedFormatCount());
    EXPECT_STREQ(path.c_str(), dict.GetFileName());
    EXPECT_EQ('A', dict.GetDefaultDataType());

    const QmFormatPointer sex = dict.GetFormat("Sex");
    ASSERT_TRUE(sex);
    EXPECT_STREQ("Sex", sex->GetName());
    EXPECT_EQ('I', sex->GetDataType());
    EXPECT_TRUE(sex->GetCaseSensitive());
    EXPECT_TRUE(sex->GetEditableByUser());
    EXPECT_EQ(3, sex->GetLineCount());
    EXPECT_EQ("Female", LabelOf(*sex, 2));
    EXPECT_EQ(sex, dict.GetFormat("SEX"));  // found loaded without regard to case
    EXPECT_EQ(1, dict.GetLoadedFormatCount());

    // Not loaded yet: section [Format=Sex] is read under the name asked for.
    QmFormatDict fresh(path.c_str());
    const QmFormatPointer upper = fresh.GetFormat("SEX");
    ASSERT_TRUE(upper);
    EXPECT_STREQ("SEX", upper->GetName());
    EXPECT_EQ('I', upper->GetDataType());

    EXPECT_EQ(nullptr, dict.GetFormat("Race"));
    EXPECT_EQ(1, dict.GetLoadedFormatCount());
    EXPECT_EQ(0, dict.GetLoadedFormatIndex("sex"));
    EXPECT_EQ(-1, dict.GetLoadedFormatIndex("Race"));
}

TEST(QmFormatDict, TypedGetReloadsAnotherTypeAndHoldersKeepTheirs)
{
    TestDir dir;
    const std::string path = dir.Write("codes.dic", "[Format=Code]\r\n1-3=Low\r\n");
    QmFormatDict dict(path.c_str());
    const QmFormatPointer asLong = dict.GetFormat("Code", 'I');
    ASSERT_TRUE(asLong);
    // Type 0 takes the loaded format whatever its type. A different type letter, as with A below,
    // forces a new read that replaces the loaded copy, so the count stays at 1.
    EXPECT_EQ(asLong, dict.GetFormat("Code", 0));
    EXPECT_EQ(asLong, dict.GetFormat("Code", 'I'));
    const QmFormatPointer asText = dict.GetFormat("Code", 'A');
    ASSERT_TRUE(asText);
    EXPECT_NE(asLong, asText);
    EXPECT_EQ('A', asText->GetDataType());
    EXPECT_EQ(1, dict.GetLoadedFormatCount());
    // The unloaded copy is still whole for whoever holds it.
    EXPECT_EQ('I', asLong->GetDataType());
    EXPECT_EQ("Low", LabelOf(*asLong, 2));
}

TEST(QmFormatDict, LoadAllFormatsFollowsTheFile)
{
    TestDir dir;
    const std::string path =
        dir.Write("all.dic", Dictionary({{"A", "a1"}, {"B", "b1"}, {"C", "c1"}}) +
                                 "[FormatCaseSensitivity]\r\nB=false\r\n"
                                 "[DictionaryInfo]\r\nOwner=Registry staff\r\n");
    QmFormatDict dict(path.c_str(), true, 'I');
    EXPECT_STREQ("Registry staff", dict.GetOwner());
    ASSERT_EQ(3, dict.GetLoadedFormatCount());
    EXPECT_STREQ("A", dict.GetFormatName(0));
    EXPECT_STREQ("C", dict.GetFormatName(2));
    EXPECT_FALSE(dict.GetLoadedFormat(1)->GetCaseSensitive());
    const QmFormatPointer b = dict.GetFormat("B");

    // A and the last in name order (C) leave the file, B changes, D joins.
    dir.Write("all.dic", Dictionary({{"B", "b2"}, {"D", "d1"}}));
    // Without reload, formats gone from the file are dropped and new ones are added, but B keeps
    // the object and the label b1 it already had.
    dict.LoadAllFormats(false);
    ASSERT_EQ(2, dict.GetLoadedFormatCount());
    EXPECT_STREQ("B", dict.GetFormatName(0));
    EXPECT_STREQ("D", dict.GetFormatName(1));
    EXPECT_EQ("b1", LabelOf(*b, 1));  // not reloaded
    dict.LoadAllFormats(true);
    EXPECT_EQ(b, dict.GetLoadedFormat(0));  // the same object, read again
    // Reload reads into the existing object, so a holder sees the new label. This differs from a
    // typed GetFormat, which puts a new object in place of the old one.
    EXPECT_EQ("b2", LabelOf(*b, 1));
    EXPECT_TRUE(b->GetCaseSensitive());

    QmFormatDict copy(dict);
    EXPECT_STREQ(dict.GetFileName(), copy.GetFileName());
    EXPECT_STREQ("", copy.GetOwner());
    EXPECT_EQ('I', copy.GetDefaultDataType());
    ASSERT_EQ(2, copy.GetLoadedFormatCount());
    EXPECT_NE(dict.GetLoadedFormat(0), copy.GetLoadedFormat(0));

    dict.UnloadFormat(1);
    EXPECT_EQ("Index 1 out of range; array is from 0 to 0",
              MessageOf([&] { dict.UnloadFormat(1); }));
}

TEST(QmFormatDict, AllFormatNames)
{
    TestDir dir;
    std::string names = "old";
    QmFormatDict two(dir.Write("ab.dic", "[Format=A]\r\n1=x\r\n[Other]\r\n[format=B]\r\n").c_str());
    two.GetAllFormatNames(names);
    // Each name ends with a null character and one more ends the list, which makes five characters
    // for A and B. The length must be passed because the string constructor would otherwise stop
    // at the first null. The text old is replaced, not appended to.
    EXPECT_EQ(std::string("A\0B\0\0", 5), names);
    QmFormatDict none(dir.Write("none.dic", "[Other]\r\n").c_str());
    none.GetAllFormatNames(names);
    EXPECT_EQ(std::string("\0\0", 2), names);
    QmFormatDict fileless;
    EXPECT_STREQ("", fileless.GetFileName());
    EXPECT_EQ(nullptr, fileless.GetFormat("A"));
    EXPECT_EQ("Cannot call GetAllFormatNames() on a dictionary without a file",
              MessageOf([&] { fileless.GetAllFormatNames(names); }));
}

TEST(QmFormatLib, SearchOrderAndLoadedFormatsWin)
{
    TestDir dir;
    const std::string first = dir.Write("first.dic", Dictionary({{"F", "first"}}));
    const std::string second = dir.Write("second.dic", Dictionary({{"F", "second"}, {"G", "g"}}));
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        QmFormatLib library(nullptr, forward);
        EXPECT_TRUE(library.AddDictionary(first.c_str()));
        EXPECT_TRUE(library.AddDictionary(second.c_str()));
        const QmFormatPointer f = library.GetFormat("f");
        ASSERT_TRUE(f);
        EXPECT_EQ(forward ? "first" : "second", LabelOf(*f, 1));
        EXPECT_EQ(nullptr, library.GetFormat("H"));
    }

    // A format that a later dictionary has loaded wins over the search order.
    QmFormatLib library(nullptr, true);
    library.AddDictionary(first.c_str());
    library.AddDictionary(second.c_str());
    // This loads F into the second dictionary. The library looks through loaded formats before it
    // reads files, so the answer is second although the other dictionary comes earlier in the
    // search.
    library.GetDictionary(1).GetFormat("F");
    EXPECT_EQ("second", LabelOf(*library.GetFormat("F"), 1));

    // Backward: adding a dictionary drops the older copies of its formats.
    QmFormatLib backward(nullptr, false);
    backward.AddDictionary(first.c_str());
    const QmFormatPointer old = backward.GetFormat("F");
    EXPECT_EQ(1, backward.GetDictionary(0).GetLoadedFormatCount());
    // Backward search lets the newest dictionary win, but a loaded copy in an older one would be
    // found first. Dropping F from the first dictionary here is what makes the next lookup read
    // second.
    backward.AddDictionary(second.c_str());
    EXPECT_EQ(0, backward.GetDictionary(0).GetLoadedFormatCount());
    EXPECT_EQ("second", LabelOf(*backward.GetFormat("F"), 1));
    EXPECT_EQ("first", LabelOf(*old, 1));
}

TEST(QmFormatLib, DictionariesAreAddedReplacedAndRemoved)
{
    TestDir dir;
    const std::string sex = dir.Write("sex.dic", kSexDictionary);
    QmFormatLib library(sex.c_str());
    EXPECT_TRUE(library.GetSearchForward());
    ASSERT_EQ(1, library.GetDictionaryCount());
    EXPECT_EQ('A', library.GetDictionary(0).GetDefaultDataType());

    // Adding the same path again replaces the dictionary.
    EXPECT_TRUE(library.AddDictionary(sex.c_str(), true, 'N'));
    ASSERT_EQ(1, library.GetDictionaryCount());
    EXPECT_EQ('N', library.GetDictionary(0).GetDefaultDataType());
    EXPECT_EQ(1, library.GetDictionary(0).GetLoadedFormatCount());

    const std::string missing = dir.File("missing.dic");
    // The result is false for a file that does not exist, but the entry is added all the same, and
    // its default type is I, not the A passed in.
    EXPECT_FALSE(library.AddDictionary(missing.c_str(), true, 'A'));
    ASSERT_EQ(2, library.GetDictionaryCount());
    EXPECT_STREQ(missing.c_str(), library.GetDictionaryName(1));
    EXPECT_EQ('I', library.GetDictionary(1).GetDefaultDataType());
    EXPECT_FALSE(std::filesystem::exists(missing));  // nothing read from it yet

    // The fault to mend: a format handed out outlives its dictionary.
    const QmFormatPointer held = library.GetFormat("Sex");
    ASSERT_TRUE(held);
    library.RemoveDictionary("no such file");
    EXPECT_EQ(2, library.GetDictionaryCount());
    library.RemoveDictionary(sex.c_str());
    ASSERT_EQ(1, library.GetDictionaryCount());
    EXPECT_EQ("Unknown", LabelOf(*held, 9));
    // The cast selects the overload that takes an index, since a bare 0 can also convert to a null
    // name pointer.
    library.RemoveDictionary(QmLong(0));
    EXPECT_EQ(0, library.GetDictionaryCount());
    EXPECT_EQ("Index 0 out of range; array is from 0 to -1",
              MessageOf([&] { library.RemoveDictionary(QmLong(0)); }));
    EXPECT_EQ("Unknown", LabelOf(*held, 9));
}

TEST(QmFormatDict, RandomOperationsAgainstAModel)
{
    // Model: the file's formats (name -> label of 1) and the set of loaded names.
    TestDir dir;
    const std::string path = dir.File("random.dic");
    // The fixed seed repeats the same 400 steps in each run, so a failing step can be reached
    // again.
    std::mt19937 random(4);
    const std::vector<std::string> names = {"a", "B", "b", "c", "Zed", "zed2"};
    std::map<std::string, std::string> file;
    std::map<std::string, std::string> loaded;  // name -> label when loaded
    dir.Write("random.dic", "");
    QmFormatDict dict(path.c_str());
    for (int step = 0; step < 400; ++step) {
        const std::string& name = names[random() % names.size()];
        switch (random() % 5) {
        case 0:  // the file changes
            if (random() % 2)
                file[name] = "L" + std::to_string(step);
            else
                file.erase(name);
            dir.Write("random.dic", Dictionary(file));
            break;
        case 1: {  // LoadFormat: the first section of the name in any case, or nothing
            // Byte order puts B before b, so with both in the file a request for b reads section
            // B, and the result is still stored under b. When nothing matches, a format loaded
            // earlier stays as it was.
            auto section = std::find_if(file.begin(), file.end(), SameName(name));
            const QmFormatPointer got = dict.LoadFormat(name.c_str(), 'I');
            ASSERT_EQ(section != file.end(), got != nullptr);
            if (got)
                loaded[name] = section->second;
            break;
        }
        case 2: {
            const bool reload = random() % 2;
            dict.LoadAllFormats(reload);
            // The new set is built from the file alone, so loaded names that it lacks disappear.
            // The match is exact here: a format loaded as b from section B is dropped if the file
            // has only B.
            std::map<std::string, std::string> next;
            for (const auto& [n, label] : file)
                next[n] = loaded.count(n) && !reload ? loaded[n] : label;
            loaded = next;
            break;
        }
        case 3:
            if (!loaded.empty()) {
                const QmLong index = static_cast<QmLong>(random() % loaded.size());
                // The model and the dictionary both keep names in byte order, so the same index
                // picks the same format.
                auto it = loaded.begin();
                std::advance(it, index);
                loaded.erase(it);
                dict.UnloadFormat(index);
            }
            break;
        case 4: {  // found loaded without regard to case
            const bool any = std::any_of(loaded.begin(), loaded.end(), SameName(name));
            ASSERT_EQ(any, dict.GetLoadedFormatIndex(name.c_str()) >= 0);
            break;
        }
        }
        ASSERT_EQ(static_cast<QmLong>(loaded.size()), dict.GetLoadedFormatCount()) << step;
        QmLong i = 0;
        for (const auto& [n, label] : loaded) {
            ASSERT_STREQ(n.c_str(), dict.GetFormatName(i)) << step;
            ASSERT_EQ(label, LabelOf(*dict.GetLoadedFormat(i), 1)) << step;
            ++i;
        }
    }
}
