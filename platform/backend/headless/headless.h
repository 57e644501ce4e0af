// The in-memory backend: a screen of a chosen size, no window system. With a virtual clock the
// time jumps to the next due timer or scripted input whenever the program would wait, so tests
// run hours of saver time in milliseconds; with the real clock it sleeps like a display would.
#pragma once

#include <deque>
#include <functional>

#include "backend/backend.h"
#include "base/clock.h"

namespace win16 {

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend(int width, int height, bool virtualClock, uint32_t startTime = 0);

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    uint32_t Now() override;
    void Poll(std::vector<InputEvent>& out) override;
    void Present(const IndexedSurface& screen, const std::vector<Rect>& changed) override;
    void WarpPointer(int x, int y) override;
    void SetPointerShape(PointerShape shape) override { pointerShape_ = shape; }
    void ReclaimFocus() override { ++focusReclaims_; }
    // The desktop's clipboard in memory, as another program would find it.
    void SetClipboardText(const std::string& text) override { clipboard_ = text; }
    std::optional<std::string> ClipboardText() override { return clipboard_; }

    // Scripted input: delivered when the clock reaches its time, in time order (ties keep the
    // order in which they were added).
    void Script(InputEvent event);
    // Runs `probe` in the script's order when the clock reaches `time`, from inside the wait or
    // the poll that reaches it, before the input due with it is handled.
    void ScriptProbe(uint32_t time, std::function<void()> probe);
    bool ScriptDone() const { return script_.empty(); }

    bool virtualClock() const { return virtual_; }
    uint64_t presentCalls() const { return presentCalls_; }
    uint64_t presentedRects() const { return presentedRects_; }
    uint64_t presentedPixels() const { return presentedPixels_; }
    int focusReclaims() const { return focusReclaims_; }
    PointerShape pointerShape() const { return pointerShape_; }
    int warpX() const { return warpX_; }
    int warpY() const { return warpY_; }

  protected:
    void DoWaitPastMillisecond(uint32_t last) override;
    void DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) override;

  private:
    struct Scripted {
        InputEvent event;
        std::function<void()> probe; // set: a probe, not input
    };
    void Insert(Scripted entry);
    // Hands on the due input and runs the due probes; true when there was any.
    bool TakeDue(std::vector<InputEvent>& out);
    void RealWait(std::optional<uint32_t> deadline);

    int width_, height_;
    bool virtual_;
    uint32_t clock_;
    MillisecondClock realClock_;
    std::deque<Scripted> script_;
    uint64_t presentCalls_ = 0, presentedRects_ = 0, presentedPixels_ = 0;
    int focusReclaims_ = 0;
    PointerShape pointerShape_ = PointerShape::Arrow;
    std::optional<std::string> clipboard_;
    int warpX_ = -1, warpY_ = -1;
};

// The in-memory backend of the size ZOVA_HEADLESS_SIZE gives (640 x 480 by default), on the
// real clock.
std::unique_ptr<Backend> MakeDefaultBackend();

} // namespace win16
