// One field of a data file: name, type letter, length and byte offset in the record buffer,
// precision, description, the field it is mapped to, a user-defined text, category, the number of
// indexes wanted on it, three flag words, and how its values are shown: through a display filter
// (records/QmFilter.h) or through a value format looked up in the format library.
//
// A data file owns one QmField per field in field order (QmFieldList) and reads and writes each
// from its own structure-file section "Field%d" (the 1-based field number). The field owns its
// filter, and its format object only when it was given one with SetFormat(QmFormat&); a format
// found in the format library belongs to the library. The file pointer is not owned.
//
// Flag words: the system-flag word holds the built-in flag types (Hidden 1, Required 2, System 4,
// ReadOnly 8, NonNativeDataSource 16) and any other bits as "Flags"; the user-flag word the
// "UserFlags" key; the file-flag word the user flags a data file declares. Structure-file keys:
// FieldName, Type (first character), Length, ByteOffset, Precision, Description, FormatOption,
// Index, UserDefined, Category, MappedTo, Format, one key per flag type, Flags, UserFlags, and the
// filter keys of records/QmFilter.h. Failures raise QmException, class "QmField".
#pragma once

#include <atomic>
#include <memory>

#include "foundation/QmArrayPointerObject.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmField;
class QmFile;
class QmFilter;
class QmFlagType;
class QmFormat;
class QmFormatLib;
class QmIniSection;

// A data file's fields, in field order; owns them.
using QmFieldList = QmPointerVector<QmField, QmVector<QmField*>>;
// A data file's own user-flag types; owns them.
using QmUserFlagList = QmPointerVector<QmFlagType, QmVector<QmFlagType*>>;

// How a field's values are shown.
enum QmFormatOption : char {
    QM_FORMAT_NONE = 0,
    QM_FORMAT_VALUE_FORMAT = 1,
    QM_FORMAT_DISPLAY_FILTER = 2
};

class QmField : public QmArrayPointerObject {
public:
    QmField();
    // Init, then Copy. Before the library start-up this raises "No format library set".
    QmField(const QmField& other);
    QmField& operator=(const QmField& other);
    // Deletes an owned format and the filter, swallowing failures.
    ~QmField() override;

    // Reads the field from its section (for a mapped field: the section of its target).
    virtual void Read(QmShort wFieldNumber, QmIniSection& section,
                      const QmUserFlagList* pUserFlags);
    // Takes a mapped field's own keys over the target's definition that Read gave it.
    virtual void ReadMappedField(QmShort wFieldNumber, QmIniSection& section);
    virtual void Write(QmIniSection& section, const QmUserFlagList* pUserFlags) const;
    // A new field equal to this one, owned by the caller.
    virtual QmField* Clone() const;

    // Every scalar member to its default.
    void Init();
    void Copy(const QmField& other);

    // ---- Plain members ----
    QmShort GetCategory() const { return m_category; }
    const char* GetDescription() const { return m_description.GetCString(); }
    QmShort GetFieldNumber() const { return m_fieldNumber; }
    QmFile* GetFile() const { return m_file; }
    QmFilter* GetFilter() const { return m_filter; }
    const char* GetFormatName() const { return m_formatName.GetCString(); }
    char GetFormatOption() const { return m_formatOption; }
    QmShort GetIndexCount() const { return m_indexCount; }
    QmUShort GetLength() const { return static_cast<QmUShort>(m_length); }
    const char* GetMappedFieldName() const { return m_mappedFieldName.GetCString(); }
    const char* GetName() const { return m_name.GetCString(); }
    QmUShort GetByteOffset() const { return m_byteOffset; }
    QmShort GetPrecision() const { return m_precision; }
    char GetType() const { return m_type; }
    const char* GetUserDefined() const { return m_userDefined.GetCString(); }
    bool GetOwnsFormat() const { return m_ownsFormat; }
    bool GetUnregisteredFilterIsError() const { return m_unregisteredFilterIsError; }
    void SetCategory(QmShort wCategory) { m_category = wCategory; }
    void SetFile(QmFile* pFile) { m_file = pFile; }
    void SetFormatOption(char cOption) { m_formatOption = cOption; }
    void SetMappedFieldName(const char* sName);
    void SetByteOffset(QmUShort uwOffset)
    {
        m_byteOffset = uwOffset;
        LayoutChanged();
    }
    void SetUserDefined(const char* sText);
    void SetFieldNumber(QmShort wFieldNumber) { m_fieldNumber = wFieldNumber; }
    void SetType(char cType) { m_type = cType; }

