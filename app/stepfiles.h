#pragma once
// The course's message files as the main window opens them: step files and the sub-message files
// of interactive choices, under the language's folder and the course prefix, and the folder of
// the user's score and history files.

#include <cstdint>
#include <memory>
#include <string>

class TMessages;

// "MSG\<Language>\<Directory>STEP<nn>.MSG"; empty when the language or the prefix is not a
// plain code (a value that would lead out of the course's folders names no file).
std::string StepFilePath(int32_t step);
// "MSG\<Language>\<Directory><name>.MSG", empty for a name that is not a plain code.
std::string ChoiceFilePath(const char* name);

// Opens a step file. Shown texts are read with the language file's text key as key and
// checksum modulus and with their markup kept; the set-up reads with the file's own key. The
// conversion line follows the Unit= setting. Null when the file does not open or is cut short.
std::unique_ptr<TMessages> OpenStepFile(int32_t step, bool forShow);
// True when step file n is there but damaged: empty, cut short, or with an index that does not
// hold together. Such a file does not open either.
bool StepFileDamaged(int32_t step);
// Opens a sub-message file with its own key, no checksum modulus, markup kept. Null when the
// file does not open or is cut short.
std::unique_ptr<TMessages> OpenChoiceFile(const char* name);

// A finished text of the file, copied (the file's buffer changes with the next read).
std::string TextOf(TMessages& file, int32_t n);
// A language text, copied.
std::string LangText(uint32_t n);

// The folder of the GROUP and USERS tables without its drive: the course folder, the picture
// name and the Language value joined by backslashes, drive letter and colon removed. The score
// and history files live there.
std::string TableFolder();

// The per-question stage context "<course folder>\CTX\<Directory>S<ss>Q<qq>N1.CTX"; empty (no
// file) when the Directory setting would leave the context folder.
std::string QuestionContextPath(int32_t step, int32_t question);
