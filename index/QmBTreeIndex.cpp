/*
 * Keeps a B+ tree in a mapped file: the first page is the header, and node n is the page after it
 * at n + 1. An entry of a node holds a child number and a local offset, the number of records
 * before that child within the node, so one tree finds records by key and by position. The entries
 * of the bottom nodes name leaves, which belong to the provider. Updates adjust the offsets on the
 * way down and split or refill children before entering them; if a later step fails, the offsets
 * are put back. Root, height and free list live in members until the header is stored.
 */
#include "index/QmBTreeIndex.h"

#include <algorithm>
#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmFileRecord.h"

namespace {

constexpr const char* kClass = "QmBTreeIndex";
// Fills a freed page, apart from bytes 8 to 11, which hold the number of the next free node.
constexpr unsigned char kFreePattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
constexpr std::size_t kPage = static_cast<std::size_t>(QM_BTREE_PAGE_SIZE);
// Header fields after the frame of the index kind: root, height, degree, free-node head.
constexpr std::size_t kDerivedFields = 16;

// A node of degree t has up to 2t entries of keyLength + 8 bytes, and these must fit into 4080
// bytes. Keys of 10 bytes give 4080 / 36 = 113, so such a node holds at most 225 keys and 226
// children. The result is also stored in the header and compared on opening, so a change here
// makes existing index files unreadable.
QmLong DegreeFor(QmLong keyLength)
{
    return 4080 / (2 * keyLength + 16);
}

// Every node below the root has at least two children, so level i below the root holds at least
// 2^(i - 1) nodes and a tree of height h at least 2^h, even over a root left with no keys. A
// taller height in a header would send the walks round and round.
QmLong MaxHeightFor(QmLong nodes)
{
    // With 5 nodes the powers 1, 2 and 4 fit and 8 does not, so the greatest height is 2. One node
    // gives 0, and no node gives -1, which no height can satisfy.
    QmLong height = -1;
    while (height < 30 && (QmInt64{1} << (height + 1)) <= nodes)
        ++height;
    return height;
}

// Address space the view maps past the end of the index file, so that new node pages go into it
// without the view being made again, which would fault in every page anew. Nothing of it is
// touched before the file covers it.
constexpr std::size_t kSpareRoom = std::size_t(64) << 20;

// The view of the whole index file, with room for new pages.
std::unique_ptr<QmFileView> MakeWholeView(QmFileMapping& mapping)
{
    QM_TRY
    {
        auto view = std::make_unique<QmFileView>(&mapping, 0, 0, false);
        view->SetSpareRoom(kSpareRoom);
        view->Reset(0, 0);
        return view;
    }
    QM_CATCH("MakeWholeView()", kClass)
}

// A repair must never hide the failure that made it necessary.
template <class F>
void RunRepair(F&& repair) noexcept
{
    // Whatever the repair throws ends here, so a caller inside a catch block can go on to rethrow
    // its own failure, and the destructor can run such steps without an exception leaving it.
    try {
        repair();
    } catch (...) {
    }
}

// Checks, before any file is touched, what the building constructor is asked to do.
QmLong CheckedBuild(QmBTreeIndex::ConstructorIndicator which, QmLeafProvider& provider)
{
    QM_TRY
    {
        if (which != QmBTreeIndex::eBuildEmpty && which != QmBTreeIndex::eBuildFromLeaves)
            GenerateException("invalid parameter: eWhichBuild", kClass);
        const QmLong length = provider.GetKeyLength();
        if (length < 1 || length > QmBTreeIndex::QM_BTREE_MAX_KEY_LENGTH)
            GenerateException(
                "Keys of %d bytes cannot be indexed; a key must be 1 to %d bytes long", kClass,
                static_cast<int>(length), static_cast<int>(QmBTreeIndex::QM_BTREE_MAX_KEY_LENGTH));
        return length;
    }
    QM_CATCH("CheckedBuild()", kClass)
}

}  // namespace

// The constructors' bodies live in these two, so that each failure carries the constructor's
// call-path entry.
QmBTreeIndex::QmBTreeIndex(QmLeafProvider& provider, const char* fileName) : m_provider(provider)
{
    OpenExisting(fileName);
}

QmBTreeIndex::QmBTreeIndex(ConstructorIndicator eWhichBuild, QmLeafProvider& theLeaves,
                           const char* fileName, QmProgressInterface& progress)
    : m_provider(theLeaves)
{
    CreateAndBuild(eWhichBuild, fileName, progress);
}

// The length is checked before the header is read, since a shorter file has no whole page to read
// from. The copy of the page kept in m_knownHeader lets StoreChangedHeader tell later whether
// anything has to be written.
void QmBTreeIndex::OpenExisting(const char* fileName)
{
    QM_TRY
    {
        m_mapping = std::make_unique<QmFileMapping>(
            fileName, QM_IO_READ | QM_IO_WRITE | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE, 0);
        m_view = MakeWholeView(*m_mapping);
        if (m_view->GetDataLength() < kPage)
            GenerateException("Header not found; this is not a primary index", "QmPrimaryIndex");
        ReadHeader(HeaderPage());
        m_knownHeader.assign(HeaderPage(), HeaderPage() + kPage);
        m_complete = true;
    }
    QM_CATCH("constructor(QmLeafProvider &, const char *)", kClass)
}

// The file is opened with QM_IO_TRUNCATE, so CheckedBuild has to come first: a refused build
// choice or key length then leaves an existing index as it was. The degree and the key area must
// be set before either build, which both use them through the nodes and the search keys.
void QmBTreeIndex::CreateAndBuild(ConstructorIndicator eWhichBuild, const char* fileName,
                                  QmProgressInterface& progress)
{
    QM_TRY
    {  // Checked before any file is touched.
        m_keyLength = CheckedBuild(eWhichBuild, m_provider);
        m_mapping = std::make_unique<QmFileMapping>(fileName,
                                                    QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE |
                                                        QM_IO_TRUNCATE | QM_IO_SHARE_READ |
                                                        QM_IO_SHARE_WRITE,
                                                    QM_BTREE_PAGE_SIZE);
        m_view = MakeWholeView(*m_mapping);
        m_degree = DegreeFor(m_keyLength);
        m_keyArea.assign(static_cast<std::size_t>(m_keyLength), 0);
        if (eWhichBuild == eBuildEmpty)
            BuildEmptyTree(progress);
        else
            Rebuild(progress);
    }
    QM_CATCH("QmBTreeIndex(QmBTreeIndex::ConstructorIndicator, QmLeafProvider &theLeaves, const "
             "char *, QmProgressInterface &)",
             kClass)
}

