#pragma once
// A counted name of its own: length byte, the characters, a 0 byte.
unsigned char* counted_name_copy(const char* text);