    // Changes whenever any field's length or byte offset may have changed and whenever a field
    // is made or destroyed, so what is worked out from the places of fields can be kept while it
    // stays the same.
    static QmUInt64 GetLayoutStamp() { return s_layoutStamp.load(std::memory_order_relaxed); }

    bool IsMapped() const { return !m_mappedFieldName.IsEmpty(); }
    // The user-flag word when bUser, else the system-flag word.
    QmULong GetFlags(bool bUser) const { return bUser ? m_userFlags : m_systemFlags; }
    void SetFlags(QmULong ulFlags, bool bUser);
    QmULong GetFileFlags() const { return m_fileFlags; }
    void SetFileFlags(QmULong ulFlags) { m_fileFlags = ulFlags; }
    void SetHidden(bool bHidden);
    // 0 or less is ignored.
    void SetLength(QmShort wLength);
    // 0 to 32; anything else raises "Invalid parameter for index count.".
    void SetIndexCount(QmShort wCount);
    // Null texts become empty; the category is kept when it is negative.
    void SetName(const char* sName, const char* sDescription = nullptr,
                 const char* sMappedTo = nullptr, QmShort wCategory = -1);
    // Length only when positive, precision only when not negative.
    void SetAttributes(QmShort wFieldNumber, char cType, QmShort wLength, QmShort wPrecision,
                       QmShort wCategory);

    // ---- Formats and filters ----
    // Deletes an owned format, forgets the format, and sets FormatOption 0 unless bKeepOption.
    void ClearFormat(bool bKeepOption);
    // The field gets its own copy of the format: FormatOption 1, the format's name.
    void SetFormat(const QmFormat& format);
    // Option and format name; the field takes ownership of pFilter (null allowed), also when this
    // raises, deleting its former filter unless it is the same. Any name (even empty) needs the default format library:
    // before the library start-up this raises "No format library set".
    void SetFormat(char cOption, const char* sFormatName, QmFilter* pFilter);
    // The default format library (a file has none of its own); null before the start-up.
    QmFormatLib* GetFormatLibrary() const;
    // The field's value format: its own, or the library's format of its name (and type, unless
    // the NonNativeDataSource flag is set), looked up once and kept (the field shares it with the
    // library, so it stays valid while the field holds it); null when there is none.
    QmFormat* GetFormat();

    // The constant name of a type letter; others raise "The character, '%c', is not a valid
    // field type.".
    static const char* GetTypeCString(char cType);

    // ---- Structure-file flag keys ----
    void ReadFlagsFromIni(QmIniSection& section, const QmUserFlagList* pUserFlags);
    void WriteFlagsToIni(QmIniSection& section, const QmUserFlagList* pUserFlags) const;

private:
    void DeleteFilter();
    static void LayoutChanged() { s_layoutStamp.fetch_add(1, std::memory_order_relaxed); }

    static inline std::atomic<QmUInt64> s_layoutStamp{0};

    bool m_ownsFormat = false;
    char m_type = 0;
    QmString m_name;
    QmString m_description;
    QmString m_mappedFieldName;
    QmString m_userDefined;
    QmShort m_length = 0;
    QmShort m_precision = 0;
    QmString m_formatName;
    char m_formatOption = QM_FORMAT_NONE;
    // The field's own copy (owns format) or the library's shared format.
    std::shared_ptr<QmFormat> m_format;
    QmFilter* m_filter = nullptr;
    bool m_unregisteredFilterIsError = true;
    QmShort m_fieldNumber = -1;
    QmShort m_category = -1;
    QmShort m_indexCount = 0;
    QmUShort m_byteOffset = 0;
    QmULong m_systemFlags = 0;
    QmULong m_userFlags = 0;
    QmULong m_fileFlags = 0;
    QmFile* m_file = nullptr;
};
