// The logic of varnel-convert without a database: options, progress drawing, summary output and
// exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "diagnostics.hpp"
#include "run_report.hpp"
#include "terminal_progress.hpp"

namespace varnel::convert::cli {
namespace {

// Runs the parser as main would: the program name goes in as argument 0, so the cases list just
// what a user types. The vector is a copy, so the insertion leaves the caller's list alone, and it
// outlives the call that reads its pointers.
ParsedCommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "varnel-convert");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// A command line and the whole set of options it must give, the untouched defaults included.
struct RunOptionCase {
    std::vector<const char*> arguments;
    CommandOptions expected;
};

// Starts from the defaults and applies one change, so an expected value names just the settings
// that differ. The parameter is a plain function pointer: lambdas convert to it as long as they
// capture nothing.
CommandOptions with(void (*change)(CommandOptions&)) {
    CommandOptions options;
    change(options);
    return options;
}

TEST(CommandLine, OptionsGiveTheirSettingsAndDefaultsStandElsewhere) {
    const std::vector<RunOptionCase> cases = {
        {{}, CommandOptions{}},
        {{"-i", "items", "-s", "my.ini"}, with([](CommandOptions& o) {
             o.itemsFolder = "items";
             o.settingsFile = "my.ini";
         })},
        {{"--items=/srv/buy_furni", "--settings", "/srv/c.ini"}, with([](CommandOptions& o) {
             o.itemsFolder = "/srv/buy_furni";
             o.settingsFile = "/srv/c.ini";
         })},
        {{"-q"}, with([](CommandOptions& o) { o.quiet = true; })},
        {{"--quiet", "--json"}, with([](CommandOptions& o) { o.quiet = o.json = true; })},
        {{"--dry-run", "--list"},
         with([](CommandOptions& o) { o.dryRun = o.listNewItems = true; })},
        {{"--progress", "--dry-run"},
         with([](CommandOptions& o) { o.plainProgress = o.dryRun = true; })},
    };
    for (const RunOptionCase& testCase : cases) {
        const ParsedCommandLine parsed = parse(testCase.arguments);
        // ASSERT rather than EXPECT, because the next line dereferences the options; a refused
        // command line ends the test here and prints the parser's message.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.message;
        const CommandOptions& got = *parsed.options;
        const CommandOptions& want = testCase.expected;
        // The fields are compared one by one, so a setting added to CommandOptions goes unchecked
        // here until it gets a line of its own.
        EXPECT_EQ(got.itemsFolder, want.itemsFolder);
        EXPECT_EQ(got.settingsFile, want.settingsFile);
        EXPECT_EQ(got.quiet, want.quiet);
        EXPECT_EQ(got.dryRun, want.dryRun);
        EXPECT_EQ(got.listNewItems, want.listNewItems);
        EXPECT_EQ(got.json, want.json);
        EXPECT_EQ(got.plainProgress, want.plainProgress);
    }
    // The loop compares defaults with defaults, and both sides would move together if one changed.
    // These two lines pin the actual paths.
    EXPECT_EQ(CommandOptions{}.itemsFolder, "./buy_furni/");
    EXPECT_EQ(CommandOptions{}.settingsFile, "./local/settings/configuration.ini");
}

TEST(CommandLine, UsageErrorsEndWithStatus64AndAMessage) {
    // Besides unknown options, stray words and missing values, three combinations are refused:
    // --list without --dry-run, -q together with --progress, and a flag given again with a value
    // that is no boolean.
    const std::vector<std::vector<const char*>> cases = {
        {"--no-such-option"},
        {"stray"},
        {"-i"},
        {"--settings"},
        {"--list"},
        {"-q", "--progress"},
        {"--dry-run", "--dry-run=maybe"},
    };
    for (const auto& arguments : cases) {
        const ParsedCommandLine parsed = parse(arguments);
        EXPECT_FALSE(parsed.options.has_value()) << arguments.front();
        EXPECT_EQ(parsed.exitStatus, kUsageError) << arguments.front();
        EXPECT_NE(parsed.message.find("--help"), std::string::npos) << parsed.message;
        // rfind with position 0 can match at the very start only, so this tests for a prefix
        // without searching the rest of the text. The same idiom is used further down.
        EXPECT_EQ(parsed.message.rfind("varnel-convert: ", 0), 0u) << parsed.message;
    }
}

TEST(CommandLine, VersionAndHelpEndAtOnceWithStatus0) {
    // A request for the version ends like a usage error, with a message and no options; just the
    // exit status tells the two apart.
    const ParsedCommandLine version = parse({"--version"});
    EXPECT_FALSE(version.options.has_value());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.message, "varnel-convert 1.05\n");

    const ParsedCommandLine help = parse({"--help"});
    EXPECT_FALSE(help.options.has_value());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.message.rfind("Adds every item folder", 0), 0u) << help.message;
    // Fragments rather than the whole text, so the wording may change around them. The blanks
    // before and after the exit statuses are part of the fragments, which pins that table's
    // columns too.
    for (const char* expected :
         {"Usage: varnel-convert [OPTIONS]", "-i,--items DIR", "-s,--settings FILE", "-q,--quiet",
          "--dry-run", "--list", "--json", "--progress", "--version", "./buy_furni/",
          "./local/settings/configuration.ini", "  0    every item", "  1    the database",
          "  2    the item folder", "  3    some items", "  64   usage error",
          "  130  stopped by SIGINT"}) {
        EXPECT_NE(help.message.find(expected), std::string::npos) << expected;
    }
}

