// Every form and box of the player, as a trainee sees them on the demo course, in English and in
// French on a 1024x768 screen (and on the smallest the demo is made for, 800x600): each is saved
// as a picture in test-output/gallery/ for a person to look at, and checked for what a person
// would see as wrong: a text that does not fit its label or button, a tree item or a list column
// cut, two visible controls on top of each other, a window that leaves the screen.

#include "tests/demo/DemoFixture.h"

#include "app/keshview/AnswerControls.h"
#include "engine/QPX.h"
#include "engine/Sprite.h"
#include "texts/qt/QtSystemBox.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"
#include "users/pass.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

QString Name(const QWidget* widget) {
    QString name = widget->objectName().isEmpty() ? QString(widget->metaObject()->className()) : widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) name += " \"" + label->text().left(40) + "\"";
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) name += " \"" + button->text() + "\"";
    return name;
}

// A label's text laid out at the label's width, as it is drawn, stays inside the label.
bool LabelFits(const QLabel* label) {
    if (const auto* box = dynamic_cast<const TBoxLabel*>(label))
        return TextFitsLabel(label, box->LaidOutText(), label->font());
    return TextFitsLabel(label);
}

QSize LaidOut(const QLabel* label) {
    const int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20), flags, label->text()).size();
}

// A button's caption and glyph fit inside its frame.
bool ButtonFits(const QAbstractButton* button) {
    QString caption = button->text();
    caption.remove(QRegularExpression("&(?!&)"));
    const int glyph = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int needed = button->fontMetrics().horizontalAdvance(caption) + glyph + 6;
    return needed <= button->width() && button->fontMetrics().height() <= button->height();
}

// What of a tree's or a list's rows and column captions is cut: each text with its icon fits its
// cell, and every cell is in sight without scrolling sideways.
std::vector<QString> CutItems(const QTreeView* view) {
    std::vector<QString> cut;
    const QAbstractItemModel* model = view->model();
    const int iconWidth = view->iconSize().isValid() ? view->iconSize().width()
                                                     : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
    auto needed = [&](const QFontMetrics& metrics, const QString& text, bool icon) {
        return metrics.horizontalAdvance(text) + (icon ? iconWidth + 4 : 0) + 6;
    };
    if (view->horizontalScrollBar()->maximum() > 0) cut.push_back(view->objectName() + " scrolls sideways");
    const QHeaderView* header = view->header();
    for (int column = 0; column < model->columnCount() && !view->isHeaderHidden(); ++column) {
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        if (!caption.isEmpty() && needed(header->fontMetrics(), caption, false) > header->sectionSize(column))
            cut.push_back("the column caption \"" + caption + "\"");
    }
    std::function<void(const QModelIndex&)> look = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data().toString();
                if (text.isEmpty()) continue;
                const QFont font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : view->font();
                const bool icon = !index.data(Qt::DecorationRole).value<QIcon>().isNull();
                const QRect cell = view->visualRect(index);
                if (needed(QFontMetrics(font), text, icon) > cell.width() || cell.right() >= view->viewport()->width())
                    cut.push_back("the item \"" + text + "\"");
            }
            const QModelIndex first = model->index(row, 0, parent);
            if (view->isExpanded(first)) look(first);
        }
    };
    look(QModelIndex());
    return cut;
}

// The controls a person reads or works: texts, buttons, entries, lists.
bool IsControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget);
}

// The least room a title bar needs beside its caption: an icon and a close button.
constexpr int kTitleBarRoom = 60;

// What is wrong with a window as it shows now.
std::vector<std::string> Problems(QWidget* window) {
    std::vector<std::string> problems;
    auto report = [&](const QString& text) { problems.push_back(text.toStdString()); };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!screen.contains(window->frameGeometry()))
        report(QString("the window (%1x%2) leaves the screen").arg(window->width()).arg(window->height()));

    // The title bar holds the caption beside the window's icon and buttons.
    if (window->isWindow() && !qobject_cast<QMenu*>(window) && !(window->windowFlags() & Qt::FramelessWindowHint)) {
        QFont titleFont = window->font();
        titleFont.setBold(true);
        if (QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarRoom > window->width())
            report("the caption \"" + window->windowTitle() + "\" is cut");
    }

    std::vector<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !IsControl(widget)) continue;
        controls.push_back(widget);
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && !LabelFits(label))
            report(Name(widget) + QString(" is cut (%1x%2 for %3x%4)")
                                      .arg(label->contentsRect().width())
                                      .arg(label->contentsRect().height())
                                      .arg(LaidOut(label).width())
                                      .arg(LaidOut(label).height()));
        if (const auto* tree = qobject_cast<const QTreeView*>(widget))
            for (const QString& item : CutItems(tree)) report(Name(widget) + ": " + item + " is cut");
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty() &&
                                                                         !qobject_cast<const QMenu*>(widget) && !ButtonFits(button))
            report(Name(widget) + QString(" is cut (%1 wide)").arg(button->width()));
    }
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            const QRect ra(a->mapTo(window, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(window, QPoint(0, 0)), b->size());
            if (ra.intersects(rb)) report(Name(a) + " overlaps " + Name(b));
        }
    return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

