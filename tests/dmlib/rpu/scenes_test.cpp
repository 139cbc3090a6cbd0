// The scenes of the picture vectors: their RPUs decode to the pivots, polynomials, MMR coefficients, source fields
// and extension blocks that the vectors' comment lines state, and the writer makes the same bytes from them.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/metadata/byte_order.h"
#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;

// A value of the comment lines: a number, a list or tuple, or a dictionary with quoted keys.
struct Literal {
    // The parser fills only the member that fits the text, so a list or dictionary leaves this at
    // 0.
    double number = 0;
    std::vector<Literal> items;
    std::map<std::string, Literal> fields;
    // Lookup through at() throws on an absent key, so a field missing from the data file fails the
    // test instead of comparing against a silent zero. The index form below does the same past the
    // end of a list.
    const Literal& operator[](const std::string& key) const { return fields.at(key); }
    const Literal& operator[](size_t i) const { return items.at(i); }
    // Flattens one level only: a nested list would contribute its unused number, 0.
    std::vector<double> Numbers() const {
        std::vector<double> out;
        for (const Literal& item : items) out.push_back(item.number);
        return out;
    }
};

// A recursive parser with a single cursor: each Parse call consumes exactly one value and leaves
// at_ just behind it, which lets the list and dictionary loops call it for their elements. It
// expects well-formed text and does little checking of its own.
class LiteralParser {
public:
    explicit LiteralParser(const std::string& text) : s_(text) {}
    Literal Parse() {
        Skip();
        Literal v;
        const char c = s_[at_];
        if (c == '[' || c == '(') {
            const char close = c == '[' ? ']' : ')';
            ++at_;
            for (Skip(); s_[at_] != close; Skip()) {
                v.items.push_back(Parse());
                Skip();
                // The comma is optional here, so a one-element tuple such as (5,) ends properly:
                // the comma is passed, then the loop sees the closing bracket.
                if (s_[at_] == ',') ++at_;
            }
            ++at_;
        } else if (c == '{') {
            ++at_;
            for (Skip(); s_[at_] != '}'; Skip()) {
                // Keys run from one single quote to the next, with no support for escapes.
                const size_t open = s_.find('\'', at_);
                const size_t end = s_.find('\'', open + 1);
                const std::string key = s_.substr(open + 1, end - open - 1);
                // Searching from the closing quote keeps a colon inside the key from being taken
                // for the separator.
                at_ = s_.find(':', end) + 1;
                v.fields[key] = Parse();
                Skip();
                if (s_[at_] == ',') ++at_;
            }
            ++at_;
        } else {
            size_t used = 0;
            // stod stops at the first character that cannot belong to the number, such as a comma
            // or bracket, and used tells how far to advance. It throws when no number is found,
            // which also ends the parse of a list that is never closed.
            v.number = std::stod(s_.substr(at_), &used);
            at_ += used;
        }
        return v;
    }

private:
    void Skip() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    // Only a reference is held, so the string has to outlive the parser; LoadScenes keeps it in a
    // local variable for that reason.
    const std::string& s_;
    size_t at_ = 0;
};

struct Scene {
    std::string name;
    std::map<std::string, Literal> comments; // "Y", "U", "V", "source", "blocks (level, fields)"
    // The payload as hex text, decoded by two of the tests and compared as text by the third.
    std::string rpu;
};

// Reads the data file line by line, choosing by prefix; a "scene " line opens a new record and
// what follows is added to it. A file that cannot be opened gives an empty list, which the count
// check in SetUp reports.
std::vector<Scene> LoadScenes() {
    std::ifstream in(std::string(SPX_TEST_DATA_DIR) + "/pictures.txt");
    std::vector<Scene> scenes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("scene ", 0) == 0) scenes.push_back({line.substr(6), {}, {}});
        // Drops everything ahead of the first scene, and so guarantees that back() below has an
        // element to return.
        if (scenes.empty()) continue;
        if (line.rfind("rpu ", 0) == 0) scenes.back().rpu = line.substr(4);
        if (line.rfind("# ", 0) == 0) {
            // For "# Y: {...}" the colon is at 3, so the key is the one character from position 2
            // and the value starts at 5. Within a scene, a comment containing ": " must hold a
            // parsable value after it; one without is skipped.
            const size_t colon = line.find(": ");
            if (colon == std::string::npos) continue;
            const std::string value = line.substr(colon + 2);
            scenes.back().comments[line.substr(2, colon - 2)] = LiteralParser(value).Parse();
        }
    }
    return scenes;
}

