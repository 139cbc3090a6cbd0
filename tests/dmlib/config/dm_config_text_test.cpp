/*
 * Feeds small configuration texts to the parser and checks the return code together with the
 * settings that come out. Most cases build a text with WithSections, run it through ParseText into
 * a fresh zeroed block and read it back through Settings, so no state passes from one parse to the
 * next. Tables of rows pair an input line with its expected value, which is often the default that
 * must survive a refused line. The closing fixture writes real files instead and goes through
 * dm_config_init, covering read errors and the mapping into the target blocks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dmlib/config/dm_config.h"

namespace {

// Reads one factory text (and optionally a picture-quality text) for picture mode 1.
struct Parsed {
    // The cases below see 0 for success, 1 when a section's last setting line is refused, 2 when
    // the picture mode's header is not found and 3 when there is no Global header.
    int32_t result;
    __control_config_t config;
};
// The factory text goes in with its full size, so it may hold zero bytes. The picture-quality text
// is measured with strlen and ends at its first zero byte; null gives size 0.
Parsed ParseText(const std::string& factory, const char* picture_quality = nullptr, uint32_t mode = 1) {
    Parsed p{};
    p.result = dm_config_parse_texts(factory.data(), factory.size(), picture_quality,
                                     picture_quality ? std::strlen(picture_quality) : 0, mode, &p.config);
    return p;
}
// The reference points into p. With a temporary Parsed it is valid only to the end of the full
// expression, so tests that read several fields keep the Parsed in a local.
const dm_file_settings_t& Settings(const Parsed& p) {
    return p.config.file_settings;
}

// A factory text with both sections; the picture mode's section holds the given lines.
std::string WithSections(const std::string& global, const std::string& mode = "") {
    // A non-empty global has to end in a line feed, or the PictureMode header would be glued to
    // its last line and not be found.
    return "Global\n" + global + "PictureMode = 1\n" + mode;
}

// Out-of-range values move to the nearer limit, 20000 to 10000 and 20 to 40, and 1e400, too large
// for a float, also ends at 10000. A number followed by junk counts (700x gives 700), while x700
// and the % line leave the default 100.
TEST(ConfigText, NumbersAreClampedToTheirLimits) {
    struct Row {
        const char* line;
        float tmax;
    };
    for (const Row& row :
         {Row{"Tmax = 20000\n", 10000}, Row{"Tmax = 20\n", 40}, Row{"Tmax=600 # nits\n", 600}, Row{"Tmax = 6e2\n", 600},
          Row{"Tmax = 1e400\n", 10000}, Row{"  Tmax\t=\t+450.5  \r\n", 450.5f}, Row{"% Tmax = 700\n", 100},
          Row{"Tmax = 700x\n", 700}, Row{"Tmax = x700\n", 100}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(Settings(ParseText(WithSections(row.line))).Tmax, row.tmax);
    }
}

TEST(ConfigText, ArraysNeedAllTheirNumbers) {
    // Three of eight numbers change nothing: the default 0.68 stays, not 0.64.
    const Parsed short_line = ParseText(WithSections("TPrimaries = 0.64 0.33 0.3\n"));
    EXPECT_EQ(Settings(short_line).TPrimaries[0], 0.68f);
    // Commas, semicolons, colons and spaces all separate numbers, and the ninth number is ignored.
    const Parsed full = ParseText(WithSections("TPrimaries = 0.64, 0.33; 0.3:0.6 0.15 0.06 0.3127 0.329 9\n"));
    const float bt709[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Settings(full).TPrimaries[i], bt709[i]);
    const Parsed bad = ParseText(WithSections("TWhitexy = 0.3 abc\n"));
    EXPECT_EQ(Settings(bad).TWhitexy[0], 0.3127f);
}

// MSWeight and AmbientMode are taken under a plain Global header, but under [Global] they give
// result 1 and keep their defaults. The name Ambient is accepted there and sets the same
// AmbientMode field, even with text after the bracket.
TEST(ConfigText, PlainOnlySettingsAreRefusedUnderBracketedHeaders) {
    struct Row {
        const char* text;
        int32_t result;
        float ms_weight;
        float ambient;
    };
    const Row rows[] = {
        {"Global\nMSWeight = 1.5\nPictureMode=1\n", 0, 1.5f, 0},
        {"[Global]\nMSWeight = 1.5\nPictureMode=1\n", 1, 1.0f, 0},
        {"[Global] trailing\nAmbient = 3\n[PictureMode=1]\n", 0, 1.0f, 3},
        {"[Global]\nAmbientMode = 3\n[PictureMode=1]\n", 1, 1.0f, 0},
        {"Global\nAmbientMode = 4\nPictureMode=1\n", 0, 1.0f, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Parsed p = ParseText(row.text);
        EXPECT_EQ(p.result, row.result);
        EXPECT_EQ(Settings(p).MSWeight, row.ms_weight);
        EXPECT_EQ(Settings(p).AmbientMode, row.ambient);
    }
}

TEST(ConfigText, SectionResultIsThatOfItsLastSettingLine) {
    struct Row {
        const char* global;
        int32_t result;
    };
    // A refused line followed by a good one gives 0, the reverse gives 1. A line without an equals
    // sign or without a value counts as refused, and an empty section gives 0. The empty
    // picture-mode section after it does not hide the 1 from Global.
    for (const Row& row : {Row{"bogus = 1\nTmax = 600\n", 0}, Row{"Tmax = 600\nbogus = 1\n", 1},
                           Row{"Tmax = 600\nno equals sign\n", 1}, Row{"Tmax =\n", 1}, Row{"", 0}}) {
        SCOPED_TRACE(row.global);
        EXPECT_EQ(ParseText(WithSections(row.global)).result, row.result);
    }
}

TEST(ConfigText, PictureModeSectionOverridesGlobalAndEndsAtTheNextHeader) {
    const std::string text = "Global\nTmax = 400\nTmin = 0.01\n"
                             "PictureMode = 1\nTmax = 600\n"
                             "PictureMode=2\nTmax = 900\nTgamma = 2.4\n";
    const Parsed mode1 = ParseText(text, nullptr, 1);
    EXPECT_EQ(mode1.result, 0);
    EXPECT_EQ(Settings(mode1).Tmax, 600);
    // Tgamma is set only under mode 2, so mode 1 keeps the default 2.2, while Tmin comes through
    // from Global.
    EXPECT_EQ(Settings(mode1).Tgamma, 2.2f);
    EXPECT_EQ(Settings(mode1).Tmin, 0.01f);
    const Parsed mode2 = ParseText(text, nullptr, 2);
    EXPECT_EQ(Settings(mode2).Tmax, 900);
    EXPECT_EQ(Settings(mode2).Tgamma, 2.4f);
    // Global runs until the first header, so it never reads the picture modes' lines.
    const Parsed bracketed = ParseText("[Global]\nTmax = 400\n[PictureMode=1]\nTmin = 0.02\n[Other]\nTmin = 1\n");
    EXPECT_EQ(Settings(bracketed).Tmax, 400);
    // The [Other] header closes the mode's section although it names no picture mode; otherwise
    // Tmin would read 1.
    EXPECT_EQ(Settings(bracketed).Tmin, 0.02f);
}

TEST(ConfigText, MissingPictureModeSkipsTheTextChecks) {
    // Mode 3 has no header here, so HLG stays as written and the sink version stays 0.
    const Parsed p = ParseText("Global\nTEOTF = HLG\nTColorSpace = XYZ\n", nullptr, 3);
    EXPECT_EQ(p.result, 2);
    EXPECT_STREQ(Settings(p).TEOTF, "HLG");
    EXPECT_EQ(Settings(p).sink_dm_version_major, 0);
    EXPECT_EQ(ParseText("TEOTF = PQ\n").result, 3);

    // With the mode's header present the same lines are checked: HLG falls back to POWER, XYZ to
    // default, and the sink version becomes 4.
    const Parsed checked = ParseText(WithSections("TEOTF = HLG\nTColorSpace = XYZ\n"));
    EXPECT_STREQ(Settings(checked).TEOTF, "POWER");
    EXPECT_STREQ(Settings(checked).TColorSpace, "default");
    EXPECT_EQ(Settings(checked).sink_dm_version_major, 4);
}

TEST(ConfigText, TextValuesAreTakenWholeAndCut) {
    // Only the first equals sign splits the line, so the value keeps its own; the comma turns into
    // a space, and DPowerSavings is cut to three characters.
    const Parsed p = ParseText(WithSections("DeviceModelName = Panel=A,B\nDPowerSavings = abcdef\nTEOTF = BT1886\n"));
    EXPECT_STREQ(Settings(p).DeviceModelName, "Panel=A B");
    EXPECT_STREQ(Settings(p).DPowerSavings, "abc");
    EXPECT_STREQ(Settings(p).TEOTF, "BT1886");
}

TEST(ConfigText, SinkVersionNeedsMajorAndMinor) {
    struct Row {
        const char* line;
        int32_t major, minor;
    };
    // Without a readable minor number the version falls back to 4.0 as a whole, so the 2 is not
    // kept. A major number too large for the type saturates, and its minor 7 is still read.
    for (const Row& row :
         {Row{"vsvdb_dm_version = 3.1\n", 3, 1}, Row{"vsvdb_dm_version = 2\n", 4, 0},
          Row{"vsvdb_dm_version = 2.x\n", 4, 0}, Row{"vsvdb_dm_version = 99999999999.7\n", INT32_MAX, 7}}) {
        SCOPED_TRACE(row.line);
        const Parsed p = ParseText(WithSections(row.line));
        EXPECT_EQ(Settings(p).sink_dm_version_major, row.major);
        EXPECT_EQ(Settings(p).sink_dm_version_minor, row.minor);
    }
    // The text is stored even when no version can be taken from it.
    EXPECT_STREQ(Settings(ParseText(WithSections("vsvdb_dm_version = 2\n"))).vsvdb_dm_version, "2");
}

TEST(ConfigText, DerivedContrastAndBacklightLadder) {
    const Parsed p = ParseText(WithSections("Tmax = 400\nTmin = 0.01\n"));
    EXPECT_FLOAT_EQ(Settings(p).TContrast, 40000);
    // Each level is half the next one up, ending at the full value: 400 / 16 = 25, 0.01 / 16 =
    // 0.000625 and 255 / 16 = 15.9375.
    const float light[5] = {25, 50, 100, 200, 400};
    const float light_min[5] = {0.000625f, 0.00125f, 0.0025f, 0.005f, 0.01f};
    const float pwm[5] = {15.9375f, 31.875f, 63.75f, 127.5f, 255};
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(Settings(p).BLULight[k], light[k]);
        EXPECT_FLOAT_EQ(Settings(p).BLULightMin[k], light_min[k]);
        EXPECT_FLOAT_EQ(Settings(p).BLUPwm[k], pwm[k]);
    }
    // A Tmin of 0 must still give a finite contrast.
    EXPECT_FLOAT_EQ(Settings(ParseText(WithSections("Tmax = 600\nTmin = 0\n"))).TContrast, 1e7f);
    // The default Tmin of 0.005 gives 600 / 0.005 = 120000.
    EXPECT_FLOAT_EQ(Settings(ParseText(WithSections("Tmax = 600\n"))).TContrast, 120000);
    // A given ladder stays.
    const Parsed given = ParseText(WithSections("BLULight = 1 2 3 4 5\nBLUPwm = 10 20 30 40 50\n"));
    EXPECT_EQ(Settings(given).BLUPwm[0], 10);
}

TEST(ConfigText, LinesWithoutFeedOrTooLongAreNotRead) {
    // The final Tmin line has no line feed and is dropped, so the default 0.005 remains.
    const Parsed unterminated = ParseText(WithSections("Tmax = 600\n", "Tgamma = 2.4\nTmin = 0.02"));
    EXPECT_EQ(Settings(unterminated).Tgamma, 2.4f);
    EXPECT_EQ(Settings(unterminated).Tmin, 0.005f);
    // A header on an unterminated last line is not found either.
    EXPECT_EQ(ParseText("Global\nTmax = 600\nPictureMode=1").result, 2);
    // A line longer than the reader's buffer ends its section.
    const std::string long_line = "DeviceModelName = " + std::string(4100, 'x') + "\n";
    const Parsed p = ParseText(WithSections("Tmax = 600\n" + long_line + "Tmin = 0.02\n"));
    EXPECT_EQ(Settings(p).Tmax, 600);
    EXPECT_EQ(Settings(p).Tmin, 0.005f);
    // A zero byte ends the text.
    const std::string zero = WithSections(std::string("Tmax = 600\n\0Tmin = 0.02\n", 24));
    // The length 24 is 11 characters for the Tmax line, the zero byte and 12 for the Tmin line.
    // Without it std::string would stop at the zero and the case would test nothing.
    EXPECT_EQ(Settings(ParseText(zero)).Tmin, 0.005f);
}

TEST(ConfigText, PictureQualityTextOverridesButIsNotReported) {
    // The bogus last line would give 1 in the factory text; here the result stays 0 while Tmax
    // still changes from 400 to 900.
    const Parsed p = ParseText(WithSections("Tmax = 400\n"), "Global\nTmax = 900\nbogus = 1\n");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(Settings(p).Tmax, 900);
}

TEST(ConfigText, UnknownSettingIsRefusedAlone) {
    dm_file_settings_t settings{};
    dm_config_write_defaults(&settings);
    EXPECT_EQ(dm_config_apply_setting(&settings, dm_settings_table, "Tmax", "700", kDmHeaderBracketed), 0);
    // Names are case-sensitive, and the refused call leaves the 700 set just before.
    EXPECT_EQ(dm_config_apply_setting(&settings, dm_settings_table, "tmax", "800", kDmHeaderPlain), -301);
    EXPECT_EQ(settings.Tmax, 700);
}

// Files on disk: the reader's errors and dm_config_init's mapping.
class ConfigFiles : public ::testing::Test {
protected:
    // Binary mode keeps line feeds as they are on every platform. The temporary stream closes at
    // the end of its statement, so the file is complete before its path is returned.
    std::string Write(const char* name, const std::string& text) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / (std::string("spx_cfg_") + name);
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path.string();
    }
    void TearDown() override {
        for (const auto& path : paths_) std::filesystem::remove(path);
    }
    std::vector<std::filesystem::path> paths_;
};

TEST_F(ConfigFiles, EmptyFilesFailAndLeaveTheBlockZero) {
    const std::string empty = Write("empty.cfg", "");
    const std::string good = Write("good.cfg", WithSections("Tmax = 600\n"));
    // Left uninitialised on purpose of the check: the zeros expected below must be written by
    // dm_config_init itself, even when the factory file was good and only the second one is empty.
    __control_config_t config;
    struct Row {
        const char* factory;
        const char* picture_quality;
        const char* message;
    };
    for (const Row& row : {Row{empty.c_str(), nullptr, "Error reading Factory cfg file!\n"},
                           Row{good.c_str(), empty.c_str(), "Error reading Best PQ file!\n"}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(dm_config_init(&config, row.factory, row.picture_quality, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.message);
        EXPECT_EQ(config.file_settings.Tmax, 0.0f);
        EXPECT_EQ(config.file_settings.DmLutSizeY, 0.0f);
    }
}

TEST_F(ConfigFiles, InitReadsBothFilesAndMapsThem) {
    // Each value has its own source: Tmax and TEOTF from Global, Tgamma from the mode's section,
    // Tmin from the second file.
    const std::string factory = Write("factory.cfg", WithSections("Tmax = 600\nTEOTF = BT1886\n", "Tgamma = 2.4\n"));
    const std::string best = Write("best.cfg", "Global\nTmin = 0.05\n");
    __control_config_t config;
    EXPECT_EQ(dm_config_init(&config, factory.c_str(), best.c_str(), 1), 0);
    EXPECT_EQ(config.target.max_linear_luminance, 600);
    EXPECT_EQ(config.target.min_linear_luminance, 0.05f);
    EXPECT_EQ(config.target.gamma, 2.4f);
    EXPECT_EQ(config.target.teotf, BT1886);
    EXPECT_EQ(config.reference_target.max_linear_luminance, 600);
    EXPECT_EQ(config.picture_mode, 1u);
    // A path that does not open counts as absent.
    EXPECT_EQ(dm_config_init(&config, "/nonexistent/spx.cfg", nullptr, 4), 0);
    // The defaults apply and the requested mode number is kept, unlike an empty file, which opens
    // and makes the call fail.
    EXPECT_EQ(config.target.max_linear_luminance, 100);
    EXPECT_EQ(config.picture_mode, 4u);
}

} // namespace
