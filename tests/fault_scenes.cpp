/*
 * Fills a test's work directory with files of fixed names, sizes and patterns, so that two
 * directories made by the same scene hold the same bytes and can be compared after a run.
 */
#include "fault_scenes.h"

#include <cstdio>

namespace ovra_test {

const std::string fault_exec_bytes = pattern_bytes(3000, 1);

ArchiveImage two_file_archive(size_t a_size, size_t b_size) {
    ArchiveImage img;
    img.exec = fault_exec_bytes;
    img.files = {{"A.TXT", pattern_bytes(a_size, 2)}, {"B.TXT", pattern_bytes(b_size, 3)}};
    return img;
}

void create_scene(const std::string& dir) {
    write_file(dir + "/GAME.EXE", fault_exec_bytes);
    write_file(dir + "/A.TXT", pattern_bytes(40000, 2));
    write_file(dir + "/B.TXT", pattern_bytes(5000, 3));
}

void modify_scene(const std::string& dir) {
    // At these sizes the entries match the A.TXT and B.TXT that create_scene puts on disk.
    write_file(dir + "/GAME.EXE", two_file_archive(40000, 5000).bytes());
    // One stamp for the archive's exec entry in every scene, however far apart they are made.
    set_mtime(dir + "/GAME.EXE", 2001, 6, 7, 8, 9, 10);
    write_file(dir + "/NEW.TXT", pattern_bytes(20000, 4));
    set_mtime(dir + "/NEW.TXT", 2001, 6, 7, 8, 9, 10);
}

void many_files_scene(const std::string& dir) {
    write_file(dir + "/GAME.EXE", fault_exec_bytes);
    for (int k = 1; k <= 100; ++k) {
        // "/F100.DAT" takes 9 characters and the end byte, which fits in 16.
        char name[16];
        std::snprintf(name, sizeof name, "/F%03d.DAT", k);
        write_file(dir + name, pattern_bytes(4000, static_cast<unsigned>(k)));
    }
}

}  // namespace ovra_test
