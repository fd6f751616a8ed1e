// The B+tree primary index: the tree's internal levels live in an index file (".qmx") of
// 4096-byte pages, mapped whole through one view; its leaves, which hold the records, belong to a
// leaf provider. Every child reference carries a local offset (the records before that child in
// its node), so records are found both by key and by 1-based position. The provider is not owned
// (the data file owns both and deletes the index first); the mapping and the view are.
//
// Page 0, the header (little-endian 32-bit integers): 0 "Vorbleck", 8 "B(+)-Tree Primary Index"
// and its NUL, 32 version 530, 36 root node, 40 height (node levels below the root; 0: the root's
// children are leaves), 44 internal minimum degree d = 4080 / (2k + 16), 48 free-node head (-1
// none), 52 the leaf provider's part. Node n is page n + 1 (layout: index/QmBTreeNode.h). A freed
// page holds DE AD BE EF repeated, except bytes 8 to 11: the next free node, -1 at the end.
//
// Every operation is one pass from the root down: full nodes are split on the way down when
// inserting, short nodes refilled on the way down when deleting, and the local offsets adjusted in
// the same pass. A failed update gives the offsets back; the structural changes made on the way
// stay, since each leaves a valid tree. Growing the file remaps the view, so the operations keep
// node numbers and make their views again after every allocation.
#pragma once

#include <memory>
#include <vector>

#include "foundation/io/QmFileMapping.h"
#include "index/QmBTreeNode.h"
#include "index/QmLeafProvider.h"
#include "index/QmPrimaryIndex.h"

class QmBTreeIndex : public QmPrimaryIndex {
public:
    enum ConstructorIndicator {
        eBuildEmpty = 0,
        eBuildFromLeaves = 1
    };

    // The longest key for which a full node can still be split (d >= 2).
    static constexpr QmLong QM_BTREE_MAX_KEY_LENGTH = 1012;

    // Opens an existing index file.
    QmBTreeIndex(QmLeafProvider& provider, const char* fileName);
    // Creates the index file afresh and builds an empty tree (eBuildEmpty) or rebuilds the tree
    // from the provider's leaves (eBuildFromLeaves). The indicator and the key length are checked
    // before any file is touched.
    QmBTreeIndex(ConstructorIndicator eWhichBuild, QmLeafProvider& theLeaves, const char* fileName,
                 QmProgressInterface& progress);
    QmBTreeIndex(const QmBTreeIndex&) = delete;
    QmBTreeIndex& operator=(const QmBTreeIndex&) = delete;
    // Stores the header (unless a rebuild was left unfinished), ignoring failures.
    ~QmBTreeIndex() override;

    void BeginUpdates() override;
    void CommitUpdates() override;
    const char* GetTypeName() override { return "B(+)-Tree Primary Index"; }
    int GetVersion() override { return 530; }
    void ReadDerivedHeader(int version, const void* part) override;
    void StoreDerivedHeader(void* part) override;
    QmLong CalculateNumberOfRecords() override;
    QmLong Delete(const QmFileRecord& keyRecord, QmFileRecord* removed) override;
    void Delete(QmLong position, QmFileRecord* removed) override;
    void Dump(QmString& text) override;
    void Dump(QmOutputStreamInterface& out) override;
    // Each level's entry is tried first where the last look-up by position went (and the entry
    // after it), and the node is scanned only when that entry does not hold the position: a read
    // in order finds each record without a scan. Whatever changed the nodes since, by this object
    // or another process mapping the file, the entries are checked against the node as it is,
    // so the record found is the one a scan finds.
    void GetRecord(QmLong position, QmFileRecord& record) override;
    // The same when the position lies inside the tree (1 to the record count); false, with the
    // record untouched, for a position below 1 or one whose path leads past the last record.
    bool GetRecordIfPresent(QmLong position, QmFileRecord& record);
    QmLong GetRecord(const QmFileRecord& keyRecord, QmFileRecord& record) override;
    QmLong Insert(const QmFileRecord& record) override;
    // The header stays invalid until the rebuild has ended, so that a failed one never leaves a
    // valid-looking index over a partial tree.
    void Rebuild(QmProgressInterface& progress) override;

