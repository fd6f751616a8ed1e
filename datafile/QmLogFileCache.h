// The transaction log's lists reach the log file through this: while the log holds its whole
// file locked (QmFileTransactionLog::Cover), nobody else can change the file, so the bytes read
// are kept in 1 KiB pages and read again from memory; writes go straight to the file and into
// the pages they touch, and the file's size is kept. Begin and End mark the cover; End drops
// everything, so nothing cached outlives the lock. Outside a cover every call goes to the file.
// Locks, positions and all else are the file's own. The file is not owned and must outlive this.
#pragma once

#include <map>
#include <vector>

#include "foundation/io/QmIOInterface.h"

class QmLogFileCache : public QmIOInterface {
public:
    explicit QmLogFileCache(QmIOInterface& file) : m_file(file) {}

    // The whole file is held: from now on, bytes read may be kept.
    void Begin();
    // The hold ends: every kept byte is dropped.
    void End();
    bool GetIsCaching() const { return m_caching; }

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

    // Drops the pages and the size (a change the cache does not follow, or a failure).
    void Forget();
    QmUInt64 KnownSize();
    // The page with the given number, read from the file when it is not kept; its bytes are
    // those the file has there (fewer at the end of the file). Null when the file no longer
    // matches what is kept, which is then dropped.
    const std::vector<char>* GetPage(QmUInt64 index);

    QmIOInterface& m_file;
    bool m_caching = false;
    bool m_sizeKnown = false;
    QmUInt64 m_size = 0;
    std::map<QmUInt64, std::vector<char>> m_pages;
};
