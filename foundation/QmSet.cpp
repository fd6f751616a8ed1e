#include "foundation/QmSet.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

const char* const kClass = "QmSet";
const QmShort kSetVersion = 400;
const unsigned char kSetTag = 11;

// A block of 8 bit bytes as one word whose most significant bit is the block's first record.
inline QmUInt64 LoadBlock(const unsigned char* p)
{
    return (QmUInt64(p[0]) << 56) | (QmUInt64(p[1]) << 48) | (QmUInt64(p[2]) << 40) |
           (QmUInt64(p[3]) << 32) | (QmUInt64(p[4]) << 24) | (QmUInt64(p[5]) << 16) |
           (QmUInt64(p[6]) << 8) | QmUInt64(p[7]);
}

// Masks of each byte's low seven bits and high bit, and the reverse, for shifting the bytes of a
// word one bit each: masking by bytes keeps the result free of the order of bytes in a word.
const QmUInt64 kLow7 = 0x7F7F7F7F7F7F7F7FULL;
const QmUInt64 kHigh1 = 0x8080808080808080ULL;
const QmUInt64 kHigh7 = 0xFEFEFEFEFEFEFEFEULL;
const QmUInt64 kLow1 = 0x0101010101010101ULL;

inline QmUInt64 LoadWord(const unsigned char* p)
{
    QmUInt64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void StoreWord(unsigned char* p, QmUInt64 w)
{
    std::memcpy(p, &w, sizeof w);
}

// The records a compressed code selects, read as expanding reads it: runs past the set's bytes
// and bits past its records count for nothing. -1 when the code overruns the spare bytes.
QmLong CodeSelectedCount(const unsigned char* in, QmLong lIn, QmLong lBytes, QmLong lRecords)
{
    const unsigned int padding = (lRecords % 8) ? (0xFFu >> (lRecords % 8)) : 0u;
    QmLong o = 0;
    QmLong i = 0;
    QmLong lCount = 0;
    while (o < lBytes && i < lIn) {
        const unsigned int v = in[i++];
        QmLong n = 1;
        if (v == 0x00 || v == 0xFF) {
            n = (i < lIn) ? in[i++] : 0;
            if (o + n > lBytes + 8) {
                return -1;
            }
        }
        const QmLong lInside = std::min(n, lBytes - o);
        if (lInside > 0) {
            lCount += QmLong(std::popcount(v)) * lInside;
            if (o + lInside == lBytes) {
                lCount -= std::popcount(v & padding);
            }
        }
        o += n;
    }
    return lCount;
}

}  // namespace

QmLong QmSet::BytesFor(QmLong lRecordCount)
{
    return lRecordCount <= 0 ? 0 : (lRecordCount - 1) / 8 + 1;
}

unsigned char* QmSet::Data() const
{
    return reinterpret_cast<unsigned char*>(bits.GetData());
}

QmSet::QmSet(QmLong lRecordCount, bool bAllSelected)
    : selectedCount(0), byteLength(0), recordCount(0), compressed(false)
{
    QM_TRY
    {
        if (lRecordCount < 0) {
            GenerateException("Invalid (negative) set size requested.", kClass);
        }
        recordCount = lRecordCount;
        byteLength = BytesFor(lRecordCount);
        bits.ResizeChunk(byteLength + 8, true, 0);
        if (bAllSelected) {
            AllRecords();
        }
    }
    QM_CATCH("constructor(long, bool)", kClass)
}

QmSet::QmSet(const QmSet& rhs) : selectedCount(0), byteLength(0), recordCount(0), compressed(false)
{
    QM_TRY
    {
        Copy(rhs);
    }
    QM_CATCH("Copy Constructor", kClass)
}

QmSet::~QmSet() {}

QmSet* QmSet::Clone() const
{
    return new QmSet(*this);
}

QmSet& QmSet::operator=(const QmSet& rhs)
{
    if (this != &rhs) {
        Copy(rhs);
    }
    return *this;
}

void QmSet::Copy(const QmSet& rhs)
{
    QM_TRY
    {
        if (this == &rhs) {
            return;
        }
        bits = rhs.bits;
        byteLength = rhs.byteLength;
        compressed = rhs.compressed;
        recordCount = rhs.recordCount;
        selectedCount = rhs.selectedCount;
    }
    QM_CATCH("Copy", kClass)
}

