/*
 * Keeps whole records, sorted by key, in the fixed-length leaves of one memory-mapped file, below
 * a B-tree whose nodes hand in a selector naming the leaf, the key and the counts before it. Three
 * leaf cursors share a single view of the file, so one leaf can be split or merged into another
 * while a third walks the free list. A new file gets its layout in the constructor; an existing
 * one needs ReadDerived, or MakeReady when the layout is worked out from the leaves, before a leaf
 * is used. Inserting makes room first and deleting rebalances first, and each then searches the
 * leaf it was given back. Lookups try to compare keys inside the mapped images and turn to record
 * objects when that gives no answer.
 */
#include "kinds/pad/PADClusteredProvider.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIO.h"

namespace {

const char* const kClass = "PADClusteredProvider";
const char* const kLeafClass = "PADLeaf";
// A leaf starts with one of these two tags, four bytes without a terminator. The word behind it is
// the record count in a LEAF and the number of the next free leaf in a FREE one, where -1 ends the
// list.
const char* const kLeafTag = "LEAF";
const char* const kFreeTag = "FREE";
// Four bytes of tag and four of count; the first record image starts right behind them.
constexpr QmLong kLeafHeader = 8;
constexpr std::size_t kCacheLine = 64;
// Files of this version or below have longer record images; see UselessBytes.
constexpr int kOldVersion = 530;
constexpr int kVersion = 540;
// Leaf offsets are 32-bit.
constexpr QmInt64 kLargestFile = std::numeric_limits<QmInt>::max();

// Half the number of records a leaf may hold, rounded down; a leaf counts as full at twice this. A
// leaf of 2048 bytes with records of 120 gives 2040 / 240 = 8, so it is split at 16 records
// although 17 would fit by their bytes.
QmLong DegreeOf(QmLong lLeafLength, QmLong lRecordLength)
{
    // Keeps the division away from a zero record length, and gives 0 for a leaf with no room
    // behind its header; CheckDegree turns that 0 into an error.
    if (lRecordLength <= 0 || lLeafLength <= kLeafHeader)
        return 0;
    return (lLeafLength - kLeafHeader) / (2 * lRecordLength);
}

// Address space a writable leaf view maps past the end of the file, so that new leaves go into it
// without the view being made again: a new view faults in every page of the file anew, and
// room that doubled with the file would do that once per doubling. Address space only: nothing
// of it is touched before the file covers it.
constexpr std::size_t kSpareRoom = std::size_t(1) << 30;

// The view of the whole leaf file; a writable one with spare room for new leaves.
std::unique_ptr<QmFileView> MakeWholeView(QmFileMapping& mapping)
{
    QM_TRY
    {
        auto view = std::make_unique<QmFileView>(&mapping, 0, 0, mapping.GetReadOnly());
        if (!mapping.GetReadOnly()) {
            // The room has to be set before the view is made again, so that the new mapping
            // includes it. A read-only file gets none, since no leaf is added to it.
            view->SetSpareRoom(kSpareRoom);
            view->Reset(0, 0);
        }
        return view;
    }
    QM_CATCH("MakeWholeView()", kLeafClass)
}

// The bytes an image of version 530 carries beyond one of 540, for n fields.
QmLong UselessBytes(QmLong n)
{
    // The surplus does not grow evenly with n: 3 fields give 0, 8 give 2 - 0 = 2, 9 give 2 - 1 =
    // 1, and 16 give 4 - 1 = 3.
    return 2 * (n / 8) - (n - 1) / 8;
}

// The 1-based position of the record at lPlace in its leaf: the records before the leaf's node
// and the leaf's local offset come first, added as the tree adds counts (a damaged count wraps).
QmLong PositionInFile(QmLong lPlace, QmLong lBeforeNode, QmLong lLocalOffset)
{
    // Place 4 in a leaf with local offset 30, under a node with 100 records before it, is position
    // 4 + 1 + 100 + 30 = 135. Counting from 1 leaves 0 free to mean "not found" in
    // GetRecordFromLeaf.
    return QmBTreeAddCounts(QmBTreeAddCounts(lPlace + 1, lBeforeNode), lLocalOffset);
}

}  // namespace

// ---- PADLeaf ----

PADLeaf::PADLeaf(QmFileMapping& mapping, std::unique_ptr<QmFileView>& view, QmLong lLeafLength,
                 QmLong lRecordLength)
    : m_mapping(mapping), m_view(view), m_leafLength(lLeafLength), m_recordLength(lRecordLength)
{}

PADLeaf::~PADLeaf() = default;

// The cursor loses its leaf, because the same number means other bytes under another length: leaf
// 3 starts at 6144 with leaves of 2048 bytes and at 12288 with leaves of 4096. MoveTo has to
// follow before the next access.
void PADLeaf::SetLayout(QmLong lLeafLength, QmLong lRecordLength)
{
    m_leafLength = lLeafLength;
    m_recordLength = lRecordLength;
    m_leaf = -1;
}

// Chooses the leaf and sees to the shared view, but keeps no address. The number is dropped first,
// so after a failure Data() raises instead of using the former leaf. Whether the leaf really lies
// inside the view is tested by Data().
void PADLeaf::MoveTo(QmLong lLeaf)
{
    QM_TRY
    {
        m_leaf = -1;
        if (lLeaf < 0 || m_leafLength <= 0)
            GenerateException("Leaf %d is not mapped", kLeafClass, static_cast<int>(lLeaf));
        const QmUInt64 end =
            (static_cast<QmUInt64>(lLeaf) + 1) * static_cast<QmUInt64>(m_leafLength);
        // The view covers the whole file; it is made again only when the file outgrew it.
        if (!m_view)
            m_view = MakeWholeView(m_mapping);
        else if (!m_view->GetData() || m_view->GetDataLength() < end)
            m_view->Reset(0, 0);
        m_leaf = lLeaf;
    }
    QM_CATCH("MoveTo()", kLeafClass)
}

// The address is worked out anew at each call, because the view may have been mapped elsewhere
// since the last one. A pointer from here must not be kept across a call that can remap the view,
// such as MoveTo or NewLeaf. The whole leaf has to be covered, not just its start.
unsigned char* PADLeaf::Data() const
{
    QM_TRY
    {
        char* data = m_view ? m_view->GetData() : nullptr;
        const QmUInt64 start = static_cast<QmUInt64>(m_leaf) * static_cast<QmUInt64>(m_leafLength);
        if (!data || m_leaf < 0 || m_view->GetDataLength() < start + m_leafLength)
            GenerateException("Leaf %d is not mapped", kLeafClass, static_cast<int>(m_leaf));
        return reinterpret_cast<unsigned char*>(data) + start;
    }
    QM_CATCH("Data()", kLeafClass)
}

bool PADLeaf::HasTag(const char* sTag) const
{
    QM_TRY
    {
        return std::memcmp(Data(), sTag, 4) == 0;
    }
    QM_CATCH("HasTag()", kLeafClass)
}

void PADLeaf::SetTag(const char* sTag)
{
    QM_TRY
    {
        std::memcpy(Data(), sTag, 4);
    }
    QM_CATCH("SetTag()", kLeafClass)
}

// The raw word, without a range test, since in a free leaf it is a link and may be -1. Code that
// uses it as a number of records to move goes through RecordCount.
QmLong PADLeaf::GetCount() const
{
    QM_TRY
    {
        return static_cast<QmLong>(DecodeFixed32(Data() + 4));
    }
    QM_CATCH("GetCount()", kLeafClass)
}

// Also stores the links of the free list: -1 goes out as 32 one bits and comes back as -1.
void PADLeaf::SetCount(QmLong lCount)
{
    QM_TRY
    {
        EncodeFixed32(Data() + 4, static_cast<QmUInt>(lCount));
    }
    QM_CATCH("SetCount()", kLeafClass)
}

