#include "records/QmField.h"

#include <memory>

#include "foundation/QmException.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "records/QmFieldType.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"
#include "records/QmFormat.h"
#include "records/QmFormatLib.h"

namespace {

const char* const kClass = "QmField";
const QmShort kMaximumIndexCount = 32;

// The bits a flag value occupies once shifted into place; a wider value is cut to them.
QmULong FlagBits(const QmFlagType& flag, QmULong ulValue)
{
    const int position = flag.GetBitPosition();
    // Shifting a 32-bit word by a negative count or by 32 and more is undefined, so a flag with
    // such a position contributes no bits.
    if (position < 0 || position > 31)
        return 0;
    // The mask is stored in place, so it is shifted down to limit the value and the result is
    // shifted up again. With mask 0x30 at position 4, a value of 7 is cut to 3 and gives 0x30.
    return (ulValue & (flag.GetMask() >> position)) << position;
}

bool IsOneBitFlag(const QmFlagType& flag)
{
    const int position = flag.GetBitPosition();
    // Mask 0x08 at position 3 shifts down to 1 and is read as a boolean key; mask 0x30 at position
    // 4 shifts down to 3 and is read as a number.
    return position >= 0 && position <= 31 && (flag.GetMask() >> position) == 1;
}

// Step 2 of reading flags: one flag type's key into a flag word.
void ReadFlag(QmIniSection& section, const QmFlagType& flag, QmULong& ulWord)
{
    // Bits are only ever added to ulWord, so the caller must start from a cleared word. A missing
    // key reads as 0 or false and adds nothing.
    if (!IsOneBitFlag(flag)) {
        const QmInt value = section.GetInt(flag.GetName(), 0);
        ulWord |= FlagBits(flag, static_cast<QmULong>(value));
    } else if (section.GetBool(flag.GetName(), false)) {
        ulWord |= flag.GetMask();
    }
}

// Writes the key of a flag type whose bits are set in ulWord and clears them there.
void WriteFlag(QmIniSection& section, const QmFlagType& flag, QmULong& ulWord)
{
    const int position = flag.GetBitPosition();
    if (position < 0 || position > 31)
        return;
    const QmULong value = (ulWord & flag.GetMask()) >> position;
    // No key is written for a zero value; ReadFlag gets the same zero back from its default.
    if (value == 0)
        return;
    // The choice between boolean and number must match the one in ReadFlag, or the key would not
    // read back.
    if (IsOneBitFlag(flag))
        section.SetBool(flag.GetName(), true);
    else
        section.SetInt(flag.GetName(), static_cast<QmInt>(value));
    // Clearing the bits tells the caller what is still unwritten. With word 0x31 and mask 0x30 at
    // position 4, the key gets 3 and 0x01 remains for other flag types or the numeric key.
    ulWord &= ~flag.GetMask();
}

// Turns a missing registry into an exception, so callers can use the reference without a null
// check. The dereference relies on GenerateException not returning.
QmFlagTypeRegistry& Registry()
{
    QmFlagTypeRegistry* registry = QmFlagType::GetRegistry();
    if (!registry)
        GenerateException("No flag type registry set", kClass);
    return *registry;
}

}  // namespace

QmField::QmField()
{
    Init();
}

QmField::QmField(const QmField& other) : QmArrayPointerObject()
{
    QM_TRY
    {
        Init();
        try {
            // Init has to come first, because the setters Copy uses skip some values, such as a
            // length of 0, and leave the member as it was.
            Copy(other);
        } catch (...) {
            // The destructor does not run for a field whose constructor failed.
            ClearFormat(false);
            DeleteFilter();
            throw;
        }
    }
    QM_CATCH("Copy Constructor", kClass)
}

QmField& QmField::operator=(const QmField& other)
{
    QM_TRY
    {
        Copy(other);
        return *this;
    }
    QM_CATCH("operator=()", kClass)
}

