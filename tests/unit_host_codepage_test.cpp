// Code page 437 <-> UTF-8, DOS upper case and the control-code glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <iconv.h>
#include <map>
#include <string>
#include <string_view>

#include "host/dos_names.h"
#include "host/host_codepage.h"

namespace {

// Whole-string forms of dos_upper and of the glyphs, which only the tests need.
std::string dos_upper_string(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(dos_upper(static_cast<unsigned char>(c)));
    return out;
}
std::string cp437_to_utf8_glyphs(std::string_view dos) { return cp437_to_utf8(dos, true); }

std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// glibc's converter, the reference for the table.
std::string iconv_convert(const char* from, const char* to, const std::string& in, bool* ok) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *ok = false;
        return {};
    }
    std::string input = in;
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = input.data();
    char* op = out.data();
    size_t il = input.size(), ol = out.size();
    *ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

TEST(Codepage, EveryHighByteToUtf8AndBack) {
    bool have_iconv = false;
    iconv_convert("IBM437", "UTF-8", "A", &have_iconv);
    for (int b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
        const std::string dos(1, static_cast<char>(b));
        const std::string utf8 = cp437_to_utf8(dos);
        EXPECT_GE(utf8.size(), 2u);
        if (have_iconv) {
            bool ok = false;
            EXPECT_EQ(hex(utf8), hex(iconv_convert("IBM437", "UTF-8", dos, &ok)));
            EXPECT_TRUE(ok);
        }
        std::string back;
        EXPECT_TRUE(utf8_to_cp437(utf8, &back));
        EXPECT_EQ(hex(back), hex(dos));
        // Inside a name as well, beside ASCII.
        EXPECT_TRUE(utf8_to_cp437("A" + utf8 + ".TXT", &back));
        EXPECT_EQ(hex(back), hex("A" + dos + ".TXT"));
    }
    if (!have_iconv) GTEST_SKIP() << "no IBM437 converter in this C library: checked only both ways";
}

