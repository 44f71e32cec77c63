// Arbitrary names and patterns against the two matching rules: name_matches (entries in an
// archive) and dos_wildcard_match (files on disk), each compared with a slow model written
// from the rule's own wording, and the selection walk compared with a plain double loop.
//
// Input: texts separated by 0 bytes. The first byte's low two bits + 1 is the number of
// names; the texts after the names are the patterns ("*.*" when there are none).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/select.h"
#include "support/options.h"
#include "host/host_codepage.h"
#include "host/host_search.h"

namespace {

// The entry name test, step by step: i in the pattern, j in the name, where j == n is the
// end of the name and j == n + 1 lies past it.
bool model_name_matches(const std::string& name, const std::string& pattern) {
    const size_t m = pattern.size(), n = name.size();
    size_t i = 0, j = 0;
    auto advance = [&]() {
        if (j == n + 1) return false;
        ++i;
        ++j;
        return true;
    };
    while (i < m) {
        if (pattern.at(i) == '*') {
            size_t d = pattern.find('.', i);
            if (d == std::string::npos) return true;
            size_t e = j <= n ? name.find('.', j) : std::string::npos;
            if (e == std::string::npos) return d + 1 < m && pattern.at(d + 1) == '*';
            i = d;
            j = e;
            if (!advance()) return false;
        } else if (pattern.at(i) == '?') {
            if (!advance()) return false;
        } else {
            if (!(j < n && name.at(j) == pattern.at(i))) return false;
            if (!advance()) return false;
        }
    }
    return j == n;
}

// DOS upper case for code page 437: a to z and the accented small letters.
char upper(char c) { return static_cast<char>(dos_upper(static_cast<unsigned char>(c))); }

// The disk search rule: base and extension split at the last dot, each padded with blanks
// to the longer length; in the pattern a '*' makes every position from it on a '?'.
bool model_part_matches(std::string name, std::string pattern) {
    size_t length = std::max(name.size(), pattern.size());
    name.resize(length, ' ');
    pattern.resize(length, ' ');
    size_t star = pattern.find('*');
    if (star != std::string::npos) std::fill(pattern.begin() + static_cast<long>(star), pattern.end(), '?');
    for (size_t k = 0; k < length; ++k)
        if (pattern[k] != '?' && upper(pattern[k]) != upper(name[k])) return false;
    return true;
}

bool model_dos_match(const std::string& name, const std::string& pattern) {
    auto base = [](const std::string& s) { return s.substr(0, std::min(s.rfind('.'), s.size())); };
    auto ext = [](const std::string& s) { return s.rfind('.') == std::string::npos ? "" : s.substr(s.rfind('.') + 1); };
    return model_part_matches(base(name), base(pattern)) && model_part_matches(ext(name), ext(pattern));
}

std::string upper_all(std::string s) {
    for (char& c : s) c = upper(c);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<std::string> texts(1);
    for (size_t k = 1; k < size; ++k) {
        if (data[k] == 0)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[k]);
    }
    size_t name_count = std::min<size_t>((data[0] & 3) + 1, texts.size());
    std::vector<std::string> names(texts.begin(), texts.begin() + static_cast<long>(name_count));
    std::vector<std::string> patterns(texts.begin() + static_cast<long>(name_count), texts.end());
    if (patterns.empty()) patterns.push_back("*.*");
    for (std::string& name : names)
        if (name.size() > 255) name.resize(255);

    for (const std::string& name : names) {
        // Every text selects itself under both rules; "*.*" selects every text.
        if (!name_matches(name.c_str(), name.c_str()) || !dos_wildcard_match(name.c_str(), name.c_str())) std::abort();
        if (!name_matches(name.c_str(), "*.*") || !dos_wildcard_match(name.c_str(), "*.*")) std::abort();
        for (const std::string& pattern : patterns) {
            bool entry = name_matches(name.c_str(), pattern.c_str());
            if (entry != model_name_matches(name, pattern)) std::abort();
            bool disk = dos_wildcard_match(name.c_str(), pattern.c_str());
            if (disk != model_dos_match(name, pattern)) std::abort();
            // The disk rule folds case; the entry rule compares bytes.
            if (dos_wildcard_match(upper_all(name).c_str(), pattern.c_str()) != disk) std::abort();
        }
    }

    // The walk: pattern by pattern, entries in list order, an entry once per pattern.
    std::vector<std::vector<unsigned char>> counted;
    for (const std::string& name : names) {
        std::vector<unsigned char> c(name.size() + 2, 0);
        c[0] = static_cast<unsigned char>(name.size());
        std::copy(name.begin(), name.end(), c.begin() + 1);
        counted.push_back(std::move(c));
    }
    std::vector<DirEntry> entries(names.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        entries[k] = DirEntry{};
        entries[k].name = counted[k].data();
        entries[k].next = k + 1 < entries.size() ? &entries[k + 1] : nullptr;
    }
    std::vector<char*> slots;
    slots.reserve(patterns.size() + 1);
    for (std::string& pattern : patterns) slots.push_back(pattern.data());
    slots.push_back(nullptr);
    PatternList list = {static_cast<int>(patterns.size()), slots.data()};
    SelectionCursor selection = selection_of(entries.data(), list);
    std::vector<const DirEntry*> walked, expected;
    while (DirEntry* e = next_selected_entry(&selection)) walked.push_back(e);
    if (next_selected_entry(&selection) != nullptr) std::abort();  // the end stays the end
    for (const std::string& pattern : patterns)
        for (const DirEntry& e : entries)
            if (model_name_matches(name_chars(e.name), pattern)) expected.push_back(&e);
    if (walked != expected) std::abort();
    return 0;
}