QmField::~QmField()
{
    LayoutChanged();
    try {
        ClearFormat(false);
        DeleteFilter();
    } catch (...) {
    }
}

// Goes through the copy constructor of QmField, so a derived class has to override this to have
// its own type and members copied.
QmField* QmField::Clone() const
{
    QM_TRY
    {
        return new QmField(*this);
    }
    QM_CATCH("Clone()", kClass)
}

void QmField::Init()
{
    LayoutChanged();
    m_ownsFormat = false;
    m_type = 0;
    m_length = 0;
    m_precision = 0;
    m_formatOption = QM_FORMAT_NONE;
    m_format = nullptr;
    m_filter = nullptr;
    m_unregisteredFilterIsError = true;
    m_fieldNumber = -1;
    m_category = -1;
    m_indexCount = 0;
    m_byteOffset = 0;
    m_systemFlags = 0;
    m_userFlags = 0;
    m_fileFlags = 0;
    m_file = nullptr;
}

void QmField::Copy(const QmField& other)
{
    QM_TRY
    {
        if (&other == this)
            return;
        SetName(other.GetName(), other.GetDescription(), other.GetMappedFieldName(),
                other.m_category);
        SetAttributes(other.m_fieldNumber, other.m_type, other.m_length, other.m_precision,
                      other.m_category);
        SetByteOffset(other.m_byteOffset);
        SetIndexCount(other.m_indexCount);
        SetUserDefined(other.GetUserDefined());
        if (other.m_ownsFormat && other.m_format)
            SetFormat(*other.m_format);
        else
            SetFormat(other.m_formatOption, other.GetFormatName(), nullptr);
        if (other.m_filter) {
            std::unique_ptr<QmFilter> filter(other.m_filter->Clone());
            DeleteFilter();
            m_filter = filter.release();
        }
        m_file = other.m_file;
        m_systemFlags = other.m_systemFlags;
        m_userFlags = other.m_userFlags;
        m_fileFlags = other.m_fileFlags;
        m_category = other.m_category;
    }
    QM_CATCH("Copy()", kClass)
}

void QmField::SetMappedFieldName(const char* sName)
{
    QM_TRY
    {
        m_mappedFieldName = sName ? sName : "";
    }
    QM_CATCH("SetMappedFieldName()", kClass)
}

void QmField::SetUserDefined(const char* sText)
{
    QM_TRY
    {
        m_userDefined = sText ? sText : "";
    }
    QM_CATCH("SetUserDefined()", kClass)
}

void QmField::SetFlags(QmULong ulFlags, bool bUser)
{
    if (bUser)
        m_userFlags = ulFlags;
    else
        m_systemFlags = ulFlags;
}

void QmField::SetHidden(bool bHidden)
{
    // QM_HIDDEN_FLAG is a bit position, not a mask, hence the shift; the other system flags keep
    // their state.
    const QmULong hidden = 1u << QM_HIDDEN_FLAG;
    if (bHidden)
        m_systemFlags |= hidden;
    else
        m_systemFlags &= ~hidden;
}

void QmField::SetLength(QmShort wLength)
{
    if (wLength > 0)
        m_length = wLength;
    LayoutChanged();
}

void QmField::SetIndexCount(QmShort wCount)
{
    QM_TRY
    {
        if (wCount < 0 || wCount > kMaximumIndexCount)
            GenerateException("Invalid parameter for index count.", kClass);
        m_indexCount = wCount;
    }
    QM_CATCH("SetIndexCount()", kClass)
}

// The defaulted arguments count as null texts, so a call with the name alone also empties the
// description and the mapped name, after which IsMapped is false.
void QmField::SetName(const char* sName, const char* sDescription, const char* sMappedTo,
                      QmShort wCategory)
{
    QM_TRY
    {
        m_name = sName ? sName : "";
        m_description = sDescription ? sDescription : "";
        m_mappedFieldName = sMappedTo ? sMappedTo : "";
        if (wCategory >= 0)
            m_category = wCategory;
    }
    QM_CATCH("SetName()", kClass)
}

