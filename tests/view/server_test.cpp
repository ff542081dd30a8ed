// The view's server against bad input, with the real run behind it
// (runView on Pellory in a thread of its own) and clients over loopback:
// malformed, unknown and oversized messages, paths outside its files,
// another origin, a flood, a client that stops reading, one that goes away.
// Each time: no crash, no hang, and the run goes on.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/cli.h"
#include "view_run.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// runView on Pellory in a thread, ended by the fixture.
class ViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.image = std::string(TAMSEL_FIRMWARE_DIR) + "/pellory.elf";
    config_.port = 0;
    config_.log = [this](const std::string &line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    config_.quit = [this] { return quit_.load(); };
    thread_ = std::thread([this] { status_ = boardsim::view::runView(config_); });
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
      std::this_thread::sleep_for(1ms);
      std::smatch m;
      for (const std::string &line : logLines())
        if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) port_ = std::stoi(m[1]);
    }
    ASSERT_NE(port_, 0) << "the server said where it listens";
  }

  void TearDown() override {
    quit_ = true;
    thread_.join();
    EXPECT_EQ(status_, 0);
  }

  std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  int logged(const std::string &part) {
    int n = 0;
    for (const std::string &line : logLines()) n += line.find(part) != std::string::npos;
    return n;
  }
  // The run's thread logs in its own time: waits up to a second for a line.
  int loggedSoon(const std::string &part) {
    for (int i = 0; i < 1000 && logged(part) == 0; ++i) std::this_thread::sleep_for(1ms);
    return logged(part);
  }

  boardsim::view::ViewConfig config_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  int status_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// A page's WebSocket, each wait bounded.
class Client {
 public:
  explicit Client(int port) : port_(port) {}

  beast::error_code open(const std::string &host = "", const std::string &origin = "", const char *target = "/ws") {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port_)), ec);
    if (ec) return ec;
    const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port_) : host;
    const std::string o = origin.empty() ? "http://" + h : origin;
    ws_.set_option(
        websocket::stream_base::decorator([o](websocket::request_type &req) { req.set(http::field::origin, o); }));
    ws_.handshake(h, target, ec);
    return ec;
  }

  void send(const std::string &text) {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
  }

  // The next message (text or binary) within the timeout; false on an error
  // (*ec says which) or when none came.
  bool next(std::string *text, bool *binary, beast::error_code *ec, std::chrono::milliseconds timeout = 5000ms) {
    bool done = false;
    buffer_.consume(buffer_.size());
    ws_.async_read(buffer_, [&](beast::error_code e, size_t) {
      *ec = e;
      done = true;
    });
    ioc_.restart();
    ioc_.run_for(timeout);
    if (!done) {
      *ec = asio::error::timed_out;
      return false;
    }
    if (*ec) return false;
    *text = beast::buffers_to_string(buffer_.data());
    *binary = ws_.got_binary();
    return true;
  }

  // The next JSON message of a type, skipping the rest.
  Json nextOf(const std::string &type, std::chrono::milliseconds timeout = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string text;
    bool binary = false;
    beast::error_code ec;
    while (std::chrono::steady_clock::now() < end && next(&text, &binary, &ec, timeout)) {
      if (binary) continue;
      Json j = Json::parse(text);
      if (j["type"] == type) return j;
    }
    return Json();
  }

  websocket::close_reason reason() const { return ws_.reason(); }

 private:
  int port_;
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
  beast::flat_buffer buffer_;
};

// One HTTP request as raw text; the status of its answer, and its body.
std::pair<int, std::string> rawRequest(int port, const std::string &request) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)));
  asio::write(s, asio::buffer(request));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(s, buffer, res, ec);
  if (ec) return {0, ec.message()};
  return {res.result_int(), res.body()};
}

double timeOf(const Json &state) { return state.is_null() ? -1 : state["time_ms"].get<double>(); }

TEST_F(ViewServerTest, BadMessagesAreRefusedOnceInTheLogAndTheRunGoesOn) {
  Client c(port_);
  ASSERT_FALSE(c.open());
  ASSERT_FALSE(c.nextOf("hello").is_null());
  const char *bad[] = {"not json", R"({"type":"jump"})", R"({"type":"key","key":"K9","down":true})", "[]"};
  const char *reason[] = {"not JSON", "unknown type 'jump'", "no key 'K9'", "not a JSON object"};
  for (size_t i = 0; i < std::size(bad); ++i) {
    c.send(bad[i]);
    const Json e = c.nextOf("error");
    ASSERT_FALSE(e.is_null()) << bad[i];
    EXPECT_NE(e["message"].get<std::string>().find(reason[i]), std::string::npos) << e.dump();
  }
  const double t0 = timeOf(c.nextOf("state"));
  double t1 = t0;
  for (int i = 0; i < 100 && t1 <= t0 + 5; ++i) t1 = timeOf(c.nextOf("state"));
  EXPECT_GT(t1, t0 + 5) << "the board runs on";
  EXPECT_EQ(logged("refused not JSON"), 1);
  EXPECT_EQ(logged("refused unknown type"), 0) << "only the first refusal of a client is logged";
}

