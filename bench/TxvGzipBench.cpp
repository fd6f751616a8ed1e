// The TXV and GZip file kinds against their plain means: 1,000,000 records of 100 bytes (lines
// of 102 bytes with CR LF). In the same run it times
//   - a plain ReadLine loop on a QmIO over a text file, then a TXV file over the same file opened
//     (which counts its lines) and read with GotoRecord in order (goal: within 3 x);
//   - a plain gzwrite of the same lines, one call per line, then a GZip file written with
//     DataAppend (goal: within 2 x);
//   - a plain gzread loop of one line per call over the written file, then the GZip file read
//     with GotoRecord in order (goal: within 2 x).
// Prints the times and the ratios against the goals. Files go to the system's temporary
// directory and are removed at the end. Asserts nothing.
// Usage: bench_TxvGzipBench [records, 1,000,000 by default]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/gzip/GZipFile.h"
#include "kinds/txd/TXDRec.h"
#include "kinds/txv/TXVFile.h"
#include "records/QmField.h"

namespace {

using namespace bench;

// A ratio equal to the goal still counts as met, so 3.0 against 3.0 gives "met".
const char* Verdict(double ratio, double goal)
{
    return ratio <= goal ? "met" : "NOT MET";
}

// Ends the run through main's handler. The callers go straight on after the call, so it has to
// throw and must not return. The text goes in through "%s", so a percent sign in it is not taken
// as a format.
void Fail(const char* what)
{
    GenerateException("%s", "TxvGzipBench", what);
}

}  // namespace

