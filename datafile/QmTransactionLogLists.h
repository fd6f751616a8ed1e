// The two lists of the transaction log file (a list file, foundation/io/QmIOListBase.h): the
// list of entries, one per logged transaction, newest first, each a status record with the
// sub-list of its logged actions in the order they were added.
//
// Blocks (16 bytes, 64-bit little-endian words, 0 = none): entry node (entry block, next entry
// node); entry block (status record, head of the action list); action node (logged action, next
// action node). Records are stored as the list file's serialized objects.
#pragma once

#include "datafile/QmFileTransactionStatus.h"
#include "datafile/QmRecordActionListWrapper.h"
#include "foundation/io/QmIOList.h"
#include "foundation/io/QmIOListOfLists.h"

using QmRecordActionList = QmIOList<QmRecordActionListWrapper>;
using QmTransactionEntryList = QmIOListOfLists<QmFileTransactionStatus, QmRecordActionList>;
