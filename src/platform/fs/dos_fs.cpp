/*
 * Serves DOS paths from Linux directories and disc image files. driveRoot finds where a drive
 * letter leads through the entries in dosdevices/, and locate walks a path's components from
 * there, ignoring case. The result is a place, either a Linux path or a spot inside an image, told
 * apart by ImageShelf::isImagePlace. Opening and listing take both kinds, while deleting, changing
 * attributes and the target of a copy go through resolve, which refuses image places. The current
 * drive and the directory of each drive last between calls, so selectDrive and changeDirectory
 * alter what later relative paths mean.
 */
#include "platform/fs/dos_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fs/dos_match.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/image_shelf.h"
#include "platform/fs/linux_files.h"

namespace kestamor {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The same formula as identityOf in disc_walk.cpp; the numbers of the two agree for one directory
// only while both stay alike.
std::uint64_t linuxIdentity(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
}

std::string upperCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Adds a slash only where one is missing: "/" and "etc" give "/etc", not "//etc".
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The drive's entry in dosdevices/ ("d:", else "D:") and what lstat told of
// it; empty when there is none.
std::string driveLink(const std::string& startDir, char up, struct stat* st) {
  const char low = static_cast<char>(up - 'A' + 'a');
  // The lower-case name wins when both exist. lstat finds a link even when its target is gone, so
  // a disc that is not mounted differs from a drive without an entry.
  for (char c : {low, up}) {
    std::string candidate = startDir + "/dosdevices/" + c + ":";
    if (::lstat(candidate.c_str(), st) == 0) return candidate;
  }
  return {};
}

// What a symbolic link says (empty for anything else, or when unreadable).
std::string linkText(const std::string& link, const struct stat& st) {
  std::string target;
  if (S_ISLNK(st.st_mode)) {
    char text[PATH_MAX];
    // readlink writes no terminating zero, so the length has to come from its result.
    ssize_t n = ::readlink(link.c_str(), text, sizeof text);
    if (n > 0) target.assign(text, static_cast<std::size_t>(n));
  }
  return target;
}

// A DOS path's components, each without its trailing blanks ("." and empty
// ones left out).
std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> comps;
  std::size_t i = 0;
  // The turn at i == path.size() sees an empty component, which is dropped, so an empty path gives
  // an empty list. Blanks go before the comparison with ".", so ". " is dropped too, while ".." is
  // kept for locate to act on.
  while (i <= path.size()) {
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j])) ++j;
    std::string comp(path.substr(i, j - i));
    while (!comp.empty() && comp.back() == ' ') comp.pop_back();
    if (!comp.empty() && comp != ".") comps.push_back(std::move(comp));
    i = j + 1;
  }
  return comps;
}

// path == root, or path lies below root.
bool isUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  // The character behind the prefix must be a slash, or /srv/cdrom would count as lying under
  // /srv/cd. The root "/" ends in its own slash and is therefore handled above.
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// "/a/b" gives "/a", and "/a" gives "/", where climbing ends.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The best of the names for a typed component: exactly, then ignoring case,
// then as an unmapped disc shows it ("GAME.ZIP;1"). Among equals the
// smallest name, so the choice does not depend on the directory's order.
struct NameMatch {
  explicit NameMatch(const std::string& comp) : comp_(comp) {}
  void offer(std::string_view name) {
    // For a typed "game.zip" the name "game.zip" ranks 0, "GAME.ZIP" 1, "GAME.ZIP;1" 2 and
    // anything else 3. Rank 3 is never stored, which keeps best_ empty when nothing matched.
    int rank = name == comp_ ? 0 : equalsIgnoringCase(name, comp_) ? 1 : equalsIgnoringCase(stripVersion(name), comp_) ? 2 : 3;
    if (rank < bestRank_ || (rank == bestRank_ && rank < 3 && name < best_)) {
      best_ = name;
      bestRank_ = rank;
    }
  }
  bool exact() const { return bestRank_ == 0; }
  const std::string& best() const { return best_; }  // empty: nothing matched

