/*
 * Tests the render tool's argument handling and the NumberText helpers it relies on: which strings
 * count as decimal numbers, int32 range checks and independence from the process locale.
 * CommandLineParser::parse turns a vector of arguments into RenderOptions or throws UsageError.
 * Table-driven cases require that error's message to contain a given phrase and to stay on one
 * line. Other cases cover the defaults (empty plugin and plot paths, block size 512), repeated
 * --set names, "--", help, and the accepted ends of each value range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/render/CommandLineParser.h"
#include "tools/render/NumberText.h"
#include "tools/render/UsageError.h"

namespace {

using quorvex::tools::CommandLineParser;
using quorvex::tools::NumberText;
using quorvex::tools::RenderOptions;
using quorvex::tools::UsageError;

// Each row pairs a string with whether isDecimal must accept it. A leading sign, a bare leading or
// trailing point and an exponent are all allowed. Empty text, surrounding spaces, a comma, nan,
// inf, hex floats and an exponent without digits are refused.
TEST(NumberTextTest, AcceptsOnlyWholeDecimalNumbers) {
    const struct {
        const char* text;
        bool decimal;
    } cases[] = {
        {"0", true},     {"1", true},     {"0.5", true},   {".5", true},   {"5.", true},    {"-0.25", true},
        {"+1e-1", true}, {"2.5E3", true}, {"", false},     {".", false},   {"-", false},    {"0.5x", false},
        {" 0.5", false}, {"0.5 ", false}, {"0,5", false},  {"nan", false}, {"inf", false}, {"0x1p-1", false},
        {"1e", false},   {"1e+", false},  {"half", false}, {"1.2.3", false},
    };
    // The text is quoted in the failure message so that a row whose string is empty or padded with
    // spaces can still be told apart.
    for (const auto& c : cases) EXPECT_EQ(NumberText::isDecimal(c.text), c.decimal) << '"' << c.text << '"';
}

// Out-of-range or non-integer text gives a result that tests as false rather than a saturated
// value, and leading zeros are still read as a plain integer.
TEST(NumberTextTest, IntegersOutsideInt32AreRejectedNotClamped) {
    EXPECT_EQ(NumberText::toInt("2147483647"), 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int, so
    // negating it would not give an int-typed minimum.
    EXPECT_EQ(NumberText::toInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(NumberText::toInt("0000000000512"), 512);
    EXPECT_FALSE(NumberText::toInt("2147483648"));
    EXPECT_FALSE(NumberText::toInt("99999999999999999999"));
    EXPECT_FALSE(NumberText::toInt("512.0"));
    EXPECT_FALSE(NumberText::toInt("+"));
}

TEST(NumberTextTest, ConversionIgnoresTheProcessLocale) {
    // A decimal-comma locale must not change how "0.75" is read.
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    // Skips rather than fails where the locale is missing; setlocale then returns null and the
    // previous locale is still in force.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const auto value = NumberText::toDouble("0.75");
    // The locale is put back before any assertion, because a failing ASSERT returns from the test
    // at once and would leave the comma locale active for later tests.
    setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(*value, 0.75);
}

// Options appear both as separate words and as --name=value, and settings keep their command-line
// order.
TEST(CommandLineParserTest, ReadsEveryOptionInBothForms) {
    const RenderOptions options = CommandLineParser::parse({"--plugin", "/x/Q.vst3", "--set", "Mix=0", "--set=Mode=1",
                                                            "--block-size=64", "--plot", "p.png", "in.flac", "out.wav"});
    EXPECT_EQ(options.pluginPath, "/x/Q.vst3");
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0].name, "Mix");
    EXPECT_EQ(options.settings[0].value, 0.0);
    EXPECT_EQ(options.settings[1].name, "Mode");
    EXPECT_EQ(options.settings[1].value, 1.0);
    EXPECT_EQ(options.blockSize, 64);
    EXPECT_EQ(options.plotPath, "p.png");
    EXPECT_EQ(options.inputPath, "in.flac");
    EXPECT_EQ(options.outputPath, "out.wav");
    EXPECT_FALSE(options.showHelp);
}

// Only settings and files are given, so both paths stay empty and the block size falls back to
// 512.
TEST(CommandLineParserTest, DefaultsAndRepeatedSettings) {
    const RenderOptions options =
        CommandLineParser::parse({"in.wav", "--set", "Mix=0.2", "--set", "Mode=0", "--set", "Mix=0.7", "out.wav"});
    EXPECT_TRUE(options.pluginPath.empty());
    EXPECT_TRUE(options.plotPath.empty());
    EXPECT_EQ(options.blockSize, 512);
    // A repeated name keeps its first place and takes the last value.
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0].name, "Mix");
    EXPECT_EQ(options.settings[0].value, 0.7);
    EXPECT_EQ(options.settings[1].name, "Mode");
}

TEST(CommandLineParserTest, FirstEqualsSeparatesAndDashDashEndsOptions) {
    // Only the first '=' separates; "A=B=0.5" names "A" with the value "B=0.5", which is not a number.
    EXPECT_THROW(CommandLineParser::parse({"--set", "A=B=0.5", "i", "o"}), UsageError);
    // Files after "--" may start with a dash.
    const RenderOptions options = CommandLineParser::parse({"--", "-in.wav", "-out.wav"});
    EXPECT_EQ(options.inputPath, "-in.wav");
    EXPECT_EQ(options.outputPath, "-out.wav");
}

TEST(CommandLineParserTest, HelpNeedsNoFiles) {
    // With "-h" and a single file, help still wins, although one file on its own is otherwise the
    // "expected an input and an output file" error.
    EXPECT_TRUE(CommandLineParser::parse({"--help"}).showHelp);
    EXPECT_TRUE(CommandLineParser::parse({"-h", "in.wav"}).showHelp);
    EXPECT_NE(CommandLineParser::usage().find("--set NAME=VALUE"), std::string::npos);
}

// Each row must throw UsageError with a message that contains the given part and has no newline.
// The rows cover missing or extra files, an unknown option, and --set without a value, an '=', a
// name, or a number in 0..1. They also cover block sizes that are not whole or fall outside
// 1..65536, and empty plugin or plot names.
TEST(CommandLineParserTest, RejectsBadArgumentsWithOneLineMessages) {
    const struct {
        std::vector<std::string> arguments;
        const char* messagePart;
    } cases[] = {
        {{}, "expected an input and an output file"},
        {{"in.wav"}, "expected an input and an output file"},
        {{"a", "b", "c"}, "unexpected argument \"c\""},
        {{"--frobnicate", "a", "b"}, "unknown option --frobnicate"},
        {{"a", "b", "--set"}, "--set needs a value"},
        {{"--set", "Mix", "a", "b"}, "--set expects NAME=VALUE"},
        {{"--set", "=0.5", "a", "b"}, "has no parameter name"},
        {{"--set", "Mix=", "a", "b"}, "value of Mix is not a number"},
        {{"--set", "Mix=loud", "a", "b"}, "value of Mix is not a number"},
        {{"--set", "Mix=0.5x", "a", "b"}, "value of Mix is not a number"},
        {{"--set", "Mix=nan", "a", "b"}, "value of Mix is not a number"},
        {{"--set", "Mix=1.5", "a", "b"}, "must be between 0 and 1"},
        {{"--set", "Mix=-0.01", "a", "b"}, "must be between 0 and 1"},
        {{"--set", "Mix=1e3", "a", "b"}, "must be between 0 and 1"},
        {{"--block-size", "0", "a", "b"}, "block size must be a whole number from 1 to 65536"},
        {{"--block-size", "-512", "a", "b"}, "block size"},
        {{"--block-size", "65537", "a", "b"}, "block size"},
        {{"--block-size", "12.5", "a", "b"}, "block size"},
        {{"--block-size", "abc", "a", "b"}, "block size"},
        {{"--block-size=", "a", "b"}, "block size"},
        {{"--plugin", "", "a", "b"}, "--plugin needs a bundle path"},
        {{"--plot=", "a", "b"}, "--plot needs a file name"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Each argument is bracketed, so an empty argument such as the one after --plugin stays
        // visible in a failure message.
        for (const auto& a : c.arguments) joined += " [" + a + "]";
        try {
            CommandLineParser::parse(c.arguments);
            // Reached only when parse returned normally; an exception of any other type ends the
            // test with an error instead.
            ADD_FAILURE() << "accepted:" << joined;
        } catch (const UsageError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << joined << " gave: " << message;
            // A newline anywhere in the message fails the row, since each error must fit on one
            // line.
            EXPECT_EQ(message.find('\n'), std::string::npos) << joined;
        }
    }
}

TEST(CommandLineParserTest, AcceptsTheEndsOfTheRanges) {
    const RenderOptions options =
        CommandLineParser::parse({"--set", "A=0", "--set", "B=1", "--set", "C=1.0e0", "--block-size", "1", "a", "b"});
    EXPECT_EQ(options.settings[2].value, 1.0);
    EXPECT_EQ(options.blockSize, 1);
    EXPECT_EQ(CommandLineParser::parse({"--block-size", "65536", "a", "b"}).blockSize, 65536);
}

} // namespace