QmBTreeIndex::~QmBTreeIndex()
{
    // A tree whose build or rebuild did not finish must not get a header, or it would open as a
    // whole one next time.
    if (m_complete)
        RunRepair([&] { StoreChangedHeader(); });
    // The view is released while the mapping it was made on still exists.
    RunRepair([&] { m_view.reset(); });
}

// ---- Pages ----

unsigned char* QmBTreeIndex::HeaderPage() const
{
    // The address is asked of the view on each call and should not be kept, because growing the
    // file can move the pages.
    QM_TRY
    {
        unsigned char* data = reinterpret_cast<unsigned char*>(m_view->GetData());
        if (data == nullptr || m_view->GetDataLength() < kPage)
            GenerateException("The index file is not mapped", kClass);
        return data;
    }
    QM_CATCH("HeaderPage()", kClass)
}

// Writes the page just when a header field has changed, so an index that was merely read is not
// modified on closing.
void QmBTreeIndex::StoreChangedHeader()
{
    QM_TRY
    {
        if (m_knownHeader.size() == kPage) {
            // The new header is laid over a copy of the known one, so bytes that StoreHeader
            // leaves alone compare as equal.
            std::vector<unsigned char> header(m_knownHeader);
            StoreHeader(header.data());
            if (header == m_knownHeader)
                return;
        }
        StoreHeaderPage();
    }
    QM_CATCH("StoreChangedHeader()", kClass)
}

// Stores without comparing. Rebuild depends on this: it wipes the first 8 bytes of the page while
// m_knownHeader may still hold the former header, and a comparison could then find nothing to
// write.
void QmBTreeIndex::StoreHeaderPage()
{
    QM_TRY
    {
        unsigned char* page = HeaderPage();
        StoreHeader(page);
        m_knownHeader.assign(page, page + kPage);
    }
    QM_CATCH("StoreHeaderPage()", kClass)
}

// The header page is not counted, and a partial page at the end is ignored: a view of 5 whole
// pages holds nodes 0 to 3.
QmLong QmBTreeIndex::GetNumberOfNodes() const
{
    const std::size_t length = m_view->GetData() ? m_view->GetDataLength() : 0;
    return length < kPage ? 0 : static_cast<QmLong>(length / kPage - 1);
}

// The pointer returned is good until the file grows; after AllocateNode it has to be fetched
// again.
unsigned char* QmBTreeIndex::GetPage(QmLong node) const
{
    QM_TRY
    {
        unsigned char* data = HeaderPage();
        const QmLong nodes = GetNumberOfNodes();
        if (node < 0 || node >= nodes)
            GenerateException("Node %d is out of range; the index file holds %d nodes", kClass,
                              static_cast<int>(node), static_cast<int>(nodes));
        return data + (static_cast<std::size_t>(node) + 1) * kPage;
    }
    QM_CATCH("GetPage()", kClass)
}

// The key count is checked here because the searches and end() go by it; a damaged count would
// lead them out of the page.
QmBTreeNode QmBTreeIndex::GetNode(QmLong node) const
{
    QM_TRY
    {
        QmBTreeNode view(GetPage(node), m_keyLength);
        const QmLong count = view.GetKeyCount();
        if (count < 0 || count > 2 * m_degree - 1)
            GenerateException("Node %d holds %d keys, but a node holds at most %d keys", kClass,
                              static_cast<int>(node), static_cast<int>(count),
                              static_cast<int>(2 * m_degree - 1));
        return view;
    }
    QM_CATCH("GetNode()", kClass)
}

// Bytes 8 to 11 are left out because they hold the link to the next free node. The other bytes
// repeat the pattern by i % 4.
bool QmBTreeIndex::IsFreePage(const unsigned char* page)
{
    for (std::size_t i = 0; i < kPage; ++i) {
        if ((i < 8 || i >= 12) && page[i] != kFreePattern[i % 4])
            return false;
    }
    return true;
}

// Takes the first node of the free list, or adds a page to the file when the list is empty.
// Growing can move the pages, so callers must fetch their node views after this call. The page is
// handed out zeroed, which makes it a node with no keys.
QmLong QmBTreeIndex::AllocateNode()
{
    QM_TRY
    {
        QmLong node;
        if (m_freeHead == -1) {
            // After growing, the new node is the last page: a file of 5 pages becomes 6, and 6 - 2
            // = 4 follows the nodes 0 to 3.
            m_mapping->AdjustFileLength(QM_BTREE_PAGE_SIZE);
            // The whole length: in 32 bits a damaged file past 4 GiB would name a node of the tree.
            node = static_cast<QmLong>(m_mapping->GetWholeFileLength() / kPage) - 2;
        } else {
            node = m_freeHead;
            // The page must carry the free pattern before it is reused; otherwise a damaged list
            // could hand out a node still in the tree and wipe it.
            const unsigned char* page = GetPage(node);
            if (!IsFreePage(page))
                GenerateException("Node %d on the free-node list is not a free node", kClass,
                                  static_cast<int>(node));
            // The link is checked before it becomes the head, so a damaged one raises with the
            // list unchanged. -1 marks the end of the list.
            const QmLong next = static_cast<QmLong>(DecodeFixed32(page + 8));
            if (next != -1 && (next < 0 || next >= GetNumberOfNodes()))
                GenerateException("Node %d is out of range; the index file holds %d nodes", kClass,
                                  static_cast<int>(next), static_cast<int>(GetNumberOfNodes()));
            m_freeHead = next;
        }
        // The whole page, so that no free pattern stays behind the entries.
        std::memset(GetPage(node), 0, kPage);
        return node;
    }
    QM_CATCH("AllocateNode()", kClass)
}

