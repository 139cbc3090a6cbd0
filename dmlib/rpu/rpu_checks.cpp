// Validity of a decoded RPU against the level, profile and spatial-filter tables.
#include <initializer_list>

#include "dmlib/rpu/rpu_decoder.h"
#include "dmlib/rpu/rpu_report.h"

// Indexed by vdr_rpu_level. The limits are inclusive, and the pivot limit counts both end points,
// so 9 pivots allow 8 intervals.
const rpu_level_limits_t kRpuLevelTable[kRpuLevelRows] = {
    {.max_num_y_partitions = 1,
     .max_num_x_partitions = 1,
     .max_num_pivots = 9,
     .max_nlq_num_pivots = 2,
     .max_rpu_id = 0},
    {.max_num_y_partitions = 4,
     .max_num_x_partitions = 4,
     .max_num_pivots = 11,
     .max_nlq_num_pivots = 2,
     .max_rpu_id = 3},
    {.max_num_y_partitions = 8,
     .max_num_x_partitions = 8,
     .max_num_pivots = 17,
     .max_nlq_num_pivots = 2,
     .max_rpu_id = 7},
};

namespace {

// A small set of allowed values as a bit mask.
constexpr uint32_t Allow(std::initializer_list<int> values) {
    // Value v sets bit v, so Allow({0, 2}) is 5. Values must lie in 0 to 31 for the shift to be
    // defined.
    uint32_t mask = 0;
    for (int v : values) mask |= 1u << v;
    return mask;
}
constexpr bool Allowed(uint32_t mask, int value) {
    // The range test has to come before the shift, which is undefined for a negative count or one
    // of 32 and above. A value outside the range counts as not allowed.
    return value >= 0 && value < 32 && (mask >> value & 1u);
}

// What one profile permits. The three kinds of mask are tested with Allowed, so a mask of 0
// permits nothing.
struct ProfileRow {
    // Index 0 is for fixed-point coefficients, index 1 for float-coded ones.
    uint32_t methods[2]; // by coefficient_data_type
    uint32_t color_spaces;
    uint32_t chroma_formats;
    bool explicit_resampling;
};

// The row of a profile that is not accepted: with its masks empty, no header can pass
// rpu_check_profile.
constexpr ProfileRow kNone = {{0, 0}, 0, 0, false};
constexpr ProfileRow kSimple = {{Allow({0}), Allow({0})}, Allow({0}), Allow({0}), false};
// Indexed by the low four bits of vdr_rpu_profile, so all sixteen rows must be present. The coding
// can change the answer within a row: row 0 takes method 2 with float coefficients but refuses it
// with fixed-point ones.
constexpr ProfileRow kProfiles[16] = {
    {{Allow({0}), Allow({0, 2})}, Allow({0}), Allow({0}), false},
    {{Allow({0, 1}), Allow({0, 2, 1})}, Allow({0}), Allow({0}), true},
    {{Allow({0, 3, 1, 2}), Allow({0, 3, 1, 2})}, Allow({0, 1}), Allow({0, 1, 2}), true},
    kSimple,
    kSimple,
    kSimple,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
};

// Allowed filter idcs per resampling mode and component.
struct FilterRow {
    // One mask per component, because component 0 may use filters that the other two may not.
    uint32_t idcs[kRpuComponents];
};
constexpr FilterRow kFilterNone = {{0, 0, 0}};
// Indexed by the 3-bit vertical mode. Modes 4 to 7 refuse every idc, including 0.
constexpr FilterRow kVerticalFilters[8] = {
    {{Allow({0}), Allow({0}), Allow({0})}},
    {{Allow({0, 7}), Allow({0}), Allow({0})}},
    {{Allow({1, 7}), Allow({1}), Allow({1})}},
    {{Allow({1, 7}), Allow({1}), Allow({1})}},
    kFilterNone,
    kFilterNone,
    kFilterNone,
    kFilterNone,
};
// Same layout for the horizontal mode, but modes 2 and 3 are refused here although the vertical
// table has filters for them.
constexpr FilterRow kHorizontalFilters[8] = {
    {{Allow({0}), Allow({0}), Allow({0})}},
    {{Allow({0, 7}), Allow({0}), Allow({0})}},
    kFilterNone,
    kFilterNone,
    kFilterNone,
    kFilterNone,
    kFilterNone,
    kFilterNone,
};

// Reports a broken limit and supplies the return code, so that a check is a single statement. The
// format must take exactly two ints; the pivot check prints three and therefore calls Message
// itself.
int32_t LevelFailure(rpu_message_fn message, int32_t verbosity, const char* format, int a, int b) {
    rpu_report::Message(message, verbosity, format, a, b);
    return RPU_ERR_LEVEL;
}

} // namespace

