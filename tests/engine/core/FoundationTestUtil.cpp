/*
 * Tests the text conversion helpers in qel::Util and qel::toString. Parameterized cases show that
 * floatConverter and intConverter read the longest leading number the way atof and atoi do, give 0
 * when there is none, and clamp integers to the int32 limits. boolConverter accepts only the exact
 * text true, and the splitters replace the target vector's contents. The last fixture switches the
 * process to a decimal-comma locale to check that reading and writing still use a point.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/Util.h"

namespace {

using qel::Util::boolConverter;
using qel::Util::floatConverter;
using qel::Util::intConverter;

// Each case holds a test-name suffix, the input text and the expected value.
struct FloatCase {
    const char* name;
    const char* text;
    float expected;
};

// The case's own name, so that a test's name says what it reads.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // gtest accepts only letters, digits and underscores in parameter names, so every case name is
    // written that way and kept unique within its suite.
    return info.param.name;
}

class FloatConverterTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatConverterTest, ReadsLeadingNumberLikeAtof) {
    EXPECT_FLOAT_EQ(floatConverter(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Reading stops at the first character that cannot continue a number. So 0,5 reads just 0, a lone
// minus reads as no number and gives 0, and .25 needs no leading digit.
INSTANTIATE_TEST_SUITE_P(Texts, FloatConverterTest,
                         ::testing::Values(FloatCase{"NumberThenLetter", "4x", 4.0f}, FloatCase{"NoNumber", "abc", 0.0f},
                                           FloatCase{"SpaceThenMinus", " -0.5", -0.5f}, FloatCase{"Empty", "", 0.0f},
                                           FloatCase{"Fraction", "0.485", 0.485f},
                                           FloatCase{"PlusAndExponent", "+2.5e3", 2500.0f},
                                           FloatCase{"TabExponentThenText", "\t1e-3 trailing", 0.001f},
                                           FloatCase{"DecimalCommaEndsTheNumber", "0,5", 0.0f},
                                           FloatCase{"MinusAlone", "-", 0.0f}, FloatCase{"NoLeadingDigit", ".25", 0.25f}),
                         caseName<FloatCase>);

struct IntCase {
    const char* name;
    const char* text;
    int32_t expected;
};

class IntConverterTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntConverterTest, ReadsLeadingIntegerLikeAtoi) {
    EXPECT_EQ(intConverter(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// FractionCut stops at the point, so 4.9 gives 4 with no rounding.
INSTANTIATE_TEST_SUITE_P(Texts, IntConverterTest,
                         ::testing::Values(IntCase{"Digits", "12", 12}, IntCase{"SpaceThenMinus", " -7", -7},
                                           IntCase{"Plus", "+3", 3}, IntCase{"FractionCut", "4.9", 4},
                                           IntCase{"LetterFirst", "x1", 0}, IntCase{"Empty", "", 0},
                                           // Out of the int32 range: the nearest limit, never undefined behaviour.
                                           IntCase{"AboveTheRange", "99999999999", 2147483647},
                                           IntCase{"BelowTheRange", "-99999999999", -2147483647 - 1}),
                         caseName<IntCase>);

TEST(BoolConverter, TrueOnlyForExactText) {
    EXPECT_TRUE(boolConverter("true"));
    // Other cases, digits, other words, empty text and surrounding blanks all give false.
    for (const char* text : {"TRUE", "True", "1", "yes", "", " true", "true "}) EXPECT_FALSE(boolConverter(text)) << text;
}

TEST(Splitters, DropEmptyPiecesAndReplaceContents) {
    // The vector starts as three 9s, which shows that old contents are replaced, not appended to.
    // Empty pieces between and after the separators are dropped, leaving two values.
    auto floats = std::make_shared<std::vector<float>>(std::vector<float>{9.0f, 9.0f, 9.0f});
    qel::Util::splitToFloats("1.0||-1.0|", "|", floats);
    EXPECT_EQ(*floats, (std::vector<float>{1.0f, -1.0f}));

    qel::Util::splitToFloats("", "|", floats);
    EXPECT_TRUE(floats->empty());

    auto strings = std::make_shared<std::vector<std::string>>();
    qel::Util::splitToStrings("Off_2", "_", strings);
    EXPECT_EQ(*strings, (std::vector<std::string>{"Off", "2"}));
    qel::Util::splitToStrings("Off", "_", strings);
    EXPECT_EQ(*strings, (std::vector<std::string>{"Off"}));
    // Text pieces keep their blanks; several separator characters all cut.
    qel::Util::splitToStrings(" a .b|c", ".|", strings);
    EXPECT_EQ(*strings, (std::vector<std::string>{" a ", "b", "c"}));
    // No separators: the whole text is one piece.
    qel::Util::splitToStrings("a|b", "", strings);
    EXPECT_EQ(*strings, (std::vector<std::string>{"a|b"}));

    auto ints = std::make_shared<std::vector<int32_t>>();
    // The leading empty piece is dropped, and " 4x" yields its leading integer 4.
    qel::Util::splitToInts("|3| 4x|-5", "|", ints);
    EXPECT_EQ(*ints, (std::vector<int32_t>{3, 4, -5}));
}

TEST(StreamReaders, LongestPrefixZeroForNoneAndClamp) {
    // Leading blanks are skipped, reading stops at the first non-digit, empty text gives 0, and
    // out-of-range values clamp to the int32 limits.
    EXPECT_EQ(qel::Util::stringToInt(" 12abc"), 12);
    EXPECT_EQ(qel::Util::stringToInt(""), 0);
    EXPECT_EQ(qel::Util::stringToInt("99999999999"), 2147483647);
    EXPECT_EQ(qel::Util::stringToInt("-99999999999"), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(qel::Util::stringToDouble("-1"), -1.0);
    EXPECT_FLOAT_EQ(qel::Util::stringToFloat(" 0.25x"), 0.25f);
    EXPECT_EQ(qel::Util::stringToFloat("abc"), 0.0f);
}

TEST(ToString, DefaultStreamFormatting) {
    // The output matches default stream formatting: six significant digits, trailing zeros
    // dropped, and scientific form for small values such as 1e-06.
    EXPECT_EQ(qel::toString(-5), "-5");
    EXPECT_EQ(qel::toString(0.1f), "0.1");
    EXPECT_EQ(qel::toString(1.0), "1");
    EXPECT_EQ(qel::toString(4.0), "4");
    EXPECT_EQ(qel::toString(0.5), "0.5");
    EXPECT_EQ(qel::toString(1e-6), "1e-06");
    EXPECT_EQ(qel::toString(48000.0f), "48000");
    // The wider integer types keep their full value: -3000000000 is not truncated.
    EXPECT_EQ(qel::toString(static_cast<long long>(-3000000000LL)), "-3000000000");
    EXPECT_EQ(qel::toString(static_cast<unsigned long>(7)), "7");
}

// A host may run the plug-in under a decimal-comma locale; descriptions must
// read the same.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null argument only queries the locale. The name is copied into saved because the next
        // setlocale call may overwrite the returned string.
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved = current ? current : "C";
        // Tries common decimal-comma locales in turn and keeps the first one the system has
        // installed.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active = name;
                break;
            }
        }
        // If none is installed, the ASSERT in SetUp stops the test, and TearDown still restores
        // the saved locale.
        ASSERT_NE(active, nullptr) << "no decimal-comma locale installed (package locales-all)";
        // Confirms that the C library now uses a comma, so the checks below really run under it.
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
    void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }

    std::string saved;
    const char* active = nullptr;
};

TEST_F(DecimalCommaLocale, NumbersStillReadAndWriteWithAPoint) {
    EXPECT_FLOAT_EQ(floatConverter("0.485"), 0.485f);
    EXPECT_DOUBLE_EQ(qel::Util::parseDouble("-1.25e1"), -12.5);
    auto floats = std::make_shared<std::vector<float>>();
    qel::Util::splitToFloats("0.5|1.5", "|", floats);
    EXPECT_EQ(*floats, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_DOUBLE_EQ(qel::Util::stringToDouble("2.5"), 2.5);
    EXPECT_EQ(qel::toString(0.5), "0.5");
    // 1234567 is written with six significant digits and a point: 1.23457e+06.
    EXPECT_EQ(qel::toString(1234567.0), "1.23457e+06");
}

} // namespace