// Puts the node at the head of the free list, to be the next one handed out. The pattern is laid
// over the whole page first and the link written into it afterwards. Freeing a node twice is
// refused, as it would tie the list into a loop.
void QmBTreeIndex::FreeNode(QmLong node)
{
    QM_TRY
    {
        unsigned char* page = GetPage(node);
        if (IsFreePage(page))
            GenerateException("Node %d is already free", kClass, static_cast<int>(node));
        for (std::size_t i = 0; i < kPage; i += 4)
            std::memcpy(page + i, kFreePattern, 4);
        EncodeFixed32(page + 8, static_cast<QmUInt>(m_freeHead));
        m_freeHead = node;
    }
    QM_CATCH("FreeNode()", kClass)
}

// ---- Header ----

void QmBTreeIndex::StoreDerivedHeader(void* part)
{
    // Root, height, degree and free list head take 4 bytes each at 0, 4, 8 and 12, and the
    // provider's own data follows at 16. ReadDerivedHeader relies on the same places.
    QM_TRY
    {
        unsigned char* at = static_cast<unsigned char*>(part);
        EncodeFixed32(at, static_cast<QmUInt>(m_root));
        EncodeFixed32(at + 4, static_cast<QmUInt>(m_height));
        EncodeFixed32(at + 8, static_cast<QmUInt>(m_degree));
        EncodeFixed32(at + 12, static_cast<QmUInt>(m_freeHead));
        m_provider.Store(at + kDerivedFields);
    }
    QM_CATCH("StoreDerivedHeader()", kClass)
}

// The provider reads its part before the checks because the key length comes from it, and the
// degree is checked against that length. The tree's members are assigned after the last check, so
// a refused header leaves them as they were.
void QmBTreeIndex::ReadDerivedHeader(int, const void* part)
{
    QM_TRY
    {
        const unsigned char* at = static_cast<const unsigned char*>(part);
        const QmLong root = static_cast<QmLong>(DecodeFixed32(at));
        const QmLong height = static_cast<QmLong>(DecodeFixed32(at + 4));
        const QmLong degree = static_cast<QmLong>(DecodeFixed32(at + 8));
        const QmLong freeHead = static_cast<QmLong>(DecodeFixed32(at + 12));
        m_provider.Read(at + kDerivedFields);
        const QmLong keyLength = m_provider.GetKeyLength();

        // A damaged header must not steer the tree outside its file.
        if (keyLength < 1 || keyLength > QM_BTREE_MAX_KEY_LENGTH)
            GenerateException(
                "Keys of %d bytes cannot be indexed; a key must be 1 to %d bytes long", kClass,
                static_cast<int>(keyLength), static_cast<int>(QM_BTREE_MAX_KEY_LENGTH));
        if (degree != DegreeFor(keyLength))
            GenerateException(
                "Header indicates a degree of %d, but keys of length %d give a degree of %d",
                kClass, static_cast<int>(degree), static_cast<int>(keyLength),
                static_cast<int>(DegreeFor(keyLength)));
        const QmLong nodes = GetNumberOfNodes();
        if (root < 0 || root >= nodes)
            GenerateException("Node %d is out of range; the index file holds %d nodes", kClass,
                              static_cast<int>(root), static_cast<int>(nodes));
        if (freeHead != -1 && (freeHead < 0 || freeHead >= nodes))
            GenerateException("Node %d is out of range; the index file holds %d nodes", kClass,
                              static_cast<int>(freeHead), static_cast<int>(nodes));
        if (height < 0 || height > MaxHeightFor(nodes))
            GenerateException("Header indicates a height of %d, but the index file holds %d nodes",
                              kClass, static_cast<int>(height), static_cast<int>(nodes));
        m_root = root;
        m_height = height;
        m_degree = degree;
        m_freeHead = freeHead;
        m_keyLength = keyLength;
        m_keyArea.assign(static_cast<std::size_t>(keyLength), 0);
    }
    QM_CATCH("ReadDerivedHeader()", kClass)
}

// Nothing has to be prepared: updates change the mapped pages directly, and CommitUpdates does the
// storing.
void QmBTreeIndex::BeginUpdates() {}

// The header goes into its page before the view is flushed, so that the flush covers it. The write
// lock on the header page is given up last, after both leaves and index are flushed; if an earlier
// step raises, the unlock is not reached.
void QmBTreeIndex::CommitUpdates()
{
    QM_TRY
    {
        if (!m_complete)
            GenerateException("The index is incomplete; its rebuild did not finish", kClass);
        StoreChangedHeader();
        m_provider.Flush();
        m_view->Flush();
        m_mapping->UnlockRegion(QM_WRITE_LOCK, 0, kPage);
    }
    QM_CATCH("CommitUpdates()", kClass)
}

// ---- Building ----

void QmBTreeIndex::BuildEmptyTree(QmProgressInterface& progress)
{
    // The smallest tree is a root without keys whose one entry stands for the first leaf, at
    // height 0. The header is stored after the provider has created that leaf, and m_complete is
    // set last, so a failure on the way leaves no header behind.
    QM_TRY
    {
        progress.SetRange(0, 1);
        progress.SetPosition(0);
        m_freeHead = -1;
        m_height = 0;
        m_root = AllocateNode();
        QmBTreeNodeEntry first = GetNode(m_root).begin();
        first.SetLocalOffset(0);
        m_provider.CreateFirstLeaf(first);
        StoreHeaderPage();
        m_complete = true;
        progress.SetPosition(1);
    }
    QM_CATCH("BuildEmptyTree()", kClass)
}

