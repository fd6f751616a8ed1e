#include "foundation/io/QmIOListBase.h"

#include <cstring>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOInterface.h"

namespace {

// Both the length of a locked range and the distance from a node's first word to its next word.
constexpr QmUInt64 WORD = 8;
const char LIST_MAGIC[8] = {'L', 'i', 's', 't', 'F', 'i', 'l', 'e'};

}  // namespace

unsigned QmIOListBase::GetSerializedBlockSize(int length)
{
    // Rounds the 4-byte size word plus the object up to whole units. A length of 12 gives 15 / 16
    // + 1 = 1 unit, filled exactly; 13 gives 2 units, or 32 bytes; an empty object still takes 16.
    return ((static_cast<unsigned>(length) + 3) / BLOCK_UNIT + 1) * BLOCK_UNIT;
}

void QmIOListBase::PrepareFile(QmIOInterface& io, int listCount)
{
    QM_TRY
    {
        if (listCount < 1)
            GenerateException("List files require at least one list", "QmIOSimpleList<void>");
        io.Truncate(0);
        // One write, so that a process killed here leaves an empty file, which the next open
        // prepares again, or a whole header; never zeros that no open would take for a list.
        std::vector<unsigned char> header(24 + 8 * static_cast<std::size_t>(listCount), 0);
        std::memcpy(header.data(), LIST_MAGIC, sizeof LIST_MAGIC);
        EncodeFixed16(header.data() + 8, LIST_FILE_VERSION);
        io.WriteTo(0, header.data(), static_cast<QmLong>(header.size()));
    }
    QM_CATCH("PrepareFile()", "QmIOListBase")
}

void QmIOListBase::CheckFile(QmIOInterface* pFile)
{
    // A null or closed file passes without an error and without its header having been looked at.
    if (!pFile || !pFile->GetIsOpen())
        return;
    char magic[8];
    // The count is compared before the bytes, so a file shorter than the magic is refused before
    // memcmp could look at an unfilled buffer.
    if (pFile->ReadFrom(0, magic, sizeof magic, false) != static_cast<QmLong>(sizeof magic) ||
        std::memcmp(magic, LIST_MAGIC, sizeof magic) != 0)
        GenerateException("Bound-to file is not a list file", "QmIOList<void>");
    unsigned char version[2];
    // The version must match exactly; lower and higher numbers are refused alike.
    if (pFile->ReadFrom(8, version, sizeof version, false) != static_cast<QmLong>(sizeof version) ||
        DecodeFixed16(version) != LIST_FILE_VERSION)
        GenerateException("List file is of an unsupported version", "QmIOList<void>");
}

// accessor_base

QmIOListBase::accessor_base::accessor_base(accessor_base&& other) noexcept : proxy(other.proxy)
{
    // Position 0 stands for "no node", so the moved-from accessor no longer names the node.
    other.proxy.Seek64Absolute(0);
}

QmIOListBase::accessor_base& QmIOListBase::accessor_base::operator=(accessor_base&& other) noexcept
{
    if (this != &other) {
        proxy = other.proxy;
        other.proxy.Seek64Absolute(0);
    }
    return *this;
}

// Reads relative to the position without setting a new one; callers count on the accessor still
// naming the same node afterwards.
QmUInt64 QmIOListBase::accessor_base::ReadWord(unsigned delta)
{
    unsigned char bytes[8];
    proxy.ReadFrom(GetPosition() + delta, bytes, sizeof bytes, true);
    return DecodeFixed64(bytes);
}

void QmIOListBase::accessor_base::WriteWord(unsigned delta, QmUInt64 value)
{
    unsigned char bytes[8];
    EncodeFixed64(bytes, value);
    proxy.WriteTo(GetPosition() + delta, bytes, sizeof bytes);
}

// The block left behind keeps its old bytes, and the link that led to it still points there until
// the caller changes it, as Relocate does.
void QmIOListBase::accessor_base::MoveTo(QmUInt64 newOffset)
{
    QM_TRY
    {
        unsigned char bytes[16];
        proxy.ReadFrom(GetPosition(), bytes, sizeof bytes, true);
        proxy.WriteTo(newOffset, bytes, sizeof bytes);
        SetPosition(newOffset);
    }
    QM_CATCH("MoveTo()", "QmIOListBase::accessor_base")
}