// The count read from the file sets the lengths of the moves and copies below, so one that exceeds
// the capacity must raise before any of them runs.
QmLong PADLeaf::RecordCount() const
{
    QM_TRY
    {
        const QmLong lCount = GetCount();
        if (lCount < 0 || lCount > GetCapacity())
            GenerateException("Leaf %d holds %d records, but a leaf holds at most %d", kLeafClass,
                              static_cast<int>(m_leaf), static_cast<int>(lCount),
                              static_cast<int>(GetCapacity()));
        return lCount;
    }
    QM_CATCH("RecordCount()", kLeafClass)
}

// The limit is the capacity, not the count, because inserting and splitting address slots that
// hold no record yet. With records of 100 bytes, place 3 lies 8 + 300 = 308 bytes into the leaf.
unsigned char* PADLeaf::Record(QmLong lPlace) const
{
    QM_TRY
    {
        if (lPlace < 0 || lPlace >= GetCapacity())
            GenerateException("Place %d is out of range; leaf %d holds at most %d records",
                              kLeafClass, static_cast<int>(lPlace), static_cast<int>(m_leaf),
                              static_cast<int>(GetCapacity()));
        return Data() + kLeafHeader + static_cast<std::size_t>(lPlace) * m_recordLength;
    }
    QM_CATCH("Record()", kLeafClass)
}

// Asks for the lines with the intent to write, as an insert will shift the records. The first line
// holds the header and is requested before the count is read; the loop then starts at byte 64.
// These are hints, so an impossible count just ends the work here, and RecordCount reports it
// later.
void PADLeaf::Prefetch() const
{
    QM_TRY
    {
        // A leaf that is not in the caches would make the search wait for one line after
        // another, and the shift after it: all of them are asked for at once.
#if defined(__GNUC__)
        const unsigned char* data = Data();
        __builtin_prefetch(data, 1);
        const QmLong lCount = static_cast<QmLong>(DecodeFixed32(data + 4));
        if (lCount <= 0 || lCount > GetCapacity())
            return;
        const std::size_t end = static_cast<std::size_t>(kLeafHeader) +
                                static_cast<std::size_t>(lCount) * m_recordLength;
        for (std::size_t at = kCacheLine; at < end; at += kCacheLine)
            __builtin_prefetch(data + at, 1);
#endif
    }
    QM_CATCH("Prefetch()", kLeafClass)
}

// Returns the first place whose key is not below the given one, which is the count when every key
// is below it. The result therefore does not say that the key is present; callers compare the
// place with the count and then the keys. The records must be in ascending key order.
QmLong PADLeaf::FindRecord(const unsigned char* key, PADClusteredProvider& provider)
{
    QM_TRY
    {
        QmLong lLow = 0;
        QmLong lHigh = RecordCount();
        if (lHigh == 0)
            return 0;
        // Every place below the count lies inside the leaf.
        const unsigned char* pFirst = Record(0);
        QmLong lPlace = 0;
        if (provider.FindKeyInPlace(pFirst, lHigh, static_cast<std::size_t>(m_recordLength), key,
                                    lPlace))
            return lPlace;
        while (lLow < lHigh) {
            // With keys 10, 20, 30, 40, 50 and a search for 35, the middles are 2 (30 is less, low
            // becomes 3), 4 (high becomes 4) and 3 (high becomes 3), so the answer is place 3.
            // Adding half the distance to the low end cannot overflow.
            const QmLong lMiddle = lLow + (lHigh - lLow) / 2;
            if (provider.RecordKeyIsLess(
                    pFirst + static_cast<std::size_t>(lMiddle) * m_recordLength, key))
                lLow = lMiddle + 1;
            else
                lHigh = lMiddle;
        }
        return lLow;
    }
    QM_CATCH("FindRecord()", kLeafClass)
}

// Neither order nor duplicates are tested here: the place has to come from FindRecord or be known
// to be an end of the leaf. A place equal to the count appends.
void PADLeaf::InsertRecord(QmLong lPlace, const QmFileRecord& record)
{
    // With 5 records and place 2, the records at 2, 3 and 4 move up by one. Source and target
    // overlap, which is why this is memmove. Every test comes before the first byte is moved, so a
    // refused insert leaves the leaf as it was.
    QM_TRY
    {
        const QmLong lCount = RecordCount();
        if (lCount >= GetCapacity())
            GenerateException("Leaf %d is full", kLeafClass, static_cast<int>(m_leaf));
        if (lPlace < 0 || lPlace > lCount)
            GenerateException("Could not insert record at offset %d of leaf %d; only %d records "
                              "in leaf",
                              kLeafClass, static_cast<int>(lPlace), static_cast<int>(m_leaf),
                              static_cast<int>(lCount));
        if (static_cast<QmLong>(record.GetRecordLength()) != m_recordLength)
            GenerateException("A record of %lu bytes cannot go into leaves of %ld-byte records",
                              kLeafClass, static_cast<unsigned long>(record.GetRecordLength()),
                              static_cast<long>(m_recordLength));
        unsigned char* at = Record(lPlace);
        std::memmove(at + m_recordLength, at,
                     static_cast<std::size_t>(lCount - lPlace) * m_recordLength);
        record.GetRawRecord(at);
        SetCount(lCount + 1);
    }
    QM_CATCH("InsertRecord()", kLeafClass)
}

// Hands the image to pRecord, when there is one, before the gap is closed over it. With 5 records
// and place 1, the records at 2 to 4 move down and slot 4 is cleared, so unused slots hold zeros
// rather than a second copy of the last record.
void PADLeaf::DeleteRecord(QmLong lPlace, QmFileRecord* pRecord)
{
    QM_TRY
    {
        const QmLong lCount = RecordCount();
        if (lPlace < 0 || lPlace >= lCount)
            GenerateException("Could not delete record at offset %d of leaf %d; only %d records "
                              "in leaf",
                              kLeafClass, static_cast<int>(lPlace), static_cast<int>(m_leaf),
                              static_cast<int>(lCount));
        unsigned char* at = Record(lPlace);
        if (pRecord) {
            // SetRawRecord is given an address and no length, so a record of another size would
            // take the wrong number of bytes from the leaf.
            if (static_cast<QmLong>(pRecord->GetRecordLength()) != m_recordLength)
                GenerateException("A record of %lu bytes cannot hold a leaf record of %ld bytes",
                                  kLeafClass,
                                  static_cast<unsigned long>(pRecord->GetRecordLength()),
                                  static_cast<long>(m_recordLength));
            pRecord->SetRawRecord(at);
        }
        std::memmove(at, at + m_recordLength,
                     static_cast<std::size_t>(lCount - lPlace - 1) * m_recordLength);
        std::memset(Record(lCount - 1), 0, static_cast<std::size_t>(m_recordLength));
        SetCount(lCount - 1);
    }
    QM_CATCH("DeleteRecord()", kLeafClass)
}

// Appends the records of the other leaf, whose keys must all follow the keys of this one; the
// order is not tested. The other leaf ends up empty but keeps its tag, and freeing it is up to the
// caller.
void PADLeaf::Merge(PADLeaf& other)
{
    QM_TRY
    {
        const QmLong lCount = RecordCount();
        const QmLong lOther = other.RecordCount();
        if (lCount + lOther > GetCapacity())
            GenerateException("Leaves of %d and %d records do not fit one leaf", kLeafClass,
                              static_cast<int>(lCount), static_cast<int>(lOther));
        if (lOther > 0) {
            const std::size_t bytes = static_cast<std::size_t>(lOther) * m_recordLength;
            // The two cursors must stand on different leaves: memcpy allows no overlap, and the
            // clearing that follows would wipe out the records.
            std::memcpy(Data() + kLeafHeader + static_cast<std::size_t>(lCount) * m_recordLength,
                        other.Record(0), bytes);
            std::memset(other.Record(0), 0, bytes);
        }
        SetCount(lCount + lOther);
        other.SetCount(0);
    }
    QM_CATCH("Merge()", kLeafClass)
}

