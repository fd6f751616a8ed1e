/*
 * Finds a format by name across several dictionaries in two passes: first those that have it
 * loaded, in list order whatever the search direction, then all of them in search direction, which
 * may read their files. Because a loaded copy wins over the direction, adding a dictionary under
 * backward search has to unload older copies of its formats. Two function-local statics at the end
 * hold the process-wide default library.
 */
#include "records/QmFormatLib.h"

#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/io/QmIOInterface.h"

namespace {

constexpr const char* kClass = "QmFormatLib";

}  // namespace

QmFormatLib::QmFormatLib(const char* sDictionaryFile, bool bSearchForward)
    : m_searchForward(bSearchForward)
{
    QM_TRY
    {
        if (sDictionaryFile && *sDictionaryFile)
            AddDictionary(sDictionaryFile, false, 'A');
    }
    QM_CATCH("QmFormatLib()", kClass)
}

QmFormatLib::~QmFormatLib() = default;

// The unique_ptr gives the dictionary up only after push_back has returned, so an exception before
// that deletes it.
bool QmFormatLib::AddDictionary(const char* sFileName, bool bLoadAll, char cDefaultType)
{
    QM_TRY
    {
        if (!sFileName || !*sFileName)
            GenerateException("null pointer: sFileName", kClass);
        const QmFileName name(sFileName);
        const QmString path(name.GetFullPath());
        const bool exists = QmIOInterface::Exists(path);
        std::unique_ptr<QmFormatDict> dictionary;
        if (exists) {
            // The comparison there is byte for byte, so it needs the full path and not the name as
            // passed in.
            RemoveDictionary(path);
            dictionary = std::make_unique<QmFormatDict>(path, bLoadAll, cDefaultType);
            if (!m_searchForward && !m_dictionaries.empty()) {
                // The newest dictionary wins: drop the older copies of its formats.
                std::string names;
                // Lists the sections of the file, loaded or not. The new dictionary is not in
                // m_dictionaries yet, so its own loaded formats are left alone.
                dictionary->GetAllFormatNames(names);
                // Walks the NUL-separated names up to the empty one. The index is asked for again
                // until it is -1, since one dictionary can hold both "DATE" and "date" and each
                // matches.
                for (const char* p = names.c_str(); *p; p += std::strlen(p) + 1)
                    for (QmFormatDict* older : m_dictionaries)
                        for (QmLong i; (i = older->GetLoadedFormatIndex(p)) >= 0;)
                            older->UnloadFormat(i);
            }
        } else {
            // Built without a file and named afterwards, because constructing it with the path
            // would read the owner, and reading creates a missing file.
            dictionary = std::make_unique<QmFormatDict>(nullptr, false, 'I');
            dictionary->SetName(path);
        }
        m_dictionaries.push_back(dictionary.get());
        dictionary.release();
        return exists;
    }
    QM_CATCH("AddDictionary()", kClass)
}

QmFormatPointer QmFormatLib::Find(const char* sFormatName, char cType, bool bTyped)
{
    // cType is used only when bTyped is true.
    auto ask = [&](QmFormatDict& dictionary) {
        return bTyped ? dictionary.GetFormat(sFormatName, cType)
                      : dictionary.GetFormat(sFormatName);
    };
    // The first dictionary with the format loaded gives the final answer, even a null one. A typed
    // request may make it load the format again from its own file.
    for (QmFormatDict* dictionary : m_dictionaries)
        if (dictionary->GetLoadedFormatIndex(sFormatName) >= 0)
            return ask(*dictionary);
    // Nothing is loaded under this name, so each dictionary tries its file until one returns a
    // format.
    if (m_searchForward) {
        for (QmFormatDict* dictionary : m_dictionaries)
            if (QmFormatPointer format = ask(*dictionary))
                return format;
    } else {
        for (auto it = m_dictionaries.rbegin(); it != m_dictionaries.rend(); ++it)
            if (QmFormatPointer format = ask(**it))
                return format;
    }
    return nullptr;
}

QmFormatPointer QmFormatLib::GetFormat(const char* sFormatName)
{
    QM_TRY
    {
        return Find(sFormatName, 0, false);
    }
    QM_CATCH("GetFormat(char *sFormatName)", kClass)
}

QmFormatPointer QmFormatLib::GetFormat(const char* sFormatName, char cType)
{
    QM_TRY
    {
        return Find(sFormatName, cType, true);
    }
    QM_CATCH("GetFormat()", kClass)
}

void QmFormatLib::RemoveDictionary(const char* sFileName)
{
    QM_TRY
    {
        if (!sFileName)
            return;
        for (auto it = m_dictionaries.begin(); it != m_dictionaries.end(); ++it)
            if (std::strcmp((*it)->GetFileName(), sFileName) == 0) {
                // Erasing invalidates the iterator, so the loop must not go on.
                m_dictionaries.erase(it);
                return;
            }
    }
    QM_CATCH("RemoveDictionary(char *sUnloadName)", kClass)
}

void QmFormatLib::RemoveDictionary(QmLong lIndex)
{
    QM_TRY
    {
        (void)m_dictionaries[lIndex];  // the container's range check
        m_dictionaries.erase(m_dictionaries.begin() + lIndex);
    }
    QM_CATCH("RemoveDictionary(long lIndex)", kClass)
}

// Created on the first call, so it does not depend on the initialization order of other statics.
// The reference lets start-up and shut-down assign to it.
std::unique_ptr<QmFormatLib>& DefaultFormatLibraryOwner()
{
    static std::unique_ptr<QmFormatLib> owner;
    return owner;
}

// Does not follow the owner by itself; whoever changes one must set the other.
QmFormatLib*& DefaultFormatLibrary()
{
    static QmFormatLib* library = nullptr;
    return library;
}