int main(int argc, char** argv)
{
    // atol gives 0 for text that is not a number; the loops up to count then do nothing.
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    QmString base;
    try {
        InitializeLibrary();
        QmIOInterface::GetTempFileName(base, nullptr, "TxvGzipBench");
        // Create gets the name without its extension, while the later opens use the name with it,
        // so each pair must stay in step.
        const std::string txvBase = std::string(base.GetCString()) + "_lines";
        const std::string txvName = txvBase + ".txv";
        const std::string plainGz = std::string(base.GetCString()) + "_plain.gz";
        const std::string gzBase = std::string(base.GetCString()) + "_bench";
        const std::string gzName = gzBase + ".gz";
        auto fields = MakeFields();
        // One byte longer than a line: ReadLine gets a limit of 103 for lines of 102 bytes.
        std::vector<char> line(kLineLength + 1);
        long expected = 0;
        // The reference sum is built before any timing. Each of the four read loops must reach the
        // same total of byte 20, which shows lost or extra lines without the cost of comparing
        // whole lines.
        for (long i = 1; i <= count; ++i) {
            MakeLine(line.data(), i);
            expected += line[20];
        }

        // ---- TXV ----
        TXVFile().Create(txvBase.c_str(), fields.get(), 0, false);
        {
            // There is no create flag, because Create has just made the file. Truncating drops
            // whatever Create put there, so the file holds exactly these lines. This writing is
            // not timed.
            QmIO out(txvName.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_TRUNCATE);
            out.SetBufferSize(kBufferSize);
            for (long i = 1; i <= count; ++i) {
                MakeLine(line.data(), i);
                out.Write(line.data(), kLineLength);
            }
            out.Close();
        }
        long checksum = 0;
        Clock::time_point start = Clock::now();
        {
            QmIO in(txvName.c_str(), QM_IO_READ);
            in.SetBufferSize(kBufferSize);
            // The loop stops at the first result of zero or less; the checksum comparison below
            // then tells whether that came too early.
            while (in.ReadLine(line.data(), static_cast<unsigned>(line.size())) > 0)
                checksum += line[20];
        }
        const double plainReadLine = SecondsSince(start);
        if (checksum != expected)
            Fail("the plain lines differ");

        checksum = 0;
        start = Clock::now();
        double txvOpen = 0;
        {
            TXVFile file(txvName.c_str(), QM_IO_READ);
            // The time so far covers the opening alone. It is taken off the total below, so a
            // total of 0.5 s with an opening of 0.2 s leaves 0.3 s for the reads.
            txvOpen = SecondsSince(start);
            if (file.GetNumRecords() != count)
                Fail("the TXV file counts other records");
            // The pointer is fetched once and read again after each GotoRecord, so it relies on
            // the file refilling the same record object. The static_cast is unchecked; the record
            // must really be a TXDRec.
            const auto* current = static_cast<const TXDRec*>(file.GetCurrentRecord());
            for (long i = 1; i <= count; ++i) {
                file.GotoRecord(static_cast<QmLong>(i));
                checksum += current->GetLine()[20];
            }
        }
        const double txvTotal = SecondsSince(start);
        const double txvRead = txvTotal - txvOpen;
        if (checksum != expected)
            Fail("the TXV records differ");

        // ---- GZip writing ----
        start = Clock::now();
        {
            gzFile out = gzopen(plainGz.c_str(), "wb");
            if (!out)
                Fail("gzopen failed");
            for (long i = 1; i <= count; ++i) {
                MakeLine(line.data(), i);
                // gzwrite returns the number of uncompressed bytes taken, so anything but a whole
                // line is a failure.
                if (gzwrite(out, line.data(), static_cast<unsigned>(kLineLength)) != kLineLength)
                    Fail("gzwrite failed");
            }
            // zlib may still hold compressed data here. gzclose writes it out, so its result is
            // checked and its time belongs to the measurement.
            if (gzclose(out) != Z_OK)
                Fail("gzclose failed");
        }
        const double plainGzWrite = SecondsSince(start);

        GZipFile().Create(gzBase.c_str(), fields.get(), 0, false);
        start = Clock::now();
        {
            GZipFile file(gzName.c_str(), QM_IO_READ | QM_IO_WRITE);
            std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
            record->PutAlpha(0, "record");
            record->PutAlpha(2, std::string(70, 'x').c_str());
            // Only field 1 changes from line to line, so the other two are set once before the
            // loop.
            for (long i = 1; i <= count; ++i) {
                record->PutLong(1, static_cast<QmLong>(i));
                file.DataAppend(*record);
            }
            // Closing inside the timed block charges the work of finishing the file to this side
            // too, as gzclose does for the plain one.
            file.Close();
        }
        const double gzAppend = SecondsSince(start);

        // ---- GZip reading ----
        checksum = 0;
        start = Clock::now();
        {
            // This reads the file written by GZipFile, not the plain one, so both read timings
            // decompress the same bytes, and the plain zlib loop also checks what DataAppend
            // wrote.
            gzFile in = gzopen(gzName.c_str(), "rb");
            if (!in)
                Fail("gzopen failed");
            // End of file, an error and a short last line all end the loop; the checksum shows
            // whether lines are missing.
            while (gzread(in, line.data(), static_cast<unsigned>(kLineLength)) == kLineLength)
                checksum += line[20];
            gzclose(in);
        }
        const double plainGzRead = SecondsSince(start);
        if (checksum != expected)
            Fail("the written GZip file holds other lines");

        checksum = 0;
        start = Clock::now();
        {
            // Unlike the TXV part, opening and counting are not split off here; they are part of
            // the read time.
            GZipFile file(gzName.c_str(), QM_IO_READ);
            if (file.GetNumRecords() != count)
                Fail("the GZip file counts other records");
            const auto* current = static_cast<const TXDRec*>(file.GetCurrentRecord());
            for (long i = 1; i <= count; ++i) {
                file.GotoRecord(static_cast<QmLong>(i));
                checksum += current->GetLine()[20];
            }
        }
        const double gzRead = SecondsSince(start);
        if (checksum != expected)
            Fail("the GZip records differ");

        TXVFile().DeleteFile(txvName.c_str(), nullptr, true, true);
        GZipFile().DeleteFile(gzName.c_str(), nullptr, true, true);
        QmIOInterface::Delete(plainGz.c_str());
        // The base name is itself a file, made when the temporary name was requested, so it is
        // deleted as well.
        QmIOInterface::Delete(base.GetCString());

        const double txvRatio = Ratio(txvRead, plainReadLine);
        // This ratio includes the opening and is printed without a verdict; the goal is held
        // against the reads alone.
        const double txvTotalRatio = Ratio(txvTotal, plainReadLine);
        const double writeRatio = Ratio(gzAppend, plainGzWrite);
        const double readRatio = Ratio(gzRead, plainGzRead);
        std::printf("TxvGzipBench: %ld records of %ld bytes (lines of %ld bytes)\n", count,
                    static_cast<long>(kRecordLength), static_cast<long>(kLineLength));
        std::printf("  QmIO ReadLine            %8.3f s\n", plainReadLine);
        std::printf("  TXV GotoRecord           %8.3f s  ratio %.2f x (goal: at most 3 x) %s\n",
                    txvRead, txvRatio, Verdict(txvRatio, 3.0));
        std::printf("  TXV Open (counts lines)  %8.3f s  with the reads %.2f x\n", txvOpen,
                    txvTotalRatio);
        std::printf("  gzwrite                  %8.3f s\n", plainGzWrite);
        std::printf("  GZip DataAppend          %8.3f s  ratio %.2f x (goal: at most 2 x) %s\n",
                    gzAppend, writeRatio, Verdict(writeRatio, 2.0));
        std::printf("  gzread                   %8.3f s\n", plainGzRead);
        std::printf("  GZip GotoRecord          %8.3f s  ratio %.2f x (goal: at most 2 x) %s\n",
                    gzRead, readRatio, Verdict(readRatio, 2.0));
        FinalizeLibrary();
    } catch (QmException& e) {
        std::fprintf(stderr, "TxvGzipBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    // A missed goal changes the printed text only; the exit code is 1 just for an exception.
    return 0;
}
