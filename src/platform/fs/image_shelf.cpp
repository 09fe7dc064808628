/*
 * Keeps a slot for each image path and hands out places, strings that carry the slot's index
 * between two marks. root makes a place and imageOf turns it back into an open image and the path
 * inside it. Nothing here removes or reorders slots, so an index stays good while images are
 * closed and reopened behind it. A failure stays in its slot until root sees different stat data.
 */
#include "platform/fs/image_shelf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestamor {

std::string ImageShelf::root(const std::string& realPath, std::string* why, bool* fresh, const struct stat* known) {
  *fresh = false;
  struct stat st {};
  bool statted = known != nullptr;
  int statErr = 0;
  if (known) {
    st = *known;
  } else {
    statted = ::stat(realPath.c_str(), &st) == 0;
    statErr = errno;
  }
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.path == realPath; });
  if (it == slots_.end()) {
    slots_.push_back({});
    it = slots_.end() - 1;
    it->path = realPath;
  } else if (statted && (st.st_dev != it->dev || st.st_ino != it->ino || st.st_size != it->size ||
                         st.st_mtim.tv_sec != it->mtime.tv_sec || st.st_mtim.tv_nsec != it->mtime.tv_nsec)) {
    // The sysop replaced or mended the image: it is looked at anew.
    it->image.reset();
    it->failure.clear();
  }
  // A missing file leaves these fields as they were, zero in a new slot, so its later appearance
  // differs and clears the failure.
  if (statted) {
    it->dev = st.st_dev;
    it->ino = st.st_ino;
    it->size = st.st_size;
    it->mtime = st.st_mtim;
  }
  if (it->failure.empty() && !it->image) {
    if (!statted) {
      it->failure = statErr == ENOENT ? std::string("is missing") : std::string("cannot be read (") + std::strerror(statErr) + ")";
    } else if (!openSlot(*it)) {
      // failure set by openSlot
    }
    // Set only by the call that finds the failure; later calls give the same reason with fresh
    // false.
    if (!it->failure.empty()) *fresh = true;
  }
  if (!it->failure.empty()) {
    *why = it->failure;
    return {};
  }
  it->lastUse = ++uses_;
  return std::string(1, kMark) + std::to_string(it - slots_.begin()) + kMark;
}

bool ImageShelf::openSlot(Slot& slot) {
  std::string why;
  slot.image = DiscImage::open(slot.path, &why);
  if (!slot.image) {
    slot.failure = why.empty() ? "cannot be read" : why;
    return false;
  }
  // Keep only a few open: the one longest unused goes.
  std::size_t open = 0;
  for (const Slot& s : slots_) open += s.image ? 1 : 0;
  // The slot just opened is passed over: its lastUse is updated only after this returns, so it
  // could look like the oldest.
  while (open > kOpenImages) {
    Slot* oldest = nullptr;
    for (Slot& s : slots_)
      if (s.image && &s != &slot && (!oldest || s.lastUse < oldest->lastUse)) oldest = &s;
    if (!oldest) break;
    // Drops only the shelf's share; a caller still holding the pointer from imageOf keeps its
    // image alive.
    oldest->image.reset();
    --open;
  }
  return true;
}

std::shared_ptr<DiscImage> ImageShelf::imageOf(const std::string& place, std::string* inner) {
  if (!isImagePlace(place)) return nullptr;
  std::size_t end = place.find(kMark, 1);
  if (end == std::string::npos || end == 1) return nullptr;
  std::size_t index = 0;
  for (std::size_t i = 1; i < end; ++i) {
    if (place[i] < '0' || place[i] > '9') return nullptr;
    index = index * 10 + static_cast<std::size_t>(place[i] - '0');
    // Checked at each digit, so a long number cannot overflow: with 5 slots, "12" passes at 1 and
    // is refused at 12.
    if (index >= slots_.size()) return nullptr;
  }
  Slot& slot = slots_[index];
  if (!slot.failure.empty()) return nullptr;
  // An image closed to make room is opened again here, without a new stat.
  if (!slot.image && !openSlot(slot)) return nullptr;
  slot.lastUse = ++uses_;
  *inner = place.substr(end + 1);
  return slot.image;
}

std::size_t ImageShelf::openCount() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.image != nullptr; }));
}

}  // namespace kestamor