TEST(HelpWrapping, LongLinesBreakAtBlanksAndGoOnBelowTheirColumn) {
    struct Case {
        std::string text;
        int width;
        std::string expected;
    };
    // The width is inclusive: at 10, "one two" (7) cannot take " three" (13 in all), while "three
    // four" is exactly 10 and stays on one line. Blanks at a break are dropped, and line breaks
    // already in the text are kept.
    const std::vector<Case> cases = {
        {"short line\n\nnext", 20, "short line\n\nnext"},
        {"one two three four five six", 10, "one two\nthree four\nfive six"},
        // A paragraph's indent, kept.
        {"   alpha beta gamma delta epsilon zeta eta", 30,
         "   alpha beta gamma delta\n   epsilon zeta eta"},
        // Below the text after the first gap: an option's description, an exit status's text.
        {"  --opt X   does this and that and more and more words", 40,
         "  --opt X   does this and that and more\n            and more words"},
        {"  64   usage error of many words, and so many more of them", 40,
         "  64   usage error of many words, and so\n       many more of them"},
        // Too little room below the column: back to the line's own indent, or none.
        {"  --a-long-option-name  the description of it", 30,
         "  --a-long-option-name  the\n  description of it"},
        {"  --a-long-option-name  the description of it", 20,
         "  --a-long-option-name\nthe description of\nit"},
        // A word longer than the width stays whole; UTF-8 counts one column a character.
        {"a verylongwordindeed b", 8, "a\nverylongwordindeed\nb"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC x \xE2\x82\xAC", 5, "\xC3\xA4\xC3\xB6\xC3\xBC x\n\xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrappedToWidth(c.text, c.width), c.expected) << c.text << " at " << c.width;

    const std::string help = parse({"--help"}).message;
    // The temporary vector lives until the end of the full expression, so its pointers stay valid
    // during the call; the message is taken out of the result before that. The last argument, 50,
    // is the width to wrap to.
    const std::string narrow =
        parseCommandLine(2, std::vector<const char*>{"varnel-convert", "--help"}.data(), 50)
            .message;
    for (const auto& [text, width] : {std::pair{help, 80u}, std::pair{narrow, 50u}}) {
        // Sizes are in bytes, which are never fewer than the characters, so the limit holds for
        // the columns as well.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), width) << line;
    }
    // Had the help been narrower than 50 columns anyway, the loop would prove nothing about the
    // width argument; differing texts show that it took effect.
    EXPECT_NE(narrow, help);
}

TEST(ProgressStyleChoice, QuietSilencesProgressAsksForLinesAndATerminalGetsTheLine) {
    struct Case {
        bool quiet, plainProgress, terminal;
        ProgressStyle expected;
    };
    // The order of precedence is quiet, then plain progress, then the terminal. Quiet together
    // with plain progress is not listed, since the parser refuses that pair as a usage error.
    for (const Case& c : std::vector<Case>{
             {false, false, true, ProgressStyle::line},
             {false, false, false, ProgressStyle::none},
             {false, true, false, ProgressStyle::plain},
             {false, true, true, ProgressStyle::plain},
             {true, false, true, ProgressStyle::none},
         }) {
        CommandOptions options;
        options.quiet = c.quiet;
        options.plainProgress = c.plainProgress;
        EXPECT_EQ(chooseProgressStyle(options, c.terminal), c.expected)
            << c.quiet << c.plainProgress << c.terminal;
    }
}

TEST(ProgressLine, ShowsCountsBarPercentRateAndTimeLeftWithinTheWidth) {
    struct Case {
        ProgressFigures figures;
        int width;
        std::string expected;
    };
    // The first case, traced: the figures take 7 + 1 + 4 + 12 + 11 = 35 characters, and the bar's
    // blank and brackets 3 more. That leaves 41 of 79, capped at 40, of which 40 * 250 / 400 = 25
    // are filled. The percentage, 62.5, is cut to 62 and padded to four characters. With these
    // figures the smallest bar, 10, needs a width of 48, so at 40 the bar is gone.
    const std::vector<Case> cases = {
        // 40 items/s, 150 left: 3.75 s, shown rounded up.
        {{250, 400, 250, 6.25},
         79,
         "250/400 [#########################...............]  62%  40 items/s  0:04 left"},
        {{0, 400, 0, 0.0}, 60, "0/400 [.......................]   0%  -- items/s  --:-- left"},
        {{400, 400, 400, 8.0}, 50, "400/400 [############] 100%  50 items/s  0:00 left"},
        // 1 item/s, 7322 left: two hours and more.
        {{3, 7325, 3, 3.0},
         70,
         "3/7325 [...............................]   0%  1 items/s  2:02:02 left"},
        // Nothing left: no time left, whatever the rate.
        {{0, 0, 0, 0.0},
         70,
         "0/0 [####################################] 100%  -- items/s  0:00 left"},
        // The rate counts the timed items only: 50 in 10 s, so 300 left take a minute.
        {{100, 400, 50, 10.0},
         70,
         "100/400 [########.........................]  25%  5 items/s  1:00 left"},
        // Too narrow even for the smallest bar: whole fields go, the bar first, then the rate.
        {{250, 400, 250, 6.25}, 30, "250/400  62%  0:04 left"},
        {{250, 400, 250, 6.25}, 40, "250/400  62%  40 items/s  0:04 left"},
        {{250, 400, 250, 6.25}, 20, "250/400  62%"},
        {{250, 400, 250, 6.25}, 10, "250/400"},
    };
    for (const Case& c : cases) {
        const std::string line = progressLine(c.figures, c.width);
        EXPECT_EQ(line, c.expected);
        // Guards the expected texts themselves: one typed too long for its width fails here even
        // if the drawn line equals it.
        EXPECT_LE(line.size(), static_cast<std::size_t>(c.width));
    }
}

TEST(ProgressLine, EveryWidthFrom20To120GetsWholeFieldsWithinIt) {
    // Each form the line may take, from the widest; a line of another form cut a field.
    const std::regex forms[] = {
        std::regex(R"(\d+/\d+ \[[#.]{10,40}\] +\d+%  (\d+|--) items/s  [\d:-]+ left)"),
        std::regex(R"(\d+/\d+ +\d+%  (\d+|--) items/s  [\d:-]+ left)"),
        std::regex(R"(\d+/\d+ +\d+%  [\d:-]+ left)"),
        std::regex(R"(\d+/\d+ +\d+%)"),
    };
    // The figures stretch different fields: an unknown rate with long counts, a five-digit rate
    // (39999 in 3 s is 13333 items/s), and a time left that needs hours.
    for (const ProgressFigures& figures :
         {ProgressFigures{250, 400, 250, 6.25}, ProgressFigures{1, 40000, 0, 0.0},
          ProgressFigures{39999, 40000, 39999, 3.0}, ProgressFigures{3, 7325, 3, 3.0}}) {
        // One past the last form, so the first width may show any form without failing the
        // comparison with its predecessor.
        std::size_t previousForm = std::size(forms);
        // Starts at 20 because the longest counts, "39999/40000", with the percentage take 11 + 1
        // + 4 = 16 characters. Counts without a percentage therefore do not occur, and no form is
        // listed for them.
        for (int width = 20; width <= 120; ++width) {
            const std::string line = progressLine(figures, width);
            const std::string label = std::to_string(width) + ": " + line;
            EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << label;
            std::size_t form = 0;
            while (form < std::size(forms) && !std::regex_match(line, forms[form])) ++form;
            // Reaching the end of the list means that no form matched the whole line, so a field
            // was cut or misplaced. It stops the test before that index is carried on as the
            // previous form.
            ASSERT_LT(form, std::size(forms)) << label;
            // A wider terminal never shows fewer fields.
            EXPECT_LE(form, previousForm) << label;
            previousForm = form;
        }
        EXPECT_EQ(previousForm, 0u) << "120 columns show the bar";
    }
}

TEST(ProgressLine, PlainLinesTellTheSameFigures) {
    EXPECT_EQ(plainProgressLine({250, 400, 250, 6.25}),
              "varnel-convert: 250 of 400 items (62%), 40 items/s, 0:04 left");
    // With no timed items the rate is unknown, and as items are left the time is unknown too. 1 of
    // 3000 is cut down to 0%, not rounded up.
    EXPECT_EQ(plainProgressLine({1, 3000, 0, 0.0}),
              "varnel-convert: 1 of 3000 items (0%), -- items/s, --:-- left");
}

// Draws a run of `total` items through a TerminalProgress whose clock moves `step` seconds per
// item, and returns what it wrote.
std::string drawRun(ProgressStyle style, std::int64_t total, double step) {
    std::ostringstream out;
    // An arbitrary start, but not a negative one: the drawing code takes a negative time of the
    // last redraw to mean that nothing has been drawn yet.
    double now = 100.0;
    {
        // The clock reads `now` by reference, so the loop moves time on without sleeping. The
        // inner block destroys the progress before the text is read, which puts the erasing done
        // by finish() into the result.
        TerminalProgress progress(style, out, 61, [&now] { return now; });
        for (std::int64_t done = 1; done <= total; ++done) {
            // Time moves before the report, so the first item is reported one step after the
            // start.
            now += step;
            progress.itemsDone(done, total);
        }
    }
    return out.str();
}

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping occurrences would count
    // separately. The parts searched for here cannot overlap themselves.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(TerminalProgress, TheLineIsRedrawnTenTimesASecondAtMostAndErasedAtTheEnd) {
    // 2000 items, 1 ms each: the first item, then one redraw per 100 ms, then the last item.
    const std::string drawn = drawRun(ProgressStyle::line, 2000, 0.001);
    // Each drawing and the final erasing begin with one "\r". Item 1 is drawn, then about every
    // hundredth item after it (101, 201, up to 1901: 19 redraws), then item 2000 whatever the
    // interval, then the erasing: 22. Rounding in the summed clock may delay a redraw by an item
    // without changing the count.
    EXPECT_EQ(count(drawn, "\r"), 1u + 19u + 1u + 1u) << drawn;
    EXPECT_EQ(drawn.rfind("\r1/2000 [", 0), 0u);
    EXPECT_EQ(count(drawn, "\n"), 0u);
    // The last line must still be drawn at 100% before finish() erases it; the "\r\x1b[K" at the
    // end comes from the destructor. The bar in that line has 60 - 39 - 3 = 18 characters.
    EXPECT_TRUE(drawn.ends_with("left\x1b[K\r\x1b[K")) << drawn;
    // The line keeps off the last of the 61 columns; whatever the bar leaves is the bar's.
    EXPECT_NE(drawn.find("\r2000/2000 [##################] 100%  1000 items/s  0:00 left\x1b[K"),
              std::string::npos)
        << drawn;
}

