#include "datafile/QmReadAheadStream.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/QmBlob.h"
#include "support/RandomPick.h"
#include "support/TextReads.h"

// Texts, lines and bytes read through the window, across its blocks, come out as read from the
// file itself, and the file is left where those reads would have left it.
TEST(QmReadAheadStream, ReadsAndEndPlaceMatchTheFileItself)
{
    RandomPick pick(17);
    for (int round = 0; round < 200; ++round) {
        const std::string bytes = TextReadBytes(pick, pick(0, 1600));
        const char terminator = pick(0, 1) ? ',' : '\0';
        const QmLong start = pick(0, static_cast<QmLong>(bytes.size()));
        const int steps = static_cast<int>(pick(0, 40));
        QmBlob direct(bytes.data(), static_cast<QmULong>(bytes.size()));
        QmBlob source(bytes.data(), static_cast<QmULong>(bytes.size()));
        direct.Seek(start, 0);
        source.Seek(start, 0);
        // The two streams name themselves apart, so failures are compared without messages.
        auto parse = [&](QmInputStreamInterface& in) {
            RandomPick choice(static_cast<unsigned>(round));
            std::string got;
            for (int step = 0; step < steps; ++step) {
                const int reader = static_cast<int>(choice(0, 4));
                const unsigned count = static_cast<unsigned>(choice(0, 40));
                got += ReadOnce(in, reader, count, terminator, false) + "|";
            }
            return got;
        };
        const std::string expected = parse(direct);
        std::string got;
        QmParseReadingAhead(source, [&](QmInputStreamInterface& in) { got = parse(in); });
        ASSERT_EQ(got, expected) << "round " << round;
        EXPECT_EQ(source.Tell(), direct.Tell()) << "round " << round;
    }
}
