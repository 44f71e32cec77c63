/*
 * Prepares text for a UTF-8 console and can gather output into larger writes. The two marking
 * functions put a mark byte before name bytes that need special treatment, and console_utf8_text
 * resolves those marks while it converts code page 437 to UTF-8. gather_write fills a shared
 * buffer that take_gathered hands over and empties.
 */
#include "host/console_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host_codepage.h"
#include "host/host_console.h"

namespace {

// The Unicode format characters that reorder or hide text on a UTF-8 terminal: U+200B-U+200F,
// U+202A-U+202E, U+2060-U+2069, U+FEFF. The length of the one at s (n bytes left), or 0.
size_t format_character_at(const unsigned char* s, size_t n) {
    if (n < 3) return 0;
    if (s[0] == 0xE2 && s[1] == 0x80 && ((s[2] >= 0x8B && s[2] <= 0x8F) || (s[2] >= 0xAA && s[2] <= 0xAE))) return 3;
    if (s[0] == 0xE2 && s[1] == 0x81 && s[2] >= 0xA0 && s[2] <= 0xA9) return 3;
    if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return 3;
    return 0;
}

bool gather = false;
bool first_out = false;
char gathered[64 * 1024];
volatile size_t gathered_length = 0;

}  // namespace

void set_gathering(bool on) { gather = on; }

bool gathering() { return gather; }

void gather_write(const char* data, size_t length, void (*direct)(const char*, size_t)) {
    // The first write goes out directly even while gathering is on; only later ones wait in the
    // buffer.
    if (!gather || !first_out) {
        first_out = true;
        direct(data, length);
        return;
    }
    // The flush has to bring gathered_length back to 0, or the copy below could run past the
    // buffer. It also keeps earlier text ahead of a large piece written directly.
    if (gathered_length + length > sizeof gathered) con_flush();
    if (length >= sizeof gathered) {
        direct(data, length);
        return;
    }
    std::memcpy(gathered + gathered_length, data, length);
    gathered_length = gathered_length + length;
}

size_t take_gathered(const char** data) {
    // The buffer counts as empty from here on, but its bytes stay in place, so the caller must use
    // them before the next gather_write.
    size_t length = gathered_length;
    gathered_length = 0;
    *data = gathered;
    return length;
}

std::string console_utf8_text(const char* text, size_t length, bool crlf) {
    std::string out;
    out.reserve(length + 16);
    char buf[3];
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A mark that is the last byte has nothing to apply to and is converted like an ordinary
        // character.
        if ((c == glyph_mark || c == raw_mark) && i + 1 < length) {
            unsigned char next = static_cast<unsigned char>(text[++i]);
            if (c == raw_mark)
                out += static_cast<char>(next);
            else
                out.append(buf, cp437_char_to_utf8(next ^ 0x40, true, buf));
            continue;
        }
        bool acts = c == '\n' || c == '\r' || c == '\t';
        if (crlf && c == '\n') out += '\r';
        out.append(buf, cp437_char_to_utf8(c, !acts, buf));
    }
    return out;
}

std::string marked_name(std::string_view dos) {
    std::string out;
    out.reserve(dos.size());
    for (char c : dos) {
        // The mark bytes are escaped too, so a name cannot start a marked pair of its own.
        // Flipping bit 0x40 keeps the raw control code out of the text: 0x0A becomes 0x4A, and
        // console_utf8_text flips it back to show the glyph.
        if (dos_control_code(static_cast<unsigned char>(c)) || c == glyph_mark || c == raw_mark) {
            out += glyph_mark;
            c = static_cast<char>(c ^ 0x40);
        }
        out += c;
    }
    return out;
}

std::string marked_host_name(std::string_view host) {
    std::string out;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(host.data());
    for (size_t i = 0; i < host.size(); ++i) {
        unsigned char c = bytes[i];
        size_t format = format_character_at(bytes + i, host.size() - i);
        if (format > 0) {
            out += '?';
            i += format - 1;
        } else if (c == 0xC2 && i + 1 < host.size() && bytes[i + 1] < 0xA0) {
            // C2 80 to C2 9F encode the control characters U+0080 to U+009F; both bytes together
            // become one question mark.
            out += '?';
            ++i;
        } else if (c >= 0x80) {
            out += raw_mark;
            out += static_cast<char>(c);
        } else {
            out += marked_name(host.substr(i, 1));
        }
    }
    return out;
}

// Steps back over the continuation bytes at the end, then cuts at their lead byte: "a" followed by
// E2 82 leaves "a". A line ending in ASCII is unchanged.
void drop_cut_character(std::string* line) {
    size_t end = line->size();
    while (end > 0 && (static_cast<unsigned char>((*line)[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>((*line)[end - 1]) >= 0xC0) line->resize(end - 1);
}

void con_printf(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        con_write(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list is started again for the second pass.
    va_start(args, format);
    (void)std::vsnprintf(big.data(), big.size(), format, args);  // the same text, measured above
    va_end(args);
    con_write(big.data(), static_cast<size_t>(n));
}
