#pragma once
// The one list of temporary names, in the order they are tried: a rebuild tries them all in
// the current directory; a side file beside the archive (replace_archive.h) tries those after
// the first; an extracted file written under a name beside tries them all, but its own name.
#include <cstddef>

inline constexpr const char* TEMP_ARCHIVE_NAMES[] = {"~OVRA~~~.TMP", "~OVRA~~1.TMP", "~OVRA~~2.TMP", "~OVRA~~3.TMP",
                                                     "~OVRA~~4.TMP", "~OVRA~~5.TMP", "~OVRA~~6.TMP", "~OVRA~~7.TMP",
                                                     "~OVRA~~8.TMP", "~OVRA~~9.TMP"};
inline constexpr size_t TEMP_ARCHIVE_NAME_COUNT = sizeof TEMP_ARCHIVE_NAMES / sizeof TEMP_ARCHIVE_NAMES[0];
