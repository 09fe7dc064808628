// Linux errors in the numbers the door's logs and callers know.
#include <cerrno>

#include "platform/fs/dos_codes.h"

namespace kestamor {

// Several errno values share one code, so the errno cannot be had back from the result. EIO has no
// case here and comes out as kGeneralFailure (31), while runTimeErrorFor gives it a number of its
// own, 57.
int dosCodeFor(int err) {
  switch (err) {
    case 0: return dos::kOk;
    case ENOENT: return dos::kFileNotFound;
    // ENOENT also covers a missing directory along the path, so that case gives 2 and not 3.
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
    // On Linux EWOULDBLOCK has the same value and takes this branch too.
    case EAGAIN: return dos::kLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kDiskFull;
    case EEXIST: return dos::kFileExists;
    case EINVAL: return dos::kInvalidFunction;
    default: return dos::kGeneralFailure;
  }
}

// Takes a code of the dos namespace, not an errno: EIO (5 on Linux) passed here unconverted would
// read as "access denied". The texts are literals, so the caller must not free them.
const char* dosCodeText(int code) {
  switch (code) {
    case dos::kOk: return "no error";
    case dos::kInvalidFunction: return "invalid function";
    case dos::kFileNotFound: return "file not found";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "too many open files";
    case dos::kAccessDenied: return "access denied";
    case dos::kInvalidHandle: return "invalid handle";
    case dos::kNotEnoughMemory: return "not enough memory";
    case dos::kInvalidDrive: return "invalid drive";
    case dos::kNotSameDevice: return "not the same device";
    case dos::kWriteProtected: return "write-protected";
    case dos::kDriveNotReady: return "drive not ready";
    case dos::kSectorNotFound: return "the disc ends before the file does";
    case dos::kGeneralFailure: return "general failure";
    case dos::kSharingViolation: return "locked by another program";
    case dos::kLockViolation: return "locked by another program";
    case dos::kDiskFull: return "disk full";
    case dos::kFileExists: return "file exists";
    case dos::kShortWrite: return "fewer bytes written than read (disk full)";
    case dos::kEmptySource: return "no source name";
    case dos::kEmptyDestination: return "no destination name";
    default: return "error";
  }
}

// To be called with the errno of a failure only: 0 has no case and would give 75. The grouping is
// coarser than in dosCodeFor, which keeps EROFS (19) and EBUSY (32) apart where both give 70 here.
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
    // EISDIR, EBADF and EXDEV, which have cases in dosCodeFor, end here.
    default: return 75;      // path/file access error
  }
}

}  // namespace kestamor
