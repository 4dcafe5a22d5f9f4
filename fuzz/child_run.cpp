#include "child_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coverage_counters.h"
#include "harness.h"

// A sanitizer finding in the child exits with 99, apart from the run's own
// failure status 1; a small quarantine keeps this process small, so that
// the fork per input stays cheap.
extern "C" const char* __asan_default_options() { return "exitcode=99:quarantine_size_mb=16"; }

namespace {

uint8_t* shared_counters = NULL;  // the child's counters at its exit

void share_counters() {
  if (shared_counters != NULL || coverage_counter_bytes() == 0) return;
  void* p = mmap(NULL, coverage_counter_bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) harness_failed("mmap");
  shared_counters = (uint8_t*)p;
}

// In the child: flushes the streams, hands the coverage to the parent and
// ends with the status the job chose (before libFuzzer's own exit handler,
// which would turn any exit into a finding).
void child_exit(int status, void*) {
  fflush(NULL);
  if (shared_counters != NULL) memcpy(shared_counters, coverage_counters(), coverage_counter_bytes());
  _exit(status);
}

[[noreturn]] void run_child(const std::function<void()>& job, const std::string& out_path,
                            const std::string& err_path) {
  int in = open("/dev/null", O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(98);
  on_exit(child_exit, NULL);
  job();
  exit(0);
}

void merge_child_counters() {
  for (size_t k = 0; k < coverage_counter_bytes(); k++)
    if (shared_counters[k] > coverage_counters()[k]) coverage_counters()[k] = shared_counters[k];
}

}  // namespace

child_end run_in_child(const std::function<void()>& job, const std::string& out_path, const std::string& err_path) {
  share_counters();
  fflush(NULL);
  pid_t pid = fork();
  if (pid < 0) harness_failed("fork");
  if (pid == 0) run_child(job, out_path, err_path);
  int raw;
  // libFuzzer's timeout alarm interrupts the wait now and then.
  pid_t waited;
  do waited = waitpid(pid, &raw, 0);
  while (waited < 0 && errno == EINTR);
  if (waited != pid) harness_failed("waitpid");
  if (shared_counters != NULL) merge_child_counters();
  if (WIFSIGNALED(raw)) return {WTERMSIG(raw), 0};
  return {0, WEXITSTATUS(raw)};
}
