#include "companion/service/SXServiceMain.h"

#include "companion/service/calibration_table.h"
#include "companion/service/reply_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <winrt/Windows.Storage.h>
#include <winrt/Windows.System.Profile.h>

namespace SXAppService {

using winrt::Windows::ApplicationModel::AppService::AppServiceResponseStatus;
using winrt::Windows::Storage::ApplicationData;
using winrt::Windows::Storage::StorageFile;

namespace {

constexpr wchar_t kNoticeFile[] = L"3rd_Party_License.txt";
constexpr wchar_t kPackagedNotice[] = L"ms-appx:///Assets/Lic_File.txt";
using winrt::box_value;

// A player counts as active this long after its last status request.
constexpr double kPlayerActiveSeconds = 3.0;

// Diagnostic lines of the service; they appear in debug builds only.
void Trace(wchar_t const* text, DateTime since) {
#ifndef NDEBUG
    std::fprintf(stderr, "%s%f\n", winrt::to_string(text).c_str(), SecondsBetween(since, winrt::clock::now()));
#else
    (void)text;
    (void)since;
#endif
}

// Windows 10 with a build above 19040, from the packed device-family version.
bool ReadOsFlag() {
    auto text = winrt::Windows::System::Profile::AnalyticsInfo::VersionInfo().DeviceFamilyVersion();
    uint64_t packed = std::wcstoull(text.c_str(), nullptr, 10);
    uint64_t major = packed >> 48;
    uint64_t build = (packed >> 16) & 0xFFFF;
    return major == 10 && build > 19040;
}

void SetStatus(ValueSet& reply, hstring const& status) {
    reply.Insert(kStatusKey, winrt::box_value(status));
}

// What a reply that could not be sent tells its client instead, or nothing when no reply can reach it.
std::optional<hstring> SendFailureText(AppServiceResponseStatus status) {
    switch (status) {
    case AppServiceResponseStatus::MessageSizeTooLarge: return hstring(L"The reply is too large to send");
    case AppServiceResponseStatus::ResourceLimitsExceeded: return hstring(L"The settings could not be saved");
    default: return std::nullopt;
    }
}

// The app-service channel carries at most 64 KiB in one message. The reply to "GetPictureModeList" carries
// every name of the list, beside keys and numbers that take far less than the room kept for them here.
constexpr size_t kMaxMessageBytes = 64 * 1024;
constexpr size_t kListReplyFrameBytes = 1024;
constexpr size_t kMaxModeListTextBytes = kMaxMessageBytes - kListReplyFrameBytes;

// The names, as the channel carries them (UTF-8), fit into the reply that sends them back.
bool FitsOneReply(std::vector<hstring> const& names) {
    size_t bytes = 0;
    for (auto const& name : names) bytes += winrt::to_string(name).size();
    return bytes <= kMaxModeListTextBytes;
}

// One request as a picture command sees it.
struct PictureCall {
    ValueSet const& request;
    ValueSet& reply;
    SettingsTransaction& settings;
    RequestState const& state;
    std::atomic<int32_t> const& defaultMode; // read afresh by each command that reports the current mode
    std::array<hstring, MAX_MODES> const& defaultModes;

