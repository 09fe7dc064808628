/*
 * Translates DOS or Linux paths into absolute Linux ones and carries out file operations on the
 * result. The path-taking operations go through resolve(), which picks a starting directory and a
 * ceiling for "..", then matches the components one by one against what is on disc. Drive roots
 * come from links under dosdevices in the start directory, and each drive keeps its own current
 * directory, as in DOS. Changing drive or directory updates that state and then the cached
 * currentDir_, which must stay in step with it. An empty path is the failure signal between these
 * methods, with the reason in *code.
 */
#include "platform/dos_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_match.h"
#include "platform/drive_map.h"

namespace kestamor {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Looks at the entry itself, so a link whose target is gone still exists here, whereas
// isDirectory() follows links.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// path == root, or path lies below root.
bool isUnder(const std::string& path, const std::string& root) {
  // "/" already ends in the separator that the general test below expects after the root, so
  // "/home" would fail it.
  if (root == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must be a separator, or "/data/ab" would count as lying below
  // "/data/a".
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The entry of dir that a typed component names: exactly, then ignoring
// case, then as an unmapped disc shows it. Empty when nothing matches.
std::string matchEntry(const std::string& dir, const std::string& comp) {
  // An exact name wins without reading the directory, so files that differ only in case can each
  // still be reached.
  if (exists(join(dir, comp))) return comp;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  int bestRank = 3;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    int rank = 3;
    if (equalsIgnoringCase(name, comp))
      rank = 1;
    else if (equalsIgnoringCase(stripVersion(name), comp))
      rank = 2;
    // The lowest rank wins; among equals the smallest name, so the choice
    // does not depend on the directory's order.
    if (rank < bestRank || (rank == bestRank && rank < 3 && name < best)) {
      // With "README.TXT" and "Readme.txt" both on disc and "readme.txt" typed, both rank 1 and
      // "README.TXT" is taken, as "E" sorts before "e".
      best = name;
      bestRank = rank;
    }
  }
  ::closedir(d);
  return best;
}

}  // namespace

DosFs::DosFs(std::string startDir) : startDir_(std::move(startDir)) {
  if (startDir_.empty() || startDir_[0] != '/') {
    // Every path the door builds is absolute, so that ".." and the drive
    // roots compare as texts.
    char cwd[PATH_MAX];
    std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    startDir_ = startDir_.empty() || startDir_ == "." ? here : join(here, startDir_);
  }
  while (startDir_.size() > 1 && startDir_.back() == '/') startDir_.pop_back();
  // C: begins in the start directory even when a dosdevices link gives it another root. This must
  // be set before refreshCurrentDir() reads the table.
  driveDirs_['C' - 'A'] = startDir_;
  refreshCurrentDir();
}

std::string DosFs::driveRoot(char letter, int* code) const {
  auto fail = [code](int c) {
    if (code) *code = c;
    return std::string();
  };
  if (!isDriveLetter(letter)) return fail(dos::kInvalidDrive);
  char up = upper(letter);
  char low = static_cast<char>(up - 'A' + 'a');
  std::string link;
  // The lower-case link is preferred when both "e:" and "E:" are there.
  for (char c : {low, up}) {
    std::string candidate = startDir_ + "/dosdevices/" + c + ":";
    if (exists(candidate)) {
      link = candidate;
      break;
    }
  }
  if (link.empty()) {
    // C: needs no link: without one its root is the start directory. The other letters are not
    // ready.
    if (up == 'C') {
      if (code) *code = 0;
      return startDir_;
    }
    return fail(dos::kDriveNotReady);
  }
  char real[PATH_MAX];
  // A link that leads nowhere, or to something other than a directory, makes the drive not ready;
  // this holds for C: too, which then does not fall back to the start directory.
  if (::realpath(link.c_str(), real) == nullptr || !isDirectory(real)) return fail(dos::kDriveNotReady);
  if (code) *code = 0;
  return real;
}

std::string DosFs::driveDir(char drive, int* code) const {
  // drive must be an upper-case letter, since it indexes the table directly. An empty slot means
  // no directory was chosen yet, and the drive's root serves.
  const std::string& set = driveDirs_[static_cast<std::size_t>(drive - 'A')];
  if (!set.empty()) {
    if (code) *code = 0;
    return set;
  }
  return driveRoot(drive, code);
}

void DosFs::refreshCurrentDir() {
  int code = 0;
  currentDir_ = driveDir(currentDrive_, &code);
  if (currentDir_.empty()) currentDir_ = startDir_;
}

// "E:\005A\GAME.ZIP    " starts at the root of E:, splits into "005A" and "GAME.ZIP", and finds
// each on disc whatever its case there. Only the last component may be missing: it is then
// appended as typed, so that a file about to be created gets a path too.
std::string DosFs::resolve(std::string_view path, int* code) const {
  auto fail = [code](int c) {
    if (code) *code = c;
    return std::string();
  };
  std::size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);

