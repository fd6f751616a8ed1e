// The readers of texts and lines, driven alike on two streams so that a fast road can be checked
// against the byte-by-byte one.
#pragma once

#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "support/RandomPick.h"

// n bytes of few kinds, so that terminators, NULs and line ends come often.
inline std::string TextReadBytes(RandomPick& pick, QmLong n)
{
    std::string bytes = pick.Bytes(n, 0, 6);
    for (char& c : bytes)
        c = "ab,\0\r\nz"[static_cast<unsigned char>(c)];
    return bytes;
}

// One read chosen by reader (0 a text into a buffer, 1 a line into a buffer, 2 a line, 3 a text,
// 4 plain bytes): what it gave, or "!" and, with bMessage, the failure's message.
inline std::string ReadOnce(QmInputStreamInterface& in, int reader, unsigned count, char terminator,
                            bool bMessage)
{
    char buffer[40];
    std::memset(buffer, 'Z', sizeof buffer);
    QmString text;
    QmLong n = 0;
    try {
        switch (reader) {
        case 0:
            in.ReadString(buffer, count, terminator);
            break;
        case 1:
            n = in.ReadLine(buffer, count);
            break;
        case 2:
            n = in.ReadLine(text);
            break;
        case 3:
            in.ReadString(text, terminator);
            break;
        default:
            n = in.Read(buffer, count, false);
            break;
        }
    } catch (QmException& e) {
        return bMessage ? std::string("! ") + e.GetMessageText() : std::string("!");
    }
    return std::to_string(n) + ":" + std::string(buffer, sizeof buffer) + ":" + text.GetCString();
}
