#pragma once
// The result codes of the file routines, and the Linux errors in the numbers
// the door's logs and callers know.

namespace kestamor {

// Result codes of the file routines.
namespace dos {
constexpr int kOk = 0;
constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidDrive = 15;
constexpr int kNotSameDevice = 17;
constexpr int kWriteProtected = 19;  // 19 + critical error 0
constexpr int kDriveNotReady = 21;   // 19 + critical error 2
constexpr int kSectorNotFound = 27;  // 19 + critical error 8
constexpr int kGeneralFailure = 31;  // 19 + critical error 12
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kDiskFull = 39;
constexpr int kFileExists = 80;
constexpr int kShortWrite = -1;  // copy: fewer bytes written than read (a full disk)
constexpr int kEmptySource = -2;
constexpr int kEmptyDestination = -3;
}  // namespace dos

// The classic run-time error number for an errno value (53 file not found,
// 76 path not found, 70 permission denied, 61 disk full, 57 device I/O error,
// 71 disk not ready, 67 too many files, 58 file already exists, 7 out of
// memory; 75 path/file access error for anything else).
int runTimeErrorFor(int err);
// The DOS result code for an errno value (2, 3, 4, 5, 19, 21, 31, ...); 0
// gives 0, an errno without a closer match 31 (general failure).
int dosCodeFor(int err);
// What a result code of the file routines means, in words for a log
// ("file not found", "drive not ready", ...).
const char* dosCodeText(int code);

}  // namespace kestamor
