#include "datafile/QmLogFileCache.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmLogFileCache";
// The system locks no range that begins past this offset.
constexpr QmUInt64 kLargestLockOffset = static_cast<QmUInt64>(std::numeric_limits<QmInt64>::max());

}  // namespace

void QmLogFileCache::Begin(bool bExclusive)
{
    QM_TRY
    {
        m_caching = true;
        DropCounts();
        m_counting = bExclusive;
        PlatformFile::Stamp now;
        if (!m_file.GetStamp(now)) {
            Forget();
            return;
        }
        if (!(m_kept && now == m_stamp && m_sizeKnown && m_size == now.size))
            Forget();
        m_kept = false;
        // The stamp's size is the file's size while the cover lasts.
        m_size = now.size;
        m_sizeKnown = true;
    }
    QM_CATCH("Begin()", kClass)
}

void QmLogFileCache::End()
{
    QM_TRY
    {
        m_caching = false;
        try {
            for (const CountedLock& lock : m_counted)
                TakeFromFile(lock);
        } catch (...) {
            DropCounts();
            Forget();
            throw;
        }
        DropCounts();
        try {
            if (StampsTrusted() && m_sizeKnown && m_file.GetStamp(m_stamp) &&
                m_stamp.size == m_size) {
                m_kept = true;
                return;
            }
        } catch (...) {
        }
        Forget();
    }
    QM_CATCH("End()", kClass)
}

bool QmLogFileCache::StampsTrusted()
{
    QM_TRY
    {
        if (m_stampsTrusted < 0)
            m_stampsTrusted = m_file.StampsShowEveryChange() ? 1 : 0;
        return m_stampsTrusted == 1;
    }
    QM_CATCH("StampsTrusted()", kClass)
}

void QmLogFileCache::Forget()
{
    m_pages.clear();
    m_pLastPage = nullptr;
    m_sizeKnown = false;
    m_size = 0;
    m_kept = false;
}

// Asks the file once and then answers from m_size, which WriteTo moves when the file grows; after
// Forget the next call asks the file again.
QmUInt64 QmLogFileCache::KnownSize()
{
    QM_TRY
    {
        if (!m_sizeKnown) {
            m_size = m_file.GetFileSize64();
            m_sizeKnown = true;
        }
        return m_size;
    }
    QM_CATCH("KnownSize()", kClass)
}

const std::vector<char>* QmLogFileCache::GetPage(QmUInt64 index)
{
    QM_TRY
    {
        // Reads come in runs over one page.
        if (m_pLastPage && m_lastIndex == index)
            return m_pLastPage;
        auto found = m_pages.find(index);
        if (found != m_pages.end()) {
            m_lastIndex = index;
            m_pLastPage = &found->second;
            return m_pLastPage;
        }
        const QmUInt64 start = index * kPageSize;
        const QmUInt64 size = KnownSize();
        if (m_pages.size() + kRunPages > kMaxPages) {
            m_pages.clear();
            m_pLastPage = nullptr;
        }
        if (start >= size)
            return &m_pages.emplace(index, std::vector<char>()).first->second;
        // Walks go forward: the pages after this one that are not kept either come in the same
        // read, up to the end of the file.
        QmUInt64 pages = 1;
        while (pages < kRunPages && start + pages * kPageSize < size &&
               m_pages.find(index + pages) == m_pages.end())
            ++pages;
        const QmUInt64 length = std::min<QmUInt64>(pages * kPageSize, size - start);
        m_run.resize(static_cast<std::size_t>(length));
        const QmLong got = m_file.ReadFrom(start, m_run.data(), static_cast<QmLong>(length), false);
        // Nobody else changes the file under the cover; a file that still came short is not
        // what the pages say, so they go.
        if (got != static_cast<QmLong>(length)) {
            Forget();
            return nullptr;
        }
        for (QmUInt64 i = 0; i < pages; ++i) {
            const QmUInt64 from = i * kPageSize;
            const auto first = m_run.begin() + static_cast<std::ptrdiff_t>(from);
            const auto last =
                m_run.begin() + static_cast<std::ptrdiff_t>(std::min(from + kPageSize, length));
            m_pages.emplace(index + i, std::vector<char>(first, last));
        }
        return &m_pages.find(index)->second;
    }
    QM_CATCH("GetPage()", kClass)
}

