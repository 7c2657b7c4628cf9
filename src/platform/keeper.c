/* The keeper of one engine run: a program of its own, so that it holds none of the application's
 * memory (a forked copy of the application would pin its pages for as long as the engine runs).
 *
 *   pelvaro-keeper PARENT_PID PROGRAM ARG0 [ARG ..]
 *
 * It is started with its own process group, the engine's standard handles on 0..2, the write end
 * of the start report on 3 and nothing else open, every signal blocked, and the engine's
 * environment (not among the arguments, which anyone may read). It runs PROGRAM as its own child
 * and ends as the engine ended; when the application dies it kills the whole group. An exec failure is
 * written to 3 as an int errno; on success 3 is closed by the exec. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kReport = 3 };

static void on_parent_death(int sig) {
  (void)sig;
  kill(0, SIGKILL);
}

static void report_and_exit(void) {
  int e = errno;
  ssize_t n = write(kReport, &e, sizeof e);
  (void)n;
  _exit(127);
}

static long number(const char* s) {
  char* end = 0;
  long v = strtol(s, &end, 10);
  return end != s && *end == '\0' ? v : -1;
}

int main(int argc, char** argv) {
  if (argc < 4) _exit(127);
  const long parent = number(argv[1]);
  if (parent <= 0) _exit(127);
  char* program = argv[2];
  char** engine_argv = argv + 3;

  prctl(PR_SET_NAME, "pelvaro-keeper"); /* started from memory, it would show as memfd:... */
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  struct sigaction sa = {0};
  sa.sa_handler = on_parent_death;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, 0);
  /* Signals were blocked since the application started us: one that came meanwhile (its death
   * included) is delivered now, to the handlers above. */
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  /* The application may have died before the line above: then nobody would tell us. */
  if (getppid() != (pid_t)parent) _exit(127);

  fcntl(kReport, F_SETFD, FD_CLOEXEC); /* the engine gets the standard handles only */
  const pid_t keeper = getpid();
  /* vfork: the keeper's pages are few, but there is no reason to copy them. */
  pid_t engine = vfork();
  if (engine == 0) {
    signal(SIGTERM, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper) _exit(127);
    execve(program, engine_argv, environ);
    report_and_exit();
  }
  if (engine < 0) report_and_exit();
  close(kReport); /* the application now learns that exec succeeded */

  int st = 0;
  while (waitpid(engine, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) {
    /* The same end as the program's, so the application sees what it would without a keeper. */
    int sig = WTERMSIG(st);
    signal(sig, SIG_DFL);
    kill(keeper, sig);
  }
  _exit(127);
}
