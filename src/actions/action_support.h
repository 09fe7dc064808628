#pragma once
// Small pieces the file actions share: the cleaned name of a name field and
// the current CD's folders on the disc.
#include <string>
#include <string_view>

namespace kestamor {

class Door;

namespace actions {

// Trailing blanks removed.
std::string_view trimRight(std::string_view text);

// Directory dirNumber (as typed) of the CD being browsed, on the disc.
std::string discDirectory(const Door& door, std::string_view dirNumber);

}  // namespace actions
}  // namespace kestamor
