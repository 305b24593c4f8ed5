/*
 * Starts child programs with posix_spawnp, without a shell. Waiting runs collect both outputs
 * through pipes in one loop that also watches for the child's exit and the deadline; detached runs
 * send everything to /dev/null and leave only a thread to reap the child. Both build their
 * argument vector and signal setup with the same helpers. The runner has no members, so calls
 * share nothing through it.
 */
#include "printing/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program. Passing it to the spawn calls gives the child this
// process's environment.
extern char** environ;

namespace vesko {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from the request's strings, so the request must stay alive and unchanged
// until the spawn call returns. The program name takes the place of argv[0], and the null marks
// the end of the list.
std::vector<char*> argv_of(const ProcessRequest& r) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(r.program.c_str()));
  for (const auto& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The child starts with default signal handling and nothing blocked, whatever
// the UI thread or GLib set up for itself.
void plain_signals(posix_spawnattr_t* attr, short extra_flags) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &all);
  // This call replaces the whole flag set, so the caller's flag has to be joined in here; setting
  // it separately would lose one or the other.
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags);
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of other children started meanwhile, where a stray write
    // end would hold off end of file. The copies dup2 makes in the child do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  // The -1 makes a second call do nothing and tells the loop in run to stop polling this end.
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads what is there now; false once the other end is closed.
bool drain(int fd, std::string& into) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Nothing to read for now counts as still open; other errors are treated like a closed pipe.
    // The descriptor must be non-blocking, or the read above would wait for more output.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// An exit with 3 gives 3; an end by signal gives -1, so success() is false.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

// An Error means the child was not started. Once it runs, even a time-out comes back as an
// outcome, with the output read so far.
Result<ProcessOutcome> SystemProcessRunner::run(const ProcessRequest& request) {
  Pipe out, err;
  if (!out.open()) return Error{std::strerror(errno)};
  if (!err.open()) {
    // The closes below may change errno, so it is saved first.
    int e = errno;
    out.close_read();
    out.close_write();
    return Error{std::strerror(e)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a time-out ends the helpers a browser starts too.
  posix_spawnattr_setpgroup(&attr, 0);
  plain_signals(&attr, POSIX_SPAWN_SETPGROUP);

  auto argv = argv_of(request);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent has to drop its write ends, or its reads would never see end of file.
  out.close_write();
  err.close_write();
  if (rc != 0) {
    out.close_read();
    err.close_read();
    return Error{std::strerror(rc)};
  }
  ::fcntl(out.read, F_SETFL, O_NONBLOCK);
  ::fcntl(err.read, F_SETFL, O_NONBLOCK);

  ProcessOutcome outcome;
  const bool limited = request.timeout.count() > 0;
  // A steady clock, so a change of the system time neither stretches nor cuts the limit.
  const auto deadline = Clock::now() + request.timeout;
  int status = 0;
  for (;;) {
    pollfd fds[2];
    int n = 0;
    if (out.read >= 0) fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[n++] = {err.read, POLLIN, 0};
    // With both outputs closed only the exit is left to wait for.
    int slice = n > 0 ? 100 : 5;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Near the deadline the wait shrinks: with 30 ms left, a slice of 100 becomes 30. It is held
      // at 0 or above because poll takes a negative time as waiting for ever.
      slice = static_cast<int>(std::max<long long>(0, std::min<long long>(slice, left)));
    }
    ::poll(fds, static_cast<nfds_t>(n), slice);
    // Both pipes are emptied on each round, so the child does not stay blocked on one full pipe
    // while the other is read.
    if (out.read >= 0 && !drain(out.read, outcome.out)) out.close_read();
    if (err.read >= 0 && !drain(err.read, outcome.err)) err.close_read();

    // The exit is checked before the deadline, so a child that ended during the last slice is not
    // reported as timed out.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Whatever it wrote before it ended; helpers that inherited the pipes
      // are not waited for.
      if (out.read >= 0) drain(out.read, outcome.out);
      if (err.read >= 0) drain(err.read, outcome.err);
      outcome.exit_code = exit_code_of(status);
      break;
    }
    if (limited && Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays; an interrupted wait is simply repeated.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.timed_out = true;
      outcome.exit_code = -1;
      break;
    }
  }
  out.close_read();
  err.close_read();
  return outcome;
}

// The request's timeout is not used here. The child gets a session of its own, and an error covers
// only a failed start, not how the program ends later.
Result<void> SystemProcessRunner::start_detached(const ProcessRequest& request) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  plain_signals(&attr, POSIX_SPAWN_SETSID);
  auto argv = argv_of(request);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error{std::strerror(rc)};
  // Nobody waits for the opener; this only keeps it from lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

bool SystemProcessRunner::exists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry means the current folder; "/usr/bin:" ends in one.
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The static is built on the first call, once even when threads race for it, and the reference
// stays valid until the program's statics are destroyed.
SystemProcessRunner& system_process_runner() {
  static SystemProcessRunner runner;
  return runner;
}

}  // namespace vesko
