/*
 * Makes a randomly numbered directory under the system's temporary path for one test, and moves
 * bytes in and out of files unchanged by opening them in binary mode.
 */
#include "support/TestDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TestDir::TestDir()
{
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("tessaloom-test-" + std::to_string(rd()));
        // create_directory gives false when the directory already exists, so only a directory made
        // here is kept and later removed.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("could not make a test directory");
}

TestDir::~TestDir()
{
    // With an error_code, a failed removal is not thrown as a filesystem error, which would end
    // the program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TestDir::Write(const std::string& name, const std::string& bytes) const
{
    std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string TestDir::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