// Moves the upper half to newLeaf, which must be empty, since its first places are overwritten and
// its count replaced. An odd count gives the extra record to the new leaf: 7 records become 3 and
// 4. The new leaf's tag is left to the caller.
void PADLeaf::Split(PADLeaf& newLeaf)
{
    QM_TRY
    {
        const QmLong lCount = RecordCount();
        const QmLong lKept = lCount / 2;
        const QmLong lMoved = lCount - lKept;
        if (lMoved > 0) {
            const std::size_t bytes = static_cast<std::size_t>(lMoved) * m_recordLength;
            std::memcpy(newLeaf.Record(0), Record(lKept), bytes);
            std::memset(Record(lKept), 0, bytes);
        }
        SetCount(lKept);
        newLeaf.SetCount(lMoved);
    }
    QM_CATCH("Split()", kLeafClass)
}

// ---- PADClusteredProvider ----

PADClusteredProvider::PADClusteredProvider(const char* sDataFileName, int iOpenFlags,
                                           const QmFieldNumberList& keyFields,
                                           const PADRecord& templateRecord, QmLong lLeafLength)
{
    // The template is this provider's own copy, used both to describe the images and as a scratch
    // record. Its length is noted before any useless bytes are added, because LayoutRecordLength
    // works from that base. The key is built before its length can be checked.
    QM_TRY
    {
        if (keyFields.empty())
            GenerateException("A PAD leaf provider needs at least one key field", kClass);
        m_keyFields = keyFields;
        m_template.reset(templateRecord.Clone());
        m_baseRecordLength = static_cast<QmLong>(m_template->GetRecordLength());
        ResetKey();
        m_keyLength = CheckedKeyLength();
        m_work.assign(static_cast<std::size_t>(PAD_KEY_WORK_AREA), 0);
        if (iOpenFlags & QM_IO_CREATE) {
            // Refused before the file is touched.
            const QmLong lDegree = DegreeOf(lLeafLength, m_baseRecordLength);
            CheckDegree(lDegree, lLeafLength);
            // The file starts out one leaf long, which is why the leaf count below is 1. The tag
            // and count of that leaf are written by CreateFirstLeaf.
            m_mapping = std::make_unique<QmFileMapping>(sDataFileName, iOpenFlags,
                                                        static_cast<int>(lLeafLength));
            m_leafLength = lLeafLength;
            m_degree = lDegree;
            m_leafCount = 1;
            m_freeHead = -1;
        } else {
            // The leaf length of an existing file is not known yet, so the cursors made below
            // start with a provisional layout. ReadDerived or MakeReady replaces it through
            // SetLeafLayout.
            m_mapping = std::make_unique<QmFileMapping>(sDataFileName, iOpenFlags, 0);
        }
        m_leafA = std::make_unique<PADLeaf>(*m_mapping, m_view, m_leafLength, m_baseRecordLength);
        m_leafB = std::make_unique<PADLeaf>(*m_mapping, m_view, m_leafLength, m_baseRecordLength);
        m_probe = std::make_unique<PADLeaf>(*m_mapping, m_view, m_leafLength, m_baseRecordLength);
    }
    QM_CATCH("PADClusteredProvider()", kClass)
}

PADClusteredProvider::~PADClusteredProvider()
{
    // The views go before their mapping.
    m_leafA.reset();
    m_leafB.reset();
    m_probe.reset();
    m_view.reset();
}

// ImageKey writes a key into m_work without being told the size of that buffer, so a longer key
// has to be refused when the key is set up.
QmLong PADClusteredProvider::CheckedKeyLength() const
{
    QM_TRY
    {
        const QmLong lLength = m_key->GetComparableKeyLength();
        if (lLength < 1 || lLength > PAD_KEY_WORK_AREA)
            GenerateException("Keys of %d bytes do not fit the %d-byte key work area", kClass,
                              static_cast<int>(lLength), static_cast<int>(PAD_KEY_WORK_AREA));
        return lLength;
    }
    QM_CATCH("CheckedKeyLength()", kClass)
}

// At degree 1 a leaf holds two records and a split leaves one on each side. At degree 0 even an
// empty leaf would count as full, and there would be no first record to take a separating key
// from.
void PADClusteredProvider::CheckDegree(QmLong lDegree, QmLong lLeafLength) const
{
    QM_TRY
    {
        if (lDegree < 1)
            GenerateException("A record of %d bytes does not fit a leaf of %d bytes twice", kClass,
                              static_cast<int>(m_template->GetRecordLength()),
                              static_cast<int>(lLeafLength));
    }
    QM_CATCH("CheckDegree()", kClass)
}

// Brings the template to the image length of a version and returns that length. With 8 fields and
// a base of 68 bytes, version 530 gives 70 and version 540 gives 68; asking twice for the same
// version changes nothing. ReadDerived and MakeReady call ResetKey once the final layout stands,
// so that the keys are made from the new template.
QmLong PADClusteredProvider::LayoutRecordLength(int iVersion)
{
    QM_TRY
    {
        const QmLong lFields = m_template->GetNumberOfFields();
        const QmLong lWanted =
            m_baseRecordLength + (iVersion <= kOldVersion ? UselessBytes(lFields) : 0);
        const QmLong lNow = static_cast<QmLong>(m_template->GetRecordLength());
        if (lNow > lWanted) {
            // AddUselessBytes can only lengthen a record, so going back to a shorter layout means
            // building a new one at the base length.
            std::unique_ptr<PADRecord> base(
                new PADRecord(m_template->GetFields(), m_template->GetBlobFile(),
                              static_cast<QmULong>(m_baseRecordLength)));
            // The new record is built from the old template's field list and BLOB file, so the old
            // one may be replaced only now.
            m_template = std::move(base);
        }
        const QmLong lHave = static_cast<QmLong>(m_template->GetRecordLength());
        if (lHave < lWanted)
            m_template->AddUselessBytes(static_cast<QmULong>(lWanted - lHave));
        return lWanted;
    }
    QM_CATCH("LayoutRecordLength()", kClass)
}

// All three cursors change together, because a leaf number handed from one to another must mean
// the same bytes. They lose their leaves by this, and the template must have its final length
// before.
void PADClusteredProvider::SetLeafLayout(QmLong lLeafLength)
{
    QM_TRY
    {
        m_leafLength = lLeafLength;
        const QmLong lRecord = GetRecordLength();
        m_leafA->SetLayout(lLeafLength, lRecord);
        m_leafB->SetLayout(lLeafLength, lRecord);
        m_probe->SetLayout(lLeafLength, lRecord);
    }
    QM_CATCH("SetLeafLayout()", kClass)
}

// Tests the number against the leaf count alone; a free leaf passes too. NewLeaf therefore tests
// the tag as well.
void PADClusteredProvider::CheckLeaf(QmLong lLeaf) const
{
    QM_TRY
    {
        if (lLeaf < 0 || lLeaf >= m_leafCount)
            GenerateException("Leaf %d is out of range; the data file holds %d leaves", kClass,
                              static_cast<int>(lLeaf), static_cast<int>(m_leafCount));
    }
    QM_CATCH("CheckLeaf()", kClass)
}

void PADClusteredProvider::CheckWritable() const
{
    QM_TRY
    {
        if (!Writable())
            GenerateException("The data file is open for reading only", kClass);
    }
    QM_CATCH("CheckWritable()", kClass)
}

// The address of an image carries no length, so the record's own length decides how much is read
// and has to match the layout.
void PADClusteredProvider::TakeImage(const unsigned char* image, QmFileRecord& record) const
{
    QM_TRY
    {
        if (static_cast<QmLong>(record.GetRecordLength()) != GetRecordLength())
            GenerateException("A record of %lu bytes cannot hold a leaf record of %ld bytes",
                              kClass, static_cast<unsigned long>(record.GetRecordLength()),
                              static_cast<long>(GetRecordLength()));
        record.SetRawRecord(image);
    }
    QM_CATCH("TakeImage()", kClass)
}

// ---- Header ----

