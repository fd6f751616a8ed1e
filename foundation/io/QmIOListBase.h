// List files: a file-backed heap of singly linked lists of serialized objects that several
// processes can read and change at once. QmIOListBase holds the file (not owned) and hands out
// and takes back blocks; its accessors and iterators reach the file through QmIOProxy objects and
// lock single 8-byte link words with the file's byte-range locks, hand over hand.
//
// Layout (little-endian, offsets 64-bit, 0 = none): "ListFile", version 540 (16-bit), 6 zero bytes,
// free-list head (8), one head word per top-level list (8 each), then blocks of multiples of 16
// bytes. Free block: size (8), next free (8). Node: value offset (8), next node (8). Value block:
// block size (32-bit), then the object. A list is named by its anchor, 8 bytes before its head word.
#pragma once

#include <functional>
#include <vector>

#include "foundation/QmTypes.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOProxy.h"

class QmIOListBase {
public:
    static constexpr unsigned BLOCK_UNIT = 16;
    static constexpr QmUShort LIST_FILE_VERSION = 540;
    static constexpr QmUInt64 FREE_LIST_ANCHOR = 8;

    explicit QmIOListBase(QmIOInterface* pFile) : file(pFile) {}

    // Empties the file and writes the header with an empty free list and listCount empty lists.
    static void PrepareFile(QmIOInterface& io, int listCount);
    // The anchor of top-level list i.
    static QmUInt64 GetListAnchor(int i) { return 16 + 8 * static_cast<QmUInt64>(i); }
    // The size of the value block that holds an object of length bytes.
    static unsigned GetSerializedBlockSize(int length);

    QmIOInterface* GetFile() const { return file; }

    QmUInt64 Allocate(unsigned size);
    QmUInt64 AllocateFromEnd(QmLong size);
    // Allocates count blocks as count calls of Allocate would, into offsets; while the free list
    // is empty that is one run at the end of the file, taken under one hold of the free list.
    void AllocateRun(const unsigned* sizes, int count, QmUInt64* offsets);
    void Free(QmUInt64 offset, unsigned size);
    QmUInt64 AppendSerializedObject(const void* bytes, int length);
    // Returns the object's offset, which the caller stores in place of the old one. An object that
    // grows is written to a new block before the old one is freed.
    QmUInt64 RewriteSerializedObject(QmUInt64 offset, const void* bytes, int length);

    class accessor_lock;

    // A node of the file, named by its proxy's position.
    class accessor_base {
    public:
        explicit accessor_base(QmIOInterface* pFile) : proxy(pFile) {}
        accessor_base(accessor_base&& other) noexcept;
        accessor_base& operator=(accessor_base&& other) noexcept;
        accessor_base(const accessor_base&) = delete;
        accessor_base& operator=(const accessor_base&) = delete;

        QmUInt64 GetPosition() const { return static_cast<QmUInt64>(proxy.Tell64()); }
        void SetPosition(QmUInt64 offset) { proxy.Seek64Absolute(offset); }
        // The 64-bit word at delta bytes into the node.
        QmUInt64 ReadWord(unsigned delta);
        void WriteWord(unsigned delta, QmUInt64 value);
        // Copies the node's 16 bytes to newOffset and moves there.
        void MoveTo(QmUInt64 newOffset);
        // Links this node in where the word held by linkHolder pointed.
        void GraftAfter(accessor_lock& linkHolder);
        QmIOProxy& GetProxy() { return proxy; }

    protected:
        mutable QmIOProxy proxy;
    };

    // One held lock on an 8-byte word; position 0 = nothing held.
    class accessor_lock {
    public:
        explicit accessor_lock(QmIOInterface* pFile) : heldKind(0), proxy(pFile) {}
        accessor_lock(accessor_lock&& other) noexcept;
        accessor_lock& operator=(accessor_lock&& other) noexcept;
        accessor_lock(const accessor_lock&) = delete;
        accessor_lock& operator=(const accessor_lock&) = delete;
        ~accessor_lock();

        void Acquire(int kind, QmUInt64 delta, accessor_base& accessor);
        void Release();
        // Hands this lock's hold to other (which holds nothing) without releasing it.
        void HandTo(accessor_lock& other);
        QmUInt64 GetHeldOffset() const { return static_cast<QmUInt64>(proxy.Tell64()); }
        bool GetIsHeld() const { return GetHeldOffset() != 0; }
        QmUInt64 ReadHeldWord();
        void WriteHeldWord(QmUInt64 value);

    private:
        void ReleaseQuietly() noexcept;

        int heldKind;
        mutable QmIOProxy proxy;
    };

