#pragma once
// How a catalogue build reads its disc: what a directory holds, the bytes of
// a description file, and the description an archive carries. Paths are the
// names from the disc's root.
//
// Two readers: DirectoryDisc walks a directory tree (a mounted disc, or any
// folder) with its own readdir, so that a link to a directory is never
// entered (a tree can loop, or lead off the disc). ImageDisc reads a disc
// image through the door's file layer (DosFs::listDirectory and openRead),
// by the names and rules the door itself uses; an image holds no links.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/disc_walk.h"
#include "platform/fs/dos_fs.h"

namespace kestamor {

class DiscReader {
 public:
  virtual ~DiscReader() = default;
  // The entries of directory `path`, sorted by name; 0 or an errno.
  virtual int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) = 0;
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

class DirectoryDisc final : public DiscReader {
 public:
  explicit DirectoryDisc(std::string root) : root_(std::move(root)) {}
  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override;
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override;
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override;

 private:
  std::string root_;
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
  ~ImageDisc() override;
  ImageDisc(const ImageDisc&) = delete;
  ImageDisc& operator=(const ImageDisc&) = delete;

  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override;
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override;
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override;
  std::string unreadable(const std::vector<std::string>& path, const std::string& name) override;

 private:
  explicit ImageDisc(std::string scratch);
  // "D:\GAMES\ARCADE\PONG.ZIP" for {"GAMES", "ARCADE"} and "PONG.ZIP".
  std::string dosPath(const std::vector<std::string>& path, const std::string& name = {}) const;

  std::string scratch_;  // the file layer's start directory, removed with the reader
  DosFs fs_;
};

}  // namespace kestamor
