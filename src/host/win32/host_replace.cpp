// Putting a complete file in place: renamed or linked by its handle, the mark for deletion
// cleared right before where it has one; an archive that this run holds open replaced by way of
// a name aside; and what a run that ended between those renames left, put right.
#include <cerrno>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool remove_aside(const std::wstring& aside);

}  // namespace

// The name beside a file that the file goes to while another takes its place (see
// replace_open_target).
std::wstring win::aside_name(const std::wstring& path, int k) {
    return path + L".~OVRA~~" + static_cast<wchar_t>(L'0' + k);
}

// What a run that ended between the renames of a replacement left (replace_open_target): an
// old file aside that no live run holds the writers' lock on returns to the name when that is
// missing, and goes when the name is there.
void win::recover_asides(const std::wstring& path) {
    for (int k = 1; k <= 9 && !path.empty(); ++k) {
        const std::wstring aside = aside_name(path, k);
        if (!exists(aside)) continue;
        HANDLE h = CreateFileW(aside.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        const bool abandoned = writers_lock_free(h);
        CloseHandle(h);
        if (abandoned && !exists(path))
            MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
        else if (abandoned)
            remove_aside(aside);
    }
}

namespace {

// The complete file a rename puts in place, held open and marked for deletion (take_complete)
// until the moment it is renamed: a kill before leaves nothing.
// Removed on close, it is never renamed: a link names it.
struct Renamed {
    HANDLE held = INVALID_HANDLE_VALUE;
    bool removed_on_close = false;
    bool kept = false;
    void keep() {
        if (held != INVALID_HANDLE_VALUE && !removed_on_close && !kept) mark_for_deletion(held, false);
        kept = true;
    }
    // The attempt failed: marked again (the system's error kept).
    bool failed() {
        DWORD e = GetLastError();
        if (held != INVALID_HANDLE_VALUE && !removed_on_close && kept) mark_for_deletion(held, true);
        kept = false;
        SetLastError(e);
        return false;
    }
};

// The system has no rename of POSIX semantics: Wine (whose ntdll says so), Windows before 10 1607.
bool no_posix_rename = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;

// A rename with POSIX semantics (Windows 10 1607 and later): readers that hold the old file
// keep it. False where the system has no such rename.
bool rename_posix(const std::wstring& from, const std::wstring& to, Renamed* r) {
    if (no_posix_rename) return false;
    // A file marked for deletion opens only where the system lets it (Wine): else it is kept first.
    auto open = [&] {
        return CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE h = open();
    if (h == INVALID_HANDLE_VALUE && r->held != INVALID_HANDLE_VALUE) {
        r->keep();
        h = open();
    }
    if (h == INVALID_HANDLE_VALUE) return r->failed();
    r->keep();
    size_t bytes = to.size() * sizeof(wchar_t);
    std::string info(sizeof(FILE_RENAME_INFO) + bytes, '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->Flags = 0x1 | 0x2;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, to.data(), bytes);
    constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    BOOL ok = SetFileInformationByHandle(h, FILE_RENAME_INFO_EX, rename, static_cast<DWORD>(info.size()));
    DWORD e = GetLastError();
    if (!ok && (e == ERROR_INVALID_PARAMETER || e == ERROR_CALL_NOT_IMPLEMENTED || e == ERROR_NOT_SUPPORTED))
        no_posix_rename = true;
    CloseHandle(h);
    SetLastError(e);
    return ok != FALSE || r->failed();
}

bool move_replacing(const std::wstring& from, const std::wstring& to, Renamed* r) {
    r->keep();
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE ||
           r->failed();
}

// The old file put aside goes (a read-only one too); false when it cannot.
bool remove_aside(const std::wstring& aside) {
    if (DeleteFileW(aside.c_str())) return true;
    DWORD attributes = GetFileAttributesW(aside.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    return SetFileAttributesW(aside.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(aside.c_str());
}

// Without POSIX semantics a file that is open cannot be renamed over, this run's own handles
// included. Once the readers are out, the old file is renamed aside (an open file may be
// renamed when its handles share deletion, as every handle of ovra and libovra does) and the
// new one takes its name; the old one goes once its last handle closes. Should the second
// rename fail, or the old file not go, each returns to its name and the replacement fails.
}  // namespace

namespace {

// A rename (FileRenameInformation) or a new link (FileLinkInformation) of the file open on h,
// in one request of the system's; the system's error set when it fails.
bool name_by_handle(HANDLE h, const std::wstring& to, bool replace, ULONG information_class) {
    using SetInformation = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, ULONG);
    using ToDosError = ULONG(WINAPI*)(LONG);
    static HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static auto set_information =
        reinterpret_cast<SetInformation>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
    static auto to_dos_error =
        reinterpret_cast<ToDosError>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    if (set_information == nullptr || to_dos_error == nullptr || to.rfind(L"\\\\?\\", 0) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const std::wstring nt = L"\\??\\" + to.substr(4);
    const size_t bytes = nt.size() * sizeof(wchar_t);
    std::string info(sizeof(FILE_RENAME_INFO) + bytes, '\0');  // the layout of both
    auto* name = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    name->ReplaceIfExists = replace ? TRUE : FALSE;
    name->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(name->FileName, nt.data(), bytes);
    uint64_t status_block[2] = {};
    const LONG status = set_information(h, status_block, name, static_cast<ULONG>(info.size()), information_class);
    if (status != 0) SetLastError(to_dos_error(status));
    return status == 0;
}

}  // namespace

bool win::rename_by_handle(HANDLE h, const std::wstring& to, bool replace) {
    return name_by_handle(h, to, replace, 10);  // FileRenameInformation
}

bool win::link_by_handle(HANDLE h, const std::wstring& to, bool replace) {
    return name_by_handle(h, to, replace, 11);  // FileLinkInformation
}

namespace {

// Without a rename of POSIX semantics a file this run holds open (its lock) is never replaced.
bool replace_fails_here(const std::wstring& to) { return no_posix_rename && holds_lock_on(to); }

// The held complete file renamed by its handle, right after its mark is cleared (one step of
// the system's each); else by name.
bool move_in(const std::wstring& from, const std::wstring& to, Renamed* r) {
    if (r->removed_on_close) return link_by_handle(r->held, to, false);
    r->keep();
    if (r->held != INVALID_HANDLE_VALUE && rename_by_handle(r->held, to, false)) return true;
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE || r->failed();
}

bool replace_open_target(const std::wstring& from, const std::wstring& to, Renamed* r) {
    if (!take_readers_out()) return false;
    if (!r->removed_on_close && !replace_fails_here(to) && move_replacing(from, to, r)) return true;
    for (int k = 1; k <= 9; ++k) {
        std::wstring aside = aside_name(to, k);
        if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD e = GetLastError();
            if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) continue;
            return false;
        }
        if (!move_in(from, to, r)) {
            DWORD e = GetLastError();
            MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
            SetLastError(e);
            return false;
        }
        if (remove_aside(aside)) return true;
        // The old file cannot go: both return to their names (a link made goes), and the run fails.
        DWORD e = GetLastError();
        if (r->removed_on_close)
            DeleteFileW(to.c_str());
        else
            MoveFileExW(to.c_str(), from.c_str(), MOVEFILE_WRITE_THROUGH);
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(e);
        return false;
    }
    return false;
}

// A file removed on close takes the name as a new link, over the file there when it is not
// open (Wine replaces no open file), else through replace_open_target.
bool put_in_place(const std::wstring& f, const std::wstring& t, Renamed* r) {
    if (r->removed_on_close) {
        if (link_by_handle(r->held, t, true)) return true;
        DWORD e = GetLastError();
        if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return false;
        return replace_open_target(f, t, r);
    }
    bool ok = rename_posix(f, t, r);
    if (!ok && replace_fails_here(t))
        SetLastError(ERROR_ACCESS_DENIED);
    else if (!ok)
        ok = move_replacing(f, t, r);
    if (ok) return true;
    DWORD e = GetLastError();
    if ((e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) && exists(t)) return replace_open_target(f, t, r);
    SetLastError(e);
    return false;
}

}  // namespace

bool host_rename_path(const std::string& from, const std::string& to) {
    std::wstring f = system_path(from), t = system_path(to);
    if (f.empty() || t.empty()) {
        set_last_error(EINVAL);
        return false;
    }
    Renamed r;
    r.held = take_complete(f, &r.removed_on_close);
    const bool ok = put_in_place(f, t, &r);
    if (!ok) set_last_error_from_system();
    if (r.held != INVALID_HANDLE_VALUE && ok) CloseHandle(r.held);
    // Not renamed: held as it was; across volumes without its mark, to be opened and copied.
    if (r.held != INVALID_HANDLE_VALUE && !ok) {
        if (last_error() != EXDEV) r.failed();
        if (!hold_complete(r.held, f, r.removed_on_close)) CloseHandle(r.held);
    }
    if (!ok) return false;
    resolver_note_removed(from);
    resolver_note_added(to);
    return true;
}
