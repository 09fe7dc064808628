#include "platform/archive/external_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>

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

// The fresh directory, removed with all the decoder left in it (never
// following a link it planted).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent) {
    std::string templ = parent + "/.unpack-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // The decoder may have left a directory without rights for us.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void setLimit(int resource, std::uint64_t value) {
  struct rlimit r {};
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(value);
  ::setrlimit(resource, &r);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void childSide(const char* program, char* const* argv, char* const* env, const char* directory,
                            const DecoderLimits& limits) {
  ::setpgid(0, 0);
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ::_exit(126);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  setLimit(RLIMIT_FSIZE, limits.fileBytes + 1);  // one byte more shows a member that is too large
  setLimit(RLIMIT_CPU, limits.cpuSeconds);
  setLimit(RLIMIT_AS, limits.memoryBytes);
  setLimit(RLIMIT_CORE, 0);
  if (::chdir(directory) != 0) ::_exit(126);
  ::execve(program, argv, env);
  ::_exit(127);
}

double monotonicSeconds() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Kills and reaps the decoder's group unless it was reaped already: on every
// way out, an exception from the checkpoint included.
class RunningDecoder {
 public:
  explicit RunningDecoder(pid_t pid) : pid_(pid) {}
  ~RunningDecoder() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  RunningDecoder(const RunningDecoder&) = delete;
  RunningDecoder& operator=(const RunningDecoder&) = delete;

  // The exit status once it ended, after the wall-clock limit a kill.
  int wait(const DecoderSettings& settings) {
    int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    struct FdCloser {
      int fd;
      ~FdCloser() {
        if (fd >= 0) ::close(fd);
      }
    } closer{exitFd};
    double deadline = monotonicSeconds() + settings.limits.wallSeconds;
    for (;;) {
      siginfo_t info{};
      // Looked at without reaping, so that the group's id is still ours
      // when what the decoder left running is killed below.
      int w = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (w == 0 && info.si_pid == pid_) break;
      if (w < 0 && errno != EINTR) break;
      if (monotonicSeconds() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
      }
      if (exitFd >= 0) {
        pollfd p{exitFd, POLLIN, 0};
        ::poll(&p, 1, 200);
      } else {
        struct timespec slice {0, 50'000'000};
        ::nanosleep(&slice, nullptr);
      }
      if (settings.whileWaiting) settings.whileWaiting();  // may throw: the destructor kills
    }
    ::kill(-pid_, SIGKILL);
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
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

}  // namespace

bool decoderAvailable(const DecoderSettings& settings) { return !findProgram(settings.program).empty(); }

DecodeResult decodeWithProgram(const DecoderSettings& settings, ReadFile& archive,
                               std::int64_t index, const std::vector<std::string>& acceptedNames, std::uint64_t expectedSize,
                               const std::string& scratchParent, const std::string& target) {
  std::string program = findProgram(settings.program);
  if (program.empty()) return DecodeResult::noDecoder;
  if (index < 0) return DecodeResult::failed;
  if (expectedSize > settings.limits.fileBytes) return DecodeResult::tooLarge;
  ScratchDir scratch(scratchParent);
  if (scratch.path().empty()) return DecodeResult::writeFailed;
  // The archive goes in under a fixed name: neither its own name nor its
  // place on the disc reaches the decoder's command line.
  std::error_code ec;
  if (!copyOut(archive, scratch.path() + "/archive") || ::mkdir((scratch.path() + "/out").c_str(), 0700) != 0)
    return DecodeResult::writeFailed;
  std::string indexText = std::to_string(index);
  // -nr: an archive inside the member stays packed; -D: no folder of its
  // own; -k skip: no resource-fork side files; -e: names are code page 437,
  // as MS-DOS wrote them; -i: the member by its index.
  std::vector<std::string> args = {program, "-q", "-nr", "-D", "-k", "skip", "-e", "IBM437",
                                   "-o", "out", "-i", "archive", indexText};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing of the door's environment goes along; HOME is the fresh folder,
  // so whatever the decoder keeps for itself goes with it.
  std::vector<std::string> envs = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + scratch.path(), "LC_ALL=C.UTF-8"};
  std::vector<char*> env;
  for (std::string& e : envs) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return DecodeResult::failed;
  if (pid == 0) childSide(program.c_str(), argv.data(), env.data(), scratch.path().c_str(), settings.limits);
  ::setpgid(pid, pid);  // as the child does: whichever runs first, the group exists
  RunningDecoder running(pid);
  int status = running.wait(settings);
  bool sizeSignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;

  // The output: exactly one regular file, anywhere below out/ (the decoder
  // makes the member's folders), and nothing else but those folders.
  std::string found;
  int others = 0;
  std::string out = scratch.path() + "/out";
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) continue;
    if (fs::is_regular_file(st) && found.empty())
      found = it->path().string();
    else
      ++others;
  }
  if (sizeSignal) return DecodeResult::tooLarge;
  if (ec || found.empty() || others > 0) return DecodeResult::failed;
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return DecodeResult::failed;
  ::chmod(found.c_str(), 0644);
  // Never onto something already there (a link planted in the work folder).
  if (::renameat2(AT_FDCWD, found.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return DecodeResult::writeFailed;
  return DecodeResult::ok;
}

}  // namespace kestamor