// The order matters: this node first takes over the old target as its next, then the held link is
// pointed here. Reversed, the held word would already name this node when it is read, the node
// would point to itself and the rest of the list would be lost.
void QmIOListBase::accessor_base::GraftAfter(accessor_lock& linkHolder)
{
    QM_TRY
    {
        WriteWord(8, linkHolder.ReadHeldWord());
        linkHolder.WriteHeldWord(GetPosition());
    }
    QM_CATCH("GraftAfter()", "QmIOListBase::accessor_base")
}

// accessor_lock

QmIOListBase::accessor_lock::accessor_lock(accessor_lock&& other) noexcept
    : heldKind(other.heldKind), proxy(other.proxy)
{
    // The hold now belongs to the new object; with its position at 0 the source's destructor finds
    // nothing to unlock.
    other.proxy.Seek64Absolute(0);
}

QmIOListBase::accessor_lock& QmIOListBase::accessor_lock::operator=(accessor_lock&& other) noexcept
{
    if (this != &other) {
        // The target's own hold has to be given back before its offset is overwritten, or that
        // word would stay locked with nobody knowing it.
        ReleaseQuietly();
        heldKind = other.heldKind;
        proxy = other.proxy;
        other.proxy.Seek64Absolute(0);
    }
    return *this;
}

QmIOListBase::accessor_lock::~accessor_lock()
{
    ReleaseQuietly();
}

void QmIOListBase::accessor_lock::ReleaseQuietly() noexcept
{
    try {
        Release();
    } catch (...) {
        // A lock that cannot be given back is gone with its file; nothing more to do here.
        proxy.Seek64Absolute(0);
    }
}

// Locks the word at delta bytes into the accessor's node, first giving up a hold on some other
// word. At position 0 it returns at once and leaves the present hold alone, so a caller that
// reaches the end must release the old hold itself. A hold of the same word, kind and file is kept
// as it is. The offset is recorded only after Lock has succeeded, so a failed lock leaves this
// object holding nothing.
void QmIOListBase::accessor_lock::Acquire(int kind, QmUInt64 delta, accessor_base& accessor)
{
    QM_TRY
    {
        QmUInt64 position = accessor.GetPosition();
        if (position == 0)
            return;
        QmUInt64 word = position + delta;
        if (GetIsHeld() && GetHeldOffset() == word && heldKind == kind &&
            proxy.GetTarget() == accessor.GetProxy().GetTarget())
            return;
        Release();
        proxy.SetTarget(accessor.GetProxy().GetTarget());
        proxy.Lock(kind, word, WORD);
        heldKind = kind;
        proxy.Seek64Absolute(word);
    }
    QM_CATCH("Acquire()", "QmIOListBase::accessor_lock")
}

// The position is cleared before the unlock, so when UnLock throws, the destructor does not try
// the same word again. Releasing an empty lock does nothing.
void QmIOListBase::accessor_lock::Release()
{
    QM_TRY
    {
        if (!GetIsHeld())
            return;
        QmUInt64 word = GetHeldOffset();
        proxy.Seek64Absolute(0);
        proxy.UnLock(heldKind, word, WORD);
    }
    QM_CATCH("Release()", "QmIOListBase::accessor_lock")
}

// Only the bookkeeping moves; the file's lock is not touched, so there is no moment at which
// another process could take the word.
void QmIOListBase::accessor_lock::HandTo(accessor_lock& other)
{
    other.ReleaseQuietly();
    other.heldKind = heldKind;
    other.proxy = proxy;
    proxy.Seek64Absolute(0);
}

// Needs a held lock: without one the offset is 0, which is the start of the file's header.
QmUInt64 QmIOListBase::accessor_lock::ReadHeldWord()
{
    unsigned char bytes[8];
    proxy.ReadFrom(GetHeldOffset(), bytes, sizeof bytes, true);
    return DecodeFixed64(bytes);
}