// Makes the tree anew from the provider's chain of leaves, which is walked twice: once to count
// the leaves for the progress display, and once to enter them. The first leaf becomes the root's
// one child and needs no key; the later ones are entered by the key of their first record. The
// index file is cut back to its header page beforehand, so the old nodes and free list are gone.
void QmBTreeIndex::Rebuild(QmProgressInterface& progress)
{
    QM_TRY
    {
        progress.SetRange(0, 100);
        progress.SetSubrange(0, 10);
        progress.SetSubrangeActive(true);
        QmLong leaves = 0;
        for (QmLong b = m_provider.GetFirstLeafBookmark(); m_provider.GetIsValidBookmark(b);
             b = m_provider.GetNextLeafBookmark(b))
            ++leaves;
        progress.SetPosition(10);
        progress.SetRange(0, leaves + 10);
        progress.SetSubrangeActive(false);
        progress.SetStep(1);

        // Until the tree is whole again the page carries no magic, and nothing stores the header.
        m_complete = false;
        std::memset(HeaderPage(), 0, 8);
        // The whole length, cut in steps an int carries: a damaged file may be past 2 GiB.
        QmUInt64 length = m_mapping->GetWholeFileLength();
        if (length < kPage)
            m_mapping->AdjustFileLength(static_cast<int>(kPage - length));
        while (length > kPage) {
            // A file 3 GiB longer than the header page is cut in three steps of 1 GiB.
            const int step = static_cast<int>(std::min<QmUInt64>(length - kPage, 1u << 30));
            m_mapping->AdjustFileLength(-step);
            length -= static_cast<QmUInt64>(step);
        }
        m_freeHead = -1;
        m_height = 0;
        m_root = AllocateNode();
        const QmLong first = m_provider.GetFirstLeafBookmark();
        QmBTreeNodeEntry rootBegin = GetNode(m_root).begin();
        rootBegin.SetLocalOffset(0);
        rootBegin.SetChild(first);

        std::unique_ptr<QmFileRecord> record(m_provider.GetNewRecord());
        progress.StepIt();
        for (QmLong b = m_provider.GetNextLeafBookmark(first); m_provider.GetIsValidBookmark(b);
             b = m_provider.GetNextLeafBookmark(b)) {
            // Record 0 of the leaf supplies the key that will separate it from the leaf before.
            m_provider.GetRecordFromLeaf(*record, b, 0);
            const QmLong count = m_provider.GetNumberOfRecordsInLeaf(b);
            InsertLeafIntoTreeOnly(b, count, *record);
            progress.StepIt();
        }
        StoreHeaderPage();
        m_complete = true;
    }
    QM_CATCH("Rebuild()", kClass)
}

// Puts a new root with one key and two children above a full one, which is how the tree gains
// height. The height is raised here, but m_root is set by the caller from the result, so the two
// belong together.
QmLong QmBTreeIndex::SplitRoot(QmLong rootNumber)
{
    QM_TRY
    {
        const QmLong newRoot = AllocateNode();
        QmLong sibling;
        try {
            // Both nodes are allocated before anything in the tree changes. If the second
            // allocation fails, the first node goes back to the free list and the tree is as
            // before. The node views are made after both, since either one may move the pages.
            sibling = AllocateNode();
        } catch (...) {
            RunRepair([&] { FreeNode(newRoot); });
            throw;
        }
        QmBTreeNode oldRoot = GetNode(rootNumber);
        QmBTreeNode top = GetNode(newRoot);
        QmBTreeNode right = GetNode(sibling);
        oldRoot.SetParent(newRoot);
        right.SetParent(newRoot);
        oldRoot.Split(top.begin(), top, right);
        top.begin().SetChild(rootNumber);
        (top.begin() + 1).SetChild(sibling);
        ++m_height;
        return newRoot;
    }
    QM_CATCH("SplitRoot()", kClass)
}

// Splits a full child and returns the half in which the key belongs, with its entry in the parent.
// The parent must have room for one more key, which holds because the walks split full nodes
// before entering them. A key equal to the separator goes to the right half.
QmBTreeIndex::ChildChoice QmBTreeIndex::SplitChild(QmLong parentNumber, int entry,
                                                   const QmBTreeKey& key, QmLong countIfLess)
{
    QM_TRY
    {
        // Allocate first: growing the file moves every page.
        const QmLong fresh = AllocateNode();
        QmBTreeNode parent = GetNode(parentNumber);
        QmBTreeNodeEntry at = parent.begin() + entry;
        const QmLong childNumber = at.GetChild();
        QmBTreeNode child = GetNode(childNumber);
        QmBTreeNode right = GetNode(fresh);
        right.SetParent(parentNumber);
        child.Split(at, parent, right);
        at.SetChild(childNumber);
        (at + 1).SetChild(fresh);
        if (key.Compare(at.GetKeyAddress()) < 0) {
            (at + 1).AddToLocalOffset(countIfLess);
            return ChildChoice{childNumber, entry};
        }
        return ChildChoice{fresh, entry + 1};
    }
    QM_CATCH("SplitChild()", kClass)
}

// Enters a leaf that the provider already holds, changing just the index. The search adds count to
// the offsets after the entry on its way, and the leaf is placed behind the one covering its key.
// Its offset is that leaf's offset plus its number of records: 40 and 25 give 65.
void QmBTreeIndex::InsertLeafIntoTreeOnly(QmLong leaf, QmLong count,
                                          const QmFileRecord& firstRecord)
{
    QM_TRY
    {
        const QmBTreeKey key = ExtractSearchKey(firstRecord);
        if (GetNode(m_root).GetKeyCount() >= 2 * m_degree - 1)
            m_root = SplitRoot(m_root);
        QmLong current = m_root;
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNode node = GetNode(current);
            QmBTreeNodeEntry at = node.IncreaseSearch(key, count);
            ChildChoice choice{at.GetChild(), at - node.begin()};
            // Splitting a full child before going down ensures that the bottom node has room for
            // the new key, so no split has to travel back up.
            if (GetNode(choice.child).GetKeyCount() >= 2 * m_degree - 1)
                choice = SplitChild(current, choice.entry, key, count);
            current = choice.child;
        }
        QmBTreeNode bottom = GetNode(current);
        QmBTreeNodeEntry at = bottom.IncreaseSearch(key, count);
        const QmLong covering = at.GetChild();
        const QmLong coveringOffset = at.GetLocalOffset();
        const QmLong coveringCount = m_provider.GetNumberOfRecordsInLeaf(covering);
        QmBTreeNodeEntry added = bottom.InsertKey(at, key);
        (added + 1).SetLocalOffset(QmBTreeAddCounts(coveringOffset, coveringCount));
        (added + 1).SetChild(leaf);
    }
    QM_CATCH("InsertLeafIntoTreeOnly()", kClass)
}

