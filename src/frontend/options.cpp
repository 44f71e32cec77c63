#include "frontend/options.h"

#include <cstring>
#include <string>

#include "host/host_codepage.h"

unsigned char opt_exclude_paths = 0;
unsigned char opt_update_paths = 0;
PatternList pattern_list = {0, nullptr};
std::string pattern_without_dos_form;

namespace {
char all_files[] = "*.*";
char* default_patterns[] = {all_files, nullptr};
}  // namespace

void set_patterns(char** patterns, int count) {
    if (count <= 0) {
        pattern_list.count = 1;
        pattern_list.patterns = default_patterns;
        return;
    }
    // Each pattern in code page 437 (never longer than its UTF-8), in place; one that code
    // page 437 cannot spell matches no DOS name and leaves the list.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        std::string dos;
        if (!utf8_to_cp437(patterns[i], &dos)) {
            if (pattern_without_dos_form.empty()) pattern_without_dos_form = patterns[i];
            continue;
        }
        for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(dos_upper(static_cast<unsigned char>(c)));
        std::memcpy(patterns[i], dos.c_str(), dos.size() + 1);
        patterns[kept++] = patterns[i];
    }
    for (int i = kept; i < count; ++i) patterns[i] = nullptr;
    pattern_list.count = kept;
    pattern_list.patterns = patterns;
}