void QmSet::Init(QmLong lRecordCount)
{
    QM_TRY
    {
        if (lRecordCount < 0) {
            GenerateException("Invalid (negative) set size requested.", kClass);
        }
        QmLong lBytes = BytesFor(lRecordCount);
        // A set of no selected records has zero bits; keep the chunk consistent with that.
        bits.ResizeChunk(lBytes + 8, true, 0);
        recordCount = lRecordCount;
        byteLength = lBytes;
        selectedCount = 0;
        compressed = false;
    }
    QM_CATCH("Init()", kClass)
}

void QmSet::Reset(QmLong lRecordCount, bool bSelect)
{
    QM_TRY
    {
        if (lRecordCount < 0) {
            GenerateException("Invalid (negative) set size requested.", kClass);
        }
        QmLong lBytes = BytesFor(lRecordCount);
        if (lBytes > QmLong(bits.GetSize()) - 8) {
            bits.ResizeChunk(lBytes + 8, true, 0);
        }
        recordCount = lRecordCount;
        byteLength = lBytes;
        compressed = false;
        if (bSelect) {
            AllRecords();
        } else {
            ClearAllRecords();
        }
    }
    QM_CATCH("Reset()", kClass)
}

void QmSet::AllRecords()
{
    QM_TRY
    {
        if (compressed) {
            // Every bit is overwritten, so the compressed form is dropped unread.
            bits.ResizeChunk(byteLength + 8, false, 0);
            compressed = false;
        }
        unsigned char* d = Data();
        QmLong lSize = QmLong(bits.GetSize());
        if (recordCount > 0) {
            std::memset(d, 0xFF, size_t(lSize));
            QmLong k = recordCount / 8;
            d[k] &= static_cast<unsigned char>(~(0xFF >> (recordCount % 8)));
            std::memset(d + k + 1, 0, size_t(lSize - k - 1));
        } else {
            std::memset(d, 0, size_t(lSize));
        }
        selectedCount = recordCount;
    }
    QM_CATCH("AllRecords()", kClass)
}

void QmSet::ClearAllRecords()
{
    if (compressed) {
        bits.ResizeChunk(byteLength + 8, false, 0);
        compressed = false;
    }
    // The whole chunk, not only the bit bytes: bytes past the bits must read as zero when the
    // set grows into them again.
    std::memset(Data(), 0, bits.GetSize());
    selectedCount = 0;
}

void QmSet::CheckRecord(QmLong lRecord, QmLong lLast) const
{
    if (lRecord < 1 || lRecord > lLast) {
        GenerateException("Set record value of %ld not valid for set with %ld records.", kClass,
                          long(lRecord), long(recordCount));
    }
}

void QmSet::SelectRecord(QmLong lRecord, bool bSelect)
{
    QM_TRY
    {
        CheckRecord(lRecord, recordCount);
        PrivateExpand();
        unsigned char& byte = Data()[(lRecord - 1) / 8];
        unsigned char mask = static_cast<unsigned char>(0x80 >> ((lRecord - 1) % 8));
        bool bWas = (byte & mask) != 0;
        if (bWas == bSelect) {
            return;
        }
        if (bSelect) {
            byte |= mask;
        } else {
            byte &= static_cast<unsigned char>(~mask);
        }
        if (selectedCount >= 0) {
            selectedCount += bSelect ? 1 : -1;
        }
    }
    QM_CATCH("SelectRecord()", kClass)
}

