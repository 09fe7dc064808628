#pragma once
// A CD served from its image file, read in process with libiso9660/libcdio:
// a plain .iso (ISO 9660 levels 1 to 3, Joliet and Rock Ridge names where the
// image has them), a raw image of 2352-byte sectors, a .cue sheet with its
// .bin, or a .nrg. Nothing is read at opening but the volume descriptors;
// each directory is read when it is first looked at, and a few are kept:
// small ones within a budget, and the large one being worked on (a directory
// of 100,000 files is read once, not once for each of its files), each with
// an index of its names.
// Read-only: any number of nodes read one image at once, no locks.
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/read_file.h"

// The library's handles (its headers stay in the .cpp).
struct _iso9660_s;
struct _CdIo;
struct iso9660_pvd_s;

namespace kestamor {

class DiscImage : public std::enable_shared_from_this<DiscImage> {
 public:
  static constexpr std::uint32_t kSector = 2048;

  // A run of sectors holding part of a file's data.
  struct Extent {
    std::uint32_t lsn = 0;
    std::uint32_t size = 0;  // bytes
  };
  struct Entry {
    std::string name;  // exactly as the image holds it ("GAME.ZIP;1", or the Joliet / Rock Ridge name)
    bool directory = false;
    std::uint32_t lsn = 0;   // first sector of its data
    std::uint64_t size = 0;  // bytes, all its extents together
    struct timespec modified {};
    // A file mastered in several extents (ISO 9660 level 3: one over 4 GiB,
    // or written so): the extents after the first, in order.
    std::vector<Extent> more;
    // Its records do not make a whole file (a chain of extents broken off).
    bool damaged = false;
    // A plain ISO 9660 name (neither Joliet nor Rock Ridge), which the
    // library also matches in lower case without its version.
    bool plainName = false;
    // Why the name cannot be served; none for nearly every entry. Such an
    // entry is listed (so a catalogue can say it left it out) but never
    // found by name; its name then holds the bytes as the image has them.
    enum class BadName : std::uint8_t { none, nul, slash, dots };
    BadName badName = BadName::none;
  };
  static const char* badNameText(Entry::BadName why);

  // A directory's entries in the image's order, and an index of their names.
  class Directory {
   public:
    explicit Directory(std::vector<Entry> entries);
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    // The entry of exactly this name, or null (never one with a bad name).
    const Entry* find(std::string_view name) const;
    // Calls f for each entry whose name, its version dropped and A-Z in
    // either case, is folded (upper case, without a version), in name order.
    template <class F>
    void forEachFolded(std::string_view folded, F f) const {
      for (std::size_t k = lowerFolded(folded); k < byFold_.size() && sameFold(byFold_[k], folded); ++k) f(entries_[byFold_[k]]);
    }
    std::size_t bytes() const;

   private:
    std::size_t lowerFolded(std::string_view folded) const;
    bool sameFold(std::uint32_t index, std::string_view folded) const;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> byFold_;  // indices of the usable entries by folded name, then name
  };
  using Listing = std::shared_ptr<const Directory>;
  // A name as the index folds it: "game.zip;1" -> "GAME.ZIP".
  static std::string foldName(std::string_view name);

  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Opens the image at path (a Linux path to a regular file). Null with
  // *why saying what is wrong, as a sysop reads it: "cannot be read (...)",
  // "is not a disc image", "is truncated", ...
  static std::shared_ptr<DiscImage> open(const std::string& path, std::string* why);

  // The entries of a directory, "." and ".." left out. innerPath is "" for
  // the root, or "/" + names as they come from list, joined by "/". Null
  // when the directory cannot be read (a damaged record on the way).
  Listing list(const std::string& innerPath);

  // The first sector of the root directory's data (0 when it cannot be had).
  std::uint32_t rootLsn();

  // The same directory as the library lists it, read anew: for the tests
  // that hold the image's own reading of records to the library's.
  Listing listAsTheLibraryDoes(const std::string& innerPath);

  // Opens an entry's data as a file. 0, or EIO when an extent reaches past
  // the end of the image, EBADMSG when its records are damaged.
  int openFile(const Entry& entry, std::unique_ptr<ReadFile>* file);

  // Reads count whole sectors from lsn into out; false when they cannot all
  // be read.
  bool readSectors(void* out, std::uint32_t lsn, std::uint32_t count);
  // The sectors of the volume, as its descriptor gives them.
  std::uint32_t sectorCount() const { return sectors_; }

  // Bytes held for this image beyond the library's own handle (the kept
  // directory listings, the large ones being worked on included).
  std::size_t cachedBytes() const;

 private:
  DiscImage() = default;
  // The library's handle on the image, and its primary volume descriptor.
  bool openWithLibrary(const std::string& path, iso9660_pvd_s* pvd, std::string* why);
  // The volume whole, its root directories where a directory can be.
  bool checkVolume(const iso9660_pvd_s& pvd, std::string* why);
  Listing readListing(const std::string& innerPath, std::uint32_t lsn, std::uint32_t size);
  // The entries of a directory's records, one a record ("." and ".." too)
  // as the library lists them; false where the records hold what only the
  // library reads (a continuation area, a name UTF-8 has no form for).
  bool listFromRecords(const std::vector<unsigned char>& records, std::vector<Entry>* entries) const;
  Listing listWithLibrary(const std::string& innerPath, const std::vector<unsigned char>& records);
  bool readDirectory(std::uint32_t lsn, std::uint32_t size, std::vector<unsigned char>* records);
  void joinExtents(const std::vector<unsigned char>& records, std::vector<Entry>* entries);
  void keep(const std::string& innerPath, const Listing& listing);
  bool rootExtent(std::uint32_t* lsn, std::uint32_t* size);

  _iso9660_s* iso_ = nullptr;  // a plain or raw image file
  _CdIo* cdio_ = nullptr;      // a .cue sheet or .nrg
  std::uint32_t sectors_ = 0;
  bool sectorAtATime_ = false;  // a raw image found by searching for its volume
  bool joliet_ = false;  // names come from a Joliet tree
  struct Kept {
    std::string path;
    Listing listing;
    std::size_t bytes;
  };
  std::list<Kept> kept_;  // most recently used first, within the budget
  std::size_t cachedBytes_ = 0;
  std::list<Kept> large_;  // the large directories worked on last, most recent first
};

}  // namespace kestamor
