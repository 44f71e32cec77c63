#pragma once
// The yes/no question: the caller has printed it, ending in "[Y/N]".
bool ask_yes_no();
