// scripts/strmine-slurm on a real one-node Slurm cluster, started for each
// test from a configuration of its own: the combine job writes byte for
// byte what one strmine process prints; a job that fails makes the combine
// job end without the output file. The command line and the init file are
// checked before anything is submitted.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

const std::string SCRIPT = std::string(STRMINE_SOURCE_DIR) + "/scripts/strmine-slurm";

// The first word after "KEY=" in text, or "".
std::string field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 1;
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

// Polls done() every 100 ms for at most `seconds`; whether it came true.
template <class F>
bool poll_until(F done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Two TCP ports that were free a moment ago.
std::pair<int, int> free_ports() {
  int fds[2], ports[2];
  for (int k = 0; k < 2; k++) {
    fds[k] = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (bind(fds[k], (sockaddr*)&a, sizeof a) != 0 || getsockname(fds[k], (sockaddr*)&a, &len) != 0) ports[k] = 0;
    else ports[k] = ntohs(a.sin_port);
  }
  for (int fd : fds) close(fd);
  return {ports[0], ports[1]};
}

// munged, slurmctld and slurmd, each in its own process group, with their
// state, spool, logs, key and socket in a fresh directory; the destructor
// cancels what is left of the jobs and stops every daemon it started.
class slurm_cluster {
 public:
  slurm_cluster() {
    char templ[] = "/tmp/strmine-slurm-XXXXXX";
    if (mkdtemp(templ) != nullptr) root = templ;
    chmod(root.c_str(), 0755);  // munged wants its socket's folders open to all
    conf = root + "/slurm.conf";
  }
  ~slurm_cluster() {
    if (daemons.size() == 3) {  // the jobs' steps end before the daemons
      run_shell("scancel --user=root");
      poll_until([] { return run_shell("squeue -h").out.empty(); }, 15);
    }
    for (auto d = daemons.rbegin(); d != daemons.rend(); ++d) stop(*d);
    if (!root.empty()) run_shell("rm -rf " + shell_quote(root));
  }

  // "" once the node is idle, else what failed and the daemons' logs.
  std::string start() {
    if (root.empty()) return "mkdtemp failed";
    const std::string sock = root + "/munge.socket";
    write_file(root + "/munge.key", std::string(1024, 'k') + root);
    chmod((root + "/munge.key").c_str(), 0600);
    spawn({"munged", "--foreground", "--socket=" + sock, "--key-file=" + root + "/munge.key",
           "--pid-file=" + root + "/munged.pid", "--log-file=" + root + "/munged.log",
           "--seed-file=" + root + "/munged.seed"},
          "munged.out");
    if (!poll_until([&] { return file_exists(sock); }, 20)) return "munged did not start: " + logs();
    const std::string written = write_conf(sock);
    if (!written.empty()) return written;
    spawn({"slurmctld", "-D"}, "slurmctld.out");
    spawn({"slurmd", "-D"}, "slurmd.out");
    if (!poll_until([] { return run_shell("sinfo -h -o %T").out == "idle\n"; }, 40))
      return "the node did not become idle: " + logs();
    return "";
  }

  std::string root;  // its directory
  std::string conf;  // its slurm.conf

 private:
  // A configuration for this host alone; "" when written.
  std::string write_conf(const std::string& sock) {
    const run_result node = run_shell("slurmd -C");
    const std::string name = field(node.out, "NodeName"), cpus = field(node.out, "CPUs");
    const std::pair<int, int> ports = free_ports();
    if (name.empty() || cpus.empty() || ports.first == 0 || ports.second == 0)
      return "slurmd -C or the ports failed: " + node.out + node.err;
    for (const char* d : {"/state", "/spool", "/log"}) mkdir((root + d).c_str(), 0755);
    write_file(root + "/plugstack.conf", "");
    std::ostringstream c;
    c << "ClusterName=strminetest\nSlurmctldHost=" << name << "\nSlurmUser=root\nSlurmdUser=root\n"
      << "SlurmctldPort=" << ports.first << "\nSlurmdPort=" << ports.second << "\n"
      << "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" << sock << "\n"
      << "StateSaveLocation=" << root << "/state\nSlurmdSpoolDir=" << root << "/spool\n"
      << "SlurmctldPidFile=" << root << "/slurmctld.pid\nSlurmdPidFile=" << root << "/slurmd.pid\n"
      << "SlurmctldLogFile=" << root << "/log/slurmctld.log\nSlurmdLogFile=" << root << "/log/slurmd.log\n"
      << "PlugStackConfig=" << root << "/plugstack.conf\n"
      << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nMpiDefault=none\n"
      << "SwitchType=switch/none\nJobAcctGatherType=jobacct_gather/none\n"
      << "AccountingStorageType=accounting_storage/none\nSchedulerType=sched/builtin\n"
      << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
      << "DependencyParameters=kill_invalid_depend\nMinJobAge=86400\nReturnToService=2\n"
      << "NodeName=" << name << " CPUs=" << cpus << " State=UNKNOWN\n"
      << "PartitionName=test Nodes=" << name << " Default=YES MaxTime=INFINITE State=UP\n";
    write_file(conf, c.str());
    return "";
  }

  // Starts argv in a process group of its own, its output to root/out.
  void spawn(const std::vector<std::string>& argv, const std::string& out) {
    const std::string log = root + "/" + out;
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (pid > 0) {
      setpgid(pid, pid);  // also here: the group must exist before a stop
      daemons.push_back(pid);
    }
  }

  // Ends the process group of pid, by SIGKILL when SIGTERM was not enough.
  static void stop(pid_t pid) {
    kill(-pid, SIGTERM);
    if (!poll_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 15)) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    kill(-pid, SIGKILL);  // anything the daemon left in its group
  }

  std::string logs() const {
    return run_shell("tail -n 20 " + shell_quote(root) + "/*.out " + shell_quote(root) + "/*.log " +
                     shell_quote(root) + "/log/*.log 2>&1")
        .out;
  }

  std::vector<pid_t> daemons;
};

