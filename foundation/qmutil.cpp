/*
 * In-place edits of NUL-terminated text: each function reshapes the caller's buffer and returns
 * that same pointer, allocating nothing.
 */
#include "foundation/qmutil.h"

#include <cstring>

#include "foundation/QmException.h"

char* QmDeblank(char* sString, bool leading, bool trailing)
{
    if (!sString)
        GenerateException("null pointer: sString", "QmDeblank");
    if (*sString == '\0')
        return sString;
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    if (trailing) {
        std::size_t end = std::strlen(sString);
        while (end > 0 && isBlank(sString[end - 1]))
            --end;
        // An all-blank string ends up empty here, so the leading pass then finds nothing to skip.
        sString[end] = '\0';
    }
    if (leading) {
        std::size_t skip = 0;
        while (sString[skip] != '\0' && isBlank(sString[skip]))
            ++skip;
        if (skip > 0)
            std::memmove(sString, sString + skip, std::strlen(sString + skip) + 1);
    }
    return sString;
}

char* QmPrependText(char* buffer, const char* text)
{
    const std::size_t n = std::strlen(text);
    // Source and target overlap, hence memmove. The buffer needs strlen(buffer) + n + 1 bytes:
    // "abc" with "de" in front takes 6.
    std::memmove(buffer + n, buffer, std::strlen(buffer) + 1);
    std::memcpy(buffer, text, n);
    return buffer;
}

char* QmPadLeft(char* buffer, char fill, short count)
{
    if (count <= 0)
        return buffer;
    const std::size_t n = static_cast<std::size_t>(count);
    std::memmove(buffer + n, buffer, std::strlen(buffer) + 1);
    std::memset(buffer, fill, n);
    return buffer;
}
