#pragma once
// libzip reads an archive straight from a ReadFile: a file of a directory or
// a window of a disc image, nothing copied out first.
#include <zip.h>

#include "platform/fs/read_file.h"

namespace kestamor {

// A read-only zip source over file, which must outlive the source (and the
// archive opened on it). Null on failure, with *error set when given.
zip_source_t* zipSourceOver(ReadFile& file, zip_error_t* error);

// Opens the archive held in file read-only (flags as for zip_open, e.g.
// ZIP_CHECKCONS); null when it is no ZIP archive or cannot be read.
zip_t* openZipOver(ReadFile& file, int flags);

}  // namespace kestamor
