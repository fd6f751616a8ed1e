/*
 * Turns lookup keys into numbers, folded texts or byte strings that compare without virtual calls.
 * QmTLTPlainKindOf settles the kind, which QmTLTMakePlainKey then takes on trust, while
 * QmTLTAppendPlainForm looks it up itself. The conversions mirror the LessThan methods of the
 * keys, so ordering and folding must change in both together.
 */
#include "tlt/QmTLTPlainKey.h"

#include <typeinfo>

#include "foundation/QmException.h"

// Exact classes only, because a derived class may override LessThan and order differently from its
// plain form.
QmTLTPlainKind QmTLTPlainKindOf(const QmTLTLookupKey& key)
{
    QM_TRY
    {
        const std::type_info& kind = typeid(key);
        if (kind == typeid(QmTLTIntegerLookupKey))
            return QmTLTPlainKind::INTEGER;
        if (kind == typeid(QmTLTAlphaLookupKey))
            return QmTLTPlainKind::ALPHA;
        if (kind == typeid(QmTLTCharLookupKey))
            return QmTLTPlainKind::CHAR;
        if (kind == typeid(QmTLTNullLookupKey))
            return QmTLTPlainKind::NULLKEY;
        return QmTLTPlainKind::NONE;
    }
    QM_CATCH("QmTLTPlainKindOf()", "QmTLTPlainKey")
}

// The letters in the order of QmTLTPlainKind.
char QmTLTPlainKindLetter(QmTLTPlainKind kind)
{
    QM_TRY
    {
        static const char kLetters[] = {0, 'N', 'I', 'C', 'A'};
        return kLetters[static_cast<int>(kind)];
    }
    QM_CATCH("QmTLTPlainKindLetter()", "QmTLTPlainKey")
}

QmTLTPlainKey QmTLTMakePlainKey(const QmTLTLookupKey& key, QmTLTPlainKind kind)
{
    // The casts below are unchecked, so kind must come from QmTLTPlainKindOf for this same key.
    QM_TRY
    {
        QmTLTPlainKey plain;
        switch (kind) {
        case QmTLTPlainKind::INTEGER:
            plain.lNumber = static_cast<const QmTLTIntegerLookupKey&>(key).GetValue();
            break;
        case QmTLTPlainKind::CHAR:
            plain.lNumber =
                static_cast<signed char>(static_cast<const QmTLTCharLookupKey&>(key).GetValue());
            break;
        // lNumber stays 0, so the text alone decides the comparison.
        case QmTLTPlainKind::ALPHA:
            QmTLTFoldText(static_cast<const QmTLTAlphaLookupKey&>(key).GetText(), plain.sText);
            break;
        case QmTLTPlainKind::NULLKEY:
        case QmTLTPlainKind::NONE:
            break;
        }
        return plain;
    }
    QM_CATCH("QmTLTMakePlainKey()", "QmTLTPlainKey")
}

bool QmTLTAppendPlainForm(const QmTLTLookupKey& key, std::string& sForm, std::string& sKinds)
{
    QM_TRY
    {
        const QmTLTPlainKind kind = QmTLTPlainKindOf(key);
        if (kind == QmTLTPlainKind::NONE)
            return false;
        const char letter = QmTLTPlainKindLetter(kind);
        sForm += letter;
        sKinds += letter;
        switch (kind) {
        case QmTLTPlainKind::INTEGER: {
            // Flipping the sign bit makes unsigned byte order match signed order: -1 becomes 7F FF
            // FF FF and 0 becomes 80 00 00 00.
            const QmULong u =
                static_cast<QmULong>(static_cast<const QmTLTIntegerLookupKey&>(key).GetValue()) ^
                0x80000000u;
            for (int shift = 24; shift >= 0; shift -= 8)
                sForm += static_cast<char>((u >> shift) & 0xFF);
            break;
        }
        case QmTLTPlainKind::CHAR:
            sForm += static_cast<char>(
                static_cast<unsigned char>(static_cast<const QmTLTCharLookupKey&>(key).GetValue()) ^
                0x80);
            break;
        case QmTLTPlainKind::ALPHA:
            for (const char* p = static_cast<const QmTLTAlphaLookupKey&>(key).GetText(); *p; ++p)
                sForm += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
            // Marks where the text ends. Without it the key pairs "XA", "Y" and "X", "AY" would
            // both give "AXAAY" and count as equal.
            sForm += '\0';
            break;
        case QmTLTPlainKind::NULLKEY:
        case QmTLTPlainKind::NONE:
            break;
        }
        return true;
    }
    QM_CATCH("QmTLTAppendPlainForm()", "QmTLTPlainKey")
}

void QmTLTFoldText(const char* sText, std::string& sFolded)
{
    QM_TRY
    {
        sFolded.assign(sText);
        for (char& c : sFolded) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
    QM_CATCH("QmTLTFoldText()", "QmTLTPlainKey")
}

// Folds only sText, as it goes, so no temporary string is built; sFolded must already be folded.
// "ab" against "AC" gives -1 at the second byte.
int QmTLTCompareFolded(const char* sText, const std::string& sFolded)
{
    QM_TRY
    {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(sText);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(sFolded.c_str());
        for (;; ++a, ++b) {
            const unsigned char ca =
                (*a >= 'a' && *a <= 'z') ? static_cast<unsigned char>(*a - 'a' + 'A') : *a;
            if (ca != *b)
                return ca < *b ? -1 : 1;
            // The bytes are equal here, so a zero means that both texts ended together.
            if (ca == 0)
                return 0;
        }
    }
    QM_CATCH("QmTLTCompareFolded()", "QmTLTPlainKey")
}
