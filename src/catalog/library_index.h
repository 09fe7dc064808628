#pragma once
// The library index: every catalogued CD's file lines in one SQLite file in
// the home directory, with a full-text index (FTS5, trigram) over them, so
// that a word is looked up across thousands of CDs at once.
//
// A file is the row of its file line and the continuation lines below it,
// kept as the DIR files hold them (stripped of their blanks), in CD,
// directory and file order. The full-text index only narrows the rows down;
// every hit is then tested the way the per-CD search tests a line (the word
// in capitals, a-z folded, every other byte as it is), so both searches
// find the same files.
//
// The index also keeps what each CD's catalogue looked like when it was
// indexed (names, sizes and times of its list files), so a catalogue changed
// since is known as stale.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kestamor {

class DosFs;
struct DoorConfig;

// The index's file in the home directory.
inline constexpr std::string_view kLibraryIndexName = "LIBRARY.IDX";
// The directories of a CD that are indexed, as the per-CD search reads them.
inline constexpr int kIndexedDirectories = 60;

// The index's DOS path: the home directory + "\LIBRARY.IDX".
std::string libraryIndexPath(const DoorConfig& config);

// What the catalogue in descDir looks like now: the directory list and the
// file lists there, each with its size and time. Empty when descDir cannot
// be listed.
std::string catalogueSignature(const DosFs& fs, const std::string& descDir);

class IndexListener {
 public:
  virtual ~IndexListener() = default;
  // A CD or list left out, and why; a stale CD found.
  virtual void report(std::string_view line) = 0;
};

struct IndexSummary {
  int cds = 0;                // CDs indexed
  int leftOut = 0;            // CDs left out (no description directory)
  int unreadableLists = 0;    // file lists that could not be read
  std::int64_t files = 0;     // files indexed
};

// Builds the index of every CD of the table into the file at linuxPath,
// written under a temporary name beside it and put in place only when
// complete. A CD without a catalogue, or a list that cannot be read, is
// reported and left out. False with *error when the index cannot be written.
bool buildLibraryIndex(const DosFs& fs, const DoorConfig& config, const std::string& linuxPath,
                       IndexListener& listener, IndexSummary& summary, std::string* error);

// Indexes CD cd afresh in the existing index at linuxPath (a copy is
// changed and put in place). False with *error when there is no index or it
// cannot be written.
bool updateLibraryIndex(const DosFs& fs, const DoorConfig& config, int cd, const std::string& linuxPath,
                        IndexListener& listener, IndexSummary& summary, std::string* error);

// One file found.
struct LibraryHit {
  std::int64_t key = 0;   // its place in the index: later hits have larger keys
  int cd = 0;
  int dir = 0;            // the directory number of its DIR file
  std::string fileLine;   // the file line, stripped
};

// An index opened for reading (the door's side).
class LibraryIndex {
 public:
  // Null with *why when the file is missing or is no index of this kind.
  static std::unique_ptr<LibraryIndex> open(const std::string& linuxPath, std::string* why);
  ~LibraryIndex();
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  // Up to count files after key `after` on CDs that visible lets through,
  // in CD, directory and file order, whose file line or one of whose
  // continuation lines holds says yes to. word narrows the rows down first:
  // a row that the full-text index does not give for it cannot hold word in
  // capitals, a-z folded (the per-CD search's test, which holds should
  // be). A word too short for the full-text index is looked for in every
  // row, which takes seconds in a big library: between runs every
  // kRowsBetween rows looked at (it may throw; the search is then left).
  // False with *why when the index cannot be read.
  static constexpr int kRowsBetween = 4096;
  bool find(std::string_view word, std::int64_t after, std::size_t count, const std::function<bool(int)>& visible,
            const std::function<bool(std::string_view)>& holds, std::vector<LibraryHit>* hits, std::string* why,
            const std::function<void()>& between = {}) const;

  // The catalogue signature CD cd had when indexed; empty when it was not.
  std::string signatureOf(int cd) const;
  // The CDs indexed, in order.
  std::vector<int> cds() const;

 private:
  explicit LibraryIndex(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Whether CD cd's catalogue changed since it was indexed (an indexed CD
// whose catalogue now looks otherwise, or is gone).
bool isStale(const LibraryIndex& index, const DosFs& fs, const DoorConfig& config, int cd);

}  // namespace kestamor
