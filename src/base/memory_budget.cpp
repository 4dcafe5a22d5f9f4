/*
 * Reads the system's memory figures as text and reduces them to one byte count, the smallest that
 * applies. A source that is absent or unreadable gives NO_MEMORY_LIMIT, which drops out of the
 * minimum, so parsing never fails the run. The text parsers touch no files; file_text feeds them,
 * and system_memory_budget joins the results.
 */
#include "base/memory_budget.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

bool parse_memory_budget(const char* text, int64_t* bytes) {
  // strtoll would accept leading blanks and a sign, so the first character must be a digit.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  // A number too large sets errno, and text after the digits, as in "4G", leaves end short of the
  // terminator; both are refused with *bytes untouched.
  if (errno != 0 || *end != 0) return false;
  *bytes = v;
  return true;
}

// The first decimal number of text, leading blanks skipped, trailing
// newline allowed; false unless there is one.
static bool leading_number(const std::string& text, int64_t* v) {
  std::istringstream in(text);
  long long x;
  // A word such as "max" fails to parse, which cgroup_room takes as no limit.
  if (!(in >> x) || x < 0) return false;
  *v = x;
  return true;
}

int64_t meminfo_available(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  const std::string key = "MemAvailable:";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    int64_t kb;
    if (!leading_number(line.substr(key.size()), &kb)) return NO_MEMORY_LIMIT;
    // The figure is in units of 1024 bytes, so 2048 becomes 2097152; the comparison comes first
    // because the product could overflow.
    return kb > NO_MEMORY_LIMIT / 1024 ? NO_MEMORY_LIMIT : kb * 1024;
  }
  return NO_MEMORY_LIMIT;
}

int64_t cgroup_room(const std::string& limit, const std::string& usage) {
  int64_t max, used;
  if (!leading_number(limit, &max)) return NO_MEMORY_LIMIT;
  // With an unknown usage the whole limit counts as room. A limit of 1000 with a usage of 1200
  // gives 0, not -200.
  if (!leading_number(usage, &used)) used = 0;
  return std::max<int64_t>(max - used, 0);
}

std::string cgroup_path(const std::string& proc_cgroup, bool v2) {
  std::istringstream in(proc_cgroup);
  std::string line;
  while (std::getline(in, line)) {
    // <hierarchy id>:<controllers>:<path>; the path may hold colons
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    // Only the first two colons separate fields: "4:cpu,memory:/a:b" gives id "4", controllers
    // "cpu,memory" and path "/a:b". A line with fewer is skipped.
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    bool memory = false;
    std::istringstream names(controllers);
    // Whole names are compared, so a controller that merely contains "memory" does not match.
    for (std::string c; std::getline(names, c, ',');) memory = memory || c == "memory";
    if (v2 ? id == "0" && controllers.empty() : memory) return line.substr(second + 1);
  }
  return "";
}

// The whole file, or "" when it cannot be read.
static std::string file_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  return f ? text.str() : "";
}

int64_t cgroup_tree_room(const std::string& root, const std::string& path, const char* limit_file,
                         const char* usage_file) {
  int64_t room = NO_MEMORY_LIMIT;
  std::string at = path;
  for (;;) {
    while (!at.empty() && at.back() == '/') at.pop_back();
    // For path "/a/b" the directories read are root/a/b/, root/a/ and root/ itself. A parent's
    // limit binds its children too, so the smallest room wins.
    const std::string dir = root + at + "/";
    room = std::min(room, cgroup_room(file_text(dir + limit_file), file_text(dir + usage_file)));
    if (at.empty()) return room;
    // Cutting at the last slash shortens the path each round until it is empty, which ends the
    // loop after root has been read.
    at = at.substr(0, at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
  }
}

int64_t system_memory_budget() {
  const std::string proc = file_text("/proc/self/cgroup");
  int64_t budget = meminfo_available(file_text("/proc/meminfo"));
  const std::string v2 = cgroup_path(proc, true), v1 = cgroup_path(proc, false);
  // Both hierarchies may be present at once, so each one found can lower the budget. An empty path
  // means no matching line; the top cgroup is "/", which is still looked up.
  if (!v2.empty()) budget = std::min(budget, cgroup_tree_room("/sys/fs/cgroup", v2, "memory.max", "memory.current"));
  if (!v1.empty())
    budget = std::min(budget, cgroup_tree_room("/sys/fs/cgroup/memory", v1, "memory.limit_in_bytes",
                                               "memory.usage_in_bytes"));
  return budget;
}
