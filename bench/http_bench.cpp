// Figures of the HTTP server of --serve, on an lm75 that serves on 127.0.0.1:PORT:
// /metrics latency (p50, p99) and requests per second with CLIENTS concurrent scrapers, each
// on a keep-alive connection asking again as soon as it has its answer, for SECONDS.
//
//   lm75_http_bench PORT [CLIENTS [SECONDS]]     (50 clients, 10 s)
//   lm75_http_bench --stop-time                   how long HttpServer::stop takes with
//                                                 300 idle and 100 half-sent requests open
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outputs/http/server.h"
#include "tests/outputs/http/http_client_fixture.h"

namespace {

double NowS() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int Scrape(uint16_t port, int clients, double seconds) {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      std::unique_ptr<test::HttpConnection> c;
      while (!stop.load()) {
        if (!c) c = std::make_unique<test::HttpConnection>(port);
        const double start = NowS();
        const test::HttpReply r = c->request("GET", "/metrics");
        if (r.status != 200) {
          ++failures;
          c.reset();
          continue;
        }
        mine.push_back(NowS() - start);
      }
      std::lock_guard<std::mutex> hold(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  const double start = NowS();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& t : threads) t.join();
  const double took = NowS() - start;
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    printf("no answers\n");
    return 1;
  }
  auto at = [&](double p) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(latencies.size() * p))];
  };
  printf(
      "%d scrapers for %.1f s: %zu answers, %.0f requests/s, %ld failed; /metrics latency "
      "p50 %.3f ms, p99 %.3f ms\n",
      clients, took, latencies.size(), static_cast<double>(latencies.size()) / took,
      failures.load(), at(0.5) * 1000, at(0.99) * 1000);
  return failures.load() == 0 ? 0 : 1;
}

int StopTime() {
  readings::HttpServer::Config config;
  std::string error;
  auto server = readings::HttpServer::Start(config, &error);
  if (!server) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<test::HttpConnection>> open;
  for (int i = 0; i < 400; ++i) {
    open.push_back(std::make_unique<test::HttpConnection>(server->port()));
    if (i >= 300) open.back()->send("GET /metrics HTTP/1.1\r\nX-Slow: ");
  }
  // Every connection accepted before the stop is timed.
  for (int i = 0; i < 20; ++i) test::Fetch(server->port(), "/metrics");
  const double start = NowS();
  server->stop();
  printf("HttpServer::stop with 300 idle and 100 half-sent requests open: %.2f ms\n",
         (NowS() - start) * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--stop-time") == 0) return StopTime();
  if (argc < 2) {
    fprintf(stderr, "usage: lm75_http_bench PORT [CLIENTS [SECONDS]] | --stop-time\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const int clients = argc > 2 ? atoi(argv[2]) : 50;
  const double seconds = argc > 3 ? atof(argv[3]) : 10;
  return Scrape(static_cast<uint16_t>(port), clients, seconds);
}
