#pragma once
// A stage for the script engine: the program in C:\PROG (the current folder, where the folders BMP,
// BMP\MASK and AVI are looked for), the engine's texts in MSG\GB\QPX.MSG, the course in C:\COURSE with its
// scripts in C:\COURSE\WZK, and a window with a 200x100 stage image, a question panel and a media
// player. Scripts are assembled by the course kit at test time. Boxes are answered and recorded;
// the window's news from the engine is recorded.

#include "../dialogs/DialogFixture.h"

#include "core/Logerr.h"
#include "core/Product.h"
#include "core/StringHelpers.h"
#include "platform/qt/CodePageText.h"
#include "dialogs/AVI.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Clock.h"
#include "tools/wzkasm/WzkAssembler.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

inline const QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255),
                  kGreen = qRgb(0, 255, 0), kBlack = qRgb(0, 0, 0);

struct RecordingHost : IEngineHost {
    void QuestionReady() override { ++ready; }
    void ListSelect() override { ++selects; }
    int ready = 0;
    int selects = 0;
};

class EngineTest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        Write("MSG\\GB\\QPX.MSG",
              "text QPX\ntext Script %1 missing\ntext Media %1 missing\ntext File %1 missing\n"
              "text Unknown %1 (%2) in %3 line %4\ntext Id %1 %2 exists (%3 in %4 line %5)\n"
              "text Object %1 not found (%2 in %3 line %4)\ntext Class full %1 (%2 in %3 line %4)\n"
              "text Stage error\ntext No mask %1 %2\ntext Cannot write %1: %2\ntext Cannot read %1: %2\n");
        product = new Product;
        char* course = CopyText("C:\\COURSE");
        product->CourseDir.Append(course);
        CurrentProduct = product;
        WinBox = new TWinBox;
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        image = new TImage(window.get());
        image->setGeometry(0, 0, 200, 100);
        QPixmap designed(200, 100);
        designed.fill(QColor(kWhite));
        image->SetPicture(designed);
        panel = new QLabel("question", window.get());
        panel->setGeometry(10, 150, 300, 100);
        mediaPlayer = new TMediaPlayer(window.get());
        engine = std::make_unique<TQPX>();
        engine->SetContext(window.get(), panel, image, mediaPlayer);
        engine->SetHost(&host);
        engine->Reset();
        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int) {
            auto* winBox = qobject_cast<TWinBox*>(&box);
            boxes.push_back(winBox ? platform::FromQString(winBox->Label->text()) : "(other box)");
            captions.push_back(platform::FromQString(box.windowTitle()));
            if (onBox)
                onBox(box);
            ModalAnswerer::Press(box, answer);
        });
    }
    void TearDown() override {
        answerer.reset();
        engine.reset();
        window.reset();
        delete WinBox;
        WinBox = nullptr;
        CurrentProduct = nullptr;
        FreeTexts(product->CourseDir);
        delete product;
        delete log;
        log = nullptr;
        platform::UseSystemClock();
        DialogFiles::TearDown();
    }

    // Linux path of a course file ("WZK\S1").
    std::string Course(std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (dir / ("COURSE/" + relative)).string();
    }
    // Assembles a script into the course's WZK folder.
    void Script(const std::string& name, const std::string& source) {
        wzkasm::Program program;
        std::string error;
        ASSERT_TRUE(wzkasm::Assemble(source, program, error)) << error;
        testsupport::writeFile(Course("WZK/" + name), program.bytes);
    }
    // Runs a script from its start.
    void Start(const std::string& source, const char* name = "S1") {
        Script(name, source);
        engine->Run(name, -1);
    }
    void Ticks(int n) {
        for (int k = 0; k < n; ++k)
            engine->OnTick();
    }
    QRgb Pixel(int x, int y) const { return image->Picture().toImage().pixel(x, y) | 0xFF000000u; }
    // A picture whose left half is one colour and right half another (mask pictures: black shows).
    void WriteHalves(const std::string& name, int width, int height, QRgb left, QRgb right) const {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
                picture.setPixel(xx, yy, xx < width / 2 ? left : right);
        std::filesystem::create_directories(std::filesystem::path(Native("BMP\\" + name + ".BMP")).parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(Native("BMP\\" + name + ".BMP")), "BMP"));
    }
    // The sounds the scripts asked for (the message box's own sounds left out), "" for a stop.
    std::vector<std::string> Sounds() const {
        std::vector<std::string> names;
        for (const std::string& name : DialogFiles::Sounds())
            if (name.size() <= 1)
                names.push_back(name);
        return names;
    }
    // Digit pictures M0..M9, M# (point), M- and the meter's own picture M, 4 pixels wide, each its
    // own colour: digit d has red d*20; the point blue; '-' dark blue; the blank (own picture) green.
    void WriteMeterDigits() const {
        for (int d = 0; d < 10; ++d)
            WritePicture("M" + std::to_string(d), 4, 6, qRgb(d * 20, 0, 0));
        WritePicture("M#", 4, 6, kBlue);
        WritePicture("M-", 4, 6, qRgb(0, 0, 100));
        WritePicture("M", 4, 6, kGreen);
    }
    Sprite* Object(int id, int cls = ocBmp) { return engine->ObjectOf(cls, id); }
    std::vector<int> List(TArray<int>& list) {
        std::vector<int> out;
        for (uint32_t k = 0; k < list.count; ++k)
            out.push_back(list.Get(int32_t(k)));
        return out;
    }
    // The value a script stored as variable n (from 1) at level 0.
    std::string Value(int n) { return TextAt(engine->variables[0], n - 1); }
    // Traces into a log file; the lines written so far.
    void StartTrace() {
        OptionFlags |= ofLog;
        log = new TLogerr("C:\\TRACE.LOG", bfWrite | bfCreate, '\n');
        engine->trace = log;
    }
    std::vector<std::string> TraceLines() {
        std::vector<std::string> lines;
        std::string text = testsupport::readFile(dir / "TRACE.LOG");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string piece = text.substr(start, end - start);
            if (!piece.empty() && piece.back() == '\r')
                piece.pop_back();
            lines.push_back(piece);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    Product* product = nullptr;
    std::unique_ptr<QWidget> window;
    TImage* image = nullptr;
    QLabel* panel = nullptr;
    TMediaPlayer* mediaPlayer = nullptr;
    RecordingHost host;
    std::unique_ptr<TQPX> engine;
    std::unique_ptr<ModalAnswerer> answerer;
    int answer = mrOk;
    std::function<void(QDialog&)> onBox;  // looks at each box before it is answered
    std::vector<std::string> boxes, captions;
    TLogerr* log = nullptr;
};