QmLong QmLogFileCache::ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    QM_TRY
    {
        if (!m_caching || count <= 0)
            return m_file.ReadFrom(offset, buffer, count, bRequired);
        const QmUInt64 size = KnownSize();
        if (offset >= size || (bRequired && static_cast<QmUInt64>(count) > size - offset)) {
            // A read that finds nothing, or fails at the end, answers as the file does.
            return m_file.ReadFrom(offset, buffer, count, bRequired);
        }
        // A read that may come short gets the bytes up to the end, as from the file.
        count =
            static_cast<QmLong>(std::min<QmUInt64>(static_cast<QmUInt64>(count), size - offset));
        char* out = static_cast<char*>(buffer);
        QmUInt64 at = offset;
        QmUInt64 left = static_cast<QmUInt64>(count);
        while (left > 0) {
            const std::vector<char>* page = GetPage(at / kPageSize);
            const QmUInt64 from = at % kPageSize;
            if (!page || page->size() <= from)
                return m_file.ReadFrom(offset, buffer, count, bRequired);
            const QmUInt64 n = std::min<QmUInt64>(left, page->size() - from);
            std::memcpy(out, page->data() + from, static_cast<std::size_t>(n));
            out += n;
            at += n;
            left -= n;
        }
        return count;
    }
    QM_CATCH("ReadFrom()", kClass)
}

void QmLogFileCache::WriteTo(QmUInt64 offset, const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (!m_caching || count <= 0) {
            if (!m_caching)
                Forget();
            m_file.WriteTo(offset, buffer, count);
            return;
        }
        const QmUInt64 size = KnownSize();
        try {
            m_file.WriteTo(offset, buffer, count);
        } catch (...) {
            // What reached the file is unknown.
            Forget();
            throw;
        }
        const QmUInt64 end = offset + static_cast<QmUInt64>(count);
        if (end > size) {
            // The file grew; the bytes between its old end and the write read as zeros. Only the
            // page that held the old end can end there short of its full size.
            const auto last = m_pages.find(size / kPageSize);
            if (last != m_pages.end()) {
                const QmUInt64 start = last->first * kPageSize;
                if (start + last->second.size() == size)
                    last->second.resize(
                        static_cast<std::size_t>(std::min<QmUInt64>(kPageSize, end - start)), 0);
            }
            m_size = end;
        }
        const char* in = static_cast<const char*>(buffer);
        for (auto it = m_pages.lower_bound(offset / kPageSize);
             it != m_pages.end() && it->first * kPageSize < end; ++it) {
            const QmUInt64 start = it->first * kPageSize;
            const QmUInt64 from = std::max(offset, start);
            const QmUInt64 to = std::min(end, start + it->second.size());
            if (from < to)
                std::memcpy(it->second.data() + (from - start), in + (from - offset),
                            static_cast<std::size_t>(to - from));
        }
    }
    QM_CATCH("WriteTo()", kClass)
}

QmUInt64 QmLogFileCache::GetFileSize64()
{
    QM_TRY
    {
        if (!m_caching)
            return m_file.GetFileSize64();
        return KnownSize();
    }
    QM_CATCH("GetFileSize64()", kClass)
}

QmLong QmLogFileCache::GetFileSize()
{
    if (!m_caching)
        return m_file.GetFileSize();
    // Taken from the kept size, so both size calls agree while caching.
    return static_cast<QmLong>(GetFileSize64());
}

// Everything else is the file's own; what changes the file in a way the pages do not follow
// drops them first.

QmLong QmLogFileCache::Read(void* buffer, QmLong count, bool bRequired)
{
    // Goes past the pages, and leaves them alone because reading changes no bytes.
    return m_file.Read(buffer, count, bRequired);
}

void QmLogFileCache::Write(const void* buffer, QmLong count)
{
    // The write lands at the file's own position, which is not tracked here, so the pages it
    // touches are unknown.
    Forget();
    m_file.Write(buffer, count);
}

QmIOInterface* QmLogFileCache::Clone() const
{
    // The caller gets what the wrapped file returns, without a cache around it.
    return m_file.Clone();
}

QmIOInterface* QmLogFileCache::CreateOpened(const char* name, int flags) const
{
    return m_file.CreateOpened(name, flags);
}

void QmLogFileCache::Close()
{
    // Closing gives back every lock, counted ones too.
    StartAfresh();
    m_file.Close();
}

void QmLogFileCache::DropCounts()
{
    QM_TRY
    {
        // The lists keep their room for the next cover.
        m_counting = false;
        m_counted.clear();
        m_handed.clear();
    }
    QM_CATCH("DropCounts()", kClass)
}

