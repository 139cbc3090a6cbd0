#pragma once

// The four-character keys that address the configuration record value by value, the bits of raw values, and the
// results of the setter and getter.
#include <cstdint>

// Four ASCII characters packed big-endian: the first character in the most significant byte.
using dm_param_key = uint32_t;

constexpr dm_param_key dm_make_param_key(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// Every key of the record. Values cross as 32-bit floats; the keys marked raw carry a 32-bit integer's bits in
// the first float.
namespace dm_key {
// Target display and picture controls.
constexpr dm_param_key pmxl = dm_make_param_key("pmxl"); // peak luminance, cd/m2
constexpr dm_param_key pmnl = dm_make_param_key("pmnl"); // minimum luminance, cd/m2
constexpr dm_param_key pclp = dm_make_param_key("pclp"); // 8 floats: panel primaries and white
constexpr dm_param_key pccp = dm_make_param_key("pccp"); // 8 floats: container primaries
constexpr dm_param_key pgam = dm_make_param_key("pgam"); // gamma
constexpr dm_param_key petf = dm_make_param_key("petf"); // raw: target transfer function
constexpr dm_param_key teom = dm_make_param_key("teom"); // raw: transfer-function method
constexpr dm_param_key pcls = dm_make_param_key("pcls"); // raw: panel colour space
constexpr dm_param_key ocss = dm_make_param_key("ocss"); // set only: raw in[1] range, raw in[2] colour space
constexpr dm_param_key rgbe = dm_make_param_key("rgbe"); // 9 floats: RGB equalisation matrix
constexpr dm_param_key drgb = dm_make_param_key("drgb"); // RGB equalisation on
constexpr dm_param_key clmp = dm_make_param_key("clmp"); // get only: 2 floats, the output clamp
constexpr dm_param_key olsc = dm_make_param_key("olsc");
constexpr dm_param_key pqbr = dm_make_param_key("pqbr"); // brightness
constexpr dm_param_key pqbb = dm_make_param_key("pqbb"); // brightness bias
constexpr dm_param_key pqsr = dm_make_param_key("pqsr"); // saturation
constexpr dm_param_key pqcr = dm_make_param_key("pqcr"); // contrast
constexpr dm_param_key pqct = dm_make_param_key("pqct"); // set only: colour shift
// Backlight, ambient and timing.
constexpr dm_param_key pblc = dm_make_param_key("pblc"); // 10 floats: PWM levels and peak scales
constexpr dm_param_key cblp = dm_make_param_key("cblp"); // set only: backlight PWM
constexpr dm_param_key gmmp = dm_make_param_key("gmmp"); // get only: out[0] PWM in, 2 floats out
constexpr dm_param_key gddl = dm_make_param_key("gddl"); // get only: backlight delay for OTT content, ms
constexpr dm_param_key amsy = dm_make_param_key("amsy"); // get only: 62 words of the ambient set-up
constexpr dm_param_key ambs = dm_make_param_key("ambs"); // get only: 4 floats of the ambient sample
constexpr dm_param_key cfps = dm_make_param_key("cfps"); // content frame rate
// Composer LUT options.
constexpr dm_param_key sxsy = dm_make_param_key("sxsy");
constexpr dm_param_key sxsu = dm_make_param_key("sxsu");
constexpr dm_param_key sxsv = dm_make_param_key("sxsv");
constexpr dm_param_key sxrp = dm_make_param_key("sxrp");
constexpr dm_param_key sxsp = dm_make_param_key("sxsp");
constexpr dm_param_key sxsl = dm_make_param_key("sxsl");
constexpr dm_param_key sxsc = dm_make_param_key("sxsc");
constexpr dm_param_key mmrs = dm_make_param_key("mmrs");
constexpr dm_param_key dmsl = dm_make_param_key("dmsl");
constexpr dm_param_key dmsc = dm_make_param_key("dmsc");
constexpr dm_param_key sxli = dm_make_param_key("sxli");
constexpr dm_param_key dsxo = dm_make_param_key("dsxo");
constexpr dm_param_key cbpp = dm_make_param_key("cbpp"); // get only: 8.0
constexpr dm_param_key conc = dm_make_param_key("conc"); // get only: 4.0
constexpr dm_param_key e1d3 = dm_make_param_key("e1d3"); // raw
constexpr dm_param_key a131 = dm_make_param_key("a131"); // hardware 1D LUT size
constexpr dm_param_key a133 = dm_make_param_key("a133"); // hardware 3D LUT size
constexpr dm_param_key ecio = dm_make_param_key("ecio");
constexpr dm_param_key edio = dm_make_param_key("edio");
constexpr dm_param_key doof = dm_make_param_key("doof");
constexpr dm_param_key enco = dm_make_param_key("enco");
constexpr dm_param_key dosl = dm_make_param_key("dosl"); // get only
constexpr dm_param_key dosc = dm_make_param_key("dosc"); // get only
constexpr dm_param_key dfpc = dm_make_param_key("dfpc");
// DM LUT options.
constexpr dm_param_key dmsy = dm_make_param_key("dmsy");
constexpr dm_param_key dmsu = dm_make_param_key("dmsu");
constexpr dm_param_key dmsv = dm_make_param_key("dmsv");
constexpr dm_param_key dosy = dm_make_param_key("dosy");
constexpr dm_param_key dosu = dm_make_param_key("dosu");
constexpr dm_param_key dosv = dm_make_param_key("dosv");
constexpr dm_param_key dmrp = dm_make_param_key("dmrp");
constexpr dm_param_key dmsp = dm_make_param_key("dmsp");
constexpr dm_param_key icrp = dm_make_param_key("icrp");
constexpr dm_param_key icsp = dm_make_param_key("icsp");
constexpr dm_param_key icls = dm_make_param_key("icls"); // get only
constexpr dm_param_key dopf = dm_make_param_key("dopf"); // raw: DM LUT sample format
constexpr dm_param_key dmbp = dm_make_param_key("dmbp"); // get only: bits per component
constexpr dm_param_key dbpp = dm_make_param_key("dbpp"); // get only: bytes per entry
constexpr dm_param_key dmnc = dm_make_param_key("dmnc"); // get only: 4.0
constexpr dm_param_key tmps = dm_make_param_key("tmps"); // get only: 513.0
constexpr dm_param_key dics = dm_make_param_key("dics");
constexpr dm_param_key iisr = dm_make_param_key("iisr");
constexpr dm_param_key DCVG = dm_make_param_key("DCVG");
constexpr dm_param_key dfoc = dm_make_param_key("dfoc");
constexpr dm_param_key ddso = dm_make_param_key("ddso"); // shaping order
constexpr dm_param_key fols = dm_make_param_key("fols"); // set only
constexpr dm_param_key dmli = dm_make_param_key("dmli");
constexpr dm_param_key ddmo = dm_make_param_key("ddmo");
constexpr dm_param_key enmt = dm_make_param_key("enmt");
constexpr dm_param_key hasz = dm_make_param_key("hasz"); // get only
constexpr dm_param_key pcnm = dm_make_param_key("pcnm"); // get only
// Metadata handling and special modes.
constexpr dm_param_key dl1m = dm_make_param_key("dl1m");
constexpr dm_param_key dl2m = dm_make_param_key("dl2m");
constexpr dm_param_key dl4m = dm_make_param_key("dl4m");
constexpr dm_param_key dl5m = dm_make_param_key("dl5m");
constexpr dm_param_key d255 = dm_make_param_key("d255");
constexpr dm_param_key dcvm = dm_make_param_key("dcvm");
constexpr dm_param_key lpme = dm_make_param_key("lpme");
constexpr dm_param_key lpte = dm_make_param_key("lpte");
constexpr dm_param_key lpsl = dm_make_param_key("lpsl");
constexpr dm_param_key lpof = dm_make_param_key("lpof");
constexpr dm_param_key lppw = dm_make_param_key("lppw");
constexpr dm_param_key lpcw = dm_make_param_key("lpcw");
constexpr dm_param_key lpsg = dm_make_param_key("lpsg");
constexpr dm_param_key lpmc = dm_make_param_key("lpmc");
constexpr dm_param_key lpct = dm_make_param_key("lpct");
constexpr dm_param_key l1td = dm_make_param_key("l1td"); // raw: 7 words
constexpr dm_param_key gden = dm_make_param_key("gden");
constexpr dm_param_key rois = dm_make_param_key("rois");
constexpr dm_param_key edm3 = dm_make_param_key("edm3");
constexpr dm_param_key dvnm = dm_make_param_key("dvnm");
constexpr dm_param_key hdsc = dm_make_param_key("hdsc"); // 23 words of the sink's capabilities
constexpr dm_param_key hdom = dm_make_param_key("hdom"); // raw: HDMI mode
} // namespace dm_key

// Raw keys carry a 32-bit integer's bits in the first float.
float dm_config_raw_param(uint32_t bits);
uint32_t dm_config_param_bits(float value);

// The most floats that one key reads or writes (amsy); callers of the getter provide room for this many.
constexpr int32_t kDmParamMaxFloats = 62;

// Results of the setter and getter.
constexpr int32_t kDmParamOk = 0;
constexpr int32_t kDmParamFallback = 1;      // the derivation reported a fallback or an unsupported value
constexpr int32_t kDmParamClamped = -201;    // value clamped, the clamped value stored
constexpr int32_t kDmParamEvenSize = -202;   // even LUT size, stored unchanged
constexpr int32_t kDmParamUnknownKey = -203; // key not in the table, or an invalid DM LUT sample format