 private:
  // Held by reference: the component must outlive the matcher, so a temporary must not be passed
  // in.
  const std::string& comp_;
  std::string best_;
  int bestRank_ = 3;
};

// The exact name is tried first and spares reading the directory. A directory that cannot be
// opened gives the same empty result as one without a match.
std::string matchLinuxEntry(const std::string& dir, const std::string& comp) {
  if (pathExists(join(dir, comp))) return comp;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  NameMatch match(comp);
  while (dirent* e = ::readdir(d)) match.offer(e->d_name);
  ::closedir(d);
  return match.best();
}

// A name a disc image file goes by.
bool looksLikeImageName(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  // The dot must belong to the last component: "/discs.iso/readme" is no image name, since a slash
  // follows its last dot.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (const char* known : {"iso", "cue", "bin", "nrg", "img"})
    if (equalsIgnoringCase(ext, known)) return true;
  return false;
}

bool isRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

DosFs::DosFs(std::string startDir) : startDir_(std::move(startDir)), images_(std::make_unique<ImageShelf>()) {
  if (startDir_.empty() || startDir_[0] != '/') {
    // Every path the door builds is absolute, so that ".." and the drive
    // roots compare as texts.
    char cwd[PATH_MAX];
    std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    startDir_ = startDir_.empty() || startDir_ == "." ? here : join(here, startDir_);
  }
  while (startDir_.size() > 1 && startDir_.back() == '/') startDir_.pop_back();
  // C: has its directory set from the start; for a drive whose slot is empty driveDir falls back
  // to the drive's root. refreshCurrentDir reads both this slot and startDir_, so it comes last.
  driveDirs_['C' - 'A'] = startDir_;
  refreshCurrentDir();
}

// Looks the last component up in the listing of the directory before it. The entry belongs to that
// listing, so the caller must keep *hold for as long as it uses the pointer. The image's own root
// has no entry and gives null, so callers have to treat it apart; *image is set only when an entry
// was found.
const DiscImage::Entry* DosFs::imageEntry(const std::string& place, DiscImage::Listing* hold,
                                          std::shared_ptr<DiscImage>* image) const {
  std::string inner;
  std::shared_ptr<DiscImage> img = images_->imageOf(place, &inner);
  if (!img || inner.empty()) return nullptr;
  std::size_t slash = inner.find_last_of('/');
  *hold = img->list(inner.substr(0, slash));
  if (!*hold) return nullptr;
  const DiscImage::Entry* e = (*hold)->find(std::string_view(inner).substr(slash + 1));
  if (e && image) *image = img;
  return e;
}

// stat follows links, so a link counts as what it leads to. A name that stat cannot follow but
// pathExists still reports is other, not none. In an image the root is a directory as soon as the
// image can be had, and the rest is judged by its entry.
DosFs::Kind DosFs::kindOf(const std::string& place) const {
  if (!ImageShelf::isImagePlace(place)) {
    struct stat st {};
    if (::stat(place.c_str(), &st) != 0) return pathExists(place) ? Kind::other : Kind::none;
    return S_ISDIR(st.st_mode) ? Kind::directory : S_ISREG(st.st_mode) ? Kind::file : Kind::other;
  }
  std::string inner;
  std::shared_ptr<DiscImage> img = images_->imageOf(place, &inner);
  if (!img) return Kind::none;
  if (inner.empty()) return Kind::directory;
  DiscImage::Listing hold;
  const DiscImage::Entry* e = imageEntry(place, &hold);
  if (!e) return Kind::none;
  if (!e->directory) return Kind::file;
  // A directory whose records cannot be read cannot be entered either.
  return img->list(inner) ? Kind::directory : Kind::other;
}

