/*
 * Drives two option scanners call by call: GetOpt over an argv array and GetOptList over a list of
 * words. Each call returns the next option letter, '?' for a bad letter or a missing argument, or
 * -1 where the scan stops, and leaves the option's argument in OptionArg or ListOptionArg. Both
 * keep their place between calls in state of their own, outside the words they read. That state
 * outlives a test, so the fixture resets it first, and the table test resets it again for each
 * case.
 */
#include "core/OptionScanners.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// A colon after a letter means that the option takes an argument, so both letters here do.
constexpr const char* kCommandLineOptions = "l:s:";
// Only r and x take arguments. The question mark is listed as an ordinary letter, which makes it
// look the same as the error result.
constexpr const char* kFlagOptions = "r:x:SDiwCtgbeV?";

// Words that the scanners can point into, as argv or as a text list.
struct Words {
    // argv and list hold pointers into these strings, so texts must not change once the pointers
    // are taken, and it must live as long as the scanners use them.
    std::vector<std::string> texts;
    std::vector<char*> argv;
    TArray<char*> list;

    explicit Words(std::vector<std::string> words) : texts(std::move(words)) {
        texts.insert(texts.begin(), "KESH.EXE");  // word 0 of a command line is the program
        for (std::string& t : texts)
            argv.push_back(t.data());
        // Starts at 1 because a list has no program name: word k of the list is word k + 1 of
        // argv.
        for (size_t k = 1; k < argv.size(); ++k)
            list.Append(argv[k]);
        // Added after the list is filled, so the closing null is in argv only; argc() leaves it
        // out of the count.
        argv.push_back(nullptr);
    }
    int argc() const { return int(argv.size()) - 1; }
};

class OptionScanners : public testing::Test {
protected:
    void SetUp() override { ResetOptionScannersForTests(); }
};

// What one call must return and leave as argument. A null argument means that the pointer itself
// must be null, not that the text is empty.
struct Step {
    int result;
    const char* argument;
};

enum Scanner { kCommandLine, kList };

// One run of a scanner from a fresh start. The steps often go past the first -1, to pin down what
// a further call does.
struct ScanCase {
    const char* name;
    Scanner scanner;
    std::vector<std::string> words;
    const char* options;
    std::vector<Step> steps;
};