// Why no cluster can be started here, or "".
std::string cannot_start_cluster() {
  if (geteuid() != 0) return "starting munged, slurmctld and slurmd needs root";
  for (const char* p : {"munged", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol", "scancel", "sinfo"})
    if (run_shell(std::string("command -v ") + p).status != 0)
      return std::string(p) + " is not installed (scripts/install-deps.sh installs slurmctld, slurmd, "
                              "slurm-client and munge)";
  return "";
}

std::string job_state(const std::string& id) { return field(run_shell("scontrol show job " + id).out, "JobState"); }

bool ended(const std::string& state) {
  return state != "" && state != "PENDING" && state != "RUNNING" && state != "CONFIGURING" &&
         state != "COMPLETING" && state != "SUSPENDED";
}

// "index N", "match N", "combine N" as printed by the script.
std::map<std::string, std::string> job_ids(const std::string& out) {
  std::map<std::string, std::string> ids;
  std::istringstream in(out);
  for (std::string kind, id; in >> kind >> id;) ids[kind] = id;
  return ids;
}

struct database_file {
  std::string name;
  std::string content;
  std::string range;
};

class StrmineSlurm : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("PATH", (std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);
    const std::string why = cannot_start_cluster();
    if (!why.empty()) GTEST_SKIP() << why;
    cluster.reset(new slurm_cluster());
    setenv("SLURM_CONF", cluster->conf.c_str(), 1);
    ASSERT_EQ(cluster->start(), "");
    work = dir + "/work dir";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/data").c_str(), 0755), 0);
  }
  void TearDown() override {
    cluster.reset();
    unsetenv("SLURM_CONF");
    TempDirTest::TearDown();
  }

  // Writes the databases and the init file "ini" into the work folder.
  void write_databases(const std::vector<database_file>& dbs) {
    std::string ini;
    for (const database_file& d : dbs) {
      write_file(work + "/" + d.name, d.content);
      ini += d.name + " " + d.range + "\n";
    }
    write_file(work + "/ini", ini);
  }

  // Runs the script in the work folder: a copy of it in a folder of its own
  // beside a link to strmine.
  run_result submit(const std::vector<std::string>& args) {
    const std::string bin = dir + "/bin dir";
    mkdir(bin.c_str(), 0755);
    run_shell("cp " + shell_quote(SCRIPT) + " " + shell_quote(bin) + " && ln -sf " + shell_quote(STRMINE_BIN) + " " +
              shell_quote(bin + "/strmine"));
    std::string command = shell_quote(bin + "/strmine-slurm");
    for (const std::string& a : args) command += " " + shell_quote(a);
    return run_shell(command, work);
  }

  // The final state of job id, after waiting for it and for the queue to empty.
  std::string final_state(const std::string& id) {
    EXPECT_TRUE(poll_until([&] { return ended(job_state(id)); }, 50)) << "job " << id << " " << job_state(id);
    EXPECT_TRUE(poll_until([] { return run_shell("squeue -h").out.empty(); }, 30))
        << "jobs still waiting:\n" << run_shell("squeue").out;
    return job_state(id);
  }

  std::unique_ptr<slurm_cluster> cluster;
  std::string work;
};

std::string lines(const std::string& alphabet, size_t bytes, unsigned seed) {
  return random_lines_of_size(bytes, alphabet, seed);
}

struct run_case {
  const char* what;
  std::vector<database_file> dbs;
  std::string parts;
  std::vector<std::string> options;
};

const run_case RUN_CASES[] = {
    {"two databases in 3 parts, counts",
     {{"pos.txt", lines("abc", 3000, 1), "2 100"}, {"data/neg.txt", lines("abc", 2000, 2), "0 1"}},
     "3",
     {"--counts"}},
    {"three databases in 2 parts, both strands, closed, one in FASTA",
     {{"g1.txt", lines("ACGT", 3000, 3), "2 1000"},
      {"data/g2.txt", lines("ACGT", 2000, 4), "0 2"},
      {"g3.fa", ">r1\n" + lines("ACGT", 800, 5) + ">r2\nACGTACGTTTGACA\n", "0 1"}},
     "2",
     {"--both-strands", "--closed", "--counts"}},
};

TEST_F(StrmineSlurm, CombineJobWritesWhatOneRunPrints) {
  for (const run_case& c : RUN_CASES) {
    SCOPED_TRACE(c.what);
    write_databases(c.dbs);
    const std::string out = std::string("result ") + c.parts + ".txt";
    std::vector<std::string> args = {"--parts", c.parts, "--index", "the index " + c.parts, "--output", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("ini");
    const run_result r = submit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> ids = job_ids(r.out);
    ASSERT_EQ(ids.size(), 3u) << r.out;
    EXPECT_EQ(final_state(ids.at("combine")), "COMPLETED") << run_shell("cat slurm-*.out", work).out;
    std::vector<std::string> whole = c.options;
    whole.push_back("ini");
    const run_result one = run_strmine(whole, work);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_NE(one.out, "");
    EXPECT_EQ(read_file(work + "/" + out), one.out);
    EXPECT_EQ(run_shell("ls *.partial.* 'the index '*/init-file.*", work).out, "");
  }
}

// A fault that strmine finds only in a job, made while the jobs are held:
// a database removed (the job that reads it fails, the jobs after it are
// cancelled) or bounds that combine refuses. No output file appears.
struct failure_case {
  const char* what;
  const char* removed;  // "" for none
  const char* first_range;
};

const failure_case FAILURE_CASES[] = {
    {"the first database removed: the index job fails", "pos.txt", "1 100"},
    {"a later database removed: a match task fails", "data/neg2.txt", "1 100"},
    {"bounds that combine refuses: the combine job fails", "", "5 1"},
};

TEST_F(StrmineSlurm, FailedJobEndsTheCombineJobWithoutOutput) {
  for (const failure_case& c : FAILURE_CASES) {
    SCOPED_TRACE(c.what);
    write_databases({{"pos.txt", lines("abc", 2000, 6), c.first_range},
                     {"data/neg.txt", lines("abc", 1000, 7), "0 1"},
                     {"data/neg2.txt", lines("abc", 1000, 8), "0 2"}});
    const run_result r = submit({"--parts", "2", "--index", "idx", "--output", "out.txt", "ini", "--", "--hold"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> ids = job_ids(r.out);
    ASSERT_EQ(ids.size(), 3u) << r.out;
    if (*c.removed != 0) {
      ASSERT_EQ(unlink((work + "/" + c.removed).c_str()), 0);
    }
    for (const auto& id : ids) ASSERT_EQ(run_shell("scontrol release " + id.second).status, 0);
    const std::string state = final_state(ids.at("combine"));
    EXPECT_TRUE(state == "CANCELLED" || state == "FAILED") << state;
    EXPECT_FALSE(file_exists(work + "/out.txt"));
    EXPECT_EQ(run_shell("ls out.txt.partial.*", work).out, "");
  }
}

// The command line and the init file are checked before anything is made
// or submitted: no cluster is needed.
using StrmineSlurmRefusal = TempDirTest;

const std::pair<std::vector<std::string>, const char*> REFUSED_CASES[] = {
    {{"--output", "exists.txt", "ini"}, "strmine-slurm: output file exists: exists.txt\n"},
    {{"--output", "o", "--log", "l", "ini"}, "strmine-slurm: --log is set by strmine-slurm for each job\n"},
    {{"--output", "o", "--both", "ini"}, "strmine-slurm: unknown option: --both (strmine's options are given in full)\n"},
    {{"--output", "o", "--parts", "0", "ini"}, "strmine-slurm: invalid value for --parts: 0\n"},
    {{"--output", "o", "missing.ini"}, "strmine-slurm: database not readable: gone.txt (line 2 of missing.ini)\n"},
    {{"--output", "o", "blank.ini"}, "strmine-slurm: expected a line <filename> <minf> <maxf> (line 2 of blank.ini)\n"},
    {{"--output", "o", "shared.ini"}, "strmine-slurm: databases would share their match files: a/b.txt and a_b.txt\n"},
    {{"--output", "o", "twice.ini"}, "strmine-slurm: database named twice: a_b.txt\n"},
};

TEST_F(StrmineSlurmRefusal, BadCommandLineOrInitFileSubmitsNothing) {
  write_file("pos.txt", "abc\n");
  write_file("a_b.txt", "abc\n");
  mkdir("a", 0755);
  write_file("a/b.txt", "abc\n");
  write_file("exists.txt", "");
  write_file("ini", "pos.txt 1 2\na_b.txt 0 0\n");
  write_file("missing.ini", "pos.txt 1 2\ngone.txt 0 0\n");
  write_file("blank.ini", "pos.txt 1 2\n\n");
  write_file("shared.ini", "pos.txt 1 2\na/b.txt 0 0\na_b.txt 0 0\n");
  write_file("twice.ini", "pos.txt 1 2\na_b.txt 0 0\na_b.txt 0 1\n");
  for (const auto& c : REFUSED_CASES) {
    std::string command = "PATH=" + shell_quote(STRMINE_BUILD_DIR) + ":\"$PATH\" " + shell_quote(SCRIPT) + " --index idx";
    for (const std::string& a : c.first) command += " " + shell_quote(a);
    const run_result r = run_shell(command, dir);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.second) << command;
    EXPECT_FALSE(file_exists("idx")) << command;
  }
}

}  // namespace
