// The file helpers of test_support.h for the Windows build of the reader's tests, on
// std::filesystem; paths are UTF-8 as at the library's interface.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace ovra_test {

namespace {

// A narrow string handed straight to path would be read in the system's own code page on Windows.
// Going through u8string marks the bytes as UTF-8, so names outside ASCII survive; utf8_of is the
// way back.
std::filesystem::path host_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

// create_directory returns false when the name is already taken, so a clash just draws another
// random number, up to 100 times. Other failures throw from the call itself.
TempDir::TempDir() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path p = base / ("ovra-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(p)) {
            path = utf8_of(p);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(host_path(path), ec);
}

// Binary mode keeps each "\n" as one byte; text mode would write "\r\n" here and shift every
// position in an archive image.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(host_path(path), std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(host_path(path), std::ios::binary);
    if (!f) return std::string("<missing>");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(host_path(path), ec);
}

}  // namespace ovra_test