TEST(TerminalProgress, StagesShowOnTheLineOnlyUntilTheFirstItem) {
    struct Case {
        ProgressStyle style;
        int width;
        std::string expected;
    };
    // A stage text may be cut, unlike the fields of the item line: at width 21, 20 columns are
    // usable, which ends the text at "conn". In the same 20 columns the item line drops the bar
    // and the rate and comes to 19 characters.
    for (const Case& c : std::vector<Case>{
             {ProgressStyle::line, 80,
              "\rvarnel-convert: connecting to the database (40000 folders)...\x1b[K"
              "\r1/1 [...] 100%  -- items/s  0:00 left\x1b[K\r\x1b[K"},
             {ProgressStyle::line, 21,
              "\rvarnel-convert: conn\x1b[K\r1/1 100%  0:00 left\x1b[K\r\x1b[K"},
             {ProgressStyle::plain, 80,
              "varnel-convert: 1 of 1 items (100%), -- items/s, 0:00 left\n"},
             {ProgressStyle::none, 80, ""},
         }) {
        std::ostringstream out;
        {
            // A clock that stands still never lets a report grow old enough to time by, so the
            // rate stays "--". The time left is 0:00 all the same, since no items are left.
            TerminalProgress progress(c.style, out, c.width, [] { return 5.0; });
            progress.stage("connecting to the database (40000 folders)");
            progress.itemsDone(1, 1);
        }
        // Read after the inner block has ended, so the erasing by the destructor is included; for
        // the plain style it must have added nothing.
        std::string drawn = out.str();
        // The bar's length follows the width; the form is what is checked here.
        drawn = std::regex_replace(drawn, std::regex(R"(\[#+\])"), "[...]");
        EXPECT_EQ(drawn, c.expected) << static_cast<int>(c.style) << " " << c.width;
    }
}