constexpr int kDenom = 23;
// Rounding to the nearest multiple of 2^-23 is off by at most half a step, 2^-24, so this is the
// tightest tolerance that still accepts correctly rounded coefficients.
constexpr double kHalfStep = 0.5 / (1 << kDenom);
// Indexed by component number and used as keys into Scene::comments, so the order has to match the
// decoder's.
const char* const kComponents[] = {"Y", "U", "V"};

// Image payload byte widths of the levels the scenes use.
std::vector<int> ImageWidths(int level) {
    // A level not listed gives an empty vector, and the size assertion in the metadata test then
    // fails for a block that states fields. A new level in the scenes needs its widths added here.
    switch (level) {
    case 1:
    case 3: return {2, 2, 2};
    case 2: return {2, 2, 2, 2, 2, 2, 2};
    case 8: return {1, 2, 2, 2, 2, 2, 2, 2, 2};
    case 254: return {1, 1};
    default: return {};
    }
}

class SceneTest : public testing::Test {
protected:
    // Runs before every test, so each one gets freshly loaded scenes. A failed assertion here
    // makes gtest skip the test body.
    void SetUp() override {
        scenes_ = LoadScenes();
        ASSERT_EQ(scenes_.size(), 4u);
    }
    std::vector<Scene> scenes_;
};

TEST_F(SceneTest, MappingDecodesToTheStatedPivotsPolynomialsAndMmr) {
    for (const Scene& scene : scenes_) {
        SCOPED_TRACE(scene.name);
        // A new decoder for each scene keeps state from one RPU out of the next.
        Decoder decoder;
        const auto d = decoder.Decode(rpu_writer::FromHex(scene.rpu));
        ASSERT_GT(d.result, 0) << decoder.messages;
        EXPECT_EQ(d.header->seq.coefficient_log2_denom, kDenom);
        for (int c = 0; c < 3; ++c) {
            const Literal& stated = scene.comments.at(kComponents[c]);
            const std::vector<double> pivots = stated["pivots"].Numbers();
            ASSERT_EQ(d.header->num_pivots[c], pivots.size());
            for (size_t i = 0; i < pivots.size(); ++i) EXPECT_EQ(d.header->pivot_value[c][i], pivots[i]);
            // A component states either "poly" or "mmr", and the key that is present decides which
            // kind of mapping is expected.
            if (stated.fields.count("poly")) {
                // There is one polynomial per interval, one fewer than the pivots.
                for (size_t i = 0; i + 1 < pivots.size(); ++i) {
                    const std::vector<double> poly = stated["poly"][i].Numbers();
                    ASSERT_EQ(d.partitions[0].mapping[c][i].mapping_idc, RPU_MAPPING_POLYNOMIAL);
                    const rpu_poly_set_t& set = d.partitions[0].poly[c][i];
                    // A polynomial of order n has n + 1 coefficients, counting the constant term.
                    // The assertion also keeps the loop below from reading beyond either list.
                    ASSERT_EQ(set.poly_order + 1u, poly.size());
                    for (size_t k = 0; k < poly.size(); ++k)
                        EXPECT_NEAR(rpu_test::Value(set.coef[k], kDenom), poly[k], kHalfStep);
                }
            } else {
                const std::vector<double> mmr = stated["mmr"].Numbers();
                ASSERT_EQ(d.partitions[0].mapping[c][0].mapping_idc, RPU_MAPPING_MMR);
                const rpu_mmr_set_t& set = d.partitions[0].mmr[c][0];
                // One constant plus seven coefficients per order: order 3 gives 22 numbers.
                ASSERT_EQ(1u + 7u * set.mmr_order, mmr.size());
                EXPECT_NEAR(rpu_test::Value(set.constant, kDenom), mmr[0], kHalfStep);
                // The stated list is flat with the constant first, so k = 1 maps to [0][0], k = 7
                // to [0][6] and k = 8 to [1][0].
                for (size_t k = 1; k < mmr.size(); ++k)
                    EXPECT_NEAR(rpu_test::Value(set.coef[(k - 1) / 7][(k - 1) % 7], kDenom), mmr[k], kHalfStep);
            }
        }
    }
}

