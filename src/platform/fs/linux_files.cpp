/*
 * Thin wrappers around Linux path calls, which turn the -1 and errno convention into a returned
 * code or a plain answer. They share no state and need no order among themselves; each looks its
 * path up afresh, so an answer tells only what was there at that moment. Where a further call
 * could change errno before it is returned, the value is copied first.
 */
#include "platform/fs/linux_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestamor {

int listDirectoryNames(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  // readdir returns null both at the end and on an error; only an errno that was zero before the
  // call tells the two apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
    // push_back may allocate and so change errno, hence it is cleared again before the next
    // readdir.
    errno = 0;
  }
  // Taken before closedir can overwrite it. Names read before an error stay in *names.
  int err = errno;
  ::closedir(d);
  return err;
}

int makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? ec.value() : 0;
}

int makePrivateDirectory(const std::string& path, std::string* why) {
  // EEXIST goes on to the checks below, so a directory from an earlier run and one made just now
  // are judged alike.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    *why = std::strerror(err);
    return err;
  }
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link and report the directory behind it.
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    *why = std::strerror(err);
    return err;
  }
  // The first test that matches gives the reason. Mode 0775 has the group's write bit and is
  // refused as "mode 775"; 0755 passes.
  if (S_ISLNK(st.st_mode)) *why = "it is a symbolic link";
  else if (!S_ISDIR(st.st_mode)) *why = "it is not a directory";
  else if (st.st_uid != ::geteuid())
    *why = "it belongs to user " + std::to_string(st.st_uid) + ", not to this program's user " +
           std::to_string(::geteuid());
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    *why = "its group or others may write in it (mode " + std::to_string((st.st_mode >> 6) & 7) +
           std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
  else
    return 0;
  return EPERM;
}

int renamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchangePaths(const std::string& a, const std::string& b) {
  // Both paths must exist for an exchange, and neither is overwritten, unlike in renamePath.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int createFileIfMissing(const std::string& path) {
  // Without O_TRUNC or O_EXCL, a file that is there already opens normally and keeps its content.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string realPath(const std::string& path, int* err) {
  // Given a null buffer, realpath allocates the result itself, so it is freed once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    *err = errno;
    return {};
  }
  std::string out = real;
  std::free(real);
  *err = 0;
  return out;
}

int setModeLessUmask(const std::string& path, unsigned mode) {
  // The umask can only be read by setting it: set back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // Bits set in the umask are taken out: mode 0666 under umask 022 gives 0644.
  return ::chmod(path.c_str(), static_cast<mode_t>(mode) & ~mask) == 0 ? 0 : errno;
}

std::string workingDirectory() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

int freeBytes(const std::string& path, unsigned long long* bytes) {
  struct statvfs vfs {};
  // f_bavail counts blocks of f_frsize bytes, so 1,000 blocks of 4,096 give 4,096,000 bytes.
  if (::statvfs(path.c_str(), &vfs) != 0) return errno;
  *bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

int fileSize(const std::string& path, unsigned long long* bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *bytes = static_cast<unsigned long long>(st.st_size);
  return 0;
}

}  // namespace kestamor