  std::string base;   // where the walk starts
  std::string floor;  // ".." never climbs above this
  int rc = 0;
  char mappedDrive = 0;  // the drive whose map applies to the first component
  // A leading "/" means the Linux root, but a leading "\" means the root of the current drive, and
  // "E:/" the root of E:.
  if (!path.empty() && path[0] == '/') {
    base = floor = "/";
  } else {
    char drive = currentDrive_;
    if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) {
      drive = upper(path[0]);
      path.remove_prefix(2);
    }
    floor = driveRoot(drive, &rc);
    if (floor.empty()) return fail(rc);
    if (!path.empty() && isSeparator(path[0])) {
      base = floor;
    } else {
      base = driveDir(drive, &rc);
      if (base.empty()) return fail(rc);
      // A drive's current directory can lie outside its root, as C:'s may when it is linked
      // elsewhere; ".." may then climb as far as "/".
      if (!isUnder(base, floor)) floor = "/";
    }
    // The map describes names at the drive's root, so it is left out when the walk starts further
    // down.
    if (base == floor) mappedDrive = drive;
  }

  // Split into components, each without its trailing blanks.
  std::vector<std::string> comps;
  std::size_t i = 0;
  // The round at i == path.size() sees an empty component, which is dropped. A trailing separator
  // therefore changes nothing, and "E:" alone yields that drive's current directory.
  while (i <= path.size()) {
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j])) ++j;
    std::string comp(path.substr(i, j - i));
    while (!comp.empty() && comp.back() == ' ') comp.pop_back();
    if (!comp.empty() && comp != ".") comps.push_back(std::move(comp));
    i = j + 1;
  }
  if (mappedDrive != 0) applyDriveMap(startDir_, mappedDrive, comps);

  std::string cur = base;
  bool missing = false;  // a component matched nothing: no more matching below it
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const std::string& comp = comps[k];
    bool last = k + 1 == comps.size();
    if (comp == "..") {
      if (missing) return fail(dos::kPathNotFound);
      // At the floor ".." is ignored rather than refused, so "\..\X" is the same as "\X".
      if (cur != floor && isUnder(cur, floor)) cur = parentOf(cur);
      continue;
    }
    if (missing) return fail(dos::kPathNotFound);
    std::string name = matchEntry(cur, comp);
    if (name.empty()) {
      missing = true;
      name = comp;
    }
    cur = join(cur, name);
    // A missing component is let through here because the next round, if there is one, refuses it.
    if (!last && !missing && !isDirectory(cur)) return fail(dos::kPathNotFound);
  }
  if (code) *code = 0;
  return cur;
}

int DosFs::copyFileKeepTime(std::string_view source, std::string_view destination) const {
  if (source.empty()) return dos::kEmptySource;
  if (destination.empty()) return dos::kEmptyDestination;
  int rc = 0;
  std::string from = resolve(source, &rc);
  if (from.empty()) return rc;
  std::string to = resolve(destination, &rc);
  if (to.empty()) return rc;

  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return dosCodeFor(errno);
  struct stat srcStat {};
  if (::fstat(in, &srcStat) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    ::close(in);
    return dosCodeFor(e);
  }
  if (S_ISDIR(srcStat.st_mode)) {
    ::close(in);
    return dos::kAccessDenied;
  }
  struct stat dstStat {};
  // Compared by device and inode, so the same file reached through a link or another spelling is
  // caught too. This must come before the open below, whose O_TRUNC would empty the source.
  if (::stat(to.c_str(), &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
    ::close(in);
    return dos::kAccessDenied;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return dosCodeFor(e);
  }
  // Callers work out the result from errno before the call, so the two closes cannot disturb it.
  auto finish = [&](int result) {
    ::close(in);
    ::close(out);
    return result;
  };
  // A full disk shows as a short write or as one of these.
  auto writeFailure = [](int e) {
    return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? dos::kShortWrite : dosCodeFor(e);
  };

  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return finish(dosCodeFor(errno));
    }
    if (got == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return finish(writeFailure(errno));
      }
      // Without this a write that accepts nothing would repeat forever.
      if (put == 0) return finish(dos::kShortWrite);
      // After a short write the rest is written again: on a full disk that
      // write fails with ENOSPC (so -1), after an interruption it goes on.
      done += static_cast<std::size_t>(put);
    }
  }
  ::close(in);
  struct timespec times[2];
  // The access time is left alone; only the modification time is copied. It is set after the last
  // write, as writing would move it again.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = srcStat.st_mtim;
  int timeErr = ::futimens(out, times) == 0 ? 0 : errno;
  // Some file systems report a failed write only at close, so this outranks a failure to set the
  // time. After EINTR Linux has already released the descriptor, so it is not closed again.
  if (::close(out) != 0 && errno != EINTR) return writeFailure(errno);
  if (timeErr != 0) return dosCodeFor(timeErr);
  return dos::kOk;
}

