#include "engine/controller/ambient_state.h"
#include "engine/controller/spx_config.h"

#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using spx::SpxConfig;

// Keys that read back, across the record: target, picture controls, backlight, ambient and LUT options.
const dm_param_key kKeys[] = {dm_key::pmxl, dm_key::pmnl, dm_key::pclp, dm_key::pccp, dm_key::pgam, dm_key::petf,
                              dm_key::teom, dm_key::pcls, dm_key::rgbe, dm_key::pqbr, dm_key::pqsr, dm_key::pqcr,
                              dm_key::pblc, dm_key::amsy, dm_key::ambs, dm_key::sxsy, dm_key::dmsy, dm_key::dopf,
                              dm_key::dmbp, dm_key::dbpp, dm_key::dl1m, dm_key::hdsc};

struct Reading {
    int32_t result;
    float values[kDmParamMaxFloats];
};

Reading Read(const SpxConfig& config, dm_param_key key) {
    Reading reading{};
    reading.result = config.Get(key, reading.values);
    return reading;
}

Reading ReadRecord(const __control_config_t& record, dm_param_key key) {
    Reading reading{};
    reading.result = dm_config_get_param(&record, key, reading.values);
    return reading;
}

bool Same(const Reading& a, const Reading& b) {
    return a.result == b.result && std::memcmp(a.values, b.values, sizeof a.values) == 0;
}

std::string KeyName(dm_param_key key) {
    return {static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8),
            static_cast<char>(key)};
}

TEST(SpxConfig, InitWithoutAFileLoadsTheLibraryDefaultsAndKeepsThePictureMode) {
    SpxConfig config;
    EXPECT_EQ(config.PictureMode(), 0u);
    ASSERT_EQ(config.Init(nullptr, 3), 0);
    EXPECT_EQ(config.PictureMode(), 3u);

    // The same record built by the library directly.
    static __control_config_t direct;
    ASSERT_EQ(dm_config_init(&direct, nullptr, nullptr, 3), 0);
    for (dm_param_key key : kKeys) EXPECT_TRUE(Same(Read(config, key), ReadRecord(direct, key))) << KeyName(key);
}

TEST(SpxConfig, FailedInitKeepsThePictureModeBefore) {
    // A factory file without its sections is reported by the library, and the holder keeps its mode.
    const std::string path = platform::machine::HomeDirectory() + "/factory without sections.cfg";
    std::filesystem::create_directories(platform::machine::HomeDirectory());
    std::ofstream(path) << "no sections here\n";
    SpxConfig config;
    ASSERT_EQ(config.Init(nullptr, 2), 0);
    EXPECT_NE(config.Init(path.c_str(), 5), 0);
    EXPECT_EQ(config.PictureMode(), 2u);
    std::filesystem::remove(path);
}

TEST(SpxConfig, StagedValuesBecomeCurrentOnlyByCopyAndThenMatchKeyForKey) {
    SpxConfig current, staging;
    ASSERT_EQ(current.Init(nullptr, 1), 0);
    ASSERT_EQ(staging.Init(nullptr, 4), 0);
    const Reading before = Read(current, dm_key::pmxl);

    const float peak[kDmParamMaxFloats] = {600.0f};
    ASSERT_EQ(staging.Set(dm_key::pmxl, peak), 0);
    EXPECT_TRUE(Same(Read(current, dm_key::pmxl), before)) << "staging does not touch the current record";
    EXPECT_EQ(Read(staging, dm_key::pmxl).values[0], 600.0f);

    current.CopyFrom(staging);
    EXPECT_EQ(current.PictureMode(), 4u);
    EXPECT_FALSE(current.SharesRecordWith(staging));
    for (dm_param_key key : kKeys) EXPECT_TRUE(Same(Read(current, key), Read(staging, key))) << KeyName(key);

    const float minimum[kDmParamMaxFloats] = {0.01f};
    current.Set(dm_key::pmnl, minimum);
    EXPECT_FALSE(Same(Read(current, dm_key::pmnl), Read(staging, dm_key::pmnl)));
}

TEST(SpxConfig, ReadersOfTheCurrentRecordNeverRaceACommit) {
    SpxConfig current, staging;
    ASSERT_EQ(current.Init(nullptr, 0), 0);
    ASSERT_EQ(staging.Init(nullptr, 0), 0);
    const float before = Read(current, dm_key::pmxl).values[0];
    const float peak[kDmParamMaxFloats] = {1000.0f};
    ASSERT_NE(before, peak[0]);
    staging.Set(dm_key::pmxl, peak);

    // Each commit copies the whole record under both locks, so a reader sees the record as it was before the
    // first commit or as every commit leaves it, never a record in the middle of a copy.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            const float value = Read(current, dm_key::pmxl).values[0];
            EXPECT_TRUE(value == before || value == peak[0]) << value;
        }
    });
    for (int i = 0; i < 200; ++i) current.CopyFrom(staging);
    reader.join();
    EXPECT_EQ(Read(current, dm_key::pmxl).values[0], 1000.0f);
}

TEST(AmbientStateHolder, RefreshSharesTheCurrentRecordAndConfiguresItsFilterFromIt) {
    SpxConfig current, staging;
    ASSERT_EQ(current.Init(nullptr, 2), 0);
    spx::AmbientStateHolder holder;
    EXPECT_FALSE(holder.SharesRecordWith(current));
    holder.Refresh(current);
    EXPECT_TRUE(holder.SharesRecordWith(current));

    const Reading sample = Read(current, dm_key::ambs);
    const dm_ambient_state_t held = holder.Sample();
    EXPECT_EQ(std::memcmp(&held, sample.values, sizeof held), 0);

    // Its filter matches one configured directly with the record's ambient set-up.
    dm_ambient_config_t setup;
    const Reading words = Read(current, dm_key::amsy);
    std::memcpy(&setup, words.values, sizeof setup);
    spx::SxAmbientHolder twin;
    spx::SxAmbientCreate(twin);
    spx::SxAmbientConfigure(twin, &setup);
    const spx::SxAmbientFilter state = holder.FilterState();
    EXPECT_EQ(std::memcmp(&state.setup, &twin->setup, sizeof setup), 0);
    EXPECT_EQ(state.windowLength, twin->windowLength);

    // A commit into the current record is what the holder sees.
    ASSERT_EQ(staging.Init(nullptr, 2), 0);
    const float peak[kDmParamMaxFloats] = {321.0f};
    staging.Set(dm_key::pmxl, peak);
    current.CopyFrom(staging);
    holder.Refresh(current);
    EXPECT_TRUE(holder.SharesRecordWith(current));
}

} // namespace
