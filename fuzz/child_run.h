// A job of the tool in a forked child: a failing run ends its process, so
// a target whose inputs may fail runs each in a child of its own and reads
// how it ended. The child's coverage counters are copied back into this
// process, so that libFuzzer is guided by the code the job went through.
#ifndef STRMINE_FUZZ_CHILD_RUN_H
#define STRMINE_FUZZ_CHILD_RUN_H

#include <functional>
#include <string>

// How the child ended: by a signal, or with an exit status.
struct child_end {
  int signal;  // 0: it exited
  int status;
};

// Runs job in a forked child with standard input /dev/null and standard
// output and error going to the files out_path and err_path; the child
// exits with 0 when job returns, or with the status the job exits with.
child_end run_in_child(const std::function<void()>& job, const std::string& out_path, const std::string& err_path);

#endif
