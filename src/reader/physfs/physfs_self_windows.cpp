// The running program's own file on Windows: the file GetModuleFileNameW names (as ovra_open_self
// opens it), in UTF-8.
#include <windows.h>

#include <vector>

#include "physfs_self.h"

bool physfs_self_path(std::string* path) {
    std::vector<wchar_t> wide(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (n == 0) return false;
        // A path that fits is counted without its NUL, so n stays below the size; a truncated one
        // gives n equal to it.
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        // Doubling from 260 reaches 33280 on the eighth try, the last one made.
        if (wide.size() >= 32768) return false;
        wide.resize(wide.size() * 2);
    }
    // Measures only; the explicit length means no NUL is counted.
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    path->assign(static_cast<size_t>(bytes), '\0');
    return WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), path->data(), bytes, nullptr,
                               nullptr) == bytes;
}
