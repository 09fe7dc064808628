#include "catalog/library_index.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "catalog/catalogue.h"
#include "catalog/catalogue_check.h"
#include "core/config_files.h"
#include "core/door_config.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/replace_file.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

// Bumped when the tables change; an index of another version is rebuilt.
constexpr int kFormatVersion = 1;

// A row's key: CD, directory and the file's place in its list, so that the
// order of keys is the order the per-CD search reports files in, whichever
// CD was indexed last.
constexpr int kCdShift = 40;
constexpr int kDirShift = 32;
std::int64_t keyOf(int cd, int dir, std::int64_t index) {
  return (static_cast<std::int64_t>(cd) << kCdShift) | (static_cast<std::int64_t>(dir) << kDirShift) | index;
}
int cdOfKey(std::int64_t key) { return static_cast<int>(key >> kCdShift); }
int dirOfKey(std::int64_t key) { return static_cast<int>((key >> kDirShift) & 0xFF); }

constexpr const char* kSchema =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE cds(cd INTEGER PRIMARY KEY, signature TEXT NOT NULL, files INTEGER NOT NULL);"
    // The lines of a file as the DIR file holds them, joined by LF.
    "CREATE TABLE files(id INTEGER PRIMARY KEY, lines BLOB NOT NULL);"
    // Only narrows the rows down (rowid = files.id): no content of its own,
    // no positions and no row sizes, which keeps it small.
    "CREATE VIRTUAL TABLE words USING fts5(t, tokenize='trigram', content='', detail='none', columnsize=0);"
    // While the whole library goes in, segments are merged only when 64 of
    // a size pile up: far less merging than as they come, and a look-up
    // still reads only a few dozen of them.
    "INSERT INTO words(words, rank) VALUES('automerge', 0);"
    "INSERT INTO words(words, rank) VALUES('crisismerge', 64);";

// The lines as the full-text index reads them: each byte taken as the
// character of that code (the bytes above 127 as two-byte UTF-8), so that
// any line, whatever its bytes, is valid text, and a word in capitals found
// in a line a-z folded is found by the index's own case folding too.
std::string indexText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Leading and trailing blanks off, as the per-CD search strips a line.
std::string_view stripBlanks(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bindText(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Runs a statement that gives no rows, ready to run again.
  bool run() {
    int rc = step();
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_DONE;
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string_view bytes(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view{};
  }
  std::string error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (error) *error = msg ? msg : sqlite3_errmsg(db);
  sqlite3_free(msg);
  return false;
}

// The connection goes with its last statement: a failure may close it while
// the writer's statements are still open (sqlite3_close would refuse, and the
// connection would be lost, open, until the program ends).
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close_v2(db); }
  bool open(const std::string& path, int flags, std::string* error) {
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK) return true;
    if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
    return false;
  }
  bool close(std::string* error) {
    int rc = sqlite3_close_v2(db);
    if (rc != SQLITE_OK && error) *error = sqlite3_errmsg(db);
    db = nullptr;
    return rc == SQLITE_OK;
  }
};

// The index being written: one CD at a time, each in one transaction.
class Writer {
 public:
  Writer(const DosFs& fs, const DoorConfig& config, sqlite3* db, IndexListener& listener, IndexSummary& summary)
      : fs_(fs),
        config_(config),
        db_(db),
        listener_(listener),
        summary_(summary),
        addFile_(db, "INSERT INTO files(id, lines) VALUES(?1, ?2)"),
        addWords_(db, "INSERT INTO words(rowid, t) VALUES(?1, ?2)"),
        setCd_(db, "INSERT OR REPLACE INTO cds(cd, signature, files) VALUES(?1, ?2, ?3)") {}

  bool ready(std::string* error) const {
    if (addFile_.ok() && addWords_.ok() && setCd_.ok()) return true;
    *error = sqlite3_errmsg(db_);
    return false;
  }

  // Indexes CD cd (whose rows are not in the index). False only when the
  // index cannot be written; a CD that cannot be read is reported.
  bool indexCd(int cd, std::string* error) {
    const std::string descDir = descDirOfCd(config_, cd);
    if (!fs_.directoryExists(descDir)) {
      ++summary_.leftOut;
      listener_.report("CD " + std::to_string(cd) + ": its description directory " + descDir +
                       " is missing: not indexed");
      return true;
    }
    const std::string signature = catalogueSignature(fs_, descDir);
    std::int64_t files = 0;
    for (int n = 1; n <= kIndexedDirectories; ++n) {
      if (!indexList(cd, n, descDir + "\\DIR" + std::to_string(n), &files, error)) return false;
    }
    if (!setCd_.bind(1, cd).bindText(2, signature).bind(3, files).run()) return fail(error);
    ++summary_.cds;
    summary_.files += files;
    return true;
  }