int32_t rpu_check_level(const rpu_header_t* h, rpu_message_fn message, int32_t verbosity) {
    // Must precede the table access below. Without limits to compare against, the result is an
    // invalid RPU and not a level failure.
    if (h->vdr_rpu_level >= kRpuLevelRows) return RPU_ERR_INVALID_RPU; // no row for it
    const rpu_level_limits_t& row = kRpuLevelTable[h->vdr_rpu_level];
    if (h->num_y_partitions > row.max_num_y_partitions)
        return LevelFailure(message, verbosity,
                            "RPU warning INVALID LEVEL: num_y_partitions = %d, level limit            = %d\n",
                            h->num_y_partitions, row.max_num_y_partitions);
    if (h->num_x_partitions > row.max_num_x_partitions)
        return LevelFailure(message, verbosity,
                            "RPU warning INVALID LEVEL: num_x_partitions = %d limits.num_x_partitions = %d\n",
                            h->num_x_partitions, row.max_num_x_partitions);
    // Each component has its own pivot count, and the first one over the limit ends the check. Ten
    // pivots fail at level 0 but pass at level 1, where the limit is 11.
    for (int c = 0; c < kRpuComponents; ++c) {
        if (h->num_pivots[c] > row.max_num_pivots) {
            rpu_report::Message(message, verbosity,
                                "RPU warning INVALID LEVEL: num_pivots[%d]   = %d limits.num_pivots       = %d\n", c,
                                h->num_pivots[c], row.max_num_pivots);
            return RPU_ERR_LEVEL;
        }
    }
    if (h->nlq_num_pivots > row.max_nlq_num_pivots)
        return LevelFailure(message, verbosity,
                            "RPU warning INVALID LEVEL: nlq_num_pivots   = %d limits.nlq_num_pivots   = %d\n",
                            h->nlq_num_pivots, row.max_nlq_num_pivots);
    if (h->vdr_rpu_id > row.max_rpu_id)
        return LevelFailure(message, verbosity,
                            "RPU warning INVALID LEVEL: vdr_rpu_id       = %d limits.prev_rpu_id      = %d\n",
                            h->vdr_rpu_id, row.max_rpu_id);
    if (h->prev_vdr_rpu_id > row.max_rpu_id)
        return LevelFailure(message, verbosity,
                            "RPU warning INVALID LEVEL: prev_vdr_rpu_id  = %d limits.prev_rpu_id      = %d\n",
                            h->prev_vdr_rpu_id, row.max_rpu_id);
    return RPU_ERR_NONE;
}

// Tests each component's vertical filter, then its horizontal one, and stops at the first
// mismatch. For example, vertical mode 2 allows idcs 1 and 7 for component 0, so idc 0 there
// returns RPU_ERR_SPATIAL_FILTER.
int32_t rpu_check_filters(const rpu_header_t* h, rpu_message_fn message, int32_t verbosity) {
    // Masking to three bits keeps the index within the eight table rows; the messages print the
    // masked mode.
    const int mode_v = h->spatial_resampling_mode_v & 7;
    const int mode_h = h->spatial_resampling_mode_h & 7;
    for (int c = 0; c < kRpuComponents; ++c) {
        if (!Allowed(kVerticalFilters[mode_v].idcs[c], h->spatial_filter_idc_v[c])) {
            rpu_report::Message(message, verbosity, "Invalid vertical filter for this resampling mode\n");
            rpu_report::Message(message, verbosity, "Component: %d filter idc: %d mode idc: %d\n", c,
                                h->spatial_filter_idc_v[c], mode_v);
            return RPU_ERR_SPATIAL_FILTER;
        }
        if (!Allowed(kHorizontalFilters[mode_h].idcs[c], h->spatial_filter_idc_h[c])) {
            rpu_report::Message(message, verbosity, "Invalid horizontal filter for this resampling mode\n");
            rpu_report::Message(message, verbosity, "Component: %d filter idc: %d mode idc: %d\n", c,
                                h->spatial_filter_idc_h[c], mode_h);
            return RPU_ERR_SPATIAL_FILTER;
        }
    }
    return RPU_ERR_NONE;
}

// Checks the mapping methods first, then the color space, chroma format and explicit resampling,
// and returns at the first failure. The caller must supply num_x_partitions * num_y_partitions
// entries, all with their mapping methods filled in.
int32_t rpu_check_profile(const rpu_header_t* h, const rpu_partition_t* partitions, rpu_message_fn message,
                          int32_t verbosity) {
    const ProfileRow& row = kProfiles[h->vdr_rpu_profile & 15];
    const uint32_t methods = row.methods[h->seq.coefficient_data_type ? 1 : 0];
    const int count = h->num_x_partitions * h->num_y_partitions;
    for (int p = 0; p < count; ++p) {
        for (int c = 0; c < kRpuComponents; ++c) {
            // Fewer than two pivots enclose no interval, so without this test the loop below would
            // run zero times and the component would pass unchecked.
            if (h->num_pivots[c] < 2) return RPU_ERR_INVALID_RPU;
            // Intervals lie between neighbouring pivots: three pivots mean intervals 0 and 1 are
            // tested.
            for (int i = 0; i + 1 < h->num_pivots[c]; ++i) {
                if (!Allowed(methods, partitions[p].mapping[c][i].mapping_idc)) {
                    rpu_report::Message(message, verbosity, "Invalid mapping method for this profile\n");
                    return RPU_ERR_PROFILE;
                }
            }
        }
    }
    if (!Allowed(row.color_spaces, h->mapping_color_space)) {
        rpu_report::Message(message, verbosity, "Invalid mapping color space for this profile\n");
        return RPU_ERR_PROFILE;
    }
    if (!Allowed(row.chroma_formats, h->mapping_chroma_format_idc)) {
        rpu_report::Message(message, verbosity, "Invalid mapping chroma format for this profile\n");
        return RPU_ERR_PROFILE;
    }
    // Either flag alone is enough to fail, and only profiles 1 and 2 permit them.
    if (!row.explicit_resampling &&
        (h->seq.spatial_resampling_explicit_filter_flag || h->seq.chroma_resampling_explicit_filter_flag)) {
        rpu_report::Message(message, verbosity, "Explicit resampling not allowed in this profile\n");
        return RPU_ERR_PROFILE;
    }
    return RPU_ERR_NONE;
}
