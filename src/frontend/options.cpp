#include "frontend/options.h"

unsigned char opt_exclude_paths = 0;
unsigned char opt_update_paths = 0;
PatternList pattern_list = {0, nullptr};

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
    for (int i = 0; i < count; ++i) {
        for (char* p = patterns[i]; *p; ++p) {
            if (*p == '/') *p = '\\';
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
        }
    }
    pattern_list.count = count;
    pattern_list.patterns = patterns;
}
