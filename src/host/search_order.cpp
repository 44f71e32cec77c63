#include "host/search_order.h"

#include <algorithm>
#include <cstring>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"

namespace {

std::unordered_map<std::string, SearchListing> search_listings;

// The form in which a name without wildcards meets exactly the names it matches: its base and
// extension (split at the last '.') in DOS upper case, without the blanks that the match pads
// with. Empty for a pattern that has wildcards.
std::string exact_match_key(const std::string& name, bool pattern) {
    if (pattern && name.find_first_of("?*") != std::string::npos) return std::string();
    const size_t dot = name.rfind('.');
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (std::string* part : {&base, &ext}) {
        for (char& c : *part) c = name_upper(c);
        part->erase(part->find_last_not_of(' ') + 1);
    }
    return base + '.' + ext;
}

}  // namespace

SearchListing* known_search_listing(const std::string& dir) {
    auto it = search_listings.find(dir);
    return it == search_listings.end() ? nullptr : &it->second;
}

SearchListing* keep_search_listing(const std::string& dir, SearchListing fresh) {
    fresh.by_name.clear();
    for (size_t k = 0; k < fresh.files.size(); ++k)
        fresh.by_name[exact_match_key(fresh.files[k].file.upper, false)].push_back(k);
    SearchListing& slot = search_listings[dir];
    slot = std::move(fresh);
    return &slot;
}

void forget_search_listings() { search_listings.clear(); }

std::vector<size_t> matching_files(const SearchListing& l, const std::string& name_part) {
    const std::string key = exact_match_key(name_part, true);
    if (!key.empty()) {
        auto it = l.by_name.find(key);
        return it == l.by_name.end() ? std::vector<size_t>() : it->second;
    }
    std::vector<size_t> hits;
    for (size_t k = 0; k < l.files.size(); ++k)
        if (dos_wildcard_match(l.files[k].file.upper.c_str(), name_part.c_str())) hits.push_back(k);
    return hits;
}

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

void found_name_upper(const std::string& host, std::string* upper, bool* dos_form) {
    *dos_form = host_name_to_dos(host, upper);
    *upper = name_upper(*upper);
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
