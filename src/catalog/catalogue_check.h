#pragma once
// Comparing a CD's catalogue with its disc, read-only, the way the door will
// read both: every listed file on the disc with the listed size, every
// directory with a file list, every list the directory list names there,
// every file of the disc in a list, and every line shown as it is meant.
// The description files (FILES.BBS, DESCRIPT.ION) are neither expected in a
// list nor reported.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

class DosFs;
struct DoorConfig;

class CheckListener {
 public:
  virtual ~CheckListener() = default;
  // One line per problem.
  virtual void problem(std::string_view line) = 0;
  // Other things worth saying (an off-line CD whose disc is not checked).
  virtual void note(std::string_view line) = 0;
};

struct CheckSummary {
  int problems = 0;
  int leftOut = 0;  // names and directories left out by the catalogue's own rules, told as notes
  int lists = 0;  // file lists read
  int files = 0;  // file lines read
};

// The description directory of CD n as the door finds it (on the disc when
// the description-directory mode is 0, digit being the CD's place on its
// menu page).
std::string descDirOfCd(const DoorConfig& config, int cdNumber);

// Checks CD cdNumber of the table; adds to summary. What a build leaves out
// by the catalogue's own rules (a name that is not 8.3, a file too large for
// the size column, a name an image cannot serve, a directory loop) is a note
// after a clean build; strict counts each as a problem.
void checkCatalogue(const DosFs& fs, const DoorConfig& config, int cdNumber, CheckListener& listener,
                    CheckSummary& summary, bool strict = false);

// The directory numbers a directory-list line names: numbers of one or two
// digits that stand at the start of the line or of a column (after two
// blanks), followed by a blank (or ".", ")" and a blank) and more text.
std::vector<int> numbersNamedBy(std::string_view listLine);

}  // namespace kestamor
