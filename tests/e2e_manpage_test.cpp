// The manual page renders without a warning and has the usual sections in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

using namespace ovra_test;

namespace {

bool have(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Rendered {
    int status = -1;
    std::string out, err;
};

// The page as the formatter shows it, with groff's warnings all on (-ww), or through man.
Rendered render(const TempDir& dir) {
    const std::string page = OVRA_MANPAGE;
    std::string command;
    if (have("groff"))
        command = "groff -man -Tutf8 -ww -P-cbou '" + page + "'";  // plain text, no emphasis
    else
        command = "MANWIDTH=80 man --warnings -E UTF-8 -P cat -l '" + page + "'";
    command += " >'" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
    Rendered r;
    r.status = std::system(command.c_str());
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    return r;
}

TEST(ManPage, RendersWithoutWarningsAndHasTheUsualSections) {
    OVRA_POSIX_ONLY("the manual page is not the program");
    if (!have("groff") && !have("man")) GTEST_SKIP() << "neither groff nor man is installed";
    TempDir dir;
    Rendered r = render(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const std::vector<std::string> sections = {"NAME",        "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS",
                                               "EXIT STATUS", "FILES",    "EXAMPLES",    "NOTES"};
    size_t at = 0;
    for (const std::string& section : sections) {
        size_t found = r.out.find("\n" + section + "\n", at);
        ASSERT_NE(found, std::string::npos) << section << " missing or out of order";
        at = found + 1;
    }
    EXPECT_NE(r.out.find("keep a library of files inside a program file"), std::string::npos);
}

}  // namespace