// ---- Updates ----

QmBTreeKey QmBTreeIndex::ExtractSearchKey(const QmFileRecord& record)
{
    // The key returned points into m_keyArea and is overwritten by the next call, so one search
    // key can be in use at a time.
    QM_TRY
    {
        m_provider.ExtractKey(record, m_keyArea.data());
        return QmBTreeKey{m_keyArea.data(), m_keyLength};
    }
    QM_CATCH("ExtractSearchKey()", kClass)
}

// InsertByKey reports through counted how many levels have already had their offsets raised, also
// when it raises an exception, so the repair takes back exactly those.
QmLong QmBTreeIndex::Insert(const QmFileRecord& record)
{
    QM_TRY
    {
        const QmBTreeKey key = ExtractSearchKey(record);
        int counted = 0;
        try {
            return InsertByKey(record, key, counted);
        } catch (...) {
            RunRepair([&] { FixFailedInsertion(key, counted); });
            throw;
        }
    }
    QM_CATCH("Insert()", kClass)
}

// Goes down once, adding 1 to the offsets after the entry taken at each level, and leaves the
// record itself to the provider. The selector gives the provider the bottom node and entry, for
// the case that the leaf's own change has to reach the index.
QmLong QmBTreeIndex::InsertByKey(const QmFileRecord& record, const QmBTreeKey& key, int& counted)
{
    QM_TRY
    {
        const QmLong full = 2 * m_degree - 1;
        QmBTreeNode node = GetNode(m_root);
        if (node.GetKeyCount() >= full) {
            // The split may have moved the pages and has put a new node on top, so the view is
            // fetched again.
            m_root = SplitRoot(m_root);
            node = GetNode(m_root);
        }
        QmLong current = m_root;
        QmLong position = 0;
        // The views of one level serve the next unless a split moved the pages.
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNodeEntry at = node.IncrementSearch(key);
            // Counted at once after the search, before the calls below that may raise; otherwise
            // the repair would miss this level.
            ++counted;
            ChildChoice choice{at.GetChild(), at - node.begin()};
            QmBTreeNode child = GetNode(choice.child);
            if (child.GetKeyCount() >= full) {
                choice = SplitChild(current, choice.entry, key, 1);
                node = GetNode(current);
                child = GetNode(choice.child);
            }
            // The offsets along the path add up to the records before the current node: 300 and
            // then 40 give 340. The entry is read again because a split may have changed the
            // choice.
            position = QmBTreeAddCounts(position, (node.begin() + choice.entry).GetLocalOffset());
            current = choice.child;
            node = child;
        }
        QmLeafEntrySelector selector;
        selector.node = node;
        selector.entry = selector.node.IncrementSearch(key);
        ++counted;
        selector.key = key;
        selector.position = position;
        return m_provider.InsertIntoLeaf(record, selector);
    }
    QM_CATCH("InsertByKey()", kClass)
}

// Follows the same key from the root and takes 1 off again at the levels counted. Splits made on
// the way are kept: they leave a valid tree, and their offsets were adjusted so that this walk
// fits them.
void QmBTreeIndex::FixFailedInsertion(const QmBTreeKey& key, int counted)
{
    QM_TRY
    {
        QmLong current = m_root;
        for (int level = 0; level < counted; ++level) {
            QmBTreeNode node = GetNode(current);
            current = node.DecrementSearch(key).GetChild();
        }
    }
    QM_CATCH("FixFailedInsertion()", kClass)
}

// Makes sure that the child has more than m_degree - 1 keys before the walk enters it, so that
// losing one key below does not leave it too small. It borrows from a neighbour that can spare a
// key and merges with it otherwise. The result is the entry to go on with, which differs from the
// one given when the child was merged into its left neighbour. A parent without keys is refused
// because the child would have no neighbour.
int QmBTreeIndex::RefillChild(QmLong parentNumber, int entry)
{
    QM_TRY
    {
        QmBTreeNode parent = GetNode(parentNumber);
        if (parent.GetKeyCount() == 0)
            GenerateException("Node %d above other nodes has no keys", kClass,
                              static_cast<int>(parentNumber));
        QmBTreeNodeEntry at = parent.begin() + entry;
        const QmLong childNumber = at.GetChild();
        QmBTreeNode child = GetNode(childNumber);
        const QmLong least = m_degree - 1;
        if (child.GetKeyCount() > least)
            return entry;
        if (at == parent.end()) {
            // The last child has a left neighbour alone. No offsets come after the last entry, so
            // the search has lowered none here and nothing needs correcting.
            QmBTreeNodeEntry separator = at - 1;
            const QmLong siblingNumber = separator.GetChild();
            QmBTreeNode sibling = GetNode(siblingNumber);
            if (sibling.GetKeyCount() > least) {
                sibling.RotateRight(separator, child);
                return entry;
            }
            // The child's contents move into the sibling and the child's page is freed, so the
            // walk goes on one entry to the left.
            sibling.Merge(separator, parent, child);
            FreeNode(childNumber);
            return entry - 1;
        }
        const QmLong siblingNumber = (at + 1).GetChild();
        QmBTreeNode sibling = GetNode(siblingNumber);
        // The search has already taken 1 off the offsets after the child for the record still to
        // be removed; the rotation and the merge count from those offsets.
        if (sibling.GetKeyCount() > least) {
            // The entry moved over takes its offset from the lowered one and needs the 1 back. If
            // the child starts at 0 with 50 records, the sibling's offset reads 49 after the
            // search; the moved entry comes out at 49 and is set to 50. For the merge below, the 1
            // is given back beforehand, because a whole node's offsets are then derived from it.
            child.RotateLeft(at, sibling);
            child.end().AddToLocalOffset(1);
            return entry;
        }
        (at + 1).AddToLocalOffset(1);
        child.Merge(at, parent, sibling);
        FreeNode(siblingNumber);
        return entry;
    }
    QM_CATCH("RefillChild()", kClass)
}

