// Fixtures of the sort tests: elements with a 4-byte big-endian key and a 4-byte tag, an in-memory
// input and output that may be one object (as a data file sorted in place is), and a progress
// object that records its texts and answers whether to go on as the test wants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/QmNullProgress.h"
#include "index/QmSortInterfaces.h"

namespace sorttest {

const QmLong kLength = 8;

inline std::string Element(unsigned key, unsigned tag = 0)
{
    std::string e(kLength, '\0');
    for (int i = 0; i < 4; ++i) {
        e[i] = static_cast<char>(key >> (24 - 8 * i));
        e[4 + i] = static_cast<char>(tag >> (24 - 8 * i));
    }
    return e;
}

inline unsigned KeyOf(const std::string& e)
{
    unsigned key = 0;
    for (int i = 0; i < 4; ++i)
        key = (key << 8) | static_cast<unsigned char>(e[i]);
    return key;
}

inline std::vector<std::string> Elements(const std::vector<unsigned>& keys)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keys.size(); ++i)
        out.push_back(Element(keys[i], static_cast<unsigned>(i)));
    return out;
}

inline std::vector<unsigned> Keys(const std::vector<std::string>& elements)
{
    std::vector<unsigned> out;
    for (const std::string& e : elements)
        out.push_back(KeyOf(e));
    return out;
}

// Reads in order; writes from the first place on, over what is there.
class VectorStore : public QmSortInput, public QmSortOutput {
public:
    explicit VectorStore(std::vector<std::string> elements = {}) : items(std::move(elements)) {}

    bool GetIsAtEnd() override { return readAt >= items.size(); }
    void GetNextRecord(char* buffer) override
    {
        if (onGet)
            onGet(readAt);
        std::memcpy(buffer, items.at(readAt).data(), kLength);
        ++readAt;
    }
    QmLong GetNumberOfRecords() override { return static_cast<QmLong>(items.size()); }
    QmLong GetRecordLength() override { return kLength; }
    void Rewind() override { readAt = 0; }
    void PutNextRecord(QmLong length, const char* element) override
    {
        EXPECT_EQ(length, kLength);
        if (onPut)
            onPut(writeAt);
        std::string e(element, static_cast<std::size_t>(length));
        if (writeAt < items.size())
            items[writeAt] = e;
        else
            items.push_back(e);
        ++writeAt;
        ++puts;
    }
    void Reset() override
    {
        writeAt = 0;
        ++resets;
    }

    std::vector<std::string> items;
    std::size_t readAt = 0;
    std::size_t writeAt = 0;
    int puts = 0;
    int resets = 0;
    std::function<void(std::size_t)> onGet;
    std::function<void(std::size_t)> onPut;
};

class RecordingProgress : public QmNullProgress {
public:
    using QmNullProgress::SetText;
    void SetText(const char* text) override
    {
        texts.push_back(text ? text : "");
        if (onText)
            onText(texts.back());
    }
    bool GetContinue() override
    {
        ++questions;
        return keepGoing ? keepGoing() : true;
    }
    bool HasText(const std::string& text) const
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::vector<std::string> texts;
    int questions = 0;
    std::function<bool()> keepGoing;
    std::function<void(const std::string&)> onText;
};

// The names in a directory.
inline std::vector<std::string> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorttest
