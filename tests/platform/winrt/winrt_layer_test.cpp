// The runtime layer on its own: string conversion, boxed values, asynchronous operations and the app's files.
#include <gtest/gtest.h>

#include <filesystem>

#include <winrt/Windows.Storage.h>

#include "platform/machine.h"

namespace {

using winrt::hstring;

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits or underscores.
struct Utf8Case {
    char const* name;
    std::string utf8;
    std::wstring wide;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

// Byte sequences from the Unicode standard's examples; malformed ones become U+FFFD, one per bad byte.
TEST_P(Utf8, DecodesAndEncodesAsTheStandardSays) {
    EXPECT_EQ(winrt::to_hstring(GetParam().utf8).str(), GetParam().wide);
    // The way back is checked only for well-formed rows. A replaced byte is lost: C0 AF decodes to
    // two U+FFFD, and encoding those could not give C0 AF again.
    if (GetParam().wide.find(L'\xFFFD') == std::wstring::npos) {
        EXPECT_EQ(winrt::to_string(GetParam().wide), GetParam().utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8,
                         ::testing::Values(Utf8Case{"Ascii", "SX_Vivid", L"SX_Vivid"},
                                           Utf8Case{"TwoBytes", "\xC3\xA9", L"\u00E9"},
                                           Utf8Case{"ThreeBytes", "\xE2\x82\xAC", L"\u20AC"},
                                           Utf8Case{"FourBytes", "\xF0\x9D\x84\x9E", L"\U0001D11E"},
                                           Utf8Case{"Overlong", "\xC0\xAF", L"\xFFFD\xFFFD"},
                                           Utf8Case{"Surrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
                                           Utf8Case{"CutOff", "A\xE2\x82", L"A\xFFFD\xFFFD"}),
                         [](auto const& row) { return std::string(row.param.name); });

TEST(BoxedValue, UnboxesOnlyAsItsOwnType) {
    auto single = winrt::box_value(2.22f);
    EXPECT_EQ(winrt::unbox_value<float>(single), 2.22f);
    // Unboxing does no numeric conversion, so even the lossless step from float to double is
    // refused.
    EXPECT_THROW(winrt::unbox_value<double>(single), winrt::hresult_no_interface);
    // An empty box fails with the same exception as a box of another type, so a caller cannot tell
    // the two apart by it.
    EXPECT_THROW(winrt::unbox_value<int32_t>(nullptr), winrt::hresult_no_interface);
    // The fallback also covers a box that holds another type, not just a missing one: the float
    // 2.22 gives 7, not 2.
    EXPECT_EQ(winrt::unbox_value_or<int32_t>(single, 7), 7);
}

// Suspends at the co_await until the inner operation ends. A failure of the inner one is rethrown
// there and so becomes the failure of the returned operation. The parameter is taken by value so
// that the coroutine keeps its own handle while suspended.
winrt::Windows::Foundation::IAsyncOperation<int32_t> Twice(winrt::Windows::Foundation::IAsyncOperation<int32_t> inner) {
    co_return 2 * co_await inner;
}

TEST(AsyncOperation, CompletesAwaitersAndLateHandlers) {
    // No work stands behind a pending operation; it ends only when the test calls complete or fail
    // on its state. Calling get on the outer one before that would wait for good.
    auto pending = winrt::Windows::Foundation::IAsyncOperation<int32_t>::make_pending();
    auto outer = Twice(pending);
    // Started shows that the coroutine is held at its co_await and did not run through.
    EXPECT_EQ(outer.Status(), winrt::Windows::Foundation::AsyncStatus::Started);
    pending.state()->complete(21);
    EXPECT_EQ(outer.get(), 42);
    bool ran = false;
    outer.Completed([&](auto const&, winrt::Windows::Foundation::AsyncStatus status) {
        ran = status == winrt::Windows::Foundation::AsyncStatus::Completed;
    });
    EXPECT_TRUE(ran) << "a handler installed after completion runs at once";

    // The same path for a failure: the exception stored in the inner operation passes through the
    // coroutine and comes out of the outer get with its type kept.
    auto failing = winrt::Windows::Foundation::IAsyncOperation<int32_t>::make_pending();
    auto failed = Twice(failing);
    failing.state()->fail(std::make_exception_ptr(winrt::hresult_access_denied()));
    EXPECT_THROW(failed.get(), winrt::hresult_access_denied);
}

class AppFiles : public ::testing::Test {
protected:
    // Gives the test an empty home named after itself, so that settings or files left by an
    // earlier run cannot change the result. The path is worked out before SPECTRANE_HOME is
    // replaced with it.
    void SetUp() override {
        home = std::filesystem::path(platform::machine::HomeDirectory()) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("SPECTRANE_HOME", home.c_str(), 1);
        platform::machine::RunAsPackage("Norvale.SpectraneHDR_q4hw2nmc8xt0v");
    }
    std::filesystem::path home;
};

TEST_F(AppFiles, UrisStayInsideThePackage) {
    using winrt::Windows::Storage::StorageFile;
    // Building the URI, starting the operation and waiting for it happen in one call, so a refusal
    // at any of these steps reaches the expectation.
    auto open = [](wchar_t const* uri) {
        return StorageFile::GetFileFromApplicationUriAsync(winrt::Windows::Foundation::Uri(uri)).get();
    };
    // The accepted case shows that the refusals below are not simply the answer to every URI.
    EXPECT_NO_THROW(open(L"ms-appx:///Assets/Lic_File.txt"));
    // The first one climbs out and names the package's own folder again, and is refused all the
    // same.
    for (wchar_t const* outside : {L"ms-appx:///../Norvale.SpectraneHDR_q4hw2nmc8xt0v/AppxManifest.xml",
                                   L"ms-appx:///Assets/../../x", L"ms-appx:////etc/passwd", L"file:///etc/passwd"})
        EXPECT_THROW(open(outside), winrt::hresult_invalid_argument) << winrt::to_string(outside);
    auto folder = winrt::Windows::Storage::ApplicationData::Current().LocalFolder();
    // A name that climbs out of the folder is an error, not an item reported as absent.
    EXPECT_THROW(folder.TryGetItemAsync(L"../Settings").get(), winrt::hresult_invalid_argument);
}

TEST_F(AppFiles, SettingsPersistAcrossReadersAndRefuseUnboxedValues) {
    auto values = winrt::Windows::Storage::ApplicationData::Current().LocalSettings().Values();
    values.Insert(L"S_Gamma", winrt::box_value(2.4f));
    values.Insert(L"S_Mode_0", winrt::box_value(L"SX_Dark"));
    // Another process would read the same file: a second reader sees the same values.
    auto entries = values.entries();
    // Exactly the two values inserted above, which relies on the empty home from SetUp.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(winrt::unbox_value<float>(values.Lookup(L"S_Gamma")), 2.4f);
    EXPECT_THROW(values.Lookup(L"S_Tmax"), winrt::hresult_out_of_bounds);
    // A Uri is an object and not a boxed value, so the store refuses it at the insert.
    EXPECT_THROW(values.Insert(L"S_Object", winrt::Windows::Foundation::Uri(L"ms-appx:///x")),
                 winrt::hresult_invalid_argument);
    // Neither the two accepted inserts nor the refused one may leave this file behind.
    EXPECT_FALSE(std::filesystem::exists(home / "apps/Norvale.SpectraneHDR_q4hw2nmc8xt0v/Settings/settings.dat.new"));
}

} // namespace
