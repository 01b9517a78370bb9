// The console colour as a terminal sequence: written to a terminal, never into a pipe.
#include "platform/consolecolor.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs SetConsoleColor in a child whose standard output is a terminal (or a pipe) and
// returns what the child wrote there.
std::string Output(int attribute, int highByte, bool terminal) {
  int reader = -1;
  pid_t child;
  if (terminal) {
    child = forkpty(&reader, nullptr, nullptr, nullptr);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    child = fork();
    if (child == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
    }
    close(fds[1]);
    reader = fds[0];
  }
  if (child < 0) return "fork failed";
  if (child == 0) {
    SetConsoleColor(attribute, highByte);
    _exit(0);
  }
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(reader, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(reader);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TEST(ConsoleColor, WritesTheTerminalSequenceOnlyToATerminal) {
  struct Case {
    int attribute, highByte;
    const char* sequence;
  } cases[] = {
      {0x0C, 0x00, "\x1b[0;91;40m"},       // bright red on black
      {0x07, 0x40, "\x1b[0;37;40;7m"},     // white, reverse video
      {0x01, 0x00, "\x1b[0;34;40m"},       // blue
      {0x02, 0x80, "\x1b[0;32;40;4m"},     // green, underscored
      {0x9E, 0xC0, "\x1b[0;93;104;4;7m"},  // bright yellow on bright blue, both flags
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Output(c.attribute, c.highByte, true), c.sequence) << c.attribute;
    EXPECT_EQ(Output(c.attribute, c.highByte, false), "") << c.attribute;
  }
}

}  // namespace
