#pragma once
// The program's entry: banner, options, archive check, PatternList, dispatch.
[[noreturn]] int ovra_main(int argc, char** argv);
[[noreturn]] void print_usage();