TEST(TerminalProgress, PlainLinesComeAtEveryWholePercentAndNothingOtherwise) {
    const std::string plain = drawRun(ProgressStyle::plain, 1000, 0.01);
    // A line is printed when the whole percentage changes. Items 1 to 9 are at 0%, item 10 reaches
    // 1%, and so on to 100% at item 1000: 101 different values, so 101 lines.
    EXPECT_EQ(count(plain, "\n"), 101u);
    EXPECT_EQ(plain.rfind("varnel-convert: 1 of 1000 items (0%), -- items/s, --:-- left\n", 0), 0u)
        << plain;
    EXPECT_TRUE(
        plain.ends_with("varnel-convert: 1000 of 1000 items (100%), 100 items/s, 0:00 left\n"));
    EXPECT_EQ(count(plain, "\r"), 0u);
    // Fewer items than percent steps: one line per item.
    EXPECT_EQ(count(drawRun(ProgressStyle::plain, 7, 0.5), "\n"), 7u);

    EXPECT_EQ(drawRun(ProgressStyle::none, 1000, 0.01), "");
}

TEST(TerminalProgress, TheRateLeavesOutTheTimeBeforeTheFirstItem) {
    std::ostringstream out;
    double now = 0.0;
    TerminalProgress progress(ProgressStyle::plain, out, 80, [&now] { return now; });
    // 60 s of listing the folder and connecting, then an item every quarter of a second.
    for (std::int64_t done = 1; done <= 11; ++done) {
        // Item 1 is reported at 60 s and item 11 at 62.5 s. The times are computed rather than
        // summed, and quarters are exact in binary, so the reports lie exactly one second apart
        // where the rate window needs it.
        now = 60.0 + 0.25 * static_cast<double>(done - 1);
        progress.itemsDone(done, 1000);
    }
    // At item 10 the clock is 62.25, and the newest report at least 0.05 s old is item 9 at 62.0.
    // The latest one a second before that is item 5 at 61.0, so 4 items in 1 s. The 990 left take
    // 247.5 s, rounded up to 4:08. Counting from 0 would have given far less than 1 item/s. Item
    // 11 is still at 1% and prints nothing.
    EXPECT_EQ(out.str(),
              "varnel-convert: 1 of 1000 items (0%), -- items/s, --:-- left\n"
              "varnel-convert: 10 of 1000 items (1%), 4 items/s, 4:08 left\n");
}

// A batch of `items` that took `seconds`; its items are reported together at its end.
struct Batch {
    std::int64_t items;
    // The time that passes before the batch's first item is reported.
    double seconds;
};

