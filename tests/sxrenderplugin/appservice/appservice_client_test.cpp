// The plug-in's app-service client against the companion's service: what it reads, both ways of reaching
// the service, and what a stuck, dead or absent service leaves in force.
#include <future>

#include "tests/sxrenderplugin/appservice/appservice_fixture.h"

namespace appservice_test {
namespace {

struct Status {
    int32_t mode = -7;
    uint8_t aura = 7;
    uint8_t logoOff = 7;
};

HRESULT Poll(AppServiceSupport& client, Status& status, bool wait) {
    return client.GetStatus(&status.mode, &status.aura, &status.logoOff, wait);
}

TEST_F(AppServiceClientTest, PictureStatusFollowsTheServiceSettings) {
    struct Row {
        wchar_t const* modeName;
        int32_t logo;
        int32_t mode;
        uint8_t aura;
        uint8_t logoOff;
    };
    // The service counts modes from 1, the plug-in from 0; the Aura mode is the fourth.
    const Row rows[] = {
        {L"SX_Aura", 0, 3, 1, 1},
        {L"SX_Bright", 1, 1, 0, 0},
        {L"SX_Dark", 1, 0, 0, 0},
    };
    AppServiceSupport client(kPluginPath);
    for (const Row& row : rows) {
        Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(row.modeName)}});
        Ask({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(row.logo)}});
        Status status;
        ASSERT_EQ(Poll(client, status, true), S_OK);
        EXPECT_EQ(status.mode, row.mode) << winrt::to_string(row.modeName);
        EXPECT_EQ(status.aura, row.aura);
        EXPECT_EQ(status.logoOff, row.logoOff);
    }
    EXPECT_TRUE(client.ConnectionValid());
    EXPECT_FALSE(client.CalibrationMode());
    EXPECT_EQ(Count("isHeadless = 0"), 1u) << "one own connection, opened once";
}

TEST_F(AppServiceClientTest, PollWithoutWaitingHandsOnTheReplyAtTheNextCall) {
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Vivid")}});
    AppServiceSupport client(kPluginPath);
    Status status;
    ASSERT_EQ(Poll(client, status, false), S_OK);
    EXPECT_EQ(status.mode, -7) << "nothing has come yet";
    ASSERT_TRUE(Logged("AppServiceSupport::GetStatus:  Leave"));
    // The reply may still be on its way; once it is in, the next poll applies it.
    EXPECT_TRUE(test_wait::WaitFor(
        "a poll applies the reply", [&] { return status.mode != -7; },
        [&] {
            Poll(client, status, false);
            std::this_thread::yield();
        }));
    EXPECT_EQ(status.mode, 2);
    EXPECT_EQ(status.aura, 0);
}