 private:
  bool fail(std::string* error) {
    *error = sqlite3_errmsg(db_);
    return false;
  }

  bool indexList(int cd, int n, const std::string& path, std::int64_t* files, std::string* error) {
    TextReader reader;
    int err = 0;
    if (reader.open(fs_, path, false, &err) != 0) {
      // A CD has as many lists as directories: a missing one is no fault.
      if (err == ENOENT || err == ENOTDIR || err == 0) return true;
      ++summary_.unreadableLists;
      listener_.report("CD " + std::to_string(cd) + ": " + path + " cannot be read (" + std::strerror(err) +
                       "): left out");
      return true;
    }
    std::string line, lines;
    std::int64_t index = 0;
    bool inFile = false;
    auto flush = [&]() -> bool {
      if (!inFile) return true;
      const std::int64_t key = keyOf(cd, n, index);
      if (!addFile_.bind(1, key).bindBlob(2, lines).run()) return fail(error);
      if (!addWords_.bind(1, key).bindText(2, indexText(lines)).run()) return fail(error);
      ++*files;
      return true;
    };
    while (reader.readLine(line)) {
      std::string_view s = stripBlanks(line);
      FileLineKind kind = classifyFileLine(s);
      if (kind == FileLineKind::empty) continue;
      if (kind == FileLineKind::file) {
        if (!flush()) return false;
        inFile = true;
        ++index;
        lines.assign(s);
      } else if (inFile) {
        // Continuation lines above the first file line belong to no file,
        // as in the per-CD search.
        lines.push_back('\n');
        lines.append(s);
      }
    }
    if (!flush()) return false;
    if (reader.error() != 0) {
      ++summary_.unreadableLists;
      listener_.report("CD " + std::to_string(cd) + ": " + path + " cannot be read to its end (" +
                       std::strerror(reader.error()) + "): indexed up to there");
    }
    return true;
  }

  const DosFs& fs_;
  const DoorConfig& config_;
  sqlite3* db_;
  IndexListener& listener_;
  IndexSummary& summary_;
  Statement addFile_, addWords_, setCd_;
};

// Settings for a file that is put in place only when complete: nothing is
// gained by a journal or by waiting for the disc on every page.
constexpr const char* kScratchPragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-8000;";

bool checkFormat(sqlite3* db, std::string* why) {
  Statement q(db, "SELECT value FROM meta WHERE name = 'format'");
  if (!q.ok() || q.step() != SQLITE_ROW) {
    *why = "is no library index";
    return false;
  }
  if (q.integer(0) != kFormatVersion) {
    *why = "is a library index of another version (run kestamor-catalog index)";
    return false;
  }
  return true;
}

