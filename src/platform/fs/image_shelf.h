#pragma once
// The disc images the drive links lead to, opened when a path on them is
// first used (a library of 2,000 images costs nothing until a caller opens
// one) and kept open for the call, at most a few at a time.
//
// A place on an image is a text of its own form, so the resolver can walk
// it as it walks a Linux path: kMark, the image's number on the shelf,
// kMark, then "/" + the image's own names ("\x7f" "3" "\x7f" "/005A/GAME.ZIP;1").
// No Linux path starts with kMark.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/disc_image.h"

namespace kestamor {

class ImageShelf {
 public:
  static constexpr char kMark = '\x7f';
  // Images held open at once; one more closes the one longest unused (its
  // open files keep it until they close).
  static constexpr std::size_t kOpenImages = 8;

  static bool isImagePlace(const std::string& place) { return !place.empty() && place[0] == kMark; }

  // The root place of the image at realPath (a regular file). Empty when the
  // image cannot be served, with *why set; *fresh is true the first time a
  // failure is met (the image file changed since counts as new), so that it
  // is told once.
  // known: the file's stat when the caller has just taken it (one look at
  // the file, not two).
  std::string root(const std::string& realPath, std::string* why, bool* fresh, const struct stat* known = nullptr);

  // The image a place is on, and the place's path inside it ("" for the
  // root); null when the place is on no image, or its image cannot be had.
  std::shared_ptr<DiscImage> imageOf(const std::string& place, std::string* inner);

  // Images open now (for the benchmarks).
  std::size_t openCount() const;

 private:
  struct Slot {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    std::shared_ptr<DiscImage> image;
    std::string failure;  // why it cannot be served; empty while it can
    std::uint64_t lastUse = 0;
  };
  bool openSlot(Slot& slot);

  std::vector<Slot> slots_;  // a slot's number is its index
  std::uint64_t uses_ = 0;
};

}  // namespace kestamor
