/*
 * Writes small files into a temporary folder and reads them back through TextReader on a DosFs,
 * checking how bytes become lines. The table cases go through readAll, which opens a fresh reader
 * for each input, while the later tests drive a reader by hand to mix line and byte reads or to
 * move it. Line and byte reads advance one shared position, so the order of calls decides what
 * each returns.
 */
#include <gtest/gtest.h>

#include "platform/fs/text_file.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::TempDir;

std::vector<std::string> readAll(const std::string& bytes) {
  TempDir dir;
  dir.write("F", bytes);
  DosFs fs(dir.str());
  TextReader r;
  EXPECT_EQ(r.open(fs, dir.str() + "/F", true), 0);
  std::vector<std::string> lines;
  // readLine returning false ends the loop but does not say why, so error() is checked afterwards
  // to tell the end of the file from a failed read.
  for (std::string l; r.readLine(l);) lines.push_back(l);
  EXPECT_EQ(r.error(), 0);
  return lines;
}

TEST(TextReaderTest, CutsLinesAtEveryKindOfEnd) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    // Bytes holding a NUL need an explicit length, because a std::string built from a bare literal
    // stops at the first NUL.
    std::string bytes;
    V lines;
  };
  // 65 lines of 1,000 bytes with their ends fill 65,000 of the reader's
  // 65,536-byte buffer; what follows them meets its edge.
  std::string filler;
  V fillerLines;
  for (int i = 0; i < 65; ++i) {
    filler += std::string(998, 'x') + "\r\n";
    fillerLines.push_back(std::string(998, 'x'));
  }
  // Puts the filler's 65 lines ahead of the lines a case expects from its own tail.
  auto after = [&](V more) {
    V all = fillerLines;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The filler leaves 65,536 - 65,000 = 536 bytes of the buffer. 535 'w' and a CR fill it exactly,
  // so the next byte comes with the next read: an LF there must not add an empty line, and a 'Y'
  // there must not be swallowed.
  for (const Case& c : {
           Case{"CR LF", "A\r\nB\r\n", V{"A", "B"}},
           Case{"lone LF and lone CR", "A\nB\rC", V{"A", "B", "C"}},
           Case{"empty lines stay", "\r\n\r\nX\n\n", V{"", "", "X", ""}},
           Case{"CR CR is two ends", "A\r\rB", V{"A", "", "B"}},
           Case{"LF CR is two ends", "A\n\rB", V{"A", "", "B"}},
           Case{"an empty file has no line", "", V{}},
           Case{"CR LF split over two reads", filler + std::string(535, 'w') + "\r\nY",
                after({std::string(535, 'w'), "Y"})},
           Case{"a lone CR at the end of a read", filler + std::string(535, 'w') + "\rY", after({std::string(535, 'w'), "Y"})},
           Case{"a line over two reads", filler + std::string(2000, 'y') + "\nZ", after({std::string(2000, 'y'), "Z"})},
           Case{"NUL and CP437 bytes are kept", std::string("A\0\xB1", 3) + "\r\n", V{std::string("A\0\xB1", 3)}},
       })
    EXPECT_EQ(readAll(c.bytes), c.lines) << c.what;
}

TEST(TextReaderTest, AnOverlongLineKeepsItsStartAndTheNextLineFollows) {
  // The 100 bytes beyond kMaxLine are dropped up to the line end; were they returned as a line of
  // their own, the count would be 3.
  std::vector<std::string> lines = readAll(std::string(TextReader::kMaxLine + 100, 'q') + "\r\nNEXT\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(TextReader::kMaxLine, 'q'));
  EXPECT_EQ(lines[1], "NEXT");
}

TEST(TextReaderTest, RawBytesAndLinesShareOneStream) {
  TempDir dir;
  std::string record(128, 'r');
  dir.write("F", record + "line\r\n" + "tail");
  DosFs fs(dir.str());
  TextReader r;
  ASSERT_EQ(r.open(fs, dir.str() + "/F", false), 0);
  EXPECT_EQ(r.readBytes(128), record);
  std::string l;
  ASSERT_TRUE(r.readLine(l));
  EXPECT_EQ(l, "line");
  // Asking for more than is left gives the remaining 4 bytes, and only the read after that comes
  // back empty.
  EXPECT_EQ(r.readBytes(100), "tail");
  EXPECT_EQ(r.readBytes(1), "");
  EXPECT_FALSE(r.readLine(l));
}

TEST(TextReaderTest, AFolderReadsAsAFailureAndAMovedReaderGoesOn) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "D");
  DosFs fs(dir.str());
  TextReader r;
  // A folder is refused at the open (nothing but a regular file is read).
  int err = 0;
  // The return value is the DOS error code, while err receives the errno behind it.
  EXPECT_EQ(r.open(fs, dir.str() + "/D", false, &err), dos::kAccessDenied);
  EXPECT_EQ(err, EISDIR);
  EXPECT_FALSE(r.isOpen());
  std::string l;
  EXPECT_FALSE(r.readLine(l));

  dir.write("F", "one\r\ntwo\r\n");
  TextReader a;
  ASSERT_EQ(a.open(fs, dir.str() + "/F", false), 0);
  ASSERT_TRUE(a.readLine(l));
  // The move carries the read position along: b goes on with the second line, and a no longer
  // counts as open.
  TextReader b(std::move(a));
  EXPECT_FALSE(a.isOpen());
  ASSERT_TRUE(b.readLine(l));
  EXPECT_EQ(l, "two");
}

}  // namespace
}  // namespace kestamor
