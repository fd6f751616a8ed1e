// Text files in the Windows text mode that the recode run and its input check use.
// Reading: a "\r" right before "\n" is dropped, a byte 26 ends the input as if the file ended there.
// Writing: every "\n" becomes "\r\n". Both sides are buffered; neither converts anything else.
#pragma once

#include <cstddef>
#include <string>

class PlatformTextReader {
public:
    PlatformTextReader() = default;
    ~PlatformTextReader();
    PlatformTextReader(const PlatformTextReader&) = delete;
    PlatformTextReader& operator=(const PlatformTextReader&) = delete;

    // False when the file cannot be opened; Error() then holds the reason. A reader that is not
    // open reads as an empty file.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The next character, or -1 at the end of the input.
    int Get();
    // Reads a line as a bounded getline does: stores at most size - 1 characters and a NUL.
    // A line feed ends the line and is consumed, not stored. When size - 1 characters are stored
    // and the next is not a line feed, or nothing is read at the end, the reader fails: this and
    // every later call store nothing. Returns the number of characters stored.
    std::size_t GetLine(char* buffer, std::size_t size);
    bool Failed() const { return m_failed; }
    bool AtEnd() const { return m_end; }

    // errno of the failed open or read, 0 when none.
    int Error() const { return m_error; }
    std::string ErrorText() const;

private:
    int Peek();
    bool Fill();

    int m_fd = -1;
    char* m_buffer = nullptr;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_end = false;      // the data ended (end of file, byte 26 or a read error)
    bool m_stopped = false;  // a byte 26 was read: the buffer holds the data before it
    bool m_failed = false;
    int m_error = 0;
};

class PlatformTextWriter {
public:
    PlatformTextWriter() = default;
    ~PlatformTextWriter();
    PlatformTextWriter(const PlatformTextWriter&) = delete;
    PlatformTextWriter& operator=(const PlatformTextWriter&) = delete;

    // Creates the file, or empties it when it exists. False when it cannot be opened.
    bool Open(const char* path);
    bool IsOpen() const { return m_fd >= 0; }
    // Writes the text with each "\n" as "\r\n". False once anything failed to reach the file.
    bool Write(const char* text, std::size_t length);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Writes out what is buffered and closes; false when that, or an earlier write, failed.
    bool Close();

    int Error() const { return m_error; }
    std::string ErrorText() const;

private:
    bool Flush();

    int m_fd = -1;
    char* m_buffer = nullptr;
    std::size_t m_len = 0;
    int m_error = 0;
};

// True when both names reach one existing file (the same file under two names included).
bool PlatformIsSameFile(const char* first, const char* second);
