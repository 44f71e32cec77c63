#include "host/host_walk.h"

#include <cerrno>
#include <vector>

#include "host/dos_names.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// The directories of the walk, each held open without sharing deletion, so that none of them
// can be renamed, removed or replaced by a link while the walk goes on below it. Closed when
// the walk ends.
struct Walk {
    std::vector<HANDLE> held;
    std::string dos;  // the DOS path walked so far, with its drive and root as given
    ~Walk() {
        for (HANDLE h : held) CloseHandle(h);
    }
};

std::vector<std::string> split_components(const char* name, std::string* start) {
    std::string s = name;
    size_t pos = has_drive_letter(name) ? 2 : 0;  // drive letters are real here
    if (pos < s.size() && is_dos_separator(s[pos])) ++pos;
    *start = s.substr(0, pos);
    std::vector<std::string> parts;
    while (pos <= s.size()) parts.emplace_back(next_component(s, &pos));
    return parts;
}

// A directory on the way, opened as itself (a link is not followed) and held.
HANDLE open_directory(const std::string& host_path, DWORD* attributes) {
    std::wstring w = system_path(host_path);
    *attributes = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
    if (*attributes == INVALID_FILE_ATTRIBUTES) {
        set_last_error(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_last_error_from_system();
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) info.dwFileAttributes = 0;
    *attributes = info.dwFileAttributes;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        set_last_error(ENOTDIR);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// One step into the directory component: found as the resolver finds names, made when asked
// and missing, held. 0, HOST_LINK_ON_WAY or HOST_NO_DIRECTORY.
int enter(Walk* walk, const std::string& component, bool make, OutputWalk* out) {
    if (!walk->dos.empty() && !is_dos_separator(walk->dos.back()) && !(walk->dos.size() == 2 && walk->dos[1] == ':'))
        walk->dos += '\\';
    walk->dos += component;
    const std::string path = resolve_name(walk->dos.c_str());
    DWORD attributes;
    HANDLE h = open_directory(path, &attributes);
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE && link) {
        out->link = path;
        return HOST_LINK_ON_WAY;
    }
    if (h == INVALID_HANDLE_VALUE && make && attributes == INVALID_FILE_ATTRIBUTES) {
        std::wstring w = system_path(path);
        if (w.empty() || !CreateDirectoryW(w.c_str(), nullptr)) {
            set_last_error_from_system();
        } else {
            resolver_note_added(path);
            h = open_directory(path, &attributes);
        }
    } else if (h == INVALID_HANDLE_VALUE && make) {
        set_last_error(EEXIST);  // a file of that name: no directory can be made there
    }
    if (h == INVALID_HANDLE_VALUE) {
        out->component = component;
        return HOST_NO_DIRECTORY;
    }
    walk->held.push_back(h);
    return 0;
}

int walk_directories(const char* name, bool make, Walk* walk, std::string* leaf, OutputWalk* out) {
    std::vector<std::string> parts = split_components(name, &walk->dos);
    *leaf = parts.back();
    parts.pop_back();
    for (const std::string& component : parts) {
        if (component.empty()) {
            if (make) {
                out->component = component;
                set_last_error(ENOENT);
                return HOST_NO_DIRECTORY;
            }
            continue;
        }
        int r = enter(walk, component, make, out);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace

int host_create_output(const char* name, bool replace, OutputWalk* out, UndoFile* f) {
    Walk walk;
    std::string leaf;
    int r = walk_directories(name, false, &walk, &leaf, out);
    if (r != 0) return r;
    if (leaf.empty()) {
        host_set_error(ENOENT);
        return -1;
    }
    if (!walk.dos.empty() && !is_dos_separator(walk.dos.back()) && !(walk.dos.size() == 2 && walk.dos[1] == ':'))
        walk.dos += '\\';
    walk.dos += leaf;
    // Written under its own name here, removed by the undo while incomplete.
    undo_hold_signals();
    int fd = replace ? win::create_replacing(walk.dos.c_str()) : host_create_new(walk.dos.c_str());
    if (fd >= 0) out->final_path = host_created_path();
    if (fd >= 0 && !undo_file_arm(f, fd, out->final_path)) fd = -1;
    undo_release_signals();
    if (fd == HOST_EXISTS && !host_error_is_exists()) return -1;  // a directory of that name
    return fd;
}

void host_output_take_attributes(int, const OutputWalk&) {}  // create_replacing kept what is kept here

int host_name_output(UndoFile* f, OutputWalk*) {
    undo_file_keep(f);
    return 0;
}

void host_output_release(OutputWalk* walk) { walk->name_dir = walk->old_fd = -1; }  // no handle is kept here

int host_make_output_directories(const char* name, OutputWalk* out) {
    Walk walk;
    std::string leaf;
    return walk_directories(name, true, &walk, &leaf, out);
}

// Files are not written side by side here (host_output_workers is 1): every output takes the
// ordinary way.
int host_output_place(const char*, OutputPlace*) { return -1; }
