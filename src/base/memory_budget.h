// What a run may hold in anonymous memory: heap blocks and private copies,
// which nothing can take from it without swap. Pages of file-backed mappings
// do not count: the system writes them back and drops them when memory runs
// short. The budget is the smaller of MemAvailable and, under a cgroup limit,
// what the cgroup has left; the parsers work on the files' texts.
#ifndef STRMINE_BASE_MEMORY_BUDGET_H
#define STRMINE_BASE_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

// A source that sets no limit.
const int64_t NO_MEMORY_LIMIT = INT64_MAX;

// The MemAvailable line of a /proc/meminfo text, in bytes.
int64_t meminfo_available(const std::string& meminfo);
// What a cgroup has left: its limit less its usage, 0 when it is over. A
// limit "max", or one that is not a number, sets none.
int64_t cgroup_room(const std::string& limit, const std::string& usage);
// The cgroup of a /proc/self/cgroup text: the path of the cgroup v2 line
// "0::<path>" (v2), or of the v1 line whose controllers include memory; ""
// when there is none.
std::string cgroup_path(const std::string& proc_cgroup, bool v2);
// The tightest room of the cgroup at path under root and of every cgroup
// above it: the files limit_file and usage_file of each, a cgroup without
// them setting no limit.
int64_t cgroup_tree_room(const std::string& root, const std::string& path, const char* limit_file,
                         const char* usage_file);
// The budget on this system, from /proc and /sys/fs/cgroup.
int64_t system_memory_budget();
// A budget given as a decimal count of bytes; false unless text is one.
bool parse_memory_budget(const char* text, int64_t* bytes);

#endif
