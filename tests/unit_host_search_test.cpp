// The DOS wildcard rule, extended to names of any length.
#include <gtest/gtest.h>

#include "host/host_search.h"

namespace {

struct WildcardCase {
    const char* name;
    const char* pattern;
    bool match;
};

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(dos_wildcard_match(c.name, c.pattern), c.match) << c.name << " against " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wildcard,
    ::testing::Values(
        // `*` alone: only names without an extension
        WildcardCase{"README", "*", true}, WildcardCase{"A.TXT", "*", false},
        // `*.*`: every name
        WildcardCase{"A.TXT", "*.*", true}, WildcardCase{"README", "*.*", true},
        WildcardCase{"ARCHIVE.TAR.GZ", "*.*", true},
        // `?` matches the padding blank, so a shorter name can match
        WildcardCase{"ABC", "ABC?", true}, WildcardCase{"ABCD", "ABC?", true}, WildcardCase{"ABCDE", "ABC?", false},
        WildcardCase{"AC", "A?C", false}, WildcardCase{"ABC", "A?C", true}, WildcardCase{"A", "*.?", true},
        WildcardCase{"A.B", "*.?", true}, WildcardCase{"A.BC", "*.?", false}, WildcardCase{"AB", "?", false},
        // extensions
        WildcardCase{"TEST.TXT", "*.T?T", true}, WildcardCase{"TEST.TAT", "*.T?T", true},
        WildcardCase{"TEST.TX", "*.T?T", false}, WildcardCase{"TEST.TEXT", "*.T?T", false},
        WildcardCase{"A.DAT", "*.TXT", false}, WildcardCase{"A", "A.", true}, WildcardCase{"A.TXT", "A", false},
        WildcardCase{"A", "A.*", true}, WildcardCase{"AB.TXT", "A.*", false},
        // `*` inside a part: every later position of that part is free
        WildcardCase{"AXYZ.TXT", "A*B.TXT", true}, WildcardCase{"BXB.TXT", "A*B.TXT", false},
        WildcardCase{"A.TXT", "*A.TXT", true},
        // split at the last dot
        WildcardCase{"ARCHIVE.TAR.GZ", "*.GZ", true}, WildcardCase{"ARCHIVE.TAR.GZ", "*.TAR", false},
        WildcardCase{"ARCHIVE.TAR.GZ", "ARCHIVE.*", false}, WildcardCase{"ARCHIVE.TAR.GZ", "*.TAR.GZ", true},
        // long names are not cut to 8.3
        WildcardCase{"ABCDEFGHIJ.TXT", "ABCDEFGHIJ.TXT", true}, WildcardCase{"ABCDEFGH.TXT", "ABCDEFGHIJ.TXT", false},
        WildcardCase{"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", false}, WildcardCase{"A.TEXT", "A.TEX", false},
        WildcardCase{"LONGFILENAME.HTML", "*.HTML", true}, WildcardCase{"LONGFILENAME.HTML", "LONGFILE.*", false},
        // case does not matter on either side
        WildcardCase{"readme.txt", "README.TXT", true}, WildcardCase{"README.TXT", "readme.*", true},
        WildcardCase{"Ab.Txt", "a?.t*", true}, WildcardCase{"ab.txt", "AC.TXT", false}));

}  // namespace