std::string DosFs::matchEntry(const std::string& dir, const std::string& comp) const {
  if (!ImageShelf::isImagePlace(dir)) return matchLinuxEntry(dir, comp);
  std::string inner;
  std::shared_ptr<DiscImage> img = images_->imageOf(dir, &inner);
  if (!img) return {};
  DiscImage::Listing listing = img->list(inner);
  if (!listing) return {};
  // Only the names that fold as comp does can match it (see NameMatch).
  NameMatch match(comp);
  // Where both foldings give the same text the entries are offered twice, which changes nothing,
  // as NameMatch replaces its choice only by a better one.
  for (const std::string& key : {DiscImage::foldName(comp), upperCaseAscii(comp)})
    listing->forEachFolded(key, [&](const DiscImage::Entry& e) { match.offer(e.name); });
  return match.best();
}

// Appends only: clearing, sorting and wiping the place fields are left to listDirectory. Names
// that cannot be served go to *bad, and only the image branch yields such names; with a null bad
// they are skipped.
int DosFs::listPlace(const std::string& dir, std::vector<DirEntry>* entries, std::vector<BadEntry>* bad) const {
  if (ImageShelf::isImagePlace(dir)) {
    std::string inner;
    std::shared_ptr<DiscImage> img = images_->imageOf(dir, &inner);
    if (!img) return dos::kDriveNotReady;
    if (kindOf(dir) != Kind::directory) return dos::kPathNotFound;
    DiscImage::Listing listing = img->list(inner);
    if (!listing) return dos::kPathNotFound;  // a damaged directory
    for (const DiscImage::Entry& e : *listing) {
      if (e.badName != DiscImage::Entry::BadName::none) {
        if (bad) bad->push_back({e.name, e.directory, DiscImage::badNameText(e.badName)});
        continue;
      }
      DirEntry entry;
      // The caller sees "GAME.ZIP" while place keeps "GAME.ZIP;1", the name the entry really has.
      entry.name = std::string(stripVersion(e.name));
      entry.place = join(dir, e.name);
      entry.directory = e.directory;
      entry.size = e.directory ? 0 : e.size;
      entry.modified = e.modified;
      entry.identity = e.lsn;
      entries->push_back(std::move(entry));
    }
    return dos::kOk;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno == EACCES ? dos::kAccessDenied : dos::kPathNotFound;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::string full = join(dir, name);
    // Following links here gives a link to a directory the identity of its target, so one
    // directory under two names shows the same number. Links leading nowhere are left out.
    if (::stat(full.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    DirEntry entry;
    entry.name = std::string(stripVersion(name));
    entry.place = std::move(full);
    entry.directory = S_ISDIR(st.st_mode);
    entry.size = entry.directory ? 0 : st.st_size;
    entry.modified = st.st_mtim;
    entry.identity = linuxIdentity(st);
    entries->push_back(std::move(entry));
  }
  ::closedir(d);
  return dos::kOk;
}

// Defaulted in this file because destroying the unique_ptr in images_ needs the complete
// ImageShelf type, which image_shelf.h brings in.
DosFs::~DosFs() = default;
DosFs::DosFs(DosFs&&) noexcept = default;
DosFs& DosFs::operator=(DosFs&&) noexcept = default;

std::size_t DosFs::openImageCount() const { return images_->openCount(); }

// Gives the directory or image root a letter leads to, or an empty text with the reason in *code.
// Without an entry in dosdevices/ C: falls back to startDir_ and other letters are not ready. An
// entry leading to a regular file is opened as an image; one leading to a directory gives its real
// path. Though const, it updates followed_ and imageFailures_, which locate and imageFailure read
// afterwards.
std::string DosFs::driveRoot(char letter, int* code) const {
  auto fail = [code](int c) {
    if (code) *code = c;
    return std::string();
  };
  if (!isDriveLetter(letter)) return fail(dos::kInvalidDrive);
  char up = upper(letter);
  struct stat linkSt {};
  const std::string link = driveLink(startDir_, up, &linkSt);
  if (link.empty()) {
    // locate takes a non-empty link in this slot as the sign of a map file beside it, so a link
    // that is gone must not stay recorded.
    followed_[static_cast<std::size_t>(up - 'A')] = FollowedLink{};
    if (up == 'C') {
      if (code) *code = 0;
      return startDir_;
    }
    return fail(dos::kDriveNotReady);
  }
  auto image = [&](const std::string& file, const struct stat* known = nullptr) {
    // A link to a file: the disc is that image.
    std::string why;
    bool fresh = false;
    std::string root = images_->root(file, &why, &fresh, known);
    imageFailures_[static_cast<std::size_t>(up - 'A')] = root.empty() ? ImageFailure{file, why} : ImageFailure{};
    if (root.empty()) {
      // Nearly each path lookup comes through here, so the problem is logged only when root sets
      // fresh and not on every call.
      if (fresh)
        tellProblem("Disc image " + file + " of drive " + up + ": " + why + "; the drive is served as empty");
      return fail(dos::kDriveNotReady);
    }
    if (code) *code = 0;
    return root;
  };
  // The link is the one followed last when its inode, change time and text
  // are (a link made anew may get the inode of the one it replaced).
  const std::string target = linkText(link, linkSt);
  FollowedLink& last = followed_[static_cast<std::size_t>(up - 'A')];
  // An entry that is not a link has an empty text, so it never passes this test and goes through
  // realpath each time.
  if (!last.real.empty() && !target.empty() && last.link == link && last.target == target &&
      last.node == static_cast<std::uint64_t>(linkSt.st_ino) && last.changed.tv_sec == linkSt.st_ctim.tv_sec &&
      last.changed.tv_nsec == linkSt.st_ctim.tv_nsec) {
    struct stat st {};
    // An unchanged link says nothing about its target, which may have been unmounted or replaced,
    // so that is looked at each time. If stat fails, st is still zeroed, neither test holds, and
    // the link is followed anew below.
    if (::stat(last.real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return image(last.real, &st);
    if (S_ISDIR(st.st_mode)) {
      if (code) *code = 0;
      return last.real;
    }
  }
  last = FollowedLink{};
  char real[PATH_MAX];
  if (::realpath(link.c_str(), real) == nullptr) {
    // Leading nowhere: a disc that is not mounted, or an image that is
    // missing, which the sysop is told of.
    if (!target.empty() && looksLikeImageName(target))
      return image(target[0] == '/' ? target : startDir_ + "/dosdevices/" + target);
    return fail(dos::kDriveNotReady);
  }
  // Stored before the kind of target is known, because locate needs the link's name for the map
  // file of a directory and of an image alike.
  last = {link, static_cast<std::uint64_t>(linkSt.st_ino), linkSt.st_ctim, target, real};
  struct stat st {};
  if (::stat(real, &st) == 0 && S_ISREG(st.st_mode)) return image(real, &st);
  if (!isDirectory(real)) return fail(dos::kDriveNotReady);
  if (code) *code = 0;
  return real;
}

// Tells what driveRoot last recorded and does not try the drive itself. *image and *why are left
// alone when the result is false.
bool DosFs::imageFailure(char letter, std::string* image, std::string* why) const {
  if (!isDriveLetter(letter)) return false;
  const ImageFailure& f = imageFailures_[static_cast<std::size_t>(upper(letter) - 'A')];
  if (f.image.empty()) return false;
  *image = f.image;
  *why = f.why;
  return true;
}

// drive must be an upper-case letter, since it is the index: 'D' uses slot 3. A set directory is
// returned without checking that it still exists.
std::string DosFs::driveDir(char drive, int* code) const {
  const std::string& set = driveDirs_[static_cast<std::size_t>(drive - 'A')];
  if (!set.empty()) {
    if (code) *code = 0;
    return set;
  }
  return driveRoot(drive, code);
}

// currentDir_ is a copy and does not follow driveDirs_ by itself, so a change of drive or of the
// current drive's directory has to end with this call. If the drive cannot be had, startDir_
// stands in, so it is never left empty.
void DosFs::refreshCurrentDir() {
  int code = 0;
  currentDir_ = driveDir(currentDrive_, &code);
  if (currentDir_.empty()) currentDir_ = startDir_;
}

std::string DosFs::resolve(std::string_view path, int* code) const {
  std::string place = locate(path, code);
  // A file on a disc image has no Linux path: it is read through openRead,
  // and nothing writes to a CD.
  if (ImageShelf::isImagePlace(place)) {
    if (code) *code = dos::kWriteProtected;
    return {};
  }
  return place;
}

// Finds the place a path names. A leading "/" makes it a Linux path, a leading backslash starts at
// the drive's root, and anything else starts at the drive's current directory. A last component
// that matches nothing is kept as typed, so that a file yet to be made gets a path: with D: at
// /mnt/cd, "D:games\new.txt" can give /mnt/cd/GAMES/new.txt. Success therefore does not mean that
// the place exists.
std::string DosFs::locate(std::string_view path, int* code) const {
  auto fail = [code](int c) {
    if (code) *code = c;
    return std::string();
  };
  // The system calls would stop at the NUL anyway; cutting here makes the checks see the same text
  // as they do.
  std::size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);

  std::string base;   // where the walk starts
  std::string floor;  // ".." never climbs above this
  int rc = 0;
  char mappedDrive = 0;  // the drive whose map applies to the first component
  if (!path.empty() && path[0] == '/') {
    base = floor = "/";
  } else {
    char drive = currentDrive_;
    if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) {
      drive = upper(path[0]);
      path.remove_prefix(2);
    }
    // Asked for even when only the drive's directory is needed: it fails for a drive that is not
    // ready, and it refreshes the followed_ slot read below.
    floor = driveRoot(drive, &rc);
    if (floor.empty()) return fail(rc);
    // A path starting with "/" was taken above, so a slash gets here only behind a drive letter,
    // as in "D:/GAMES".
    if (!path.empty() && isSeparator(path[0])) {
      base = floor;
    } else {
      base = driveDir(drive, &rc);
      if (base.empty()) return fail(rc);
      // changeDirectory accepts Linux paths too, so a drive's directory can lie outside its root;
      // ".." may then climb as far as "/".
      if (!isUnder(base, floor)) floor = "/";
    }
    // The map speaks of names in the drive's root, so it applies only when the walk starts there.
    if (base == floor) mappedDrive = drive;
  }

  std::vector<std::string> comps = pathComponents(path);
  if (mappedDrive != 0) {
    // The link driveRoot just found names the map beside it (in its case).
    const FollowedLink& followed = followed_[static_cast<std::size_t>(mappedDrive - 'A')];
    if (!followed.link.empty())
      applyDriveMapFile(followed.link + ".map", comps);
    else
      applyDriveMap(startDir_, mappedDrive, comps);
  }

  std::string cur = base;
  bool missing = false;  // a component matched nothing: no more matching below it
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const std::string& comp = comps[k];
    bool last = k + 1 == comps.size();
    if (comp == "..") {
      if (missing) return fail(dos::kPathNotFound);
      // At the floor ".." does nothing and is no error: with D: at its root /mnt/cd, "..\..\A"
      // still means A in /mnt/cd.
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
    // A missing component in the middle passes this line and is refused on the next turn, where
    // missing is set.
    if (!last && !missing && kindOf(cur) != Kind::directory) return fail(dos::kPathNotFound);
  }
  if (code) *code = 0;
  return cur;
}

// Gives the result twice: the DOS code is returned, and *err gets an errno, the form
// runTimeErrorFor takes. Success sets *err to 0.
int DosFs::openRead(std::string_view path, std::unique_ptr<ReadFile>* file, int* err) const {
  auto fail = [err](int code, int e) {
    if (err) *err = e;
    return code;
  };
  std::size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  if (path.empty()) return fail(dos::kFileNotFound, ENOENT);
  int rc = 0;
  std::string real = locate(path, &rc);
  if (real.empty()) return fail(rc, rc == dos::kDriveNotReady ? ENOMEDIUM : ENOENT);
  if (ImageShelf::isImagePlace(real)) {
    DiscImage::Listing hold;
    std::shared_ptr<DiscImage> image;
    const DiscImage::Entry* entry = imageEntry(real, &hold, &image);
    // The image's root has no entry although it exists, so kindOf has to tell it from a name that
    // is not there.
    if (!entry) return fail(kindOf(real) == Kind::directory ? dos::kAccessDenied : dos::kFileNotFound,
                            kindOf(real) == Kind::directory ? EISDIR : ENOENT);
    if (entry->directory) return fail(dos::kAccessDenied, EISDIR);
    if (int e = image->openFile(*entry, file); e != 0) {
      tellProblem("File " + std::string(path) +
                  (e == EBADMSG ? " has damaged directory records in its disc image" : " lies past the end of its disc image"));
      return fail(dos::kSectorNotFound, e);
    }
    return fail(dos::kOk, 0);
  }
  int e = openLinuxForReading(real, file);
  if (e == 0) return fail(dos::kOk, 0);
  // dosCodeFor would turn ENODEV into kDriveNotReady (21), which would blame the drive for what is
  // wrong with the one name.
  if (e == ENODEV) {
    tellProblem("File " + std::string(path) + " is not a regular file");
    return fail(dos::kAccessDenied, e);
  }
  return fail(dosCodeFor(e), e);
}

int DosFs::listDirectory(std::string_view path, std::vector<DirEntry>* entries, std::vector<BadEntry>* bad) const {
  entries->clear();
  if (bad) bad->clear();
  int rc = 0;
  std::string dir = path.empty() ? currentDir_ : locate(path, &rc);
  if (dir.empty()) return rc ? rc : dos::kPathNotFound;
  rc = listPlace(dir, entries, bad);
  for (DirEntry& e : *entries) e.place.clear();  // inside the file layer only
  // With versions stripped, "A.TXT;1" and "A.TXT;2" both read "A.TXT"; std::sort does not fix the
  // order of such equals.
  std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return rc;
}

// Gives the number listDirectory puts into identity for the same directory, and 0 for anything
// that is no directory or cannot be had. An image's root has no entry and takes its number from
// rootLsn.
std::uint64_t DosFs::directoryIdentity(std::string_view path) const {
  int rc = 0;
  std::string place = locate(path, &rc);
  if (place.empty() || kindOf(place) != Kind::directory) return 0;
  if (ImageShelf::isImagePlace(place)) {
    std::string inner;
    std::shared_ptr<DiscImage> img = images_->imageOf(place, &inner);
    if (!img) return 0;
    if (inner.empty()) return img->rootLsn();
    DiscImage::Listing hold;
    const DiscImage::Entry* e = imageEntry(place, &hold);
    return e ? e->lsn : 0;
  }
  struct stat st {};
  if (::stat(place.c_str(), &st) != 0) return 0;
  return linuxIdentity(st);
}

// A log function that itself uses these file routines could end up here again; while telling_ is
// set such a nested message is dropped, which stops endless recursion.
void DosFs::tellProblem(const std::string& text) const {
  if (!problemLog_ || telling_) return;
  telling_ = true;
  problemLog_(text);
  telling_ = false;
}

int DosFs::copyFileKeepTime(std::string_view source, std::string_view destination) const {
  if (source.empty()) return dos::kEmptySource;
  if (destination.empty()) return dos::kEmptyDestination;
  int rc = 0;
  std::string to = resolve(destination, &rc);
  if (to.empty()) return rc;
  std::unique_ptr<ReadFile> in;
  // The source is opened before anything happens to the destination, so a source that cannot be
  // read leaves an existing destination in place.
  rc = openRead(source, &in);
  if (rc != dos::kOk) return rc;

  struct stat dstStat {};
  if (::lstat(to.c_str(), &dstStat) == 0) {
    // Only a file or a link is replaced; a directory, a device or a FIFO
    // under the name is no copy's to remove.
    if (!S_ISREG(dstStat.st_mode) && !S_ISLNK(dstStat.st_mode)) return dos::kAccessDenied;
    // The source itself would be removed before it is read.
    struct stat srcStat {};
    std::string from = resolve(source);
    if (!from.empty() && ::stat(from.c_str(), &srcStat) == 0 && dstStat.st_dev == srcStat.st_dev &&
        dstStat.st_ino == srcStat.st_ino)
      return dos::kAccessDenied;
    // Whatever is there goes, a symbolic link as a link: the copy never
    // writes through a name someone else prepared.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return dosCodeFor(errno);
  }
  // O_EXCL makes the open fail if the name has come back since the unlink; the caller then gets
  // kFileExists.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (out < 0) return dosCodeFor(errno);
  // A full disk shows as a short write or as one of these.
  auto writeFailure = [](int e) {
    return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? dos::kShortWrite : dosCodeFor(e);
  };
  auto finish = [&](int result) {
    ::close(out);
    return result;
  };

  std::vector<char> buffer(4096);
  std::int64_t offset = 0;
  for (;;) {
    std::ptrdiff_t got = in->readAt(buffer.data(), buffer.size(), offset);
    if (got < 0) return finish(dosCodeFor(in->error()));
    if (got == 0) break;
    offset += got;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return finish(writeFailure(errno));
      }
      if (put == 0) return finish(dos::kShortWrite);
      // After a short write the rest is written again: on a full disk that
      // write fails with ENOSPC (so -1), after an interruption it goes on.
      done += static_cast<std::size_t>(put);
    }
  }
  // The time is set after the last write, since each write moves it on; the access time is left as
  // it is.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = in->modified();
  int timeErr = ::futimens(out, times) == 0 ? 0 : errno;
  // Some file systems report a failed write only at close, so its result counts and comes before a
  // failure to set the time. After EINTR Linux has already released the descriptor, so closing
  // again would be wrong.
  if (::close(out) != 0 && errno != EINTR) return writeFailure(errno);
  if (timeErr != 0) return dosCodeFor(timeErr);
  return dos::kOk;
}

