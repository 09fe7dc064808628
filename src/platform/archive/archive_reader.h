#pragma once
// The one reader of archives on the discs: ZIP (every method of the MS-DOS
// archivers, Shrink, Reduce and Implode among them), LZH, ARJ and ARC. It
// lists the members in the archiver's listing shape and unpacks one member
// by its index to a file of its own. Members libzip and liblhasa decode, and
// Reduce members (reduce_decoder.h), are unpacked in process; the rest by
// the external decoder (external_decoder.h).
// The archive is read where it lies, through a ReadFile (DosFs::openRead: a
// file of a directory drive or a window of a disc image); nothing of it is
// copied first. The external decoder, a program of its own, reads a Linux
// file in place too (through a link in a fresh private folder to the file
// the door has open); only an archive on a disc image, which it cannot
// open, is copied into that folder for it. The forms taking a path open a
// Linux path the same way and read it so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/archive_members.h"
#include "platform/archive/external_decoder.h"

namespace kestamor {

// An archiver's verbose listing: a header line beginning " Length  Method",
// a line of dashes, one line per member whose last 12 bytes hold the
// member's name column, then a line of dashes and the totals. A file that is
// missing, damaged or no archive gives no lines at all.
struct ArchiveListing {
  ArchiveFormat format = ArchiveFormat::none;
  std::vector<std::string> lines;
  // For each line, the archive's index of the member it shows, or -1.
  std::vector<std::int64_t> memberIndex;
};

// Lines past maxLines are never made, and the archive's members past them
// never read: what a listing costs is bounded whatever the archive holds.
ArchiveListing listArchive(ReadFile& archive, std::size_t maxLines = 400);
ArchiveListing listArchive(const std::string& archivePath, std::size_t maxLines = 400);

// The member's own name without any directory part and without trailing
// blanks: what is written, read and deleted in the work directory (the
// door's path resolver drops a name's trailing blanks, so a name kept with
// them could never be deleted again). Empty when the name has no usable
// part ("dir/", "..", names with NUL or control bytes are refused).
std::string bareMemberName(const std::string& nameInArchive);

enum class ArchiveResult {
  ok,
  notAnArchive,
  noSuchMember,
  tooLarge,
  archiveTooLarge,  // the member needs the external decoder, and the archive is too large to copy out for it
  writeFailed,
  damaged,    // the data did not unpack (damaged, or the decoder refused it)
  noDecoder,  // the member needs the external decoder, and it is not installed
};

// The largest archive on a disc image copied out for the external decoder
// (into its fresh folder inside destDir): a member of a larger one is
// refused (archiveTooLarge) before anything is copied.
inline constexpr std::uint64_t kMaxDecoderCopyBytes = 64ull << 20;

// Unpacks member `index` into directory `destDir` under its bare name,
// replacing a file of that name (never following a link), and leaving
// nothing behind when more than maxBytes would be written or anything
// fails. *writtenName gets the bare name (set before anything else is
// tried, so that the caller can always clean up after it). While the
// archive is copied out for the external decoder, decoder.whileWaiting runs
// too, after every megabyte (it may throw: the copy is then removed).
ArchiveResult extractArchiveMember(ReadFile& archive, std::int64_t index, const std::string& destDir,
                                   std::uint64_t maxBytes, const DecoderSettings& decoder,
                                   std::string* writtenName, std::uint64_t maxCopyBytes = kMaxDecoderCopyBytes);
ArchiveResult extractArchiveMember(const std::string& archivePath, std::int64_t index, const std::string& destDir,
                                   std::uint64_t maxBytes, const DecoderSettings& decoder,
                                   std::string* writtenName, std::uint64_t maxCopyBytes = kMaxDecoderCopyBytes);

// The description an archive carries for itself: the bytes of its
// FILE_ID.DIZ, else of its DESC.SDI (either case, at the top of the archive:
// one in a folder describes something inside), at most maxBytes of them, in
// any format the reader takes. Nothing when there is none or it does not
// unpack whole. scratchDir is where the external decoder gets its fresh
// folder (empty: the system's temporary directory); nothing is left there.
std::optional<std::string> readDescriptionMember(ReadFile& archive, std::size_t maxBytes = 16384,
                                                 const std::string& scratchDir = {},
                                                 const DecoderSettings& decoder = {});
std::optional<std::string> readDescriptionMember(const std::string& archivePath, std::size_t maxBytes = 16384,
                                                 const std::string& scratchDir = {},
                                                 const DecoderSettings& decoder = {});

}  // namespace kestamor
