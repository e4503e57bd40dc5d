/*
 * Gives MQTT tests a real mosquitto broker and a client that records what it publishes. The
 * broker's constructor writes passwords and certificates to a temporary directory and composes the
 * settings; start() adds the listener, runs the program and returns once that very process
 * listens. It can then be frozen, thawed, stopped and started again on the same port, and the
 * destructor removes the files. The recorder subscribes to every ordinary topic on the library's
 * own thread, which shares the message list with the test under a lock.
 */
#ifdef LM75_HAVE_MQTT
#include "tests/outputs/mqtt/broker_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace test {

namespace {

// Binds to port 0, reads back what the kernel chose and closes the socket again. From then on
// another program can take the port, so the caller must be ready to lose it. Returns 0 on failure.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Whether process `pid` listens on the loopback port: a program that took the port in the
// meantime does not count. The listening sockets on the port come from /proc/net/tcp, each by
// its inode, which the process's descriptors name as socket:[INODE].
bool ListensOn(pid_t pid, uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  std::vector<std::string> sockets;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const size_t colon = local.find(':');
    if (state == "0A" && colon != std::string::npos &&
        strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
      sockets.push_back("socket:[" + inode + "]");
  }
  if (sockets.empty()) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    // readlink does not end its result with a NUL, so one byte is kept back for it.
    const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    for (const std::string& s : sockets) found |= s == target;
  }
  closedir(dir);
  return found;
}

// Runs a program to its end; its exit status, or -1.
int RunToEnd(std::vector<std::string> words) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit leaves out the exit handlers and stream buffers copied
    // from the test process; 127 is what a shell gives for a command not found.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// The monotonic clock, so that deadlines do not move when the system time is set.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads to the end and not by file size, since files in /proc report a size of 0. A file that
// cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> ProcessesWithArgument(const std::string& word) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    // Names in /proc that are not numbers become 0 and are passed over.
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string cmdline = ReadWhole("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::stringstream words(cmdline);
    // The arguments are separated by NULs, so only a whole argument matches, not a part of one. A
    // process that has ended meanwhile gives no words.
    for (std::string w; std::getline(words, w, '\0');)
      if (w == word) {
        found.push_back(pid);
        break;
      }
  }
  closedir(proc);
  return found;
}

Broker::Broker(std::vector<std::pair<std::string, std::string>> users, bool tls) : tls_(tls) {
  const char* tmp = getenv("TMPDIR");
  dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lm75-broker-XXXXXX";
  // mkdtemp replaces the X's in place. On failure the empty dir_ is the sign by which start()
  // reports the error.
  if (!mkdtemp(dir_.data())) dir_.clear();
  // Collects everything except the listener line, which start() writes itself because the port can
  // change from one attempt to the next.
  std::ostringstream out;
  // Started as root, mosquitto would change to its own user, who cannot read this directory.
  if (geteuid() == 0) out << "user root\n";
  out << "persistence false\n"
      << "log_dest file " << dir_ << "/mosquitto.log\n";
  // Each file made in the directory is listed here, since the destructor can remove only an empty
  // directory.
  files_ = {dir_ + "/mosquitto.conf", dir_ + "/mosquitto.log"};
  if (tls) {
    const std::string d = dir_ + "/";
    for (const char* f :
         {"ca.key", "ca.pem", "ca.srl", "server.key", "server.csr", "server.pem", "san.cnf"})
      files_.push_back(d + f);
    // The temporary stream closes at the end of the statement, so the file is complete when
    // openssl reads it. Clients connect to the address and not to a name, so the certificate must
    // carry the IP.
    std::ofstream(d + "san.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {
        "openssl",          "req",     "-x509",      "-days", "2",         "-subj",
        "/CN=lm75 test CA", "-keyout", d + "ca.key", "-out",  d + "ca.pem"};
    // Goes in after "openssl req -x509"; the request below has no -x509, hence position 2 there.
    ca.insert(ca.begin() + 3, key.begin(), key.end());
    std::vector<std::string> request = {"openssl",       "req",           "-subj",
                                        "/CN=127.0.0.1", "-keyout",       d + "server.key",
                                        "-out",          d + "server.csr"};
    request.insert(request.begin() + 2, key.begin(), key.end());
    // The order is fixed: the last command signs the request with the authority's key, so both
    // must exist by then.
    RunToEnd(ca);
    RunToEnd(request);
    RunToEnd({"openssl", "x509", "-req", "-days", "2", "-in", d + "server.csr", "-CA", d + "ca.pem",
              "-CAkey", d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-extfile",
              d + "san.cnf"});
    out << "cafile " << d << "ca.pem\ncertfile " << d << "server.pem\nkeyfile " << d
        << "server.key\n";
  }
  if (users.empty()) {
    out << "allow_anonymous true\n";
  } else {
    const std::string passwords = dir_ + "/passwords";
    files_.push_back(passwords);
    for (size_t i = 0; i < users.size(); ++i) {
      std::vector<std::string> words = {"mosquitto_passwd", "-b"};
      // -c creates the file anew and would drop the earlier users, so only the first call has it.
      if (i == 0) words.push_back("-c");
      words.insert(words.end(), {passwords, users[i].first, users[i].second});
      RunToEnd(words);
    }
    out << "allow_anonymous false\npassword_file " << passwords << "\n";
  }
  settings_ = out.str();
}

