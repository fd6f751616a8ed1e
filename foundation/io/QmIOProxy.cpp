/*
 * Gives each proxy its own position over a shared target file. Read and Write become ReadFrom and
 * WriteTo on the target at that position and then advance it, while calls with an explicit offset
 * leave it alone. Seeks change only the stored number and ask the target for its size when
 * counting from the end. Open, Close, Truncate and the lock calls act on the target itself, so its
 * other users feel them. A target must be set before a call that is passed on.
 */
#include "foundation/io/QmIOProxy.h"

#include <utility>

#include "foundation/QmException.h"

// Advances by the bytes actually read: 3 bytes got out of 10 asked move the position by 3. If the
// target throws, the position stays.
QmLong QmIOProxy::Read(void* buffer, QmLong count, bool bRequired)
{
    QmLong n = 0;
    QM_TRY
    {
        n = target->ReadFrom(position, buffer, count, bRequired);
        position += static_cast<QmUInt64>(n);
    }
    QM_CATCH("Read()", "QmIOProxy")
    return n;
}

// WriteTo reports no length, so a normal return is taken to mean that the whole count was written.
void QmIOProxy::Write(const void* buffer, QmLong count)
{
    QM_TRY
    {
        target->WriteTo(position, buffer, count);
        position += static_cast<QmUInt64>(count);
    }
    QM_CATCH("Write()", "QmIOProxy")
}

// The new proxy shares the target and starts at the same position, then moves independently.
QmIOInterface* QmIOProxy::Clone() const
{
    return new QmIOProxy(*this);
}

QmIOInterface* QmIOProxy::CreateOpened(const char* name, int flags) const
{
    return target->CreateOpened(name, flags);
}

void QmIOProxy::Close()
{
    target->Close();
}

void QmIOProxy::Flush()
{
    target->Flush();
}

const char* QmIOProxy::GetFileName() const
{
    return target->GetFileName();
}

QmLong QmIOProxy::GetFileSize()
{
    return target->GetFileSize();
}

QmUInt64 QmIOProxy::GetFileSize64()
{
    return target->GetFileSize64();
}

bool QmIOProxy::GetIsEOF()
{
    return position >= target->GetFileSize64();
}

bool QmIOProxy::GetIsOpen() const
{
    return target->GetIsOpen();
}

int QmIOProxy::GetOpenFlags() const
{
    return target->GetOpenFlags();
}

void QmIOProxy::Lock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        target->Lock(kind, offset, length);
    }
    QM_CATCH("Lock()", "QmIOProxy")
}

void QmIOProxy::Open(const char* name, int flags)
{
    target->Open(name, flags);
    // Reached only if the target's Open did not throw; other proxies on the same target keep their
    // positions.
    position = 0;
}

QmLong QmIOProxy::ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    return target->ReadFrom(offset, buffer, count, bRequired);
}

// The result is cut to the width of QmUInt, so use Tell64 for a position that may lie beyond 4
// GiB.
QmLong QmIOProxy::Seek(QmLong offset, int origin)
{
    QM_TRY
    {
        switch (origin) {
        case 0:
            if (offset < 0)
                GenerateException("Cannot seek prior to beginning of file", "QmIOProxy");
            position = static_cast<QmUInt64>(offset);
            break;
        case 1:
            // The offset is widened with its sign before the unsigned addition, so -4 at position
            // 10 gives 6.
            position += static_cast<QmUInt64>(static_cast<QmInt64>(offset));
            break;
        case 2:
            // With a file of 100 bytes and offset -4 the position becomes 96; later growth of the
            // file does not move it.
            position =
                target->GetFileSize64() + static_cast<QmUInt64>(static_cast<QmInt64>(offset));
            break;
        default:
            GenerateException("Unknown type of seek", "QmIOProxy");
        }
    }
    QM_CATCH("Seek()", "QmIOProxy")
    return static_cast<QmLong>(static_cast<QmUInt>(position));
}

QmInt64 QmIOProxy::Seek64FromCurrent(QmInt64 offset)
{
    position += static_cast<QmUInt64>(offset);
    return static_cast<QmInt64>(position);
}

QmInt64 QmIOProxy::Seek64FromEnd(QmInt64 offset)
{
    position = target->GetFileSize64() + static_cast<QmUInt64>(offset);
    return static_cast<QmInt64>(position);
}

// The proxy's position is not adjusted, so it may end up beyond the new end, where GetIsEOF
// answers true.
void QmIOProxy::Truncate(QmLong count)
{
    target->Truncate(count);
}

bool QmIOProxy::TryLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    bool held = false;
    QM_TRY
    {
        held = target->TryLock(kind, offset, length);
    }
    QM_CATCH("TryLock()", "QmIOProxy")
    return held;
}

bool QmIOProxy::UnLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    bool released = false;
    QM_TRY
    {
        released = target->UnLock(kind, offset, length);
    }
    QM_CATCH("Unlock()", "QmIOProxy")
    return released;
}

void QmIOProxy::WriteTo(QmUInt64 offset, const void* buffer, QmLong count)
{
    target->WriteTo(offset, buffer, count);
}

// Only the pointer and the number change hands; locks stay with their targets.
void QmIOProxy::Swap(QmIOProxy& other)
{
    std::swap(target, other.target);
    std::swap(position, other.position);
}