TEST_F(OptionScanners, FollowTheirStateMachines) {
    // The first prefix used sets the one for the whole scan: after "/l FR" the word "-s" ends it.
    // An argument is the rest of the word if there is any, otherwise the next word, even if that
    // looks like an option. The scanners differ after a bad letter: for "-zD" the list scanner
    // drops the rest of the word and returns -1, while GetOpt goes on and returns 'D'.
    const ScanCase cases[] = {
        {"separate argument", kCommandLine, {"-l", "FR"}, kCommandLineOptions, {{'l', "FR"}, {-1, nullptr}, {-1, nullptr}}},
        {"glued argument", kCommandLine, {"-lFR"}, kCommandLineOptions, {{'l', "FR"}, {-1, nullptr}}},
        {"slash prefix", kCommandLine, {"/l", "FR", "/s", "1:2:3:0"}, kCommandLineOptions,
         {{'l', "FR"}, {'s', "1:2:3:0"}, {-1, nullptr}}},
        {"dash prefix, two options", kCommandLine, {"-l", "FR", "-s", "1:2:3:0"}, kCommandLineOptions,
         {{'l', "FR"}, {'s', "1:2:3:0"}, {-1, nullptr}}},
        {"other prefix ends the scan", kCommandLine, {"/l", "FR", "-s", "1:2:3:0"}, kCommandLineOptions,
         {{'l', "FR"}, {-1, nullptr}, {-1, nullptr}}},
        {"flag word without prefix", kList, {"-DS", "i"}, kFlagOptions, {{'D', nullptr}, {'S', nullptr}, {-1, nullptr}, {-1, nullptr}}},
        {"list skips the rest after a bad letter", kList, {"-Dz", "w"}, kFlagOptions,
         {{'D', nullptr}, {'?', nullptr}, {-1, nullptr}}},
        {"list: bad letter first", kList, {"-zD"}, kFlagOptions, {{'?', nullptr}, {-1, nullptr}}},
        {"command line goes on inside the word", kCommandLine, {"-zD"}, kFlagOptions,
         {{'?', nullptr}, {'D', nullptr}, {-1, nullptr}}},
        // The word end after z ends the scan; only a caller that went on would reach -l.
        {"command line: bad letter ends its word", kCommandLine, {"-z", "-l", "FR"}, kCommandLineOptions,
         {{'?', nullptr}, {-1, nullptr}, {'l', "FR"}, {-1, nullptr}}},
        {"list: bad letter ends its word", kList, {"-z", "-l", "FR"}, kCommandLineOptions,
         {{'?', nullptr}, {'l', "FR"}, {-1, nullptr}}},
        {"missing argument", kList, {"-x"}, kFlagOptions, {{'?', nullptr}, {-1, nullptr}}},
        {"missing argument after a letter", kList, {"-Dx"}, kFlagOptions, {{'D', nullptr}, {'?', nullptr}, {-1, nullptr}}},
        {"command line: missing argument", kCommandLine, {"-s"}, kCommandLineOptions, {{'?', nullptr}, {-1, nullptr}}},
        {"first word without prefix", kCommandLine, {"COURSE.TXT", "-l", "FR"}, kCommandLineOptions,
         {{-1, nullptr}, {-1, nullptr}, {-1, nullptr}}},
        {"doubled prefix", kList, {"--", "D"}, kFlagOptions, {{-1, nullptr}, {-1, nullptr}}},
        {"doubled prefix later", kList, {"-D", "--", "-S"}, kFlagOptions, {{'D', nullptr}, {-1, nullptr}, {'S', nullptr}}},
        {"prefix alone", kList, {"-", "-D"}, kFlagOptions, {{-1, nullptr}, {'D', nullptr}, {-1, nullptr}}},
        {"question mark is a letter", kList, {"-V?e"}, kFlagOptions, {{'V', nullptr}, {'?', nullptr}, {'e', nullptr}, {-1, nullptr}}},
        {"colon is never a letter", kCommandLine, {"-:"}, kCommandLineOptions, {{'?', nullptr}, {-1, nullptr}}},
        {"letters are case-sensitive", kList, {"-d"}, kFlagOptions, {{'?', nullptr}, {-1, nullptr}}},
        {"arguments of the flag words", kList, {"-x", "5", "-rLOG.TXT", "-C"}, kFlagOptions,
         {{'x', "5"}, {'r', "LOG.TXT"}, {'C', nullptr}, {-1, nullptr}}},
        {"glued argument takes the rest", kList, {"-x5D"}, kFlagOptions, {{'x', "5D"}, {-1, nullptr}}},
        {"next word is the argument whatever it is", kCommandLine, {"-l", "-s"}, kCommandLineOptions,
         {{'l', "-s"}, {-1, nullptr}}},
        {"an empty word ends the scan", kList, {"-D", "", "-S"}, kFlagOptions, {{'D', nullptr}, {-1, nullptr}, {-1, nullptr}}},
        {"empty first word", kList, {"", "-D"}, kFlagOptions, {{-1, nullptr}, {-1, nullptr}}},
        {"no words", kList, {}, kFlagOptions, {{-1, nullptr}, {-1, nullptr}}},
        {"program name only", kCommandLine, {}, kCommandLineOptions, {{-1, nullptr}}},
        {"slash flag words", kList, {"/Di", "-S"}, kFlagOptions, {{'D', nullptr}, {'i', nullptr}, {-1, nullptr}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so without this each case would start at the word where
        // the one before it stopped.
        ResetOptionScannersForTests();
        Words words(c.words);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "call " << k + 1);
            if (c.scanner == kCommandLine) {
                EXPECT_EQ(GetOpt(words.argc(), words.argv.data(), c.options), c.steps[k].result);
                // Checked right after the call, because the next call replaces it.
                EXPECT_STREQ(OptionArg, c.steps[k].argument);
            } else {
                EXPECT_EQ(GetOptList(words.list, c.options), c.steps[k].result);
                EXPECT_STREQ(ListOptionArg, c.steps[k].argument);
            }
        }
    }
}

