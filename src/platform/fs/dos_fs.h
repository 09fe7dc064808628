#pragma once
// The door's files, addressed as the board and the sysop write them:
// "E:\005A\GAME.ZIP    ", "\ERROR.LOG", "DOOR.SYS" or a Linux path.
// The routines return result codes (0 success, the classic DOS numbers
// otherwise) and never throw.
//
// How a path is read:
// - "\" and "/" both separate components; a component's trailing blanks are
//   dropped; "." is skipped; a text is cut at its first NUL.
// - "X:" names drive X through the link dosdevices/x: (or dosdevices/X:) in
//   the start directory. A drive without a link, or whose link leads nowhere
//   (a CD that is not mounted), is an empty drive: code 21, drive not ready.
//   Drive C without a link has the start directory as its root.
// - Each component is matched exactly first, then ignoring the case of A-Z,
//   then as a disc mounted without name mapping shows it ("GAME.ZIP;1",
//   "README.;1"). A component that matches nothing is kept as typed, so a new
//   file can be created under it.
// - A path starting with "/" is a Linux absolute path; it is matched the same
//   way from "/" (so "/srv/kest" + "\DESC1" works).
// - A rooted path without a drive ("\ERROR.LOG") starts at the root of the
//   current drive; a relative one at the current drive's current directory;
//   "X:NAME" at drive X's current directory.
// - ".." goes up one component but never above the root of the drive the path
//   is on, as DOS has it: no "E:\..\.." leaves the disc. Relative paths whose
//   current directory lies outside every drive go up as Linux does.
//
// The current drive is C when the door starts, and C's current directory is
// the start directory. changeDirectory changes the current directory of the
// drive its path names (the current drive stays); selectDrive makes another
// drive current. None of this touches the process's own working directory:
// child programs get their directory explicitly (runChild).
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/disc_image.h"
#include "platform/fs/dos_codes.h"
#include "platform/fs/read_file.h"

namespace kestamor {

class LockPatience;
class ImageShelf;

class DosFs {
 public:
  // startDir: the door's start directory, where dosdevices/ lives and which
  // is the current directory of drive C when the door starts.
  explicit DosFs(std::string startDir);
  ~DosFs();
  DosFs(DosFs&&) noexcept;
  DosFs& operator=(DosFs&&) noexcept;

  // The Linux path for a DOS or Linux path, with *code 0. An unusable path
  // gives an empty string and sets *code: 21 for a drive without a disc, 3
  // when a directory on the way is missing or is not a directory, 19 for a
  // path on a disc image (it has no Linux path: read it with openRead). A
  // missing last component is no error (the path is returned as typed).
  std::string resolve(std::string_view path, int* code = nullptr) const;

  // Opens a file for reading: the one way in for every reader of disc files
  // (and of the door's own). 0 with *file set, or: 2 no such file, 3 a
  // directory on the way is missing, 5 a directory, no permission, or
  // anything that is not a regular file (a FIFO, device or socket is never
  // waited on, and is told to the problem log), 21 a drive without a disc.
  // *err gets the errno behind the code when there is one.
  int openRead(std::string_view path, std::unique_ptr<ReadFile>* file, int* err = nullptr) const;

  // One entry of a directory as listDirectory gives it.
  struct DirEntry {
    std::string name;  // as the disc shows it (a version suffix ";1" dropped)
    std::string place;  // (used inside the file layer; empty when listed)
    bool directory = false;
    std::int64_t size = 0;
    struct timespec modified {};
    // The same for two names of one directory (a disc whose directories
    // loop): the first sector of its data on an image, the inode on Linux.
    std::uint64_t identity = 0;
  };
  // An entry of a disc image whose name the door cannot serve (a NUL in it,
  // a "/", or "..": the name would be cut or lead elsewhere).
  struct BadEntry {
    std::string name;  // its bytes as the image holds them
    bool directory = false;
    std::string why;   // "its name on the disc image holds a NUL byte"
  };
  // The entries of a directory, "." and ".." left out, sorted by name; only
  // directories and regular files. 0, or 3 when the path is no directory
  // (or is missing), 5 without permission, 21 a drive without a disc.
  // Entries of an image that cannot be served are never listed; bad, when
  // given, gets them.
  int listDirectory(std::string_view path, std::vector<DirEntry>* entries, std::vector<BadEntry>* bad = nullptr) const;

  // Where the file layer tells of a problem a sysop must see (a FIFO where a
  // file should be): one line of text for ERROR.LOG. Unset: nothing is told.
  void setProblemLog(std::function<void(const std::string&)> log) { problemLog_ = std::move(log); }

