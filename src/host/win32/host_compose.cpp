#include "host/host_compose.h"

#include "host/win32/win_host.h"

// The system's own composition (NormalizeString), stretch by stretch between '/' as on POSIX;
// a stretch that is not valid UTF-8 stands as it is.
std::string compose_host_text(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view stretch = text.substr(start, end - start);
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
        if (made > 0)
            out += win::narrow(composed.data(), static_cast<size_t>(made));
        else
            out.append(stretch);
        if (end < text.size()) out += '/';
        start = end + 1;
    }
    return out;
}