// The rate of each plain line that a run of `batches` draws: -1 for "--".
std::vector<double> ratesShown(const std::vector<Batch>& batches) {
    std::int64_t total = 0;
    // The total must be known before the first report, since the percentages that decide which
    // lines are printed depend on it.
    for (const Batch& batch : batches) total += batch.items;
    std::ostringstream out;
    double now = 100.0;
    {
        TerminalProgress progress(ProgressStyle::plain, out, 80, [&now] { return now; });
        std::int64_t done = 0;
        for (const Batch& batch : batches) {
            // The whole batch time passes first; the items then follow 10 microseconds apart. Even
            // 64 of them span under a millisecond, far less than the 0.05 s a report must age, so
            // a batch is not used for timing while it is still being reported.
            now += batch.seconds;
            for (std::int64_t i = 0; i < batch.items; ++i, now += 0.00001)
                progress.itemsDone(++done, total);
        }
    }
    std::vector<double> rates;
    const std::regex rate(R"(, (\d+|--) items/s, )");
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // A failure is recorded and the loop goes on: the fatal assertions of GoogleTest return
        // without a value, which a function returning a vector does not allow.
        if (!std::regex_search(line, match, rate))
            ADD_FAILURE() << line;
        else
            rates.push_back(match[1] == "--" ? -1.0 : std::stod(match[1]));
    }
    return rates;
}

TEST(TerminalProgress, TheRateOfBatchesReportedAtOnceStaysNearTheirTrueRate) {
    struct Case {
        const char* what;
        std::vector<Batch> batches;
        double lowest, highest;  // every rate shown lies within
        double last;             // the last line's rate, -1 for "--"
    };
    // The first case, traced at its last batch: the newest settled reports end at 1.5 s with 40
    // items, and the latest one a second earlier is the end of the first batch, at 0.3 s with 8.
    // That makes 32 items in 1.2 s, shown as 27. In the third case just the first batch has
    // settled, which spans no full second, so each line shows "--" and the limits of 0 are not
    // used.
    const std::vector<Case> cases = {
        {"8 items every 0.3 s: 26.7 items/s", std::vector<Batch>(6, {8, 0.3}), 22, 32, 27},
        {"batches doubling at 100 items/s",
         {{8, 0.08}, {16, 0.16}, {32, 0.32}, {64, 0.64}, {64, 0.64}, {64, 0.64}},
         80,
         120,
         100},
        {"a quick batch and a slow one: too short a run to tell", {{8, 0.02}, {32, 2.5}}, 0, 0, -1},
        {"a stall of 2 s, then the rate comes back to 80 items/s",
         [] {
             std::vector<Batch> batches(10, {8, 0.1});
             // Once this batch has settled, the rate runs from the end of the tenth batch to its
             // end: 8 items in 2 s, so 4 items/s, just above the case's lower limit of 3. Later
             // batches raise the rate until the stall has left the window.
             batches.push_back({8, 2.0});
             batches.insert(batches.end(), 20, {8, 0.1});
             return batches;
         }(),
         3, 81, 80},
    };
    for (const Case& c : cases) {
        const std::vector<double> rates = ratesShown(c.batches);
        // Without this, a run that drew no lines would pass the loop unchecked and then call
        // back() on an empty vector, which is undefined.
        ASSERT_FALSE(rates.empty()) << c.what;
        for (std::size_t line = 0; line < rates.size(); ++line) {
            // Lines with an unknown rate are left out of the range check; whether the last line
            // may be one of them is settled by the comparison after the loop.
            if (rates[line] < 0) continue;
            EXPECT_GE(rates[line], c.lowest) << c.what << ", line " << line + 1;
            EXPECT_LE(rates[line], c.highest) << c.what << ", line " << line + 1;
        }
        EXPECT_EQ(rates.back(), c.last) << c.what;
    }
}

// Sets the four counts and leaves the rest at their defaults. The counts need not add up to the
// total: an interrupted run leaves folders that are in none of them.
RunSummary summaryOf(std::int64_t added, std::int64_t skipped, std::int64_t failed,
                     std::int64_t total) {
    RunSummary summary;
    summary.added = added;
    summary.skipped = skipped;
    summary.failed = failed;
    summary.total = total;
    return summary;
}

TEST(SummaryText, IsTheRunsTextWithTerminalLineBreaks) {
    RunSummary failing = summaryOf(2, 1, 1, 4);
    failing.firstError = "Data too long for column 'cust' at row 1";
    EXPECT_EQ(summaryText(failing, false),
              "Conversion finished, 2 of the in total 4 folders have been added to the MySQL "
              "table 'furniture_template', 1 of them already existed and have been skipped.\n"
              "1 of them could not be added. The first error was: Data too long for column "
              "'cust' at row 1\n");
    // With nothing skipped, the clause about existing folders is left out, and the full stop goes
    // with it.
    EXPECT_EQ(summaryText(summaryOf(3, 0, 0, 3), false),
              "Conversion finished, 3 of the in total 3 folders have been added to the MySQL "
              "table 'furniture_template'\n");
}

TEST(SummaryText, TheFirstErrorIsShownEscaped) {
    RunSummary failing = summaryOf(0, 0, 1, 1);
    // A folder name can hold a line break or terminal control codes, and the database echoes it in
    // its message. Unescaped, the line break would start a line of its own that reads like a
    // result, and the escape sequence would clear the screen.
    failing.firstError = "Duplicate entry 'evil\nchanged 999 (row 1)\x1B[2J' for key 'buyid'";
    EXPECT_EQ(summaryText(failing, false),
              "Conversion finished, 0 of the in total 1 folders have been added to the MySQL "
              "table 'furniture_template'\n"
              "1 of them could not be added. The first error was: Duplicate entry "
              "'evil\\nchanged 999 (row 1)\\x1B[2J' for key 'buyid'\n");
}