  // Copies a file in 4096-byte pieces and gives the copy the source's
  // modification time. 0, or: -2 empty source name, -3 empty destination
  // name, -1 the destination took fewer bytes than were read (a full disk),
  // 2/3/5/21/... as the system reported. A partial copy stays on disk. A
  // destination that is the source itself is refused with 5 (it would be
  // emptied before it is read). The destination is made anew: whatever is
  // there under its name (a file, or a symbolic link planted there) is
  // removed first, never followed, and the copy is created exclusively.
  int copyFileKeepTime(std::string_view source, std::string_view destination) const;
  // 0, 2 when there is no such file, 3 when its directory is missing, 5 for
  // a directory or a protected file.
  int deleteFile(std::string_view name) const;
  // DOS attribute word: bit 0 read-only clears every write bit, without it
  // the owner may write (0 = a plain, writable file); the other bits have no
  // Linux meaning. Errors are ignored; only a regular file is changed, on its
  // descriptor: a symbolic link is never followed.
  void setFileAttributes(std::string_view name, int attributes) const;
  // 'C' unless selectDrive made another drive current.
  char currentDriveLetter() const { return currentDrive_; }
  // Makes drive letter (either case) current; 0, 15 for a character that is
  // no drive letter, 21 for a drive without a disc (the current drive stays).
  int selectDrive(char letter);
  // Changes the current directory of the drive the path names (the current
  // drive for a path without a drive or a Linux path). 0, 3 path not found
  // (also for an empty path or a file), 5 no permission to enter, 21.
  int changeDirectory(std::string_view path);
  // The identity (as DirEntry has it) of the directory a path names; 0 when
  // there is none.
  std::uint64_t directoryIdentity(std::string_view path) const;
  // True when the path names a directory that can be entered. Changes no
  // current directory.
  bool directoryExists(std::string_view path) const;
  // True when a regular file matches: the last component may hold the DOS
  // wildcards "*" and "?", matched ignoring case ("*.*" also matches names
  // without a dot; "GAME.ZIP;1" on an unmapped disc matches "GAME.ZIP").
  // Directories never match.
  bool fileExists(std::string_view nameOrPattern) const;

  // How a lock another program holds on a shared file is waited for (see
  // platform/fs/file_lock.h); null: such a lock fails at once.
  void setLockPatience(LockPatience* patience) { lockPatience_ = patience; }
  LockPatience* lockPatience() const { return lockPatience_; }

  const std::string& startDir() const { return startDir_; }
  // Disc images open now (the benchmarks watch that start-up opens none).
  std::size_t openImageCount() const;
  // The current drive's current directory as a Linux path.
  const std::string& currentDir() const { return currentDir_; }
  // The Linux directory that is the root of drive letter; empty with *code
  // set (15, 21) when there is none.
  std::string driveRoot(char letter, int* code = nullptr) const;
  // When the drive's disc image could not be served the last time the drive
  // was looked at: the image's path and why ("is truncated (...)", "is
  // missing", ...). False while it is served, or the drive is no image.
  bool imageFailure(char letter, std::string* image, std::string* why) const;

 private:
  // The current directory of a drive ('A'..'Z'); its root when never set.
  std::string driveDir(char drive, int* code) const;
  void refreshCurrentDir();
  void tellProblem(const std::string& text) const;
  // Where a path leads: a Linux path or a place on a disc image.
  std::string locate(std::string_view path, int* code) const;
  enum class Kind { none, file, directory, other };
  Kind kindOf(const std::string& place) const;
  // The component's name in dir as the directory holds it; empty: none.
  std::string matchEntry(const std::string& dir, const std::string& comp) const;
  int listPlace(const std::string& dir, std::vector<DirEntry>* entries, std::vector<BadEntry>* bad = nullptr) const;
  // The entry a place on an image names (null for none or the root); *hold
  // keeps its listing alive.
  const DiscImage::Entry* imageEntry(const std::string& place, DiscImage::Listing* hold,
                                     std::shared_ptr<DiscImage>* image = nullptr) const;

  std::string startDir_;
  char currentDrive_ = 'C';
  std::array<std::string, 26> driveDirs_{};  // empty: the drive's root
  std::string currentDir_;
  std::function<void(const std::string&)> problemLog_;
  std::unique_ptr<ImageShelf> images_;  // the drives' disc images, opened when first used
  mutable bool telling_ = false;  // a problem met while telling one is not told again
  // Where each drive's link led when last followed, so that a path on it
  // costs one look at the link (not a walk of every component of its target)
  // while the link itself is the same.
  struct FollowedLink {
    std::string link;  // the link's path; empty: not followed yet
    std::uint64_t node = 0;
    struct timespec changed {};
    std::string target;  // the link's own text
    std::string real;  // its target's canonical path
  };
  mutable std::array<FollowedLink, 26> followed_{};
  LockPatience* lockPatience_ = nullptr;
  struct ImageFailure {
    std::string image, why;
  };
  mutable std::array<ImageFailure, 26> imageFailures_{};  // by drive
};

}  // namespace kestamor
