#include "host/search_order.h"

#include <algorithm>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"

std::string start_search(const char* pattern, HostSearch* search, std::string* dir_part, std::string* name_part) {
    search->matches.clear();
    search->next = 0;
    search->failed = false;
    std::string pat = pattern;
    size_t cut = pat.find_last_of("\\/");
    if (cut != std::string::npos) {
        *dir_part = pat.substr(0, cut + 1);
        *name_part = pat.substr(cut + 1);
    } else if (has_drive_colon(pattern)) {
        *dir_part = pat.substr(0, 2);
        *name_part = pat.substr(2);
    } else {
        *name_part = pat;
    }
    return dir_part->empty() ? std::string() : resolve_name(dir_part->c_str());
}

bool found_name_matches(const std::string& host, const std::string& name_part, std::string* upper, bool* dos_form) {
    *dos_form = host_name_to_dos(host, upper);
    *upper = name_upper(*upper);
    return dos_wildcard_match(upper->c_str(), name_part.c_str());
}

void report_matches(const std::string& prefix, std::vector<FoundFile>* found, HostSearch* search) {
    std::vector<FoundFile>& all = *found;
    std::sort(all.begin(), all.end(), [](const FoundFile& a, const FoundFile& b) {
        return a.upper != b.upper ? a.upper < b.upper : a.host < b.host;
    });
    search->matches.reserve(all.size());
    auto report = [&](const FoundFile& f, const std::string& twin_of) {
        HostMatch m;
        m.twin_of = twin_of;
        m.name = f.upper;
        m.host_path = prefix + f.host;
        m.host_name = f.host;
        m.dos_form = f.dos_form;
        m.size = f.size;
        m.date = f.date;
        m.time = f.time;
        search->matches.push_back(std::move(m));
    };
    for (size_t k = 0; k < all.size();) {
        // A name without a DOS form is always reported: it is refused, never stored.
        if (!all[k].dos_form) {
            report(all[k++], std::string());
            continue;
        }
        // Names that give one DOS name are one file to DOS: the one that name opens is reported
        // as the file (the exact spelling, else the first in byte order), each other as its twin,
        // which would store the same data.
        size_t end = k, chosen = k;
        const std::string exact = cp437_to_utf8(all[k].upper);
        for (; end < all.size() && all[end].upper == all[k].upper; ++end)
            if (all[end].dos_form && all[end].host == exact) chosen = end;
        report(all[chosen], std::string());
        const std::string chosen_path = search->matches.back().host_path;
        for (; k < end; ++k)
            if (k != chosen) report(all[k], all[k].dos_form ? chosen_path : std::string());
    }
}

bool host_find_next(HostSearch* search, HostMatch* found) {
    if (search->next >= search->matches.size()) return false;
    *found = std::move(search->matches[search->next++]);
    return true;
}