// Has the same precondition as ReadHeldWord; without a hold the write would land on the file's
// magic.
void QmIOListBase::accessor_lock::WriteHeldWord(QmUInt64 value)
{
    unsigned char bytes[8];
    EncodeFixed64(bytes, value);
    proxy.WriteTo(GetHeldOffset(), bytes, sizeof bytes);
}

// void_iterator

void QmIOListBase::void_iterator::Start(QmUInt64 anchor, int kind)
{
    // Holds of an earlier walk go first, because Acquire at position 0 would leave an old node
    // lock in place when the new list is empty.
    ReleaseLocks();
    lockKind = kind;
    steps = 0;
    stepLimit = 0;
    // The anchor is treated as a node whose next word is the list's head. For top-level list 0 the
    // anchor is 16, so the word locked and read is at 24; this way the head needs no special case
    // when linking or dropping.
    SetPosition(anchor);
    linkLock.Acquire(lockKind, 8, *this);
    SetPosition(linkLock.ReadHeldWord());
    nodeLock.Acquire(lockKind, 0, *this);
}

void QmIOListBase::void_iterator::CountStep()
{
    // The limit starts at 0, so the first step fetches it. A file of 64 bytes gives a limit of 4,
    // and a fifth step raises the error unless the file has grown by then.
    if (++steps <= stepLimit)
        return;
    // Files only grow, so the limit is read again only when the walk reaches it.
    stepLimit = proxy.GetTarget()->GetFileSize64() / BLOCK_UNIT;
    if (steps > stepLimit)
        GenerateException("The list does not end within the file; the list file is damaged",
                          "QmIOListBase::void_iterator");
}

void QmIOListBase::void_iterator::ReleaseLocks()
{
    // The position stays where it was, but from here on nothing keeps the node from being changed
    // or unlinked by others.
    nodeLock.Release();
    linkLock.Release();
}

// The old link is parked in a local lock until the current node's next word is locked, so no one
// can slip in between and unlink the node being left. The node lock is handed over the same way;
// at the end the new Acquire does nothing, and releasing the parked lock leaves no node lock
// behind. A step from the end stays there.
QmIOListBase::void_iterator& QmIOListBase::void_iterator::operator++()
{
    QM_TRY
    {
        if (GetIsEnd())
            return *this;
        CountStep();
        accessor_lock previous(proxy.GetTarget());
        linkLock.HandTo(previous);
        linkLock.Acquire(lockKind, 8, *this);
        previous.Release();

        SetPosition(linkLock.ReadHeldWord());

        accessor_lock previousNode(proxy.GetTarget());
        nodeLock.HandTo(previousNode);
        nodeLock.Acquire(lockKind, 0, *this);
        previousNode.Release();
    }
    QM_CATCH("operator++", "QmIOListBase::void_iterator")
    return *this;
}

// Afterwards the iterator still stands on the same node, but its link lock is on the new node's
// next word, which is now the word pointing to that node. Repeated inserts therefore come out in
// the order of the calls.
void QmIOListBase::void_iterator::Insert(accessor_base& newNode)
{
    QM_TRY
    {
        accessor_lock previous(proxy.GetTarget());
        linkLock.HandTo(previous);
        linkLock.Acquire(lockKind, 8, newNode);
        newNode.GraftAfter(previous);
        previous.Release();
    }
    QM_CATCH("Insert()", "QmIOListBase::void_iterator")
}

// Differs from Insert in writing a single word. The new node's next word is locked before the old
// link is pointed at it, so the iterator holds its incoming link throughout.
void QmIOListBase::void_iterator::InsertWritten(QmUInt64 offset)
{
    QM_TRY
    {
        accessor_base newNode(proxy.GetTarget());
        newNode.SetPosition(offset);
        accessor_lock previous(proxy.GetTarget());
        linkLock.HandTo(previous);
        linkLock.Acquire(lockKind, 8, newNode);
        previous.WriteHeldWord(offset);
        previous.Release();
    }
    QM_CATCH("InsertWritten()", "QmIOListBase::void_iterator")
}

