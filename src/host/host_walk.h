#pragma once
// Output files by directory handle. A DOS path (both separators; a drive prefix dropped; a
// leading separator starts at the root) is walked from the current directory one component at
// a time: each directory is found in its parent as the resolver finds names (host_paths.h),
// opened on its parent's handle with O_NOFOLLOW | O_DIRECTORY, and made there with mkdirat
// when it is missing and asked for. The file is created on its parent's handle (O_CREAT |
// O_EXCL | O_NOFOLLOW). No directory is ever entered through a symbolic link.
#include <string>

struct OutputWalk {
    std::string created;  // the file made: its host path
    // and a handle of its directory with the file's name there, for the undo that removes it by
    // handle: the caller's, to hand to undo_remove_at or to close with host_output_release.
    int created_dir = -1;
    std::string created_name;
    std::string link;       // HOST_LINK_ON_WAY: host path of the symbolic link met
    std::string component;  // HOST_NO_DIRECTORY: the DOS component that is no directory to enter
};

// A directory on the way is a symbolic link: nothing is made below it.
constexpr int HOST_LINK_ON_WAY = -3;
// A directory on the way is missing, cannot be entered, or (host_make_output_directories)
// cannot be made.
constexpr int HOST_NO_DIRECTORY = -4;

// Creates the file, write-only, in directories that exist. `replace`: a file or a symbolic link
// of that name is removed and a new file made in its place (as host_create); otherwise only a
// new file (HOST_EXISTS when a file or link of that name is there). Empty components are
// passed over. A handle; HOST_EXISTS, HOST_LINK_ON_WAY, HOST_NO_DIRECTORY, or -1 when the file
// cannot be created (host_error_text tells why).
int host_create_output(const char* name, bool replace, OutputWalk* walk);
// Closes the handle of the made file's directory.
void host_output_release(OutputWalk* walk);
// Enters or makes each directory component of the name (everything before a separator; an
// empty one cannot be made). 0, HOST_LINK_ON_WAY or HOST_NO_DIRECTORY.
int host_make_output_directories(const char* name, OutputWalk* walk);
