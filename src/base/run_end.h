// How a run ends when it fails or is stopped: the fatal reports, the signal
// handlers, and the status line that an abrupt end clears.
#ifndef STRMINE_BASE_RUN_END_H
#define STRMINE_BASE_RUN_END_H

// The end of a failed run, from any thread: the report on standard error,
// the listed scratch files removed, exit status 1.
[[noreturn]] void fatal_error(const char* message);
// The same with "<word>: <text of errno>".
[[noreturn]] void fatal_system_error(const char* word);
// The same with "<word>: <fname>: <text of errno>".
[[noreturn]] void fatal_file_error(const char* word, const char* fname);

// From now on a failing run removes the listed files; SIGINT, SIGTERM, SIGHUP
// and SIGPIPE (those not ignored at start) remove them and end the process
// by the signal; an exhausted heap in operator new ends the run with "not
// enough memory"; exit() removes them too.
void install_run_end_handlers();

// A status line on standard error, rewritten in place; an abrupt end clears it.
void show_status_line(const char* text);
void clear_status_line();

#endif
