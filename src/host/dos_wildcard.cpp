// The directory search's wildcard rule; pure code, shared by every host.
#include <algorithm>
#include <cstring>

#include "host/dos_names.h"
#include "host/host_search.h"

namespace {

struct Part {
    const char* p;
    size_t n;
};

// The last dot divides: A.B.C gives A.B and C. Without a dot the extension is empty.
void split_at_last_dot(const char* s, Part* base, Part* ext) {
    const char* dot = std::strrchr(s, '.');
    if (dot == nullptr) {
        *base = {s, std::strlen(s)};
        *ext = {s + base->n, 0};
    } else {
        *base = {s, static_cast<size_t>(dot - s)};
        *ext = {dot + 1, std::strlen(dot + 1)};
    }
}

bool part_matches(Part name, Part pattern) {
    size_t length = std::max(name.n, pattern.n);
    bool star = false;
    for (size_t i = 0; i < length; ++i) {
        char pc = i < pattern.n ? name_upper(pattern.p[i]) : ' ';
        char nc = i < name.n ? name_upper(name.p[i]) : ' ';
        if (pc == '*') star = true;
        if (star || pc == '?') continue;
        if (pc != nc) return false;
    }
    return true;
}

}  // namespace

bool dos_wildcard_match(const char* name, const char* pattern) {
    Part nb, ne, pb, pe;
    split_at_last_dot(name, &nb, &ne);
    split_at_last_dot(pattern, &pb, &pe);
    // Both halves must match, so * finds README but not README.TXT, and *.* finds both.
    return part_matches(nb, pb) && part_matches(ne, pe);
}