// A merge can leave the root with no keys and a single child; that child then becomes the root and
// the tree loses a level. At height 0 a root without keys is normal, since it still stands for one
// leaf. The old root is freed last, when nothing refers to it any more.
void QmBTreeIndex::CollapseRoot()
{
    QM_TRY
    {
        if (m_height == 0)
            return;
        QmBTreeNode root = GetNode(m_root);
        if (root.GetKeyCount() != 0)
            return;
        const QmLong old = m_root;
        const QmLong child = root.begin().GetChild();
        GetNode(child);  // range-checked before it becomes the root
        m_root = child;
        --m_height;
        FreeNode(old);
    }
    QM_CATCH("CollapseRoot()", kClass)
}

QmLong QmBTreeIndex::Delete(const QmFileRecord& keyRecord, QmFileRecord* removed)
{
    QM_TRY
    {
        const QmBTreeKey key = ExtractSearchKey(keyRecord);
        int counted = 0;
        QmLong position;
        try {
            position = DeleteByKey(removed, key, counted);
        } catch (...) {
            // The offsets must be repaired before the root is collapsed: counted is in levels from
            // the root that the search started at, and a collapse would take one of them away.
            RunRepair([&] { FixFailedDeletion(key, counted); });
            // A merge on the way down may have emptied the root; leave no such root behind.
            RunRepair([&] { CollapseRoot(); });
            throw;
        }
        CollapseRoot();
        return position;
    }
    QM_CATCH("Delete(const QmFileRecord &, QmFileRecord *)", kClass)
}

// Mirrors InsertByKey, taking 1 off the offsets on the way down and refilling children where the
// insertion splits them.
QmLong QmBTreeIndex::DeleteByKey(QmFileRecord* removed, const QmBTreeKey& key, int& counted)
{
    QM_TRY
    {
        QmLong current = m_root;
        QmLong position = 0;
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNode node = GetNode(current);
            // The entry is kept as an index, not as a view, because RefillChild may rearrange the
            // node; the view is made again from its result.
            const int entry = node.DecrementSearch(key) - node.begin();
            ++counted;
            const int chosen = RefillChild(current, entry);
            QmBTreeNodeEntry at = GetNode(current).begin() + chosen;
            position = QmBTreeAddCounts(position, at.GetLocalOffset());
            current = at.GetChild();
        }
        QmLeafEntrySelector selector;
        selector.node = GetNode(current);
        selector.entry = selector.node.DecrementSearch(key);
        ++counted;
        selector.key = key;
        selector.position = position;
        return m_provider.DeleteFromLeaf(removed, selector);
    }
    QM_CATCH("DeleteByKey()", kClass)
}

// Adds the 1 back at the levels counted, following the same key. Rotations and merges are kept, as
// they leave the tree valid.
void QmBTreeIndex::FixFailedDeletion(const QmBTreeKey& key, int counted)
{
    QM_TRY
    {
        QmLong current = m_root;
        for (int level = 0; level < counted; ++level) {
            QmBTreeNode node = GetNode(current);
            current = node.IncrementSearch(key).GetChild();
        }
    }
    QM_CATCH("FixFailedDeletion()", kClass)
}

// There is no key to retrace the walk with, so the repair goes by the nodes and entries recorded
// in m_path. It must run before CollapseRoot, which may free the first node on that path.
void QmBTreeIndex::Delete(QmLong position, QmFileRecord* removed)
{
    QM_TRY
    {
        m_path.clear();
        try {
            DeleteByPosition(position, removed);
        } catch (...) {
            RunRepair([&] { FixFailedSequenceDeletion(); });
            RunRepair([&] { CollapseRoot(); });
            throw;
        }
        CollapseRoot();
    }
    QM_CATCH("Delete(long, QmFileRecord *)", kClass)
}

// Positions count from 1, while p counts from 0 and is made relative to the child at each level.
// With offsets 0, 100 and 210, a p of 120 takes entry 1 and goes on as 20.
void QmBTreeIndex::DeleteByPosition(QmLong position, QmFileRecord* removed)
{
    QM_TRY
    {
        QmULong p = static_cast<QmULong>(position) - 1;
        QmLong current = m_root;
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNode node = GetNode(current);
            const int entry = node.SequenceNumberDecrementSearch(p) - node.begin();
            // Recorded before RefillChild, which may raise, and with the entry as the search found
            // it, since that is what tells which offsets were lowered.
            m_path.push_back(PathStep{current, entry});
            const int chosen = RefillChild(current, entry);
            QmBTreeNodeEntry at = GetNode(current).begin() + chosen;
            p -= static_cast<QmULong>(at.GetLocalOffset());
            current = at.GetChild();
        }
        QmLeafEntrySelector selector;
        selector.node = GetNode(current);
        selector.entry = selector.node.SequenceNumberDecrementSearch(p);
        m_path.push_back(PathStep{current, selector.entry - selector.node.begin()});
        const QmULong place = p - static_cast<QmULong>(selector.entry.GetLocalOffset());
        selector.key = QmBTreeKey{nullptr, 0};
        selector.position = static_cast<QmLong>(static_cast<QmULong>(position) - 1 - place);
        m_provider.DeleteFromLeaf(removed, place, selector);
    }
    QM_CATCH("DeleteByPosition()", kClass)
}

void QmBTreeIndex::FixFailedSequenceDeletion()
{
    QM_TRY
    {  // The search took 1 off the offsets after the path's entry; a merge that removed the
        // entry after it took that offset away with it.
        for (const PathStep& step : m_path) {
            QmBTreeNode node = GetNode(step.node);
            // Nothing was lowered after a last entry. This also covers a last child merged into
            // its left neighbour, whose recorded entry now lies past the end, and a root left
            // without keys.
            if (step.entry >= node.GetKeyCount())
                continue;
            // The last child sits at end() and has an offset too, so the loop includes it. With 4
            // keys and entry 1, the entries 2, 3 and 4 are raised.
            for (QmBTreeNodeEntry it = node.begin() + (step.entry + 1);; ++it) {
                it.AddToLocalOffset(1);
                if (it == node.end())
                    break;
            }
        }
    }
    QM_CATCH("FixFailedSequenceDeletion()", kClass)
}

// ---- Look-ups ----

