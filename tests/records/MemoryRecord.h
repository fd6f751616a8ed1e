// A record of the tests' own over a field list: each field's value held in memory, blank until
// put. Texts are cut to the field's length; a B field holds its bytes and, separately, the BLOB id
// that the tests give it. The raw image is a byte block of CalculateRecordLength bytes.
// LibraryScope sets up and tears down what the library start-up would (flag types, filters,
// default format library) for tests that need it.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QmBlob.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"
#include "records/QmFormatLib.h"
#include "records/QmTimestamp.h"

// Field values and the raw image are two separate stores: a Put does not reach the image, and
// SetRawRecord changes no field. A value has one number and one text, with no conversion between
// them, so after PutLong(i, 7) on a blank field GetAlpha still gives an empty text. Indexes are
// range-checked before a value is touched.
class MemoryRecord : public QmFileRecord {
public:
    // Both sizes are taken from the field list once, here; fields added to the list afterwards get
    // neither a value nor room in the image.
    explicit MemoryRecord(QmFieldList* pFields, QmBlobFile* pBlobFile = nullptr)
        : QmFileRecord(pFields, pBlobFile), m_values(GetNumberOfFields()),
          m_image(CalculateRecordLength(*pFields, 0), '\0')
    {}

    // The caller owns the copy, which has its own values and image.
    MemoryRecord* Clone() const override { return new MemoryRecord(*this); }
    void Clear() override
    {
        // Resets blank flags, numbers, texts and BLOB ids, but leaves the raw image as it is.
        for (Value& v : m_values)
            v = Value();
    }
    void GetAlpha(QmUShort i, char* buffer, QmULong size, bool trim) const override
    {
        std::string text = At(i).text;
        if (trim)
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        // size counts the terminator and must be at least 1: "abcdef" with size 4 gives "abc".
        // Trailing blanks are removed before this cut.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    void GetBinary(QmUShort i, void* buffer) const override
    {
        std::memcpy(buffer, At(i).text.data(), Length(i));
    }
    bool GetBoolean(QmUShort i) const override { return At(i).number != 0; }
    void GetDate(QmUShort i, QmDate& date) const override
    {
        date.GetTimestamp().SetDigits(At(i).text.c_str());
    }
    bool GetIsBlank(QmUShort i) const override { return At(i).blank; }
    // All number types share one double; the integer getters cast it and drop a fraction, so 2.9
    // reads as 2.
    QmLong GetLong(QmUShort i) const override { return static_cast<QmLong>(At(i).number); }
    double GetNumber(QmUShort i) const override { return At(i).number; }
    QmShort GetShort(QmUShort i) const override { return static_cast<QmShort>(At(i).number); }
    void GetTime(QmUShort i, QmTime& time) const override
    {
        time.GetTimestamp().SetDigits(At(i).text.c_str());
    }
    void GetTimestamp(QmUShort i, QmTimestamp& stamp) const override
    {
        stamp.SetDigits(At(i).text.c_str());
    }
    QmULong GetUnsignedLong(QmUShort i) const override
    {
        return static_cast<QmULong>(At(i).number);
    }
    QmUShort GetUnsignedShort(QmUShort i) const override
    {
        return static_cast<QmUShort>(At(i).number);
    }
    void PutAlpha(QmUShort i, const char* text) override
    {
        std::string s(text);
        // A longer text is cut and a shorter one is not padded: with length 4, "abcdef" is kept as
        // "abcd" and "ab" as "ab".
        if (s.size() > Length(i))
            s.resize(Length(i));
        Set(i).text = s;
    }
    void PutBinary(QmUShort i, const void* bytes) override
    {
        // Takes exactly the field's length in bytes, zeros included, so the source must hold that
        // many; GetBinary copies the same number back.
        Set(i).text.assign(static_cast<const char*>(bytes), Length(i));
    }
    void PutBlank(QmUShort i) override
    {
        CheckFieldIndexRange(i);
        // Replaces the whole value, so number, text and BLOB id go too. Set is not used because it
        // would mark the field as filled.
        m_values[i] = Value();
    }
    void PutBoolean(QmUShort i, bool value) override { Set(i).number = value ? 1 : 0; }
    void PutDate(QmUShort i, const QmDate& date) override
    {
        QmTimestamp stamp;
        // Only the date digits are taken over; the time part stays as a new stamp has it, and the
        // text still has the full timestamp form that GetDate reads.
        stamp.SetDateDigits(date.GetTimestamp().GetDigits());
        Set(i).text = stamp.GetDigits();
    }
    void PutLong(QmUShort i, QmLong value) override { Set(i).number = value; }
    void PutNumber(QmUShort i, double value) override { Set(i).number = value; }
    void PutShort(QmUShort i, QmShort value) override { Set(i).number = value; }
    void PutTime(QmUShort i, const QmTime& time) override
    {
        QmTimestamp stamp;
        // The time digits follow the date digits in the string, so the pointer skips
        // QM_DATE_DIGITS characters.
        stamp.SetTimeDigits(time.GetTimestamp().GetDigits() + QM_DATE_DIGITS);
        Set(i).text = stamp.GetDigits();
    }
    void PutTimestamp(QmUShort i, const QmTimestamp& stamp) override
    {
        Set(i).text = stamp.GetDigits();
    }
    void PutUnsignedLong(QmUShort i, QmULong value) override { Set(i).number = value; }
    void PutUnsignedShort(QmUShort i, QmUShort value) override { Set(i).number = value; }
    void GetBLOB(QmUShort i, QmBlob& blob) const override
    {
        const std::string& bytes = At(i).text;
        blob.SetBlob(bytes.data(), static_cast<QmLong>(bytes.size()));
    }
    void PutBLOB(QmUShort i, const QmBlob* blob) override
    {
        // An empty BLOB can have null data, which assign must not be given. Unlike PutAlpha, this
        // does not cut to the field's length.
        Set(i).text.assign(blob->GetData() ? blob->GetData() : "", blob->GetSize());
    }
    QmLong GetBLOBIndex(QmUShort i) const override { return At(i).blobId; }
    QmULong GetRecordLength() const override { return static_cast<QmULong>(m_image.size()); }
    void SetRawRecord(const void* image) override
    {
        // The source must hold GetRecordLength bytes.
        std::memcpy(m_image.data(), image, m_image.size());
    }
    void GetRawRecord(void* image) const override
    {
        std::memcpy(image, m_image.data(), m_image.size());
    }

    // The tests' own: a B field's id, and the raw image.
    void PutBlobId(QmUShort i, QmLong id) { Set(i).blobId = id; }
    // Gives the live buffer: changes to its bytes show in GetRawRecord, and resizing it would
    // change GetRecordLength.
    std::vector<char>& Image() { return m_image; }

private:
    struct Value {
        // A new Value is a blank field, which Clear and PutBlank rely on.
        bool blank = true;
        double number = 0;
        std::string text;
        QmLong blobId = 0;
    };
    QmUShort Length(QmUShort i) const { return static_cast<QmUShort>(GetFieldLength(i)); }
    const Value& At(QmUShort i) const
    {
        CheckFieldIndexRange(i);
        return m_values[i];
    }
    Value& Set(QmUShort i)
    {
        CheckFieldIndexRange(i);
        Value& v = m_values[i];
        // Any put makes the field non-blank, even one of 0 or an empty text.
        v.blank = false;
        return v;
    }

    std::vector<Value> m_values;
    std::vector<char> m_image;
};

// Fields of the given type letters and lengths, laid out one after another.
inline std::unique_ptr<QmFieldList> MakeFields(const std::vector<std::pair<char, QmShort>>& spec)
{
    auto fields = std::make_unique<QmFieldList>();
    // Running byte offset: lengths 4, 2 and 8 give offsets 0, 4 and 6.
    QmUShort offset = 0;
    for (std::size_t i = 0; i < spec.size(); ++i) {
        auto field = std::make_unique<QmField>();
        std::string name = "F" + std::to_string(i);
        field->SetName(name.c_str());
        field->SetAttributes(static_cast<QmShort>(i), spec[i].first, spec[i].second, 0, -1);
        field->SetByteOffset(offset);
        offset = static_cast<QmUShort>(offset + spec[i].second);
        // The list receives the raw pointer, so the unique_ptr has to let go of it.
        fields->push_back(field.release());
    }
    return fields;
}

// What the library start-up makes for the record code: the flag-type registry, the filter
// prototypes and the default format library; gone again at the end of the scope.
class LibraryScope {
public:
    LibraryScope()
    {
        // The registry must exist before the built-in types can be inserted into it.
        FlagTypeRegistry() = std::make_unique<QmFlagTypeRegistry>();
        for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i)
            FlagTypeRegistry()->InsertElement(&theBuiltInFlagType(static_cast<QmBuiltInFlag>(i)));
        QmFilter::InitializeRegistry();
        DefaultFormatLibraryOwner() = std::make_unique<QmFormatLib>(nullptr, true);
        DefaultFormatLibrary() = DefaultFormatLibraryOwner().get();
    }
    ~LibraryScope()
    {
        // Torn down in reverse order of the setup. The plain pointer is cleared before its owner
        // frees the library, so it does not dangle in between.
        DefaultFormatLibrary() = nullptr;
        DefaultFormatLibraryOwner().reset();
        QmFilter::FinalizeRegistry();
        FlagTypeRegistry().reset();
    }
    // A copy would run the teardown a second time.
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
};
