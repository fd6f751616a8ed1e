// A fresh directory for one test's files, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Full path of a file in the directory.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    // Writes bytes to a file in the directory and returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Reads a whole file's bytes.
    static std::string Read(const std::string& path);

private:
    std::filesystem::path m_path;
};
