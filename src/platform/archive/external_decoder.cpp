#include "platform/archive/external_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/fs/scratch_dir.h"
#include "platform/os/child_process.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

bool runnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The program's full path, or empty when it is nowhere on PATH.
std::string findProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    std::size_t end = dirs.find(':');
    std::string_view dir = dirs.substr(0, end);
    std::string full(dir.empty() ? std::string_view(".") : dir);
    full.push_back('/');
    full.append(program);
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && runnable(full)) return full;
    if (end == std::string_view::npos) return {};
    dirs.remove_prefix(end + 1);
  }
}

// Gives every directory below path (links never followed) back the rights
// that let it be removed.
struct RightsBack {
  const std::string& path;
  ~RightsBack() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
  }
};

std::string lastComponent(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The archive's bytes into a new file at path (made here, never through
// anything already there).
bool copyOut(ReadFile& archive, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  for (std::int64_t at = 0; ok && at < archive.size();) {
    std::ptrdiff_t n = archive.readAt(buf.data(), buf.size(), at);
    if (n <= 0) {
      ok = false;
      break;
    }
    at += n;
    for (std::ptrdiff_t done = 0; ok && done < n;) {
      ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  return ::close(fd) == 0 && ok;
}

// The archive under path for the decoder: a Linux file is read where it lies,
// through a link to the very file the door has open (so no other file can be
// put in its place meanwhile); a file on a disc image is copied out.
bool placeArchive(ReadFile& archive, const std::string& path) {
  if (archive.descriptor() < 0) return copyOut(archive, path);
  std::string open = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(archive.descriptor());
  return ::symlink(open.c_str(), path.c_str()) == 0;
}

// How the decoder runs: in the fresh folder, given nothing of the door's,
// within the settings' limits.
ChildOptions decoderOptions(const DecoderSettings& settings, const std::string& folder) {
  ChildOptions options;
  options.directory = folder;
  options.nullStdio = true;
  // Nothing of the door's environment goes along; HOME is the fresh folder,
  // so whatever the decoder keeps for itself goes with it.
  options.environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + folder, "LC_ALL=C.UTF-8"};
  // One byte more than the limit shows a member that is too large.
  options.limits = {.fileBytes = settings.limits.fileBytes + 1,
                    .cpuSeconds = settings.limits.cpuSeconds,
                    .memoryBytes = settings.limits.memoryBytes,
                    .noCoreFile = true};
  options.wallMs = static_cast<std::int64_t>(settings.limits.wallSeconds) * 1000;
  options.whileWaiting = settings.whileWaiting;
  return options;
}

// The decoder's output: exactly one regular file, anywhere below out (the
// decoder makes the member's folders), and nothing else but those folders.
// That file's path, or empty.
std::string onlyOutputFile(const std::string& out) {
  std::error_code ec;
  std::string found;
  int others = 0;
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) continue;
    if (fs::is_regular_file(st) && found.empty())
      found = it->path().string();
    else
      ++others;
  }
  if (ec || others > 0) return {};
  return found;
}

}  // namespace

bool decoderAvailable(const DecoderSettings& settings) { return !findProgram(settings.program).empty(); }

DecodeResult decodeWithProgram(const DecoderSettings& settings, ReadFile& archive,
                               std::int64_t index, const std::vector<std::string>& acceptedNames, std::uint64_t expectedSize,
                               const std::string& scratchParent, const std::string& target) {
  std::string program = findProgram(settings.program);
  if (program.empty()) return DecodeResult::noDecoder;
  if (index < 0) return DecodeResult::failed;
  if (expectedSize > settings.limits.fileBytes) return DecodeResult::tooLarge;
  // The fresh directory goes with all the decoder left in it (never
  // following a link it planted).
  ScratchDir scratch;
  int made = 0;
  if (!scratch.make(scratchParent, ".unpack-", &made)) return DecodeResult::writeFailed;
  // Destroyed before the folder is removed: the decoder may have left a
  // directory without rights for us.
  RightsBack rightsBack{scratch.path()};
  // The archive goes in under a fixed name: neither its own name nor its
  // place on the disc reaches the decoder's command line.
  if (!placeArchive(archive, scratch.path() + "/archive") || ::mkdir((scratch.path() + "/out").c_str(), 0700) != 0)
    return DecodeResult::writeFailed;
  std::string indexText = std::to_string(index);
  // -nr: an archive inside the member stays packed; -D: no folder of its
  // own; -k skip: no resource-fork side files; -e: names are code page 437,
  // as MS-DOS wrote them; -i: the member by its index.
  std::vector<std::string> args = {program, "-q", "-nr", "-D", "-k", "skip", "-e", "IBM437",
                                   "-o", "out", "-i", "archive", indexText};
  ChildEnd end;
  std::string error;
  int status = runChild(args, decoderOptions(settings, scratch.path()), &error, &end);
  bool sizeSignal = end.signalled && end.signal == SIGXFSZ;

  const std::string out = scratch.path() + "/out";
  const std::string found = onlyOutputFile(out);
  if (sizeSignal) return DecodeResult::tooLarge;
  if (found.empty()) return DecodeResult::failed;
  std::string name = lastComponent(fs::path(found).lexically_relative(out).string());
  bool known = false;
  for (const std::string& accepted : acceptedNames) known = known || name == lastComponent(accepted);
  if (!known) return DecodeResult::failed;
  struct stat st {};
  if (::lstat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return DecodeResult::failed;
  if (static_cast<std::uint64_t>(st.st_size) != expectedSize) {
    return static_cast<std::uint64_t>(st.st_size) > settings.limits.fileBytes ? DecodeResult::tooLarge
                                                                               : DecodeResult::failed;
  }
  // A decoder that failed may still have left a file of the right size; only
  // a clean exit counts.
  if (status != 0) return DecodeResult::failed;
  ::chmod(found.c_str(), 0644);
  // Never onto something already there (a link planted in the work folder).
  if (::renameat2(AT_FDCWD, found.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return DecodeResult::writeFailed;
  return DecodeResult::ok;
}

}  // namespace kestamor
