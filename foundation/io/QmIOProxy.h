// A window onto another open file with a 64-bit position of its own: reads and writes at that
// position become positioned reads and writes of the target, so several cursors can walk one
// open file without moving each other or the target's own position. The target is not owned and
// must outlive the proxy; locks taken through a proxy belong to the target.
#pragma once

#include "foundation/io/QmIOInterface.h"

class QmIOProxy : public QmIOInterface {
public:
    explicit QmIOProxy(QmIOInterface* pTarget = nullptr) : target(pTarget), position(0) {}
    QmIOProxy(const QmIOProxy& other)
        : QmIOInterface(), target(other.target), position(other.position)
    {}
    QmIOProxy& operator=(const QmIOProxy& other)
    {
        target = other.target;
        position = other.position;
        return *this;
    }
    ~QmIOProxy() override = default;

    using QmIOInterface::GetFileName;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    void Write(const void* buffer, QmLong count) override;
    QmIOInterface* Clone() const override;
    // A new object of the target's kind, not a proxy.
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
    void Seek64Absolute(QmUInt64 offset) override { position = offset; }
    QmInt64 Seek64FromCurrent(QmInt64 offset) override;
    QmInt64 Seek64FromEnd(QmInt64 offset) override;
    QmLong Tell() const override { return static_cast<QmLong>(static_cast<QmUInt>(position)); }
    QmInt64 Tell64() const override { return static_cast<QmInt64>(position); }
    void Truncate(QmLong count) override;
    bool TryLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    bool UnLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override;

    // Exchanges target and position with other.
    virtual void Swap(QmIOProxy& other);

    QmIOInterface* GetTarget() const { return target; }
    // Points the proxy at another file, keeping its position.
    void SetTarget(QmIOInterface* pTarget) { target = pTarget; }

private:
    QmIOInterface* target;
    QmUInt64 position;
};
