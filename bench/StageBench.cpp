// stage_bench: what one engine tick costs on two stages, offscreen.
//   demo     the demo course (built by the course kit from demo/): its four question scripts in
//            turn on a 796x556 stage, as the player runs them after a sign-in
//   stage20  20 pictures on a 1024x768 stage: ten move from edge to edge (partly off the stage at
//            each end), ten blink, half of them drawn through masks, some of odd widths
// Ticks are called directly (the engine's timer never fires) for as long as the engine's timer
// runs, that is until the script has ended and nothing moves, and timed one by one: the ticks
// while a picture moves apart from those on a still stage (a script's instructions with nothing
// animated). Then the engine runs on its own 50 ms timer for some seconds, and the UI thread's
// CPU time over the wall time gives its share of one core while the scripts run, with the part
// spent inside the ticks; the same loop without a script gives the bench's own floor, and after
// a script of the demo has ended the bench counts the ticks that still come.
//
//   build/bench/stage_bench [--ticks N] [--seconds S] [--only demo|stage20]

#include "core/Globals.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
#include "dialogs/ModalHook.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Path.h"
#include "platform/qt/QtNotices.h"
#include "tools/coursekit/CourseKit.h"
#include "tools/wzkasm/WzkAssembler.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    int ticks = 3000;
    double seconds = 8;
    std::string only;
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Spread {
    double median = 0, p90 = 0, max = 0, mean = 0;
};

Spread SpreadOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back(), sum / double(v.size())};
}

// A stage as the main window hands it to the engine: the window, the stage image with its
// designed picture, a question panel over it and the media player.
struct Stage : IEngineHost {
    Stage(int width, int height, const QImage& designed) : width(width), height(height) {
        window.resize(std::max(width, 400), height + 120);
        image = new TImage(&window);
        image->setGeometry(0, 0, width, height);
        image->SetPicture(QPixmap::fromImage(designed));
        image->lower();
        auto* label = new QLabel("Which way does the pump drive the water?", &window);
        label->setGeometry(20, height - 60, 360, 40);
        label->setAutoFillBackground(true);
        auto* player = new TMediaPlayer(&window);
        player->setGeometry(0, height, TMediaPlayer::kBarWidth, TMediaPlayer::kBarHeight);
        window.show();
        engine.SetContext(&window, label, image, player);
        engine.SetHost(this);
        SignIn();
        QApplication::processEvents();
    }
    ~Stage() { engine.timer->stop(); }
    // What the main window does to the stage from the sign-in list to a trainee's first question.
    void SignIn() {
        engine.Reset();
        engine.RestoreBackground();
        engine.SetStageSize(width, height, 0xF2E8DC);
    }
    bool Moving() const { return engine.animated[ocBmp].count > 0; }
    void QuestionReady() override { ++ready; }
    void ListSelect() override {}

    int width, height;
    QWidget window;
    TImage* image = nullptr;
    TQPX engine;
    int ready = 0;
};

struct ScriptTicks {
    std::string name;
    int moving = 0, still = 0;
};

struct Timed {
    std::vector<double> moving, still;  // microseconds a tick
    std::vector<ScriptTicks> pass;      // the first whole pass through the scripts
};

// Runs passes through the scripts, each pass from a sign-in, each script for as long as the
// engine's timer runs, and times the ticks. Qt paints what a tick changed at its next frame, not
// at once: the repaints are left to the event loop between ticks and counted in the UI thread's
// share below.
Timed TimeTicks(Stage& stage, const std::vector<std::string>& scripts, int ticks) {
    using clock = std::chrono::steady_clock;
    Timed timed;
    auto total = [&] { return int(timed.moving.size() + timed.still.size()); };
    for (bool first = true; total() < ticks; first = false) {
        stage.SignIn();
        std::vector<ScriptTicks> pass;
        for (const std::string& script : scripts) {
            if (total() >= ticks)
                break;
            ScriptTicks counted{script};
            stage.engine.Run(script.c_str(), -1);
            // The timer runs (the script's end with nothing moving stops it) but never fires
            // while the ticks are timed.
            stage.engine.timer->setInterval(std::numeric_limits<int>::max());
            while (stage.engine.timer->isActive() && total() < ticks) {
                const bool movedBefore = stage.Moving();
                clock::time_point start = clock::now();
                stage.engine.OnTick();
                const double t = Micros(clock::now() - start);
                if (movedBefore || stage.Moving()) {
                    timed.moving.push_back(t);
                    ++counted.moving;
                } else {
                    timed.still.push_back(t);
                    ++counted.still;
                }
                QApplication::processEvents();
            }
            stage.engine.timer->setInterval(50);
            pass.push_back(counted);
        }
        if (first)
            timed.pass = pass;
    }
    stage.engine.timer->stop();
    return timed;
}

struct Share {
    double thread = 0;  // the UI thread's CPU time over the wall time
    double ticks = 0;   // the part of it inside the ticks
    int count = 0;      // ticks
};