TEST_F(AppServiceClientTest, PanelIdentityIsCutTo29Characters) {
    struct Row {
        wchar_t const* stored;
        std::string expected;
    };
    const Row rows[] = {
        {L"SDC4161", "SDC4161"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
    };
    for (const Row& row : rows) {
        StorePanelId(row.stored);
        AppServiceSupport client(kPluginPath);
        std::string identity = "unchanged";
        ASSERT_EQ(client.GetPanelID(&identity), S_OK);
        EXPECT_EQ(identity, row.expected);
    }
    EXPECT_EQ(Count("AppServiceSupport Panel ID String ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"), 1u);
}

TEST_F(AppServiceClientTest, CalibrationValuesComeFromAnEarlierReply) {
    Ask({{L"Command", box_value(L"SetCalibrateMode")}});
    ValueSet data;
    data.Insert(L"Command", box_value(L"SetCalibrateData"));
    data.Insert(L"TMin", box_value(0.02f));
    data.Insert(L"TMax", box_value(612.0f));
    data.Insert(L"SetGamma", box_value(2.4f));
    data.Insert(L"SetBrightness", box_value(0.75f));
    data.Insert(L"SetSaturation", box_value(1.1f));
    for (int i = 1; i <= 8; ++i) data.Insert(L"Primary_" + std::to_wstring(i), box_value(0.1f * i));
    for (int i = 1; i <= 9; ++i) data.Insert(L"Matrix_" + std::to_wstring(i), box_value(1.0f + 0.01f * i));
    {
        Ask({}); // opens the test's connection
        ASSERT_EQ(
            winrt::unbox_value<winrt::hstring>(companion.SendMessageAsync(data).get().Message().Lookup(L"Status")),
            L"OK");
    }

    AppServiceSupport client(kPluginPath);
    Status status;
    ASSERT_EQ(Poll(client, status, true), S_OK);
    EXPECT_TRUE(client.CalibrationMode());
    EXPECT_FALSE(client.GetCalibrationData()) << "a call never waits for its own reply";
    ASSERT_TRUE(Logged("AppService GetCalibrationData Callback"));
    auto values = client.GetCalibrationData();
    ASSERT_TRUE(values);
    EXPECT_FLOAT_EQ(values->minLuminance, 0.02f);
    EXPECT_FLOAT_EQ(values->maxLuminance, 612.0f);
    EXPECT_FLOAT_EQ(values->gamma, 2.4f);
    EXPECT_FLOAT_EQ(values->brightness, 0.75f);
    EXPECT_FLOAT_EQ(values->saturation, 1.1f);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(values->primaries[i], 0.1f * (i + 1));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(values->equalizer[i], 1.0f + 0.01f * (i + 1));
}

TEST_F(AppServiceClientTest, ModulePathChoosesThePackageFamily) {
    struct Row {
        wchar_t const* path;
        char const* line;
    };
    const Row rows[] = {
        {kPluginPath, "isHeadless = 0"},
        {kAccessPluginPath, "isHeadless = 1"},
    };
    for (const Row& row : rows) {
        AppServiceSupport client(row.path);
        EXPECT_EQ(client.CreateConnection(), S_OK) << "both families are installed";
        EXPECT_EQ(Count(row.line), 1u);
    }
}

TEST_F(AppServiceClientTest, HandedOverConnectionIsCheckedAndUsed) {
    AppServiceSupport client(kPluginPath);
    client.SetAppServiceConnection(nullptr);
    Status status;
    // Before the hand-over the client may not open one of its own.
    EXPECT_EQ(Poll(client, status, true), E_FAIL);
    EXPECT_EQ(Count("Critical App Service Error - Trying to ReCreate Tellarine Connection"), 1u);
    EXPECT_EQ(Count("App Service Connection Not Established"), 1u);
    EXPECT_EQ(status.mode, -7);

    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Aura")}});
    auto connection = PipelineConnection();
    ASSERT_TRUE(client.ConnectionCheck(connection.Get()));
    EXPECT_EQ(Count("AppService System Version 4"), 1u);
    EXPECT_EQ(Count("AppServiceSupport Version String Version 4.0"), 1u);
    client.SetAppServiceConnection(connection.Get());
    ASSERT_EQ(Poll(client, status, true), S_OK);
    EXPECT_EQ(status.mode, 3);
    EXPECT_EQ(Count("isHeadless"), 0u) << "no own connection in this mode";
}

TEST_F(AppServiceClientTest, FailedSendFreesTheNextRequest) {
    // A connection that was never opened refuses every send.
    appservice::RuntimeString name(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection);
    appservice::ComPtr<::IInspectable> instance;
    appservice::ComPtr<app::IAppServiceConnection> unopened;
    ASSERT_EQ(RoActivateInstance(name.Get(), &instance), S_OK);
    ASSERT_EQ(instance.As(&unopened), S_OK);
    AppServiceSupport client(kPluginPath);
    EXPECT_FALSE(client.ConnectionCheck(unopened.Get()));
    client.SetAppServiceConnection(unopened.Get());
    Status status;
    for (bool wait : {false, true, false}) EXPECT_EQ(Poll(client, status, wait), S_OK);
    EXPECT_FALSE(client.GetCalibrationData());
    EXPECT_FALSE(client.GetCalibrationData());
    EXPECT_EQ(Count("SendMessageAsync failed, hr=0x8000000E (msg:A method was called at an unexpected time.)"), 6u);
    EXPECT_EQ(Count("App Service System Overload Status"), 0u);
    EXPECT_EQ(status.mode, -7);
}

TEST_F(AppServiceClientTest, StuckServiceTimesOutAndLeavesTheLastValues) {
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Aura")}});
    StorePanelId(L"SDC4161");
    AppServiceSupport client(kPluginPath);
    Status status;
    std::string identity;
    ASSERT_EQ(Poll(client, status, true), S_OK);
    ASSERT_EQ(client.GetPanelID(&identity), S_OK);
    ASSERT_EQ(status.mode, 3);

    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGSTOP);
    machine::StopClock();
    int idle = machine::BlockedWaits();
    Status later = status;
    auto waiting = std::async(std::launch::async, [&] { return Poll(client, later, true); });
    ASSERT_TRUE(test_wait::WaitFor("the poll waits for its reply", [&] { return machine::BlockedWaits() > idle; }));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    machine::AdvanceClock(std::chrono::milliseconds(AppServiceSupport::kReplyTimeoutMs));
    EXPECT_EQ(waiting.get(), S_OK);
    EXPECT_EQ(later.mode, 3);
    EXPECT_EQ(later.aura, 1);
    EXPECT_EQ(Count("App Service Reply Timeout StatusInfo"), 1u);

    // The unanswered request still counts: the next poll is dropped.
    EXPECT_EQ(Poll(client, later, false), S_OK);
    EXPECT_EQ(Count("App Service System Overload Status"), 1u);

    idle = machine::BlockedWaits();
    std::string stuckIdentity = identity;
    auto panel = std::async(std::launch::async, [&] { return client.GetPanelID(&stuckIdentity); });
    ASSERT_TRUE(
        test_wait::WaitFor("the identity request waits for its reply", [&] { return machine::BlockedWaits() > idle; }));
    machine::AdvanceClock(std::chrono::milliseconds(AppServiceSupport::kReplyTimeoutMs));
    EXPECT_EQ(panel.get(), S_FALSE) << "the identity came in time";
    EXPECT_EQ(stuckIdentity, "SDC4161");

    // Late replies are harmless: once they are in, polls go out again.
    kill(pids[0], SIGCONT);
    machine::StartClock();
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Dark")}});
    ASSERT_TRUE(Logged("AppServiceSupport GetPanelID lamda", 2));
    EXPECT_TRUE(test_wait::WaitFor(
        "a poll brings the new mode", [&] { return later.mode == 0; }, [&] { Poll(client, later, true); }));
    EXPECT_EQ(later.mode, 0);
}

TEST_F(AppServiceClientTest, DeadServiceDropsTheConnectionAndTheNextRequestReopens) {
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Aura")}});
    AppServiceSupport client(kPluginPath);
    Status status;
    ASSERT_EQ(Poll(client, status, true), S_OK);
    for (pid_t pid : ServicePids()) {
        kill(pid, SIGKILL);
        ASSERT_TRUE(Ended(pid));
    }
    Status after = status;
    EXPECT_EQ(Poll(client, after, true), S_OK);
    EXPECT_EQ(Count("App Service Broken Connection - Attempt to Re-Connect"), 1u);
    EXPECT_EQ(after.mode, 3);
    EXPECT_EQ(after.aura, 1);
    // A new service comes up on the next request, over the same settings.
    EXPECT_EQ(Poll(client, after, true), S_OK);
    EXPECT_EQ(Count("isHeadless = 0"), 2u);
    EXPECT_EQ(after.mode, 3);
}

TEST_F(AppServiceClientTest, ReleasingTheClientWithRepliesOutstandingIsSafe) {
    Ask({{L"Command", box_value(L"SetCalibrateMode")}});
    for (int round = 0; round < 20; ++round) {
        auto client = std::make_unique<AppServiceSupport>(kPluginPath);
        Status status;
        ASSERT_EQ(Poll(*client, status, true), S_OK);
        Poll(*client, status, false);
        client->GetCalibrationData();
        client.reset(); // the replies find no client
    }
    // The replies still on their way hold their connection, operations and messages until their completions
    // have run; then nothing that the clients took from the runtime is left.
    EXPECT_TRUE(test_wait::WaitFor(
        "every runtime object of the released clients goes", [] { return machine::RuntimeObjects() == 0; },
        test_wait::Yield))
        << machine::RuntimeObjects() << " left";
}

TEST(AppServiceReplyTest, TypedReadsTakeOnlyValuesOfTheirType) {
    // A reply's map as the runtime holds it, with values of every kind the service sends.
    appservice::RuntimeString setClass(RuntimeClass_Windows_Foundation_Collections_PropertySet);
    appservice::ComPtr<::IInspectable> instance;
    ASSERT_EQ(RoActivateInstance(setClass.Get(), &instance), S_OK);
    appservice::ComPtr<appservice::ValueMap> map;
    ASSERT_EQ(instance.As(&map), S_OK);
    appservice::RuntimeString valueClass(RuntimeClass_Windows_Foundation_PropertyValue);
    appservice::ComPtr<ABI::Windows::Foundation::IPropertyValueStatics> values;
    ASSERT_EQ(ABI::Windows::Foundation::GetActivationFactory(valueClass.Get(), values.GetAddressOf()), S_OK);
    auto put = [&](wchar_t const* key, appservice::ComPtr<::IInspectable> const& value) {
        appservice::RuntimeString name(key);
        boolean replaced = 0;
        ASSERT_EQ(map->Insert(name.Get(), value.Get(), &replaced), S_OK);
    };
    appservice::ComPtr<::IInspectable> number, single, text;
    appservice::RuntimeString words(L"SDC4161");
    values->CreateInt32(4, &number);
    values->CreateSingle(2.5f, &single);
    values->CreateString(words.Get(), &text);
    put(L"Int", number);
    put(L"Single", single);
    put(L"String", text);

    int32_t i = -1;
    float f = -1;
    std::wstring s = L"-";
    EXPECT_TRUE(appservice::ReadInt32(map.Get(), L"Int", &i));
    EXPECT_TRUE(appservice::ReadSingle(map.Get(), L"Single", &f));
    EXPECT_TRUE(appservice::ReadString(map.Get(), L"String", &s));
    EXPECT_EQ(i, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(s, L"SDC4161");
    // Mistyped and missing keys write nothing.
    EXPECT_FALSE(appservice::ReadInt32(map.Get(), L"Single", &i));
    EXPECT_FALSE(appservice::ReadSingle(map.Get(), L"Int", &f));
    EXPECT_FALSE(appservice::ReadString(map.Get(), L"Int", &s));
    EXPECT_FALSE(appservice::ReadInt32(map.Get(), L"Missing", &i));
    EXPECT_EQ(i, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(s, L"SDC4161");
    appservice::RuntimeString missing(L"Missing");
    appservice::ComPtr<::IInspectable> none;
    EXPECT_EQ(map->Lookup(missing.Get(), &none), E_BOUNDS);
}

} // namespace
} // namespace appservice_test