class Gallery : public DemoPlayer, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DemoPlayer::SetUp();
        std::filesystem::create_directories(folder);
        // Every box is looked at and answered by the step that opened it.
        answerer.reset();
        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int pass) {
            if (pass > 0) return;
            if (onBox)
                onBox(box);
            else
                Look(&box, "box-" + std::to_string(++unnamedBoxes));
            // Yes to a question, Cancel to a dialog, OK to a message.
            for (int code : {mrYes, mrCancel, mrOk})
                for (TBitBtn* button : box.findChildren<TBitBtn*>())
                    if (button->isVisible() && button->ModalResult == code) {
                        ModalAnswerer::Press(box, code);
                        return;
                    }
            ModalAnswerer::Press(box, mrCancel);
        });
    }

    const std::string language = GetParam();
    // gallery/ for the usual screen, gallery-<W>x<H>/ for another.
    const std::filesystem::path folder = [] {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        return testsupport::outputDir() / (size == "1024x768" ? std::string("gallery") : "gallery-" + size);
    }();

    // The player started on the course in the language, as "keshplayer -l <language>".
    StartupStatus StartIn() {
        static char name[] = "keshplayer", option[] = "-l";
        static char code[8];
        std::snprintf(code, sizeof code, "%s", language.c_str());
        static char* argv[] = {name, option, code, nullptr};
        application = std::make_unique<TApplication>(3, argv);
        Application = application.get();
        InitGlobals();
        return CreateForms();
    }

    // Saves the window's picture and checks it.
    void Look(QWidget* window, const std::string& what) {
        // Layouts settle before the window is painted.
        for (int round = 0; round < 4; ++round)  // a layout's new size asks its parent's again
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const std::string file = (folder / (language + "-" + what + ".png")).string();
        EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(file))) << file;
        const std::vector<std::string> problems = Problems(window);
        EXPECT_TRUE(problems.empty()) << language << " " << what << ":" << Joined(problems);
        ++looked;
    }

    // Shows a modal window through show, looking at it as what.
    void LookAtBox(const std::string& what, const std::function<void()>& show) {
        bool seen = false;
        onBox = [&](QDialog& box) {
            Look(&box, what);
            seen = true;
        };
        show();
        onBox = nullptr;
        EXPECT_TRUE(seen) << what << " was not shown";
    }

    std::function<void(QDialog&)> onBox;
    int unnamedBoxes = 0;
    int looked = 0;
};