void QmField::SetAttributes(QmShort wFieldNumber, char cType, QmShort wLength, QmShort wPrecision,
                            QmShort wCategory)
{
    m_fieldNumber = wFieldNumber;
    m_type = cType;
    if (wLength > 0)
        m_length = wLength;
    if (wPrecision >= 0)
        m_precision = wPrecision;
    m_category = wCategory;
    LayoutChanged();
}

const char* QmField::GetTypeCString(char cType)
{
    QM_TRY
    {
        return QmFieldType::GetTypeCString(cType);
    }
    QM_CATCH("GetTypeCString()", kClass)
}

void QmField::DeleteFilter()
{
    // Setting the pointer to null makes a repeated call harmless and keeps the destructor from
    // deleting the filter twice.
    delete m_filter;
    m_filter = nullptr;
}

// ---- Formats and filters ----

void QmField::ClearFormat(bool bKeepOption)
{
    // Only this field's share is released, so a library format lives on while the library holds
    // it. The format name stays as well, and GetFormat would look it up again unless the caller
    // replaces it.
    m_format.reset();
    m_ownsFormat = false;
    if (!bKeepOption)
        m_formatOption = QM_FORMAT_NONE;
}

// The clone and the name are taken before ClearFormat because the argument may be the very format
// this field holds, which ClearFormat could destroy. A Clone that throws therefore leaves the
// field unchanged.
void QmField::SetFormat(const QmFormat& format)
{
    QM_TRY
    {
        std::shared_ptr<QmFormat> copy(format.Clone());
        QmString name(format.GetName());
        ClearFormat(false);
        m_formatOption = QM_FORMAT_VALUE_FORMAT;
        m_formatName = name;
        m_format = std::move(copy);
        m_ownsFormat = true;
    }
    QM_CATCH("SetFormat()", kClass)
}

void QmField::SetFormat(char cOption, const char* sFormatName, QmFilter* pFilter)
{
    // The field owns pFilter from here on, also when this fails.
    std::unique_ptr<QmFilter> filter(pFilter != m_filter ? pFilter : nullptr);
    // The library check and the copy of the name come before the first change to the field, so a
    // failure there keeps the old format and filter. The guard above holds null when pFilter is
    // already the field's filter, since deleting it on failure would leave m_filter dangling.
    QM_TRY
    {
        if (sFormatName && !GetFormatLibrary())
            GenerateException("No format library set", kClass);
        QmString name(sFormatName);
        ClearFormat(false);
        m_formatOption = cOption;
        m_formatName = name;
        if (pFilter != m_filter) {
            // Reached with a different filter or with null; null simply drops the filter held.
            DeleteFilter();
            m_filter = filter.release();
        }
    }
    QM_CATCH("SetFormat()", kClass)
}

QmFormatLib* QmField::GetFormatLibrary() const
{
    return DefaultFormatLibrary();
}

// A lookup that yields null is not remembered, so the next call tries again. A format once found
// is kept even if the type or the NonNativeDataSource flag changes later; ClearFormat or SetFormat
// makes the field let go of it.
QmFormat* QmField::GetFormat()
{
    QM_TRY
    {
        if (m_format || m_formatName.IsEmpty())
            return m_format.get();
        QmFormatLib* library = GetFormatLibrary();
        if (!library)
            return nullptr;
        const bool nonNative = (m_systemFlags & (1u << QM_NONNATIVE_DATA_SOURCE_FLAG)) != 0;
        m_format =
            nonNative ? library->GetFormat(m_formatName) : library->GetFormat(m_formatName, m_type);
        m_ownsFormat = false;
        return m_format.get();
    }
    QM_CATCH("GetFormat()", kClass)
}

// ---- Structure file ----