    // "S_DisplayMode" while it names one of the modes, otherwise the fallback.
    int32_t CurrentMode() const {
        int32_t stored = settings.ReadInt32(kDisplayMode);
        return stored >= 1 && stored <= state.modeCount ? stored : defaultMode.load();
    }
    void Reply(hstring const& key, IInspectable const& value) const { reply.Insert(key, value); }
    void Refuse(wchar_t const* status) const { SetStatus(reply, status); }
};

void ServeSystemVersion(PictureCall const& call) {
    call.Reply(L"Version", box_value(int32_t{4}));
    call.Reply(L"Data", box_value(L"Version 4.0"));
}

void ServeStatusInfo(PictureCall const& call) {
    call.settings.WriteTime(kActiveTime, call.state.now);
    call.Reply(L"CalibrateMode", box_value(call.state.calibrationMode));
    call.Reply(L"PictureMode", box_value(call.CurrentMode()));
    call.Reply(L"LogoEnabled", box_value(call.state.logoState));
}

void ServePictureMode(PictureCall const& call) {
    call.settings.WriteTime(kActiveTime, call.state.now);
    int32_t mode = call.CurrentMode();
    call.Reply(L"Data", box_value(mode));
    call.Reply(L"Result", box_value(ModeName(call.state, mode)));
}

void ServeGetPictureMode(PictureCall const& call) {
    int32_t mode = call.CurrentMode();
    call.Reply(L"Data", box_value(ModeName(call.state, mode)));
    call.Reply(L"Result", box_value(mode));
}

void ServeGetPictureModeList(PictureCall const& call) {
    call.Reply(L"Result", box_value(call.state.modeCount));
    for (int32_t k = 1; k <= call.state.modeCount; ++k)
        call.Reply(NumberedKey(L"Entry_", k), box_value(ModeName(call.state, k)));
    call.Reply(L"Current", box_value(call.CurrentMode()));
}

void ServeSetPictureMode(PictureCall const& call) {
    hstring name = RequestText(call.request, L"Data");
    for (int32_t k = 1; k <= call.state.modeCount; ++k) {
        if (ModeName(call.state, k) == name) {
            call.settings.Insert(kDisplayMode, box_value(k));
            call.Reply(L"Data", box_value(name));
            call.Reply(L"Result", box_value(k));
            return;
        }
    }
    int32_t stored = call.settings.ReadInt32(kDisplayMode);
    call.Reply(L"Data", box_value(ModeName(call.state, stored)));
    call.Reply(L"Result", box_value(stored));
    call.Refuse(kStatusInvalidParameter);
}

void ServeUpdateMode(PictureCall const& call) {
    int32_t mode = RequestInt32(call.request, L"Data");
    if (mode >= 1 && mode <= call.state.modeCount) {
        call.settings.Insert(kDisplayMode, box_value(mode));
    } else {
        mode = call.settings.ReadInt32(kDisplayMode);
        call.Refuse(kStatusInvalidParameterUpdateMode);
    }
    call.Reply(L"Data", box_value(mode));
    call.Reply(L"Result", box_value(ModeName(call.state, mode)));
}

void ServeSetPictureModeList(PictureCall const& call) {
    int32_t count = RequestInt32(call.request, L"Data");
    if (count < 1 || count > MAX_MODES) return call.Refuse(kStatusInvalidParameter);
    // Every entry is read before anything is written.
    std::vector<hstring> names;
    for (int32_t k = 1; k <= count; ++k) names.push_back(RequestText(call.request, NumberedKey(L"Entry_", k)));
    // A list that could not be sent back would leave every later list request unanswered.
    if (!FitsOneReply(names)) return call.Refuse(kStatusInvalidParameter);
    call.settings.Insert(kMaxMode, box_value(count));
    for (int32_t k = 0; k < count; ++k) call.settings.Insert(ModeNameKey(k), box_value(names[size_t(k)]));
}

void ServeSetPictureModeDefault(PictureCall const& call) {
    call.settings.Insert(kMaxMode, box_value(int32_t{4}));
    for (int32_t k = 0; k < MAX_MODES; ++k)
        call.settings.Insert(ModeNameKey(k), box_value(call.defaultModes[size_t(k)]));
}

void ServePlayerActive(PictureCall const& call) {
    double since = SecondsBetween(call.settings.ReadTime(kActiveTime), call.state.now);
    bool active = since <= kPlayerActiveSeconds;
    // A stamp ahead of the clock counts as active; its seconds are kept within what Data can carry.
    double seconds = std::max(std::trunc(since), static_cast<double>(std::numeric_limits<int32_t>::min()));
    call.Reply(L"Data", box_value(active ? static_cast<int32_t>(seconds) : int32_t{0}));
    call.Reply(L"Result", box_value(active || call.state.osFlag ? int32_t{1} : int32_t{0}));
}

// Commands that only confirm that the service answers.
void ServeStatusOnly(PictureCall const&) {}

struct PictureCommand {
    wchar_t const* name;
    void (*serve)(PictureCall const&);
};

// The commands the service answers from the picture-mode settings; the others go on to the handlers.
constexpr PictureCommand kPictureCommands[] = {
    {L"SystemVersion", ServeSystemVersion},
    {L"StatusInfo", ServeStatusInfo},
    {L"PictureMode", ServePictureMode},
    {L"GetPictureMode", ServeGetPictureMode},
    {L"GetPictureModeList", ServeGetPictureModeList},
    {L"SetPictureMode", ServeSetPictureMode},
    {L"UpdateMode", ServeUpdateMode},
    {L"SetPictureModeList", ServeSetPictureModeList},
    {L"SetPictureModeDefault", ServeSetPictureModeDefault},
    {L"PlayerActive", ServePlayerActive},
    {L"UsageCheck", ServeStatusOnly},
    {L"GetConfig", ServeStatusOnly},
};

} // namespace

hstring ModeName(RequestState const& state, int32_t mode) {
    if (mode < 1 || mode > MAX_MODES)
        throw winrt::hresult_out_of_bounds(L"The picture mode " + winrt::to_hstring(mode) + L" has no name");
    return state.modeNames[static_cast<size_t>(mode - 1)];
}

void SXServiceMain::Run(IBackgroundTaskInstance const& taskInstance) {
    {
        std::lock_guard lock(m_deferralMutex);
        backgroundTaskDeferral = taskInstance.GetDeferral();
    }
    std::weak_ptr<SXServiceMain> weak = get_weak();
    taskInstance.Canceled([weak](IBackgroundTaskInstance const& sender, BackgroundTaskCancellationReason reason) {
        if (auto self = weak.lock()) self->OnTaskCanceled(sender, reason);
    });
    auto details =
        taskInstance.TriggerDetails().as<winrt::Windows::ApplicationModel::AppService::AppServiceTriggerDetails>();
    appServiceconnection = details.AppServiceConnection();
    appServiceconnection.RequestReceived(
        [weak](AppServiceConnection const& sender, AppServiceRequestReceivedEventArgs const& args) {
            if (auto self = weak.lock()) self->OnRequestReceived(sender, args);
        });
}

void SXServiceMain::OnTaskCanceled(IBackgroundTaskInstance const&, BackgroundTaskCancellationReason) {
    std::lock_guard lock(m_deferralMutex);
    if (backgroundTaskDeferral) {
        backgroundTaskDeferral.Complete();
        backgroundTaskDeferral = nullptr;
    }
}

winrt::fire_and_forget SXServiceMain::OnRequestReceived(AppServiceConnection sender,
                                                        AppServiceRequestReceivedEventArgs args) {
    auto strong = get_strong();
    auto deferral = args.GetDeferral();
    auto request = args.Request();
    ValueSet reply = HandleRequest(request.Message());
    auto sent = co_await request.SendResponseAsync(reply);
    // A reply that cannot go out gives way to its failure, so that the client hears of it. A client that has
    // gone simply gets nothing.
    if (auto failure = SendFailureText(sent)) {
        ValueSet failed;
        SetStatus(failed, kStatusException + *failure);
        co_await request.SendResponseAsync(failed);
    }
    deferral.Complete();
}

ValueSet SXServiceMain::HandleRequest(ValueSet const& message) {
    DateTime arrived = winrt::clock::now();
    Trace(L"Loop Trace 0 ", arrived);
    ValueSet reply;
    // One request at a time from the first read to the commit, so that no request undoes another's writes.
    std::lock_guard lock(SettingsTransaction::Lock());
    try {
        SettingsTransaction settings(ApplicationData::Current().LocalSettings().Values());
        bool osFlag = ReadOsFlag();

        // The first run stays even when the command fails.
        FirstRun(settings);
        Trace(L"Loop Trace 1 ", arrived);
        auto committed = settings.Save();
        try {
            RequestState state = ReadState(settings);
            state.osFlag = osFlag;
            committed = settings.Save(); // a repaired logo setting stays too
            Trace(L"Loop Trace Switch ", arrived);

            auto command = CommandOf(message);
            if (!command && !message.HasKey(L"Command"))
                throw winrt::hresult_out_of_bounds(L"The request has no Command");
            hstring name = command.value_or(L"");
            bool served = command && ServePictureCommand(name, message, reply, settings, state);
            if (!served && command) {
                served = msgHandlerClass.LogoHandler(message, reply, settings, state.logoState, state.now) ||
                         msgHandlerClass.InfoHandler(message, reply, settings) ||
                         CalibrateHandler(message, reply, settings, state.calibrationMode);
            }
            if (!served) SetStatus(reply, kStatusUnknownCommand);
            // A refused request writes nothing.
            if (reply.HasKey(kStatusKey)) settings.RestoreTo(committed);
        } catch (MissingSetting const& missing) {
            // Set up the defaults again on the next request; this one fails and changes nothing else.
            settings.RestoreTo(committed);
            settings.Remove(kVersionRunOnce);
            SetStatus(reply, kStatusException + missing.message());
        } catch (winrt::hresult_error const& failure) {
            settings.RestoreTo(committed);
            SetStatus(reply, kStatusException + failure.message());
        } catch (std::exception const& failure) {
            settings.RestoreTo(committed);
            SetStatus(reply, kStatusException + winrt::to_hstring(failure.what()));
        }
        // An "OK" promises that the writes are on disk.
        settings.Commit();
    } catch (winrt::hresult_error const& failure) {
        SetStatus(reply, kStatusException + failure.message());
    } catch (std::exception const& failure) {
        SetStatus(reply, kStatusException + winrt::to_hstring(failure.what()));
    }
    if (!reply.HasKey(kStatusKey)) SetStatus(reply, kStatusOk);
    return reply;
}

void SXServiceMain::FirstRun(SettingsTransaction& settings) {
    // Only the Int32 5 counts as set up; any other value is an older version.
    auto version = winrt::unbox_optional<int32_t>(settings.TryLookup(kVersionRunOnce));
    if (version == kRunOnceVersion) return;

    auto localFolder = ApplicationData::Current().LocalFolder();
    if (!localFolder.TryGetItemAsync(kNoticeFile).get()) {
        auto notice =
            StorageFile::GetFileFromApplicationUriAsync(winrt::Windows::Foundation::Uri(kPackagedNotice)).get();
        notice.CopyAsync(localFolder, kNoticeFile).get();
    }

    settings.Insert(kVersionRunOnce, winrt::box_value(kRunOnceVersion));
    settings.Insert(kLogoEnable, winrt::box_value(int32_t{1}));
    settings.Insert(kDisplayMode, winrt::box_value(DefaultMode.load()));
    settings.Insert(kMaxMode, winrt::box_value(int32_t{4}));
    settings.WriteTime(kLogoTime, winrt::clock::now() - std::chrono::seconds(5));
    settings.WriteTime(kActiveTime, winrt::clock::now() - std::chrono::seconds(5));
    for (int32_t k = 0; k < MAX_MODES; ++k) settings.Insert(ModeNameKey(k), winrt::box_value(defaultModes[size_t(k)]));
    SetCalibrationDefaults(settings, winrt::clock::now());
}

RequestState SXServiceMain::ReadState(SettingsTransaction& settings) {
    RequestState state;
    state.now = winrt::clock::now();
    state.modeCount = settings.ReadInt32(kMaxMode);
    state.calibrationMode = SecondsBetween(settings.ReadTime(kCalibrateTime), state.now) < kCalibrationSeconds ? 1 : 0;
    int32_t logo = settings.ReadInt32(kLogoEnable);
    if (logo == 1) {
        // Held off while the hold time lies ahead.
        state.logoState = SecondsBetween(settings.ReadTime(kLogoTime), state.now) < 0 ? 0 : 1;
    } else if (logo == 0) {
        state.logoState = 0;
    } else {
        settings.Insert(kLogoEnable, winrt::box_value(int32_t{1}));
        state.logoState = 1;
    }
    int32_t fallback = DefaultMode.load();
    while (state.modeCount < fallback && !DefaultMode.compare_exchange_weak(fallback, state.modeCount)) {
    }
    for (int32_t k = 0; k < MAX_MODES; ++k) state.modeNames[size_t(k)] = settings.ReadText(ModeNameKey(k));
    return state;
}

bool SXServiceMain::ServePictureCommand(hstring const& command, ValueSet const& request, ValueSet& reply,
                                        SettingsTransaction& settings, RequestState const& state) {
    auto row =
        std::ranges::find_if(kPictureCommands, [&](PictureCommand const& entry) { return command == entry.name; });
    if (row == std::end(kPictureCommands)) return false;
    row->serve(PictureCall{request, reply, settings, state, DefaultMode, defaultModes});
    return true;
}

} // namespace SXAppService