TEST(SummaryText, AnInterruptedRunSaysSoFirst) {
    // The 42 in the first line is the 40 added plus the 2 skipped: the folders dealt with, not
    // just those written.
    RunSummary interrupted = summaryOf(40, 2, 0, 3000);
    interrupted.interrupted = true;
    EXPECT_EQ(summaryText(interrupted, false),
              "Interrupted after 42 of the 3000 folders; a later run deals with the rest.\n"
              "Conversion finished, 40 of the in total 3000 folders have been added to the MySQL "
              "table 'furniture_template', 2 of them already existed and have been skipped.\n");
}

TEST(SummaryText, ADryRunCountsTheNewAndThePresentItems) {
    RunSummary dry = summaryOf(0, 1, 0, 3);
    dry.newItems = {"101", "103"};
    EXPECT_EQ(summaryText(dry, true),
              "Dry run, nothing was written: 2 of the in total 3 folders would be added to the "
              "MySQL table 'furniture_template', 1 of them already exist.\n");
    // `skipped` includes `sameAsEarlier`: of the 3 skipped, 2 equal an earlier folder's name, so 3
    // - 2 = 1 already exists. With the 2 new ones that makes the total of 5.
    dry.skipped = 3;
    dry.sameAsEarlier = 2;
    dry.total = 5;
    EXPECT_EQ(summaryText(dry, true),
              "Dry run, nothing was written: 2 of the in total 5 folders would be added to the "
              "MySQL table 'furniture_template', 1 of them already exist, 2 of them equal the "
              "name of an earlier folder under the table's collation and would be skipped once "
              "that one is added.\n");
    // Now the one skipped folder is the one that equals an earlier name, so 1 - 1 = 0 already
    // exist and that clause must vanish rather than say 0.
    dry.skipped = 1;
    dry.sameAsEarlier = 1;
    dry.total = 3;
    EXPECT_EQ(summaryText(dry, true),
              "Dry run, nothing was written: 2 of the in total 3 folders would be added to the "
              "MySQL table 'furniture_template', 1 of them equal the name of an earlier folder "
              "under the table's collation and would be skipped once that one is added.\n");
    dry.skipped = 0;
    dry.sameAsEarlier = 0;
    dry.total = 2;
    // A dry run adds nothing, so the 2 folders in the first line are the new items found before
    // the stop.
    dry.interrupted = true;
    EXPECT_EQ(summaryText(dry, true),
              "Interrupted after 2 of the 2 folders; a later run deals with the rest.\n"
              "Dry run, nothing was written: 2 of the in total 2 folders would be added to the "
              "MySQL table 'furniture_template'\n");
}

TEST(SummaryJson, ParsesBackToTheCountsWithAwkwardTextIntact) {
    RunSummary summary = summaryOf(7, 2, 1, 10);
    // Holds the characters that JSON must escape (quote, backslash, tab, line break, a control
    // character) and a two-byte UTF-8 character that must come through unchanged.
    summary.firstError = "quote \" backslash \\ tab \t CR LF \r\n nul-free \x01 \xC3\xBC end";
    const std::string text = summaryJson(summary, false, false, 1.23456);
    ASSERT_TRUE(text.ends_with("}\n"));
    // The error text contains a line feed, so a single one in the output shows that it was escaped
    // and that the object stays on one line, as a reader taking it line by line needs.
    EXPECT_EQ(count(text, "\n"), 1u);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.at("total"), 10);
    EXPECT_EQ(parsed.at("added"), 7);
    EXPECT_EQ(parsed.at("skipped"), 2);
    EXPECT_EQ(parsed.at("failed"), 1);
    EXPECT_EQ(parsed.at("firstError"), summary.firstError);
    // Seconds are rounded to three decimals: 1.23456 becomes 1.235.
    EXPECT_EQ(parsed.at("seconds"), 1.235);
    EXPECT_EQ(parsed.at("interrupted"), false);
    EXPECT_EQ(parsed.at("dryRun"), false);
    // Keys that do not apply are absent rather than null or empty, so a reader must test for them.
    EXPECT_FALSE(parsed.contains("new"));
    EXPECT_FALSE(parsed.contains("newItems"));
    EXPECT_FALSE(parsed.contains("runError"));
    // The parsed object keeps its keys sorted by name and cannot show the order written, so the
    // order is checked on the raw text.
    EXPECT_EQ(text.rfind("{\"total\":10,\"added\":7,\"skipped\":2,\"failed\":1,\"firstError\":", 0),
              0u)
        << text;
}

TEST(SummaryJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    RunSummary summary = summaryOf(0, 0, 1, 1);
    summary.firstError = "Sch\xF6n";  // Windows-1252, as a driver may echo a value
    const nlohmann::json parsed = nlohmann::json::parse(summaryJson(summary, false, false, 0));
    // The byte F6 followed by "n" is no valid UTF-8 sequence. It alone is replaced, by the three
    // bytes of U+FFFD, and the letters around it stay.
    EXPECT_EQ(parsed.at("firstError").get<std::string>(), "Sch\xEF\xBF\xBDn");
}

