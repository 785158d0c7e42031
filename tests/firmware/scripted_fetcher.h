#pragma once
// A web fetch the test plays by hand: it starts when asked, and posts its status texts and its end when
// the test says so, tagged as the real fetcher tags them, so a page's retries run in exact virtual time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/http_fetcher.h"
#include "ui/event_loop.h"

namespace vq::test {

class ScriptedFetcher : public HttpFetcher {
 public:
  bool Start(const WebFetchRequest& request) override {
    if (Running || RefuseStart) return false;
    Request = request;
    Running = true;
    Tag = ++LastTag;
    Starts.push_back(std::chrono::floor<std::chrono::milliseconds>(ui::EventLoop::Current()->GetClock().Now()));
    return true;
  }
  void Cancel() override {
    if (Running) ++Cancels;
    Running = false;
    Tag = 0;
  }
  bool Busy() const override { return Running; }
  bool IsCurrent(std::intptr_t tag) const override { return tag != 0 && tag == Tag; }

  // What the worker would post, with the current fetch's tag (or a stale one, to check it is ignored).
  void Status(const std::string& text) {
    ui::PostTo(Request.StatusWindow, Request.StatusMessage, 0, Tag, text);
  }
  void Succeed(std::vector<std::uint8_t> bytes) {
    ui::PostTo(Request.DoneWindow, Request.DoneMessage, 1, Tag, std::move(bytes));
    Running = false;
  }
  void Fail(const std::string& error) {
    ui::PostTo(Request.DoneWindow, Request.DoneMessage, 0, Tag, error);
    Running = false;
  }
  void SucceedAs(std::intptr_t tag, std::vector<std::uint8_t> bytes) {
    ui::PostTo(Request.DoneWindow, Request.DoneMessage, 1, tag, std::move(bytes));
  }

  WebFetchRequest Request;
  std::vector<std::chrono::milliseconds> Starts;  // on the loop's clock
  int Cancels = 0;
  bool Running = false;
  bool RefuseStart = false;
  std::intptr_t Tag = 0;
  std::intptr_t LastTag = 0;
};

}  // namespace vq::test