TEST_F(SceneTest, MetadataImageHoldsTheStatedSourceAndBlocks) {
    for (const Scene& scene : scenes_) {
        SCOPED_TRACE(scene.name);
        Decoder decoder;
        const auto d = decoder.Decode(rpu_writer::FromHex(scene.rpu));
        ASSERT_GT(d.result, 0) << decoder.messages;
        auto image = std::make_unique<dm_metadata_image_t>();
        rpu_decoder_pack_dm_metadata(d.dm, image.get());
        // A view into the image, not a copy, so image has to stay alive while bytes is in use.
        const std::span<const uint8_t> bytes(image->bytes);

        const Literal& source = scene.comments.at("source");
        const std::vector<double> ycc = source["ycc_to_rgb"].Numbers(), lms = source["rgb_to_lms"].Numbers();
        for (size_t i = 0; i < 9; ++i) {
            // Read16 yields the plain 16 bits; the cast restores the sign, turning 0xFFFF into -1
            // before the comparison.
            EXPECT_EQ(static_cast<int16_t>(dm_be::Read16(bytes, dm_image::kYccToRgbCoef + 2 * i)), ycc[i]);
            EXPECT_EQ(static_cast<int16_t>(dm_be::Read16(bytes, dm_image::kRgbToLmsCoef + 2 * i)), lms[i]);
        }
        const std::vector<double> offset = source["offset"].Numbers(), eotf = source["eotf"].Numbers();
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dm_be::Read32(bytes, dm_image::kYccToRgbOffset + 4 * i), offset[i]);
        EXPECT_EQ(dm_be::Read16(bytes, dm_image::kSignalEotf), eotf[0]);
        EXPECT_EQ(dm_be::Read16(bytes, dm_image::kSignalEotfParam0), eotf[1]);
        EXPECT_EQ(dm_be::Read16(bytes, dm_image::kSignalEotfParam1), eotf[2]);
        EXPECT_EQ(bytes[dm_image::kSignalBitDepth], source["depth"].number);
        EXPECT_EQ(bytes[dm_image::kSignalColorSpace], source["space"].number);
        EXPECT_EQ(dm_be::Read16(bytes, dm_image::kSourceMinPq), source["min_pq"].number);
        EXPECT_EQ(dm_be::Read16(bytes, dm_image::kSourceMaxPq), source["max_pq"].number);

        const Literal& blocks = scene.comments.at("blocks (level, fields)");
        ASSERT_EQ(bytes[dm_image::kNumExtBlocks], blocks.items.size());
        for (size_t b = 0; b < blocks.items.size(); ++b) {
            const int level = static_cast<int>(blocks[b][0].number);
            const std::vector<double> fields = blocks[b][1].Numbers();
            const size_t at = dm_image::BlockOffset(b);
            EXPECT_EQ(bytes[at + dm_image::kBlockLevel], level);
            const std::vector<int> widths = ImageWidths(level);
            // Fatal on purpose, because the loop below indexes widths by field number.
            ASSERT_EQ(widths.size(), fields.size()) << "level " << level;
            size_t field_at = at + dm_image::kBlockPayload;
            for (size_t k = 0; k < fields.size(); ++k) {
                // Fields are compared without sign extension, so a stated negative value would not
                // match here.
                const int value = widths[k] == 1 ? bytes[field_at] : dm_be::Read16(bytes, field_at);
                EXPECT_EQ(value, fields[k]) << "level " << level << " field " << k;
                field_at += static_cast<size_t>(widths[k]);
            }
            // After the loop field_at is just past the last field, so the difference is the sum of
            // the widths: 6 bytes for level 1, 17 for level 8.
            EXPECT_EQ(dm_be::Read32(bytes, at + dm_image::kBlockLength), field_at - at - dm_image::kBlockPayload);
        }
    }
}

