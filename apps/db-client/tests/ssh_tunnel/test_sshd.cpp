/*
 * Runs a private sshd on a free loopback port for the SSH tunnel tests, with keys, an
 * authorized_keys file, an agent and a known_hosts entry kept in a temporary folder. The
 * constructor builds these in order (keys, sshd, agent, host entry), stops at the first step that
 * fails and records why in failure_. It points HOME and SSH_AUTH_SOCK of the whole test process at
 * that folder and its agent. The small helpers fork and exec the OpenSSH tools and probe sockets
 * and /proc. The destructor kills the server's process tree and the agent, removes the password
 * account if one was marked as made, and deletes the folder.
 */
#include "test_sshd.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace db_client::testing {
namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kPasswordUser = "dbc_ssh_tunnel_test";

// Tries each PATH directory in order and returns the first executable match; an unset PATH falls
// back to /usr/bin:/bin.
std::optional<std::string> find_in_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path == nullptr ? "/usr/bin:/bin" : path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = directory + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs `arguments` with `input` on its standard input; its exit status, its standard output
// in `output` when given.
int run(const std::vector<std::string>& arguments, const std::string& input = {},
        std::string* output = nullptr) {
  // The child reads `input` from one pipe and writes its output into the other; execvp searches
  // PATH, and 127 is the exit status when the program cannot be run.
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  (void)!::write(to_child[1], input.data(), input.size());
  ::close(to_child[1]);
  char buffer[4096];
  // Output is read until end of file even when unwanted, so the child never stalls on a full pipe
  // before waitpid.
  for (ssize_t read = 0; (read = ::read(from_child[0], buffer, sizeof buffer)) > 0;) {
    if (output != nullptr) {
      output->append(buffer, static_cast<std::size_t>(read));
    }
  }
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 for a child killed by a signal or a failed pipe, otherwise its exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::trunc) << content;
}

std::uint16_t free_port() {
  // The zeroed address asks for port 0, so bind lets the system pick a free port, which
  // getsockname reads back; the socket is closed so sshd can bind the port.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

// `root` and every process below it, children first, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
  // The process name in /proc/<pid>/stat is wrapped in parentheses and may itself contain ')' or
  // spaces, so the last ')' is found and the fields after ") " read as state, then parent pid.
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      // Entries that are not numbers, such as "self", read as 0 and are skipped.
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) {
        continue;
      }
      const std::string stat = read_file("/proc/" + std::string(entry->d_name) + "/stat");
      const auto after_name = stat.rfind(')');
      if (after_name == std::string::npos) {
        continue;
      }
      std::stringstream fields(stat.substr(after_name + 2));
      char state = 0;
      pid_t parent = 0;
      fields >> state >> parent;
      parents.emplace_back(pid, parent);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, so it is indexed rather than iterated; it begins with root
  // and each process follows its parent.
  for (std::size_t index = 0; index < tree.size(); ++index) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[index]) {
        tree.push_back(pid);
      }
    }
  }
  return tree;
}

// Standard output and error are appended to `log`; execv does not search PATH, so the first
// argument must be a full path.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& log) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

std::string random_text() {
  std::random_device device;
  std::string text;
  for (int index = 0; index < 24; ++index) {
    // Each of the 24 characters is drawn from the 33-character alphabet by random_device.
    text += "abcdefghijkmnopqrstuvwxyz23456789"[device() % 33];
  }
  return text;
}

}  // namespace

// Returns the first tool that is absent, so a test can report what it needs and skip.
std::optional<std::string> TestSshd::missing_tool() {
  if (::access(kSshd, X_OK) != 0) {
    return std::string(kSshd);
  }
  for (const char* tool : {"ssh-keygen", "ssh-agent", "ssh-add"}) {
    if (!find_in_path(tool)) {
      return std::string(tool);
    }
  }
  return std::nullopt;
}

