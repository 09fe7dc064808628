#pragma once
// Plain Linux file operations on the programs' own folders (work folders,
// the run folder, catalogue folders), for code that has a Linux path and no
// need of the DOS file layer (scratch folders and removing a tree: see
// scratch_dir.h). Each returns 0 or the errno.
#include <string>
#include <vector>

namespace kestamor {

// The names in a directory ("." and ".." left out), in no set order.
int listDirectoryNames(const std::string& dir, std::vector<std::string>* names);
// A directory and every missing one above it (mode 0777 less the umask);
// one that exists already is no error.
int makeDirectories(const std::string& path);
// A directory of the user's own, created with mode 0700 when missing. An
// existing one is refused (*why says why, the errno is EPERM) when it is a
// link, not a directory, belongs to another user, or when its group or
// others may write in it: whoever else can write there can put things in the
// program's place.
int makePrivateDirectory(const std::string& path, std::string* why);
// Renames from to to (over a file there).
int renamePath(const std::string& from, const std::string& to);
// Swaps two paths in one step (EINVAL or ENOSYS on a file system without it).
int exchangePaths(const std::string& a, const std::string& b);
// Flushes a directory's entries to the disk (after files were renamed in).
int syncDirectory(const std::string& dir);
// Creates an empty file (mode 0644 less the umask) unless it exists.
int createFileIfMissing(const std::string& path);
// What is at path: anything at all (a link itself counts), a directory or a
// regular file (links followed for these two).
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// The path with every link and "." or ".." resolved; empty with *err set
// when it cannot be.
std::string realPath(const std::string& path, int* err);
// Gives path the mode a new file of `mode` gets here (mode less the umask).
int setModeLessUmask(const std::string& path, unsigned mode);
// The process's working directory; "." when it cannot be told.
std::string workingDirectory();
// The free bytes for an unprivileged writer on the file system holding path.
int freeBytes(const std::string& path, unsigned long long* bytes);
// The size of the file at path.
int fileSize(const std::string& path, unsigned long long* bytes);

}  // namespace kestamor
