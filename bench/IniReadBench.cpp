// Reads INI files of odd shapes that come from elsewhere: one section whose single line holds
// some megabytes, and many small sections. Prints the seconds each read takes (the time should
// grow with the size of the file, not with its square); asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/io/QmIOInterface.h"

namespace {

using Clock = std::chrono::steady_clock;

double ReadSeconds(const char* sPath, const std::string& text, long& lLines)
{
    {
        std::ofstream file(sPath, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const Clock::time_point start = Clock::now();
    QmIniFile ini(sPath, true, false, QM_IO_READ);
    lLines = 0;
    for (QmLong i = 0; i < ini.GetNumSections(); ++i)
        lLines += ini.GetSection(i)->GetNumLines();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long lMegabytes = argc > 1 ? std::atol(argv[1]) : 32L;
    try {
        QmString sPath;
        QmIOInterface::GetTempFileName(sPath, nullptr, nullptr);
        long lLines = 0;
        for (long size = lMegabytes / 4; size <= lMegabytes; size *= 2) {
            const std::string text =
                "[Long]\r\nkey=" + std::string(static_cast<size_t>(size) << 20, 'x') + "\r\n";
            const double seconds = ReadSeconds(sPath.GetCString(), text, lLines);
            std::printf("one line of %ld MiB: %.3f s\n", size, seconds);
        }
        std::string many;
        for (int i = 0; i < 100000; ++i)
            many += "[Section" + std::to_string(i) + "]\r\nkey=value\r\n";
        const double seconds = ReadSeconds(sPath.GetCString(), many, lLines);
        std::printf("100000 sections, %ld lines: %.3f s\n", lLines, seconds);
        QmIOInterface::Delete(sPath.GetCString());
    } catch (QmException& e) {
        std::fprintf(stderr, "%s\n", e.GetErrorMessage());
        return 1;
    }
    return 0;
}