// The writer, given only what the comment lines state and the vectors' constant fields, makes the same payload.
TEST_F(SceneTest, WriterReproducesTheVectorPayloads) {
    for (const Scene& scene : scenes_) {
        SCOPED_TRACE(scene.name);
        rpu_writer::Rpu rpu;
        rpu_writer::Partition part;
        for (int c = 0; c < 3; ++c) {
            const Literal& stated = scene.comments.at(kComponents[c]);
            // Removes whatever pivots a new Rpu starts with, since the stated ones are appended.
            rpu.pivots[c].clear();
            for (double p : stated["pivots"].Numbers()) rpu.pivots[c].push_back(static_cast<uint32_t>(p));
            if (stated.fields.count("poly")) {
                for (const Literal& poly : stated["poly"].items) {
                    rpu_writer::IntervalMapping m;
                    for (double k : poly.Numbers()) m.poly.coef.push_back(rpu_writer::Fixed(k, kDenom));
                    part.mapping[c].push_back(m);
                }
            } else {
                // An MMR component gets a single mapping that covers its whole range, matching the
                // decoding test, which looks only at interval 0.
                rpu_writer::IntervalMapping m;
                m.mapping_idc = RPU_MAPPING_MMR;
                const std::vector<double> mmr = stated["mmr"].Numbers();
                m.mmr.constant = rpu_writer::Fixed(mmr[0], kDenom);
                // The writer takes the coefficients as one flat list, in the stated order and
                // without the constant.
                for (size_t k = 1; k < mmr.size(); ++k) m.mmr.coef.push_back(rpu_writer::Fixed(mmr[k], kDenom));
                part.mapping[c].push_back(m);
            }
        }
        // Copies part, so its mappings have to be complete by this point.
        rpu.partitions = {part};
        rpu_writer::DmPayload dm;
        // The comment lines do not state this flag; it is one of the constant fields, like the
        // format and trailer word below.
        dm.scene_refresh_flag = 1;
        const Literal& source = scene.comments.at("source");
        for (size_t i = 0; i < 9; ++i) {
            dm.ycc_to_rgb_coef[i] = static_cast<int16_t>(source["ycc_to_rgb"][i].number);
            dm.rgb_to_lms_coef[i] = static_cast<int16_t>(source["rgb_to_lms"][i].number);
        }
        for (size_t i = 0; i < 3; ++i) dm.ycc_to_rgb_offset[i] = static_cast<uint32_t>(source["offset"][i].number);
        dm.signal_eotf = static_cast<uint16_t>(source["eotf"][0].number);
        dm.signal_eotf_param0 = static_cast<uint16_t>(source["eotf"][1].number);
        dm.signal_eotf_param1 = static_cast<uint16_t>(source["eotf"][2].number);
        dm.signal_bit_depth = static_cast<uint32_t>(source["depth"].number);
        dm.signal_color_space = static_cast<uint32_t>(source["space"].number);
        dm.source_min_pq = static_cast<uint32_t>(source["min_pq"].number);
        dm.source_max_pq = static_cast<uint32_t>(source["max_pq"].number);
        for (const Literal& block : scene.comments.at("blocks (level, fields)").items) {
            rpu_writer::ExtBlock b{static_cast<uint32_t>(block[0].number), {}, 0};
            for (double f : block[1].Numbers()) b.fields.push_back(static_cast<int64_t>(f));
            // Levels 1, 2, 4, 5, 6 and 255 travel in the first extension payload, the others in the second.
            const bool first = b.level <= 2 || (b.level >= 4 && b.level <= 6) || b.level == 255;
            if (first) {
                dm.blocks.push_back(b);
            } else {
                // The second payload is created only when a block needs it, so a scene without
                // such levels leaves blocks2 unset. Within each payload the stated order is kept.
                if (!dm.blocks2) dm.blocks2.emplace();
                dm.blocks2->push_back(b);
            }
        }
        // Another copy: blocks added to dm after this would not reach the output.
        rpu.dm = dm;
        rpu.rpu_format = 18; // the vectors' constant header fields
        rpu.trailer_word = 0xA5A5A5A5;
        // Compares the whole payload as hex text, so a single differing bit anywhere fails,
        // including in fields that the decoding tests do not look at.
        EXPECT_EQ(rpu_writer::ToHex(rpu_writer::Write(rpu)), scene.rpu);
    }
}

} // namespace