void PADClusteredProvider::ReadDerived(int version, const void* fields)
{
    // The fields are 32-bit words: degree at 0, key length at 4, leaf length at 8, free head at 12
    // and number of key fields at 16. Degree and key length are calculated again and compared,
    // which shows whether the record layout fits this file. The version must be applied before the
    // degree: 68-byte images in 2048-byte leaves give 15, but 70-byte ones give 14. The degree,
    // free head, leaf count and cursor layout are taken over after every test has passed.
    QM_TRY
    {
        const unsigned char* at = static_cast<const unsigned char*>(fields);
        const QmLong lStoredDegree = static_cast<QmLong>(DecodeFixed32(at));
        const QmLong lStoredKey = static_cast<QmLong>(DecodeFixed32(at + 4));
        const QmLong lLeafLength = static_cast<QmLong>(DecodeFixed32(at + 8));
        const QmLong lFreeHead = static_cast<QmLong>(DecodeFixed32(at + 12));
        const QmLong lKeyFields = static_cast<QmLong>(DecodeFixed32(at + 16));
        const QmLong lFields = m_template->GetNumberOfFields();
        if (lKeyFields < 1 || lKeyFields > lFields)
            GenerateException("Header indicates %d key fields, but the file has %d fields", kClass,
                              static_cast<int>(lKeyFields), static_cast<int>(lFields));
        QmFieldNumberList keyFields;
        for (QmLong i = 0; i < lKeyFields; ++i) {
            // Field numbers are 16-bit and count from 0, so the number of fields itself is already
            // too large. Three key fields fill bytes 20 to 25.
            const QmUShort uwField = DecodeFixed16(at + 20 + 2 * i);
            if (uwField >= lFields)
                GenerateException("Header indicates key field %u, but the file has %d fields",
                                  kClass, static_cast<unsigned>(uwField),
                                  static_cast<int>(lFields));
            keyFields.push_back(uwField);
        }
        if (lLeafLength <= kLeafHeader)
            GenerateException("Header indicates a leaf length of %d", kClass,
                              static_cast<int>(lLeafLength));
        m_version = version;
        m_keyFields = keyFields;
        const QmLong lRecord = LayoutRecordLength(version);
        const QmLong lDegree = DegreeOf(lLeafLength, lRecord);
        if (lDegree != lStoredDegree)
            GenerateException("Calculated leaf degree is %d, but header indicates a degree of %d",
                              kClass, static_cast<int>(lDegree), static_cast<int>(lStoredDegree));
        CheckDegree(lDegree, lLeafLength);
        ResetKey();
        const QmLong lKeyLength = m_key->GetComparableKeyLength();
        if (lKeyLength != lStoredKey)
            GenerateException("Key has length %d, but index on disk thinks the key has length %d",
                              kClass, static_cast<int>(lKeyLength), static_cast<int>(lStoredKey));
        m_keyLength = CheckedKeyLength();
        const QmUInt ulFileLength = m_mapping->GetFileLength();
        if (ulFileLength == 0 || ulFileLength % static_cast<QmUInt>(lLeafLength) != 0)
            GenerateException("The data file's length %u is no multiple of its leaf length %d",
                              kClass, static_cast<unsigned>(ulFileLength),
                              static_cast<int>(lLeafLength));
        const QmLong lCount = static_cast<QmLong>(ulFileLength / static_cast<QmUInt>(lLeafLength));
        if (lFreeHead != -1 && (lFreeHead < 0 || lFreeHead >= lCount))
            GenerateException("Header indicates a free leaf %d, but the data file holds %d leaves",
                              kClass, static_cast<int>(lFreeHead), static_cast<int>(lCount));
        m_degree = lDegree;
        m_freeHead = lFreeHead;
        m_leafCount = lCount;
        SetLeafLayout(lLeafLength);
    }
    QM_CATCH("ReadDerived()", kClass)
}

// Writes the layout that ReadDerived reads, so the two must change together. The buffer needs 20
// bytes and 2 more for each key field, 26 for three of them.
void PADClusteredProvider::StoreDerived(void* fields)
{
    QM_TRY
    {
        unsigned char* at = static_cast<unsigned char*>(fields);
        EncodeFixed32(at, static_cast<QmUInt>(m_degree));
        EncodeFixed32(at + 4, static_cast<QmUInt>(m_keyLength));
        EncodeFixed32(at + 8, static_cast<QmUInt>(m_leafLength));
        EncodeFixed32(at + 12, static_cast<QmUInt>(m_freeHead));
        EncodeFixed32(at + 16, static_cast<QmUInt>(m_keyFields.size()));
        for (std::size_t i = 0; i < m_keyFields.size(); ++i)
            EncodeFixed16(at + 20 + 2 * i, m_keyFields[static_cast<QmLong>(i)]);
    }
    QM_CATCH("StoreDerived()", kClass)
}

// ---- Keys ----

void PADClusteredProvider::ResetKey()
{
    // Two objects make the same key: m_key from a record's fields and m_form straight from an
    // image. Their bytes are compared with each other, so different lengths are refused here.
    // m_form is dropped first and stays null after a failure, which FetchLeafAhead and
    // FindKeyInPlace test for.
    QM_TRY
    {
        m_form.reset();
        m_key.reset(QmRecordKey::Extract(*m_template, m_keyFields));
        auto form = std::make_unique<PADComparableKey>(*m_template, m_keyFields);
        if (form->GetLength() != m_key->GetComparableKeyLength())
            GenerateException("The key of the image has %d bytes, the record's key %d", kClass,
                              static_cast<int>(form->GetLength()),
                              static_cast<int>(m_key->GetComparableKeyLength()));
        m_form = std::move(form);
    }
    QM_CATCH("ResetKey()", kClass)
}

// The buffer must have room for a whole comparable key. Whichever way is taken, the bytes have to
// agree, since they are compared with keys already in the tree.
void PADClusteredProvider::ExtractKey(const QmFileRecord& record, void* buffer)
{
    QM_TRY
    {
        // A record of the leaves' own layout is keyed from its image.
        if (m_keysInPlace && typeid(record) == typeid(PADRecord)) {
            // The exact type is required because a derived record may read its fields differently.
            // The same field list, length and blank offset mean that the key fields lie where
            // m_form expects them. If Make still declines, the fields are read through the record
            // below.
            const auto& pad = static_cast<const PADRecord&>(record);
            if (pad.GetFields() == m_template->GetFields() &&
                pad.GetRecordLength() == m_template->GetRecordLength() &&
                pad.GetBlankOffset() == m_template->GetBlankOffset() &&
                m_form->Make(pad.GetImage(), static_cast<unsigned char*>(buffer)))
                return;
        }
        m_key->SetValue(record, m_keyFields);
        m_key->GetComparableKey(buffer);
    }
    QM_CATCH("ExtractKey()", kClass)
}

// When the key cannot be made in place, the image is loaded into m_template and m_key, so whatever
// either held before is lost.
void PADClusteredProvider::ImageKey(const unsigned char* image, void* buffer)
{
    QM_TRY
    {
        if (m_keysInPlace && m_form->Make(image, static_cast<unsigned char*>(buffer)))
            return;
        m_template->SetRawRecord(image);
        m_key->SetValue(*m_template, m_keyFields);
        m_key->GetComparableKey(buffer);
    }
    QM_CATCH("ImageKey()", kClass)
}

// Gives the sign of image key against key, as memcmp does. The key must not lie in m_work: the
// slower way builds the image's key there and would then compare the buffer with itself.
int PADClusteredProvider::CompareImageKey(const unsigned char* image, const unsigned char* key)
{
    QM_TRY
    {
        int result = 0;
        if (m_keysInPlace && m_form->Compare(image, key, result))
            return result;
        ImageKey(image, m_work.data());
        return std::memcmp(m_work.data(), key, static_cast<std::size_t>(m_keyLength));
    }
    QM_CATCH("CompareImageKey()", kClass)
}

// Loads the key into m_key to have it printed, so the value m_key held before is replaced.
void PADClusteredProvider::DumpKey(const void* key, QmString& text)
{
    QM_TRY
    {
        m_key->SetComparableKey(key);
        m_key->Dump(text);
    }
    QM_CATCH("DumpKey()", kClass)
}