TEST_P(Gallery, EveryFormAndBoxShowsItsTextsWhole) {
    ASSERT_EQ(StartIn(), ssStarted);
    ASSERT_STREQ(Settings.Get(ckLanguage), language.c_str());
    const bool french = language == "FR";

    // The splash window, shown at start-up.
    ASSERT_NE(WinSplash, nullptr);
    Look(WinSplash, "splash");

    // The sign-in list at the start timer's first tick.
    KeshWin->CommencerClick();
    ASSERT_TRUE(UsrList->isVisible());
    KeshWin->show();
    Look(UsrList, "sign-in-list");

    // The message box: every button set, each with an icon, then a long text.
    const char* question = french ? "Voulez-vous vraiment arr\xEAter le cours maintenant ?"
                                  : "Do you really want to stop the course now?";
    const uint16_t icons[] = {iconStop, iconQuestion, iconWarning, iconInfo};
    const uint16_t sets[] = {btnYes,   btnNo,   btnOk,          btnIgnore,          btnCancel, btnRetry,
                             btnAbort, btnYesNo, btnOkCancel, btnYesNoCancel, btnAbortRetryIgnore};
    int n = 0;
    for (uint16_t set : sets) {
        const uint16_t icon = icons[n % 4];
        LookAtBox("msgbox-" + std::to_string(++n), [&] {
            ShowMsgBox(WinBox, question, french ? "Arr\xEAt" : "Stop", nullptr, 0, icon, set);
        });
    }
    const std::string longText =
        std::string(french ? "Le fichier des r\xE9sultats ne peut pas \xEAtre \xE9" "crit. V\xE9rifiez que le dossier "
                             "du cours existe et que vous avez le droit d'y \xE9" "crire, puis recommencez."
                           : "The score file cannot be written. Check that the course folder exists and that "
                             "you may write in it, then try again.") +
        "\n\nC:\\COURSE\\DEMO\\" + language + "\\TRAINEES\\SCORES\\ARCHIVE\\2026\\SPRING\\SESSION\\MORNING\\"
        "MEASUREMENTS\\PRESSURE\\SCO001.001\n"
        "SCORES_ARCHIVE_2026_SPRING_SESSION_MORNING_MEASUREMENTS_PRESSURE_TEMPERATURE_FLUIDS_CONDENSER.DAT\n" +
        (french ? "Vos r\xE9ponses pr\xE9" "c\xE9" "dentes sont gard\xE9" "es." : "Your earlier answers are kept.");
    LookAtBox("msgbox-long-text", [&] {
        ShowMsgBox(WinBox, longText.c_str(), french ? "Erreur" : "Error", nullptr, 0, iconStop, btnRetry);
    });

    // The About box from the Help menu, the retype dialog, the password and the options dialogs.
    LookAtBox("about", [] { KeshWin->AboutMeClick(); });
    LookAtBox("retype", [] { ConfirmName(EditView, "ALICE"); });
    LookAtBox("password", [] { Passwd->ShowModal(); });
    LookAtBox("options", [] {
        UserOption->editedGroup = 1;
        UserOption->editedUser = 1;
        UserOption->ShowModal();
    });

    // The system's error box, as a missing file shows it.
    LookAtBox("system-error-box", [] {
        const SystemBoxHandler recorder = SetSystemBoxHandler(nullptr);
        UseQtSystemBox();
        ShowSystemError("C:\\COURSE\\FLUID.DAT", 2);
        SetSystemBoxHandler(recorder);
    });
    // A message file's path as its caption, wider than the screen.
    LookAtBox("system-error-box-long-caption", [&] {
        std::string path = "C:\\COURSE\\MSG\\" + language;
        while (path.size() < 240) path += "\\MEASUREMENTS";
        path += "\\STEP01.MSG";
        const SystemBoxHandler recorder = SetSystemBoxHandler(nullptr);
        UseQtSystemBox();
        ShowSystemBox(french ? "Le fichier est endommag\xE9." : "The file is damaged.", path.c_str(), sbError);
        SetSystemBoxHandler(recorder);
    });

    // ALICE signs in; the main window with the first question, and its Help menu.
    QTreeWidgetItem* alice = UsrList->ListView->topLevelItem(0);
    ASSERT_NE(alice, nullptr);
    QTest::mouseClick(UsrList->ListView->viewport(), Qt::LeftButton, {}, UsrList->ListView->visualItemRect(alice).center());
    ASSERT_TRUE(WaitFor(AnswersEnabled))
        << "the first question never got its answers";
    Look(KeshWin, "main-window-question");
    KeshWin->Help->popup(KeshWin->mapToGlobal(QPoint(100, 20)));
    ASSERT_TRUE(WaitFor([] { return KeshWin->Help->isVisible(); }, 2000));
    Look(KeshWin->Help, "help-menu");
    for (QAction* item : KeshWin->Help->actions()) EXPECT_NE(item->text(), "-") << "a separator shows no dash";
    KeshWin->Help->hide();

    // On to the valve's question: its stage picture's menu.
    for (int question = 1; question <= 2; ++question) {
        ASSERT_TRUE(WaitFor(AnswersEnabled)) << "question " << question << " never got its answers";
        QTest::mouseClick(AnswerButtons(KeshWin)[0], Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return KeshWin->BitBtn1->isEnabled(); }, 5000));
        QTest::mouseClick(KeshWin->BitBtn1, Qt::LeftButton);
    }
    TSpriteImage* valve = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        if (!KeshWin->engine->IsFinished()) return false;
        for (TSpriteImage* control : KeshWin->engine->PictureControls())
            if (control && control->PopupMenu && !control->PopupMenu->isEmpty()) valve = control;
        return valve != nullptr;
    })) << "the valve's stage never reported ready";
    Look(KeshWin, "main-window-valve");
    valve->PopupMenu->popup(valve->mapToGlobal(QPoint(valve->width() / 2, valve->height() / 2)));
    ASSERT_TRUE(WaitFor([&] { return valve->PopupMenu->isVisible(); }, 2000));
    Look(valve->PopupMenu, "valve-menu");
    for (QAction* item : valve->PopupMenu->actions()) EXPECT_NE(item->text(), "-") << "a separator shows no dash";
    valve->PopupMenu->hide();
    // A wrong choice: its box, then the question again with the choice's text.
    QAction* close = valve->PopupMenu->actions().last();
    LookAtBox("valve-wrong-choice", [&] { close->trigger(); });
    Look(KeshWin, "main-window-valve-wrong-choice");

    // The video window with a short clip.
    std::filesystem::create_directories(course / "AVI");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=240x180:rate=25:duration=1",
                            "-c:v", "rawvideo", "-pix_fmt", "bgr24",
                            QString::fromStdString((course / "AVI" / "GALLERY.AVI").string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    TAVIview video;
    PlayAvi(&video, 200, 150, 0, "AVI\\GALLERY.AVI");
    ASSERT_TRUE(WaitFor([&] { return video.isVisible(); }, 2000));
    QTest::qWait(200);
    Look(&video, "video");
    video.close();

    EXPECT_EQ(unnamedBoxes, 2) << "the name's confirmation and the welcome, nothing else";
    EXPECT_EQ(answerer->Unanswered(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, Gallery, testing::Values("GB", "FR"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
