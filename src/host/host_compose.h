#pragma once
// Unicode composition (NFC) of host text, so that a name written decomposed (u + U+0308, as
// macOS and some tools write it) is the same name as its composed form. Pure code.
#include <string>
#include <string_view>

// Each stretch between '/' separators that is valid UTF-8 in its composed form (NFC); any
// other stretch as it is. Text in ASCII is returned unchanged at once.
std::string compose_host_text(std::string_view text);
