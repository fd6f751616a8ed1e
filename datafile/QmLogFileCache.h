// The transaction log's lists reach the log file through this: while the log holds its whole
// file locked (QmFileTransactionLog::Cover), nobody else can change the file, so the bytes read
// are kept in 1 KiB pages and read again from memory; writes go straight to the file and into
// the pages they touch, and the file's size is kept. Begin and End mark the cover. Outside a
// cover every call goes to the file.
//
// What was kept may serve the next cover too, but only while nothing has changed the file in
// between, whoever changed it (another process, another open in this one): End takes the
// file's stamp (identity, size, change time) while the cover still excludes every writer, and
// Begin compares it with the stamp then. That holds only where every change gives the file a
// new stamp (QmIOUnbuffered::StampsShowEveryChange); elsewhere End drops everything, so nothing
// cached outlives the lock.
//
// While a cover that holds the whole file exclusively lasts (Begin (true)), the locks of its
// words change no byte's lock, in the system or for anyone else: they are only counted here, as
// the file would count them. Those still held when the cover ends are taken from the file then,
// while the cover still holds every byte, so they are held on after it as before. A lock the
// count cannot answer as the file would (another kind over a counted range, an offset the
// system cannot lock) goes to the file. Positions and all else are the file's own. The file is
// not owned and must outlive this.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOUnbuffered.h"

class QmLogFileCache : public QmIOInterface {
public:
    explicit QmLogFileCache(QmIOUnbuffered& file) : m_file(file) {}

    // The whole file is held: from now on, bytes read may be kept. What the last cover kept is
    // used again when the file's stamp is still the one End took. bExclusive: the hold is
    // exclusive and this object's own, so locks taken through it until End are only counted.
    void Begin(bool bExclusive = false);
    // The hold ends (call it while the file is still held): the locks still counted are taken
    // from the file, and the pages are kept with the file's stamp where stamps show every
    // change, else dropped.
    void End();
    bool GetIsCaching() const { return m_caching; }
    // Whether the pages of the last cover are kept for the next one.
    bool GetIsKept() const { return m_kept; }

    using QmIOInterface::GetFileName;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    void Write(const void* buffer, QmLong count) override;
    QmIOInterface* Clone() const override;
    QmIOInterface* CreateOpened(const char* name, int flags) const override;
    void Close() override;
    void Flush() override;
    const char* GetFileName() const override;
    QmLong GetFileSize() override;
    QmUInt64 GetFileSize64() override;
    bool GetIsEOF() override;
    bool GetIsOpen() const override;
    int GetOpenFlags() const override;
    void Lock(int kind, QmUInt64 offset, QmUInt64 length) override;
    void Open(const char* name, int flags) override;
    QmLong ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired) override;
    QmLong Seek(QmLong offset, int origin) override;
    void Seek64Absolute(QmUInt64 offset) override;
    QmInt64 Seek64FromCurrent(QmInt64 offset) override;
    QmInt64 Seek64FromEnd(QmInt64 offset) override;
    QmLong Tell() const override;
    QmInt64 Tell64() const override;
    void Truncate(QmLong count) override;
    void Truncate64() override;
    void Truncate64(QmUInt64 count) override;
    bool TryLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    bool UnLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override;

private:
    static constexpr QmUInt64 kPageSize = 1024;
    // More pages than this are dropped all at once; walks go forward, so little is lost.
    static constexpr std::size_t kMaxPages = 1024;
    // The most pages one read of the file brings in.
    static constexpr QmUInt64 kRunPages = 16;

    // A lock taken under an exclusive cover: its range, kind and how often it is held.
    struct CountedLock {
        QmUInt64 offset;
        QmUInt64 length;
        int kind;
        int count;
    };
    // The counted lock over the range, or null.
    CountedLock* FindCounted(QmUInt64 offset, QmUInt64 length);
    // Hands a counted lock to the file, which then holds it as often.
    void TakeFromFile(const CountedLock& lock);
    // Counts a lock under an exclusive cover; false when it must go to the file.
    bool Count(int kind, QmUInt64 offset, QmUInt64 length);

    // Drops the pages, the size and the kept stamp (a change the cache does not follow, or a
    // failure).
    void Forget();
    // No lock counted and none handed over; locks go to the file again.
    void DropCounts();
    // Nothing kept of the file that was open: no counts, no pages, its stamps to be trusted anew.
    void StartAfresh();
    // Whether a stamp taken by End may stand for the file's bytes; asked once per open file.
    bool StampsTrusted();
    QmUInt64 KnownSize();
    // The page with the given number, read from the file when it is not kept; its bytes are
    // those the file has there (fewer at the end of the file). Null when the file no longer
    // matches what is kept, which is then dropped.
    const std::vector<char>* GetPage(QmUInt64 index);

    QmIOUnbuffered& m_file;
    bool m_caching = false;
    // Locks are counted, not taken (an exclusive cover lasts).
    bool m_counting = false;
    std::vector<CountedLock> m_counted;
    // Ranges handed to the file under this cover (offset, length): their locks are the file's.
    std::vector<std::pair<QmUInt64, QmUInt64>> m_handed;
    // The pages and size were kept by End, with the file's stamp then.
    bool m_kept = false;
    PlatformFile::Stamp m_stamp;
    // Unknown (-1), no (0) or yes (1) for the open file.
    int m_stampsTrusted = -1;
    bool m_sizeKnown = false;
    QmUInt64 m_size = 0;
    std::map<QmUInt64, std::vector<char>> m_pages;
    // The page found last (null: none), which stays where it is in the map until it is dropped.
    QmUInt64 m_lastIndex = 0;
    const std::vector<char>* m_pLastPage = nullptr;
    // The bytes of the last read of pages.
    std::vector<char> m_run;
};
