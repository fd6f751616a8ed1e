// The appends the TXD benchmarks time: count records of the shared 100-byte layout, numbered from
// 1, added to the file through the given transaction (old-style or logged).
#pragma once

#include <memory>
#include <string>

#include "foundation/QmTypes.h"
#include "kinds/txd/TXDFile.h"

namespace bench {

template <class Transaction>
void AppendNumbered(TXDFile& file, Transaction& transaction, long count)
{
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, "record");
    record->PutAlpha(2, std::string(70, 'x').c_str());
    for (long i = 1; i <= count; ++i) {
        record->PutLong(1, static_cast<QmLong>(i));
        file.AppendRecord(transaction, *record);
    }
}

}  // namespace bench
