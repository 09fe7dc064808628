#pragma once
#include <string>
#include <string_view>

namespace kestamor {

class Door;

// The refusals of a tag, on row 23 of both screens.
inline constexpr std::string_view kFileLimitNotice = "Sorry! You're file limit has been reached!";
inline constexpr std::string_view kDuplicateTagNotice = "File already tagged!";
inline constexpr std::string_view kByteLimitNotice = "Sorry! That's over your download byte limit.";
inline constexpr std::string_view kTagListFullNotice = "Sorry! You can tag at most 200 files at once.";

// Checks, in this order, the file allowance, the room of the tag list, a
// file of the same name already tagged and the byte allowance for
// door.currentFileName with its size text. A refusal shows its notice for
// three seconds (the local screen saved and restored around it) and sets
// call.actionResult to refused; an acceptance adds the size to the tag
// list's byte total at once (addTag then adds the file itself) and leaves
// call.actionResult alone.
void checkAndCountTag(Door& door, std::string_view sizeText);
// Appends the accepted file (cdDirectoryPath of the current CD and
// browse.dirNumber, "\", door.currentFileName) to the tag list, logs it when
// activity logging is on, confirms on row 23 and sets call.actionResult to
// added.
void addTag(Door& door);

}  // namespace kestamor