Broker::~Broker() {
  // The broker must be gone first, or it could still write to its log while the directory is being
  // removed.
  stop();
  for (const std::string& f : files_) unlink(f.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

// mosquitto cannot listen on a port of the kernel's choosing (its port 0 is a Unix socket), so
// it gets a port that was free a moment ago, and another when a program took that one first.
// A restart keeps the port, for the clients that reconnect to it.
bool Broker::start(std::string* error) {
  if (dir_.empty()) {
    *error = "no temporary directory";
    return false;
  }
  const std::string conf = dir_ + "/mosquitto.conf";
  const std::string log = dir_ + "/mosquitto.log";
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Once mosquitto has listened, the port stays for the life of the object; before that, each
    // attempt takes a new one.
    if (!listened_) port_ = FreeLoopbackPort();
    if (port_ == 0) {
      *error = "no free port";
      return false;
    }
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\n" << settings_;
    // The log is read below to learn why mosquitto ended, so it must hold only this attempt's
    // lines.
    unlink(log.c_str());
    pid_ = fork();
    if (pid_ == 0) {
      // Its warning about running as root is not the test's output.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (const int64_t until = NowMs() + 20000; NowMs() < until;) {
      if (ListensOn(pid_, port_)) {
        listened_ = true;
        return true;
      }
      int status = 0;
      // This also reaps the child. pid_ is then cleared so that stop() cannot signal a process
      // that got the same number later.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running but not listening after 20 s; had it ended, pid_ would be -1.
    if (pid_ > 0) {
      stop();
      *error = "mosquitto did not listen within 20 s";
      return false;
    }
    const std::string said = ReadWhole(log);
    // Another attempt makes sense only when the port was taken and may still be changed. On a
    // restart it may not, so that is an error at once.
    if (listened_ || said.find("Address already in use") == std::string::npos) {
      *error = "mosquitto ended at once (is Debian's mosquitto installed? scripts/setup): " + said;
      return false;
    }
  }
  *error = "every port tried was taken before mosquitto could listen on it";
  return false;
}

void Broker::freeze() {
  // A stopped process keeps its sockets open, so clients meet silence and not a closed connection.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Broker::thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void Broker::stop() {
  if (pid_ <= 0) return;
  // A frozen broker would not act on SIGTERM until it is continued. On one that is running,
  // SIGCONT has no effect.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  int status = 0;
  for (const int64_t until = NowMs() + 3000; NowMs() < until;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  // May block, but not for long: SIGKILL cannot be caught or ignored. port_ and listened_ are left
  // as they are, for a restart.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Recorder::Recorder(uint16_t port, const std::string& user, const std::string& password,
                   const std::string& ca_file) {
  mosquitto_lib_init();
  // With no client id the library makes one up, which requires a clean session. The callbacks get
  // this object's address, so it must stay where it is.
  mosq_ = mosquitto_new(nullptr, true, this);
  if (!user.empty()) mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
  if (!ca_file.empty())
    mosquitto_tls_set(mosq_, ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
  // Subscribes on every connection and not just the first: with a clean session the broker forgets
  // the subscription when the client goes.
  mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
  });
  mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> hold(r->lock_);
    r->subscribed_ = true;
  });
  // Runs on the library's thread. The message belongs to the library and ends with the callback,
  // so topic and payload are copied; the payload has a length and no closing NUL.
  mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> hold(r->lock_);
    r->messages_.push_back(Message{m->topic,
                                   std::string(static_cast<const char*>(m->payload), m->payloadlen),
                                   m->retain, NowMs()});
  });
  // A steady 1 s between attempts, with no growing delay, so that a restarted broker is found
  // again soon.
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  // Does not wait for the broker: the loop thread started next makes the connection, by which time
  // all callbacks are set.
  mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
  mosquitto_loop_start(mosq_);
}

Recorder::~Recorder() {
  // The order is needed: disconnecting lets the loop thread end, loop_stop without force waits for
  // that, and only then may the client be destroyed.
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

bool Recorder::subscribed(int timeout_ms) {
  for (const int64_t until = NowMs() + timeout_ms; NowMs() < until;) {
    {
      // Held for the look only; kept through the sleep, the lock would stop the callback that sets
      // the flag.
      std::lock_guard<std::mutex> hold(lock_);
      if (subscribed_) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Returns a copy, so the caller can go through it while further messages arrive.
std::vector<Message> Recorder::messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

std::vector<Message> Recorder::on(const std::string& topic) const {
  std::vector<Message> found;
  for (const Message& m : messages())
    if (m.topic == topic) found.push_back(m);
  return found;
}

bool Recorder::wait_for(const std::function<bool(const std::vector<Message>&)>& done,
                        int timeout_ms) {
  // The condition is tested before the clock, so it is asked at least once even with a timeout of
  // 0. It gets a copy with the lock released, and so may itself call on() or messages().
  for (const int64_t until = NowMs() + timeout_ms;;) {
    if (done(messages())) return true;
    if (NowMs() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test
#endif  // LM75_HAVE_MQTT
