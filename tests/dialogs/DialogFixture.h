#pragma once
// A course folder for the dialogs: the program in C:\PROG with the message box's texts in two
// languages, the sound names, the icon pictures and the wave files, made in a temporary drive;
// the current folder is the program's, where pictures and sounds are looked for. Sounds are
// recorded, not played; boxes of the system are recorded (MessageFiles).

#include "../texts/MessageFixture.h"

#include "core/Globals.h"
#include "dialogs/Form.h"
#include "dialogs/ModalHook.h"
#include "platform/qt/SoundPlayer.h"

#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <string>
#include <vector>

// Colours of the pictures the fixture makes.
inline const QRgb kStopColour = qRgb(220, 0, 0), kWarningColour = qRgb(230, 200, 0),
                  kQuestionColour = qRgb(0, 0, 220), kInfoColour = qRgb(0, 180, 0),
                  kPictureColour = qRgb(200, 0, 200), kFrenchColour = qRgb(90, 90, 90);

class DialogFiles : public MessageFiles {
protected:
    void SetUp() override {
        MessageFiles::SetUp();
        Settings.Store(ckLanguage, "GB");
        Write("MSG\\GB\\MSGBOX.MSG",
              "text Ja\ntext Nein\ntext Gut\ntext Abbruch\ntext Ignorieren\ntext Wiederholen\ntext Abbrechen\n"
              "text No picture %1.\ntext ISTOP\ntext IWARN\ntext IQUEST\ntext IINFO\n");
        Write("MSG\\FR\\MSGBOX.MSG",
              "text Oui\ntext Non\ntext D'accord\ntext Annuler\ntext Ignorer\ntext Refaire\ntext Abandon\n"
              "text Pas d'image %1.\ntext FSTOP\ntext FSTOP\ntext FSTOP\ntext FSTOP\n");
        Write("MSG\\SND.MSG",
              "text Sounds\ntext Missing %1\ntext No such sound\ntext WARN\ntext ASK\ntext STOP\ntext INFO\n"
              "text\ntext\ntext\ntext CLOSE\ntext\ntext\ntext\ntext\ntext RIGHT\ntext\ntext\ntext\ntext\ntext\n"
              "text\ntext COUNT\ntext SAVED\n");
        for (const char* name : {"WARN", "ASK", "STOP", "INFO", "CLOSE", "RIGHT", "COUNT", "SAVED"})
            testsupport::writeFile(Native(std::string("SND\\") + name + ".WAV"), "RIFF");
        WritePicture("ISTOP", 32, 32, kStopColour);
        WritePicture("IWARN", 32, 32, kWarningColour);
        WritePicture("IQUEST", 32, 32, kQuestionColour);
        WritePicture("IINFO", 32, 32, kInfoColour);
        WritePicture("FSTOP", 32, 32, kFrenchColour);
        WritePicture("PIC", 60, 40, kPictureColour);
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(Native(""));
    }
    void TearDown() override {
        std::filesystem::current_path(previousFolder);
        Settings.Store(ckLanguage, "");
        MessageFiles::TearDown();
    }

    void WritePicture(const std::string& name, int width, int height, QRgb colour) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        std::filesystem::create_directories(Native("BMP"));
        ASSERT_TRUE(image.save(QString::fromStdString(Native("BMP\\" + name + ".BMP")), "BMP"));
    }

    // Base names of the wave files asked for ("" for a stop), in order.
    std::vector<std::string> Sounds() const {
        std::vector<std::string> names;
        for (const auto& request : player.requests)
            names.push_back(request.isStop ? "" : std::filesystem::path(request.path).stem().string());
        return names;
    }

    platform::RecordingSoundPlayer player;
    platform::SoundPlayerOverride useRecorder{player};
    std::filesystem::path previousFolder;
};

// The colour at the centre of a picture.
inline QRgb CentreColour(const QPixmap& picture) {
    QImage image = picture.toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}
