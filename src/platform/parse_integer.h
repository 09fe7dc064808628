#pragma once
// Numbers as the configuration, drop files and catalogues write them.
#include <cstdint>
#include <string_view>

namespace kestamor {

// Leading blanks (32) skipped; "&" starts a hexadecimal number and skips two
// characters (the "&" and, normally, "H"); otherwise "-" negates. The digits
// run as long as the characters are "0"-"9" (decimal) or anything from "0"
// upward (hexadecimal, where A-F/a-f count 10-15 and every other character
// above "9" counts 0). Worked out modulo 2^32; no digits give 0.
std::int32_t parseInteger(std::string_view text);
// The same reading for counts and sizes that must not wrap (byte and file
// allowances, security levels, download counters): 64-bit, and a number too
// large for it stays at the largest value (the smallest when negative).
std::int64_t parseCount(std::string_view text);

}  // namespace kestamor