// Starts loading the parts of the leaf that a search will touch. Nothing depends on the result, so
// each obstacle simply returns and the search that follows reports any error.
void PADClusteredProvider::FetchLeafAhead(const QmLeafEntrySelector& selector) const
{
    const unsigned char* pLeaf = MappedLeaf(selector.entry.GetChild());
    if (!pLeaf || !m_keysInPlace || !m_form)
        return;
#if defined(__GNUC__)
    __builtin_prefetch(pLeaf);
#endif
    // The leaf's count as the bottom node tells it, before the leaf's own word arrives; a wrong
    // one only asks for the wrong bytes.
    if (selector.entry == selector.node.end())
        return;
    // The local offset counts the records of the node's earlier children, so the difference
    // between neighbours is this leaf's count: offsets 30 and 47 mean 17 records. The last entry
    // has no neighbour, hence the return above.
    const QmLong lCount = QmBTreeSubtractCounts((selector.entry + 1).GetLocalOffset(),
                                                selector.entry.GetLocalOffset());
    if (lCount <= 0 || !CountFitsLeaf(lCount))
        return;
    m_form->FetchAhead(pLeaf + kLeafHeader, lCount,
                       static_cast<std::size_t>(m_leafA->GetRecordLength()));
}

// False means that the question could not be answered in place, not that the key is missing;
// lPlace counts only after true. It is then a lower bound, as in FindRecord.
bool PADClusteredProvider::FindKeyInPlace(const unsigned char* first, QmLong lCount,
                                          std::size_t stride, const unsigned char* key,
                                          QmLong& lPlace) const
{
    return m_keysInPlace && m_form && m_form->LowerBound(first, lCount, stride, key, lPlace);
}

bool PADClusteredProvider::RecordKeyIsLess(const unsigned char* image, const unsigned char* key)
{
    QM_TRY
    {
        return CompareImageKey(image, key) < 0;
    }
    QM_CATCH("RecordKeyIsLess()", kClass)
}

// The place must be below the count. Record() accepts places up to the capacity, and an empty slot
// would be compared as if it held a record.
bool PADClusteredProvider::KeyEquals(PADLeaf& leaf, QmLong lPlace, const unsigned char* key)
{
    QM_TRY
    {
        return CompareImageKey(leaf.Record(lPlace), key) == 0;
    }
    QM_CATCH("KeyEquals()", kClass)
}

void PADClusteredProvider::RaiseKeyError(const unsigned char* key, const char* sText)
{
    // The text of the key is a help to the reader only. If it cannot be produced, a question mark
    // takes its place, so that the key error itself is still raised.
    QmString message("Key \"");
    try {
        DumpKey(key, message);
    } catch (QmException&) {
        message << "?";
    }
    message << "\" " << sText;
    // The message goes in as an argument, not as the format, because the text of a key may contain
    // percent signs.
    GenerateException("%s", kClass, message.GetCString());
}

// ---- Records ----

QmFileRecord* PADClusteredProvider::GetNewRecord()
{
    // The clone brings the current image length with it, including useless bytes. It is cleared
    // because the template holds whatever image was last loaded into it. The caller owns the
    // result.
    QM_TRY
    {
        PADRecord* pRecord = m_template->Clone();
        pRecord->Clear();
        return pRecord;
    }
    QM_CATCH("GetNewRecord()", kClass)
}

// The count comes back as stored, without a test against the capacity. The road through a cursor
// uses m_probe, so m_leafA and m_leafB stay where they are.
QmLong PADClusteredProvider::GetNumberOfRecordsInLeaf(QmLong bookmark)
{
    QM_TRY
    {
        if (const unsigned char* pLeaf = MappedLeaf(bookmark))
            return static_cast<QmLong>(DecodeFixed32(pLeaf + 4));
        CheckLeaf(bookmark);
        m_probe->MoveTo(bookmark);
        return m_probe->GetCount();
    }
    QM_CATCH("GetNumberOfRecordsInLeaf()", kClass)
}

// Looks for the selector's key and returns the record's position counted from 1, or 0 with the
// record untouched when the key is absent. A negative mapped count or an unanswered search leads
// to the cursor below, which maps the leaf and raises the errors.
QmLong PADClusteredProvider::GetRecordFromLeaf(QmFileRecord& record, QmLeafEntrySelector& selector)
{
    QM_TRY
    {
        const QmLong lLeaf = selector.entry.GetChild();
        const unsigned char* key = selector.key.address;
        FetchLeafAhead(selector);
        // A leaf the view covers is searched where it lies, when the keys in place answer.
        const unsigned char* pFirst = nullptr;
        const QmLong lCount = MappedCount(lLeaf, pFirst);
        if (lCount >= 0) {
            const std::size_t stride = static_cast<std::size_t>(m_leafA->GetRecordLength());
            QmLong lPlace = 0;
            if (FindKeyInPlace(pFirst, lCount, stride, key, lPlace)) {
                const unsigned char* image = pFirst + static_cast<std::size_t>(lPlace) * stride;
                // The place is a lower bound: it may be one past the last record or belong to a
                // larger key, and both mean that the key is absent. The count is tested first so
                // that no empty slot is compared.
                if (lPlace >= lCount || CompareImageKey(image, key) != 0)
                    return 0;
                CopyImage(image, record);
                return PositionInFile(lPlace, selector.position, selector.entry.GetLocalOffset());
            }
        }
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        const QmLong lPlace = m_leafA->FindRecord(key, *this);
        if (lPlace >= m_leafA->RecordCount() || !KeyEquals(*m_leafA, lPlace, key))
            return 0;
        CopyImage(m_leafA->Record(lPlace), record);
        return PositionInFile(lPlace, selector.position, selector.entry.GetLocalOffset());
    }
    QM_CATCH("GetRecordFromLeaf()", kClass)
}

// Reads by place, counted from 0, without looking at keys. Place is unsigned, so a single
// comparison with the count covers the range.
void PADClusteredProvider::GetRecordFromLeaf(QmFileRecord& record, QmLong bookmark, QmULong place)
{
    QM_TRY
    {
        // A place inside a leaf the view covers is read where it lies; anything else takes the
        // road that maps the leaf and says what is wrong.
        const unsigned char* pImages = nullptr;
        const QmLong lMapped = MappedCount(bookmark, pImages);
        if (lMapped >= 0 && place < static_cast<QmULong>(lMapped)) {
            CopyImageAt(pImages, place, record);
            return;
        }
        CheckLeaf(bookmark);
        m_leafA->MoveTo(bookmark);
        const QmLong lCount = m_leafA->RecordCount();
        if (place >= static_cast<QmULong>(lCount))
            GenerateException("Could not read record at offset %d of leaf %d; only %d records in "
                              "leaf",
                              kClass, static_cast<int>(place), static_cast<int>(bookmark),
                              static_cast<int>(lCount));
        CopyImage(m_leafA->Record(static_cast<QmLong>(place)), record);
    }
    QM_CATCH("GetRecordFromLeaf()", kClass)
}

bool PADClusteredProvider::GetRecordFromLeafIfPresent(QmFileRecord& record, QmLong bookmark,
                                                      QmULong place)
{
    // Differs from the reading above in that a place behind the last record of a mapped leaf gives
    // false instead of an exception, so a caller can run off the end of a leaf cheaply.
    QM_TRY
    {
        const unsigned char* pImages = nullptr;
        const QmLong lMapped = MappedCount(bookmark, pImages);
        if (lMapped < 0)
            return QmLeafProvider::GetRecordFromLeafIfPresent(record, bookmark, place);
        if (place >= static_cast<QmULong>(lMapped))
            return false;
        CopyImageAt(pImages, place, record);
        return true;
    }
    QM_CATCH("GetRecordFromLeafIfPresent()", kClass)
}

