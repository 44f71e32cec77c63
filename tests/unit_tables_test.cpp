// The dispatch table and the option table: a row names only what the other table holds, and
// no letter stands twice.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frontend/command_table.h"
#include "frontend/option_table.h"

TEST(Tables, LettersAreUniqueAndOptionsNameOnlyCommands) {
    std::set<char> commands;
    for (const Command& c : command_rows()) {
        EXPECT_TRUE(commands.insert(c.letter).second) << c.letter;
        EXPECT_EQ(find_command(std::string(1, c.letter).c_str()), &c);
        EXPECT_NE(c.run, nullptr) << c.letter;
    }
    std::set<char> options;
    for (const OptionRow& o : option_rows()) {
        EXPECT_TRUE(options.insert(o.letter).second) << o.letter;
        for (const char* l = o.commands; l != nullptr && *l; ++l)
            EXPECT_EQ(commands.count(*l), 1u) << o.letter << " names " << *l;
    }
}

TEST(Tables, OnlyOneLetterWordsAreCommands) {
    for (const char* word : {"", "aa", "A", "L", "list", "q"}) EXPECT_EQ(find_command(word), nullptr) << word;
}