QmBTreeNode QmBTreeIndex::ReadNode(QmLong node) const
{
    // Makes the same checks as GetNode but in place, to keep look-ups short. A node that does not
    // pass goes to GetNode, which raises the fitting message.
    QM_TRY
    {
        unsigned char* data = reinterpret_cast<unsigned char*>(m_view->GetData());
        const std::size_t length = data ? m_view->GetDataLength() : 0;
        if (node >= 0 && length >= kPage && static_cast<std::size_t>(node) < length / kPage - 1) {
            unsigned char* page = data + (static_cast<std::size_t>(node) + 1) * kPage;
            const QmLong count = static_cast<QmLong>(DecodeFixed32(page));
            if (count >= 0 && count <= 2 * m_degree - 1)
                return QmBTreeNode(page, m_keyLength);
        }
        return GetNode(node);
    }
    QM_CATCH("ReadNode()", kClass)
}

// Walks down like the updates, but with a search that leaves the offsets alone, so there is
// nothing to repair when it fails.
QmLong QmBTreeIndex::GetRecord(const QmFileRecord& keyRecord, QmFileRecord& record)
{
    QM_TRY
    {
        const QmBTreeKey key = ExtractSearchKey(keyRecord);
        QmLong current = m_root;
        QmLong position = 0;
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNodeEntry at = ReadNode(current).UpperBoundSearch(key);
            position = QmBTreeAddCounts(position, at.GetLocalOffset());
            current = at.GetChild();
        }
        QmLeafEntrySelector selector;
        selector.node = ReadNode(current);
        selector.entry = selector.node.UpperBoundSearch(key);
        selector.key = key;
        selector.position = position;
        return m_provider.GetRecordFromLeaf(record, selector);
    }
    QM_CATCH("GetRecord(const QmFileRecord &, QmFileRecord &)", kClass)
}

// Tries to reach a position through the path of the last look-up, testing at each level the
// remembered entry and the one after it, which suits reading records in sequence. On false,
// landing is untouched and the caller has to search; entries already moved on do no harm, as the
// hints are tested again before use.
bool QmBTreeIndex::FollowLastPath(QmULong position, Landing& landing)
{
    QM_TRY
    {
        // The pages are read from the view as it is now, and nothing here calls out; a node
        // number or a key count out of range, or a hint that no longer holds, is left to
        // DescendToPosition, which checks every node it reads.
        const std::size_t levels = static_cast<std::size_t>(m_height) + 1;
        const unsigned char* data = reinterpret_cast<const unsigned char*>(m_view->GetData());
        if (m_lastPath.size() != levels || !data)
            return false;
        const std::size_t length = m_view->GetDataLength();
        const QmULong nodes = length < kPage ? 0 : static_cast<QmULong>(length / kPage - 1);
        const std::size_t step = static_cast<std::size_t>(m_keyLength) + 8;
        const QmULong most = static_cast<QmULong>(2 * m_degree - 1);
        PathStep* last = m_lastPath.data();
        QmULong p = position;
        QmLong current = m_root;
        for (std::size_t level = 0; level < levels; ++level) {
            // The page is addressed by the remembered node, so that its bytes are fetched
            // before the level above has named it. Child i's local offset lies at 8 + i
            // entries, its number 4 bytes after; the entry holds p when its offset is not above
            // p and the next one's is (the offsets never decrease along a node).
            const PathStep hint = last[level];
            // The remembered node must be the one that the level above names now; after a step to
            // another branch, or a change of the tree, it no longer is.
            if (hint.node != current || static_cast<QmULong>(hint.node) >= nodes)
                return false;
            const unsigned char* page = data + (static_cast<std::size_t>(hint.node) + 1) * kPage;
            const QmULong count = DecodeFixed32(page);
            QmULong e = static_cast<QmULong>(hint.entry);
            if (count > most || hint.entry < 0 || e > count)
                return false;
            const unsigned char* at = page + 8 + e * step;
            if (e != 0 && DecodeFixed32(at) > p)
                return false;
            // With offsets 0, 100 and 210, a hint at entry 0 and p = 100, the next offset is not
            // above p, so the walk moves to entry 1 and stays, as 210 is above it. If the position
            // lies still further on, the search takes over.
            if (e != count && DecodeFixed32(at + step) <= p) {
                ++e;
                at += step;
                if (e != count && DecodeFixed32(at + step) <= p)
                    return false;
                last[level].entry = static_cast<int>(e);
            }
            p -= DecodeFixed32(at);
            current = static_cast<QmLong>(DecodeFixed32(at + 4));
        }
        landing = Landing{current, p};
        return true;
    }
    QM_CATCH("FollowLastPath()", kClass)
}

// Searches every level and records the path for the next FollowLastPath. When the height has
// changed, the path is first filled with -1, which matches no node, so a search that fails halfway
// leaves no false hints.
QmBTreeIndex::Landing QmBTreeIndex::DescendToPosition(QmULong position)
{
    QM_TRY
    {
        const std::size_t levels = static_cast<std::size_t>(m_height) + 1;
        if (m_lastPath.size() != levels)
            m_lastPath.assign(levels, PathStep{-1, -1});
        QmULong p = position;
        QmLong current = m_root;
        for (std::size_t level = 0; level < levels; ++level) {
            const QmBTreeNode node = GetNode(current);
            const QmBTreeNodeEntry at = node.SequenceNumberSearch(p);
            m_lastPath[level] = PathStep{current, static_cast<int>(at - node.begin())};
            p -= static_cast<QmULong>(at.GetLocalOffset());
            current = at.GetChild();
        }
        return Landing{current, p};
    }
    QM_CATCH("DescendToPosition()", kClass)
}

// The position counts from 1. Position 121 is sought as 120, and the provider gets the leaf with
// the record's place in it, counted from 0. A position past the last record ends in the last leaf
// with a place beyond its records, which is left to the provider.
void QmBTreeIndex::GetRecord(QmLong position, QmFileRecord& record)
{
    QM_TRY
    {
        Landing landing;
        if (!FollowLastPath(static_cast<QmULong>(position) - 1, landing))
            landing = DescendToPosition(static_cast<QmULong>(position) - 1);
        m_provider.GetRecordFromLeaf(record, landing.leaf, landing.place);
    }
    QM_CATCH("GetRecord(long, QmFileRecord &)", kClass)
}