void PADClusteredProvider::CreateFirstLeaf(QmBTreeNodeEntry& rootBegin)
{
    // Brings the file to exactly one leaf from either side: with leaves of 4096 bytes, a file of
    // 12288 is changed by -8192. The leaf is cleared because the file may have held other bytes.
    // The root's first entry then points to leaf 0.
    QM_TRY
    {
        CheckWritable();
        CheckDegree(m_degree, m_leafLength);
        const QmInt64 length = m_mapping->GetFileLength();
        if (length != m_leafLength)
            m_mapping->AdjustFileLength(static_cast<int>(m_leafLength - length));
        m_leafCount = 1;
        m_freeHead = -1;
        m_leafA->MoveTo(0);
        std::memset(m_leafA->Data(), 0, static_cast<std::size_t>(m_leafLength));
        m_leafA->SetTag(kLeafTag);
        m_leafA->SetCount(0);
        rootBegin.SetChild(0);
    }
    QM_CATCH("CreateFirstLeaf()", kClass)
}

// Takes the head of the free list, or lengthens the file when the list is empty. The leaf comes
// back without a LEAF tag, which the caller has to set. Only m_probe is moved, so m_leafA stays on
// the leaf about to be split.
QmLong PADClusteredProvider::NewLeaf()
{
    QM_TRY
    {
        if (m_freeHead == -1) {
            // The whole length: a damaged file past 4 GiB must not pass as a short one.
            const QmUInt64 length = m_mapping->GetWholeFileLength();
            if (length + static_cast<QmUInt64>(m_leafLength) > static_cast<QmUInt64>(kLargestFile))
                GenerateException("The data file cannot grow beyond %d bytes", kClass,
                                  static_cast<int>(kLargestFile));
            // The old length divided by the leaf length is the number of the leaf being added:
            // 6144 bytes of 2048-byte leaves hold 0 to 2, so the new one is 3.
            const QmLong lLeaf = static_cast<QmLong>(length / static_cast<QmUInt64>(m_leafLength));
            // Every view may be mapped anew here; their bytes are fetched again after.
            m_mapping->LengthenFrom(length, static_cast<int>(m_leafLength));
            // Counted only once the file has really grown; a failed lengthening leaves the count
            // right.
            ++m_leafCount;
            return lLeaf;
        }
        const QmLong lLeaf = m_freeHead;
        CheckLeaf(lLeaf);
        m_probe->MoveTo(lLeaf);
        if (!m_probe->HasTag(kFreeTag))
            GenerateException("Leaf %d on the free list is not a free leaf", kClass,
                              static_cast<int>(lLeaf));
        const QmLong lNext = m_probe->GetCount();
        if (lNext != -1)
            CheckLeaf(lNext);
        m_freeHead = lNext;
        std::memset(m_probe->Data(), 0, static_cast<std::size_t>(m_leafLength));
        return lLeaf;
    }
    QM_CATCH("NewLeaf()", kClass)
}

// Stores the record and returns its position counted from 1; a key that is already there raises.
QmLong PADClusteredProvider::InsertIntoLeaf(const QmFileRecord& record,
                                            QmLeafEntrySelector& selector)
{
    // The leaf is looked up again from the entry that PrepareLeafForInsert returns, since a split
    // may have made the new right leaf the proper one. The search has to follow the split, because
    // places change with it.
    QM_TRY
    {
        CheckWritable();
        if (static_cast<QmLong>(record.GetRecordLength()) != GetRecordLength())
            GenerateException("A record of %lu bytes cannot go into leaves of %ld-byte records",
                              kClass, static_cast<unsigned long>(record.GetRecordLength()),
                              static_cast<long>(GetRecordLength()));
        const QmBTreeNodeEntry entry = PrepareLeafForInsert(selector);
        const QmLong lLeaf = entry.GetChild();
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        const QmLong lPlace = m_leafA->FindRecord(selector.key.address, *this);
        if (lPlace < m_leafA->RecordCount() && KeyEquals(*m_leafA, lPlace, selector.key.address))
            RaiseKeyError(selector.key.address, "already exists in file");
        m_leafA->InsertRecord(lPlace, record);
        return PositionInFile(lPlace, selector.position, entry.GetLocalOffset());
    }
    QM_CATCH("InsertIntoLeaf()", kClass)
}

// Makes sure the leaf for the key has room and returns the entry that leads to it. On a split the
// node receives one more key, so it must have space for it before the call.
QmBTreeNodeEntry PADClusteredProvider::PrepareLeafForInsert(QmLeafEntrySelector& selector)
{
    // With degree 10, a leaf of 20 records at local offset 30 keeps 10, and the new right leaf
    // gets offset 40. The first key on the right becomes the separating key. It stays in m_work
    // until the last comparison, so nothing in between may compare images, which could overwrite
    // it.
    QM_TRY
    {
        const QmBTreeNodeEntry entry = selector.entry;
        const QmLong lFull = QmLong(2) * m_degree;
        const QmLong lLeaf = entry.GetChild();
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        m_leafA->Prefetch();
        if (m_leafA->RecordCount() < lFull)
            return entry;
        const QmLong lNew = NewLeaf();
        m_leafB->MoveTo(lNew);
        m_leafB->SetCount(0);
        m_leafA->Split(*m_leafB);
        m_leafB->SetTag(kLeafTag);
        ImageKey(m_leafB->Record(0), m_work.data());
        const QmLong lLeftOffset = entry.GetLocalOffset();
        const QmLong lKept = m_leafA->RecordCount();
        const QmBTreeNodeEntry added =
            selector.node.InsertKey(entry, QmBTreeKey{m_work.data(), m_keyLength});
        (added + 1).SetLocalOffset(QmBTreeAddCounts(lLeftOffset, lKept));
        (added + 1).SetChild(lNew);
        if (selector.key.Compare(m_work.data()) < 0) {
            (added + 1).AddToLocalOffset(1);
            // The coming record will lie before the right leaf, so that leaf's offset was raised
            // by one, from 40 to 41 in the example. A key equal to the separating one goes right
            // instead, where its record lies.
            return added;
        }
        return added + 1;
    }
    QM_CATCH("PrepareLeafForInsert()", kClass)
}

// Removes the record with the selector's key and returns the position it had, counted from 1.
// Without a record to receive the image, the template takes it.
QmLong PADClusteredProvider::DeleteFromLeaf(QmFileRecord* removed, QmLeafEntrySelector& selector)
{
    // Rebalancing comes first and may move the record to another leaf or place, so the leaf is
    // taken from the returned entry and searched afterwards.
    QM_TRY
    {
        CheckWritable();
        const Rebalanced rebalanced = RemoveAndRebalance(selector);
        const QmLong lLeaf = rebalanced.entry.GetChild();
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        const QmLong lPlace = m_leafA->FindRecord(selector.key.address, *this);
        if (lPlace >= m_leafA->RecordCount() || !KeyEquals(*m_leafA, lPlace, selector.key.address))
            RaiseKeyError(selector.key.address, "does not exist in file; cannot be deleted");
        m_leafA->DeleteRecord(lPlace, removed ? removed : m_template.get());
        return PositionInFile(lPlace, selector.position, rebalanced.entry.GetLocalOffset());
    }
    QM_CATCH("DeleteFromLeaf()", kClass)
}

// The place refers to the leaf as it was before rebalancing and is corrected by the shift: place 3
// becomes 4 after one record was borrowed in front, and 13 after a merge behind a left sibling of
// 10.
void PADClusteredProvider::DeleteFromLeaf(QmFileRecord* removed, QmULong place,
                                          QmLeafEntrySelector& selector)
{
    // The sum is formed in 64 bits, so a large place cannot wrap around and pass the comparison
    // with the count.
    QM_TRY
    {
        CheckWritable();
        const Rebalanced rebalanced = RemoveAndRebalance(selector);
        const QmLong lLeaf = rebalanced.entry.GetChild();
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        const QmInt64 lPlace = static_cast<QmInt64>(place) + rebalanced.shift;
        const QmLong lCount = m_leafA->RecordCount();
        if (lPlace >= lCount)
            GenerateException("Could not delete record at offset %d of leaf %d; only %d records "
                              "in leaf",
                              kClass, static_cast<int>(lPlace), static_cast<int>(lLeaf),
                              static_cast<int>(lCount));
        m_leafA->DeleteRecord(static_cast<QmLong>(lPlace), removed ? removed : m_template.get());
    }
    QM_CATCH("DeleteFromLeaf()", kClass)
}

