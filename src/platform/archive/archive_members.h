#pragma once
// The archive formats the viewer reads, each walked member by member so that
// a listing never holds more than the members it shows: ZIP from its central
// directory (libzip unpacks, from a view of the one member), LZH through
// liblhasa, ARJ and ARC from their own headers (no library here reads those;
// their members are unpacked by the external decoder). Every walker reads
// the archive through a ReadFile, with positioned reads, where it lies.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/fs/read_file.h"

namespace kestamor {

enum class ArchiveFormat { none, zip, lzh, arj, arc };

struct ArchiveMember {
  std::int64_t index = -1;  // the format's own numbering: order in the archive
  std::string storedName;   // the archive's own bytes, path included
  std::uint64_t size = 0;
  std::uint64_t packedSize = 0;
  std::string method;  // at most 7 characters, for the listing
  std::uint32_t crc = 0;
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0;
  bool directory = false;
  bool inProcess = false;  // unpacked here, not by the external decoder
};

// The MS-DOS date and time words of a header.
inline void setDosTime(ArchiveMember& m, std::uint32_t date, std::uint32_t time) {
  m.year = 1980 + static_cast<int>(date >> 9);
  m.month = static_cast<int>((date >> 5) & 15);
  m.day = static_cast<int>(date & 31);
  m.hour = static_cast<int>(time >> 11);
  m.minute = static_cast<int>((time >> 5) & 63);
}

// A header's Unix time, in the machine's local time as the listing shows it.
inline void setUnixTime(ArchiveMember& m, std::time_t stamp) {
  std::tm t{};
  localtime_r(&stamp, &t);
  m.year = t.tm_year + 1900;
  m.month = t.tm_mon + 1;
  m.day = t.tm_mday;
  m.hour = t.tm_hour;
  m.minute = t.tm_min;
}

// Called once per member in order; returning false ends the walk.
using MemberVisitor = std::function<bool(const ArchiveMember&)>;

// The format by the file's first bytes; ZIP for anything else, since a ZIP
// may sit behind a program (a self-extracting archive).
ArchiveFormat detectArchiveFormat(ReadFile& file);

// Each walker: false when the file is not an archive of its format at all.
// A damaged archive ends the walk at the damage.
bool walkZipMembers(ReadFile& file, const MemberVisitor& visit);
bool walkLzhMembers(ReadFile& file, const MemberVisitor& visit);
bool walkArjMembers(ReadFile& file, const MemberVisitor& visit);
bool walkArcMembers(ReadFile& file, const MemberVisitor& visit);

// Where unpacked bytes go; false stops the unpacking (a limit or a write
// error, which the sink remembers).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;

enum class UnpackResult { ok, noSuchMember, damaged, stopped };

// In-process unpacking of a member whose inProcess is set.
UnpackResult unpackZipMember(ReadFile& file, std::int64_t index, const ByteSink& sink);
UnpackResult unpackLzhMember(ReadFile& file, std::int64_t index, const ByteSink& sink);

}  // namespace kestamor