TEST(SummaryJson, ARunEndedByAnUnexpectedErrorSaysWhich) {
    RunSummary ended = summaryOf(3, 0, 7, 10);
    ended.runError = "std::bad_alloc";
    const nlohmann::json parsed = nlohmann::json::parse(summaryJson(ended, false, false, 0));
    EXPECT_EQ(parsed.at("runError"), "std::bad_alloc");
    EXPECT_EQ(parsed.at("failed"), 7);
}

TEST(SummaryJson, ADryRunGivesTheNewCountAndOnRequestTheNames) {
    RunSummary dry = summaryOf(0, 1, 0, 3);
    dry.newItems = {"101", "it's \"new\""};
    // The last flag asks for the names. Without it a dry run gives their number alone, under
    // "new"; with it "newItems" lists them as well.
    const nlohmann::json counted = nlohmann::json::parse(summaryJson(dry, true, false, 0.5));
    EXPECT_EQ(counted.at("dryRun"), true);
    EXPECT_EQ(counted.at("new"), 2);
    EXPECT_FALSE(counted.contains("newItems"));
    const nlohmann::json listed = nlohmann::json::parse(summaryJson(dry, true, true, 0.5));
    EXPECT_EQ(listed.at("newItems"), (std::vector<std::string>{"101", "it's \"new\""}));
}

TEST(SettingsCheck, NamesTheFileAndWhatItLacks) {
    // The five keys the section must have; the cases below add or leave out the header and keys
    // around them.
    const std::string all = "server=db\nport=3306\ndatabase=game\nusername=u\npassword=p\n";
    struct Case {
        std::string content, expected;
    };
    // Section and key names match in either case and with blanks around them, CRLF line ends are
    // accepted, and a key with an empty value counts as present. In the case with two [SQL]
    // sections, neither the commented-out port nor the one in the second section counts, so port
    // is reported as lacking. Lacking keys are named in a fixed order.
    for (const Case& c : std::vector<Case>{
             {"[SQL]\n" + all, ""},
             {"; comment\r\n[Other]\nx=1\r\n [ sql ] \r\n SERVER = db\r\nPort=\r\ndatabase=g\r\n"
              "username=u\r\npassword=\r\n",
              ""},
             {"", "the settings file \"c.ini\" has no [SQL] section"},
             {"[Game]\n" + all, "the settings file \"c.ini\" has no [SQL] section"},
             {"[SQL]\nserver=db\nport=1\ndatabase=g\nusername=u\n",
              "the [SQL] section of the settings file \"c.ini\" lacks the key password"},
             {"[SQL]\nserver=db\n;port=1\nusername=u\n[SQL]\nport=1\n",
              "the [SQL] section of the settings file \"c.ini\" lacks the keys port, database, "
              "password"},
             {"[SQL]\n",
              "the [SQL] section of the settings file \"c.ini\" lacks the keys server, "
              "port, database, username, password"},
         }) {
        EXPECT_EQ(settingsTextProblem(c.content, "c.ini"), c.expected) << c.content;
    }

    // The process ID in the name keeps test runs that go on at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("settings_check_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, which writes out and closes
    // the file before it is checked.
    std::ofstream(folder / "good.ini") << "[SQL]\n" << all;
    std::ofstream(folder / "empty.ini");
    // Here `content` is a file name within the folder, and FOLDER in the expected text stands for
    // the folder's path, known only at run time. The empty name gives the folder itself, which
    // exists but is no regular file.
    for (const Case& c : std::vector<Case>{
             {"good.ini", ""},
             {"missing.ini", "the settings file \"FOLDER/missing.ini\" does not exist"},
             {"", "the settings file \"FOLDER/\" is not a regular file"},
             {"empty.ini", "the settings file \"FOLDER/empty.ini\" has no [SQL] section"},
         }) {
        const std::string path = folder.string() + "/" + c.content;
        EXPECT_EQ(settingsFileProblem(path),
                  std::regex_replace(c.expected, std::regex("FOLDER"), folder.string()));
    }
    std::filesystem::remove_all(folder);
}

TEST(ConnectionFailure, NamesWhatWasTriedNeverThePasswordAndTheMissingDriversPackage) {
    const settings::ConnectionSettings tried{"db.local", "3307", "game", "admin", "s3cret"};
    // The hint about the driver package, expected after the driver's own message just in the cases
    // marked with `hint`.
    const std::string tail =
        "; the ODBC driver \"MySQL ODBC 3.51 Driver\" is missing: it is MariaDB Connector/ODBC "
        "from the Debian package odbc-mariadb, registered with odbcinst under that name "
        "(installing the varnel-convert package does both)";
    struct Case {
        std::string driverMessage;
        bool hint;
    };
    // The hint belongs to failures to find or load the driver. A message from a driver that did
    // load, such as a refused login or an unreachable server, must not get it, as installing a
    // package would not help there.
    for (const Case& c : std::vector<Case>{
             {"[ma-3.1.15]Can't connect to server on 'db.local' (115)", false},
             {"[ma-3.1.15]Access denied for user 'admin'@'localhost'", false},
             {"[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 3.51 Driver' : file not found",
              true},
             {"[unixODBC][Driver Manager]Data source name not found and no default driver "
              "specified",
              true},
             {"[unixODBC][Driver Manager]Can't open lib '/usr/lib/libmaodbc.so' : file not found",
              true},
         }) {
        const std::string text = connectionFailureText("conf.ini", tried, c.driverMessage);
        EXPECT_EQ(text,
                  "the connection to the MySQL database failed (settings file \"conf.ini\": "
                  "host \"db.local\", port \"3307\", database \"game\", user \"admin\"): " +
                      c.driverMessage + (c.hint ? tail : ""));
        // The exact comparison above already rules the password out; this check still holds the
        // rule if the expected wording is changed one day.
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
    }
}