// Runs the event loop for the given seconds with the engine's own handler timed: the share of
// the UI thread and of the ticks. Whenever the engine's timer has stopped, next() may start a
// script.
Share UiShare(Stage& stage, double seconds, const std::function<void()>& next) {
    Share share;
    double inTicks = 0;
    QObject::disconnect(stage.engine.timer, &QTimer::timeout, nullptr, nullptr);
    QMetaObject::Connection ticking = QObject::connect(stage.engine.timer, &QTimer::timeout, [&] {
        double start = ThreadSeconds();
        stage.engine.OnTick(stage.engine.timer);
        inTicks += ThreadSeconds() - start;
        ++share.count;
    });
    QObject watch;  // takes the pending checks with it
    std::function<void()> follow = [&] {
        if (next && !stage.engine.timer->isActive())
            next();
        QTimer::singleShot(50, &watch, follow);
    };
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    follow();
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = ThreadSeconds();
    loop.exec();
    double cpu = ThreadSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    stage.engine.timer->stop();
    QObject::disconnect(ticking);
    QObject::connect(stage.engine.timer, &QTimer::timeout, stage.engine.timer,
                     [&engine = stage.engine] { engine.OnTick(engine.timer); });
    if (wall > 0) {
        share.thread = cpu / wall;
        share.ticks = inTicks / wall;
    }
    return share;
}

// The scripts on the 50 ms timer, the next one started as soon as one has ended, a pass through
// them from a sign-in.
Share ScriptsShare(Stage& stage, const std::vector<std::string>& scripts, double seconds) {
    size_t next = 0;
    return UiShare(stage, seconds, [&] {
        if (next == 0)
            stage.SignIn();
        stage.engine.Run(scripts[next].c_str(), -1);
        next = (next + 1) % scripts.size();
    });
}

