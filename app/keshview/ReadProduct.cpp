/*
 * Picks the course for this run: the catalogue is read line by line until one carries both the
 * language setting and the program's own version stamp, and that line's fields are copied into the
 * shared CurrentProduct. ParseVersion turns the program's stamp and the line's stamp into numbers
 * by the same route, so that they can be compared. The settings must be loaded first, since they
 * give both the catalogue's folder and the language.
 */
#include "app/keshview/ReadProduct.h"

#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/StringHelpers.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "texts/SystemBox.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kCatalogueFields = 8;

// The '?' drive of a path taken from data becomes the program's own drive letter.
char* CopyWithDrive(const char* text) {
    char* copy = CopyText(text);
    if (copy && copy[0] == '?')
        copy[0] = platform::ProgramPath()[0];
    return copy;
}

}  // namespace

uint32_t ParseVersion(const char* text) {
    TArray<char*> parts;
    Split(parts, text ? text : "", ':');
    uint32_t half[2] = {0, 0};
    // The mask drops the low byte of each half, so "1100:0200" and "1100:02FF" both give
    // 0x11000200 and count as the same version.
    for (int32_t i = 0; i < 2 && i < static_cast<int32_t>(parts.count); ++i)
        half[i] = HexToLong(parts.Get(parts.lower + i), 0) & ~0xFFu;
    FreeTexts(parts);
    return (half[0] << 16) + half[1];
}

void CataloguePath(char* path, uint32_t size) {
    const char* root = Settings.Get(ckRootDir);
    platform::FormatC(path, size, "%s\\%s", *root ? root : ".", "PRODUCT.DAT");
    if (path[0] == '?')
        path[0] = platform::ProgramPath()[0];
}

int32_t ReadProduct() {
    char path[260];
    CataloguePath(path, sizeof path);

    TLogerr catalogue(path, bfMustExist, '\n');
    if (!catalogue.IsOpen()) {
        ShowSystemError(path, platform::seFileNotFound);
        return -1;
    }

    std::vector<char> line(catalogue.longest + 1);
    char programVersion[32];
    platform::FormatC(programVersion, sizeof programVersion, "%04X:%04X", kProgramVersionHigh, kProgramVersionLow);
    const uint32_t programStamp = ParseVersion(programVersion);
    const char* language = Settings.Get(ckLanguage);

    Product& product = *CurrentProduct;
    // Emptied before the search, so that a run without a match keeps no values of an earlier
    // product; a catalogue that does not open returns before this and leaves the product as it
    // was.
    product.Empty();

    while (catalogue.ReadLine(line.data(), 0)) {
        const char* text = line.data();
        if (text[0] == '\0' || text[0] == '#')
            continue;
        if (platform::CompareNoCase(GetField(text, kCatalogueFields, '[', ']'), language) != 0)
            continue;
        if (ParseVersion(GetField(text, 5, '[', ']')) != programStamp)
            continue;

        TArray<char*> fields;
        SplitBracketFields(fields, text, '[');
        // Checked before the first Append, so a short line leaves the product empty rather than
        // half filled.
        if (static_cast<int32_t>(fields.count) < kCatalogueFields) {
            FreeTexts(fields);
            ShowSystemError(path, platform::seWriteProtect);  // error 19, as the catalogue always said
            return -1;
        }
        auto field = [&](int32_t n) { return fields.Get(fields.lower + n - 1); };
        product.Title.Append(CopyText(field(1)));
        product.Field2.Append(CopyText(field(2)));
        product.CourseDir.Append(CopyWithDrive(field(3)));
        product.Picture.Append(CopyText(field(4)));
        product.Version.Append(CopyText(field(5)));
        product.Flag1.Append(1);
        product.Field7.Append(CopyText(field(7)));
        product.Language.Append(CopyText(field(8)));
        product.Flag0.Append(0);
        FreeTexts(fields);
        return 1;
    }
    return 0;
}
