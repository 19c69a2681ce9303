#pragma once

// Compares two NUL-terminated texts byte by byte as unsigned values, folding only A-Z to a-z.
// Returns -1, 0 or +1; a text that is a prefix of the other sorts first.
int CompareTextNoCase(const char* a, const char* b);
