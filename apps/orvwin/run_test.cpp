// Runs orvwin headless on the virtual clock with a script and looks at what
// it reported and left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct RunResult {
    // Stays -1 when the shell did not exit normally, so a comparison with an expected exit status
    // fails.
    int status = -1;
    std::string errors;
};

class OrvwinRun : public ::testing::Test {
protected:
    // Gives each test its own folder. The process id and test name keep tests that run side by
    // side apart, and remove_all clears what an earlier process with the same id may have left.
    // The windows subfolder has to exist before run() passes it as --windir.
    OrvwinRun()
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvwin-run-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "windows");
    }
    ~OrvwinRun() override
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Runs the program through the shell and returns its exit status with all it wrote to stderr.
    // Calls within one test share dir_, so a second run finds the preferences and disk image of
    // the first, while script.txt and stderr.txt are overwritten.
    RunResult run(const std::string& script, const std::string& options)
    {
        const auto scriptPath = dir_ / "script.txt";
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before the program starts.
        std::ofstream(scriptPath) << script;
        const auto errPath = dir_ / "stderr.txt";
        const std::string cmd = std::string(ORVWIN_PATH) + " --windir " + (dir_ / "windows").string() +
                                " --disk " + (dir_ / "disk.img").string() + " " + options + " --script " +
                                scriptPath.string() + " 2>" + errPath.string();
        RunResult r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(errPath);
        std::ostringstream text;
        text << in.rdbuf();
        r.errors = text.str();
        return r;
    }
    uintmax_t prefsSize() const
    {
        // With an error code, file_size returns the largest uintmax_t for a missing file instead
        // of throwing, so the comparison with 961 simply fails.
        std::error_code ec;
        return std::filesystem::file_size(dir_ / "windows" / "ORVWIN.PRF", ec);
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(OrvwinRun, NoCardGivesDemoModeAndTheDialogsWork)
{
    // Each answer stands before the step that opens its dialog, because an open modal dialog would
    // otherwise wait for a button. Dialog 432 is expected twice, once from command 160 and once
    // from F1, so it is answered twice.
    const RunResult r = run("answer 200 1\nanswer 210 2\nwait 200\ncommand 160\nwait 100\nanswer 432 1\n"
                      "key F1\nanswer 432 1\ncommand 154\nwait 100\nanswer 300 2\nscreenshot " +
                          (dir_ / "shot.png").string() + "\nquit\n",
                      "--card none");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("alert 200: A new preferences file has been made in your Windows directory"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("alert 210: The ORV-Windows Digitizer is not responding."), std::string::npos) << r.errors;
    // The second search starts one character after the first hit, so it can only be satisfied by
    // another dialog 432.
    const size_t about = r.errors.find("dialog 432");
    ASSERT_NE(about, std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("dialog 432", about + 1), std::string::npos) << "F1 opens About too\n" << r.errors;
    EXPECT_NE(r.errors.find("dialog 300"), std::string::npos) << r.errors;
    EXPECT_EQ(prefsSize(), 961u);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shot.png"));
}

TEST_F(OrvwinRun, CancelInTheSetupDialogEndsTheProgram)
{
    // The script has no quit step: the program has to end by itself after button 2 in dialog 300,
    // and with a non-zero status.
    const RunResult r = run("answer 200 1\nanswer 210 1\nanswer 300 2\n", "--card none");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find("dialog 300"), std::string::npos) << r.errors;
}

TEST_F(OrvwinRun, PlatformChecksEndTheProgram)
{
    // 2097151 is 2 * 1024 * 1024 - 1, one byte short of the two megabytes the alert asks for.
    const RunResult r = run("answer 200 1\nanswer 4029 1\n", "--card none --free-memory 2097151");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find("alert 4029: The ORV-Windows application requires at least 2 mega-bytes"),
              std::string::npos)
        << r.errors;
}

TEST_F(OrvwinRun, SimulatedCardAnswersAndSettingsPersist)
{
    // Button 1 closes dialog 300 here, where the demo test uses button 2. Both runs use the same
    // folder, which is what lets the second one see the saved settings.
    RunResult r = run("answer 200 1\nwait 100\ncommand 154\nanswer 300 1\nquit\n", "--card sim --clock virtual");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors.find("alert 210"), std::string::npos) << r.errors;
    // The second run finds a sound preferences file: no alert 200.
    r = run("wait 100\nquit\n", "--card sim --clock virtual");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors.find("alert 200"), std::string::npos) << r.errors;
}

TEST_F(OrvwinRun, BadOptionsExitWithStatus2)
{
    // A bad option value and an unknown script command both have to end in status 2.
    EXPECT_EQ(run("quit\n", "--display mono").status, 2);
    EXPECT_EQ(run("frobnicate\n", "").status, 2);
}