// Removes CD cd's rows; the full-text index is told each row's text, as an
// index without content of its own must be.
bool removeCd(sqlite3* db, int cd, std::string* error) {
  Statement rows(db, "SELECT id, lines FROM files WHERE id >= ?1 AND id < ?2");
  Statement forget(db, "INSERT INTO words(words, rowid, t) VALUES('delete', ?1, ?2)");
  if (!rows.ok() || !forget.ok()) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  rows.bind(1, keyOf(cd, 0, 0)).bind(2, keyOf(cd + 1, 0, 0));
  int rc;
  while ((rc = rows.step()) == SQLITE_ROW) {
    if (!forget.bind(1, rows.integer(0)).bindText(2, indexText(rows.bytes(1))).run()) {
      *error = sqlite3_errmsg(db);
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  Statement drop(db, "DELETE FROM files WHERE id >= ?1 AND id < ?2");
  Statement dropCd(db, "DELETE FROM cds WHERE cd = ?1");
  if (!drop.bind(1, keyOf(cd, 0, 0)).bind(2, keyOf(cd + 1, 0, 0)).run() || !dropCd.bind(1, cd).run()) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  return true;
}

// The index being written: a temporary file beside the index's place, left
// from no earlier run, which goes again on a failure and is put in place
// whole once it is finished.
class TemporaryIndex {
 public:
  explicit TemporaryIndex(const std::string& linuxPath) : path(temporaryNameBeside(linuxPath)) {
    removeFileQuietly(path);
  }
  // It goes again when it cannot be opened.
  bool open(int flags, std::string* error) {
    if (db.open(path, flags, error)) return true;
    removeFileQuietly(path);
    return false;
  }
  // A failure once it is open: closed and gone; false.
  bool failed() {
    db.close(nullptr);
    removeFileQuietly(path);
    return false;
  }
  bool putInPlace(const std::string& linuxPath, std::string* error) {
    if (!db.close(error)) {
      removeFileQuietly(path);
      return false;
    }
    if (int rc = replaceFile(path, linuxPath); rc != 0) {
      *error = "the index cannot be put in place as " + linuxPath + ": " + std::strerror(rc);
      removeFileQuietly(path);
      return false;
    }
    return true;
  }

  const std::string path;
  Db db;
};

// The word's trigrams, each quoted as a phrase of its own (a quote in the
// word doubled), joined by AND: the rows that can hold the word. Empty when
// the word is too short for trigrams.
std::string trigramQuery(std::string_view word) {
  if (word.size() < 3) return {};
  std::set<std::string> seen;
  std::string query;
  for (std::size_t i = 0; i + 3 <= word.size(); ++i) {
    std::string gram = indexText(word.substr(i, 3));
    if (!seen.insert(gram).second) continue;
    if (!query.empty()) query += " AND ";
    query += '"';
    for (char c : gram) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
  }
  return query;
}

}  // namespace

std::string libraryIndexPath(const DoorConfig& config) {
  return config.homeDir + "\\" + std::string(kLibraryIndexName);
}

std::string catalogueSignature(const DosFs& fs, const std::string& descDir) {
  std::vector<DosFs::DirEntry> entries;
  if (fs.listDirectory(descDir, &entries) != 0) return {};
  std::string out;
  for (const DosFs::DirEntry& e : entries) {
    if (e.directory) continue;
    // The directory list and the file lists: DIR, DISK.BBS, DISK.CLR, DIRn.
    std::string name = upperCase(e.name);
    bool list = name == "DIR" || name == "DISK.BBS" || name == "DISK.CLR" ||
                (name.size() > 3 && name.size() <= 5 && name.compare(0, 3, "DIR") == 0 &&
                 name.find_first_not_of("0123456789", 3) == std::string::npos);
    if (!list) continue;
    out += name + ":" + std::to_string(e.size) + ":" + std::to_string(e.modified.tv_sec) + "." +
           std::to_string(e.modified.tv_nsec) + ";";
  }
  // Even a catalogue without lists is told from one that cannot be listed.
  return out.empty() ? std::string("-") : out;
}

bool buildLibraryIndex(const DosFs& fs, const DoorConfig& config, const std::string& linuxPath,
                       IndexListener& listener, IndexSummary& summary, std::string* error) {
  TemporaryIndex temp(linuxPath);
  if (!temp.open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) {
    *error = "the index cannot be written as " + temp.path + ": " + *error;
    return false;
  }
  sqlite3* db = temp.db.db;
  if (!exec(db, kScratchPragmas, error) || !exec(db, kSchema, error)) return temp.failed();
  {
    Statement format(db, "INSERT INTO meta(name, value) VALUES('format', ?1)");
    if (!format.bind(1, kFormatVersion).run()) {
      *error = sqlite3_errmsg(db);
      return temp.failed();
    }
    Writer writer(fs, config, db, listener, summary);
    if (!writer.ready(error)) return temp.failed();
    for (int cd = 1; cd <= config.cdCount; ++cd) {
      if (!exec(db, "BEGIN", error)) return temp.failed();
      if (!writer.indexCd(cd, error) || !exec(db, "COMMIT", error)) return temp.failed();
    }
  }
  // Later updates of one CD merge a little at every write again (the
  // crisis level stays high, so no update has to merge the whole library).
  if (!exec(db, "INSERT INTO words(words, rank) VALUES('automerge', 4);", error)) return temp.failed();
  return temp.putInPlace(linuxPath, error);
}

bool updateLibraryIndex(const DosFs& fs, const DoorConfig& config, int cd, const std::string& linuxPath,
                        IndexListener& listener, IndexSummary& summary, std::string* error) {
  {
    Db check;
    std::string why;
    if (!fs.fileExists(linuxPath) || !check.open(linuxPath, SQLITE_OPEN_READONLY, &why) ||
        !checkFormat(check.db, &why)) {
      *error = fs.fileExists(linuxPath) ? linuxPath + " " + why : "there is no library index yet (" + linuxPath + ")";
      return false;
    }
  }
  TemporaryIndex temp(linuxPath);
  if (int rc = fs.copyFileKeepTime(linuxPath, temp.path); rc != 0) {
    *error = "the index cannot be copied to " + temp.path + " (code " + std::to_string(rc) + ")";
    removeFileQuietly(temp.path);
    return false;
  }
  if (!temp.open(SQLITE_OPEN_READWRITE, error)) return false;
  sqlite3* db = temp.db.db;
  if (!exec(db, kScratchPragmas, error) || !exec(db, "BEGIN", error)) return temp.failed();
  if (!removeCd(db, cd, error)) return temp.failed();
  {
    Writer writer(fs, config, db, listener, summary);
    if (!writer.ready(error) || !writer.indexCd(cd, error)) return temp.failed();
  }
  if (!exec(db, "COMMIT", error)) return temp.failed();
  return temp.putInPlace(linuxPath, error);
}

std::unique_ptr<LibraryIndex> LibraryIndex::open(const std::string& linuxPath, std::string* why) {
  Db db;
  // Only an index that is there: opening never creates one.
  if (!db.open(linuxPath, SQLITE_OPEN_READONLY, why)) return nullptr;
  if (!checkFormat(db.db, why)) return nullptr;
  // A small cache: the door serves many nodes on one machine.
  exec(db.db, "PRAGMA cache_size=-1024", nullptr);
  std::unique_ptr<LibraryIndex> index(new LibraryIndex(db.db));
  db.db = nullptr;
  return index;
}

LibraryIndex::~LibraryIndex() { sqlite3_close(db_); }

bool LibraryIndex::find(std::string_view word, std::int64_t after, std::size_t count,
                        const std::function<bool(int)>& visible, const std::function<bool(std::string_view)>& holds,
                        std::vector<LibraryHit>* hits, std::string* why, const std::function<void()>& between) const {
  hits->clear();
  const std::string query = trigramQuery(word);
  // A word too short for trigrams is looked for in every row.
  Statement rows(db_, query.empty() ? "SELECT id, lines FROM files WHERE id > ?2 ORDER BY id"
                                    : "SELECT f.id, f.lines FROM words JOIN files f ON f.id = words.rowid "
                                      "WHERE words MATCH ?1 AND words.rowid > ?2 ORDER BY words.rowid");
  if (!rows.ok()) {
    *why = sqlite3_errmsg(db_);
    return false;
  }
  if (!query.empty()) rows.bindText(1, query);
  rows.bind(2, after);
  int rc = SQLITE_DONE;
  int lastCd = -1;
  bool lastVisible = false;
  int looked = 0;
  while (hits->size() < count && (rc = rows.step()) == SQLITE_ROW) {
    // Between two steps no SQLite call is under way, so `between` may
    // leave by an exception: the statement is finalised on the way out.
    if (between && ++looked % kRowsBetween == 0) between();
    const std::int64_t key = rows.integer(0);
    const int cd = cdOfKey(key);
    if (cd != lastCd) {
      lastCd = cd;
      lastVisible = visible(cd);
    }
    if (!lastVisible) continue;
    std::string_view lines = rows.bytes(1);
    bool found = false;
    for (std::size_t at = 0; !found && at <= lines.size();) {
      std::size_t end = lines.find('\n', at);
      if (end == std::string_view::npos) end = lines.size();
      found = holds(lines.substr(at, end - at));
      at = end + 1;
    }
    if (!found) continue;
    std::size_t firstEnd = lines.find('\n');
    hits->push_back({key, cd, dirOfKey(key), std::string(lines.substr(0, firstEnd))});
  }
  if (hits->size() < count && rc != SQLITE_DONE) {
    *why = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::string LibraryIndex::signatureOf(int cd) const {
  Statement q(db_, "SELECT signature FROM cds WHERE cd = ?1");
  if (!q.ok() || q.bind(1, cd).step() != SQLITE_ROW) return {};
  return std::string(q.bytes(0));
}

std::vector<int> LibraryIndex::cds() const {
  std::vector<int> out;
  Statement q(db_, "SELECT cd FROM cds ORDER BY cd");
  while (q.ok() && q.step() == SQLITE_ROW) out.push_back(static_cast<int>(q.integer(0)));
  return out;
}

bool isStale(const LibraryIndex& index, const DosFs& fs, const DoorConfig& config, int cd) {
  const std::string indexed = index.signatureOf(cd);
  if (indexed.empty()) return false;
  return catalogueSignature(fs, descDirOfCd(config, cd)) != indexed;
}

}  // namespace kestamor