void QmLogFileCache::StartAfresh()
{
    QM_TRY
    {
        DropCounts();
        Forget();
        m_stampsTrusted = -1;
    }
    QM_CATCH("StartAfresh()", kClass)
}

void QmLogFileCache::Flush()
{
    m_file.Flush();
}

const char* QmLogFileCache::GetFileName() const
{
    return m_file.GetFileName();
}

bool QmLogFileCache::GetIsEOF()
{
    return m_file.GetIsEOF();
}

bool QmLogFileCache::GetIsOpen() const
{
    return m_file.GetIsOpen();
}

int QmLogFileCache::GetOpenFlags() const
{
    return m_file.GetOpenFlags();
}

QmLogFileCache::CountedLock* QmLogFileCache::FindCounted(QmUInt64 offset, QmUInt64 length)
{
    for (CountedLock& lock : m_counted)
        if (lock.offset == offset && lock.length == length)
            return &lock;
    return nullptr;
}

void QmLogFileCache::TakeFromFile(const CountedLock& lock)
{
    QM_TRY
    {
        for (int i = 0; i < lock.count; ++i)
            m_file.Lock(lock.kind, lock.offset, lock.length);
    }
    QM_CATCH("TakeFromFile()", kClass)
}

bool QmLogFileCache::Count(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        // A range to the end is the cover's own kind of range; the file keeps those, and a
        // range once handed to it stays with it until the cover ends. One the system cannot
        // lock (a damaged link word) the file refuses, as it would without the cover.
        if (!m_counting || length == 0 || offset > kLargestLockOffset)
            return false;
        for (const auto& handed : m_handed)
            if (handed.first == offset && handed.second == length)
                return false;
        CountedLock* pLock = FindCounted(offset, length);
        if (!pLock) {
            m_counted.push_back({offset, length, kind, 1});
            return true;
        }
        if (pLock->kind == kind) {
            ++pLock->count;
            return true;
        }
        // The file refuses another kind over a held range, with its own message.
        const CountedLock held = *pLock;
        m_counted.erase(m_counted.begin() + (pLock - m_counted.data()));
        m_handed.emplace_back(offset, length);
        TakeFromFile(held);
        return false;
    }
    QM_CATCH("Count()", kClass)
}

void QmLogFileCache::Lock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        if (!Count(kind, offset, length))
            m_file.Lock(kind, offset, length);
    }
    QM_CATCH("Lock()", kClass)
}

bool QmLogFileCache::TryLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        return Count(kind, offset, length) || m_file.TryLock(kind, offset, length);
    }
    QM_CATCH("TryLock()", kClass)
}

bool QmLogFileCache::UnLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        // As the file's: matched on the range alone; true once it is no longer held.
        CountedLock* pLock = m_counting ? FindCounted(offset, length) : nullptr;
        if (!pLock)
            return m_file.UnLock(kind, offset, length);
        if (--pLock->count > 0)
            return false;
        m_counted.erase(m_counted.begin() + (pLock - m_counted.data()));
        return true;
    }
    QM_CATCH("UnLock()", kClass)
}

void QmLogFileCache::Open(const char* name, int flags)
{
    StartAfresh();
    m_file.Open(name, flags);
}

QmLong QmLogFileCache::Seek(QmLong offset, int origin)
{
    return m_file.Seek(offset, origin);
}

void QmLogFileCache::Seek64Absolute(QmUInt64 offset)
{
    m_file.Seek64Absolute(offset);
}

QmInt64 QmLogFileCache::Seek64FromCurrent(QmInt64 offset)
{
    return m_file.Seek64FromCurrent(offset);
}

QmInt64 QmLogFileCache::Seek64FromEnd(QmInt64 offset)
{
    return m_file.Seek64FromEnd(offset);
}

QmLong QmLogFileCache::Tell() const
{
    return m_file.Tell();
}

QmInt64 QmLogFileCache::Tell64() const
{
    return m_file.Tell64();
}

void QmLogFileCache::Truncate(QmLong count)
{
    // Dropped before the call, so a truncation that throws leaves no outdated pages either.
    Forget();
    m_file.Truncate(count);
}

void QmLogFileCache::Truncate64()
{
    Forget();
    m_file.Truncate64();
}

void QmLogFileCache::Truncate64(QmUInt64 count)
{
    Forget();
    m_file.Truncate64(count);
}
