// Linux errors in the numbers the door's logs and callers know.
#include <cerrno>

#include "platform/fs/dos_codes.h"

namespace kestamor {

int dosCodeFor(int err) {
  switch (err) {
    case 0: return dos::kOk;
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    case ENOMEM: return dos::kNotEnoughMemory;
    case EXDEV: return dos::kNotSameDevice;
    case EROFS: return dos::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE: return dos::kDriveNotReady;
    case EBUSY: return dos::kSharingViolation;
    case EAGAIN: return dos::kLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kDiskFull;
    case EEXIST: return dos::kFileExists;
    case EINVAL: return dos::kInvalidFunction;
    default: return dos::kGeneralFailure;
  }
}

int runTimeErrorFor(int err) {
  switch (err) {
    case ENOENT: return 53;  // file not found
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 76;  // path not found
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return 70;  // permission denied
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;  // disk full
    case EIO: return 57;    // device I/O error
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE: return 71;  // disk not ready
    case EMFILE:
    case ENFILE: return 67;  // too many files
    case EEXIST: return 58;  // file already exists
    case ENOMEM: return 7;   // out of memory
    default: return 75;      // path/file access error
  }
}

}  // namespace kestamor
