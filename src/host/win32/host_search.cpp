/*
 * Starts a DOS-style file search by reading the whole host directory in one pass. Each entry is
 * filtered by its attributes, then by name, and a link that matches takes its size and time from
 * its target. The matches gather in a local list that goes to report_matches with the search
 * state, and host_find_next then supplies the first result. The directory handle is closed before
 * that, so none stays open between calls.
 */
#include "host/host_search.h"

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"
#include "host/search_order.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// A link is reported as the file it names, with that file's size and stamp; one that names a
// directory or nothing is not reported.
bool follow_link(const std::string& path, int64_t* size, FILETIME* written) {
    // Backup semantics let the open succeed on a directory too, so the attribute test below is
    // what turns such a target away.
    HANDLE h = open_shared(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!ok) return false;
    *size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    *written = info.ftLastWriteTime;
    return true;
}

}  // namespace

bool host_find_first(const char* pattern, HostSearch* search, HostMatch* found) {
    std::string dir_part, name_part;
    const std::string dir = start_search(pattern, search, &dir_part, &name_part);
    // An empty dir is accepted only when the pattern named no directory; it then means the current
    // one.
    if (!dir_part.empty() && dir.empty()) return false;
    // A bare drive gets no backslash: "C:" lists "C:*", its current directory, where "C:\*" would
    // list the root. "C:\GAMES" becomes "C:\GAMES\*".
    std::string list = dir.empty()                                                      ? std::string("*")
                       : (dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') ? dir + "*"
                                                                                        : dir + "\\*";
    std::wstring w = system_path(list);
    if (w.empty()) return false;
    WIN32_FIND_DATAW data;
    HANDLE h =
        FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        // A missing directory holds nothing; one that cannot be read fails the search.
        DWORD e = GetLastError();
        search->failed = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_DIRECTORY;
        if (search->failed) set_last_error(errno_of(e));
        return false;
    }
    std::vector<FoundFile> all;
    const std::string prefix = dir.empty()                                                      ? std::string()
                               : (dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') ? dir
                                                                                                : dir + "\\";
    do {
        // Names beginning with '.' and hidden files are the host's own; directories are not reported.
        if (data.cFileName[0] == L'.' || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        // A link marked as a directory passes here, because follow_link judges the target itself.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) continue;
        std::string host = narrow(data.cFileName, wcslen(data.cFileName));
        std::string upper;
        bool dos_form;
        if (!found_name_matches(host, name_part, &upper, &dos_form)) continue;
        // The high half is widened before the shift: high 1 and low 0 give 4294967296 bytes.
        int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        FILETIME written = data.ftLastWriteTime;
        // Tested after the name, so only matching links are opened, and before host is moved from
        // below.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow_link(prefix + host, &size, &written))
            continue;
        FoundFile f{std::move(upper), std::move(host), size, 0, 0, dos_form};
        filetime_to_dos(written, &f.date, &f.time);
        all.push_back(std::move(f));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    report_matches(prefix, &all, search);
    return host_find_next(search, found);
}
