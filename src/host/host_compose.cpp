/*
 * Supplies the utf8proc step that compose_stretches applies to host text.
 */
#include "host/host_compose.h"

#include <cstdlib>
#include <utf8proc.h>

#include "host/compose_stretches.h"

namespace {

bool compose_stretch(std::string_view stretch, std::string* out) {
    utf8proc_uint8_t* composed = nullptr;
    // The length goes along because a string_view need not end in a zero byte.
    utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(stretch.data()),
                                      static_cast<utf8proc_ssize_t>(stretch.size()), &composed,
                                      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n >= 0) out->append(reinterpret_cast<const char*>(composed), static_cast<size_t>(n));
    // utf8proc_map allocates the result and leaves freeing to the caller; after a failure the
    // pointer is null, which free accepts.
    std::free(composed);
    return n >= 0;
}

}  // namespace

std::string compose_host_text(std::string_view text) { return compose_stretches(text, compose_stretch); }