// The ticks that come in the given seconds once the script has ended on its own (-1: it did not
// end within half a minute).
int TicksAfterTheEnd(Stage& stage, const std::string& script, double seconds) {
    stage.SignIn();
    stage.engine.Run(script.c_str(), -1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stage.engine.timer->isActive() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (stage.engine.timer->isActive())
        return -1;
    return UiShare(stage, seconds, nullptr).count;
}

void Report(const char* name, const char* size, const Timed& timed, const Share& share, const Share& idle,
            int afterTheEnd) {
    auto line = [](const char* first, const char* second, const char* kind, const std::vector<double>& times) {
        Spread t = SpreadOf(times);
        std::printf("%-8s %-9s %-6s %5zu ticks  median %7.1f us  p90 %7.1f us  mean %7.1f us  max %8.1f us\n", first,
                    second, kind, times.size(), t.median, t.p90, t.mean, t.max);
    };
    line(name, size, "moving", timed.moving);
    line("", "", "still", timed.still);
    std::string pass;
    for (const ScriptTicks& s : timed.pass)
        pass += " " + s.name + " " + std::to_string(s.moving + s.still) + " (" + std::to_string(s.moving) + " moving)";
    std::printf("%-8s %-9s a pass:%s\n", "", "", pass.c_str());
    std::printf("%-8s %-9s UI thread %.2f%% of a core at the 50 ms tick, %.2f%% of it in %d ticks (idle loop %.2f%%)\n",
                "", "", share.thread * 100, share.ticks * 100, share.count, idle.thread * 100);
    if (afterTheEnd >= 0)
        std::printf("%-8s %-9s after a script's end: %d ticks in 2 s\n", "", "", afterTheEnd);
}

// The 20 pictures of the synthetic stage, their masks and frames, and its script.
void WriteStage20(const fs::path& course) {
    fs::create_directories(course / "BMP/MASK");
    fs::create_directories(course / "WZK");
    auto save = [&](const QImage& picture, const std::string& relative) {
        picture.save(QString::fromStdString((course / relative).string()), "BMP");
    };
    std::string script = "ClearAllBmp\n";
    for (int k = 0; k < 20; ++k) {
        const int w = 60 + 7 * (k % 5), h = 40 + 5 * (k % 4);  // widths 60, 67, 74, 81, 88
        const bool masked = k % 2 == 1;
        const QColor colour = QColor::fromHsv(k * 18, 200, 220);
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(masked ? Qt::black : colour);
        QImage mask(w, h, QImage::Format_RGB32);
        mask.fill(Qt::white);
        {
            QPainter paint(&picture), paintMask(&mask);
            paint.setPen(Qt::NoPen);
            paint.setBrush(colour);
            paint.drawEllipse(0, 0, w, h);
            paint.setBrush(Qt::white);
            paint.drawRect(w / 3, h / 3, w / 3, h / 3);
            paintMask.setPen(Qt::NoPen);
            paintMask.setBrush(Qt::black);
            paintMask.drawEllipse(0, 0, w, h);
        }
        char name[16];
        std::snprintf(name, sizeof name, "S%02d", k);
        save(picture, std::string("BMP/") + name + ".BMP");
        if (masked)
            save(mask, std::string("BMP/MASK/") + name + ".BMP");
        const int id = k + 1;
        if (k < 10) {
            script += "Bmp \"" + std::string(name) + "\" " + std::to_string(5 + 20 * k) + " " + std::to_string(20 + 72 * k) +
                      " @" + std::to_string(id) + "\n";
        } else {
            const int col = (k - 10) % 5, row = (k - 10) / 5;
            script += "Bmp \"" + std::string(name) + "\" " + std::to_string(120 + 170 * col) + " " +
                      std::to_string(250 + 200 * row) + " @" + std::to_string(id) + "\n";
        }
    }
    // Frames for the last two blinkers.
    for (int f = 0; f < 4; ++f) {
        QImage frame(81, 55, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv(60 * f, 180, 230));
        char name[16];
        std::snprintf(name, sizeof name, "F#%02d", f);
        save(frame, std::string("BMP/") + name + ".BMP");
    }
    for (int k = 10; k < 18; ++k)
        script += "Mask " + std::to_string(k % 4 + 1) + " @" + std::to_string(k + 1) + "\n";
    script += "Mask \"F\" 1 @19\nMask \"F\" 2 @20\n";
    script += "top:\nLoop 1000 :out\n";
    for (int to : {990, -50})
        for (int k = 0; k < 10; ++k)
            script += "MoveTo " + std::to_string(to) + " " + std::to_string(20 + 72 * k) + " " +
                      std::to_string(6 + k) + " @" + std::to_string(k + 1) + "\n";
    script += "EndLoop :top\nout:\n";
    std::FILE* file = std::fopen((course / "WZK/STAGE20.asm").string().c_str(), "w");
    if (file) {
        std::fputs(script.c_str(), file);
        std::fclose(file);
    }
}

bool Assemble(const fs::path& course, const char* name) {
    std::string error;
    const fs::path source = course / "WZK" / (std::string(name) + ".asm");
    if (!wzkasm::AssembleFile(source.string(), (course / "WZK" / name).string(), error)) {
        std::fprintf(stderr, "stage_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--ticks" && k + 1 < argc)
            options.ticks = std::max(1, std::atoi(argv[++k]));
        else if (a == "--seconds" && k + 1 < argc)
            options.seconds = std::max(0.1, std::atof(argv[++k]));
        else if (a == "--only" && k + 1 < argc)
            options.only = argv[++k];
        else {
            std::fprintf(stderr, "usage: stage_bench [--ticks N] [--seconds S] [--only demo|stage20]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::QuietenQtNotices();  // what the offscreen platform cannot do is no news here
    QApplication application(argc, argv);

    // The course on a drive of its own: C:\COURSE, with the program's folders (BMP, MSG) in it.
    char pattern[] = "/tmp/stage_bench.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("stage_bench");
        return 1;
    }
    const fs::path drive = pattern, course = drive / "COURSE";
    std::string error;
    if (!coursekit::BuildCourse(DEMO_SOURCE, course.string(), error)) {
        std::fprintf(stderr, "stage_bench: the demo course: %s\n", error.c_str());
        return 1;
    }
    WriteStage20(course);
    if (!Assemble(course, "STAGE20"))
        return 1;
    platform::SetDriveRoot(drive.string());
    platform::SetProgramPath("C:\\COURSE\\keshplayer.EXE");
    fs::current_path(course);
    Settings.Store(ckLanguage, "GB");
    Product product;
    product.CourseDir.Append(strdup("C:\\COURSE"));
    CurrentProduct = &product;
    // No box may stop a run: one that opens is answered and counted.
    ModalAnswerer answerer([](QDialog& box, int) {
        if (auto* winBox = qobject_cast<TWinBox*>(&box))
            std::fprintf(stderr, "stage_bench: box: %s\n", winBox->Label->text().toLocal8Bit().constData());
        ModalAnswerer::Press(box, mrOk);
    });

    std::printf("stage_bench: %d ticks a stage, then %.1f s on the 50 ms timer (offscreen)\n", options.ticks,
                options.seconds);
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::string> scripts;
        bool ends;  // its scripts end and their pictures come to rest
    } const cases[] = {
        {"demo", 796, 556, {"PUMP", "GAUGE", "VALVE", "CLIP"}, true},
        {"stage20", 1024, 768, {"STAGE20"}, false},
    };
    for (const Case& c : cases) {
        if (!options.only.empty() && options.only != c.name)
            continue;
        QImage designed(QString::fromStdString((course / "BMP/DEMO.BMP").string()));
        designed = designed.convertToFormat(QImage::Format_RGB32).scaled(c.width, c.height);
        auto stage = std::make_unique<Stage>(c.width, c.height, designed);
        Timed timed = TimeTicks(*stage, c.scripts, options.ticks);
        Share share = ScriptsShare(*stage, c.scripts, options.seconds);
        Share idle = UiShare(*stage, std::min(options.seconds, 2.0), nullptr);
        int afterTheEnd = c.ends ? TicksAfterTheEnd(*stage, c.scripts.front(), 2.0) : -1;
        char size[16];
        std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
        Report(c.name, size, timed, share, idle, afterTheEnd);
    }
    if (answerer.Boxes() > 0)
        std::printf("stage_bench: %d boxes opened during the runs (script errors?)\n", answerer.Boxes());
    CurrentProduct = nullptr;
    fs::current_path(drive);
    std::error_code ignored;
    fs::remove_all(drive, ignored);
    return 0;
}
