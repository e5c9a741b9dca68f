/*
 * Gives tests a throwaway folder and whole-file byte access. TempDir creates the folder and
 * deletes it when destroyed; its read and write resolve names inside it and pass them to the free
 * functions, which work on any path.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kesh-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const { writeFile(*this / name, bytes); }

std::string TempDir::read(std::string_view name) const { return readFile(*this / name); }

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    // A bare file name has no parent to create.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path outputDir() {
    const char* env = std::getenv("KESH_TEST_OUTPUT");
    // An empty variable counts as unset.
    std::filesystem::path dir = env && *env ? env : KESH_TEST_OUTPUT;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testsupport
