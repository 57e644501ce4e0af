// The cost of one reveal tick: WM_TIMER sent to the saver window on a headless 800 x 600 screen
// with Small pieces (one random pick, one window DC, one 40 x 30 copy). The tick that would show
// the 256th piece is never timed: before it, with timing paused, the cycle starts over, so the
// one-second end-of-cycle pause stays out of the figures. The timed ticks are pieces 1 to 255.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "reveal/reveal.h"
#include "shell/shell.h"
#include "win16_host.h"

extern const ModuleImage ProgramModule;

namespace fs = std::filesystem;

namespace {

class SaverWindowSetup {
  public:
    SaverWindowSetup() {
        std::string pattern = (fs::temp_directory_path() / "zova-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        dir_ = pattern;
        setenv("ZOVA_WINDIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        std::ofstream(dir_ + "/control.ini", std::ios::binary)
            << "[ScreenSaver.VELTANO]\nSpeed=50\nSize=Small\n";
        win16host::UseHeadless(800, 600, true);
        // What the program entry does before it makes the saver window.
        win16host::TaskStart task = win16host::StartTask(ProgramModule);
        SaverInstance = task.instance;
        LoadString(SaverInstance, 1007, SaverSection, sizeof SaverSection);
        ok_ = CreateSaverWindow(task.instance, task.previousInstance) && PictureDC != 0 &&
              GridSize == 16;
    }
    ~SaverWindowSetup() {
        win16host::EndTask();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool Ok() const { return ok_; }

  private:
    std::string dir_;
    bool ok_ = false;
};

void StartCycleOver() {
    PiecesShown = 0;
    for (int c = 0; c < GridSize; ++c)
        for (int r = 0; r < GridSize; ++r)
            RevealGrid[c * 16 + r] = 1;
}

void BM_RevealTick(benchmark::State& state) {
    static SaverWindowSetup setup;
    if (!setup.Ok()) {
        state.SkipWithError("saver window not made");
        return;
    }
    StartCycleOver();
    double restarts = 0;
    for (auto _ : state) {
        if (PiecesShown == GridSize * GridSize - 1) {
            state.PauseTiming();
            StartCycleOver();
            ++restarts;
            state.ResumeTiming();
        }
        LRESULT r = SendMessage(SaverWindow, WM_TIMER, SaverTimerId, 0);
        benchmark::DoNotOptimize(r);
    }
    // Each restart follows 255 ticks that each revealed a piece.
    state.counters["cycles"] = restarts;
}
BENCHMARK(BM_RevealTick);

} // namespace
