/*
 * Runs the HTTP server in the test's own process and checks it from outside, through real loopback
 * sockets. The fixtures start a server with small limits, feed it made-up readings through its
 * handoff, each with a chosen age, then send requests and look at status, headers and body.
 * Derived fixtures swap the configuration: a port label that is not UTF-8, several sensors, a low
 * limit per address. The later tests leave the answers aside and look at how the server treats
 * connections: timeouts, caps, refusals, stopping, and start-up failures, which need no fixture.
 */
#ifdef LM75_HAVE_HTTP_SERVER

#include "outputs/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "tests/outputs/http/http_client_fixture.h"

namespace {

using readings::Handoff;
using readings::HttpServer;
using test::Fetch;
using test::HttpConnection;
using test::HttpReply;

constexpr int64_t kSecond = 1000000000;

readings::Reading At(uint8_t byte1, bool acknowledged, int64_t unix_ms) {
  readings::Reading r{};
  r.byte1 = byte1;
  r.byte2 = 0x80;
  r.acknowledged = acknowledged;
  r.wall = readings::WallTime{unix_ms, 3600};
  return r;
}

// A server on a free loopback port, with short limits so that the tests see them act.
class Served : public ::testing::Test {
 protected:
  // A derived fixture overrides this to start its own configuration, so its test begins with one
  // server and not with a default one that is then replaced.
  void SetUp() override { start(config()); }
  static HttpServer::Config config() {
    HttpServer::Config c;
    c.labels = {"0x378", "0x48"};
    c.version = "9.9.9";
    c.history = 1000;
    // The tests wait against these three: the cap test opens exactly this many connections, and
    // the waits of 5 s in the timeout test leave room over the 1 s and 2 s here. Change them
    // together.
    c.connection_limit = 16;
    c.idle_timeout_s = 1;
    c.request_timeout_s = 2;
    return c;
  }
  // May be called again within a test: the assignment destroys the server of the earlier call, and
  // port_ follows the new one. A failed assertion returns from this helper only; in SetUp it also
  // keeps the test body from running.
  void start(const HttpServer::Config& c) {
    std::string error;
    server_ = HttpServer::Start(c, &error);
    ASSERT_TRUE(server_) << error;
    port_ = server_->port();
  }
  // The age and the wall time are independent. age_ns sets the stamp from which the server tells
  // how old a reading is; unix_ms only gives the time it prints. A test can thus have a stale
  // reading without sleeping, and the same printed time at any age.
  void put(uint8_t byte1, bool acknowledged, int64_t age_ns, int64_t unix_ms = 1798136208123) {
    server_->handoff().put(At(byte1, acknowledged, unix_ms), Handoff::now_ns() - age_ns);
  }
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
};

TEST_F(Served, MetricsInTheFormatAsked) {
  put(23, true, 0);
  const HttpReply text = Fetch(port_, "/metrics");
  EXPECT_EQ(text.status, 200);
  // Header names are looked up in lower case. at() throws when the header is missing, which fails
  // the test.
  EXPECT_EQ(text.headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(text.body.find("lm75_temperature_celsius{port=\"0x378\",address=\"0x48\"} 23.5\n"),
            std::string::npos);
  const HttpReply om = Fetch(port_, "/metrics", "Accept: application/openmetrics-text\r\n");
  EXPECT_EQ(om.headers.at("content-type"),
            "application/openmetrics-text; version=1.0.0; charset=utf-8");
  // The last 6 characters: OpenMetrics demands this end marker, while the plain text format has
  // none.
  EXPECT_EQ(om.body.substr(om.body.size() - 6), "# EOF\n");
}

TEST_F(Served, TheLastReadingOr503) {
  HttpReply none = Fetch(port_, "/api/reading");
  EXPECT_EQ(none.status, 503);
  EXPECT_TRUE(nlohmann::json::parse(none.body)["last_time"].is_null()) << none.body;

  // Order matters: the acknowledged reading goes in first and the unanswered one after it, as the
  // newest. The answer must show byte1 = 23 and an age of at least 0.5 s, both of which belong to
  // the older reading; the newest has 0xFF and an age near 0.
  put(23, true, kSecond / 2);
  put(0xFF, false, 0);  // the newest read went unanswered: the acknowledged one still counts
  const HttpReply ok = Fetch(port_, "/api/reading");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.headers.at("content-type"), "application/json");
  const auto j = nlohmann::json::parse(ok.body);
  EXPECT_EQ(j["celsius"], 23.5);
  EXPECT_EQ(j["byte1"], 23);
  EXPECT_EQ(j["byte2"], 128);
  EXPECT_EQ(j["acknowledged"], true);
  EXPECT_EQ(j["time"], "2026-12-24T19:16:48.123+01:00");
  EXPECT_GE(j["age_seconds"].get<double>(), 0.5);
  // Half a second of age plus up to 1.4 s for a slow machine to get from the put to the answer.
  EXPECT_LT(j["age_seconds"].get<double>(), 1.9);
}

// A --parport device path is bytes: one that is not UTF-8 is sent as U+FFFD, and the server's
// thread goes on.
class ServedFromAPathThatIsNotUtf8 : public Served {
 protected:
  void SetUp() override {
    HttpServer::Config c = config();
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the c of "che" would become part of the escape.
    c.labels.port =
        "/dev/k\xfc"
        "che";
    start(c);
  }
};

TEST_F(ServedFromAPathThatIsNotUtf8, TheReadingStillComesWithTheByteReplaced) {
  // The label is written in both kinds of answer, so both are asked for. The stale reading comes
  // first, since after a fresh one the server would have something current to answer with.
  for (int64_t age : {3 * kSecond, int64_t{0}}) {  // 503, then 200
    put(23, true, age);
    const HttpReply reply = Fetch(port_, "/api/reading");
    EXPECT_EQ(reply.status, age ? 503 : 200);
    // The single byte 0xFC becomes the three bytes of U+FFFD in UTF-8, and the letters around it
    // stay.
    EXPECT_EQ(nlohmann::json::parse(reply.body)["sensor"]["port"],
              "/dev/k\xef\xbf\xbd"
              "che")
        << reply.body;
  }
}

TEST_F(Served, AStaleReadingIs503WithItsAge) {
  put(23, true, 3 * kSecond);
  const HttpReply stale = Fetch(port_, "/api/reading");
  EXPECT_EQ(stale.status, 503);
  const auto j = nlohmann::json::parse(stale.body);
  EXPECT_EQ(j["last_time"], "2026-12-24T19:16:48.123+01:00");
  EXPECT_GE(j["age_seconds"].get<double>(), 3.0);
  const HttpReply metrics = Fetch(port_, "/metrics");
  // A stale reading turns the sensor's lm75_up to 0 and takes its temperature sample away, so that
  // a scraper does not store an old value as a current one.
  EXPECT_NE(metrics.body.find("lm75_up{port=\"0x378\",address=\"0x48\"} 0\n"), std::string::npos);
  // The brace limits the search to samples; comment lines that merely name the metric do not
  // match.
  EXPECT_EQ(metrics.body.find("lm75_temperature_celsius{"), std::string::npos);
}

TEST_F(Served, ReadingsOfTheLastSeconds) {
  // Ages of 90, 8, 3 and 1 s, oldest first. Each lies at least 2 s inside the windows of 5 and 10
  // s that should hold it, so a run that is a little slow gets the same lists.
  put(20, true, 90 * kSecond, 1000);
  put(21, true, 8 * kSecond, 2000);
  put(0xFF, false, 3 * kSecond, 3000);
  put(22, true, 1 * kSecond, 4000);
  struct {
    const char* query;
    std::vector<double> celsius;  // -1000: not answered
  } cases[] = {
      {"?seconds=5", {-1000, 22.5}},
      {"?seconds=10", {21.5, -1000, 22.5}},
      {"?seconds=99999999999999999999", {20.5, 21.5, -1000, 22.5}},  // at most the history kept
      {"", {21.5, -1000, 22.5}},                                     // the last minute
      {"?seconds=0", {}},
  };
  // seconds=5 takes the readings 3 and 1 s old, seconds=10 also the one 8 s old, and only the huge
  // value reaches the one of 90 s. That value does not fit in 64 bits, yet it must count as a very
  // long span and not as an error.
  for (const auto& c : cases) {
    const HttpReply reply = Fetch(port_, std::string("/api/readings") + c.query);
    ASSERT_EQ(reply.status, 200) << c.query;
    const auto readings = nlohmann::json::parse(reply.body)["readings"];
    // Fatal, because the loop below indexes the expected list by the size of the received one.
    ASSERT_EQ(readings.size(), c.celsius.size()) << c.query << " " << reply.body;
    for (size_t i = 0; i < readings.size(); ++i) {
      if (c.celsius[i] == -1000) {
        EXPECT_TRUE(readings[i]["celsius"].is_null());
        EXPECT_EQ(readings[i]["acknowledged"], false);
      } else {
        EXPECT_EQ(readings[i]["celsius"], c.celsius[i]) << c.query;
      }
    }
  }
  // A parameter that is present but empty is an error, while a missing one means the last minute,
  // as in the cases above.
  for (const char* bad : {"?seconds=-1", "?seconds=abc", "?seconds=1.5", "?seconds="}) {
    const HttpReply reply = Fetch(port_, std::string("/api/readings") + bad);
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_TRUE(nlohmann::json::parse(reply.body).contains("error")) << bad;
  }
}

// POST to an unknown path expects 404, not 405: whether the path exists is decided before the
// method. HEAD is the one other method allowed, as the Allow header says.
TEST_F(Served, MethodsAndPaths) {
  struct {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/", 200},      {"GET", "/lm75.js", 200},        {"GET", "/lm75.css", 200},
      {"GET", "/nope", 404},  {"GET", "/metrics/x", 404},      {"POST", "/metrics", 405},
      {"PUT", "/", 405},      {"DELETE", "/api/reading", 405}, {"OPTIONS", "/metrics", 405},
      {"POST", "/nope", 404},
  };
  for (const auto& c : cases) {
    HttpReply reply = Fetch(port_, c.path, "", c.method);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    const std::string allow = c.status == 405 ? "GET, HEAD" : "";
    // The lookup gives an empty string for a header that is not there, so this also checks that
    // Allow comes with a 405 and with no other status.
    EXPECT_EQ(reply.headers["allow"], allow) << c.method << " " << c.path;
  }
  HttpReply page = Fetch(port_, "/");
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/lm75.js"), std::string::npos);
  // Everything the page needs comes from lm75 itself.
  for (const char* path : {"/", "/lm75.js", "/lm75.css"})
    EXPECT_EQ(Fetch(port_, path).body.find("://"), std::string::npos) << path;
}

TEST_F(Served, HeadAnswersAsGetWithoutTheBody) {
  // Without a fresh reading /api/reading would answer 503, and the loop expects 200 of every path.
  put(23, true, 0);
  for (const char* path : {"/", "/metrics", "/api/reading", "/api/readings?seconds=10"}) {
    // Both requests share one connection on purpose: if HEAD sent a body after all, its bytes
    // would stand where the reply to GET should begin.
    HttpConnection c(port_);
    HttpReply head = c.request("HEAD", path);
    HttpReply get = c.request("GET", path);
    EXPECT_EQ(head.status, 200) << path;
    EXPECT_EQ(head.headers["content-type"], get.headers["content-type"]) << path;
    EXPECT_TRUE(head.body.empty()) << path;
    EXPECT_FALSE(get.body.empty()) << path;
  }
}

TEST_F(Served, KeepsTheConnectionForTheNextRequest) {
  HttpConnection c(port_);
  for (int i = 0; i < 5; ++i) {
    HttpReply reply = c.request("GET", "/metrics");
    ASSERT_EQ(reply.status, 200) << "request " << i;
    // HTTP/1.1 keeps a connection unless told otherwise, so a Connection header here would most
    // likely announce a close.
    EXPECT_EQ(reply.headers.count("connection"), 0u) << reply.headers["connection"];
  }
}

TEST_F(Served, OversizedRequestsAreRefused) {
  // Long enough to pass the limit on the request target as well as the one on the headers; the
  // status tells which was hit, 414 for the target and 431 for the headers.
  const std::string big(20000, 'a');
  EXPECT_EQ(Fetch(port_, "/metrics?" + big).status, 414);
  EXPECT_EQ(Fetch(port_, "/metrics", "X-Big: " + big + "\r\n").status, 431);
  EXPECT_EQ(Fetch(port_, "/metrics").status, 200);
}

// Each is answered 400 or closed; none stops the server or holds it.
TEST_F(Served, MalformedRequestsLeaveTheServerWell) {
  const char* requests[] = {
      "GARBAGE\r\n\r\n",
      "GET\r\n\r\n",
      "GET /metrics HTTP/9.9\r\n\r\n",
      "GET /metrics HTTP/1.1\r\nNo colon here\r\n\r\n",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS hello
      "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
      "GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "\r\n\r\n\r\n",
      "GET /%00/metrics HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (const char* bytes : requests) {
    HttpConnection c(port_);
    ASSERT_TRUE(c.send(bytes));
    // The wait of 3 s is longer than the request timeout of 2 s, so a request that the server
    // takes for incomplete is also over by then. Status 0 stands for a connection that gave no
    // reply.
    const HttpReply reply = c.read_reply(false, 3000);
    EXPECT_TRUE(reply.status == 0 || (reply.status >= 400 && reply.status <= 505)) << reply.status;
    // A new connection each time, to see that the bad one did no harm beyond itself.
    EXPECT_EQ(Fetch(port_, "/metrics").status, 200) << "after " << bytes;
  }
}

TEST_F(Served, IdleAndSlowClientsAreClosed) {
  // Both connections are open before the first wait, so their timeouts run side by side: one
  // client sends nothing, the other stops in the middle of the request line.
  HttpConnection idle(port_);
  HttpConnection stalled(port_);
  ASSERT_TRUE(stalled.send("GET /metr"));
  EXPECT_TRUE(idle.closed_within(5000));
  EXPECT_TRUE(stalled.closed_within(5000));
  // A byte every 200 ms keeps the idle timeout away, not the request's deadline; a kept
  // connection's next request has a deadline of its own.
  HttpConnection trickle(port_);
  // A complete request first, so that the slow one is the second on a kept connection and must be
  // measured from its own start.
  ASSERT_EQ(trickle.request("GET", "/metrics").status, 200);
  ASSERT_TRUE(trickle.send("GET /metrics HTTP/1.1\r\nX-Slow: "));
  bool cut = false;
  // closed_within also serves as the pause between bytes: at most 40 rounds of 200 ms, 8 s in all.
  // With a request timeout of 2 s the cut should come after some ten bytes. A failed send counts
  // as a cut too, since the close may show there first.
  for (int i = 0; i < 40 && !cut; ++i) cut = !trickle.send("s") || trickle.closed_within(200);
  EXPECT_TRUE(cut) << "still open after 8 s";
}

// Past the cap a connection waits unanswered, and is served once a slot comes free.
TEST_F(Served, ConnectionsPastTheCapWaitForASlot) {
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (unsigned i = 0; i < config().connection_limit; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(held.back()->connected());
  }
  // One of the held connections is served as usual, so the silence that follows is due to the cap
  // and not to a server that hangs.
  EXPECT_EQ(held.front()->request("GET", "/metrics").status, 200);
  HttpConnection extra(port_);
  // Connecting and sending succeed even though the server has not taken the connection: the kernel
  // completes the handshake and keeps the bytes until it does.
  ASSERT_TRUE(extra.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Half a second is less than the idle timeout of 1 s; a longer wait could see held connections
  // time out and free a slot early.
  EXPECT_EQ(extra.read_reply(false, 500).status, 0);
  // Closes the held connections. The request already sent must now be answered; it is not sent a
  // second time.
  held.clear();
  EXPECT_EQ(extra.read_reply(false, 3000).status, 200);
}

TEST_F(Served, StopsWithConnectionsOpen) {
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<HttpConnection>(port_));
  // One client is in the middle of a request while the others are idle, so stop() has to end both
  // kinds.
  ASSERT_TRUE(held[0]->send("GET /metr"));
  server_->stop();
  for (auto& c : held) EXPECT_TRUE(c->closed_within(1000));
  // The listening socket must be gone as well. The fixture then destroys a server that is already
  // stopped, which has to work too.
  EXPECT_FALSE(HttpConnection(port_).connected());
}

TEST(HttpServerStart, FailuresNameTheAddress) {
  // A port that another socket holds.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname below
  // tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
  const uint16_t taken = ntohs(a.sin_port);

  struct {
    const char* address;
    uint16_t port;
    // Compared as a prefix. The IPv6 case ends after the colon and so leaves the system's reason
    // open.
    std::string message;
  } cases[] = {
      {"127.0.0.1", taken,
       "cannot serve on 127.0.0.1:" + std::to_string(taken) + ": Address already in use"},
      // TEST-NET-1: an address no host here has.
      {"192.0.2.1", 0, "cannot serve on 192.0.2.1:0: Cannot assign requested address"},
      {"::ffff:192.0.2.1", 0, "cannot serve on [::ffff:192.0.2.1]:0: "},
      {"example.org", 80, "cannot serve on example.org:80: not a numeric IP address"},
  };
  // An IPv6 address stands in brackets in the message, to keep its colons apart from the one
  // before the port. A host name is refused with a message of its own, not with a failed lookup.
  for (const auto& c : cases) {
    HttpServer::Config config;
    config.address = c.address;
    config.port = c.port;
    std::string error;
    EXPECT_FALSE(HttpServer::Start(config, &error)) << c.address;
    // rfind with position 0 looks at the start only, so this reads "error begins with message".
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  // Kept open until here, since the first case needs the port to be taken.
  close(holder);
}

TEST(HttpServerStart, ListensOnIpv6Loopback) {
  HttpServer::Config config;
  config.address = "::1";
  std::string error;
  auto server = HttpServer::Start(config, &error);
  // Only a host without IPv6 skips the test; any other failure to start is reported by the
  // assertion below.
  if (!server && error.find("Address family not supported") != std::string::npos)
    GTEST_SKIP() << "no IPv6 here";
  ASSERT_TRUE(server) << error;
  EXPECT_EQ(server->url(), "http://[::1]:" + std::to_string(server->port()) + "/");
  HttpConnection c(server->port(), "::1");
  EXPECT_EQ(c.request("GET", "/metrics").status, 200);
  // A server on ::1 is not reached through the IPv4 loopback address.
  EXPECT_FALSE(HttpConnection(server->port(), "127.0.0.1").connected());
}

// A run of three sensors: 0x48, 0x49 at 11 bits in alarm, 0x4c at 12 bits that has stopped
// answering.
class ServedSeveral : public Served {
 protected:
  void SetUp() override {
    HttpServer::Config c = config();
    // Address and resolution in bits of each sensor; /api/sensors is expected to list them in this
    // order.
    c.sensors = {{0x48, 9}, {0x49, 11}, {0x4c, 12}};
    start(c);
    server_->handoff().put(Of(0x48, 9, 22, 0x80, true), Handoff::now_ns());
    readings::Reading hot = Of(0x49, 11, 31, 0x20, true);  // 31.125
    // High limit 30 + 0x00 = 30.0, hysteresis 28 + 0x80 = 28.5. The other sensors are given no
    // limits, and theirs are expected as null.
    hot.thermostat = {true, 30, 0, 28, 0x80};
    hot.alarm = true;
    server_->handoff().put(hot, Handoff::now_ns());
    // 0xF5F0 as a signed 16-bit number is -2576, and -2576 / 256 = -10.0625. At 9 s old it no
    // longer counts as current, and the unanswered read after it does not replace it; both stay in
    // the history.
    server_->handoff().put(Of(0x4c, 12, 0xF5, 0xF0, true), Handoff::now_ns() - 9 * kSecond);
    server_->handoff().put(Of(0x4c, 12, 0xFF, 0xFF, false), Handoff::now_ns());
  }
  // Builds on At() for the wall time, then overwrites the second byte, so the fraction is the
  // caller's: 0x20 is 32/256 = 0.125.
  static readings::Reading Of(uint8_t address, uint8_t bits, uint8_t byte1, uint8_t byte2,
                              bool acknowledged) {
    readings::Reading r = At(byte1, acknowledged, 1798136208123);
    r.byte2 = byte2;
    r.address = address;
    r.resolution_bits = bits;
    return r;
  }
};

TEST_F(ServedSeveral, EachSensorByItsAddress) {
  struct {
    const char* query;
    int status;
    const char* address;  // of the sensor answered for
    double celsius;       // 0: none
  } cases[] = {
      {"", 200, "0x48", 22.5},  // the run's first sensor
      {"?address=0x49", 200, "0x49", 31.125},
      {"?address=0X49", 200, "0x49", 31.125},
      {"?address=73", 200, "0x49", 31.125},  // decimal, as the options take numbers
      {"?address=0x4c", 503, "0x4c", 0},     // it no longer answers
      {"?address=0x4a", 404, nullptr, 0},    // on the bus, but not read by this run
      {"?address=0x50", 400, nullptr, 0},    // not an LM75's
      {"?address=", 400, nullptr, 0},
      {"?address=0x48x", 400, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpReply reply = Fetch(port_, std::string("/api/reading") + c.query);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.headers.at("content-type"), "application/json");
    const auto j = nlohmann::json::parse(reply.body);
    // A refused request names no sensor: its body is the error and nothing else.
    if (c.address) {
      EXPECT_EQ(j["sensor"]["address"], c.address);
      EXPECT_EQ(j["sensor"]["port"], "0x378");
    } else {
      EXPECT_TRUE(j["error"].is_string());
      EXPECT_EQ(j.size(), 1u);
    }
    if (c.celsius != 0) {
      EXPECT_EQ(j["celsius"], c.celsius);
    }
    // The history answers for the same sensor, or refuses the same way.
    const HttpReply history =
        Fetch(port_, std::string("/api/readings") + (*c.query ? c.query : "?") + "&seconds=60");
    // The history is asked with "?" in place of an empty query, or "&seconds=60" would become part
    // of the path. A silent sensor has no current reading, hence 503 above, but its past readings
    // are still served with 200.
    EXPECT_EQ(history.status, c.status == 503 ? 200 : c.status) << history.body;
    if (c.address) {
      const auto readings = nlohmann::json::parse(history.body)["readings"];
      ASSERT_FALSE(readings.empty());
      if (c.celsius != 0) {
        EXPECT_EQ(readings.back()["celsius"], c.celsius);
      }
    }
  }
}

// The streamed history of one sensor: every decimal of its resolution, null for the read it
// did not answer, and none of another sensor's readings.
TEST_F(ServedSeveral, AHistoryHoldsItsSensorsReadingsAtTheirResolution) {
  const HttpReply reply = Fetch(port_, "/api/readings?address=0x4c&seconds=60");
  ASSERT_EQ(reply.status, 200);
  // Looked for in the raw text, because a parsed number no longer shows how many decimals were
  // written.
  EXPECT_NE(reply.body.find("\"celsius\":-10.0625,"), std::string::npos) << reply.body;
  const auto readings = nlohmann::json::parse(reply.body)["readings"];
  // Only the two reads of 0x4c, oldest first; the readings of the other two sensors lie within the
  // same 60 s and must not appear.
  ASSERT_EQ(readings.size(), 2u) << reply.body;
  EXPECT_EQ(readings[0]["celsius"], -10.0625);
  EXPECT_TRUE(readings[1]["celsius"].is_null());
  EXPECT_EQ(readings[1]["acknowledged"], false);
}

TEST_F(ServedSeveral, TheListOfSensorsWithTheirLimitsAndAlarm) {
  const HttpReply reply = Fetch(port_, "/api/sensors");
  ASSERT_EQ(reply.status, 200);
  const auto sensors = nlohmann::json::parse(reply.body)["sensors"];
  ASSERT_EQ(sensors.size(), 3u) << reply.body;
  EXPECT_EQ(sensors[0]["address"], "0x48");
  EXPECT_EQ(sensors[0]["resolution_bits"], 9);
  EXPECT_EQ(sensors[0]["answering"], true);
  EXPECT_TRUE(sensors[0]["high_celsius"].is_null());  // not read back
  EXPECT_EQ(sensors[0]["alarm"], false);
  EXPECT_EQ(sensors[1]["address"], "0x49");
  EXPECT_EQ(sensors[1]["celsius"], 31.125);
  EXPECT_EQ(sensors[1]["high_celsius"], 30.0);
  EXPECT_EQ(sensors[1]["hysteresis_celsius"], 28.5);
  EXPECT_EQ(sensors[1]["alarm"], true);
  EXPECT_EQ(sensors[2]["address"], "0x4c");
  EXPECT_EQ(sensors[2]["resolution_bits"], 12);
  EXPECT_EQ(sensors[2]["answering"], false);
  EXPECT_TRUE(sensors[2]["celsius"].is_null());
  // Null and not false: of a sensor that does not answer, nobody knows whether it is in alarm.
  EXPECT_TRUE(sensors[2]["alarm"].is_null());
  // The unanswered read counts among the readings as well as among the errors.
  EXPECT_EQ(sensors[2]["readings"], 2);
  EXPECT_EQ(sensors[2]["read_errors"], 1);

  // The silent 0x4c has lm75_up 0, yet its info line stays, with the resolution it was configured
  // with.
  const HttpReply metrics = Fetch(port_, "/metrics");
  for (const char* line : {
           "lm75_up{port=\"0x378\",address=\"0x4c\"} 0\n",
           "lm75_temperature_celsius{port=\"0x378\",address=\"0x49\"} 31.125\n",
           "lm75_temperature_alarm{port=\"0x378\",address=\"0x49\"} 1\n",
           "lm75_sensor_info{port=\"0x378\",address=\"0x4c\",resolution_bits=\"12\"} 1\n",
       })
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
}

// A search that has found nothing yet: no first sensor to answer for.
TEST_F(Served, ASearchThatHasFoundNoSensorYet) {
  HttpServer::Config c = config();
  c.search = true;
  // Replaces the server that SetUp started; port_ now names the new one.
  start(c);
  const HttpReply reading = Fetch(port_, "/api/reading");
  EXPECT_EQ(reading.status, 503);
  EXPECT_TRUE(nlohmann::json::parse(reading.body)["sensor"].is_null());
  EXPECT_EQ(nlohmann::json::parse(Fetch(port_, "/api/sensors").body)["sensors"].size(), 0u);
  EXPECT_EQ(nlohmann::json::parse(Fetch(port_, "/api/readings").body)["readings"].size(), 0u);
  // The first reading of a sensor makes it the run's.
  readings::Reading r = At(23, true, 1000);
  r.address = 0x4b;
  server_->handoff().put(r, Handoff::now_ns());
  const auto j = nlohmann::json::parse(Fetch(port_, "/api/reading").body);
  EXPECT_EQ(j["sensor"]["address"], "0x4b");
  EXPECT_EQ(j["celsius"], 23.5);
}

// HTTP/1.1 as RFC 9112 has a server take it, over a raw socket, and every refusal answered as
// the server's own answers are: JSON, with the same headers.
TEST_F(Served, RequestsAsRfc9112HasThem) {
  put(23, true, 0);
  // Each request is a std::string because one contains a NUL; it is built with an explicit length,
  // as a bare literal would end at that byte. The two long cases, 5000 and 9000 characters, pass
  // the limits for the target and for the headers.
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"Plain", "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200},
      {"Http10WithoutHost", "GET /metrics HTTP/1.0\r\n\r\n", 200},
      {"AbsoluteForm", "GET http://127.0.0.1/api/reading HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
      {"NulInTheTarget", std::string("GET /metrics\0junk HTTP/1.1\r\nHost: a\r\n\r\n", 40), 400},
      {"Http11WithoutHost", "GET /metrics HTTP/1.1\r\n\r\n", 400},
      {"TwoHosts", "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"BlankBeforeTheColon", "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"FoldedLine", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 400},
      {"LengthAndChunked",
       "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"VersionNotServed", "GET /metrics HTTP/1.2\r\nHost: a\r\n\r\n", 505},
      {"LongTarget", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
      {"LargeHeaders",
       "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'v') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port_);
    ASSERT_TRUE(connection.send(c.request));
    HttpReply reply = connection.read_reply();
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // Asked of every case, the refusals too: an error found while parsing must carry the same
    // headers as an ordinary answer.
    EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(reply.headers["cache-control"], "no-store");
    if (c.status != 200) {
      EXPECT_EQ(reply.headers["content-type"], "application/json");
      EXPECT_TRUE(nlohmann::json::parse(reply.body).contains("error")) << reply.body;
      // Its body unread, the connection is not kept.
      EXPECT_TRUE(connection.closed_within(2000));
    }
  }
}

// /api/readings is made as the client reads it: the same text as one piece, and a client
// that reads nothing holds one piece of it, not a copy of the hour.
TEST_F(Served, ReadingsComeAPieceAtATime) {
  // From 900 ms old down to 1 ms, oldest first, and fewer than the 1000 readings the history
  // keeps, so none is dropped. Every seventh is unanswered, beginning with i = 0; i = 1 has byte1
  // = 21, hence 21.5 below.
  for (int i = 0; i < 900; ++i)
    put(static_cast<uint8_t>(20 + i % 3), i % 7 != 0, (900 - i) * 1000000);
  HttpReply reply = Fetch(port_, "/api/readings?seconds=3600");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["transfer-encoding"], "chunked");
  const auto j = nlohmann::json::parse(reply.body);
  EXPECT_EQ(j["seconds"], 3600);
  ASSERT_EQ(j["readings"].size(), 900u);
  EXPECT_EQ(j["readings"][0]["acknowledged"], false);
  EXPECT_EQ(j["readings"][1]["celsius"], 21.5);
  // The final newline shows that the last piece arrived as well.
  EXPECT_EQ(reply.body.back(), '\n');
}

// Connections from one address past the limit are closed as they come; a place that comes
// free is taken again.
class ServedWithASmallLimitPerAddress : public Served {
 protected:
  void SetUp() override {
    HttpServer::Config c = config();
    c.per_address_limit = 4;
    start(c);
  }
};

TEST_F(ServedWithASmallLimitPerAddress, OneAddressCannotTakeThemAll) {
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_));
    // A whole exchange on each connection proves that the server has accepted and counted it
    // before the fifth one comes.
    ASSERT_TRUE(held.back()->send("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_EQ(held.back()->read_reply().status, 200);
  }
  HttpConnection fifth(port_);
  EXPECT_TRUE(fifth.closed_within(2000));
  held.pop_back();  // a place comes free
  // The server notices the closed connection in its own time, so the first tries may still be
  // turned away. One 200 is enough.
  for (int i = 0; i < 100; ++i) {
    HttpConnection next(port_);
    // The send can succeed on a connection that is about to be closed, so only the reply tells
    // whether the place was given.
    if (next.send("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n") &&
        next.read_reply(false, 500).status == 200)
      return;
  }
  ADD_FAILURE() << "no place came free";
}

}  // namespace

#endif  // LM75_HAVE_HTTP_SERVER
