#pragma once
// The program-wide state that the main unit makes before the main window exists, its release at
// exit, and the language file that every window's texts come from.

#include "core/PathNames.h"

#include <cstdint>

class TAVIview;
class TBFile;
class TWinSplash;
class TZorvik;

// The trainee's history file, closed until a session opens it.
extern TBFile* HistoryFile;
// The splash window of the start-up; it frees itself, and the pointer is not used again.
extern TWinSplash* WinSplash;
extern TZorvik* Zorvik;
extern TAVIview* AVIview;

// Makes the language messages (closed), the two table objects (closed) and the history file
// object (closed). Settings already holds its 16 empty values.
void InitGlobals();
// Releases what the main window's destruction has not (nothing after a normal run).
void ExitGlobals();

// Opens "MSG\<Language>\COMMON.MSG" into LangMessages and takes its text key into LangTextKey.
// 0, or -1 after the system error box with the path (error 2). A Language value that is not a
// plain code never names a folder: it is refused as a missing file would be.
int32_t LoadLanguage();
// Whether LoadLanguage would load the language file of code, trying it apart from LangMessages:
// false after the same box.
bool LanguageFileLoads(const char* language);

// The first value of the product's Picture, cut before its first '.' (empty without a '.').
void ProductPictureName(char* name, uint32_t size);