// A name that matches nothing still gets a path from resolve; unlink then fails with ENOENT, which
// gives kFileNotFound. A file on an image ends at resolve with kWriteProtected.
int DosFs::deleteFile(std::string_view name) const {
  if (name.empty()) return dos::kFileNotFound;
  int rc = 0;
  std::string path = resolve(name, &rc);
  if (path.empty()) return rc;
  if (isDirectory(path)) return dos::kAccessDenied;
  if (::unlink(path.c_str()) != 0) return dosCodeFor(errno);
  return dos::kOk;
}

void DosFs::setFileAttributes(std::string_view name, int attributes) const {
  int rc = 0;
  std::string path = resolve(name, &rc);
  if (path.empty()) return;
  // The descriptor, not the name: a link planted under the name is not
  // followed (O_NOFOLLOW fails on it), and what is changed is what was
  // checked. A file the owner may not read is opened for writing instead.
  const int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // O_NONBLOCK keeps the open from waiting on a FIFO under that name; fstat then turns away
  // whatever is no regular file.
  int fd = ::open(path.c_str(), O_RDONLY | how);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | how);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    // Only this bit of attributes counts. Setting it takes write permission from everyone,
    // clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
    if (attributes & 1)
      mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
      mode |= S_IWUSR;
    // Nothing to report on failure: the caller carries on either way.
    if (mode != (st.st_mode & 07777)) ::fchmod(fd, mode);
  }
  ::close(fd);
}

