#pragma once
// The work directories the fault tests start from, in-process or not.
#include <string>

#include "test_support.h"

namespace ovra_test {

extern const std::string fault_exec_bytes;  // GAME.EXE's executable part (3000 bytes)

using Scene = void (*)(const std::string&);

// GAME.EXE holding A.TXT and B.TXT of these sizes.
ArchiveImage two_file_archive(size_t a_size, size_t b_size);
// For c: a plain GAME.EXE, A.TXT of 40000 and B.TXT of 5000 bytes.
void create_scene(const std::string& dir);
// For a: GAME.EXE holding A.TXT (40000) and B.TXT (5000), and a new NEW.TXT (20000) on disk.
void modify_scene(const std::string& dir);
// For c: a plain GAME.EXE and F001.DAT ... F100.DAT of 4000 bytes each, more than one
// gathered write holds.
void many_files_scene(const std::string& dir);

}  // namespace ovra_test
