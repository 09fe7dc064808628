#include "actions/prompt_input.h"

#include "core/config_files.h"
#include "core/door.h"
#include "term/keys.h"

namespace kestamor {
namespace {

constexpr std::string_view kShowPrompt = "Enter file to view: ";
constexpr std::string_view kSearchPrompt = "Enter Search Word: ";

// What a text may begin with: digits, capitals and most punctuation, and
// the code page's own letters and signs above 127 ("\x9A" is a capital U
// with diaeresis, a search word's first letter as much as "U" is). Not a
// blank, a control character, DEL, one of ` { | } ~, nor 255 (a blank of
// the code page).
bool canStart(unsigned char c) { return (c >= 33 && c <= 95) || (c >= 128 && c <= 254); }

class Editor {
 public:
  Editor(Door& door, std::string_view mode, int maximum)
      : door_(door), oneKey_(mode == "@"), show_(mode == "Show"), mode_(mode), maximum_(maximum) {}

  // Handles one key; true when the editor has its answer in result().
  bool handle(std::string_view key) {
    // Cursor and function keys of the local keyboard are not characters.
    if (key.size() != 1) return oneKey_ && add(key);
    char c = key[0];
    if (c == kEsc) {
      result_ = std::string(1, kEsc);
      return true;
    }
    if (c == kEnter && !buffer_.empty()) return true;
    if (c == kBackspace) {
      erase();
      return false;
    }
    return add(key);
  }
  const std::string& result() const { return result_; }

 private:
  bool add(std::string_view key) {
    if (static_cast<int>(buffer_.size()) >= maximum_) return false;
    buffer_ += key;
    result_ = upperCase(buffer_);
    if (oneKey_) return true;
    if (!canStart(static_cast<unsigned char>(result_[0]))) {  // start again, nothing redrawn
      buffer_.clear();
      result_.clear();
      return false;
    }
    Terminal& t = door_.term;
    std::string_view prompt = show_ ? kShowPrompt : mode_;
    // The caller's copy has one blank more after the prompt.
    const std::string shown = std::string(prompt) + buffer_;
    const std::string sent = std::string(prompt) + " " + buffer_;
    t.localRow({.row = 23, .clear = 78, .col = 12, .text = shown});
    t.sendRow({.row = 23, .clear = 78, .col = 12, .text = sent});
    return false;
  }

  void erase() {
    if (buffer_.size() >= 2) buffer_.pop_back();
    if (buffer_.size() <= 1) buffer_.clear();
    result_ = upperCase(buffer_);
    Terminal& t = door_.term;
    // The erase redraws the question that was asked: a prompt text asked
    // with its own words (the viewer's "Enter file to download:") must not
    // turn into the search's question.
    std::string_view prompt = show_ ? kShowPrompt : oneKey_ ? kSearchPrompt : mode_;
    const std::string shown = std::string(prompt) + buffer_;
    t.rowText({.row = 23, .clear = 48, .col = 12, .colour = 15, .text = shown});
  }

  Door& door_;
  bool oneKey_;
  bool show_;
  std::string_view mode_;
  int maximum_;
  std::string buffer_;
  std::string result_;
};

}  // namespace

std::string promptInput(Door& door, std::string_view mode, int maximum) {
  door.term.localColour(15);
  Editor editor(door, mode, maximum);
  for (;;) {
    bool any = false;
    std::string key = door.term.localKey();
    if (!key.empty()) {
      any = true;
      if (editor.handle(key)) return editor.result();
    }
    // A local erase is the whole pass; the line waits for the next one.
    if (key != std::string(1, kBackspace)) {
      std::string r = door.term.remoteKey();
      if (!r.empty()) {
        any = true;
        if (editor.handle(r)) return editor.result();
      }
    }
    if (!any) door.idle();
  }
}

}  // namespace kestamor