// The link lock stays where it is, since the word that pointed to the dropped node will point to
// its successor. When there is no successor, Acquire leaves the old node lock untouched, which is
// why it is released by hand. The drop counts as a step, so dropping along a cycle ends too.
void QmIOListBase::void_iterator::Drop()
{
    QM_TRY
    {
        if (GetIsEnd())
            GenerateException("Cannot drop the end() iterator", "QmIOListBase::void_iterator");
        CountStep();
        accessor_lock next(proxy.GetTarget());
        next.Acquire(lockKind, 8, *this);
        SetPosition(next.ReadHeldWord());
        nodeLock.Acquire(lockKind, 0, *this);
        if (GetIsEnd())
            nodeLock.Release();
        next.Release();
        linkLock.WriteHeldWord(GetPosition());
    }
    QM_CATCH("Insert()", "QmIOListBase::void_iterator")
}

// Block management

bool QmIOListBase::IsBlockInFile(QmUInt64 offset, QmUInt64 size, QmUInt64 fileSize)
{
    // The smallest header, of one list, ends at 32.
    return size != 0 && size % BLOCK_UNIT == 0 && offset >= 32 && offset <= fileSize &&
           size <= fileSize - offset;
}

// The size is compared with fileSize - offset rather than summed with the offset, so a huge
// damaged value cannot wrap round. In a file of 128 bytes, a block of 32 at 112 is refused because
// only 16 bytes remain.
void QmIOListBase::CheckBlock(QmUInt64 offset, QmUInt64 size, QmUInt64 fileSize) const
{
    if (!IsBlockInFile(offset, size, fileSize))
        GenerateException(
            "Block at offset %llu of %llu bytes does not lie in the list file; the file is damaged",
            "QmIOListBase", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(size));
}

// Needs the iterator's link lock, as the incoming link is rewritten after the copy. The node lock
// is not moved along; it stays on the old first word until the iterator steps or releases.
void QmIOListBase::Relocate(void_iterator& it, QmUInt64 newOffset)
{
    QM_TRY
    {
        it.MoveTo(newOffset);
        it.GetLinkLock().WriteHeldWord(newOffset);
    }
    QM_CATCH("Relocate()", "QmIOListBase")
}

void QmIOListBase::RefuseFreeBlock(QmUInt64 offset, QmUInt64 size) const
{
    GenerateException(
        "Block at offset %llu of %llu bytes is free already; the list file is damaged",
        "QmIOListBase", static_cast<unsigned long long>(offset),
        static_cast<unsigned long long>(size));
}

void QmIOListBase::HoldFreeList(accessor_lock& head)
{
    accessor_base anchor(file);
    anchor.SetPosition(FREE_LIST_ANCHOR);
    head.Acquire(QM_WRITE_LOCK, 8, anchor);
}

QmUInt64 QmIOListBase::Allocate(unsigned size)
{
    QmUInt64 result = 0;
    QM_TRY
    {
        accessor_lock freeList(file);
        HoldFreeList(freeList);
        void_iterator it(file);
        it.Start(FREE_LIST_ANCHOR, QM_WRITE_LOCK);
        if (size % BLOCK_UNIT != 0)
            GenerateException("Must allocate a multiple of %d bytes from list", "QmIOListBase",
                              static_cast<int>(BLOCK_UNIT));
        const QmUInt64 fileSize = file->GetFileSize64();
        QmUInt64 blockSize = 0;
        while (!it.GetIsEnd()) {
            blockSize = it.ReadWord(0);
            CheckBlock(it.GetPosition(), blockSize, fileSize);
            if (blockSize >= size)
                break;
            ++it;
        }
        if (it.GetIsEnd()) {
            // Only the free list's head holder grows the file, so its size is still fileSize.
            result = ExtendFile(fileSize, size);
        } else {
            result = it.GetPosition();
            if (blockSize == size) {
                it.Drop();
            } else {
                it.WriteWord(0, blockSize - size);
                Relocate(it, result + size);
            }
        }
        it.ReleaseLocks();
        freeList.Release();
    }
    QM_CATCH("Allocate()", "QmIOListBase")
    return result;
}

QmUInt64 QmIOListBase::AllocateFromEnd(QmLong size)
{
    QmUInt64 end = 0;
    QM_TRY
    {
        accessor_lock freeList(file);
        HoldFreeList(freeList);
        end = ExtendFile(file->GetFileSize64(), static_cast<QmUInt64>(size));
        freeList.Release();
    }
    QM_CATCH("AllocateFromEnd()", "QmIOListBase")
    return end;
}