// Prepares a deletion without removing the record itself: it gives the leaf more than m_degree
// records, so that it still has at least m_degree afterwards. The result names the entry now
// leading to the records and how far their places moved.
PADClusteredProvider::Rebalanced
PADClusteredProvider::RemoveAndRebalance(QmLeafEntrySelector& selector)
{
    // Nothing is done for a leaf with records to spare, for the only leaf, or under a node without
    // keys, where there is no sibling. Otherwise a sibling with more than m_degree records gives
    // one, and one with fewer is merged; two leaves of at most m_degree records fit into one.
    QM_TRY
    {
        QmBTreeNode& node = selector.node;
        const QmBTreeNodeEntry entry = selector.entry;
        const QmLong lLeaf = entry.GetChild();
        CheckLeaf(lLeaf);
        m_leafA->MoveTo(lLeaf);
        const QmLong lCount = m_leafA->RecordCount();
        if (lCount > m_degree || m_leafCount == 1 || node.GetKeyCount() == 0)
            return Rebalanced{entry, 0};
        if (entry == node.end()) {
            // The last child: its left sibling gives or takes.
            const QmBTreeNodeEntry before = entry - 1;
            const QmLong lSibling = before.GetChild();
            CheckLeaf(lSibling);
            m_leafB->MoveTo(lSibling);
            const QmLong lSiblingCount = m_leafB->RecordCount();
            if (lSiblingCount > m_degree) {
                // The left sibling's largest record becomes this leaf's smallest, so the order
                // across both leaves is kept.
                m_leafB->DeleteRecord(lSiblingCount - 1, m_template.get());
                m_leafA->InsertRecord(0, *m_template);
                // The separating key has to be the first key of the right-hand leaf, which is now
                // the record just moved.
                ImageKey(m_template->GetImage(), before.GetKeyAddress());
                // One record fewer lies before this leaf. With the sibling at offset 30 and 12
                // records, the offset goes from 42 to 41.
                entry.AddToLocalOffset(-1);
                return Rebalanced{entry, 1};
            }
            // The right leaf is appended to the left one, since Merge keeps the order only in that
            // direction.
            m_leafB->Merge(*m_leafA);
            FreeLeaf(lLeaf, *m_leafA);
            node.RemoveEntry(before);
            // The joined records are in the left sibling, so its entry is returned. Each record of
            // the former leaf now stands behind all that the sibling held.
            return Rebalanced{before, lSiblingCount};
        }
        const QmLong lSibling = (entry + 1).GetChild();
        CheckLeaf(lSibling);
        m_leafB->MoveTo(lSibling);
        if (m_leafB->RecordCount() > m_degree) {
            m_leafB->DeleteRecord(0, m_template.get());
            // Appended behind the last record, so the places already in the leaf stay valid and
            // the shift is 0.
            m_leafA->InsertRecord(lCount, *m_template);
            // The right sibling has a new first record, and its key becomes the separating one. It
            // had more than m_degree records, at least two, so one is left to take the key from.
            ImageKey(m_leafB->Record(0), entry.GetKeyAddress());
            (entry + 1).AddToLocalOffset(1);
            return Rebalanced{entry, 0};
        }
        m_leafA->Merge(*m_leafB);
        FreeLeaf(lSibling, *m_leafB);
        node.RemoveEntry(entry);
        return Rebalanced{entry, 0};
    }
    QM_CATCH("RemoveAndRebalance()", kClass)
}

// ---- Free leaves ----

void PADClusteredProvider::FreeLeaf(QmLong lLeaf, PADLeaf& leaf)
{
    // The tag has to be in place first, because ConsolidateFile recognises free leaves by it. With
    // 8 leaves that fill the file, leaf 5 goes to the free list, while leaf 7 is cut off. After a
    // cut the cursor passed in stands on a leaf that is gone and must be moved before further use.
    QM_TRY
    {
        std::memset(leaf.Data(), 0, 4);
        leaf.SetTag(kFreeTag);
        // Only a file that is exactly its leaves long is cut at its end: a damaged one that is
        // longer would lose bytes that no leaf reaches, so the leaf is kept as a free one.
        if (lLeaf < m_leafCount - 1 || !LeavesFillFile())
            InsertIntoFreeList(lLeaf, leaf);
        else
            ConsolidateFile();
    }
    QM_CATCH("FreeLeaf()", kClass)
}

// Both sides are 64-bit, so neither a very long file nor the product can wrap into a false match.
bool PADClusteredProvider::LeavesFillFile()
{
    QM_TRY
    {
        return m_mapping->GetWholeFileLength() ==
               static_cast<QmUInt64>(m_leafCount) * static_cast<QmUInt64>(m_leafLength);
    }
    QM_CATCH("LeavesFillFile()", kClass)
}

// Keeps the list in ascending order of leaf numbers. TrimFreeList relies on that to drop
// everything behind the new end with one cut, and MakeReady to find the head again as the first
// free leaf.
void PADClusteredProvider::InsertIntoFreeList(QmLong lLeaf, PADLeaf& leaf)
{
    QM_TRY
    {
        if (m_freeHead == -1 || lLeaf < m_freeHead) {
            // The new head links to the old one; for an empty list that is -1, the end mark.
            leaf.SetCount(m_freeHead);
            m_freeHead = lLeaf;
            return;
        }
        QmLong lAt = m_freeHead;
        for (QmLong lSteps = 0;; ++lSteps) {
            // A list without a loop cannot have more links than there are leaves, so this bound
            // ends a walk that would otherwise go round forever.
            if (lSteps > m_leafCount)
                GenerateException("The free list of the data file is damaged", kClass);
            CheckLeaf(lAt);
            m_probe->MoveTo(lAt);
            const QmLong lNext = m_probe->GetCount();
            // Stops at the last free leaf before the new one. Putting 7 into 2, 5, 9 stops at 5:
            // leaf 7 then links to 9 and leaf 5 to 7, the new leaf's link being written first.
            if (lNext == -1 || lNext >= lLeaf)
                break;
            lAt = lNext;
        }
        leaf.SetCount(m_probe->GetCount());
        m_probe->SetCount(lLeaf);
    }
    QM_CATCH("InsertIntoFreeList()", kClass)
}

// Cuts off the run of free leaves at the end of the file. With 8 leaves, of which 5 and 6 are free
// and 7 has just been freed, the walk stops at leaf 4 and 5 leaves stay.
void PADClusteredProvider::ConsolidateFile()
{
    QM_TRY
    {
        QmLong lLast = m_leafCount - 1;
        while (lLast >= 0) {
            m_probe->MoveTo(lLast);
            // The tags decide here, not the list, since the leaf just freed has not been linked
            // into it.
            if (!m_probe->HasTag(kFreeTag))
                break;
            --lLast;
        }
        if (lLast < 0) {
            // Nothing but free leaves: one empty leaf stays.
            m_mapping->AdjustFileLength(static_cast<int>(-(m_leafCount - 1) * m_leafLength));
            m_leafCount = 1;
            m_freeHead = -1;
            m_probe->MoveTo(0);
            // The remaining leaf was a free one, so its tag and link are wiped before it becomes
            // an empty LEAF.
            std::memset(m_probe->Data(), 0, static_cast<std::size_t>(m_leafLength));
            m_probe->SetTag(kLeafTag);
            m_probe->SetCount(0);
            return;
        }
        const QmLong lKept = lLast + 1;
        if (lKept < m_leafCount) {
            m_mapping->AdjustFileLength(static_cast<int>(-(m_leafCount - lKept) * m_leafLength));
            // The count must be lowered before TrimFreeList runs, which measures the links against
            // it.
            m_leafCount = lKept;
        }
        TrimFreeList();
    }
    QM_CATCH("ConsolidateFile()", kClass)
}

