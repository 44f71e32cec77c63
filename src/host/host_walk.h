#pragma once
// Output files by directory handle. A DOS path (both separators; a drive prefix dropped; a
// leading separator starts at the root) is walked from the current directory one component at
// a time: each directory is found in its parent as the resolver finds names (host_paths.h),
// opened on its parent's handle with O_NOFOLLOW | O_DIRECTORY, and made there with mkdirat
// when it is missing and asked for. The file is created on its parent's handle (O_CREAT |
// O_EXCL | O_NOFOLLOW). No directory is ever entered through a symbolic link.
//
// The file is written without a name where the file system allows it (O_TMPFILE in its
// directory), else under a temporary name beside (~OVRA~~~.TMP, ~OVRA~~1.TMP, ..., never the
// file's own name), readable by its owner alone while it replaces a file, and gets its own name
// only once complete (host_name_output): a kill never leaves a short file there. A file it
// replaces passes on its owner, group, permission bits, ACL and extended attributes; where the
// new file cannot take its owner or group, where the old file has other hard links, or where
// the directory takes no new file, the old file itself is opened, emptied and written (in place).
#include <string>

#include "host/host_files.h"
#include "host/host_undo.h"

struct OutputWalk {
    // The temporary name the file has while it is written, in name_dir (empty: it has none).
    std::string created_name;
    // Where the file goes (host path; name in name_dir, a handle the walk keeps until
    // host_output_release), and whether a file or link there is replaced.
    std::string final_path;
    std::string final_name;
    int name_dir = -1;
    bool own_name_dir = true;  // false: the resolver's handle of the current directory
    bool replace = false;
    bool in_place = false;  // the old file itself is written: it has its name already
    int old_fd = -1;        // replacing a file (not in place): the old one, whose attributes pass on
    HostWriteKept kept;     // in place: what the writes take from the file, put back once written
    std::string link;       // HOST_LINK_ON_WAY: host path of the symbolic link met
    std::string component;  // HOST_NO_DIRECTORY: the DOS component that is no directory to enter
};

// A directory on the way is a symbolic link: nothing is made below it.
constexpr int HOST_LINK_ON_WAY = -3;
// A directory on the way is missing, cannot be entered, or (host_make_output_directories)
// cannot be made.
constexpr int HOST_NO_DIRECTORY = -4;

// Creates the file, write-only, in directories that exist, to be named by host_name_output;
// f holds it, its removal armed in the same step (a file written in place is only closed).
// `replace`: a file or a symbolic link of that name will be replaced (never written through);
// otherwise only a new name is taken (HOST_EXISTS when a file or link of that name is there).
// Empty components are passed over. A handle; HOST_EXISTS, HOST_LINK_ON_WAY,
// HOST_NO_DIRECTORY, or -1 when the file cannot be created or armed (host_error_text tells why).
int host_create_output(const char* name, bool replace, OutputWalk* walk, UndoFile* f);
// The complete file replacing another takes what the old one had (host_copy_attributes), after
// its last write; nothing to do in place. What the process may not set stays as it is.
void host_output_take_attributes(int fd, const OutputWalk& walk);
// Gives the complete file of f its name (its temporary name gone) and disarms its removal,
// with signals held (undo_hold_signals) so that no signal lands between the steps where the
// file has a name to remove; a replaced file stays whole until then. 0; HOST_EXISTS when, not replacing, a file or link took the name
// meanwhile (nothing of the file is left); -1 with the reason kept (its removal still armed).
int host_name_output(UndoFile* f, OutputWalk* walk);
// Closes the handles the walk keeps.
void host_output_release(OutputWalk* walk);
// Enters or makes each directory component of the name (everything before a separator; an
// empty one cannot be made). 0, HOST_LINK_ON_WAY or HOST_NO_DIRECTORY.
int host_make_output_directories(const char* name, OutputWalk* walk);

// Where a new output file of that name would go, for a writer beside the main thread
// (host_unnamed.h): the directories that exist walked as host_create_output walks them, none
// made, and the last component resolved. 0 with *place set (the caller closes place->dir_fd
// where place->own_dir); HOST_LINK_ON_WAY, HOST_NO_DIRECTORY or -1 otherwise, nothing kept.
struct OutputPlace {
    int dir_fd = -1;
    bool own_dir = false;
    std::string dir_path;   // the directory's host path, as resolve_name spells it
    std::string host_name;  // the file's name in it
    std::string host_path;  // and the file's host path
    bool free = false;      // the directory's listing holds no such name
};
int host_output_place(const char* name, OutputPlace* place);