    // Splits the full root into two children of a new root, whose number it returns.
    QmLong SplitRoot(QmLong rootNumber);
    // Enters a leaf of count records whose first record is given, without touching the leaves.
    void InsertLeafIntoTreeOnly(QmLong leaf, QmLong count, const QmFileRecord& firstRecord);
    void RecursiveDump(QmString& text, QmLong node, QmLong levelsBelow, QmLong globalOffset);
    // A node page from the free-node list (checked to be free) or from growing the file.
    QmLong AllocateNode();
    // Fills the page with the free pattern and pushes it on the free-node list; a node that is
    // already free is refused.
    void FreeNode(QmLong node);

    QmLong GetRoot() const { return m_root; }
    QmLong GetHeight() const { return m_height; }
    QmLong GetDegree() const { return m_degree; }
    QmLong GetFreeNodeHead() const { return m_freeHead; }
    QmLong GetKeyLength() const { return m_keyLength; }
    // Pages after the header page.
    QmLong GetNumberOfNodes() const;
    // A node's page; the number is range-checked. Valid until the file's length changes.
    unsigned char* GetPage(QmLong node) const;
    // The view of a node; the number and the key count are range-checked. Valid until the file's
    // length changes.
    QmBTreeNode GetNode(QmLong node) const;
    // Whether a page holds the free pattern (bytes 8 to 11 aside).
    static bool IsFreePage(const unsigned char* page);

private:
    struct PathStep {
        QmLong node;
        int entry;
    };
    struct ChildChoice {
        QmLong child;
        int entry;
    };
    struct Landing {
        QmLong leaf;
        QmULong place;
    };

    void OpenExisting(const char* fileName);
    void CreateAndBuild(ConstructorIndicator eWhichBuild, const char* fileName,
                        QmProgressInterface& progress);
    unsigned char* HeaderPage() const;
    // Stores the header into page 0 when it differs from the page as last read or written here.
    void StoreChangedHeader();
    // Stores the header into page 0 and keeps the page as written.
    void StoreHeaderPage();
    // GetNode's view, with GetNode's checks made in line; a failing one goes to GetNode.
    QmBTreeNode ReadNode(QmLong node) const;
    QmBTreeKey ExtractSearchKey(const QmFileRecord& record);
    void BuildEmptyTree(QmProgressInterface& progress);
    // Splits the full child before entry of parent into a new node; the record (or leaf) of
    // countIfLess records goes left when its key is below the new separator.
    ChildChoice SplitChild(QmLong parent, int entry, const QmBTreeKey& key, QmLong countIfLess);
    // Refills the child before entry of parent when it holds d - 1 keys or fewer; returns the
    // entry whose child is then to be entered.
    int RefillChild(QmLong parent, int entry);
    // A root left with no keys above other nodes is replaced by its only child.
    void CollapseRoot();
    QmLong InsertByKey(const QmFileRecord& record, const QmBTreeKey& key, int& counted);
    QmLong DeleteByKey(QmFileRecord* removed, const QmBTreeKey& key, int& counted);
    void DeleteByPosition(QmLong position, QmFileRecord* removed);
    // The repairs undo the counts of the nodes that the failed operation adjusted.
    void FixFailedInsertion(const QmBTreeKey& key, int counted);
    void FixFailedDeletion(const QmBTreeKey& key, int counted);
    void FixFailedSequenceDeletion();
    // The leaf and the place in it of a 0-based position, searched from the root; the path is
    // kept for FollowLastPath.
    Landing DescendToPosition(QmULong position);
    // The same through the path of the last descent, when every level's entry there, or the
    // entry after it (a read in order moving on), still holds the position; false otherwise.
    bool FollowLastPath(QmULong position, Landing& landing);

    QmLeafProvider& m_provider;
    QmLong m_height = 0;
    QmLong m_keyLength = 0;
    QmLong m_root = 0;
    QmLong m_degree = 0;
    QmLong m_freeHead = -1;
    std::unique_ptr<QmFileMapping> m_mapping;
    // Destroyed before the mapping.
    std::unique_ptr<QmFileView> m_view;
    // The search key of the running operation, k bytes.
    std::vector<unsigned char> m_keyArea;
    // The path of the running deletion by position.
    std::vector<PathStep> m_path;
    // The path of the last look-up by position, root first; a hint only, checked at every use.
    std::vector<PathStep> m_lastPath;
    // Page 0 as this object last read or wrote it. Another process sharing the file may have
    // written its own header since; a header this object has not changed is not written back
    // over it.
    std::vector<unsigned char> m_knownHeader;
    // False while a rebuild is unfinished or after it failed.
    bool m_complete = false;
};
