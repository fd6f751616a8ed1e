// Seeded random choices for the model tests of files: whole numbers in a closed range and runs
// of bytes, the same for the same seed on every machine.
#pragma once

#include <random>
#include <string>

#include "foundation/QmTypes.h"

class RandomPick {
public:
    explicit RandomPick(unsigned seed) : m_rng(seed) {}
    // A number from lo to hi, both included.
    QmLong operator()(QmLong lo, QmLong hi)
    {
        return std::uniform_int_distribution<QmLong>(lo, hi)(m_rng);
    }
    // n bytes, each from first to last.
    std::string Bytes(QmLong n, int first = 0, int last = 255)
    {
        std::string s(static_cast<std::size_t>(n), '\0');
        for (char& c : s)
            c = static_cast<char>((*this)(first, last));
        return s;
    }

private:
    std::mt19937 m_rng;
};