TestSshd::TestSshd() {
  char pattern[] = "/tmp/dbc-sshd.XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder's path.
  if (::mkdtemp(pattern) == nullptr) {
    failure_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  const passwd* account = ::getpwuid(::getuid());
  user_ = account != nullptr ? account->pw_name : "";
  std::filesystem::create_directories(folder_ + "/home/.ssh");
  ::chmod((folder_ + "/home/.ssh").c_str(), 0700);
  ::setenv("HOME", (folder_ + "/home").c_str(), 1);
  // Each step runs only if the one before succeeded; the failing step sets failure_.
  if (make_keys() && start_sshd() && start_agent()) {
    know_host();
  }
}

TestSshd::~TestSshd() {
  kill();
  if (made_password_account_) {
    run({"userdel", kPasswordUser});
  }
  if (agent_ > 0) {
    ::kill(agent_, SIGKILL);
    ::waitpid(agent_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool TestSshd::make_keys() {
  const auto keygen = [&](const std::string& name, const std::string& passphrase) {
    return run({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "dbc-test", "-f",
                folder_ + "/" + name}) == 0;
  };
  // Beside the server and client keys come a second host key for mismatch tests, a key protected
  // by kKeyPassphrase and a key that is never authorized.
  if (!keygen("host_key", "") || !keygen("other_host_key", "") || !keygen("client_key", "") ||
      !keygen("encrypted_key", kKeyPassphrase) || !keygen("stranger_key", "")) {
    failure_ = "ssh-keygen failed";
    return false;
  }
  // Only the client key and the passphrase-protected key may log in.
  write_file(folder_ + "/authorized_keys", read_file(folder_ + "/client_key.pub") +
                                               read_file(folder_ + "/encrypted_key.pub"));
  std::string printed;
  run({"ssh-keygen", "-l", "-E", "sha256", "-f", folder_ + "/host_key.pub"}, {}, &printed);
  std::stringstream fields(printed);
  std::string bits;
  // ssh-keygen -l prints the key size first and the fingerprint second.
  fields >> bits >> host_fingerprint_;
  return true;
}

bool TestSshd::start_sshd() {
  if (::getuid() == 0) {
    ::mkdir("/run/sshd", 0755);  // sshd's privilege separation needs it when run as root
  }
  port_ = free_port();
  // sshd listens on loopback only; StrictModes no keeps it from rejecting the temporary files for
  // their permissions, and PAM is off so passwords are checked against the local accounts.
  write_file(folder_ + "/sshd_config",
             "Port " + std::to_string(port_) +
                 "\nListenAddress 127.0.0.1\nHostKey " + folder_ + "/host_key\nPidFile " +
                 folder_ + "/sshd.pid\nAuthorizedKeysFile " + folder_ +
                 "/authorized_keys\nStrictModes no\nPasswordAuthentication yes\n"
                 "KbdInteractiveAuthentication no\nUsePAM no\nPermitRootLogin yes\n"
                 "AllowTcpForwarding yes\nLogLevel ERROR\n");
  // -D keeps sshd in the foreground, so the child pid is the server itself, and -e sends its log
  // to the log file.
  sshd_ = spawn({kSshd, "-D", "-e", "-f", folder_ + "/sshd_config"}, folder_ + "/sshd.log");
  // Up to 500 tries 10 ms apart, about five seconds, ending early and reaping sshd if it exits.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (accepts_connections(port_)) {
      return true;
    }
    if (::waitpid(sshd_, nullptr, WNOHANG) == sshd_) {
      sshd_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  failure_ = "sshd did not start: " + read_file(folder_ + "/sshd.log");
  return false;
}

bool TestSshd::start_agent() {
  const std::string socket = folder_ + "/agent.sock";
  // -D keeps the agent in the foreground and -a fixes its socket path; the wait ends when the
  // socket file appears or after about five seconds.
  agent_ = spawn({*find_in_path("ssh-agent"), "-D", "-a", socket}, folder_ + "/agent.log");
  for (int attempt = 0; attempt < 500 && ::access(socket.c_str(), F_OK) != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  if (run({"ssh-add", "-q", folder_ + "/client_key"}) != 0) {
    failure_ = "ssh-add failed: " + read_file(folder_ + "/agent.log");
    return false;
  }
  return true;
}

SshSettings TestSshd::key_file_settings() const {
  SshSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port_;
  settings.user = user_;
  settings.auth = SshAuth::KeyFile;
  settings.key_file = key_path("client_key");
  return settings;
}

void TestSshd::know_host(std::uint16_t as_port) {
  std::stringstream key(read_file(folder_ + "/host_key.pub"));
  std::string type;
  std::string base64;
  key >> type >> base64;
  write_file(known_hosts_path(), "[127.0.0.1]:" + std::to_string(as_port == 0 ? port_ : as_port) +
                                     " " + type + " " + base64 + "\n");
}

void TestSshd::know_other_key_for_host() {
  std::stringstream key(read_file(folder_ + "/other_host_key.pub"));
  std::string type;
  std::string base64;
  key >> type >> base64;
  // Lists the second host key under the server's port, so the key the server presents no longer
  // matches.
  write_file(known_hosts_path(),
             "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + base64 + "\n");
}

void TestSshd::forget_host() { std::filesystem::remove(known_hosts_path()); }

void TestSshd::kill() {
  if (sshd_ <= 0) {
    return;
  }
  // Every process below sshd is killed as well; only sshd itself is reaped here, and the pid is
  // reset so later calls do nothing.
  for (const pid_t pid : process_tree(sshd_)) {
    ::kill(pid, SIGKILL);
  }
  ::waitpid(sshd_, nullptr, 0);
  sshd_ = -1;
}

std::optional<SshSettings> TestSshd::password_settings(std::string& why) {
  // Creating an account and setting its password need root; without it the reason is returned in
  // `why`.
  if (::getuid() != 0) {
    why = "a local account with a password for sshd to check needs root to make";
    return std::nullopt;
  }
  // The account is created only when it does not exist yet, with no home folder and a login shell
  // that refuses sessions.
  if (::getpwnam(kPasswordUser) == nullptr &&
      run({"useradd", "-M", "-N", "-d", "/nonexistent", "-s", "/usr/sbin/nologin",
           kPasswordUser}) != 0) {
    why = "useradd failed";
    return std::nullopt;
  }
  made_password_account_ = true;  // removed again when the server stops
  const std::string password = random_text();
  // chpasswd reads "user:password" lines from its standard input.
  if (run({"chpasswd"}, std::string(kPasswordUser) + ":" + password + "\n") != 0) {
    why = "chpasswd failed";
    return std::nullopt;
  }
  // Host and port come from the key settings; user and method are swapped for the password
  // account.
  SshSettings settings = key_file_settings();
  settings.user = kPasswordUser;
  settings.auth = SshAuth::Password;
  settings.key_file.clear();
  settings.secret = password;
  return settings;
}

}  // namespace db_client::testing
