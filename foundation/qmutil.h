// Helpers on plain NUL-terminated character buffers. The buffer's owner makes sure it has room.
#pragma once

// Removes bytes of value 0x20 or less (compared unsigned, so 0x80..0xFF stay) in place, first at
// the end (trailing), then at the start (leading); returns sString. A null sString raises
// "null pointer: sString" (class "QmDeblank").
char* QmDeblank(char* sString, bool leading = true, bool trailing = true);
// Moves the contents, terminator included, right by strlen(text) and copies text in front.
char* QmPrependText(char* buffer, const char* text);
// Moves the contents, terminator included, right by count and sets the first count bytes to fill.
char* QmPadLeft(char* buffer, char fill, short count);
