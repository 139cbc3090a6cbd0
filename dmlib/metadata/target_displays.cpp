// The built-in primaries and target displays that metadata refers to by index.
#include <algorithm>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/metadata/metadata_levels.h"

namespace {

using Row = float[8];

// Red x, y, green x, y, blue x, y, white x, y. Rows 0 .. 18 can be named by metadata; rows 19 .. 21 serve the
// built-in target displays only.
constexpr Row kPrimaries[kDmPrimariesRows] = {
    {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f},      // P3-D65
    {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f},         // BT.709
    {0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f},  // BT.2020
    {0.63f, 0.34f, 0.31f, 0.595f, 0.155f, 0.07f, 0.3127f, 0.329f},     // SMPTE C
    {0.64f, 0.33f, 0.29f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f},        // EBU
    {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.314f, 0.351f},       // P3 with the DCI white
    {0.7347f, 0.2653f, 0.0f, 1.0f, 0.1f, -0.077f, 0.32168f, 0.33767f}, // ACES
    {0.73f, 0.28f, 0.14f, 0.855f, 0.1f, -0.05f, 0.3127f, 0.329f},
    {0.766f, 0.275f, 0.225f, 0.8f, 0.089f, -0.087f, 0.3127f, 0.329f},
    {0.693f, 0.304f, 0.208f, 0.761f, 0.1467f, 0.0527f, 0.3127f, 0.329f},
    {0.6867f, 0.3085f, 0.231f, 0.69f, 0.1489f, 0.0638f, 0.3127f, 0.329f},
    {0.6781f, 0.3189f, 0.2365f, 0.7048f, 0.141f, 0.0489f, 0.3127f, 0.329f},
    {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f},
    {0.7042f, 0.294f, 0.2271f, 0.725f, 0.1416f, 0.0516f, 0.3127f, 0.329f},
    {0.6745f, 0.3102f, 0.2212f, 0.7109f, 0.152f, 0.0619f, 0.3127f, 0.329f},
    {0.6805f, 0.3191f, 0.2522f, 0.6702f, 0.1397f, 0.0554f, 0.3127f, 0.329f},
    {0.6838f, 0.3085f, 0.2709f, 0.6378f, 0.1478f, 0.0589f, 0.3127f, 0.329f},
    {0.6753f, 0.3193f, 0.2636f, 0.6835f, 0.1521f, 0.0627f, 0.3127f, 0.329f},
    {0.6981f, 0.2898f, 0.1814f, 0.7189f, 0.1517f, 0.0567f, 0.3127f, 0.329f},
    {0.684f, 0.313f, 0.221f, 0.848f, 0.0861f, -0.102f, 0.3127f, 0.329f},
    {0.684f, 0.313f, 0.221f, 0.848f, 0.0861f, -0.102f, 0.3127f, 0.329f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

// Luminances stay in cd/m2 here and are PQ-encoded at lookup; primaries_row is an index into
// kPrimaries.
struct BuiltInDisplay {
    int32_t index;
    float min_luminance; // cd/m2
    float max_luminance; // cd/m2
    int32_t primaries_row;
};

// The indices have gaps, so the lookup scans for them instead of using them as positions. Displays
// 48 and 49 share a range of 0 to 1000 cd/m2 and differ only in primaries, P3-D65 against BT.2020.
constexpr BuiltInDisplay kBuiltInDisplays[] = {
    {1, 0.005f, 100.0f, 1}, {27, 0.0f, 600.0f, 0},  {28, 0.0f, 600.0f, 2},  {37, 0.0f, 2000.0f, 0},
    {38, 0.0f, 2000.0f, 2}, {48, 0.0f, 1000.0f, 0}, {49, 0.0f, 1000.0f, 2},
};

// Holds the same values as row 1 of kPrimaries, which display 1 uses; change both together or that
// display and the default will differ.
constexpr Row kBt709 = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};

void CopyRow(dm_primaries_t& out, const float row[8]) {
    // The row must hold eight floats in the field order of dm_primaries_t, since the struct's full
    // 32 bytes are copied.
    std::memcpy(&out, row, sizeof(out));
}

} // namespace

int32_t dm_primaries_by_index(float out[8], int32_t index) {
    // The limit is all 22 rows, not the 19 that metadata can name, so callers with an index from
    // metadata must compare it with kDmPrimariesTableRows first.
    if (index < 0 || index >= kDmPrimariesRows) {
        // out is filled on this path too, so a caller may ignore the result and still have usable
        // primaries.
        std::copy_n(kPrimaries[0], 8, out);
        return 1;
    }
    std::copy_n(kPrimaries[index], 8, out);
    return 0;
}

void dm_lookup_target_display(dm_target_display_t& out, const dm_l10_list_t* targets, int32_t target_display_index) {
    if (targets != nullptr && targets->count > 0) {
        // Keeps the scan inside the array if count is larger than the list can hold.
        const int32_t count = std::min(targets->count, kDmMaxL10Entries);
        for (int32_t i = 0; i < count; ++i) {
            // The first match wins when an index occurs twice.
            if (targets->entries[i].target_display_index != target_display_index) continue;
            out = targets->entries[i];
            return;
        }
        // A non-empty list is final: on a miss the built-in displays are not tried and out is
        // untouched. dm_decode_l8_trim relies on this to keep the target it set beforehand.
        return;
    }
    // Reached with a null or an empty list.
    for (const BuiltInDisplay& display : kBuiltInDisplays) {
        if (display.index != target_display_index) continue;
        out.target_display_index = target_display_index;
        out.target_max_pq = pq_encode_fast(display.max_luminance);
        out.target_min_pq = pq_encode_fast(display.min_luminance);
        float row[8];
        dm_primaries_by_index(row, display.primaries_row);
        CopyRow(out.primaries, row);
        return;
    }
    // A null list lets the caller keep its own values for an unknown index; an empty one asks for
    // the default below.
    if (targets == nullptr) return;
    // The default carries index 0, not the requested one, so an unknown index 5 comes back as 0,
    // with the range and primaries of display 1.
    out.target_display_index = 0;
    out.target_max_pq = pq_encode_fast(100.0f);
    out.target_min_pq = pq_encode_fast(0.005f);
    CopyRow(out.primaries, kBt709);
}
