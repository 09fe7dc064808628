#pragma once
// The door's files, addressed as the board and the sysop write them:
// "E:\005A\GAME.ZIP    ", "\ERROR.LOG", "DOOR.SYS" or a Linux path.
// The routines return result codes (0 success, the classic DOS numbers
// otherwise) and never throw.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestamor {

// Result codes of the file routines.
namespace dos {
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDriveNotReady = 21;  // 19 + critical error 2
constexpr int kShortWrite = -1;     // copy: fewer bytes written than read
constexpr int kEmptySource = -2;
constexpr int kEmptyDestination = -3;
}  // namespace dos

// The classic run-time error number for an errno value (53 file not found,
// 76 path not found, 70 permission denied, 61 disk full, 57 device I/O error,
// 62 input past end of file, 75 path/file access error).
int runTimeErrorFor(int err);
// The DOS result code for an errno value (2, 3, 4, 5, 21, ...).
int dosCodeFor(int err);

class DosFs {
 public:
  // startDir: the door's start directory, where dosdevices/ lives and which
  // is the current directory when the door starts.
  explicit DosFs(std::string startDir);

  // The Linux path for a DOS or Linux path; an unusable one (a drive without
  // a link) gives an empty string and sets *code (21 drive not ready).
  std::string resolve(std::string_view path, int* code = nullptr) const;

  int copyFileKeepTime(std::string_view source, std::string_view destination) const;
  int deleteFile(std::string_view name) const;
  void setFileAttributes(std::string_view name, int attributes) const;
  char currentDriveLetter() const;
  int changeDirectory(std::string_view path);
  bool directoryExists(std::string_view path) const;
  bool fileExists(std::string_view nameOrPattern) const;

  const std::string& startDir() const { return startDir_; }
  // The current directory as a Linux path.
  const std::string& currentDir() const { return currentDir_; }

 private:
  std::string startDir_;
  std::string currentDir_;
};

// Whether the door can lock shared files (fcntl locks on Linux: always true).
bool shareLoaded();
// Whether the local display shows colour.
bool colourDisplay();
// Leading blanks skipped, optional "-", decimal digits; "&H" + hex digits;
// wraps modulo 2^32; no digits gives 0.
std::int32_t parseInteger(std::string_view text);

}  // namespace kestamor