// The drive must be ready before it is selected; on failure the old drive and directory stay.
int DosFs::selectDrive(char letter) {
  int rc = 0;
  if (driveRoot(letter, &rc).empty()) return rc;
  currentDrive_ = upper(letter);
  refreshCurrentDir();
  return dos::kOk;
}

// Sets the directory of the drive named in the path without selecting that drive: "D:\GAMES" given
// on C: only changes where "D:X" starts. A Linux path is recorded for the current drive.
int DosFs::changeDirectory(std::string_view path) {
  std::size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  if (path.empty()) return dos::kPathNotFound;
  char drive = currentDrive_;
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) drive = upper(path[0]);
  int rc = 0;
  std::string target = locate(path, &rc);
  if (target.empty()) return rc;
  if (kindOf(target) != Kind::directory) return dos::kPathNotFound;
  if (!ImageShelf::isImagePlace(target) && ::access(target.c_str(), X_OK) != 0) return dos::kAccessDenied;
  driveDirs_[static_cast<std::size_t>(drive - 'A')] = target;
  if (drive == currentDrive_) refreshCurrentDir();
  return dos::kOk;
}

bool DosFs::directoryExists(std::string_view path) const {
  if (path.empty()) return false;
  int rc = 0;
  std::string target = locate(path, &rc);
  if (target.empty() || kindOf(target) != Kind::directory) return false;
  return ImageShelf::isImagePlace(target) || ::access(target.c_str(), X_OK) == 0;
}

