#include "host/host_walk.h"

#include <cerrno>
#include <vector>

#include "host/dos_names.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_undo.h"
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

namespace {

// The temporary names beside, tried in turn, as on POSIX.
std::string temp_name(int k) { return k == 0 ? "~OVRA~~~.TMP" : "~OVRA~~" + std::to_string(k) + ".TMP"; }

// What is at the output's name: 0 nothing; HOST_EXISTS a file or link (host_error_is_exists);
// -1 a directory or a device, or a read-only file to be replaced.
int name_taken(const std::string& path, bool replace) {
    std::wstring w = system_path(path);
    DWORD attributes = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
    if (w.empty()) return host_set_error(EINVAL), -1;
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return host_set_error(EISDIR), -1;
    if (!link && (attributes & FILE_ATTRIBUTE_DEVICE)) return host_set_error(EINVAL), -1;
    if (!replace) return host_set_error(EEXIST), HOST_EXISTS;
    if (!link && (attributes & FILE_ATTRIBUTE_READONLY)) return host_set_error(EACCES), -1;
    return 0;
}

// The k-th temporary name beside the host path.
std::string beside(const std::string& path, int k) {
    std::string dir, leaf;
    split_host_path(path, &dir, &leaf);
    if (dir == ".") return temp_name(k);
    return dir + (is_dos_separator(dir.back()) || dir.back() == ':' ? "" : "\\") + temp_name(k);
}

// A new file under the first free temporary name beside path; its host path in *temp.
int create_beside(const std::string& path, bool removed_on_close, std::string* temp) {
    for (int k = 0; k < 10; ++k) {
        *temp = beside(path, k);
        int fd = create_new(*temp, removed_on_close);
        if (fd != HOST_EXISTS) return fd;
    }
    host_set_error(EEXIST);  // all ten names beside are taken
    return -1;
}

// A replacement over the file it replaces: removed on close, by a link made over it in one
// step; else its mark cleared and renamed over it by its handle. The old file stays whole until
// then.
bool put_over(int fd, const std::string& made, const OutputWalk& walk) {
    const std::wstring to = system_path(walk.final_path);
    if (files[fd].removed_on_close && link_by_handle(files[fd].handle, to, true)) return true;
    if (files[fd].removed_on_close) return set_last_error_from_system(), false;
    if (!keep_file(fd)) return set_last_error_from_system(), false;
    if (rename_by_handle(files[fd].handle, to, true)) {
        resolver_note_removed(made);
        return true;
    }
    return host_rename_path(made, walk.final_path);
}

// A new file removed on close: a link gives it its name, which must still be free.
int name_by_link(int fd, const OutputWalk& walk) {
    if (link_by_handle(files[fd].handle, system_path(walk.final_path), false)) {
        resolver_note_added(walk.final_path);
        return 0;
    }
    DWORD e = GetLastError();
    set_last_error(errno_of(e));
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? HOST_EXISTS : -1;
}

}  // namespace

// The file is written marked for deletion: beside its name, removed on close, where the volume
// has links (a link names it once complete); else a new one at its name, a replacement beside
// the file it replaces, its mark cleared once complete.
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
    const std::string path = resolve_name(walk.dos.c_str());
    const int taken = name_taken(path, replace);
    if (taken != 0) return taken;
    out->final_path = path;
    out->replace = replace;
    const bool links = volume_has_links(path);
    undo_hold_signals();
    std::string made = path;
    int fd = replace || links ? create_beside(path, links, &made) : create_new(path, false);
    if (fd >= 0 && !undo_file_arm(f, fd, made)) fd = -1;
    undo_release_signals();
    if (fd == HOST_EXISTS && !host_error_is_exists()) return -1;  // a directory of that name meanwhile
    return fd;
}

// A replacement takes none of the old file's attributes here: it is a new file, as one made in
// the old one's place would be.
void host_output_take_attributes(int, const OutputWalk&) {}

int host_name_output(UndoFile* f, OutputWalk* walk) {
    const int fd = f->fd;
    undo_hold_signals();
    int r = 0;
    if (walk->replace)
        r = put_over(fd, f->path, *walk) ? 0 : -1;
    else if (files[fd].removed_on_close)
        r = name_by_link(fd, *walk);
    else if (!keep_file(fd))
        r = (set_last_error_from_system(), -1);
    if (r == 0) {
        files[fd].complete = false;  // in its place: closed as any file, never held
        undo_file_keep(f);
    }
    if (r == HOST_EXISTS) undo_file_discard(f);
    undo_release_signals();
    return r;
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
