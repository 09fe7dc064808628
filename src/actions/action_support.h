#pragma once
// Small pieces the file actions share: the cleaned name of a name field, the
// current CD's folders on the disc, and the row-23 notices.
#include <string>
#include <string_view>

namespace kestamor {

class Door;

namespace actions {

// Trailing blanks removed.
std::string_view trimRight(std::string_view text);

// Directory dirNumber (as typed) of the CD being browsed, on the disc.
std::string discDirectory(const Door& door, std::string_view dirNumber);

// n blanks.
std::string blanks(int n);

// Row 23 blanked (78 blanks) and text written at column 1 on both screens,
// bright white; remote: "ESC[23;1f" + blanks, then "ESC[23;1fESC[1;37m" + text.
void row23Text(Door& door, std::string_view text);

}  // namespace actions
}  // namespace kestamor