void QmField::ReadFlagsFromIni(QmIniSection& section, const QmUserFlagList* pUserFlags)
{
    // Both words are built in locals and stored only after their keys are read, so a failure up to
    // then keeps the old flags. Named keys and the numeric key are combined: Hidden set to true
    // and Flags set to 32 give 1 | 32 = 33.
    QM_TRY
    {
        QmFlagTypeRegistry& registry = Registry();
        QmULong system = 0;
        QmULong user = 0;
        for (const QmFlagType* flag : registry) {
            if (flag)
                ReadFlag(section, *flag, flag->GetIsBuiltIn() ? system : user);
        }
        system |= static_cast<QmULong>(section.GetInt("Flags", 0));
        user |= static_cast<QmULong>(section.GetInt("UserFlags", 0));
        m_systemFlags = system;
        m_userFlags = user;
        if (pUserFlags) {
            // Without a list of user flags the file-flag word keeps its former value.
            QmULong file = 0;
            for (const QmFlagType* flag : *pUserFlags) {
                if (flag)
                    ReadFlag(section, *flag, file);
            }
            m_fileFlags = file;
        }
    }
    QM_CATCH("ReadFlagsFromIni()", kClass)
}

// Works on copies of the words, from which WriteFlag removes what it has written, so the numeric
// key gets only bits without a named key. A system word of 33 is written as Hidden true and Flags
// 32, which ReadFlagsFromIni joins to 33 again.
void QmField::WriteFlagsToIni(QmIniSection& section, const QmUserFlagList* pUserFlags) const
{
    QM_TRY
    {
        QmFlagTypeRegistry& registry = Registry();
        QmULong system = m_systemFlags;
        for (const QmFlagType* flag : registry) {
            // Once no bits are left, the remaining flag types have nothing to write.
            if (system == 0)
                break;
            if (flag && flag->GetIsBuiltIn())
                WriteFlag(section, *flag, system);
        }
        if (system != 0)
            section.SetInt("Flags", static_cast<QmInt>(system));
        QmULong user = m_userFlags;
        for (const QmFlagType* flag : registry) {
            if (user == 0)
                break;
            if (flag && !flag->GetIsBuiltIn())
                WriteFlag(section, *flag, user);
        }
        if (user != 0)
            section.SetInt("UserFlags", static_cast<QmInt>(user));
        if (pUserFlags) {
            // This word has no numeric key, so only bits covered by a type in the list are
            // written.
            QmULong file = m_fileFlags;
            for (const QmFlagType* flag : *pUserFlags) {
                if (file == 0)
                    break;
                if (flag)
                    WriteFlag(section, *flag, file);
            }
        }
    }
    QM_CATCH("WriteFlagsToIni()", kClass)
}

void QmField::Read(QmShort wFieldNumber, QmIniSection& section, const QmUserFlagList* pUserFlags)
{
    QM_TRY
    {
        m_fieldNumber = wFieldNumber;
        m_name = section.GetString("FieldName", "");
        m_description = "";
        m_mappedFieldName = "";
        ReadFlagsFromIni(section, pUserFlags);
        m_type = section.GetString("Type", "")[0];
        // Both read before either is set, so that a failed read changes no place unannounced.
        const QmShort wLength = static_cast<QmShort>(section.GetInt("Length", 0));
        const QmUShort uwOffset = static_cast<QmUShort>(section.GetInt("ByteOffset", 0));
        m_length = wLength;
        m_byteOffset = uwOffset;
        LayoutChanged();
        m_precision = static_cast<QmShort>(section.GetInt("Precision", 0));
        m_description = section.GetString("Description", "");
        m_formatOption = static_cast<char>(section.GetInt("FormatOption", 0));
        SetIndexCount(static_cast<QmShort>(section.GetInt("Index", 0)));
        m_userDefined = section.GetString("UserDefined", "");
        m_category = static_cast<QmShort>(section.GetInt("Category", -1));
        if (section.FindKey("FilterType") >= 0 && section.FindKey("Format") >= 0)
            GenerateException("Field %d can not be both filtered and formatted.", kClass,
                              static_cast<int>(m_fieldNumber));
        DeleteFilter();
        m_filter = QmFilter::ReadRegisteredFilterFromIniSection(
                       section, m_unregisteredFilterIsError, theNullProgress())
                       .release();
        if (m_filter)
            m_formatOption = QM_FORMAT_DISPLAY_FILTER;
        QmString format(section.GetString("Format", ""));
        if (format.IsEmpty())
            return;
        m_formatOption = QM_FORMAT_VALUE_FORMAT;
        SetFormat(QM_FORMAT_VALUE_FORMAT, format, nullptr);
    }
    QM_CATCH("Read()", kClass)
}

