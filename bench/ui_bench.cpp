// The event loop's cost per posted message (one producer thread, as a serial reader is) and per tick,
// and the cost of one insertion into a console that grows to its 1,000,000-character limit.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "ui/event_loop.h"
#include "ui/window.h"

namespace {

const ui::DialogTemplate kSink{.Id = 1, .Width = 10, .Height = 10};

struct Sink : ui::Dialog {
  Sink() : Dialog(kSink) {}
  long long Seen = 0;
  void OnMessage(const ui::Message& m) override {
    Seen += static_cast<long long>(m.WParam);
    Dialog::OnMessage(m);
  }
};

void BM_PostAndDispatchAcrossThreads(benchmark::State& state) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  Sink sink;
  sink.CreateTopLevel(nullptr);
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < batch; ++i) loop.Post(ui::Message{sink.Id(), ui::WM_USER, 1, 0, std::string(16, 'x')});
    });
    long long target = sink.Seen + batch;
    while (sink.Seen < target) loop.RunPending();
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDispatchAcrossThreads)->Arg(1024)->Arg(16384);

void BM_VirtualTimeTicks(benchmark::State& state) {
  ui::ManualClock clock;
  ui::EventLoop loop(clock);
  Sink sink;
  sink.CreateTopLevel(nullptr);
  for (int id = 1; id <= 5; ++id) sink.SetTimer(id, 50 * id);
  for (auto _ : state) loop.AdvanceBy(std::chrono::milliseconds(1000));
  // 20 + 10 + 6 + 5 + 4 ticks per simulated second.
  state.SetItemsProcessed(state.iterations() * 45);
}
BENCHMARK(BM_VirtualTimeTicks);

// A console fed 100-byte reply pieces until it is full, with an observer standing in for the front.
// Each insertion must cost the same whether the console is nearly empty or nearly full: at the caret
// (which follows the pieces) it appends; at the start it moves the whole text, the worst case.
void ConsoleFill(benchmark::State& state, bool atStart) {
  const std::string piece(100, 'r');
  long long inserts = 0;
  for (auto _ : state) {
    ui::Control console(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1013,
                                            .TextLimit = 1'000'000});
    std::size_t heard = 0;
    console.Observe([&](ui::Control& c, ui::Control::Field) { heard += c.LastInsertion().Length; });
    console.SetText(" ");
    while (console.InsertText(atStart ? 0 : console.Caret(), piece) != 0) ++inserts;
    benchmark::DoNotOptimize(heard);
  }
  state.SetItemsProcessed(inserts);
  state.counters["per_insert"] =
      benchmark::Counter(static_cast<double>(inserts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ConsoleInsertAtCaretTo1M(benchmark::State& state) { ConsoleFill(state, false); }
BENCHMARK(BM_ConsoleInsertAtCaretTo1M)->Unit(benchmark::kMillisecond);

void BM_ConsoleInsertAtStartTo1M(benchmark::State& state) { ConsoleFill(state, true); }
BENCHMARK(BM_ConsoleInsertAtStartTo1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
