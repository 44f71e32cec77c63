#include "support/options.h"

#include <cstring>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "support/alloc.h"

namespace {
char all_files[] = "*.*";
char* default_patterns[] = {all_files, nullptr};
}  // namespace

void set_patterns(Options* options, char** patterns, int count) {
    if (count <= 0) {
        options->pattern_list.count = 1;
        options->pattern_list.patterns = default_patterns;
        return;
    }
    // Each pattern into code page 437 in place, composed first; one that code page 437 cannot
    // spell matches no DOS name and leaves the list.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        std::string dos;
        if (!host_text_to_dos(patterns[i], &dos)) {
            if (options->pattern_without_dos_form.empty()) options->pattern_without_dos_form = patterns[i];
            continue;
        }
        // One DOS byte per composed character, as a rule no more than its UTF-8 bytes; a
        // character that composes into several may make it longer: it then takes a block of its own.
        if (dos.size() > std::strlen(patterns[i])) patterns[i] = static_cast<char*>(xmalloc(dos.size() + 1));
        std::memcpy(patterns[i], dos.c_str(), dos.size() + 1);
        for (char* p = patterns[i]; *p; ++p)
            if (*p == '/') *p = '\\';
        name_upper_in_place(patterns[i]);
        patterns[kept++] = patterns[i];
    }
    for (int i = kept; i < count; ++i) patterns[i] = nullptr;
    options->pattern_list.count = kept;
    options->pattern_list.patterns = patterns;
}
