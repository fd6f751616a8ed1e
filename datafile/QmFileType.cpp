#include "datafile/QmFileType.h"

#include <memory>

#include "datafile/QmFile.h"
#include "foundation/QmException.h"

QmFileType::~QmFileType() = default;

QmFile* QmFileType::CreateFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        std::unique_ptr<QmFile> pFile(CreateFileObject());
        pFile->Read(stream);
        return pFile.release();
    }
    QM_CATCH("CreateFileObjectFromStream()", "QmFileType")
}