QmUInt64 QmIOListBase::ExtendFile(QmUInt64 end, QmUInt64 size)
{
    // One byte written at the new end grows the file by all of it or not at all.
    const char zero = 0;
    // With end 96 and size 32 the byte goes to 127, making the file 128 bytes long.
    file->WriteTo(end + size - 1, &zero, 1);
    return end;
}

void QmIOListBase::AllocateRun(const unsigned* sizes, int count, QmUInt64* offsets)
{
    QM_TRY
    {
        AllocateRunWriting(sizes, count, offsets, nullptr);
    }
    QM_CATCH("AllocateRun()", "QmIOListBase")
}

bool QmIOListBase::AllocateRunWriting(const unsigned* sizes, int count, QmUInt64* offsets,
                                      const RunFiller& fill)
{
    QM_TRY
    {
        QmUInt64 total = 0;
        for (int i = 0; i < count; ++i) {
            if (sizes[i] == 0 || sizes[i] % BLOCK_UNIT != 0)
                GenerateException("Must allocate a multiple of %d bytes from list", "QmIOListBase",
                                  static_cast<int>(BLOCK_UNIT));
            total += sizes[i];
        }
        {
            accessor_lock freeList(file);
            HoldFreeList(freeList);
            void_iterator it(file);
            it.Start(FREE_LIST_ANCHOR, QM_WRITE_LOCK);
            if (it.GetIsEnd()) {
                // Each of the single allocations would find the free list empty and take the
                // next bytes at the end, so the run lands where they would have.
                const QmUInt64 end = file->GetFileSize64();
                QmUInt64 next = end;
                for (int i = 0; i < count; ++i) {
                    offsets[i] = next;
                    next += sizes[i];
                }
                if (fill) {
                    // The run's bytes, zeros after them, grow the file in one write.
                    std::vector<unsigned char> run;
                    fill(offsets, run);
                    if (run.size() > total)
                        GenerateException("The bytes of a run do not fit its blocks",
                                          "QmIOListBase");
                    run.resize(static_cast<std::size_t>(total), 0);
                    WriteRunAtEnd(end, run);
                } else {
                    ExtendFile(end, total);
                }
                it.ReleaseLocks();
                freeList.Release();
                return static_cast<bool>(fill);
            }
            it.ReleaseLocks();
            freeList.Release();
        }
        for (int i = 0; i < count; ++i)
            offsets[i] = Allocate(sizes[i]);
        return false;
    }
    QM_CATCH("AllocateRunWriting()", "QmIOListBase")
}

void QmIOListBase::WriteRunAtEnd(QmUInt64 end, const std::vector<unsigned char>& run)
{
    try {
        file->WriteTo(end, run.data(), static_cast<QmLong>(run.size()));
    } catch (...) {
        // A write cut short leaves the file grown by part of the run: the end goes back where
        // it was, so the next allocation starts on a block boundary again.
        try {
            const QmUInt64 size = file->GetFileSize64();
            if (size > end)
                file->Truncate64(size - end);
        } catch (...) {
        }
        // The write's own error is what the caller sees; an error during the clean-up is
        // swallowed.
        throw;
    }
}

