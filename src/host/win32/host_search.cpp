#include "host/host_search.h"

#include <algorithm>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// A link is reported as the file it names, with that file's size and stamp; one that names a
// directory or nothing is not reported.
bool follow_link(const std::string& path, int64_t* size, FILETIME* written) {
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
    search->matches.clear();
    search->next = 0;
    search->failed = false;
    std::string pat = pattern;
    size_t cut = pat.find_last_of("\\/");
    std::string dir_part, name_part;
    if (cut != std::string::npos) {
        dir_part = pat.substr(0, cut + 1);
        name_part = pat.substr(cut + 1);
    } else if (has_drive_colon(pattern)) {
        dir_part = pat.substr(0, 2);
        name_part = pat.substr(2);
    } else {
        name_part = pat;
    }
    std::string dir = dir_part.empty() ? std::string() : resolve_name(dir_part.c_str());
    if (!dir_part.empty() && dir.empty()) return false;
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
    struct Found {
        std::string upper, host;
        int64_t size;
        FILETIME written;
        bool dos_form;
    };
    std::vector<Found> all;
    const std::string prefix = dir.empty()                                                      ? std::string()
                               : (dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') ? dir
                                                                                                : dir + "\\";
    do {
        // Names beginning with '.' and hidden files are the host's own; directories are not reported.
        if (data.cFileName[0] == L'.' || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) continue;
        std::string host = narrow(data.cFileName, wcslen(data.cFileName));
        std::string upper;
        bool dos_form = host_name_to_dos(host, &upper);
        upper = name_upper(upper);
        if (!dos_wildcard_match(upper.c_str(), name_part.c_str())) continue;
        int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        FILETIME written = data.ftLastWriteTime;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow_link(prefix + host, &size, &written))
            continue;
        all.push_back({std::move(upper), std::move(host), size, written, dos_form});
    } while (FindNextFileW(h, &data));
    FindClose(h);
    std::sort(all.begin(), all.end(),
              [](const Found& a, const Found& b) { return a.upper != b.upper ? a.upper < b.upper : a.host < b.host; });
    search->matches.reserve(all.size());
    auto report = [&](const Found& f, const std::string& twin_of) {
        HostMatch m;
        m.twin_of = twin_of;
        m.name = f.upper;
        m.host_path = prefix + f.host;
        m.dos_form = f.dos_form;
        m.size = f.size;
        filetime_to_dos(f.written, &m.date, &m.time);
        search->matches.push_back(std::move(m));
    };
    for (size_t k = 0; k < all.size();) {
        if (!all[k].dos_form) {
            report(all[k++], std::string());
            continue;
        }
        // Names that give one DOS name are one file to DOS: the one that name opens is reported
        // as the file (the exact spelling, else the first in byte order), each other as its twin.
        size_t end = k, chosen = k;
        const std::string exact = cp437_to_utf8(all[k].upper);
        for (; end < all.size() && all[end].upper == all[k].upper; ++end)
            if (all[end].dos_form && all[end].host == exact) chosen = end;
        report(all[chosen], std::string());
        const std::string chosen_path = search->matches.back().host_path;
        for (; k < end; ++k)
            if (k != chosen) report(all[k], all[k].dos_form ? chosen_path : std::string());
    }
    return host_find_next(search, found);
}

bool host_find_next(HostSearch* search, HostMatch* found) {
    if (search->next >= search->matches.size()) return false;
    *found = std::move(search->matches[search->next++]);
    return true;
}
