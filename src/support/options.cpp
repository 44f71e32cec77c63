#include "support/options.h"

#include "host/dos_names.h"

Options options = {0, 0, {0, nullptr}};

namespace {
char all_files[] = "*.*";
char* default_patterns[] = {all_files, nullptr};
}  // namespace

void reset_options() { options = Options{0, 0, {0, nullptr}}; }

void set_patterns(char** patterns, int count) {
    if (count <= 0) {
        options.pattern_list.count = 1;
        options.pattern_list.patterns = default_patterns;
        return;
    }
    for (int i = 0; i < count; ++i) {
        for (char* p = patterns[i]; *p; ++p)
            if (*p == '/') *p = '\\';
        name_upper_in_place(patterns[i]);
    }
    options.pattern_list.count = count;
    options.pattern_list.patterns = patterns;
}
