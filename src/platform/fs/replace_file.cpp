/*
 * Replaces files whole, by renaming a finished neighbour over them. StagedFile is used as create,
 * any number of writes, then commit: the first error stays in err_, turns later writes into no-ops
 * and comes out of commit. For a file written by other means, temporaryNameBeside gives the name
 * and replaceFile does the flushing and renaming. A rename replaces a link and not what it leads
 * to, so linkChainEnd finds the real target beforehand.
 */
#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/file_lock.h"

namespace kestamor {

int StagedFile::create(const std::string& target, const Options& options, std::unique_ptr<StagedFile>* file) {
  struct stat old {};
  // stat follows links, so the permissions kept are those of the file the target leads to.
  bool hadOld = ::stat(target.c_str(), &old) == 0;
  std::string temp = target + options.suffix + std::to_string(::getpid());
  // O_EXCL means that only a file made by this call is written to. For target "a.dat" and process
  // 123, the default suffix gives "a.dat.kestamor-123".
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(temp.c_str());  // left by an earlier program of the same process number
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno;
  // From here the object owns the descriptor and the temporary file, so dropping it cleans up
  // both.
  file->reset(new StagedFile(target, temp, fd));
  if (hadOld) ::fchmod(fd, old.st_mode & 07777);
  // Nobody else knows the new file yet: its lock is never waited for.
  if (options.lock) (*file)->err_ = lockWholeFile(fd, F_WRLCK, nullptr);
  // A failed lock still returns 0 here; it waits in err_, so write adds nothing and commit reports
  // it.
  return 0;
}

StagedFile::~StagedFile() {
  // commit sets fd_ to -1, so a finished file is left alone here.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
}

void StagedFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (err_ == 0 && done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as EIO; otherwise the loop could turn forever.
    if (n <= 0) err_ = n < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(n);
  }
}

int StagedFile::commit() {
  // A repeated commit returns the kept error, or EBADF after a success.
  if (fd_ < 0) return err_ != 0 ? err_ : EBADF;
  // The data must be on the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (err_ == 0 && ::fsync(fd_) != 0) err_ = errno;
  // A lock stays on the new file until it is in place, so a board that
  // reads under a lock never sees it half written.
  if (err_ == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err_ = errno;
  if (::close(fd_) != 0 && err_ == 0) err_ = errno;
  fd_ = -1;
  if (err_ != 0) ::unlink(temp_.c_str());
  return err_;
}

int replaceFileContent(const std::string& target, std::string_view bytes, const StagedFile::Options& options) {
  std::unique_ptr<StagedFile> file;
  if (int err = StagedFile::create(target, options, &file); err != 0) return err;
  file->write(bytes);
  return file->commit();
}

namespace {

int syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A directory some file systems cannot flush is no failure of the rename.
  return rc == EINVAL ? 0 : rc;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string temporaryNameBeside(const std::string& path) {
  return path + ".tmp" + std::to_string(::getpid());
}

int replaceFile(const std::string& from, const std::string& to) {
  if (int rc = syncPath(from, O_RDONLY); rc != 0) return rc;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  // The rename is a change to the directory, so the directory needs a flush of its own to make it
  // last.
  return syncPath(directoryOf(to), O_RDONLY | O_DIRECTORY);
}

void removeFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

std::string linkChainEnd(const std::string& path, int* err) {
  std::string at = path;
  // The limit ends a loop such as a to b to a.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    // A missing path is returned as it is, so a link to a file not yet created gives the place to
    // create it.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char to[4096];
    ssize_t n = ::readlink(at.c_str(), to, sizeof to - 1);
    if (n <= 0) return at;
    std::string next(to, static_cast<std::size_t>(n));
    if (next[0] != '/') {
      std::size_t slash = at.rfind('/');
      // A relative link counts from its own directory: "/d/link" leading to "x/f" gives "/d/x/f".
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
    }
    at = std::move(next);
  }
  *err = ELOOP;
  return {};
}

}  // namespace kestamor
