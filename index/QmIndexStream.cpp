// The index stream: QmIndex::Write and QmIndex::Read (the layout is in index/QmIndex.h).
#include <memory>
#include <utility>

#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmIndex.h"

namespace {

constexpr const char* kClass = "QmIndex";
// Write and Read hand the same tag to the stream header, so the two sides must keep sharing this
// one value.
constexpr unsigned char kIndexTag = 3;

}  // namespace

// An unknown version number is not refused but written as VERSION_CURRENT, and the header carries
// the version really used. A version 400 stream ends after the last key, without even the Bool
// that announces an inverse table; Read tests the version before it asks for that Bool. For the
// later versions BuildInverseIndex has to run before m_inverse is used.
void QmIndex::Write(QmOutputStreamInterface& out, QmShort wVersion)
{
    QM_TRY
    {
        const QmShort version =
            (wVersion == VERSION_400 || wVersion == VERSION_420) ? wVersion : VERSION_CURRENT;
        out.WriteQmHeader(kIndexTag, version);
        out.Write(&m_type, 1);
        out.WriteShort(m_scratch->GetValue().GetLength());
        out.WriteLong(m_recordCount);
        out.WriteLong(static_cast<QmLong>(m_keys.size()));
        for (const QmIndexKey* key : m_keys)
            key->Write(out);
        if (version == VERSION_400)
            return;
        BuildInverseIndex(theNullProgress());
        out.WriteBool(true);
        if (version == VERSION_420)
            m_inverse->WriteV420(out);
        else
            m_inverse->Write(out);
    }
    QM_CATCH("Write()", kClass)
}

// The header checks come before the first change, so a stream of the wrong version, type, field
// length or record count leaves the index as it was. After them the old keys are destroyed, and a
// later failure does not bring them back. With bIgnoreRecordCount the index takes over the
// stream's record count; type and field length must still match.
void QmIndex::Read(QmInputStreamInterface& in, bool bIgnoreRecordCount)
{
    QM_TRY
    {
        QmString file;
        in.GetFileName(file);
        const char* sFile = file.GetCString();

        const QmShort version = in.ReadQmHeader(kIndexTag);
        if (version != VERSION_400 && version != VERSION_420 && version != VERSION_CURRENT)
            GenerateException("Index file \"%s\" is of version %d; versions 400, 420 and 510 are "
                              "read",
                              kClass, sFile, static_cast<int>(version));
        char type = 0;
        in.Read(&type, 1, true);
        const QmShort valueLength = in.ReadShort();
        const QmLong records = in.ReadLong();
        const QmShort ownLength = m_scratch->GetValue().GetLength();
        if (valueLength != ownLength)
            GenerateException("Index file \"%s\" has field length of %hd, but field length is %hd",
                              kClass, sFile, valueLength, ownLength);
        if (!bIgnoreRecordCount && records != m_recordCount)
            GenerateException("Index file \"%s\" has %ld records, but file has %ld records", kClass,
                              sFile, static_cast<long>(records), static_cast<long>(m_recordCount));
        if (type != m_type)
            GenerateException("Index file \"%s\" is for field of type '%c', but field  is of type "
                              "'%c'",
                              kClass, sFile, type, m_type);
        if (records < 0)
            GenerateException("Index file \"%s\" has a record count of %ld", kClass, sFile,
                              static_cast<long>(records));

        m_recordCount = records;
        m_scratch->Resize(records);
        DestroyKeyArray();
        // A table of the keys that are gone would be wrong now.
        m_inverse.reset();

        const QmLong count = in.ReadLong();
        if (count < 0)
            GenerateException("Index file \"%s\" has a key count of %ld", kClass, sFile,
                              static_cast<long>(count));
        // Keys come in key order; one out of place is put where it belongs, and then the
        // stored key numbers of the inverse table no longer hold.
        bool bReordered = false;
        try {
            for (QmLong i = 0; i < count; ++i) {
                // The copied scratch key brings the value's type and length and, after the Resize
                // above, the new record count with no records. QmIndexKey::Read needs that count
                // to check its record numbers.
                auto key = std::make_unique<QmIndexKey>(*m_scratch);
                key->Read(in);
                // Keys in ascending order are appended after one comparison with the last key. An
                // equal key fails this strict test too, so duplicates reach the search below.
                if (m_keys.empty() || *m_keys.back() < *key) {
                    // The pointer is released only once it is in m_keys, so a push_back that
                    // throws still frees the key.
                    m_keys.push_back(key.get());
                    key.release();
                    continue;
                }
                bool bEqual = false;
                // With keys A and C held and B read next, the position is 1 and the list becomes
                // A, B, C. A stored table would still call C number 1, which is now B, hence
                // bReordered.
                const QmLong position = m_keys.FindPosition(key.get(), bEqual);
                if (bEqual) {
                    QmString value;
                    key->GetValue().Dump(value);
                    GenerateException("Index file \"%s\" holds the key %s twice", kClass, sFile,
                                      value.GetCString());
                }
                m_keys.insert(m_keys.begin() + position, key.get());
                key.release();
                bReordered = true;
            }
        } catch (...) {
            // The keys read so far stay, in both orders.
            RebuildAlternateOrder();
            throw;
        }
        RebuildAlternateOrder();

        if (version >= VERSION_420 && in.ReadBool()) {
            // The table is sized from the record count first, because ReadV420 reads as many Longs
            // as it finds entries. Read takes the size from the stream instead, which is why the
            // count is compared afterwards.
            auto inverse = std::make_unique<QmInverseIndex>(records);
            if (version == VERSION_420)
                inverse->ReadV420(in);
            else
                inverse->Read(in);
            if (inverse->GetRecordCount() != records)
                GenerateException("Index file \"%s\" has an inverse index of %ld records, but %ld "
                                  "records",
                                  kClass, sFile, static_cast<long>(inverse->GetRecordCount()),
                                  static_cast<long>(records));
            const QmVector<QmLong>& table = inverse->GetTable();
            // With 3 keys the accepted numbers are -1 to 2, where -1 means that no key holds the
            // record. The check also runs for a table that is then dropped, and m_inverse stays
            // null until it has passed.
            for (QmLong r = 1; r <= records; ++r) {
                const QmLong k = table[r];
                if (k < -1 || k >= count)
                    GenerateException("Index file \"%s\" gives record %ld the key number %ld, "
                                      "but has %ld keys",
                                      kClass, sFile, static_cast<long>(r), static_cast<long>(k),
                                      static_cast<long>(count));
            }
            // Reordered keys: the table is built again from the keys when it is needed.
            if (!bReordered)
                m_inverse = std::move(inverse);
        }
    }
    QM_CATCH("Read()", kClass)
}
