// Test fixture of the shell: a virtual clock, a Windows directory of the
// test's own, a global heap, and every dialog answered from the test.
#pragma once

#include "seams.h"
#include "shell_state.h"
#include "win/app.h"
#include "win/automation.h"
#include "win/gdi.h"
#include "win/kernel/global_memory.h"
#include "win/kernel/system.h"
#include "win/system.h"
#include "win/user.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace orv::winapp::testing {

// Each test gets a fresh fixture: the constructor puts the process-wide state behind the win::
// calls, shell() and seams() into a known start, and the destructor undoes part of it. shell() is
// not reset on the way out, only when the next fixture is built.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
        : clock_(std::make_shared<clock::VirtualClock>()), scopedClock_(clock_), heap_(16u << 20), scopedHeap_(heap_)
    {
        win::EnsureHostApplication();
        // Process id plus test name keeps parallel test processes apart. The suite name is not
        // included, so equal test names in two suites share a path within one process; clearing it
        // first removes any leftovers.
        dir_ = std::filesystem::temp_directory_path() /
               ("orvwin-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        win::SetWindowsDirectory(dir_);
        win::SetWinFlags(win::WF_PMODE | win::WF_CPU386 | win::WF_ENHANCED);
        win::SetWindowsVersion(3, 10);
        win::SetDriveFreeBytes(100u << 20);
        win::SetLocalHeapBytes(win::kDefaultLocalHeapBytes);
        win::SetScreen(win::ScreenSettings{});
        win::ClearMessageQueue();
        auto& a = win::Automation::instance();
        a.reset();
        a.setUnanswered(1);
        shell() = ShellState{};
        seams() = ShellSeams{};
    }
    ~ShellTest() override
    {
        win::Automation::instance().reset();
        win::ClearMessageQueue();
        seams() = ShellSeams{};
        // The error_code overload reports failure without throwing filesystem_error, which would
        // end the program if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::vector<int> shown() const { return win::Automation::instance().shownIds(); }
    // Needs at least one entry in the history; back() on an empty one is undefined.
    const win::Automation::Shown& last() const { return win::Automation::instance().history().back(); }
    void answer(int id, int button) { win::Automation::instance().answer(id, button); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // A missing file yields an empty vector, the same as an empty file.
    std::vector<uint8_t> read(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces any existing content; subdirectories in the name must already exist.
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Declaration order matters: clock_ and heap_ are built before the scoped objects that take
    // them, and destroyed after them.
    std::shared_ptr<clock::VirtualClock> clock_;
    clock::ScopedClock scopedClock_;
    win::GlobalHeap heap_;
    win::ScopedGlobalHeap scopedHeap_;
    std::filesystem::path dir_;
};

}  // namespace orv::winapp::testing
