// orvdisk end to end: the built program on files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// What a run left behind: the exit code, or -1 if the program did not exit normally, and
// everything it printed.
struct Outcome {
    int status;
    std::string out;
};

class Orvdisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/orvdisk-test-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs orvdisk with `args` (already quoted), stdout and stderr together.
    Outcome run(const std::string& args, const std::string& env = "")
    {
        const fs::path log = dir / "log";
        // env stands before the program, where the shell takes NAME=value as a variable for this
        // command alone. The log is overwritten by each run, so the text returned belongs to that
        // run.
        const std::string cmd = env + " '" ORVDISK_PATH "' " + args + " > '" + log.string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ss.str()};
    }
    // Quoted for the shell, ready to be joined into the arguments.
    std::string path(const std::string& name) const { return "'" + (dir / name).string() + "'"; }

    fs::path dir;
};

TEST_F(Orvdisk, CreateListsTheSampleDiskAndRefusesToOverwrite)
{
    // The folders a and b do not exist yet, so this also covers creating them.
    EXPECT_EQ(run("create " + path("a/b/pal.svd")).status, 0);
    EXPECT_TRUE(fs::exists(dir / "a/b/pal.svd"));
    const Outcome again = run("create " + path("a/b/pal.svd"));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("already exists"), std::string::npos);
    EXPECT_EQ(run("create --if-missing " + path("a/b/pal.svd")).status, 0);

    const Outcome list = run("list " + path("a/b/pal.svd"));
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find(" 1  frame"), std::string::npos);
    int pictures = 0;
    std::istringstream lines(list.out);
    // The mode starts at position 4 of a line. The two blanks after "frame" leave out "frame
    // (second half)", so a picture on two tracks counts once.
    for (std::string line; std::getline(lines, line);)
        pictures += line.size() > 10 && (line.compare(4, 6, "field ") == 0 || line.compare(4, 7, "frame  ") == 0);
    EXPECT_EQ(pictures, 20);

    // The default file follows XDG_DATA_HOME.
    EXPECT_EQ(run("create --sample --if-missing", "XDG_DATA_HOME=" + path("xdg")).status, 0);
    EXPECT_TRUE(fs::exists(dir / "xdg/orv/sample.svd"));
}

TEST_F(Orvdisk, ImportExportProtect)
{
    ASSERT_EQ(run("create --ntsc --blank " + path("n.svd")).status, 0);
    {
        std::ofstream ppm(dir / "in.ppm", std::ios::binary);
        ppm << "P6\n# a comment\n4 2\n255\n";
        // Eight pixels for the 4 x 2 picture, blue and red in turn. The explicit length 3 is
        // needed because a zero byte would otherwise end the string early.
        for (int i = 0; i < 8; ++i)
            ppm << (i % 2 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3));
    }
    // 49 is the highest track on which a frame can start, as it also takes 50.
    EXPECT_EQ(run("import " + path("n.svd") + " 49 " + path("in.ppm") + " --frame --date '1995-06-01 10:30'").status, 0);
    const Outcome list = run("list " + path("n.svd"));
    EXPECT_NE(list.out.find("49  frame                1995-06-01 10:30"), std::string::npos) << list.out;

    struct Refused {
        std::string args;
        const char* why;
    };
    // The cases run on the disk as the import left it, with 49 and 50 recorded and the rest blank.
    // One passes the disk file itself as the picture, to reach the check of the file's first
    // bytes.
    for (const Refused& r : {Refused{"import " + path("n.svd") + " 50 " + path("in.ppm") + " --frame", "two tracks"},
                             Refused{"import " + path("n.svd") + " 49 " + path("in.ppm") + " --field", "holds a picture"},
                             Refused{"import " + path("n.svd") + " 3 " + path("in.ppm"), "--field or --frame"},
                             Refused{"import " + path("n.svd") + " 3 " + path("n.svd") + " --field", "not a binary"},
                             Refused{"export " + path("n.svd") + " 7 " + path("o.ppm"), "blank"}}) {
        const Outcome res = run(r.args);
        EXPECT_EQ(res.status, 1) << r.args;
        EXPECT_NE(res.out.find(r.why), std::string::npos) << res.out;
    }

    // Track 50 holds the second half, so this export has to step back to 49. The small input was
    // enlarged on import, hence 640 x 480 and not 4 x 2.
    ASSERT_EQ(run("export " + path("n.svd") + " 50 " + path("out.ppm")).status, 0);
    std::ifstream out(dir / "out.ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    out >> magic >> w >> h >> maxval;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    EXPECT_EQ(run("protect " + path("n.svd") + " on").status, 0);
    EXPECT_NE(run("list " + path("n.svd")).out.find("write protected"), std::string::npos);
    // The same command is run again after the protection is cleared and then succeeds, which shows
    // that the protection alone caused the refusal.
    EXPECT_EQ(run("import " + path("n.svd") + " 1 " + path("in.ppm") + " --field").status, 1);
    EXPECT_EQ(run("protect " + path("n.svd") + " off").status, 0);
    EXPECT_EQ(run("import " + path("n.svd") + " 1 " + path("in.ppm") + " --field").status, 0);
}

TEST_F(Orvdisk, ForeignFileIsRefusedWithAClearMessage)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the program reads it.
    std::ofstream(dir / "bad.svd") << "not a disk";
    const Outcome r = run("list " + path("bad.svd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a usable disk image"), std::string::npos);
}

}  // namespace
