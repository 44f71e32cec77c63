// Which sets of entries an extraction may write: inside the data, no byte shared.
#include <gtest/gtest.h>

#include <vector>

#include "archive/entry_ranges.h"

namespace {

struct Range {
    int32_t filepos;
    int32_t size;
};

// An archive with an executable part of 100 bytes and its directory at 1000. entries[0] is
// the exec entry; `picked` are the indices given to the check, in that order.
bool check(const std::vector<Range>& stored, const std::vector<size_t>& picked, int32_t exec_size = 100,
           int64_t dir_pos = 1000) {
    std::vector<DirEntry> entries(stored.size() + 1);
    entries[0].filepos = 0;
    entries[0].size = exec_size;
    for (size_t k = 0; k < stored.size(); ++k) {
        entries[k + 1].filepos = stored[k].filepos;
        entries[k + 1].size = stored[k].size;
    }
    std::vector<const DirEntry*> list;
    list.reserve(picked.size());
    for (size_t k : picked) list.push_back(&entries[k]);
    return entry_ranges_ok(list.data(), list.size(), &entries[0], exec_size, dir_pos);
}

}  // namespace

TEST(EntryRanges, TheLayoutThatIsWrittenPasses) {
    EXPECT_TRUE(check({{100, 400}, {500, 0}, {500, 500}}, {0, 1, 2, 3}));
    EXPECT_TRUE(check({{100, 400}, {500, 500}}, {2, 1, 0}));            // in any order
    EXPECT_TRUE(check({{100, 400}, {500, 500}}, {1, 1, 2, 1}));         // an entry picked twice
    EXPECT_TRUE(check({{100, 0}, {100, 0}, {1000, 0}}, {0, 1, 2, 3}));  // empty ones at the ends
    EXPECT_TRUE(check({}, {0}, 0, 0));                                  // nothing but an empty exec part
    EXPECT_TRUE(check({{100, 400}, {300, 400}}, {1}));                  // only what is picked counts
}

TEST(EntryRanges, OverlapsAndEntriesOutsideTheDataFail) {
    struct Case {
        const char* what;
        std::vector<Range> stored;
        std::vector<size_t> picked;
    };
    const std::vector<Case> cases = {
        {"the same bytes twice", {{100, 400}, {100, 400}}, {1, 2}},
        {"a partial overlap", {{100, 400}, {499, 10}}, {2, 1}},
        {"one inside another", {{100, 400}, {200, 10}}, {1, 2}},
        {"inside the executable part", {{99, 10}}, {1}},
        {"into the directory", {{995, 6}}, {1}},
        {"an empty entry behind the directory", {{1001, 0}}, {1}},
        {"an empty entry in the executable part", {{50, 0}}, {1}},
        {"negative size", {{200, -1}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(check(c.stored, c.picked));
    }
    EXPECT_FALSE(check({}, {0}, 1001, 1000));  // the executable part runs into the directory
}