void QmSet::AddToSet(QmLong lRecord, bool bSelect)
{
    QmLong lOldCount = recordCount;
    QM_TRY
    {
        try {
            CheckRecord(lRecord, recordCount + 1);
            PrivateExpand();
            QmLong lNewCount = recordCount + 1;
            QmLong lNewBytes = BytesFor(lNewCount);
            if (lNewBytes + 8 > QmLong(bits.GetSize())) {
                bits.ResizeChunk(lNewBytes + 8, false, 0);
            }
            unsigned char* d = Data();
            if (lNewBytes > byteLength) {
                std::memset(d + byteLength, 0, 8 + size_t(lNewBytes - byteLength));
            }
            recordCount = lNewCount;
            byteLength = lNewBytes;
            // In a set whose records are all alike, a like record inserted anywhere gives the
            // same bits as one added at the end: the shift, which costs the whole tail, is saved.
            const bool bUniform =
                selectedCount >= 0 && selectedCount == (bSelect ? lOldCount : QmLong(0));
            if (bUniform) {
                lRecord = lNewCount;
            }
            if (lRecord != lNewCount) {
                QmLong k = (lRecord - 1) / 8;
                unsigned int m = 0xFFu >> ((lRecord - 1) % 8);
                // Each byte takes the last bit of the byte before it, so going from the end
                // back every byte reads its neighbour unshifted and no carry runs from one step
                // to the next. The bit pushed out of the last byte lies past the records.
                QmLong lWords = (byteLength - k - 1) / 8;
                for (QmLong j = byteLength - 1; j > k + 8 * lWords; --j) {
                    d[j] = static_cast<unsigned char>((d[j] >> 1) | ((d[j - 1] & 1u) << 7));
                }
                for (QmLong i = lWords - 1; i >= 0; --i) {
                    unsigned char* p = d + k + 1 + 8 * i;
                    QmUInt64 w = LoadWord(p);
                    QmUInt64 prev = LoadWord(p - 1);
                    StoreWord(p, ((w >> 1) & kLow7) | ((prev << 7) & kHigh1));
                }
                d[k] = static_cast<unsigned char>((d[k] & ~m) | ((d[k] & m) >> 1));
            }
            if (bSelect) {
                SelectRecord(lRecord, true);
            }
        } catch (...) {
            if (recordCount != lOldCount) {
                recordCount = lOldCount;
                byteLength = BytesFor(lOldCount);
            }
            throw;
        }
    }
    QM_CATCH("AddToSet()", kClass)
}

void QmSet::DeleteFromSet(QmLong lRecord)
{
    QM_TRY
    {
        CheckRecord(lRecord, recordCount);
        PrivateExpand();
        unsigned char* d = Data();
        QmLong k = (lRecord - 1) / 8;
        unsigned int pos = unsigned((lRecord - 1) % 8);
        unsigned int bit = 0x80u >> pos;
        bool bWas = (d[k] & bit) != 0;
        unsigned int before = (0xFF00u >> pos) & 0xFFu;
        unsigned int after = 0xFFu >> (pos + 1);
        unsigned int in = (k + 1 < byteLength) ? (d[k + 1] >> 7) : 0u;
        d[k] = static_cast<unsigned char>((d[k] & before) | ((d[k] & after) << 1) | in);
        // Each byte takes the first bit of the byte after it, still unshifted going forward;
        // the last byte takes a zero.
        QmLong j = k + 1;
        for (; j + 8 < byteLength; j += 8) {
            QmUInt64 next = LoadWord(d + j + 1);
            StoreWord(d + j, ((LoadWord(d + j) << 1) & kHigh7) | ((next >> 7) & kLow1));
        }
        for (; j < byteLength; ++j) {
            in = (j + 1 < byteLength) ? (d[j + 1] >> 7) : 0u;
            d[j] = static_cast<unsigned char>((d[j] << 1) | in);
        }
        recordCount -= 1;
        QmLong lNewBytes = BytesFor(recordCount);
        if (lNewBytes < byteLength) {
            d[lNewBytes] = 0;
        }
        byteLength = lNewBytes;
        if (selectedCount >= 0 && bWas) {
            selectedCount -= 1;
        }
    }
    QM_CATCH("DeleteFromSet()", kClass)
}

void QmSet::Truncate(QmLong lRecordCount)
{
    QM_TRY
    {
        if (lRecordCount < 0) {
            GenerateException("Invalid (negative) set size requested.", kClass);
        }
        if (lRecordCount >= recordCount) {
            return;
        }
        PrivateExpand();
        QmLong b = BytesFor(lRecordCount);
        bits.ResizeChunk(b + 8, false, 0);
        unsigned char* d = Data();
        if (b > 0) {
            d[b - 1] &= static_cast<unsigned char>(0xFF << (7 - ((lRecordCount - 1) % 8)));
        }
        std::memset(d + b, 0, 8);
        recordCount = lRecordCount;
        byteLength = b;
        selectedCount = -1;
    }
    QM_CATCH("Truncate()", kClass)
}