// Wildcards count only in the last component. Without them the name goes through locate and so may
// match in another case; with them the directory is scanned. Directories never count as a match.
bool DosFs::fileExists(std::string_view nameOrPattern) const {
  std::size_t nul = nameOrPattern.find('\0');
  if (nul != std::string_view::npos) nameOrPattern = nameOrPattern.substr(0, nul);
  if (nameOrPattern.empty()) return false;
  // Split off the last component; the directory part is resolved as usual.
  std::size_t cut = nameOrPattern.find_last_of("\\/");
  std::string_view dirPart;
  std::string pattern;
  if (cut == std::string_view::npos) {
    // "D:*.ZIP" has no separator, so the drive prefix is split off by hand and the pattern is
    // looked for in the current directory of D:.
    bool drive = nameOrPattern.size() >= 2 && nameOrPattern[1] == ':' && isDriveLetter(nameOrPattern[0]);
    dirPart = drive ? nameOrPattern.substr(0, 2) : std::string_view();
    pattern = std::string(drive ? nameOrPattern.substr(2) : nameOrPattern);
  } else {
    // The separator stays with the directory part: "\*.ZIP" gives "\", the root, where an empty
    // part would mean the current directory.
    dirPart = nameOrPattern.substr(0, cut + 1);
    pattern = std::string(nameOrPattern.substr(cut + 1));
  }
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  if (pattern.empty() || pattern == "." || pattern == "..") return false;

  int rc = 0;
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::string full = locate(std::string(dirPart) + pattern, &rc);
    return !full.empty() && kindOf(full) == Kind::file;
  }
  std::string dir = dirPart.empty() ? currentDir_ : locate(dirPart, &rc);
  if (dir.empty()) return false;
  if (ImageShelf::isImagePlace(dir)) {
    std::string inner;
    std::shared_ptr<DiscImage> img = images_->imageOf(dir, &inner);
    DiscImage::Listing listing = img && kindOf(dir) == Kind::directory ? img->list(inner) : nullptr;
    if (!listing) return false;
    return std::any_of(listing->begin(), listing->end(), [&](const DiscImage::Entry& e) {
      return !e.directory && e.badName == DiscImage::Entry::BadName::none && (wildcardMatch(pattern, e.name) || wildcardMatch(pattern, stripVersion(e.name)));
    });
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (!found) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Both forms of the name are tried, so a pattern may include the version or leave it out. The
    // match comes first, so stat runs only for names that fit.
    if ((wildcardMatch(pattern, name) || wildcardMatch(pattern, stripVersion(name))) && isRegular(join(dir, name)))
      found = true;
  }
  ::closedir(d);
  return found;
}

}  // namespace kestamor