void QmIOListBase::InsertSerializedObject(void_iterator& it, const void* bytes, int length,
                                          bool withHolder)
{
    QM_TRY
    {
        if (length < 0)
            GenerateException("Cannot store an object of %d bytes", "QmIOListBase", length);
        const unsigned valueSize = GetSerializedBlockSize(length);
        const unsigned sizes[3] = {BLOCK_UNIT, withHolder ? BLOCK_UNIT : valueSize, valueSize};
        const int count = withHolder ? 3 : 2;
        QmUInt64 offsets[3] = {0, 0, 0};

        // Node, holder and value block, each at its place in one buffer.
        std::vector<unsigned char> run;
        auto compose = [&](const QmUInt64* at, std::vector<unsigned char>& out) {
            // Needs at[] filled for the whole run. Without a holder, an object of 5 bytes gives 16
            // + 4 + 5 = 25 bytes; the rest of the value block is not part of the buffer.
            out.assign(BLOCK_UNIT * (count - 1) + 4 + static_cast<unsigned>(length), 0);
            unsigned char* node = out.data();
            // Block 1 is the holder when there is one and the value block otherwise, so the node's
            // first word is right in both cases.
            EncodeFixed64(node, at[1]);
            // The new node's next is what the held link points to now. The caller's lock keeps
            // that word from changing until InsertWritten replaces it.
            EncodeFixed64(node + WORD, it.GetLinkLock().ReadHeldWord());
            if (withHolder) {
                unsigned char* holder = node + BLOCK_UNIT;
                // The last block of the run is the value block; the zero after it is the head of
                // an empty sub-list.
                EncodeFixed64(holder, at[count - 1]);
                EncodeFixed64(holder + WORD, 0);
            }
            unsigned char* block = node + BLOCK_UNIT * (count - 1);
            // The size of the whole block is stored, not the object's length, because later
            // rewrites decide by it whether an object still fits.
            EncodeFixed32(block, valueSize);
            if (length > 0)
                std::memcpy(block + 4, bytes, static_cast<std::size_t>(length));
        };
        // At the end of the file the run is written as the file grows; elsewhere it is written
        // into the blocks it got.
        if (!AllocateRunWriting(sizes, count, offsets, compose)) {
            const QmUInt64 value = offsets[count - 1];
            compose(offsets, run);
            unsigned char* node = run.data();
            unsigned char* block = node + BLOCK_UNIT * (count - 1);
            // Blocks from the free list may still lie back to back: 64, 80 and 96 with sizes 16,
            // 16 and 32 go out in one write. With a gap, a single write would run over bytes
            // belonging to others.
            bool together = true;
            for (int i = 1; i < count; ++i)
                together = together && offsets[i] == offsets[i - 1] + sizes[i - 1];
            if (together) {
                file->WriteTo(offsets[0], run.data(), static_cast<QmLong>(run.size()));
            } else {
                for (int i = 0; i < count - 1; ++i)
                    file->WriteTo(offsets[i], node + BLOCK_UNIT * i, BLOCK_UNIT);
                file->WriteTo(value, block, static_cast<QmLong>(4 + length));
            }
        }
        it.InsertWritten(offsets[0]);
    }
    QM_CATCH("InsertSerializedObject()", "QmIOListBase")
}

void QmIOListBase::Free(QmUInt64 offset, unsigned size)
{
    QM_TRY
    {
        accessor_lock freeList(file);
        HoldFreeList(freeList);
        void_iterator it(file);
        it.Start(FREE_LIST_ANCHOR, QM_WRITE_LOCK);
        if (size % BLOCK_UNIT != 0)
            GenerateException("Cannot free blocks unless they are a multiple of %d bytes",
                              "QmIOListBase", static_cast<int>(BLOCK_UNIT));
        const QmUInt64 fileSize = file->GetFileSize64();
        CheckBlock(offset, size, fileSize);
        while (!it.GetIsEnd()) {
            CheckBlock(it.GetPosition(), it.ReadWord(0), fileSize);
            if (it.GetPosition() + it.ReadWord(0) >= offset)
                break;
            ++it;
        }
        // Freeing bytes that are free already (two links to one block in a damaged file) would
        // make free blocks overlap and later hand the same bytes out twice.
        if (!it.GetIsEnd() && it.GetPosition() < offset + size &&
            it.GetPosition() + it.ReadWord(0) > offset)
            RefuseFreeBlock(offset, size);
        if (!it.GetIsEnd() && it.GetPosition() + it.ReadWord(0) == offset) {
            // The freed bytes join the block in front of them, and the one behind when it touches.
            QmUInt64 grown = it.ReadWord(0) + size;
            QmUInt64 next = it.ReadWord(8);
            if (next != 0 && next > it.GetPosition() && next < offset + size)
                RefuseFreeBlock(offset, size);
            if (next != 0 && it.GetPosition() + grown == next) {
                accessor_base nextBlock(file);
                nextBlock.SetPosition(next);
                QmUInt64 nextSize = nextBlock.ReadWord(0);
                CheckBlock(next, nextSize, fileSize);
                grown += nextSize;
                it.WriteWord(0, grown);
                ++it;
                it.Drop();
            } else {
                it.WriteWord(0, grown);
            }
        } else if (!it.GetIsEnd() && it.GetPosition() == offset + size) {
            QmUInt64 grown = it.ReadWord(0) + size;
            Relocate(it, offset);
            it.WriteWord(0, grown);
        } else {
            accessor_base block(file);
            block.SetPosition(offset);
            block.WriteWord(0, size);
            it.Insert(block);
        }
        it.ReleaseLocks();
        freeList.Release();
    }
    QM_CATCH("Free()", "QmIOListBase")
}

