#pragma once
// Names for the cases of a parameterised test, made from each case's
// description, so that a test reads the same in every build and can be
// picked with ctest -R.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace kestamor::test {

// "a size field of blanks tags 0 bytes" -> "ASizeFieldOfBlanksTags0Bytes":
// every run of letters and digits starts with a capital; the rest is dropped.
inline std::string caseName(std::string_view what) {
  std::string name;
  bool start = true;
  for (char ch : what) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 128 && std::isalnum(c)) {
      name.push_back(start ? static_cast<char>(std::toupper(c)) : ch);
      start = false;
    } else {
      start = true;
    }
  }
  return name.empty() ? "Unnamed" : name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case by its `what` field.
struct NameByWhat {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return caseName(info.param.what);
  }
};

}  // namespace kestamor::test
