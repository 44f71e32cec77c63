#include "host/host_compose.h"

#include <cstdlib>
#include <utf8proc.h>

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
        utf8proc_uint8_t* composed = nullptr;
        utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(stretch.data()),
                                          static_cast<utf8proc_ssize_t>(stretch.size()), &composed,
                                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
        if (n >= 0)
            out.append(reinterpret_cast<const char*>(composed), static_cast<size_t>(n));
        else
            out.append(stretch);  // not UTF-8: its bytes stand as they are
        std::free(composed);
        if (end < text.size()) out += '/';
        start = end + 1;
    }
    return out;
}
