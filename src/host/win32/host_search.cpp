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

namespace {

std::string search_prefix(const std::string& dir) {
    if (dir.empty()) return std::string();
    const char last = dir.back();
    return last == '\\' || last == '/' || last == ':' ? dir : dir + "\\";
}

// A name the listing gives: directories, devices and the host's own hidden files are not
// listed; a reparse point is listed unknown, to be followed when a pattern matches it.
bool list_entry(const WIN32_FIND_DATAW& data, ListedFile* f) {
    if (data.cFileName[0] == L'.' || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) return false;
    const bool reparse = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !reparse) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return false;
    f->file.host = narrow(data.cFileName, wcslen(data.cFileName));
    found_name_upper(f->file.host, &f->file.upper, &f->file.dos_form);
    f->file.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    filetime_to_dos(data.ftLastWriteTime, &f->file.date, &f->file.time);
    f->known = !reparse;
    f->regular = !reparse;
    return true;
}

// The names of dir (empty: the current directory) that may be files, read once per run; null
// when nothing can be listed (search->failed when the directory exists but cannot be read).
SearchListing* listing_of(const std::string& dir, HostSearch* search) {
    if (SearchListing* known = known_search_listing(dir)) return known;
    std::wstring w = system_path(search_prefix(dir) + "*");
    if (w.empty()) return nullptr;
    WIN32_FIND_DATAW data;
    HANDLE h =
        FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        // A missing directory holds nothing; one that cannot be read fails the search.
        DWORD e = GetLastError();
        search->failed = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_DIRECTORY;
        if (search->failed) set_last_error(errno_of(e));
        return nullptr;
    }
    SearchListing fresh;
    do {
        ListedFile f{FoundFile{std::string(), std::string(), 0, 0, 0, false}, false, false};
        if (list_entry(data, &f)) fresh.files.push_back(std::move(f));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return keep_search_listing(dir, std::move(fresh));
}

}  // namespace

bool host_find_first(const char* pattern, HostSearch* search, HostMatch* found) {
    std::string dir_part, name_part;
    const std::string dir = start_search(pattern, search, &dir_part, &name_part);
    if (!dir_part.empty() && dir.empty()) return false;
    SearchListing* listing = listing_of(dir, search);
    if (listing == nullptr) return false;
    const std::string prefix = search_prefix(dir);
    std::vector<FoundFile> all;
    for (size_t k : matching_files(*listing, name_part)) {
        ListedFile& f = listing->files[k];
        if (!f.known) {
            FILETIME written;
            f.known = true;
            f.regular = follow_link(prefix + f.file.host, &f.file.size, &written);
            if (f.regular) filetime_to_dos(written, &f.file.date, &f.file.time);
        }
        if (f.regular) all.push_back(f.file);
    }
    report_matches(prefix, &all, search);
    return host_find_next(search, found);
}