QmUInt64 QmIOListBase::AppendSerializedObject(const void* bytes, int length)
{
    QmUInt64 offset = 0;
    QM_TRY
    {
        QmUInt blockSize = GetSerializedBlockSize(length);
        offset = Allocate(blockSize);
        WriteSerializedObject(offset, blockSize, bytes, length);
    }
    QM_CATCH("AppendSerializedObject()", "QmIOListBase")
    return offset;
}

void QmIOListBase::WriteSerializedObject(QmUInt64 offset, QmUInt blockSize, const void* bytes,
                                         int length, bool writeSize)
{
    // An empty object has no bytes to write, so its pointer is not used.
    if (length > 0)
        file->WriteTo(offset + 4, bytes, length);
    if (!writeSize)
        return;
    unsigned char sizeWord[4];
    EncodeFixed32(sizeWord, blockSize);
    file->WriteTo(offset, sizeWord, sizeof sizeWord);
}

QmUInt QmIOListBase::ReadSerializedBlockSize(QmUInt64 offset)
{
    unsigned char sizeWord[4];
    file->ReadFrom(offset, sizeWord, sizeof sizeWord, true);
    return DecodeFixed32(sizeWord);
}

QmUInt64 QmIOListBase::StoreSerializedObject(QmUInt64 offset, const void* bytes, int length,
                                             accessor_base* pHolder)
{
    QmUInt newSize = GetSerializedBlockSize(length);
    // The stored size tells how much room there is; the length of the old object is not recorded.
    QmUInt oldSize = ReadSerializedBlockSize(offset);
    // Files only grow, so a block inside a size seen before is inside the file; the size is
    // asked again only for a block that lies past it.
    if (!IsBlockInFile(offset, oldSize, knownFileSize))
        knownFileSize = file->GetFileSize64();
    CheckBlock(offset, oldSize, knownFileSize);
    if (newSize > oldSize) {
        // Written in full elsewhere first, so that a failed allocation loses nothing; the holder
        // points to the new block before the old one is given back.
        QmUInt64 moved = AppendSerializedObject(bytes, length);
        // Re-pointing before Free matters: once freed, the old block can be handed out again while
        // the holder would still name it.
        if (pHolder != nullptr)
            pHolder->WriteWord(0, moved);
        Free(offset, oldSize);
        return moved;
    }
    WriteSerializedObject(offset, newSize, bytes, length, newSize != oldSize);
    // The new size was written just before, so the block no longer claims the tail when it is
    // freed. A block of 48 rewritten with 10 bytes keeps 16 and gives back 32 at offset + 16.
    if (newSize < oldSize)
        Free(offset + newSize, oldSize - newSize);
    return offset;
}

// With no holder to re-point, an object that moved has had its old block freed by the time this
// returns, so the old offset must not be used again.
QmUInt64 QmIOListBase::RewriteSerializedObject(QmUInt64 offset, const void* bytes, int length)
{
    QmUInt64 result = offset;
    QM_TRY
    {
        result = StoreSerializedObject(offset, bytes, length, nullptr);
    }
    QM_CATCH("RewriteSerializedObject()", "QmIOListBase")
    return result;
}

// The offset is read from the holder at the time of the call, so the caller needs to keep the
// holder from being re-pointed by others meanwhile.
void QmIOListBase::ReplaceSerializedObject(accessor_base& holder, const void* bytes, int length)
{
    QM_TRY
    {
        StoreSerializedObject(holder.ReadWord(0), bytes, length, &holder);
    }
    QM_CATCH("RewriteSerializedObject()", "QmIOListBase")
}
