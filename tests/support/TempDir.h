#pragma once
// A fresh temporary folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // Path of a file inside the folder ("a/b.txt" is fine; folders are not made).
    std::filesystem::path operator/(std::string_view name) const { return root_ / std::string(name); }

    // Writes bytes to a file inside the folder, making its folders.
    void write(std::string_view name, std::string_view bytes) const;
    // Reads a whole file inside the folder ("" when it does not exist).
    std::string read(std::string_view name) const;

private:
    std::filesystem::path root_;
};

// Reads a whole file as bytes ("" when it does not exist).
std::string readFile(const std::filesystem::path& file);
// Writes bytes to a file, making its folders.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// Folder where a test leaves files for a person to look at (screenshots), made on demand.
std::filesystem::path outputDir();

}  // namespace testsupport
