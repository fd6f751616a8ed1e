#include "platform/PlatformTextStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t kBufferSize = 1 << 18;
constexpr unsigned char kEndOfText = 26;

std::string TextOfError(int error)
{
    if (!error)
        return std::string();
    char text[256];
    text[0] = '\0';
#if (_POSIX_C_SOURCE >= 200112L) && !_GNU_SOURCE
    strerror_r(error, text, sizeof text);
    return text;
#else
    return strerror_r(error, text, sizeof text);
#endif
}
}  // namespace

PlatformTextReader::~PlatformTextReader()
{
    Close();
}

bool PlatformTextReader::Open(const char* path)
{
    Close();
    m_error = 0;
    m_end = m_failed = m_stopped = false;
    do {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = errno;
        m_end = true;
        return false;
    }
    m_buffer = static_cast<char*>(std::malloc(kBufferSize));
    if (!m_buffer) {
        m_error = ENOMEM;
        Close();
        m_end = true;
        return false;
    }
    return true;
}

void PlatformTextReader::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    std::free(m_buffer);
    m_buffer = nullptr;
    m_pos = m_len = 0;
    m_end = true;
}

// Keeps the unread bytes at the front and reads more behind them; false when none came.
bool PlatformTextReader::Fill()
{
    if (m_fd < 0 || m_end || m_stopped)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buffer, m_buffer + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    ssize_t got;
    do {
        got = ::read(m_fd, m_buffer + m_len, kBufferSize - m_len);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0)
            m_error = errno;
        return false;
    }
    // A byte 26 ends the data: what follows it is never looked at.
    const void* stop = std::memchr(m_buffer + m_len, kEndOfText, static_cast<std::size_t>(got));
    if (stop) {
        m_stopped = true;
        got = static_cast<const char*>(stop) - (m_buffer + m_len);
    }
    m_len += static_cast<std::size_t>(got);
    return got > 0;
}

// The next character as the text mode shows it, not consumed; -1 at the end.
inline int PlatformTextReader::Peek()
{
    if (m_pos == m_len && !Fill()) {
        m_end = true;
        return -1;
    }
    unsigned char c = static_cast<unsigned char>(m_buffer[m_pos]);
    if (c == '\r') {
        if (m_pos + 1 == m_len)
            Fill();  // a failed fill leaves the "\r" as the last character
        if (m_pos + 1 < m_len && m_buffer[m_pos + 1] == '\n') {
            ++m_pos;  // drop the "\r" of "\r\n"
            return '\n';
        }
    }
    return c;
}

int PlatformTextReader::Get()
{
    int c = m_end && m_pos == m_len ? -1 : Peek();
    if (c >= 0)
        ++m_pos;
    return c;
}

std::size_t PlatformTextReader::GetLine(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    if (m_failed) {
        buffer[0] = '\0';
        return 0;
    }
    // The text seen here is the bytes before any byte 26 (Fill stops there) with the "\r" of
    // each "\r\n" left out; a "\r" at the end of the buffer waits for the next byte to decide.
    const std::size_t limit = size - 1;
    std::size_t stored = 0;
    for (;;) {
        if (m_pos == m_len && !Fill()) {
            m_end = true;
            if (stored == 0)
                m_failed = true;
            break;
        }
        const char* from = m_buffer + m_pos;
        const std::size_t avail = m_len - m_pos;
        const char* feed = static_cast<const char*>(std::memchr(from, '\n', avail));
        std::size_t run = feed ? static_cast<std::size_t>(feed - from) : avail;
        std::size_t skip = 0;  // bytes after the run that are consumed without being stored
        if (feed) {
            skip = 1;
            if (run > 0 && from[run - 1] == '\r') {
                --run;
                skip = 2;
            }
        } else if (from[run - 1] == '\r') {
            if (run == 1) {
                // Only the "\r" is left: without a next byte it is a character of its own.
                if (!Fill()) {
                    m_end = true;
                    from = m_buffer + m_pos;
                    if (stored == limit) {
                        m_failed = true;
                        break;
                    }
                    buffer[stored++] = *from;
                    ++m_pos;
                }
                continue;
            }
            --run;
        }
        const std::size_t room = limit - stored;
        if (run > room) {
            // More characters before the line end than fit: the line is too long.
            std::memcpy(buffer + stored, from, room);
            stored += room;
            m_pos += room;
            m_failed = true;
            break;
        }
        std::memcpy(buffer + stored, from, run);
        stored += run;
        m_pos += run;
        if (feed) {
            m_pos += skip;
            break;
        }
    }
    buffer[stored] = '\0';
    return stored;
}

std::string PlatformTextReader::ErrorText() const
{
    return TextOfError(m_error);
}

PlatformTextWriter::~PlatformTextWriter()
{
    Close();
}

bool PlatformTextWriter::Open(const char* path)
{
    Close();
    m_error = 0;
    do {
        m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_buffer = static_cast<char*>(std::malloc(kBufferSize));
    if (!m_buffer) {
        ::close(m_fd);
        m_fd = -1;
        m_error = ENOMEM;
        return false;
    }
    return true;
}

bool PlatformTextWriter::Flush()
{
    std::size_t done = 0;
    while (done < m_len && !m_error) {
        ssize_t put = ::write(m_fd, m_buffer + done, m_len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            m_error = put < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(put);
    }
    m_len = 0;
    return !m_error;
}

bool PlatformTextWriter::Write(const char* text, std::size_t length)
{
    if (m_fd < 0) {
        if (!m_error)
            m_error = EBADF;
        return false;
    }
    std::size_t i = 0;
    while (i < length && !m_error) {
        // Room for at least one character and a "\r\n" behind it.
        if (m_len + 3 > kBufferSize && !Flush())
            break;
        // Copy up to the next line feed (or what fits), then the line feed as "\r\n".
        const std::size_t room = std::min(length - i, kBufferSize - 2 - m_len);  // at least 1
        const void* feed = std::memchr(text + i, '\n', room);
        const std::size_t run = feed ? static_cast<const char*>(feed) - (text + i) : room;
        std::memcpy(m_buffer + m_len, text + i, run);
        m_len += run;
        i += run;
        if (feed) {
            m_buffer[m_len++] = '\r';
            m_buffer[m_len++] = '\n';
            ++i;
        }
    }
    return !m_error;
}

bool PlatformTextWriter::Close()
{
    if (m_fd < 0) {
        std::free(m_buffer);
        m_buffer = nullptr;
        return !m_error;
    }
    Flush();
    if (::close(m_fd) != 0 && !m_error)
        m_error = errno;
    m_fd = -1;
    std::free(m_buffer);
    m_buffer = nullptr;
    return !m_error;
}

std::string PlatformTextWriter::ErrorText() const
{
    return TextOfError(m_error);
}

bool PlatformIsSameFile(const char* first, const char* second)
{
    struct stat a, b;
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
