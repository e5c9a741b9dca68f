#pragma once
// Small pieces of the main window's display that the course flow shares: message texts with
// their style markup shown in labels, the caption of a panel, the status bar's panels and its
// simple mode, and message boxes that an unattended run answers at once.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QStatusBar;
class TMessages;

// text (an 8-bit text of the code page holding style markup) is parsed with the messages'
// markup parser and shown in the label as rich text with the formats of its runs.
void ShowMarkedText(QLabel* label, TMessages& messages, const char* text);
// The label's present text (plain) with the formats of the messages' last parsed runs.
void ApplyLabelFormats(QLabel* label, TMessages& messages);
// The label's whole text in one colour (0x00BBGGRR), its other formats kept.
void ColourLabelText(QLabel* label, uint32_t bgr);
// The label's text as plain code-page text.
std::string LabelPlainText(const QLabel* label);

// The caption drawn in the middle of a panel, made on first use (under the panel's controls).
QLabel* PanelCaption(QFrame* panel);
void SetPanelCaption(QFrame* panel, const char* text, uint32_t bgr);

// Simple mode: one text over the whole bar. Panel mode: the panels in order, each but the last
// as wide as its text plus 40 pixels.
void SetStatusSimple(QStatusBar* bar, const char* text);
void SetStatusPanels(QStatusBar* bar, const std::vector<std::string>& texts);
// Panel texts as shown (empty in simple mode), and the simple text.
std::vector<std::string> StatusPanelTexts(const QStatusBar* bar);
bool StatusIsSimple(const QStatusBar* bar);

// The program's message box for the course flow, with an OK button. Automatic answering shows
// it too: the boxes it leaves out (the welcome, the end of the course) are left out by their
// callers. silent: a separate box of its own without its opening sound.
int CourseBox(const char* text, const char* caption, uint16_t icon, bool silent = false);

// Texts of the language file that the course flow shows.
enum CourseText : uint32_t {
    ctWelcome = 4,
    ctGroupPanel = 46,       // group name
    ctStepPanel = 55,        // step
    ctScorePanel = 57,       // score, percentage
    ctQuestionPanel = 58,    // question, questions of the step
    ctBadHeader = 59,        // fields read, text number, header
    ctEndCaption = 60,
    ctEndText = 61,
    ctWelcomeCaption = 62,
    ctRightAnswer = 68,      // points
    ctWrongAnswer = 69,      // answer
    ctRightCaption = 71,
    ctWrongCaption = 72,
    ctReference = 75,        // reference number
    ctErrorCaption = 76,
    ctScoreFileError = 78,   // "rd" or "wr", path
    ctChoiceFileError = 79,  // path
    ctUnitName = 101,        // the Unit= value that selects the first conversion line
};

// A colour 0x00BBGGRR as Qt's.
QString BgrToCss(uint32_t bgr);
