// JSON on standard output: C1 control characters reach a terminal only as escapes, whichever
// pieces the document comes in, and reach anything else untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json_output.hpp"

namespace tessary::app {
namespace {

// U+009B (a control sequence introducer), U+00A0 (not a control), U+0085, then ASCII.
const std::string kDocument = "\"a\xC2\x9B[2J\xC2\xA0\xC2\x85z\"\n";

// Hands kDocument to the sink in slices of `piece` bytes, the last one shorter. With 3-byte pieces
// the \xC2 at index 2 and the \x9B at index 3 fall in different slices, so the escape must be
// found across a slice boundary.
void write_in_pieces(Output& out, size_t piece) {
  JsonOutputSink sink(out);
  for (size_t at = 0; at < kDocument.size(); at += piece)
    sink.write(std::string_view(kDocument).substr(at, piece));
  // The sink is ended before the Output is flushed, so the bytes it passes on are flushed to the
  // descriptor before the test reads them.
  sink.end();
  out.flush();
}

// A temporary file is not a terminal, so every piece size must produce the original bytes, C1
// characters included.
TEST(JsonOutputSink, FilesAndPipesGetTheDocumentAsItIs) {
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, kDocument.size()}) {
    std::FILE* f = std::tmpfile();
    {
      // The Output is closed by its scope before the rewind, so everything it wrote is in the file
      // when it is read back.
      Output out(fileno(f));
      write_in_pieces(out, piece);
    }
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
      text.push_back(static_cast<char>(c));
    std::fclose(f);
    EXPECT_EQ(text, kDocument) << "pieces of " << piece;
  }
}

TEST(JsonOutputSink, ATerminalGetsC1ControlsAsEscapes) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // Machines without pseudo-terminals skip the test instead of failing it.
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  const std::string expected = "\"a\\u009b[2J\xC2\xA0\\u0085z\"\n";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, kDocument.size()}) {
    Output out(terminal);
    write_in_pieces(out, piece);
    std::string got(expected.size(), '\0');
    size_t have = 0;
    // A read from the master may return only part of the text, so the loop reads until the
    // expected length has arrived.
    while (have < got.size()) {
      const ssize_t n = ::read(master, got.data() + have, got.size() - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
  }
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace tessary::app
