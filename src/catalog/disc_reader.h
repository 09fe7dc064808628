#pragma once
// How a catalogue build reads its disc: what a directory holds, the bytes of
// a description file, and the description an archive carries. Paths are the
// names from the disc's root.
//
// DirectoryDisc walks a directory tree (a mounted disc, or any folder) with
// its own readdir, so that a link to a directory is never entered (a tree
// can loop, or lead off the disc). FileLayerDisc reads a drive through the
// door's file layer (DosFs::listDirectory and openRead), by the names and
// rules the door itself uses; ImageDisc is that on a disc image of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/disc_walk.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/scratch_dir.h"

namespace kestamor {

class DiscReader {
 public:
  virtual ~DiscReader() = default;
  // The entries of directory `path`, sorted by name; 0 or an errno.
  virtual int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) = 0;
  // The identity of directory `path` as its entry in its parent has it
  // (DiscEntry::identity); 0 when not known.
  virtual std::uint64_t identity(const std::vector<std::string>& path) = 0;
  // Up to maxBytes of file `name` of directory `path`; empty when it cannot
  // be read.
  virtual std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) = 0;
  // The archive's own description (FILE_ID.DIZ, else DESC.SDI); nothing
  // when the file is no archive read here or holds neither.
  virtual std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                        const std::string& name) = 0;
  // Why a listed file cannot be read, as a report line says it ("lies past
  // the end of the disc image"); empty when it can.
  virtual std::string unreadable(const std::vector<std::string>& path, const std::string& name) {
    (void)path;
    (void)name;
    return {};
  }
};

// A directory tree read with its own readdir (a link to a directory is never
// entered); its files opened through the file layer's one open-for-read path.
class DirectoryDisc final : public DiscReader {
 public:
  explicit DirectoryDisc(std::string root) : root_(std::move(root)), fs_(root_) {}
  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override;
  std::uint64_t identity(const std::vector<std::string>& path) override;
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override;
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override;

 private:
  std::string root_;
  DosFs fs_;
};

// A drive read through a file layer, by the names and rules the door itself
// uses: "E:\" + the names from the root.
class FileLayerDisc final : public DiscReader {
 public:
  FileLayerDisc(const DosFs& fs, char drive) : fs_(fs), drive_(drive) {}
  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override;
  std::uint64_t identity(const std::vector<std::string>& path) override;
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override;
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override;
  std::string unreadable(const std::vector<std::string>& path, const std::string& name) override;

 private:
  // "D:\GAMES\ARCADE\PONG.ZIP" for {"GAMES", "ARCADE"} and "PONG.ZIP".
  std::string dosPath(const std::vector<std::string>& path, const std::string& name = {}) const;

  // The file unreadable() opened last: the build asks for its description
  // next, so it is opened once.
  int openFile(const std::vector<std::string>& path, const std::string& name, std::unique_ptr<ReadFile>* file);

  const DosFs& fs_;
  char drive_;
  std::string heldPath_;
  std::unique_ptr<ReadFile> held_;
};

// A disc image read as the door reads it. The file layer it reads through
// has a start directory of its own, a scratch folder holding nothing but the
// drive link to the image, so that no drive map of the door's start
// directory (a map written for the disc that was there before) changes what
// is read.
class ImageDisc final : public DiscReader {
 public:
  // The image at imagePath (a Linux path to a regular file). Null with *why
  // ("is truncated (...)", "is not a disc image") when it cannot be read.
  static std::unique_ptr<ImageDisc> open(const std::string& imagePath, std::string* why);
  ImageDisc(const ImageDisc&) = delete;
  ImageDisc& operator=(const ImageDisc&) = delete;

  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override {
    return disc_->list(path, entries);
  }
  std::uint64_t identity(const std::vector<std::string>& path) override { return disc_->identity(path); }
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override {
    return disc_->read(path, name, maxBytes);
  }
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override {
    return disc_->archiveDescription(path, name);
  }
  std::string unreadable(const std::vector<std::string>& path, const std::string& name) override {
    return disc_->unreadable(path, name);
  }

 private:
  ImageDisc() = default;

  ScratchDir scratch_;  // the file layer's start directory, removed with the reader
  std::unique_ptr<DosFs> fs_;
  std::unique_ptr<FileLayerDisc> disc_;
};

}  // namespace kestamor
