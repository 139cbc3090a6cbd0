// Messages as the service receives them: frame headers, value sets, and the requests they carry, served
// against settings in a home of the fuzzer's own.
#include <cstdlib>
#include <filesystem>

#include "companion/service/SXServiceMain.h"
#include "platform/machine.h"
#include "platform/winrt/channel.h"
#include "platform/winrt/value_codec.h"

namespace {

std::shared_ptr<SXAppService::SXServiceMain> g_service;

bool SameEntries(winrt::impl::property_set::entries const& a, winrt::impl::property_set::entries const& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return false;
        std::vector<uint8_t> left, right;
        platform::winrt::EncodeValueSet({a[i]}, left);
        platform::winrt::EncodeValueSet({b[i]}, right);
        if (left != right) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto home = std::filesystem::temp_directory_path() / ("companion-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("SPECTRANE_HOME", home.c_str(), 1);
    platform::machine::RunAsPackage("Norvale.SpectraneHDR_q4hw2nmc8xt0v");
    platform::machine::StopClock();
    g_service = std::make_shared<SXAppService::SXServiceMain>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < platform::winrt::kFrameHeaderBytes) return 0;
    uint8_t header[platform::winrt::kFrameHeaderBytes];
    std::copy(data, data + sizeof header, header);
    auto frame = platform::winrt::ParseFrameHeader(header);
    std::span<uint8_t const> body(data + sizeof header, size - sizeof header);
    // A header that claims more than it brings is cut off; the value set is decoded all the same.
    if (frame && frame->body.size() < body.size()) body = body.first(frame->body.size());
    auto entries = platform::winrt::DecodeValueSet(body);
    if (!entries) return 0;

    // What decodes encodes back to a value set that decodes the same.
    std::vector<uint8_t> again;
    platform::winrt::EncodeValueSet(*entries, again);
    auto twice = platform::winrt::DecodeValueSet(again);
    if (!twice || !SameEntries(*entries, *twice)) std::abort();

    auto reply = g_service->HandleRequest(platform::winrt::ToValueSet(*entries));
    auto status = winrt::unbox_optional<winrt::hstring>(reply.TryLookup(L"Status"));
    if (!status || status->empty()) std::abort(); // every reply says how it went
    std::vector<uint8_t> encoded;
    platform::winrt::EncodeValueSet(reply.abi()->Snapshot(), encoded);
    return 0;
}
