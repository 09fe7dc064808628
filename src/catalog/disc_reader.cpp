/*
 * Reads a disc for the catalogue from one of two sources: a Linux folder, or a drive served by the
 * DOS file layer. An image file is turned into the second kind by linking it as a drive in a
 * scratch start directory, after which all reading goes through FileLayerDisc. There, names are
 * checked before a DOS path is built from them, and result codes become errno values or report
 * text. A file opened to test whether it is readable is kept open, so that fetching its archive
 * description next need not open it again.
 */
#include "catalog/disc_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "catalog/disc_layout.h"
#include "platform/archive/archive_reader.h"
#include "platform/fs/disc_image.h"

namespace kestamor {
namespace {

// The image's drive in the reader's own start directory.
constexpr char kDrive = 'D';

// Whether a name reaches the file layer as the one name it is: "\" and "/"
// would split it, trailing blanks would be dropped, "." and ".." would lead
// elsewhere. (Rock Ridge names may hold any of these.)
bool passesAsComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.back() != ' ' &&
         name.find_first_of("\\/") == std::string::npos && name.find('\0') == std::string::npos;
}

// An empty path passes: it is the root.
bool passes(const std::vector<std::string>& path) {
  for (const std::string& c : path)
    if (!passesAsComponent(c)) return false;
  return true;
}

// The errno a file-layer result code stands for.
int errnoFor(int code) {
  switch (code) {
    case dos::kOk: return 0;
    case dos::kFileNotFound: return ENOENT;
    case dos::kPathNotFound: return ENOTDIR;
    case dos::kAccessDenied: return EACCES;
    case dos::kDriveNotReady: return ENOMEDIUM;
    case dos::kSectorNotFound: return EIO;
    // Codes without a case of their own still give a nonzero errno, so a caller testing for 0
    // never takes them for success.
    default: return EIO;
  }
}

// Up to maxBytes from the start of file.
std::string readUpTo(ReadFile& file, std::size_t maxBytes) {
  std::string text(std::min<std::uint64_t>(maxBytes, static_cast<std::uint64_t>(file.size())), '\0');
  std::size_t got = 0;
  // One readAt may deliver less than asked, so reading goes on from where it stopped. The end of
  // the file or an error ends the loop, and what was read until then is returned.
  while (got < text.size()) {
    std::ptrdiff_t n = file.readAt(text.data() + got, text.size() - got, static_cast<std::int64_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

int DirectoryDisc::list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) {
  return listDiscDirectory(linuxPathOf(root_, path), entries);
}

std::uint64_t DirectoryDisc::identity(const std::vector<std::string>& path) {
  return discDirectoryIdentity(linuxPathOf(root_, path));
}

std::string DirectoryDisc::read(const std::vector<std::string>& path, const std::string& name,
                                std::size_t maxBytes) {
  // A name the file layer would read as another (a "\\" in it, trailing
  // blanks) is not read.
  if (!passes(path) || !passesAsComponent(name)) return {};
  std::unique_ptr<ReadFile> file;
  // A file that cannot be opened gives the same empty text as an empty file.
  if (fs_.openRead(linuxPathOf(root_, path) + "/" + name, &file) != dos::kOk) return {};
  return readUpTo(*file, maxBytes);
}

std::optional<std::string> DirectoryDisc::archiveDescription(const std::vector<std::string>& path,
                                                             const std::string& name) {
  // Every kind the viewer reads (ZIP, LZH, ARJ, ARC), known by its bytes.
  return readDescriptionMember(linuxPathOf(root_, path) + "/" + name);
}

// Returns nullptr with the reason in *why, which must not be null. The steps build on each other:
// the image is tried by itself, then linked as a drive in a scratch folder, and only then is a
// file layer started on that folder.
std::unique_ptr<ImageDisc> ImageDisc::open(const std::string& imagePath, std::string* why) {
  // The reason an image cannot be read, in the image code's own words.
  if (!DiscImage::open(imagePath, why)) return nullptr;
  std::unique_ptr<ImageDisc> disc(new ImageDisc());
  const std::string tmp = temporaryFolder();
  int err = 0;
  if (!disc->scratch_.make(tmp, "kestamor-catalog-", &err)) {
    *why = "cannot be opened: no scratch folder in " + tmp + " (" + std::strerror(err) + ")";
    return nullptr;
  }
  // Setting bit 0x20 makes the letter small: 'D' (0x44) becomes 'd' (0x64), giving
  // "dosdevices/d:".
  const std::string link = std::string("dosdevices/") + static_cast<char>(kDrive | 0x20) + ":";
  // The folder must exist before the link can be made in it; when the first step fails the second
  // is skipped, so err holds the code of the step that failed.
  if ((err = disc->scratch_.makeFolder("dosdevices")) != 0 || (err = disc->scratch_.makeLink(link, imagePath)) != 0) {
    *why = "cannot be opened: cannot link it in " + disc->scratch_.path() + " (" + std::strerror(err) + ")";
    return nullptr;
  }
  disc->fs_ = std::make_unique<DosFs>(disc->scratch_.path());
  int rc = 0;
  // Asking for the drive's root here makes an unusable drive fail in open, with its code, instead
  // of at the first listing.
  if (disc->fs_->driveRoot(kDrive, &rc).empty()) {
    *why = "cannot be read (code " + std::to_string(rc) + ")";
    return nullptr;
  }
  disc->disc_ = std::make_unique<FileLayerDisc>(*disc->fs_, kDrive);
  return disc;
}

// Without a name the closing backslash is dropped, except at the root: {} gives "D:\", {"GAMES"}
// gives "D:\GAMES", and with name "A.ZIP" it gives "D:\GAMES\A.ZIP".
std::string FileLayerDisc::dosPath(const std::vector<std::string>& path, const std::string& name) const {
  std::string out = std::string(1, drive_) + ":\\";
  for (const std::string& c : path) out += c + "\\";
  if (name.empty() && !path.empty()) out.pop_back();
  return out + name;
}

// Returns 0 or an errno value. Names the file layer cannot serve are listed too, with the reason
// in badName, so that the disc plan can report them as left out.
int FileLayerDisc::list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) {
  entries.clear();
  if (!passes(path)) return EINVAL;
  std::vector<DosFs::DirEntry> found;
  std::vector<DosFs::BadEntry> bad;
  int rc = fs_.listDirectory(dosPath(path), &found, &bad);
  if (rc != dos::kOk) return errnoFor(rc);
  for (DosFs::DirEntry& f : found) {
    DiscEntry e;
    e.name = std::move(f.name);
    e.directory = f.directory;
    e.regularFile = !f.directory;  // the file layer lists nothing else
    // A negative size cast to unsigned would turn into a huge one, -1 into 18446744073709551615,
    // so it counts as 0.
    e.size = f.size < 0 ? 0 : static_cast<std::uint64_t>(f.size);
    e.modified = static_cast<std::int64_t>(f.modified.tv_sec);
    e.identity = f.identity;
    entries.push_back(std::move(e));
  }
  for (DosFs::BadEntry& b : bad) {
    DiscEntry e;
    e.name = std::move(b.name);
    e.badName = std::move(b.why);
    entries.push_back(std::move(e));
  }
  // Served and bad names are merged into one order by name; the walk in planDisc numbers
  // directories in the order it gets them.
  std::sort(entries.begin(), entries.end(), [](const DiscEntry& a, const DiscEntry& b) { return a.name < b.name; });
  return 0;
}

std::uint64_t FileLayerDisc::identity(const std::vector<std::string>& path) {
  // 0 stands for an unknown identity, which the loop check in planDisc does not compare.
  if (!passes(path)) return 0;
  return fs_.directoryIdentity(dosPath(path));
}

std::string FileLayerDisc::read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) {
  if (!passes(path) || !passesAsComponent(name)) return {};
  std::unique_ptr<ReadFile> file;
  if (fs_.openRead(dosPath(path, name), &file) != dos::kOk) return {};
  return readUpTo(*file, maxBytes);
}

std::optional<std::string> FileLayerDisc::archiveDescription(const std::vector<std::string>& path,
                                                             const std::string& name) {
  if (!passes(path) || !passesAsComponent(name)) return std::nullopt;
  std::unique_ptr<ReadFile> file;
  // Goes through openFile rather than the file layer directly, to take over the file unreadable()
  // may have left open.
  if (openFile(path, name, &file) != dos::kOk) return std::nullopt;
  // Every kind the viewer reads, read where it lies on the image.
  return readDescriptionMember(*file);
}

int FileLayerDisc::openFile(const std::vector<std::string>& path, const std::string& name,
                            std::unique_ptr<ReadFile>* file) {
  std::string wanted = dosPath(path, name);
  // The held file is moved out, so it serves one request only; asking for the same path again
  // opens it anew.
  if (held_ && wanted == heldPath_) {
    *file = std::move(held_);
    return dos::kOk;
  }
  // A request for another file ends the wait for the held one, so at most one file stays open
  // here.
  held_.reset();
  return fs_.openRead(wanted, file);
}

// Tries to open the file and returns an empty string on success, otherwise the reason as report
// text. The opened file stays in held_ under heldPath_ for the next openFile.
std::string FileLayerDisc::unreadable(const std::vector<std::string>& path, const std::string& name) {
  if (!passes(path) || !passesAsComponent(name)) return "a name the disc image cannot be read by";
  // Path and file change together; a file held under the wrong path would be handed out for
  // another name.
  heldPath_ = dosPath(path, name);
  held_.reset();
  int rc = fs_.openRead(heldPath_, &held_);
  if (rc == dos::kOk) return {};
  if (rc == dos::kSectorNotFound) return "lies past the end of the disc image";
  return "cannot be read from the disc image (code " + std::to_string(rc) + ")";
}

}  // namespace kestamor