void QmSet::ByteAppend(const QmSet& rOther)
{
    QM_TRY
    {
        if (recordCount % 8 != 0) {
            GenerateException("%d is not a multiple of %d", kClass, int(recordCount), 8);
        }
        // Appending a set to itself reads the bytes that are being extended.
        QmSet selfCopy;
        const QmSet& other = (&rOther == this) ? (selfCopy = rOther) : rOther;
        // Codes are joined only when each stands for exactly its set's bytes; a damaged one is
        // expanded, which refuses it when it overruns.
        if (compressed && CodeCoverage() != byteLength) {
            PrivateExpand();
        }
        if (other.compressed && other.CodeCoverage() != other.byteLength) {
            other.PrivateExpand();
        }
        QmLong lAt;
        if (other.compressed) {
            PrivateCompress();
            lAt = QmLong(bits.GetSize());
        } else {
            PrivateExpand();
            lAt = byteLength;
        }
        QmLong lOtherSize = QmLong(other.bits.GetSize());
        bits.ResizeChunk(lAt + lOtherSize, false, 0);
        if (lOtherSize > 0) {
            std::memcpy(Data() + lAt, other.Data(), size_t(lOtherSize));
        }
        recordCount += other.recordCount;
        byteLength = BytesFor(recordCount);
        if (selectedCount < 0 || other.selectedCount < 0) {
            selectedCount = -1;
        } else {
            selectedCount += other.selectedCount;
        }
    }
    QM_CATCH("ByteAppend()", kClass)
}

void QmSet::CheckSameSize(const QmSet& other) const
{
    if (other.recordCount != recordCount) {
        GenerateException(
            "The sets are not the same size; this set has %d records and the other set has %d",
            kClass, int(recordCount), int(other.recordCount));
    }
}

void QmSet::CombineWith(const QmSet& other, Combine how, const char* method)
{
    QM_TRY
    {
        CheckSameSize(other);
        selectedCount = -1;
        PrivateExpand();
        other.PrivateExpand();
        unsigned char* d = Data();
        const unsigned char* o = other.Data();
        QmLong lBlocks = byteLength / 8 + 1;
        switch (how) {
        case AND:
            for (QmLong i = 0; i < lBlocks; ++i)
                StoreWord(d + 8 * i, LoadWord(d + 8 * i) & LoadWord(o + 8 * i));
            break;
        case OR:
            for (QmLong i = 0; i < lBlocks; ++i)
                StoreWord(d + 8 * i, LoadWord(d + 8 * i) | LoadWord(o + 8 * i));
            break;
        case XOR:
            for (QmLong i = 0; i < lBlocks; ++i)
                StoreWord(d + 8 * i, LoadWord(d + 8 * i) ^ LoadWord(o + 8 * i));
            break;
        case ANDNOT:
            for (QmLong i = 0; i < lBlocks; ++i)
                StoreWord(d + 8 * i, LoadWord(d + 8 * i) & ~LoadWord(o + 8 * i));
            break;
        }
    }
    QM_CATCH(method, kClass)
}

void QmSet::AndSet(const QmSet& other)
{
    CombineWith(other, AND, "AndSet()");
}
void QmSet::OrSet(const QmSet& other)
{
    CombineWith(other, OR, "OrSet()");
}
void QmSet::XorSet(const QmSet& other)
{
    CombineWith(other, XOR, "XorSet()");
}
void QmSet::RemoveSet(const QmSet& other)
{
    CombineWith(other, ANDNOT, "RemoveSet()");
}

void QmSet::MaskedOrSet(const QmSet& a, const QmSet& b)
{
    QM_TRY
    {
        CheckSameSize(a);
        CheckSameSize(b);
        selectedCount = -1;
        PrivateExpand();
        a.PrivateExpand();
        b.PrivateExpand();
        unsigned char* d = Data();
        const unsigned char* pa = a.Data();
        const unsigned char* pb = b.Data();
        QmLong lBlocks = byteLength / 8 + 1;
        for (QmLong i = 0; i < lBlocks; ++i) {
            StoreWord(d + 8 * i,
                      LoadWord(d + 8 * i) | (LoadWord(pa + 8 * i) & LoadWord(pb + 8 * i)));
        }
    }
    QM_CATCH("MaskedOrSet()", kClass)
}

// The first record after lRecord whose bit, flipped by the bits of flip, is set.
QmLong QmSet::FindNext(QmLong lRecord, QmUInt64 flip) const
{
    if (lRecord >= recordCount) {
        return 0;
    }
    if (lRecord < 0) {
        lRecord = 0;
    }
    PrivateExpand();
    const unsigned char* d = Data();
    QmLong lBlock = lRecord / 64;
    QmLong lLastBlock = (recordCount - 1) / 64;
    QmUInt64 w = (LoadBlock(d + 8 * lBlock) ^ flip) & (~QmUInt64(0) >> (lRecord % 64));
    while (w == 0) {
        if (++lBlock > lLastBlock) {
            return 0;
        }
        w = LoadBlock(d + 8 * lBlock) ^ flip;
    }
    QmLong lFound = lBlock * 64 + std::countl_zero(w) + 1;
    return lFound > recordCount ? 0 : lFound;
}