TEST(MessageTexts, MissingTableItemsWithoutFilesAndCoreTextsAsSentences) {
    // This test's folder holds no schema.sql, nor is one installed relative to it.
    EXPECT_EQ(
        missingTableText("the database \"game\" has no table furniture_template"),
        "the database \"game\" has no table furniture_template; nothing was converted. "
        "Create it with the statement in schema.sql, which is not found near this program: the "
        "varnel-convert package installs it as /usr/share/varnel-convert/schema.sql; for "
        "example: mariadb -u USER -p DATABASE < schema.sql");
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    };
    // Up to five names are listed; from the sixth on "..." stands for the rest, while the number
    // in front still counts them all. One folder takes the singular throughout the sentence.
    for (const Case& c : std::vector<Case>{
             {{}, ""},
             {{".svn"},
              "1 folder holds none of the item files, so it is no item and was not written: "
              "\".svn\""},
             {{"a", "b", "c", "d", "e"},
              "5 folders hold none of the item files, so they are no items and were not written: "
              "\"a\", \"b\", "
              "\"c\", \"d\", \"e\""},
             {{"a", "b", "c", "d", "e", "f"},
              "6 folders hold none of the item files, so they are no items and were not written: "
              "\"a\", \"b\", "
              "\"c\", \"d\", \"e\", ..."},
         }) {
        EXPECT_EQ(itemsWithoutFilesText(c.names), c.expected) << c.names.size();
    }
    // The text is to follow a prefix, so an opening "The" loses its capital, while a name such as
    // "MySQL" keeps it. Empty text is allowed and stays empty.
    EXPECT_EQ(asSentence("The folder \"x\" could not be listed"),
              "the folder \"x\" could not be listed");
    EXPECT_EQ(asSentence("MySQL server has gone away"), "MySQL server has gone away");
    EXPECT_EQ(asSentence(""), "");
}

TEST(SummaryJson, ARunThatCannotStartGivesItsStatusAndError) {
    const std::string text = failureJson(1, "no \"table\" \xF6");
    EXPECT_EQ(count(text, "\n"), 1u);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // The whole object is compared, so a further key would fail the test. The stray byte in the
    // error text is replaced here just as in a summary.
    EXPECT_EQ(parsed, (nlohmann::json{{"exitStatus", 1}, {"error", "no \"table\" \xEF\xBF\xBD"}}));
    RunSummary summary = summaryOf(2, 0, 0, 2);
    EXPECT_FALSE(
        nlohmann::json::parse(summaryJson(summary, false, false, 0)).contains("emptyFolders"));
    // The same summary as before, now with such folders: the key appears when there are names to
    // give and is absent otherwise.
    summary.itemsWithoutFiles = {".svn", "lost+found"};
    EXPECT_EQ(nlohmann::json::parse(summaryJson(summary, false, false, 0)).at("emptyFolders"),
              (std::vector<std::string>{".svn", "lost+found"}));
}

// Works on a copy, so a summary passed in by name, as the dry run below is, keeps its own state.
RunSummary interruptedAfter(RunSummary summary) {
    summary.interrupted = true;
    return summary;
}

TEST(ExitStatus, FollowsTheSummaryAloneAndRefusedItemsOutrankAStop) {
    RunSummary dryRun = summaryOf(0, 1, 0, 5);
    dryRun.newItems = {"101", "102"};
    struct Case {
        RunSummary summary;
        int expected;
    };
    // Failed items give 3 even when the run was also interrupted, an interruption alone gives 130,
    // and the rest give 0. Finding everything present, or no folders at all, is a success. A dry
    // run needs no case of its own when it is stopped: it gives 130 like a writing run.
    for (const Case& c : std::vector<Case>{
             {summaryOf(3, 0, 0, 3), 0},
             {summaryOf(0, 3, 0, 3), 0},
             {summaryOf(0, 0, 0, 0), 0},
             {summaryOf(2, 0, 1, 3), 3},
             {summaryOf(0, 0, 3, 3), 3},
             {interruptedAfter(summaryOf(1, 1, 0, 5)), 130},
             {interruptedAfter(dryRun), 130},
             // Refused items before the stop: they need looking at, the stop was asked for.
             {interruptedAfter(summaryOf(1, 0, 1, 5)), 3},
             {interruptedAfter(summaryOf(0, 0, 2, 5)), 3},
         }) {
        EXPECT_EQ(exitStatusOf(c.summary), c.expected)
            << c.summary.added << "/" << c.summary.skipped << "/" << c.summary.failed << " of "
            << c.summary.total << (c.summary.interrupted ? ", interrupted" : "");
    }
}

}  // namespace
}  // namespace varnel::convert::cli
