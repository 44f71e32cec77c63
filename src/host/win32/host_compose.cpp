#include "host/host_compose.h"

#include "host/compose_stretches.h"
#include "host/win32/win_host.h"

namespace {

// The system's own composition (NormalizeString); false for a stretch that is not valid UTF-8.
bool compose_stretch(std::string_view stretch, std::string* out) {
    int n = stretch.empty() ? 0
                            : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, stretch.data(),
                                                  static_cast<int>(stretch.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, stretch.data(), static_cast<int>(stretch.size()),
                            wide.data(), n);
    int room = n > 0 ? NormalizeString(NormalizationC, wide.data(), n, nullptr, 0) : 0;
    std::wstring composed(room > 0 ? static_cast<size_t>(room) : 0, L'\0');
    int made = room > 0 ? NormalizeString(NormalizationC, wide.data(), n, composed.data(), room) : 0;
    if (made <= 0) return false;
    *out += win::narrow(composed.data(), static_cast<size_t>(made));
    return true;
}

}  // namespace

// Stretch by stretch between '/' as on POSIX; a stretch that is not valid UTF-8 stands as it is.
std::string compose_host_text(std::string_view text) { return compose_stretches(text, compose_stretch); }
