// Pictures of the sign-in list, the password dialog, the options dialog and the About box for a
// person to look at, in the tests' output folder; the test checks that the rows and captions are
// really drawn.

#include "UsersFixture.h"

#include "dialogs/about.h"
#include "platform/qt/Launcher.h"
#include "users/UserOpt.h"

namespace {

// Pixels of an image darker than mid-grey: glyphs and icons drawn on a light ground.
int DarkPixels(const QImage& image) {
    // A null image has width and height 0 and so counts 0, which fails the callers' minimum.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 110) ++dark;
    return dark;
}

void Save(const QImage& shot, const char* name) {
    // ASSERT leaves only this function, not the calling test, so the remaining pictures are still
    // taken after one fails.
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString((testsupport::outputDir() / name).string())));
}

class UsersScreenshots : public UsersFiles {};

TEST_F(UsersScreenshots, SignInListAndItsDialogs) {
    Settings.Store(ckLanguage, "GB");
    tables.groups = {FakeTables::Group(2, "MONTAGE")};
    ListedUser user = FakeTables::User(2, 3, "PAUL");
    user.state = -1;
    user.optionsAllowed = 1;
    std::snprintf(user.password, sizeof user.password, "%s", Scrambled("TOPF").c_str());
    // Add stores a copy of the record, so state, options right and password must be filled in
    // before this call.
    tables.Add(user);

    TUsrList list;
    list.show();
    // Lets the pending layout and paint events run before the list is grabbed.
    QApplication::processEvents();
    const QImage listShot = list.grab().toImage();
    Save(listShot, "users-signin-list.png");
    // Only the viewport is grabbed, so dark pixels of the frame around the rows cannot make up the
    // count.
    const QImage rowShot = list.ListView->viewport()->grab().toImage();
    EXPECT_GT(DarkPixels(rowShot), 40) << "the user's row is drawn";

    QImage passwordShot;
    {
        ModalAnswerer answerer([&](QDialog& dialog, int) {
            Type(passwd->Edit, "topf");
            // Grabbed inside the callback, while the dialog is on show; the image is declared
            // outside so that it outlives the answerer.
            passwordShot = dialog.grab().toImage();
            ModalAnswerer::Press(dialog, mrCancel);
        });
        passwd->ShowModal();
    }
    Save(passwordShot, "users-password.png");
    // Counted after the dialog has closed, so this relies on Cancel leaving the four typed
    // characters in the entry.
    EXPECT_GT(DarkPixels(passwd->Edit->grab().toImage()), 20) << "the entry's '#' characters";

    // The fluid list and the program INI must be in place before the options dialog is shown, as
    // it reports either one missing in a box.
    testsupport::writeFile(OnDrive("COURSE\\FLUID.DAT"), "R22\r\nR134a\r\n");
    testsupport::writeFile(OnDrive("PROG\\KESH.INI"), "Gaz=R22\r\n");
    TUserOption options;
    QImage optionsShot;
    {
        ModalAnswerer answerer([&](QDialog& dialog, int) {
            optionsShot = dialog.grab().toImage();
            ModalAnswerer::Press(dialog, mrCancel);
        });
        options.ShowModal();
    }
    Save(optionsShot, "users-options.png");

    platform::RecordingLauncher launcher;
    // The override is declared after the launcher it refers to and is therefore destroyed before
    // it.
    platform::LauncherOverride useLauncher(launcher);
    // Texts are numbered by their order, so the bare "text" lines hold places: dropping one would
    // shift every text after it.
    Write("MSG\\GB\\ABOUT.MSG", "text (c) %1\ntext\ntext Kurs\ntext Alle Rechte vorbehalten.\ntext Post:\ntext Netz:\n"
                                "text %1 %2 %3 %4\ntext Kontakt:\ntext a@example.org\ntext\ntext ?\ntext OK\n");
    TApropos about;
    QImage aboutShot;
    {
        ModalAnswerer answerer([&](QDialog& dialog, int) {
            aboutShot = dialog.grab().toImage();
            ModalAnswerer::Press(dialog, mrOk);
        });
        about.ShowModal();
    }
    Save(aboutShot, "about-box.png");
}

}  // namespace
