#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace kestamor::test {

// Sets (or, given nullopt, removes) an environment variable for the length of
// a scope, and puts back what was there before, so that one test's TERM, TZ
// or SHELL never leaks into the next.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvSetting() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace kestamor::test
