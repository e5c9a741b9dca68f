#include "app/stepfiles.h"

#include "app/keshview/ProgramState.h"
#include "app/keshview/WindowTexts.h"
#include "core/Globals.h"
#include "platform/Format.h"
#include "texts/Language.h"
#include "texts/TMessages.h"

#include <cstring>

namespace {

bool CourseCodesPlain() { return IsPlainSetting(ckLanguage) && IsPlainSetting(ckDirectory); }

void SetConversionLine(TMessages& file) {
    const std::string unit = LangText(ctUnitName);
    file.conversionLine = std::strcmp(Settings.Get(ckUnit), unit.c_str()) == 0 ? 0 : 1;
}

}  // namespace

std::string StepFilePath(int32_t step) {
    if (!CourseCodesPlain() || step < 1)
        return {};
    char path[300];
    // Two digits are a minimum: step 7 gives STEP07 and step 123 gives STEP123.
    platform::FormatC(path, sizeof path, "MSG\\%s\\%sSTEP%02d.MSG", Settings.Get(ckLanguage), Settings.Get(ckDirectory),
                      step);
    return path;
}

std::string ChoiceFilePath(const char* name) {
    if (!CourseCodesPlain() || !IsPlainCode(name))
        return {};
    char path[300];
    platform::FormatC(path, sizeof path, "MSG\\%s\\%s%s.MSG", Settings.Get(ckLanguage), Settings.Get(ckDirectory),
                      name);
    return path;
}

namespace {

// The message file at path with its own header key and no checksum modulus; null when the path
// names no file, the file does not open, or it is cut short inside its texts (questions, effects
// and replacement texts beyond its end would run and show empty).
std::unique_ptr<TMessages> OpenCourseFile(const std::string& path) {
    if (path.empty())
        return nullptr;
    auto file = std::make_unique<TMessages>(path.c_str(), 0);
    if (file->status != msOpen || file->CutShort())
        return nullptr;
    SetConversionLine(*file);
    return file;
}

}  // namespace

std::unique_ptr<TMessages> OpenStepFile(int32_t step, bool forShow) {
    std::unique_ptr<TMessages> file = OpenCourseFile(StepFilePath(step));
    // The file has been opened and checked with its own key by now. The language key replaces it
    // only for the texts read afterwards.
    if (file && forShow) {
        file->header[1] = LangTextKey;
        file->checksumModulus = LangTextKey;
        file->flags |= mfKeepMarkup;
    }
    return file;
}

bool StepFileDamaged(int32_t step) {
    const std::string path = StepFilePath(step);
    if (path.empty())
        return false;
    // Opened directly, since OpenStepFile returns null for an absent file and a damaged one alike
    // and could not tell them apart.
    TMessages file(path.c_str(), 0);
    return file.status == msDamaged || file.status == msIndexNotAscending || file.CutShort();
}

std::unique_ptr<TMessages> OpenChoiceFile(const char* name) {
    std::unique_ptr<TMessages> file = OpenCourseFile(ChoiceFilePath(name));
    if (file) {
        file->verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
        file->flags |= mfKeepMarkup;
    }
    return file;
}

std::string TextOf(TMessages& file, int32_t n) {
    // Cast to unsigned, -1 would ask for text 4294967295.
    if (n < 0)
        return {};
    const char* text = file.Get(uint32_t(n));
    return text ? text : "";
}

std::string LangText(uint32_t n) {
    if (!LangMessages)
        return {};
    const char* text = LangMessages->Get(n);
    return text ? text : "";
}

std::string TableFolder() {
    char picture[260] = {};
    ProductPictureName(picture, sizeof picture);
    const char* course = CurrentProduct ? FirstText(CurrentProduct->CourseDir) : "";
    std::string folder = std::string(course) + "\\" + picture + "\\" + Settings.Get(ckLanguage);
    // "C:\KURS\..." becomes "\KURS\...". The size test keeps the index valid for very short
    // folders.
    if (folder.size() >= 2 && folder[1] == ':')
        folder.erase(0, 2);
    return folder;
}

std::string QuestionContextPath(int32_t step, int32_t question) {
    if (!IsPlainSetting(ckDirectory))
        return {};  // a course prefix that would lead out of the context folder
    const char* course = CurrentProduct ? FirstText(CurrentProduct->CourseDir) : "";
    char path[300];
    platform::FormatC(path, sizeof path, "%s\\CTX\\%sS%02dQ%02dN%d.CTX", course, Settings.Get(ckDirectory), step,
                      question, 1);
    return path;
}
