/*
 * Converts between code page 437 and UTF-8 one character at a time, by constant tables and without
 * allocating. Towards the host a byte becomes a code point and is then encoded; towards DOS a
 * character is decoded, then looked up backwards in the same table. Upper case has its own table
 * and works on DOS bytes, so host text must be converted before it is folded.
 */
#include "host/host_codepage.h"

namespace {

// Unicode code points of code page 437, bytes 0x80 to 0xFF (the IBM437 table).
const unsigned short cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The pictures of the control codes 0x00-0x1F (0x00 is never shown as one).
const unsigned short cp437_glyphs[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                         0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                         0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                         0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
const unsigned short cp437_glyph_7f = 0x2302;

// DOS upper case of the bytes 0x80-0xA5; every byte from 0xA6 up stays.
const unsigned char upper_high[0xA6 - 0x80] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92,
    0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};

// Three bytes are enough, as the tables hold no code point above 0xFFFF. U+00E9 gives C3 A9,
// U+2592 gives E2 96 92.
size_t encode_utf8(unsigned cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

// The lead byte sets the length and the top bits, and each continuation byte adds six: E2 82 A7
// gives 2, 0x82, then 0x20A7. On a result of 0, *cp is left as it was.
size_t decode_utf8(const unsigned char* s, size_t n, unsigned* cp) {
    unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t length;
    unsigned value, min;
    // C0 and C1 are left out, since they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, value = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, value = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, value = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    // min catches the longer overlong forms: E0 80 AF would give 0x2F, which is below 0x800.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

bool valid_utf8(const unsigned char* s, size_t n) {
    unsigned cp;
    for (size_t i = 0; i < n;) {
        size_t used = decode_utf8(s + i, n - i, &cp);
        if (used == 0) return false;
        i += used;
    }
    return true;
}

unsigned cp437_code_point(unsigned char c) { return c < 0x80 ? c : cp437_high[c - 0x80]; }

// The glyphs of control codes are not looked up, so U+263A gives -1 and a shown control code does
// not convert back.
int cp437_from_code_point(unsigned cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == cp) return 0x80 + i;
    return -1;
}

size_t cp437_char_to_utf8(unsigned char c, bool glyphs, char out[3]) {
    unsigned cp = cp437_code_point(c);
    // Byte 0 is no control code by dos_control_code, so it goes out as a zero byte even with
    // glyphs.
    if (glyphs && dos_control_code(c)) cp = c == 0x7F ? cp437_glyph_7f : cp437_glyphs[c];
    return encode_utf8(cp, out);
}

// Every character takes at least one host byte and gives one DOS byte, so n bytes at dos suffice.
// Nothing is composed here: u followed by U+0308 becomes "u?" and the result is false.
bool utf8_to_cp437_into(const char* host, size_t n, char* dos, size_t* dos_length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(host);
    bool spelled = true;
    size_t out = 0;
    for (size_t start = 0; start < n;) {
        size_t end = start;
        while (end < n && s[end] != '/') ++end;
        if (!valid_utf8(s + start, end - start)) {
            // Raw bytes do not affect the result, whatever their values.
            for (size_t i = start; i < end; ++i) dos[out++] = static_cast<char>(s[i]);
        } else {
            for (size_t i = start; i < end;) {
                unsigned cp = 0;
                // The stretch has passed valid_utf8, so the length is never 0 and the loop moves
                // on.
                i += decode_utf8(s + i, end - i, &cp);
                int b = cp437_from_code_point(cp);
                if (b < 0) {
                    spelled = false;
                    b = '?';
                }
                dos[out++] = static_cast<char>(b);
            }
        }
        // end equals n after the last stretch, where there is no separator to copy.
        if (end < n) dos[out++] = '/';
        start = end + 1;
    }
    *dos_length = out;
    return spelled;
}

unsigned char dos_upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // The bound must agree with the size of upper_high. Some letters lose their accent: 0x82
    // becomes E, while 0x81 becomes 0x9A.
    if (c >= 0x80 && c < 0xA6) return upper_high[c - 0x80];
    return c;
}