TEST_F(OptionScanners, ArgumentIsTheScannedTextItself) {
    Words glued({"-lFR", "-s", "1:2:3:0"});
    EXPECT_EQ(GetOpt(glued.argc(), glued.argv.data(), kCommandLineOptions), 'l');
    // The pointers must be equal, not just the texts: the argument is not copied. Two characters
    // are skipped, the prefix and the letter, which leaves "FR".
    EXPECT_EQ(OptionArg, glued.argv[1] + 2);
    EXPECT_EQ(GetOpt(glued.argc(), glued.argv.data(), kCommandLineOptions), 's');
    EXPECT_EQ(OptionArg, glued.argv[3]);

    // No reset is needed here, since GetOpt's calls above did not move the list scanner.
    Words flags({"-x", "12"});
    EXPECT_EQ(GetOptList(flags.list, kFlagOptions), 'x');
    EXPECT_EQ(ListOptionArg, *flags.list.At(1));
}

TEST_F(OptionScanners, OnlyTheCommandLineScannerSetsErrno) {
    Words words({"-z", "-D"});
    // Cleared before each call that is checked, so that a value left by earlier code cannot pass
    // for the scanner's own.
    errno = 0;
    EXPECT_EQ(GetOpt(words.argc(), words.argv.data(), kCommandLineOptions), '?');
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(GetOptList(words.list, kCommandLineOptions), '?');
    EXPECT_EQ(errno, 0);

    Words missing({"-l"});
    // Needed because the scan above stopped partway through other words, and both scanners would
    // go on from there.
    ResetOptionScannersForTests();
    errno = 0;
    // A missing argument sets errno just as an unknown letter does.
    EXPECT_EQ(GetOpt(missing.argc(), missing.argv.data(), kCommandLineOptions), '?');
    EXPECT_EQ(errno, EINVAL);

    Words question({"-?"});
    errno = 0;
    EXPECT_EQ(GetOptList(question.list, kFlagOptions), '?');  // a valid letter that looks like an error
    EXPECT_EQ(errno, 0);
}

TEST_F(OptionScanners, KeepTheirPlaceAcrossCallsAndFromEachOther) {
    Words words({"-D", "-S"});
    EXPECT_EQ(GetOptList(words.list, kFlagOptions), 'D');
    // The list scanner has already taken its first word, yet GetOpt still begins with 'D'.
    EXPECT_EQ(GetOpt(words.argc(), words.argv.data(), kFlagOptions), 'D');  // its own state
    EXPECT_EQ(GetOptList(words.list, kFlagOptions), 'S');
    EXPECT_EQ(GetOptList(words.list, kFlagOptions), -1);

    // Nothing resets a scanner in the program: a second list is read from where the first ended.
    Words again({"-i", "-w", "-C"});
    // The first list ended after two words, so the scan resumes at the third word of this one;
    // "-i" and "-w" are never looked at.
    EXPECT_EQ(GetOptList(again.list, kFlagOptions), 'C');
}

TEST_F(OptionScanners, NullWordsAndOptionsReadAsEmpty) {
    TArray<char*> list;
    char d[] = "-D";
    list.Append(d);
    list.Append(nullptr);
    EXPECT_EQ(GetOptList(list, kFlagOptions), 'D');
    // The null second word acts like an empty one and ends the scan.
    EXPECT_EQ(GetOptList(list, kFlagOptions), -1);

    ResetOptionScannersForTests();
    // With no options text no letter is valid, so even "-D" gives '?'.
    EXPECT_EQ(GetOptList(list, nullptr), '?');
    char* argv[] = {nullptr, nullptr, nullptr};
    // argc promises a word after the program name, but its pointer is null; the scan ends instead
    // of reading through it.
    EXPECT_EQ(GetOpt(2, argv, kCommandLineOptions), -1);
}

}  // namespace
