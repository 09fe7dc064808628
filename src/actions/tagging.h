#pragma once
#include <string_view>

namespace kestamor {

class Door;

// Checks the file limit, duplicates and the byte allowance for
// door.currentFileName with its size text; a refusal shows its notice and
// sets call.actionResult to 3; an acceptance adds the size to the byte total.
void checkTag(Door& door, std::string_view sizeText);
// Appends the accepted file (its full path on the disc) to the tag list,
// logs it and confirms; sets call.actionResult to 3.
void addTag(Door& door);

}  // namespace kestamor