    // A position in a list: holds the word that points to its node and its node's first word.
    class void_iterator : public accessor_base {
    public:
        explicit void_iterator(QmIOInterface* pFile)
            : accessor_base(pFile), linkLock(pFile), nodeLock(pFile), lockKind(QM_WRITE_LOCK),
              steps(0), stepLimit(0)
        {}
        void_iterator(void_iterator&& other) noexcept = default;
        void_iterator& operator=(void_iterator&& other) noexcept = default;

        // Places the iterator on the first node of the list at anchor, locking with kind.
        void Start(QmUInt64 anchor, int kind);
        void_iterator& operator++();
        // Links newNode in front of the current node (at the end when the iterator is there).
        void Insert(accessor_base& newNode);
        // Links in the node at offset, whose next word already holds the word of the held link.
        void InsertWritten(QmUInt64 offset);
        // Unlinks the current node and moves to the next one; the node's block is not freed.
        void Drop();
        bool GetIsEnd() const { return GetPosition() == 0; }
        accessor_lock& GetLinkLock() { return linkLock; }
        void ReleaseLocks();

    protected:
        // Counts a move to the next node. The nodes of a list are distinct 16-byte blocks of the
        // file, so a walk that takes more steps than the file has such blocks runs in a cycle of a
        // damaged file and is refused instead of going on forever.
        void CountStep();

        accessor_lock linkLock;
        accessor_lock nodeLock;
        int lockKind;
        QmUInt64 steps;
        QmUInt64 stepLimit;
    };

    // Moves the iterator's node to newOffset and points its incoming link there.
    void Relocate(void_iterator& it, QmUInt64 newOffset);

    // Stores a changed object whose value block holder's word 0 points to; an object that grows
    // goes to a new block, the holder is re-pointed, and only then is the old block freed.
    void ReplaceSerializedObject(accessor_base& holder, const void* bytes, int length);
    // Stores an object in a new node (with an empty sub-list's holder when withHolder) linked in
    // front of the iterator's node, whose link the iterator must hold: the new blocks are written
    // whole before the held link points to them, so no other reader sees half a node.
    void InsertSerializedObject(void_iterator& it, const void* bytes, int length, bool withHolder);
    // Reads the object of the value block at offset from the stream that starts 4 bytes into it.
    template <class TYPE>
    void ReadSerializedObject(QmUInt64 offset, TYPE& value) const
    {
        QmIOProxy in(file);
        in.Seek64Absolute(offset + 4);
        value.Read(in);
    }

protected:
    // Writes the object, then its block size unless the block already holds that size.
    void WriteSerializedObject(QmUInt64 offset, QmUInt blockSize, const void* bytes, int length,
                               bool writeSize = true);
    // Takes the free list's head word for a whole allocation or freeing, so that they run one at
    // a time among all processes. Their walks move free blocks with their link words and grow the
    // file at its end: a walker that had let go of the head could be overtaken at a word it no
    // longer holds, or two could grow the file from the same end. The file's size read under the
    // hold stays as read.
    void HoldFreeList(accessor_lock& head);
    // Grows the file, whose size is end, by size bytes of zeros; returns end.
    QmUInt64 ExtendFile(QmUInt64 end, QmUInt64 size);
    // Gives the bytes that begin a run whose blocks lie at the given offsets.
    using RunFiller = std::function<void(const QmUInt64*, std::vector<unsigned char>&)>;
    // As AllocateRun; when the run lands at the end of the file and fill is given, the run is
    // written there, fill's bytes and zeros after them, as the one write that grows the file.
    // Answers whether it was written.
    bool AllocateRunWriting(const unsigned* sizes, int count, QmUInt64* offsets,
                            const RunFiller& fill);
    // Writes the run that grows the file from end; a failed write takes the end back.
    void WriteRunAtEnd(QmUInt64 end, const std::vector<unsigned char>& run);
    QmUInt ReadSerializedBlockSize(QmUInt64 offset);
    // Rewrites the object at offset in place, or moves it to a new block when it grows, re-pointing
    // word 0 of pHolder (when given) first; returns its offset.
    QmUInt64 StoreSerializedObject(QmUInt64 offset, const void* bytes, int length,
                                   accessor_base* pHolder);

    // Refuses a block of a damaged file: a size that is no positive multiple of 16, or a block that
    // does not lie wholly inside the file after its header.
    void CheckBlock(QmUInt64 offset, QmUInt64 size, QmUInt64 fileSize) const;
    static bool IsBlockInFile(QmUInt64 offset, QmUInt64 size, QmUInt64 fileSize);
    [[noreturn]] void RefuseFreeBlock(QmUInt64 offset, QmUInt64 size) const;

    // Checks the header of an open list file.
    static void CheckFile(QmIOInterface* pFile);

    QmIOInterface* file;
    // A size the file had, so at most its size now (0: none seen yet); see StoreSerializedObject.
    QmUInt64 knownFileSize = 0;
};
