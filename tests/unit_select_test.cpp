// The name test and the pattern-major walk over a loaded directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/select.h"
#include "support/options.h"

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const MatchCase kMatchCases[] = {
    // "*.*" selects everything, with or without a dot.
    {"*.*", "A.TXT", true},
    {"*.*", "README", true},
    {"*.*", ".", true},
    {"*.*", "", true},
    // A star with no dot behind it ends the test.
    {"*", "README", true},
    {"*", "A.B.C", true},
    {"*AB", "XYZ", true},
    {"A*", "ABC.TXT", true},
    {"A*", "A", true},
    {"A*", "BA", false},
    {"A*B", "AXYZ", true},
    {"A*B", "XAB", false},
    // The pattern's dot pairs with the name's first dot.
    {"*.TXT", "F.TXT", true},
    {"*.TXT", "DIR\\F.TXT", true},
    {"*.TXT", "README", false},
    {"*.TXT", "D.X\\F.TXT", false},
    {"*.TXT", "F.TXTX", false},
    {"*.TXT", "F.TX", false},
    {"*.", "ABC.", true},
    {"*.", "ABC", false},
    {"*.", "ABC.D", false},
    {"*.T*", "A.TXT", true},
    {"*.T*", "A.T", true},
    {"*.T*", "A.X", false},
    {"*.T?T", "A.TXT", true},
    {"*.T?T", "A.TT", false},
    {"AB*.TXT", "ABC.TXT", true},
    {"AB*.TXT", "AB.TXT", true},
    {"AB*.TXT", "ABC.DOC", false},
    // Characters between the star and the dot are not read.
    {"AB*Q.TXT", "ABC.TXT", true},
    {"AB*.TXT", "XYC.TXT", false},
    // '?' takes any one character and also the end of the name, but never goes past it.
    {"A?C", "ABC", true},
    {"A?C", "AC", false},
    {"ABC?", "ABC", false},
    {"ABC?", "ABCD", true},
    {"ABC??", "ABCD", false},
    {"ABC??*", "ABC", false},  // the second '?' would go past the end
    {"A??*.*", "A", false},
    {"A?*.*", "A", true},
    {"ABC?*", "ABC", true},
    {"ABC?*.*", "ABC", true},
    {"ABC?*.TXT", "ABC", false},
    {"?.*", "A", false},
    {"?.*", "A.B", true},
    {"???", "AB", false},
    // A dot in the pattern never matches the end of the name.
    {"*.B", "A.B.C", false},
    {"*.B.C", "A.B.C", true},
    {"A.", "A", false},
    // Plain characters, byte for byte, no case folding.
    {"A.TXT", "A.TXT", true},
    {"A.TXT", "a.txt", false},
    {"A.TXT", "A.TX", false},
    {"A.TX", "A.TXT", false},
    {"", "", true},
    {"", "A", false},
    {"DATA\\*.DAT", "DATA\\X.DAT", true},
    {"DATA\\*.DAT", "X.DAT", false},
};

TEST(SelectNameMatches, Table) {
    for (const MatchCase& c : kMatchCases)
        EXPECT_EQ(name_matches(c.name, c.pattern), c.matches)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

// A small hand-linked dir_list with counted names.
class SelectWalk : public ::testing::Test {
protected:
    std::vector<std::vector<unsigned char>> names;
    std::vector<DirEntry> entries;
    std::vector<std::string> pattern_text;
    std::vector<char*> pattern_slots;

    void make_list(const std::vector<std::string>& list) {
        names.clear();
        entries.assign(list.size(), DirEntry{});
        for (const std::string& n : list) {
            std::vector<unsigned char> counted;
            counted.push_back(static_cast<unsigned char>(n.size()));
            counted.insert(counted.end(), n.begin(), n.end());
            counted.push_back(0);
            names.push_back(counted);
        }
        for (size_t k = 0; k < list.size(); ++k) {
            entries[k].name = names[k].data();
            entries[k].next = k + 1 < list.size() ? &entries[k + 1] : nullptr;
        }
    }

    void use_patterns(const std::vector<std::string>& patterns) {
        pattern_text = patterns;
        pattern_slots.clear();
        for (std::string& p : pattern_text) pattern_slots.push_back(p.data());
        pattern_slots.push_back(nullptr);
        set_patterns(&options, pattern_slots.data(), static_cast<int>(patterns.size()));
    }

    // Indices of the entries the walk yields until null, then checks it stays null.
    std::vector<int> walk() {
        std::vector<int> got;
        SelectionCursor selection = selection_of(entries.empty() ? nullptr : &entries[0], options.pattern_list);
        while (DirEntry* e = next_selected_entry(&selection)) {
            got.push_back(static_cast<int>(e - entries.data()));
            if (got.size() > 100) break;  // a walk that never ends
        }
        EXPECT_EQ(next_selected_entry(&selection), nullptr);
        EXPECT_EQ(next_selected_entry(&selection), nullptr);
        return got;
    }

    Options options;
};

TEST_F(SelectWalk, DefaultPatternYieldsEveryEntryInListOrder) {
    make_list({"GAME.EXE", "README", "A.TXT", "DIR\\B.TXT"});
    set_patterns(&options, nullptr, 0);
    EXPECT_EQ(walk(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SelectWalk, PatternMajorWithDuplicates) {
    make_list({"GAME.EXE", "ABC.EXE", "README", "A.TXT"});
    use_patterns({"A*", "*.EXE"});
    EXPECT_EQ(walk(), (std::vector<int>{1, 3, 0, 1}));
}

TEST_F(SelectWalk, PatternsAreUpperCasedAndSlashesTurned) {
    make_list({"GAME.EXE", "DATA\\X.DAT", "X.DAT"});
    use_patterns({"data/*.dat"});
    EXPECT_STREQ(options.pattern_list.patterns[0], "DATA\\*.DAT");
    EXPECT_EQ(walk(), (std::vector<int>{1}));
}

TEST_F(SelectWalk, PatternsSelectingNothingAddNothing) {
    make_list({"GAME.EXE", "A.TXT", "B.TXT"});
    use_patterns({"*.ZIP", "B*", "*.ZIP", "*.TXT", "NONE"});
    EXPECT_EQ(walk(), (std::vector<int>{2, 1, 2}));
}

TEST_F(SelectWalk, LastEntryMatchedThenNextPatternStartsAtHead) {
    make_list({"GAME.EXE", "A.TXT", "Z.DAT"});
    use_patterns({"Z.DAT", "GAME.EXE", "Z.DAT"});
    EXPECT_EQ(walk(), (std::vector<int>{2, 0, 2}));
}

TEST_F(SelectWalk, NoMatchGivesNullFromTheFirstCall) {
    make_list({"GAME.EXE", "A.TXT"});
    use_patterns({"*.ZIP", "Q?"});
    EXPECT_EQ(walk(), std::vector<int>{});
}

}  // namespace
