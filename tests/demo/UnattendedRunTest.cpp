// The player program on the demo course as run-demo starts it without a display: offscreen, in
// automatic mode with the demo's first trainee on the command line and KESH_UNATTENDED set. It
// ends by itself after one pass, at its time limit, or when start-up fails; it says what it
// played and every box it answered.

#include "tests/demo/DemoFixture.h"

#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace {

struct RunCase {
    const char* name;
    const char* removed;  // a file of the course taken away first; "" for none
    const char* screen;   // the screen's size; "" for the offscreen platform's own
    int seconds;          // KESH_UNATTENDED
    int exitCode;
    std::vector<std::string> said;  // in this order
};

class UnattendedPlayer : public DemoCourse {
protected:
    // Runs the player in the course folder; its exit code, and what it wrote in output.
    int Run(const std::string& screen, int seconds, std::string& output) {
        // A new file, not one written over: the last run's process may still hold its text
        // (ETXTBSY) for a moment after it has been reported ended.
        fs::remove(course / "keshplayer");
        fs::copy_file(KESHPLAYER_COMMAND, course / "keshplayer");
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!screen.empty()) {
            int width = 0, height = 0;
            std::sscanf(screen.c_str(), "%dx%d", &width, &height);
            const fs::path config = course / "screen.json";
            testsupport::writeFile(config, "{ \"screens\": [ { \"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": " +
                                               std::to_string(width) + ", \"height\": " + std::to_string(height) +
                                               ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n");
            env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config.string()));
        }
        env.insert("KESH_UNATTENDED", QString::number(seconds));
        player.setProcessEnvironment(env);
        player.setWorkingDirectory(QString::fromStdString(course.string()));
        player.start(QString::fromStdString((course / "keshplayer").string()), {"-s", "1:1:1:1"});
        EXPECT_TRUE(player.waitForFinished((seconds + 30) * 1000)) << "the player did not end by itself";
        output = player.readAllStandardError().toStdString();
        return player.exitStatus() == QProcess::NormalExit ? player.exitCode() : -1;
    }
};

TEST_F(UnattendedPlayer, EndsByItselfAndSaysWhatItPlayedAndAnswered) {
    const RunCase cases[] = {
        {"one pass", "", "", 60, 0,
         {"sign-in: Demo group, ALICE", "box \"Demo group\" Are you ALICE?", "answered Yes",
          "question 1: Where does a centrifugal pump", "question 2: ", "question 3: Right-click the valve", "question 4: ",
          "clip AVI\\PUMP.AVI plays in the video window (192x144)", "Score ",
          "the sign-in list is back: one pass through the course is done", "box \"Quit\" Quit the training?"}},
        {"one pass on the smallest screen", "", "800x600", 60, 0, {"question 4: ", "Score "}},
        {"a box at start-up", "PRODUCT.DAT", "", 60, 2, {"box ", "PRODUCT.DAT", "answered OK"}},
        {"a screen too small", "", "640x480", 60, 2,
         {"box \"Display\" This display mode is not supported", "answered OK"}},
        {"the time limit", "", "", 2, 1, {"time limit of 2 s reached"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.removed) fs::remove(course / c.removed);
        std::string output;
        EXPECT_EQ(Run(c.screen, c.seconds, output), c.exitCode) << output;
        size_t at = 0;
        for (const std::string& line : c.said) {
            const size_t found = output.find(line, at);
            EXPECT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << output;
            if (found != std::string::npos) at = found + line.size();
        }
        // Only the run's own lines: none of Qt's notices about a machine without a sound server
        // or a display.
        EXPECT_EQ(output.find("PulseAudioService"), std::string::npos) << output;
        EXPECT_EQ(output.find("This plugin does not support"), std::string::npos) << output;
        // A session given on the command line writes no history.
        EXPECT_FALSE(Exists("DEMO/GB/HST001.001"));
        if (*c.removed) fs::copy_file(fs::path(DEMO_SOURCE) / c.removed, course / c.removed);
    }
}

}  // namespace