bool QmBTreeIndex::GetRecordIfPresent(QmLong position, QmFileRecord& record)
{
    QM_TRY
    {
        // Below 1 the position wraps round to the far end of the tree, where a damaged count
        // could meet a record.
        if (position < 1)
            return false;
        Landing landing;
        if (!FollowLastPath(static_cast<QmULong>(position) - 1, landing))
            landing = DescendToPosition(static_cast<QmULong>(position) - 1);
        return m_provider.GetRecordFromLeafIfPresent(record, landing.leaf, landing.place);
    }
    QM_CATCH("GetRecordIfPresent()", kClass)
}

// No total is stored; it is the sum of the last entry's offsets down the right edge plus the
// records in the last leaf. Offsets of 300 and 40 above a leaf of 12 records give 352.
QmLong QmBTreeIndex::CalculateNumberOfRecords()
{
    QM_TRY
    {
        QmLong total = 0;
        QmLong current = m_root;
        for (QmLong level = 0; level < m_height; ++level) {
            QmBTreeNodeEntry last = GetNode(current).end();
            total = QmBTreeAddCounts(total, last.GetLocalOffset());
            current = last.GetChild();
        }
        QmBTreeNodeEntry last = GetNode(current).end();
        total = QmBTreeAddCounts(total, last.GetLocalOffset());
        return QmBTreeAddCounts(total, m_provider.GetNumberOfRecordsInLeaf(last.GetChild()));
    }
    QM_CATCH("CalculateNumberOfRecords()", kClass)
}

// ---- Dumps ----

void QmBTreeIndex::Dump(QmString& text)
{
    QM_TRY
    {
        text << "Index is a B(+)-Tree of height " << static_cast<QmULong>(m_height)
             << " with root of " << static_cast<QmULong>(m_root) << QM_STRING_NEWLINE;
        text << "Keys have a length of " << static_cast<QmULong>(m_keyLength) << QM_STRING_NEWLINE;
        text << "Internal minimum degree is " << static_cast<QmULong>(m_degree)
             << " and leaf minimum degreee is "
             << static_cast<QmULong>(m_provider.GetLeafMinimumDegree()) << QM_STRING_NEWLINE;
        text << "There are " << static_cast<QmULong>(CalculateNumberOfRecords())
             << " records in the data file" << QM_STRING_NEWLINE;
        RecursiveDump(text, m_root, m_height, 0);
    }
    QM_CATCH("Dump(QmString &)", kClass)
}

// The whole text is built before anything is written, so a tree that fails while being dumped
// leaves nothing in the stream.
void QmBTreeIndex::Dump(QmOutputStreamInterface& out)
{
    QM_TRY
    {
        QmString text;
        Dump(text);
        out.WriteLine(text.GetCString());
    }
    QM_CATCH("Dump(QmOutputStreamInterface &)", kClass)
}

// Prints a node's entries and goes into the child nodes until levelsBelow is 0, where the children
// are leaves. globalOffset is the number of records before this node, so adding an entry's local
// offset gives the records before that child. The indentation grows by two spaces a level, up to
// the length of kSpaces.
void QmBTreeIndex::RecursiveDump(QmString& text, QmLong nodeNumber, QmLong levelsBelow,
                                 QmLong globalOffset)
{
    QM_TRY
    {
        static const char kSpaces[] =
            "                                                                ";
        const QmLong width = std::min<QmLong>(std::max<QmLong>((m_height - levelsBelow) * 2, 0),
                                              static_cast<QmLong>(sizeof kSpaces - 1));
        const QmString indent = QmString(kSpaces).GetSubstring(0, width);
        const QmULong g = static_cast<QmULong>(globalOffset);
        text << indent << "|" << QM_STRING_NEWLINE;
        QmBTreeNode node = GetNode(nodeNumber);
        const int count = node.GetKeyCount();
        if (levelsBelow > 0) {
            // A node has one child more than it has keys, hence i <= count.
            for (int i = 0; i <= count; ++i) {
                // Pages are read afresh each time: the text grows, the index file does not.
                QmBTreeNodeEntry at = GetNode(nodeNumber).begin() + i;
                const QmLong child = at.GetChild();
                const QmLong offset = at.GetLocalOffset();
                if (i > 0) {
                    text << indent << "|" << QM_STRING_NEWLINE;
                    text << indent << "|- Initial key in next branch is ";
                    // The key that opens branch i is stored with the entry before it, so the first
                    // branch has none to show.
                    m_provider.DumpKey((at - 1).GetKeyAddress(), text);
                    text << QM_STRING_NEWLINE << indent << "|" << QM_STRING_NEWLINE;
                }
                text << indent << "+-+ Branch to node " << static_cast<QmULong>(child)
                     << " with a local offset of " << static_cast<QmULong>(offset)
                     << " and a global offset of " << (g + static_cast<QmULong>(offset))
                     << QM_STRING_NEWLINE;
                RecursiveDump(text, child, levelsBelow - 1,
                              static_cast<QmLong>(g + static_cast<QmULong>(offset)));
                text << indent << "+-+" << QM_STRING_NEWLINE;
            }
        } else {
            QmString line;
            for (int i = 0; i <= count; ++i) {
                QmBTreeNodeEntry at = node.begin() + i;
                if (i == 0) {
                    line.printf("%s|- Leaf at child pointer %6d with local sequence number %6d, "
                                "initial key unknown",
                                indent.GetCString(), static_cast<int>(at.GetChild()),
                                static_cast<int>(at.GetLocalOffset()));
                    text << line << QM_STRING_NEWLINE;
                } else {
                    line.printf("%s|- Leaf at child pointer %6d with local sequence number %6d, "
                                "initial key is ",
                                indent.GetCString(), static_cast<int>(at.GetChild()),
                                static_cast<int>(at.GetLocalOffset()));
                    text << line;
                    m_provider.DumpKey((at - 1).GetKeyAddress(), text);
                    text << QM_STRING_NEWLINE;
                }
            }
        }
        text << indent << "|" << QM_STRING_NEWLINE;
    }
    QM_CATCH("RecursiveDump()", kClass)
}