TEST_F(ViewServerTest, AnOversizedMessageClosesItsConnectionOnly) {
  Client c(port_);
  ASSERT_FALSE(c.open());
  ASSERT_FALSE(c.nextOf("hello").is_null());
  c.send(R"({"type":"pause","x":")" + std::string(5000, 'a') + "\"}");
  std::string text;
  bool binary = false;
  beast::error_code ec;
  while (c.next(&text, &binary, &ec)) {}
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(c.reason().code, websocket::close_code::too_big);
  EXPECT_EQ(loggedSoon("a message over 4096 bytes"), 1);
  // The server and the run go on for the next page.
  Client d(port_);
  ASSERT_FALSE(d.open());
  EXPECT_GT(timeOf(d.nextOf("state")), 0);
}

TEST_F(ViewServerTest, OnlyItsOwnFilesAreServed) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
      {"GET /view.js HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
      {"GET /../../etc/passwd HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET //etc/passwd HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET /index.html/../view.js HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET /view.js?v=1 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET http://127.0.0.1/etc/passwd HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"GET /ws HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404},
      {"POST /index.html HTTP/1.1\r\n" + host + "Content-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(9000, 'x') + "\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 400},
  };
  for (const Case &c : cases) {
    const auto [status, body] = rawRequest(port_, c.request);
    EXPECT_EQ(status, c.status) << c.request.substr(0, 60);
    if (status == 404) {
      EXPECT_EQ(body, "not found\n") << c.request.substr(0, 60);
    }
  }
  EXPECT_EQ(logged("refused an HTTP request"), 2);
}

TEST_F(ViewServerTest, AWebSocketFromAnotherSiteIsRefused) {
  const std::string here = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::string host, origin;
  } cases[] = {
      {here, "http://evil.example"},
      {here, "null"},
      {"evil.example:" + std::to_string(port_), "http://evil.example:" + std::to_string(port_)},  // rebound name
  };
  for (const Case &c : cases) {
    Client client(port_);
    EXPECT_TRUE(client.open(c.host, c.origin)) << c.host << " from " << c.origin;
  }
  EXPECT_EQ(logged("refused a WebSocket from another origin"), 3);
  Client ok(port_);
  EXPECT_FALSE(ok.open("localhost:" + std::to_string(port_), ""));
}

TEST_F(ViewServerTest, AFloodIsBoundedAndTheOthersAreServed) {
  Client flood(port_);
  ASSERT_FALSE(flood.open());
  for (int i = 0; i < 3000; ++i) flood.send(R"({"type":"trace","pins":["PA6"]})");
  Client other(port_);
  ASSERT_FALSE(other.open());
  const double t0 = timeOf(other.nextOf("state"));
  double t1 = t0;
  for (int i = 0; i < 200 && t1 <= t0 + 5; ++i) t1 = timeOf(other.nextOf("state"));
  EXPECT_GT(t1, t0 + 5) << "the board runs on while a page floods";
  // The flooding page got as many as the rate allows, the rest refused,
  // and told so once in the log.
  const Json e = flood.nextOf("error");
  ASSERT_FALSE(e.is_null());
  EXPECT_NE(e["message"].get<std::string>().find("beyond 200 a second"), std::string::npos) << e.dump();
  EXPECT_EQ(logged("refused messages beyond 200 a second"), 1);
}

TEST_F(ViewServerTest, APageThatStopsReadingOrGoesAwayCostsTheRunNothing) {
  {
    Client gone(port_);
    ASSERT_FALSE(gone.open());
    gone.send(R"({"type":"speed","factor":0})");
  }  // closed without a word
  Client stalled(port_);
  ASSERT_FALSE(stalled.open());  // and never read again
  Client watcher(port_);
  ASSERT_FALSE(watcher.open());
  const auto start = std::chrono::steady_clock::now();
  int states = 0;
  double first = -1, last = -1;
  while (std::chrono::steady_clock::now() - start < 2s) {
    const Json s = watcher.nextOf("state");
    ASSERT_FALSE(s.is_null());
    if (first < 0) first = timeOf(s);
    last = timeOf(s);
    ++states;
  }
  EXPECT_GT(states, 30) << "frames keep coming at their rate";
  EXPECT_GT(last, first + 20) << "the board runs on";
}

}  // namespace
