// stage_bench: what one engine tick costs on two stages, offscreen.
//   demo     the demo course (built by the course kit from demo/), its three question scripts in
//            turn on a 759x470 stage, as the player runs them
//   stage20  20 pictures on a 1024x768 stage: ten move from edge to edge (partly off the stage at
//            each end), ten blink, half of them drawn through masks, some of odd widths
// Ticks are called directly (the engine's timer never fires) while the script animates, and timed
// one by one. Then the engine runs on its own 50 ms timer for some seconds, and the UI thread's
// CPU time over the wall time gives its share of one core while the stage animates, with the part
// spent inside the ticks; the same loop without a script gives the bench's own floor.
//
//   build/bench/stage_bench [--ticks N] [--seconds S] [--only demo|stage20]

#include "core/Globals.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
#include "dialogs/ModalHook.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Path.h"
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
    double seconds = 5;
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
    Stage(int width, int height, const QImage& designed) {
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
        engine.Reset();
        engine.RestoreBackground();
        engine.SetStageSize(width, height, 0xF2E8DC);
        QApplication::processEvents();
    }
    ~Stage() { engine.timer->stop(); }
    void QuestionReady() override { ++ready; }
    void ListSelect() override {}

    QWidget window;
    TImage* image = nullptr;
    TQPX engine;
    int ready = 0;
};

// Runs the scripts in turn, each as long as it animates (the engine's timer would run), and
// times the ticks. Qt paints what a tick changed at its next frame, not at once: the repaints are
// left to the event loop between ticks and counted in the UI thread's share below.
std::vector<double> TimeTicks(Stage& stage, const std::vector<std::string>& scripts, int ticks) {
    using clock = std::chrono::steady_clock;
    std::vector<double> times;
    size_t next = 0;
    while (int(times.size()) < ticks) {
        stage.engine.Run(scripts[next].c_str(), -1);
        next = (next + 1) % scripts.size();
        // The timer runs (the script's end stops it) but never fires while the ticks are timed.
        stage.engine.timer->setInterval(std::numeric_limits<int>::max());
        while (stage.engine.timer->isActive() && int(times.size()) < ticks) {
            clock::time_point start = clock::now();
            stage.engine.OnTick();
            times.push_back(Micros(clock::now() - start));
            QApplication::processEvents();
        }
    }
    stage.engine.timer->stop();
    stage.engine.timer->setInterval(50);
    return times;
}

struct Share {
    double thread = 0;  // the UI thread's CPU time over the wall time
    double ticks = 0;   // the part of it inside the ticks
    int count = 0;      // ticks
};

// The engine on its own timer for the given seconds, the next script started as soon as one has
// ended (none given: the bench's own event loop alone).
Share UiShare(Stage& stage, const std::vector<std::string>& scripts, double seconds) {
    Share share;
    double inTicks = 0;
    // The engine's own handler, timed.
    QObject::disconnect(stage.engine.timer, &QTimer::timeout, nullptr, nullptr);
    QMetaObject::Connection ticking = QObject::connect(stage.engine.timer, &QTimer::timeout, [&] {
        double start = ThreadSeconds();
        stage.engine.OnTick(stage.engine.timer);
        inTicks += ThreadSeconds() - start;
        ++share.count;
    });
    size_t next = 0;
    QObject watch;  // takes the pending checks with it
    std::function<void()> follow = [&] {
        if (!scripts.empty() && !stage.engine.timer->isActive()) {
            stage.engine.Run(scripts[next].c_str(), -1);
            next = (next + 1) % scripts.size();
        }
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

void Report(const char* name, const char* size, const std::vector<double>& times, const Share& share,
            const Share& idle) {
    Spread t = SpreadOf(times);
    std::printf("%-8s %-9s %5zu ticks  median %7.1f us  p90 %7.1f us  mean %7.1f us  max %8.1f us\n", name, size,
                times.size(), t.median, t.p90, t.mean, t.max);
    std::printf("%-8s %-9s UI thread %.2f%% of a core at the 50 ms tick, %.2f%% of it in %d ticks (idle loop %.2f%%)\n",
                "", "", share.thread * 100, share.ticks * 100, share.count, idle.thread * 100);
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
    } const cases[] = {
        {"demo", 759, 470, {"PUMP", "GAUGE", "VALVE"}},
        {"stage20", 1024, 768, {"STAGE20"}},
    };
    for (const Case& c : cases) {
        if (!options.only.empty() && options.only != c.name)
            continue;
        QImage designed(QString::fromStdString((course / "BMP/DEMO.BMP").string()));
        designed = designed.convertToFormat(QImage::Format_RGB32).scaled(c.width, c.height);
        auto stage = std::make_unique<Stage>(c.width, c.height, designed);
        std::vector<double> times = TimeTicks(*stage, c.scripts, options.ticks);
        Share share = UiShare(*stage, c.scripts, options.seconds);
        Share idle = UiShare(*stage, {}, std::min(options.seconds, 2.0));
        char size[16];
        std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
        Report(c.name, size, times, share, idle);
    }
    if (answerer.Boxes() > 0)
        std::printf("stage_bench: %d boxes opened during the runs (script errors?)\n", answerer.Boxes());
    CurrentProduct = nullptr;
    fs::current_path(drive);
    std::error_code ignored;
    fs::remove_all(drive, ignored);
    return 0;
}