// Hidden, Category, the filter and the format change only when this section has the key; otherwise
// the values Read took from the target stay. The name, the mapped name and the field number are
// always replaced, and the description is emptied.
void QmField::ReadMappedField(QmShort wFieldNumber, QmIniSection& section)
{
    QM_TRY
    {
        m_fieldNumber = wFieldNumber;
        m_name = section.GetString("FieldName", "");
        m_description = "";
        m_mappedFieldName = section.GetString("MappedTo", "");
        if (section.FindKey("Hidden") >= 0)
            SetHidden(section.GetBool("Hidden", false));
        m_category = static_cast<QmShort>(section.GetInt("Category", m_category));
        const bool hasFilter = section.FindKey("FilterType") >= 0;
        const bool hasFormat = section.FindKey("Format") >= 0;
        if (hasFilter && hasFormat)
            GenerateException("Field %d can not be both filtered and formatted.", kClass,
                              static_cast<int>(m_fieldNumber));
        if (hasFilter) {
            DeleteFilter();
            m_filter = QmFilter::ReadRegisteredFilterFromIniSection(
                           section, m_unregisteredFilterIsError, theNullProgress())
                           .release();
            if (m_filter)
                m_formatOption = QM_FORMAT_DISPLAY_FILTER;
        }
        if (hasFormat) {
            QmString format(section.GetString("Format", ""));
            if (!format.IsEmpty())
                m_formatOption = QM_FORMAT_VALUE_FORMAT;
            // The null filter deletes one taken over from the target. An empty Format value gets
            // here too: it empties the name inherited from the target, so GetFormat then returns
            // null.
            SetFormat(m_formatOption, format, nullptr);
        }
    }
    QM_CATCH("ReadMappedField()", kClass)
}

// A mapped field ends after FieldName and MappedTo, as its type, length and offset come from the
// target's section when it is read. Precision, FormatOption, Category and Index are left out at 0,
// 0, -1 and 0; these must stay equal to the defaults in Read, or an omitted key would come back as
// another value.
void QmField::Write(QmIniSection& section, const QmUserFlagList* pUserFlags) const
{
    QM_TRY
    {
        section.SetString("FieldName", m_name);
        section.SetString("MappedTo", m_mappedFieldName);
        if (IsMapped())
            return;
        section.SetString("Format", m_formatName);
        section.SetString("UserDefined", m_userDefined);
        const char type[2] = {m_type, '\0'};
        section.SetString("Type", type);
        section.SetInt("Length", m_length);
        section.SetInt("ByteOffset", m_byteOffset);
        section.SetString("Description", m_description);
        if (m_precision != 0)
            section.SetInt("Precision", m_precision);
        if (m_formatOption != 0)
            section.SetInt("FormatOption", m_formatOption);
        if (m_category != -1)
            section.SetInt("Category", m_category);
        if (m_indexCount != 0)
            section.SetInt("Index", m_indexCount);
        if (m_filter)
            QmFilter::WriteRegisteredFilterToIniSection(section, *m_filter, theNullProgress());
        WriteFlagsToIni(section, pUserFlags);
    }
    QM_CATCH("Write", kClass)
}
