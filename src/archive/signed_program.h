#pragma once
// The archive's file (archive_state.archive_fd) as a program signed for Windows.
#include <cstdint>

#include "archive/pe_signature.h"

// Its certificate table; size 0 when the file is no signed program.
CertificateTable archive_certificate_table();
// The length the archive's records are read against: the file's, or, where the file does not
// end in a trailer but in the certificate table of a program signed after its files were
// attached, the table's start.
int64_t archive_length();