int DosFs::deleteFile(std::string_view name) const {
  if (name.empty()) return dos::kFileNotFound;
  int rc = 0;
  std::string path = resolve(name, &rc);
  if (path.empty()) return rc;
  // A link to a directory is refused as well, since isDirectory() follows it; a link to a file is
  // removed itself, not its target.
  if (isDirectory(path)) return dos::kAccessDenied;
  if (::unlink(path.c_str()) != 0) return dosCodeFor(errno);
  return dos::kOk;
}

void DosFs::setFileAttributes(std::string_view name, int attributes) const {
  int rc = 0;
  std::string path = resolve(name, &rc);
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  mode_t mode = st.st_mode & 07777;
  // Bit 0 is the DOS read-only attribute; the other bits are ignored. Mode 0664 becomes 0444 when
  // it is set, and clearing it later gives 0644, as only the owner's write permission returns.
  if (attributes & 1)
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  // Nothing to report on failure: the caller carries on either way.
  if (mode != (st.st_mode & 07777)) ::chmod(path.c_str(), mode);
}

int DosFs::selectDrive(char letter) {
  int rc = 0;
  // An unusable drive leaves the current one selected.
  if (driveRoot(letter, &rc).empty()) return rc;
  currentDrive_ = upper(letter);
  refreshCurrentDir();
  return dos::kOk;
}

int DosFs::changeDirectory(std::string_view path) {
  std::size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  if (path.empty()) return dos::kPathNotFound;
  char drive = currentDrive_;
  // "E:\X" sets the directory of E: without making E: the current drive. A path without a letter,
  // a Linux one included, is recorded for the current drive.
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) drive = upper(path[0]);
  int rc = 0;
  std::string target = resolve(path, &rc);
  if (target.empty()) return rc;
  if (!isDirectory(target)) return dos::kPathNotFound;
  // Entering a directory takes search permission on it, which is what X_OK asks for here.
  if (::access(target.c_str(), X_OK) != 0) return dos::kAccessDenied;
  driveDirs_[static_cast<std::size_t>(drive - 'A')] = target;
  if (drive == currentDrive_) refreshCurrentDir();
  return dos::kOk;
}

bool DosFs::directoryExists(std::string_view path) const {
  // resolve() would turn an empty path into the current directory, which exists.
  if (path.empty()) return false;
  int rc = 0;
  std::string target = resolve(path, &rc);
  return !target.empty() && isDirectory(target) && ::access(target.c_str(), X_OK) == 0;
}

bool DosFs::fileExists(std::string_view nameOrPattern) const {
  std::size_t nul = nameOrPattern.find('\0');
  // Cut before splitting, or a separator after the NUL would be taken for the last one.
  if (nul != std::string_view::npos) nameOrPattern = nameOrPattern.substr(0, nul);
  if (nameOrPattern.empty()) return false;
  // Split off the last component; the directory part is resolved as usual.
  std::size_t cut = nameOrPattern.find_last_of("\\/");
  std::string_view dirPart;
  std::string pattern;
  if (cut == std::string_view::npos) {
    // "E:*.ZIP" has no separator, yet "E:" is its directory part and "*.ZIP" the pattern.
    bool drive = nameOrPattern.size() >= 2 && nameOrPattern[1] == ':' && isDriveLetter(nameOrPattern[0]);
    dirPart = drive ? nameOrPattern.substr(0, 2) : std::string_view();
    pattern = std::string(drive ? nameOrPattern.substr(2) : nameOrPattern);
  } else {
    // The separator stays with the directory: "E:\" is the root of E:, while "E:" would be its
    // current directory.
    dirPart = nameOrPattern.substr(0, cut + 1);
    pattern = std::string(nameOrPattern.substr(cut + 1));
  }
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  if (pattern.empty() || pattern == "." || pattern == "..") return false;

  auto isFile = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  int rc = 0;
  // Wildcards work in the last component only; a plain name takes the usual lookup, which ignores
  // case.
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::string full = resolve(std::string(dirPart) + pattern, &rc);
    return !full.empty() && isFile(full);
  }
  std::string dir = dirPart.empty() ? currentDir_ : resolve(dirPart, &rc);
  if (dir.empty()) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (!found) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The pattern may match the name as stored or with its version stripped. Directories and other
    // non-files do not count, so the search goes on past them.
    if ((wildcardMatch(pattern, name) || wildcardMatch(pattern, stripVersion(name))) && isFile(join(dir, name)))
      found = true;
  }
  ::closedir(d);
  return found;
}

}  // namespace kestamor
