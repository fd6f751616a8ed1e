// A file path split into drive, directory, file name and extension, composed again on request.
// A path given to Set is first made absolute (lexically, from the current directory), so every
// holder works with absolute paths. Paths are POSIX paths: "/" separates and there is no drive
// letter, so the drive part is empty, except for a path that begins with exactly two "/": its
// server and share ("//server/share") are its drive.
// The composing getters return text held in the object, valid until the next composing call.
#pragma once

#include "foundation/QmString.h"

class QmFileName {
public:
    explicit QmFileName(const char* sPath = nullptr);
    QmFileName(const QmFileName& rhs);
    QmFileName& operator=(const QmFileName& rhs);
    virtual ~QmFileName();

    void Copy(const QmFileName& rhs);
    void Set(const char* sPath);
    void SetLocation(const char* sLocation);
    void SetDrive(const char* sDrive);
    void SetDirectory(const char* sDirectory);
    void SetFileName(const char* sFileName);
    void SetExtension(const char* sExtension);

    const char* GetFullPath() const;
    const char* GetLocation() const;
    const char* GetCompleteFileName() const;
    const char* GetDrive() const { return drive.GetCString(); }
    const char* GetDirectory() const { return directory.GetCString(); }
    const char* GetFileName() const { return fileName.GetCString(); }
    const char* GetExtension() const { return extension.GetCString(); }

    void ConvertToAbsolutePath();

    // The characters that cannot stand in an extension; a dot followed by one of them belongs
    // to a folder name.
    static bool IsInvalidPathChar(char c);

private:
    // Drive and directory from a location text (the part before the file name).
    void SplitLocation(const QmString& sRest);

    QmString drive;
    QmString directory;
    QmString fileName;
    QmString extension;
    mutable QmString scratch;
};
