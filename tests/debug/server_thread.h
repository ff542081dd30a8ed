// The GDB server on a free loopback port, serving the fake board on a
// thread of the test, with its log lines and packets kept for the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_gdb_target.h"
#include "gdb_server.h"

class ServerThread {
 public:
  explicit ServerThread(boardsim::gdb::ServerOptions options = {}, uint64_t max_steps = 50'000'000)
      : target(max_steps) {
    options.address.port = 0;
    options.quit = [this] { return quit_.load(); };
    options.log = [this](const std::string &line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    options.packet_log = [this](bool from_client, std::string_view payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.emplace_back(from_client, std::string(payload));
    };
    server_.emplace(target, options);
    std::string error;
    const bool listening = server_->listen(&error);
    EXPECT_TRUE(listening) << error;
    if (listening) thread_ = std::thread([this] { result_ = server_->serve(); });
  }
  ~ServerThread() {
    quit_ = true;  // a failed test must not hang in serve()
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return server_->port(); }
  boardsim::gdb::ServeResult join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  // Every packet so far: (from the client, payload).
  std::vector<std::pair<bool, std::string>> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

  fake::FakeTarget target;  // only looked at after join()

 private:
  std::optional<boardsim::gdb::GdbServer> server_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  boardsim::gdb::ServeResult result_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::pair<bool, std::string>> packets_;
};