QmLong QmSet::GetNextInSet(QmLong lRecord) const
{
    QM_TRY
    {
        return FindNext(lRecord, 0);
    }
    QM_CATCH("GetNextInSet()", kClass)
}

QmLong QmSet::GetNextNotInSet(QmLong lRecord) const
{
    QM_TRY
    {
        return FindNext(lRecord, ~QmUInt64(0));
    }
    QM_CATCH("GetNextNotInSet()", kClass)
}

QmLong QmSet::GetPreviousNotInSet(QmLong lRecord) const
{
    QM_TRY
    {
        if (lRecord <= 1 || recordCount == 0) {
            return 0;
        }
        QmLong lCandidate = lRecord - 1;
        if (lCandidate > recordCount) {
            lCandidate = recordCount;
        }
        PrivateExpand();
        const unsigned char* d = Data();
        QmLong c = lCandidate - 1;
        QmLong lBlock = c / 64;
        QmUInt64 w = ~LoadBlock(d + 8 * lBlock) & (~QmUInt64(0) << (63 - c % 64));
        while (w == 0) {
            if (--lBlock < 0) {
                return 0;
            }
            w = ~LoadBlock(d + 8 * lBlock);
        }
        return lBlock * 64 + (63 - std::countr_zero(w)) + 1;
    }
    QM_CATCH("GetPreviousNotInSet()", kClass)
}

QmLong QmSet::GetSelectedCount() const
{
    if (selectedCount >= 0) {
        return selectedCount;
    }
    // No call-path entry of its own: a failing expansion reports itself.
    PrivateExpand();
    const unsigned char* d = Data();
    QmLong lBlocks = byteLength / 8 + 1;
    QmLong lCount = 0;
    for (QmLong i = 0; i < lBlocks; ++i) {
        lCount += std::popcount(LoadWord(d + 8 * i));
    }
    selectedCount = lCount;
    return lCount;
}

void QmSet::GetDebugString(QmLong n, QmString& out) const
{
    QM_TRY
    {
        out.Clear();
        out << long(GetSelectedCount());
        QmLong r = 0;
        for (QmLong i = 0; i < n; ++i) {
            r = GetNextInSet(r);
            if (r == 0) {
                break;
            }
            out << ", " << long(r);
        }
    }
    QM_CATCH("GetDebugString()", kClass)
}

QmInt64 QmSet::CodeCoverage() const
{
    const unsigned char* in = Data();
    QmLong lIn = QmLong(bits.GetSize());
    QmInt64 covered = 0;
    for (QmLong i = 0; i < lIn; ++i) {
        covered += (in[i] != 0x00 && in[i] != 0xFF) ? 1 : (i + 1 < lIn ? in[++i] : 0);
    }
    return covered;
}

void QmSet::PrivateCompress() const
{
    QM_TRY
    {
        if (compressed) {
            return;
        }
        const unsigned char* in = Data();
        // Worst case every byte is a lone 00 or FF and takes two bytes.
        QmResizableChunk work;
        work.ResizeChunk(2 * byteLength + 8, false, 0);
        unsigned char* out = reinterpret_cast<unsigned char*>(work.GetData());
        QmLong j = 0;
        for (QmLong i = 0; i < byteLength; ++i) {
            unsigned char v = in[i];
            out[j++] = v;
            if (v == 0x00 || v == 0xFF) {
                QmLong n = 1;
                while (n < 255 && i + 1 < byteLength && in[i + 1] == v) {
                    ++n;
                    ++i;
                }
                out[j++] = static_cast<unsigned char>(n);
            }
        }
        work.Resize(j);
        bits.Swap(work);
        compressed = true;
    }
    QM_CATCH("PrivateCompress()", kClass)
}