// Removes the leaves behind the new end from the free list after the file was cut. The list
// ascends, so from the first such link on all the rest is gone too, and one end mark is enough.
void PADClusteredProvider::TrimFreeList()
{
    QM_TRY
    {
        if (m_freeHead == -1)
            return;
        if (m_freeHead >= m_leafCount) {
            // The head is the lowest free leaf; if it lies behind the end, so does the whole list.
            m_freeHead = -1;
            return;
        }
        QmLong lAt = m_freeHead;
        for (QmLong lSteps = 0;; ++lSteps) {
            if (lSteps > m_leafCount)
                GenerateException("The free list of the data file is damaged", kClass);
            m_probe->MoveTo(lAt);
            const QmLong lNext = m_probe->GetCount();
            if (lNext == -1)
                return;
            if (lNext >= m_leafCount || lNext < 0) {
                // With 5 leaves left and a list of 2, 5, 6, leaf 2 is the last one remaining and
                // gets the end mark in place of its link to 5. A negative link other than -1 is
                // ended in the same way.
                m_probe->SetCount(-1);
                return;
            }
            lAt = lNext;
        }
    }
    QM_CATCH("TrimFreeList()", kClass)
}

// ---- Walking the leaves ----

QmLong PADClusteredProvider::GetNextLeafOfType(const char* sTag, QmLong lFirst)
{
    // Goes through the leaves in file order, which is not key order once splits have added leaves
    // at the end or reused free ones. A start below 0 counts as 0, and -1 reports that none is
    // left. It moves m_probe.
    QM_TRY
    {
        for (QmLong lLeaf = std::max<QmLong>(lFirst, 0); lLeaf < m_leafCount; ++lLeaf) {
            m_probe->MoveTo(lLeaf);
            if (m_probe->HasTag(sTag))
                return lLeaf;
        }
        return -1;
    }
    QM_CATCH("GetNextLeafOfType()", kClass)
}

QmLong PADClusteredProvider::GetFirstLeafBookmark()
{
    QM_TRY
    {
        return GetNextLeafOfType(kLeafTag, 0);
    }
    QM_CATCH("GetFirstLeafBookmark()", kClass)
}

// A bookmark is simply a leaf number, so the search goes on at the next one; a bookmark of -1
// starts at the first leaf.
QmLong PADClusteredProvider::GetNextLeafBookmark(QmLong bookmark)
{
    QM_TRY
    {
        return GetNextLeafOfType(kLeafTag, bookmark + 1);
    }
    QM_CATCH("GetNextLeafBookmark()", kClass)
}

// Makes the view again when the file has outgrown it and tests the result, so callers may read up
// to the file length. An address taken from it has to be fetched again after the file was
// lengthened.
QmFileView& PADClusteredProvider::WholeView()
{
    QM_TRY
    {
        const QmUInt ulLength = m_mapping->GetFileLength();
        if (!m_view)
            m_view = MakeWholeView(*m_mapping);
        else if (!m_view->GetData() || m_view->GetDataLength() < ulLength)
            m_view->Reset(0, 0);
        if (!m_view->GetData() || m_view->GetDataLength() < ulLength)
            GenerateException("The data file is not mapped", kClass);
        return *m_view;
    }
    QM_CATCH("WholeView()", kClass)
}

void PADClusteredProvider::Flush()
{
    QM_TRY
    {
        // Remapping alone writes nothing here: the changed pages are written through the view.
        if (!Writable() || m_mapping->GetFileLength() == 0)
            return;
        WholeView().Flush();
    }
    QM_CATCH("Flush()", kClass)
}

// ---- Recovering the layout from the leaves ----

bool PADClusteredProvider::CheckGuessedSize(QmLong lLeafLength)
{
    // Tests a candidate by looking for a tag at the start of each leaf. If the leaves are really
    // 4096 bytes long, 2048 normally fails at offset 2048, in the middle of the first leaf.
    QM_TRY
    {
        const QmUInt ulLength = m_mapping->GetFileLength();
        if (lLeafLength <= 0 || ulLength == 0 || ulLength % static_cast<QmUInt>(lLeafLength) != 0)
            return false;
        const char* bytes = WholeView().GetData();
        for (QmUInt ulAt = 0; ulAt < ulLength; ulAt += static_cast<QmUInt>(lLeafLength)) {
            if (std::memcmp(bytes + ulAt, kLeafTag, 4) != 0 &&
                std::memcmp(bytes + ulAt, kFreeTag, 4) != 0)
                return false;
        }
        return true;
    }
    QM_CATCH("CheckGuessedSize()", kClass)
}

// Goes upwards because multiples of the real length can pass as well: a file of four 4096-byte
// leaves also has a tag at every 8192 bytes. Only 2048 and its doublings are tried, and an empty
// file gets the default length.
QmLong PADClusteredProvider::GuessLeafLength()
{
    QM_TRY
    {
        const QmUInt64 length = m_mapping->GetFileLength();
        if (length == 0)
            return PAD_LEAF_LENGTH;
        for (QmUInt64 size = 2048; size <= length; size *= 2) {
            if (CheckGuessedSize(static_cast<QmLong>(size)))
                return static_cast<QmLong>(size);
        }
        GenerateException("Could not find any acceptable leaf size; file is probably not a PAD "
                          "file",
                          kClass);
    }
    QM_CATCH("GuessLeafLength()", kClass)
}

// Works out leaf length, free list, version and degree from the leaves themselves, without the
// header fields that ReadDerived takes. m_ready is set last, after each step has succeeded.
void PADClusteredProvider::MakeReady()
{
    QM_TRY
    {
        m_keyLength = CheckedKeyLength();
        const QmLong lLeafLength = GuessLeafLength();
        const QmUInt ulLength = m_mapping->GetFileLength();
        if (ulLength == 0)
            GenerateException("The data file holds no leaves", kClass);
        // The 540 layout until the version is known.
        m_version = kVersion;
        LayoutRecordLength(kVersion);
        SetLeafLayout(lLeafLength);
        m_leafCount = static_cast<QmLong>(ulLength / static_cast<QmUInt>(lLeafLength));
        m_freeHead = -1;
        for (QmLong lLeaf = 0; lLeaf < m_leafCount; ++lLeaf) {
            m_probe->MoveTo(lLeaf);
            if (!m_probe->HasTag(kLeafTag)) {
                // The list ascends, so the first leaf without a LEAF tag is its head. The links
                // behind it are still stored in the free leaves and need no rebuilding.
                m_freeHead = lLeaf;
                break;
            }
        }
        if (GetFirstLeafBookmark() == -1)
            GenerateException("The data file holds no leaf of records", kClass);

        // Version 530 images are longer, so read as 540 images the second one's key comes out
        // below the first's. A leaf of fewer than two records tells nothing: the first leaf that
        // holds two decides, and without one the file is taken for 540.
        int iVersion = kVersion;
        for (QmLong lLeaf = GetFirstLeafBookmark(); lLeaf != -1;
             lLeaf = GetNextLeafBookmark(lLeaf)) {
            m_leafA->MoveTo(lLeaf);
            if (m_leafA->GetCount() < 2)
                continue;
            // Both buffers start as zeros, so the bytes behind the keys are equal and the
            // comparison over the whole work area is decided by the keys.
            std::vector<unsigned char> first(static_cast<std::size_t>(PAD_KEY_WORK_AREA), 0);
            std::vector<unsigned char> second(static_cast<std::size_t>(PAD_KEY_WORK_AREA), 0);
            m_template->SetRawRecord(m_leafA->Record(0));
            // The first key has to be taken out before the template is loaded with the second
            // image.
            ExtractKey(*m_template, first.data());
            m_template->SetRawRecord(m_leafA->Record(1));
            ExtractKey(*m_template, second.data());
            // With 100-byte images of 8 fields, version 530 puts the second one at 8 + 102 = 110,
            // but the 540 layout reads it from 108, two bytes early. Keys that are equal or
            // ascending leave the version at 540.
            if (std::memcmp(second.data(), first.data(), first.size()) < 0)
                iVersion = kOldVersion;
            break;
        }
        m_version = iVersion;
        LayoutRecordLength(iVersion);
        ResetKey();
        SetLeafLayout(lLeafLength);
        m_degree = DegreeOf(lLeafLength, GetRecordLength());
        CheckDegree(m_degree, lLeafLength);
        m_ready = true;
    }
    QM_CATCH("MakeReady()", kClass)
}