TEST(Codepage, KnownLettersBothWays) {
    struct Case {
        const char* utf8;
        const char* dos;
    };
    // clang-format off
    const Case cases[] = {
        {"müsik.dat", "m\x81sik.dat"}, {"café.txt", "caf\x82.txt"}, {"NIÑO.DAT", "NI\xA5O.DAT"},
        {"façade", "fa\207ade"},  {"Ärger", "\x8Erger"},       {"ß", "\xE1"},
        {"½±²", "\xAB\xF1\xFD"},       {"spiele/grün/g.exe", "spiele/gr\x81n/g.exe"},
        {"plain/ASCII.TXT", "plain/ASCII.TXT"}, {"", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string dos;
        EXPECT_TRUE(utf8_to_cp437(c.utf8, &dos));
        EXPECT_EQ(hex(dos), hex(c.dos));
        EXPECT_EQ(cp437_to_utf8(c.dos), c.utf8);
    }
}

TEST(Codepage, InvalidUtf8IsTakenByteForByte) {
    // clang-format off
    const char* cases[] = {
        "NI\xA5O.DAT",          // a raw DOS byte, as an earlier ovra extracted it
        "\216RGER.TXT",      // a stray continuation byte first
        "A\xC3",                // a character cut off
        "\xC0\xAF",             // overlong '/'
        "\xED\xA0\x80",         // a surrogate
        "\xF4\x90\x80\x80",     // beyond U+10FFFF
        "\xC3\xBC\x9A",         // valid at first, invalid later: the whole name stays bytes
        "\xFF\xFE",
    };
    // clang-format on
    for (const char* c : cases) {
        SCOPED_TRACE(hex(c));
        std::string dos;
        EXPECT_TRUE(utf8_to_cp437(c, &dos));
        EXPECT_EQ(hex(dos), hex(c));
    }
    // Validity is judged per name of a path: a UTF-8 directory above a raw name.
    std::string dos;
    EXPECT_TRUE(utf8_to_cp437("gr\xC3\xBCn/NI\xA5O.DAT", &dos));
    EXPECT_EQ(hex(dos), hex("gr\x81n/NI\xA5O.DAT"));
}

TEST(Codepage, CharacterWithoutDosForm) {
    struct Case {
        const char* utf8;
        const char* shown;
    };
    // clang-format off
    const Case cases[] = {
        {"日本.txt", "??.txt"},
        {"€.txt", "?.txt"},
        {"a\xE2\x98\xBA.txt", "a?.txt"},  // U+263A: 0x01's picture is no name character
        {"\xF0\x9F\x98\x80", "?"},         // four-byte character
        {"müsik/€", "m\x81sik/?"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string dos;
        EXPECT_FALSE(utf8_to_cp437(c.utf8, &dos));
        EXPECT_EQ(hex(dos), hex(c.shown));
        EXPECT_EQ(hex(utf8_to_cp437_shown(c.utf8)), hex(c.shown));
    }
    EXPECT_EQ(cp437_from_code_point(0x20AC), -1);
    EXPECT_EQ(cp437_from_code_point(0x00DC), 0x9A);
}

TEST(Codepage, DosUpperCaseTable) {
    // Every entry of the table, as the host conventions give it.
    // clang-format off
    const std::map<int, int> table = {
        {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
        {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
        {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
        {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
        {0xA4, 0xA5},
    };
    // clang-format on
    for (int b = 0; b <= 0xFF; ++b) {
        int want = b;
        if (b >= 'a' && b <= 'z') want = b - 32;
        auto it = table.find(b);
        if (it != table.end()) want = it->second;
        EXPECT_EQ(dos_upper(static_cast<unsigned char>(b)), want) << "byte 0x" << std::hex << b;
    }
    EXPECT_EQ(hex(dos_upper_string("m\x81sik.dat caf\x82 ni\xA4o \x84rger")),
              hex("M\x9ASIK.DAT CAFE NI\xA5O \x8ERGER"));
}

TEST(Codepage, ControlCodeGlyphs) {
    const char* glyphs[32] = {
        nullptr, "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
        "►",     "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    };
    for (int c = 1; c < 32; ++c) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << c);
        EXPECT_TRUE(dos_control_code(static_cast<unsigned char>(c)));
        EXPECT_EQ(cp437_to_utf8_glyphs(std::string(1, static_cast<char>(c))), glyphs[c]);
        // Without glyphs the control stays itself.
        EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(c)));
    }
    EXPECT_TRUE(dos_control_code(0x7F));
    EXPECT_EQ(cp437_to_utf8_glyphs("\x7F"), "⌂");
    EXPECT_FALSE(dos_control_code(0));
    EXPECT_FALSE(dos_control_code(' '));
    EXPECT_FALSE(dos_control_code(0x80));
    // clang-format off
    EXPECT_EQ(cp437_to_utf8_glyphs("A\x1B]2;X\007B\r\n\x9A"), "A←]2;X•B♪◙Ü");
    // clang-format on
}

}  // namespace

// Host text is composed before it is converted; a stretch that is not UTF-8 stays byte for
// byte. The first max_chars characters are kept, each one DOS character, and only they judged.
TEST(Codepage, HostTextIsComposedThenConverted) {
    struct Case {
        std::string host;
        size_t max;
        std::string dos;
        bool spelled;
    };
    const Case cases[] = {
        {"mu\u0308sik.dat", std::string::npos, "m\x81sik.dat", true},
        {"A\u030A/e\u0301", std::string::npos, "\x8F/\x82", true},
        {"\xff"
         "e\u0301/e\u0301",
         std::string::npos,
         "\xff"
         "e\xcc\x81/\x82",
         true},  // first stretch not UTF-8
        {"q\u0308", std::string::npos, "q?", false},
        {"\u00fc\u00fc\u00fc", 2, "\x81\x81", true},
        {"ab\u65e5", 2, "ab", true},
        {"ab\u65e5", 3, "ab?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string dos;
        EXPECT_EQ(host_text_to_dos(c.host, &dos, c.max), c.spelled);
        EXPECT_EQ(dos, c.dos);
    }
    EXPECT_EQ(host_name_refused_char("caf\u00e9.txt"), 0u);
    EXPECT_EQ(host_name_refused_char("a\u65e5\u672c"), 0x65E5u);
    EXPECT_EQ(host_name_refused_char("x:y"), unsigned{':'});
    EXPECT_EQ(host_name_refused_char("\xff\x07"), 7u);
    EXPECT_EQ(host_text_to_dos_stored("dir/\u65e5\u672c.exe"), "dir/__.exe");
    EXPECT_EQ(host_text_to_dos_stored("gru\u0308n.exe"), "gr\x81n.exe");
}