void QmSet::PrivateExpand() const
{
    if (!compressed) {
        return;
    }
    QM_TRY
    {
        QmResizableChunk work(byteLength + 8);
        unsigned char* out = reinterpret_cast<unsigned char*>(work.GetData());
        const unsigned char* in = Data();
        QmLong lIn = QmLong(bits.GetSize());
        QmLong i = 0;
        QmLong o = 0;
        // Items that stand for fewer bytes than the set needs (a damaged stream) leave zeros.
        while (o < byteLength && i < lIn) {
            unsigned char v = in[i++];
            if (v != 0x00 && v != 0xFF) {
                out[o++] = v;
                continue;
            }
            QmLong n = (i < lIn) ? in[i++] : 0;
            if (o + n > byteLength + 8) {
                GenerateException("Overrun! Wrote up to %d bytes in a %d byte chunk", kClass,
                                  int(o + n), int(byteLength));
            }
            std::memset(out + o, v, size_t(n));
            o += n;
        }
        std::memset(out + byteLength, 0, 8);
        if (byteLength > 0 && recordCount % 8 != 0) {
            out[byteLength - 1] &= static_cast<unsigned char>(0xFF << (8 - recordCount % 8));
        }
        bits.Swap(work);
        compressed = false;
    }
    QM_CATCH("PrivateExpand()", kClass)
}

void QmSet::Write(QmOutputStreamInterface& stream) const
{
    QM_TRY
    {
        stream.WriteQmHeader(kSetTag, kSetVersion);
        stream.WriteLong(recordCount);
        stream.WriteLong(byteLength);
        stream.WriteLong(selectedCount);
        PrivateCompress();
        if (bits.GetSize() > 0) {
            stream.Write(Data(), QmLong(bits.GetSize()));
        }
    }
    QM_CATCH("Write()", kClass)
}

void QmSet::Read(QmInputStreamInterface& stream)
{
    QM_TRY
    {
        if (stream.ReadQmHeader(kSetTag) != kSetVersion) {
            GenerateException("Invalid set header information", kClass);
        }
        QmLong lRecords = stream.ReadLong();
        QmLong lStoredBytes = stream.ReadLong();
        QmLong lSelected = stream.ReadLong();
        // Damaged counts must not size the set: the code must cover every bit byte, and the
        // chunk grows only as the code's bytes arrive, so a short stream fails before a large
        // allocation.
        if (lRecords < 0 || lStoredBytes < BytesFor(lRecords) || lSelected < -1 ||
            lSelected > lRecords) {
            GenerateException("Invalid set header information", kClass);
        }
        // A code may stand for the set's bytes and at most its 8 spare bytes more, as a final run
        // that spills into them or a stored byte length a little larger than the records need.
        // Any further surplus is damage: written back behind the set's own byte count, it would
        // be read as the start of the next object.
        const QmInt64 lMostCovered = QmInt64(BytesFor(lRecords)) + 8;
        QmResizableChunk work;
        work.ResizeChunk(lStoredBytes < 256 ? lStoredBytes + 8 : 256, false, 0);
        QmLong j = 0;
        QmInt64 lCovered = 0;
        while (lCovered < lStoredBytes) {
            if (j + 2 > QmLong(work.GetSize())) {
                work.ResizeChunk(QmLong(work.GetSize()) * 2, false, 0);
            }
            unsigned char* p = reinterpret_cast<unsigned char*>(work.GetData());
            stream.Read(p + j, 1, true);
            unsigned char v = p[j++];
            if (v != 0x00 && v != 0xFF) {
                lCovered += 1;
            } else {
                stream.Read(p + j, 1, true);
                lCovered += p[j++];
            }
            if (lCovered > lMostCovered) {
                GenerateException("Invalid set header information", kClass);
            }
        }
        work.Resize(j);
        bits.Swap(work);
        recordCount = lRecords;
        byteLength = BytesFor(lRecords);
        selectedCount = lSelected;
        compressed = true;
        // A code that stands for more bytes than the set has would carry its surplus into
        // ByteAppend and into the next Write, whose reader stops at the set's own bytes and takes
        // the rest for the next object. Keep only the set's bytes.
        if (lCovered != byteLength) {
            PrivateExpand();
            PrivateCompress();
        }
        // A stored count is believed only when the bits bear it out: a wrong one would not only
        // be reported, AddToSet trusts it to skip the shift of a set whose records are alike.
        if (selectedCount >= 0) {
            const QmLong lCounted =
                CodeSelectedCount(Data(), QmLong(bits.GetSize()), byteLength, recordCount);
            if (lCounted >= 0 && lCounted != selectedCount) {
                selectedCount = -1;
            }
        }
    }
    QM_CATCH("Read()", kClass)
}

const unsigned char* QmSet::GetBytes() const
{
    return Data();
}

QmLong QmSet::GetByteCount() const
{
    return QmLong(bits.GetSize());
}
