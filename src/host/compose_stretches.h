#pragma once
// The walk both compositions (host_compose.cpp) take through host text: stretch by stretch
// between '/' separators. Pure code.
#include <string>
#include <string_view>

// Text in ASCII as it is; else each stretch as compose appends it to out (true), or as it is
// when compose cannot (false: not UTF-8).
inline std::string compose_stretches(std::string_view text, bool (*compose)(std::string_view, std::string*)) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view stretch = text.substr(start, end - start);
        if (!compose(stretch, &out)) out.append(stretch);
        if (end < text.size()) out += '/';
        start = end + 1;
    }
    return out;
}
