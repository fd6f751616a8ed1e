// What the tests of a process killed in the middle of a logged commit share: a progress object
// that kills its process at a given step of the commit, that is right after that many actions
// were applied and their inverses written, the rollback files a commit left in a directory, and
// the inverses of one, last applied first.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datafile/QmRecordActionListWrapper.h"
#include "foundation/QmBlob.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmCoding.h"
#include "support/TestDir.h"

namespace killedcommit {

class KillingProgress : public QmNullProgress {
public:
    explicit KillingProgress(int iStep) : m_step(iStep) {}
    void StepBy(QmLong n) override
    {
        if (n > 0 && ++m_steps == m_step)
            kill(getpid(), SIGKILL);
    }

private:
    int m_step;
    int m_steps = 0;
};

// The rollback files ("BC_" names) in the directory.
inline std::vector<std::string> RollbackFiles(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        if (item.path().filename().string().rfind("BC_", 0) == 0)
            names.push_back(item.path().string());
    }
    return names;
}

// Calls use with each inverse of the rollback file, read with the data file, from the file's end.
template <class Use>
void ForEachInverse(const std::string& rollbackFile, QmFile* pFile, Use&& use)
{
    const std::string bytes = TestDir::Read(rollbackFile);
    QmUInt64 end = bytes.size();
    while (end != 0) {
        ASSERT_GE(end, 8u);
        const QmUInt64 start =
            DecodeFixed64(reinterpret_cast<const unsigned char*>(bytes.data()) + end - 8);
        ASSERT_LT(start, end - 8);
        QmBlob record(bytes.data() + start, static_cast<QmULong>(end - 8 - start));
        QmRecordActionListWrapper inverse(pFile);
        inverse.Read(record);
        EXPECT_EQ(inverse.GetState(), 'K');
        use(inverse.GetAction());
        end = start;
    }
}

}  // namespace killedcommit
