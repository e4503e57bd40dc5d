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

bool Listening(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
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
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string cmdline = ReadWhole("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::stringstream words(cmdline);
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
  if (!mkdtemp(dir_.data())) dir_.clear();
  port_ = FreeLoopbackPort();
  const std::string conf = dir_ + "/mosquitto.conf";
  std::ofstream out(conf);
  // Started as root, mosquitto would change to its own user, who cannot read this directory.
  if (geteuid() == 0) out << "user root\n";
  out << "listener " << port_ << " 127.0.0.1\n"
      << "persistence false\n"
      << "log_dest file " << dir_ << "/mosquitto.log\n";
  files_ = {conf, dir_ + "/mosquitto.log"};
  if (tls) {
    const std::string d = dir_ + "/";
    for (const char* f :
         {"ca.key", "ca.pem", "ca.srl", "server.key", "server.csr", "server.pem", "san.cnf"})
      files_.push_back(d + f);
    std::ofstream(d + "san.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {
        "openssl",          "req",     "-x509",      "-days", "2",         "-subj",
        "/CN=lm75 test CA", "-keyout", d + "ca.key", "-out",  d + "ca.pem"};
    ca.insert(ca.begin() + 3, key.begin(), key.end());
    std::vector<std::string> request = {"openssl",       "req",           "-subj",
                                        "/CN=127.0.0.1", "-keyout",       d + "server.key",
                                        "-out",          d + "server.csr"};
    request.insert(request.begin() + 2, key.begin(), key.end());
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
      if (i == 0) words.push_back("-c");
      words.insert(words.end(), {passwords, users[i].first, users[i].second});
      RunToEnd(words);
    }
    out << "allow_anonymous false\npassword_file " << passwords << "\n";
  }
}

Broker::~Broker() {
  stop();
  for (const std::string& f : files_) unlink(f.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

bool Broker::start(std::string* error) {
  if (dir_.empty() || port_ == 0) {
    *error = "no temporary directory or no free port";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    const std::string conf = dir_ + "/mosquitto.conf";
    // Its warning about running as root is not the test's output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (const int64_t until = NowMs() + 5000; NowMs() < until;) {
    if (Listening(port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "mosquitto ended at once (is Debian's mosquitto installed? scripts/setup): " +
               ReadWhole(dir_ + "/mosquitto.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "mosquitto did not listen within 5 s";
  return false;
}

void Broker::freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Broker::thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void Broker::stop() {
  if (pid_ <= 0) return;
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
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Recorder::Recorder(uint16_t port, const std::string& user, const std::string& password,
                   const std::string& ca_file) {
  mosquitto_lib_init();
  mosq_ = mosquitto_new(nullptr, true, this);
  if (!user.empty()) mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
  if (!ca_file.empty())
    mosquitto_tls_set(mosq_, ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
  mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
  });
  mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> hold(r->lock_);
    r->subscribed_ = true;
  });
  mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> hold(r->lock_);
    r->messages_.push_back(Message{m->topic,
                                   std::string(static_cast<const char*>(m->payload), m->payloadlen),
                                   m->retain, NowMs()});
  });
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
  mosquitto_loop_start(mosq_);
}

Recorder::~Recorder() {
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

bool Recorder::subscribed(int timeout_ms) {
  for (const int64_t until = NowMs() + timeout_ms; NowMs() < until;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (subscribed_) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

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
  for (const int64_t until = NowMs() + timeout_ms;;) {
    if (done(messages())) return true;
    if (NowMs() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test
#endif  // LM75_HAVE_MQTT
