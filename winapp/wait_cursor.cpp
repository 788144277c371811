/*
 * Cycles six cursors from one shared state, driven by the caller: InitWaitCursor must succeed
 * before StepWaitCursor has any effect, and long loops then call it repeatedly.
 */
#include "wait_cursor.h"

#include "win/user.h"

#include <array>

namespace orv::winapp {

using namespace win;

namespace {
struct WaitCursor {
    std::array<HCURSOR, 6> cursors{};
    // Negative means stepping is off; otherwise 0 to 5.
    int frame = -1;
    uint32_t nextStep = 0;
};
WaitCursor& state()
{
    static WaitCursor w;
    return w;
}
}  // namespace

void InitWaitCursor(int first)
{
    WaitCursor& w = state();
    w.frame = 0;
    for (int i = 0; i < 6; ++i) {
        w.cursors[static_cast<size_t>(i)] = LoadCursor(first + i);
        if (!w.cursors[static_cast<size_t>(i)])
            w.frame = -1;
    }
    // Due at once, so the first step shows frame 1.
    w.nextStep = GetTickCount();
}

void StepWaitCursor()
{
    WaitCursor& w = state();
    if (w.frame < 0)
        return;
    const uint32_t now = GetTickCount();
    // Signed difference, so the step survives the tick count's wrap.
    if (static_cast<int32_t>(now - w.nextStep) < 0)
        return;
    w.frame = (w.frame + 1) % 6;
    SetCursor(w.cursors[static_cast<size_t>(w.frame)]);
    // Counted from now, so a late call advances one frame and doesn't catch up.
    w.nextStep = now + 500;
}

void RestoreCursor() { SetCursor(LoadStandardCursor(IDC_ARROW)); }

int WaitCursorFrame() { return state().frame; }

void WaitSixtieths(int n)
{
    const uint32_t start = GetTickCount();
    // Multiplying first keeps precision: n = 1 gives 16 ms, n = 30 gives 500.
    const uint32_t span = static_cast<uint32_t>(n) * 1000u / 60u;
    while (GetTickCount() - start < span) {
    }
}

}  // namespace orv::winapp
