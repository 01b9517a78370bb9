/*
 * Launches Xvfb as a child process and learns its display number through a pipe. Start forks,
 * reads the number until a newline, then saves the old DISPLAY and sets the new one. Stop ends and
 * reaps the child before DISPLAY is restored.
 */
#include "support/privatedisplay.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/childprocess.h"

namespace OvTest {

bool PrivateDisplay::Start(const std::string& screen, int dpi) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const ChildOrigin origin = ThisOrigin();
  m_pid = fork();
  if (m_pid == 0) {
    // SIGTERM, which lets the server remove its lock and socket files.
    PrepareChild(origin, SIGTERM);
    close(fds[0]);
    // The pipe's write end stays open across exec, so its descriptor number can be passed to Xvfb
    // as text.
    const std::string fd = std::to_string(fds[1]);
    const std::string dots = std::to_string(dpi);
    if (dpi > 0)
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi",
             dots.c_str(), "-extension", "RANDR", "-nolisten", "tcp", static_cast<char*>(nullptr));
    else
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    // Reached only when exec fails; the exit closes the pipe, so the parent reads no digits and
    // Start returns false.
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop would never see end of file if the
  // child dies.
  close(fds[1]);
  if (m_pid < 0) {
    close(fds[0]);
    return false;
  }
  // Xvfb writes the display's number once it accepts clients; bounded by its own start-up.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  const char* previous = std::getenv("DISPLAY");
  m_previous = previous ? previous : "";
  m_hadPrevious = previous != nullptr;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void PrivateDisplay::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  if (m_hadPrevious)
    setenv("DISPLAY", m_previous.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace OvTest
