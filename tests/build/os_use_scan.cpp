#include "build/os_use_scan.h"

#include <cctype>
#include <regex>
#include <set>

namespace kestamor::test {
namespace {

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Blanks [from, to) but its line ends.
void blank(std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < s.size(); ++i)
    if (s[i] != '\n') s[i] = ' ';
}

// Headers that are the operating system's own interface.
const std::regex& osHeader() {
  static const std::regex re(
      R"(^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|poll|dirent|signal|termios|pwd|grp|spawn|pty|utmp|dlfcn|netdb|sched|syslog|libgen|ftw|fnmatch|glob|wait)\.h|csignal|filesystem|fstream|(sys|netinet|arpa|net|linux|asm)/[^>]+)>)");
  return re;
}

// Names that are only ever the C library's system calls here: a call of one
// is a use however it is written.
const std::set<std::string>& systemOnlyNames() {
  static const std::set<std::string> names = {
      "accept4", "alarm", "chdir", "chmod", "chown", "clock_gettime", "closedir", "dup2", "dup3", "epoll_create1",
      "epoll_ctl", "epoll_wait", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "faccessat",
      "fchdir", "fchmod", "fchown", "fcntl", "fdatasync", "flock", "fopen", "fork", "forkpty", "freopen", "fstat",
      "fstatat", "fsync", "ftruncate", "futimens", "getcwd", "getegid", "getenv", "geteuid", "getgid", "getpgid",
      "getpid", "getppid", "getrlimit", "getsockopt", "gettimeofday", "getuid", "ioctl", "isatty", "kill", "killpg",
      "lseek", "lstat", "mkdir", "mkdtemp", "mkfifo", "mknod", "mkstemp", "mmap", "munmap", "nanosleep", "opendir",
      "openat", "openpty", "pipe2", "popen", "posix_fadvise", "posix_spawn", "posix_spawnp", "ppoll", "prctl", "pread",
      "pwrite", "readdir", "readlink", "realpath", "recv", "recvmsg", "renameat", "renameat2", "rmdir", "sendmsg",
      "setenv", "setitimer", "setpgid", "setrlimit", "setsid", "setsockopt", "sigaction", "sigprocmask", "socket",
      "socketpair", "statvfs", "symlink", "tcgetattr", "tcsetattr", "tmpfile", "umask", "unlink", "unlinkat",
      "unsetenv", "usleep", "utimensat", "waitpid", "wait4"};
  return names;
}

// Names that are also ordinary member or function names (a Line's read, a
// Terminal's send, a DosFs's open): a use only when called as the global
// ::name( or the standard library's std::name(.
const std::set<std::string>& qualifiedOnlyNames() {
  static const std::set<std::string> names = {"access", "accept",  "bind",   "close",   "connect", "dup",
                                              "link",   "listen",  "open",   "pipe",    "poll",    "read",
                                              "remove", "rename",  "select", "send",    "shutdown", "sleep",
                                              "stat",   "system",  "truncate", "wait",  "write"};
  return names;
}

}  // namespace

std::string codeOnly(std::string_view source) {
  std::string s(source);
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      std::size_t end = s.find('\n', i);
      // A line comment goes on over a backslash at the line's end.
      while (end != std::string::npos && end > 0 && s[end - 1] == '\\') end = s.find('\n', end + 1);
      if (end == std::string::npos) end = s.size();
      blank(s, i, end);
      i = end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
      blank(s, i, end);
      i = end;
    } else if (c == '"' && i > 0 && s[i - 1] == 'R' && (i < 2 || !identifierChar(s[i - 2]) || s[i - 2] == 'u' ||
                                                        s[i - 2] == 'U' || s[i - 2] == 'L' || s[i - 2] == '8')) {
      // A raw string: R"delim( ... )delim".
      std::size_t open = s.find('(', i);
      std::string close = ")" + s.substr(i + 1, open == std::string::npos ? 0 : open - i - 1) + "\"";
      std::size_t end = open == std::string::npos ? std::string::npos : s.find(close, open);
      end = end == std::string::npos ? s.size() : end + close.size();
      blank(s, i, end);
      i = end;
    } else if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(s[i - 1])) ||
                                          s[i - 1] == 'u' || s[i - 1] == 'U' || s[i - 1] == 'L'))) {
      // A string or character literal (a ' after a digit separates digits).
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      std::size_t end = std::min(j + 1, s.size());
      blank(s, i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return s;
}

std::vector<OsUse> findOsUses(std::string_view source) {
  const std::string code = codeOnly(source);
  std::vector<OsUse> uses;
  static const std::regex stdFiles(R"(\bstd\s*::\s*(filesystem|[io]?fstream|basic_[io]?fstream|filebuf|basic_filebuf)\b)");
  static const std::regex call(R"(([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  int number = 0;
  std::size_t from = 0;
  while (from <= code.size()) {
    std::size_t end = code.find('\n', from);
    if (end == std::string::npos) end = code.size();
    const std::string line = code.substr(from, end - from);
    ++number;
    std::smatch m;
    if (std::regex_search(line, m, osHeader())) uses.push_back({number, "<" + m[1].str() + ">"});
    for (auto it = std::sregex_iterator(line.begin(), line.end(), stdFiles); it != std::sregex_iterator(); ++it)
      uses.push_back({number, "std::" + (*it)[1].str()});
    for (auto it = std::sregex_iterator(line.begin(), line.end(), call); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str();
      std::size_t at = static_cast<std::size_t>(it->position(1));
      // What stands before the name: "::" alone (the global one), "std::",
      // another scope ("DosFs::"), a member access, or nothing of these.
      std::size_t k = at;
      while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) --k;
      std::string qualifier;
      if (k >= 2 && line.compare(k - 2, 2, "::") == 0) {
        // A scope's name stands right before its "::" ("return ::stat(" is
        // the global one).
        std::size_t q = k - 2;
        if (q > 0 && line[q - 1] == '>') continue;  // a template's scope
        std::size_t e = q;
        while (q > 0 && identifierChar(line[q - 1])) --q;
        qualifier = line.substr(q, e - q) + "::";
        if (qualifier != "::" && qualifier != "std::") continue;  // a scope of this program's own
      } else if ((k >= 1 && line[k - 1] == '.') || (k >= 2 && line.compare(k - 2, 2, "->") == 0)) {
        continue;  // a member
      }
      bool systemCall = systemOnlyNames().count(name) != 0 || (!qualifier.empty() && qualifiedOnlyNames().count(name) != 0);
      if (systemCall) uses.push_back({number, qualifier + name + "("});
    }
    if (end == code.size()) break;
    from = end + 1;
  }
  return uses;
}

}  // namespace kestamor::test
